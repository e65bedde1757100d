// The feature tree's menu: where a release of the mouse or the context-menu
// key pops the hidden main form's menu up, and what its choice changes.
#include <gtest/gtest.h>

#include "platform/forms/controls.h"
#include "setup/engines/cache/instance_test_util.h"
#include "setup/wizard/pages/image_list_pool.h"
#include "setup/wizard/pages/tray_dialog_services.h"
#include "setup/wizard/pages/tree_layout.h"
#include "setup/wizard/pages/wizard_test_util.h"

namespace setup::wizard {
namespace {

using platform::forms::TreeNode;

constexpr const char* kFeaturePage = R"(
object Features: TForm
  Caption = 'Features'
  Left = 100
  Top = 50
  ClientHeight = 300
  ClientWidth = 400
  object Tree1: TTreeView
    Left = 10
    Top = 20
    Width = 300
    Height = 200
    Tag = 1
  end
  object Size1: TStaticText
    Tag = 3
  end
end
)";

class FeatureMenuTest : public ::testing::Test {
 protected:
  FeatureMenuTest() {
    for (const char* name : {"A", "A\\B", "A\\B\\C", "A\\B\\L", "X\\Y"})
      b.table.DefineComponent(name, "", true);
    b.globals.lockedComponents.add("A\\B\\L");
    wizard.runtime.setComponentTable(&b.table);
    wizard.runtime.setImageListPool(&pool);
    wizard.putPage("Features", kFeaturePage, "");
    page = &wizard.preload("1", "Features");
    wizard.runtime.PrepareWizardDialog("1");
    tree = dynamic_cast<PageTreeView*>(page->find("Tree1"));
  }
  TreeNode* node(const std::string& path) {
    for (TreeNode* n : tree->nodes()) {
      std::string p = n->text;
      for (TreeNode* up = n->parent(); up; up = up->parent()) p = up->text + "\\" + p;
      if (p == path) return n;
    }
    return nullptr;
  }
  // The last popup point relative to the tree's client area; "none" when the
  // menu did not pop up.
  std::string popup() {
    if (!pool.lastPopup()) return "none";
    auto p = *pool.lastPopup();
    return std::to_string(p.x - page->left() - tree->left()) + "," +
           std::to_string(p.y - page->top() - tree->top());
  }

  WizardBench wizard;
  InstanceBench b;
  platform::machine::OsFacts facts;
  RecordingShellNotify shell;
  RecordingTaskbarList list;
  TaskbarButton taskbar{b.globals.variables, facts,
                        [this] { return wizard.runtime.currentPageWindow(); }};
  TImageListPool pool{{wizard.forms.loop,
                       wizard.forms.desktop,
                       wizard.runtime,
                       taskbar,
                       shell,
                       facts,
                       "Setup",
                       [this] { return &list; },
                       {},
                       {},
                       &b.table,
                       nullptr}};
  TPoolTemplate* page = nullptr;
  PageTreeView* tree = nullptr;
};

TEST_F(FeatureMenuTest, MouseReleaseOverTheSelectedFeaturesIcon) {
  // Rows of 17 pixels; with ShowRoot and an indent of 19 a node of level L
  // has its icon at 19 * (L + 1) and its text 16 pixels further.
  struct Case {
    const char* selected;
    int x, y;
    const char* popup;
  };
  const Case cases[] = {
      {"A", 25, 5, "25,5"},          // A's icon
      {"A", 40, 5, "none"},          // A's text
      {"A", 5, 5, "none"},           // A's button
      {"A", 45, 22, "none"},         // the icon of A\B, which is not selected
      {"A\\B\\C", 60, 39, "60,39"},  // C's icon
      {"A\\B\\L", 60, 56, "none"},   // a feature locked in its tree
      {"X", 25, 73, "none"},         // a tree level that is no feature
      {"X\\Y", 45, 90, "45,90"},
  };
  // Popups follow one another at different points, so each shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected + std::string(" ") + std::to_string(c.x) + "," + std::to_string(c.y));
    TreeNode* n = node(c.selected);
    ASSERT_NE(nullptr, n);
    tree->setSelected(n);
    std::optional<TImageListPool::ScreenPoint> before = pool.lastPopup();
    ASSERT_TRUE(tree->onMouseUp);
    tree->onMouseUp(1, 0, c.x, c.y);
    bool popped = pool.lastPopup().has_value() &&
                  (!before || before->x != pool.lastPopup()->x || before->y != pool.lastPopup()->y);
    EXPECT_EQ(c.popup, popped ? popup() : std::string("none"));
    if (popped) EXPECT_EQ(n, pool.featureNode());
  }
}

TEST_F(FeatureMenuTest, ContextMenuKeyPopsUpAtTheTextsLowerRightCorner) {
  tree->setSelected(node("A\\B\\C"));
  ASSERT_TRUE(tree->onKeyUp);
  int enter = 13;
  tree->onKeyUp(enter, 0);
  EXPECT_EQ("none", popup());
  int apps = 93;
  tree->onKeyUp(apps, 0);
  // C: icon at 57, text from 73, 2 + 6 + 2 pixels wide; its row ends at 51.
  EXPECT_EQ("83,51", popup());
  EXPECT_EQ(node("A\\B\\C"), pool.featureNode());
}

TEST_F(FeatureMenuTest, TheMenusChoiceChangesTheFeatureAndRefreshesThePage) {
  tree->setSelected(node("A\\B"));
  EXPECT_EQ("A\\B", page->SelectedFeature);
  tree->onMouseUp(1, 0, 45, 22);
  ASSERT_EQ(node("A\\B"), pool.featureNode());
  page->find("Size1")->setCaption("stale");
  pool.form().get<platform::forms::MenuItem>("Entirefeaturewillbeunavailable1").onClick();
  EXPECT_FALSE(b.table.GetComponentState("A\\B"));
  EXPECT_FALSE(b.table.GetComponentState("A\\B\\C"));
  EXPECT_TRUE(b.table.GetComponentState("A\\B\\L"));  // locked
  EXPECT_TRUE(b.table.GetComponentState("A"));
  EXPECT_EQ(0, node("A\\B")->imageIndex);
  EXPECT_NE("stale", page->find("Size1")->caption());
}

TEST_F(FeatureMenuTest, WithoutTheHiddenFormNoMenuPopsUp) {
  wizard.runtime.setImageListPool(nullptr);
  tree->setSelected(node("A"));
  tree->onMouseUp(1, 0, 25, 5);
  EXPECT_EQ("none", popup());
}

}  // namespace
}  // namespace setup::wizard
