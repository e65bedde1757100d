// The component table on a page: the feature tree, the check list and the
// user's ticks taken back.
#include "setup/wizard/pages/component_views.h"

#include <gtest/gtest.h>

#include "platform/forms/forms_test_util.h"
#include "platform/forms/list_controls.h"
#include "platform/forms/tree_view.h"
#include "setup/engines/cache/instance_test_util.h"

namespace setup::wizard {
namespace {

using platform::forms::ListBox;
using platform::forms::TreeNode;
using platform::forms::TreeView;

// Holds a component table beside a page with one tree and one list. The helpers turn either
// control into lines of text, so one comparison covers order, names and marks together.
class ComponentViewsTest : public ::testing::Test {
 protected:
  /// Each node as its level in dots, its text, then its image and data.
  std::vector<std::string> outline() const {
    std::vector<std::string> lines;
    for (const TreeNode* node : tree.nodes()) {
      lines.push_back(std::string(static_cast<std::size_t>(node->level()), '.') + node->text +
                      " " + std::to_string(node->imageIndex) + "/" +
                      std::to_string(node->selectedIndex) + " " + std::to_string(node->data));
    }
    return lines;
  }
  std::vector<std::string> items() const {
    std::vector<std::string> out;
    for (int i = 0; i < list.listCount(); ++i)
      out.push_back(list.list(i) + (list.selected(i) ? " [x]" : " [ ]"));
    return out;
  }

  // Members are built in this order: the references need the bench, the page needs the desktop,
  // and the two controls need the page.
  InstanceBench b;
  ComponentTable& table = b.table;
  ScriptEngineGlobals& g = b.globals;
  platform::forms::FormsBench forms;
  platform::forms::Form page{forms.desktop, "Page"};
  TreeView& tree = page.add<TreeView>("TreeView1");
  ListBox& list = page.add<ListBox>("CheckListBox1");
};

TEST_F(ComponentViewsTest, TheTreeFindsEachPartOnItsOwnLevel) {
  table.DefineComponent(kPredefinedComponent, "", true);
  table.DefineComponent("A\\B", "", true);  // before its parent
  table.DefineComponent("a", "", false);
  table.DefineComponent("A\\X", "", true);
  table.DefineComponent("X\\Y", "", true);
  table.DefineComponent("Lower", "", true);
  table.DefineComponent("Hidden", "", true);
  table.DefineComponent("Hidden\\Sub", "", true);
  table.DefineComponent("Deleted", "", true);
  // States are set by index in order of definition. The predefined component holds 0, so X\Y is 4
  // and Lower is 5.
  g.componentStates.set(4, "true");   // X\Y: selected, but not "TRUE"
  g.componentStates.set(5, "-1");     // Lower
  // Written in lower case on purpose of the check: it hides "Hidden" and, through the parent,
  // "Hidden\Sub" as well.
  g.hiddenComponents.add("hidden");
  g.deletedComponents.add("Deleted");
  // Left over from before, it must be gone after the fill.
  tree.addChild(nullptr, "stale");

  FillComponentTree(tree, table);
  // The data is the index plus 1: "a" was defined at index 2 and shows 3. Its node keeps the
  // spelling "A", because A\B created it first.
  EXPECT_EQ((std::vector<std::string>{
                "A 0/0 3",    // A's own node, made for A\B first
                ".B 1/1 2",   //
                ".X 1/1 4",   // A\X
                "X -1/-1 0",  // a top-level X for X\Y, not A's child X
                ".Y 0/0 5",   //
                "Lower 0/0 6"}),
            outline());
}

TEST_F(ComponentViewsTest, TheListShowsTheTopLevelComponentsTickedWhenTrue) {
  table.DefineComponent(kPredefinedComponent, "", true);
  table.DefineComponent("Program", "", true);
  table.DefineComponent("Program\\Help", "", true);
  table.DefineComponent("Tools", "", false);
  table.DefineComponent("Lower", "", true);
  table.DefineComponent("Hidden", "", true);
  table.DefineComponent("Deleted", "", true);
  // Index 4 is Lower, which is listed but stays unticked since its state is not exactly "TRUE".
  g.componentStates.set(4, "true");
  g.hiddenComponents.add("Hidden");
  g.deletedComponents.add("Deleted");
  list.setStyle(ListBox::kCheckBoxes);
  list.addItem("stale");
  int checkEvents = 0;
  list.onItemCheck = [&](int) { ++checkEvents; };

  FillComponentList(list, table);
  EXPECT_EQ((std::vector<std::string>{"Program [x]", "Tools [ ]", "Lower [ ]"}), items());
  EXPECT_EQ(0, checkEvents);
  // The fill must have given the handler back, so this tick is counted.
  list.setSelected(1, true);
  EXPECT_EQ(1, checkEvents) << "other ticks still raise it";
}

TEST_F(ComponentViewsTest, AnItemsTickGoesToItsComponentAndThoseBelowIt) {
  for (const char* name : {"App", "App\\Docs", "Application", "App\\Locked", "Tools", "Tools\\Sub"})
    table.DefineComponent(name, "", false);
  g.lockedComponents.add("App\\Locked");
  // Locking the parent in another case also covers Tools\Sub, so neither state changes although
  // the item is ticked below.
  g.lockedComponents.add("tools");
  list.setStyle(ListBox::kCheckBoxes);
  FillComponentList(list, table);
  ASSERT_EQ((std::vector<std::string>{"App [ ]", "Application [ ]", "Tools [ ]"}), items());
  int checkEvents = 0;
  list.onItemCheck = [&](int) { ++checkEvents; };
  list.setSelected(0, true);  // the user's ticks
  list.setSelected(2, true);
  // The two ticks above may have raised the event; from here the count belongs to the read alone.
  checkEvents = 0;

  ReadComponentChecks(list, table);
  EXPECT_EQ((std::vector<std::string>{"TRUE", "TRUE", "FALSE", "FALSE", "FALSE", "FALSE"}),
            g.componentStates.lines())
      << "App and App\\Docs; not Application, nor what is locked";
  EXPECT_EQ((std::vector<std::string>{"App [x]", "Application [ ]", "Tools [ ]"}), items())
      << "a locked item shows its stored state again";
  EXPECT_EQ(0, checkEvents);

  // An item below the top level marks its own subtree and keeps its tick.
  table.DefineComponent("App\\Docs\\Pdf", "", false);
  list.addItem("APP\\DOCS");
  list.setSelected(3, false);
  // Items are read in list order. The ticked App first sets App, App\Docs and App\Docs\Pdf to
  // TRUE, then the unticked APP\DOCS sets the last two back to FALSE. App lies above that item and
  // keeps TRUE. Index 6 is the new Pdf component, defined after the first six.
  ReadComponentChecks(list, table);
  EXPECT_EQ("FALSE", g.componentStates.at(1));
  EXPECT_EQ("FALSE", g.componentStates.at(6));
  EXPECT_EQ("TRUE", g.componentStates.at(0));
}

}  // namespace
}  // namespace setup::wizard
