// The component table: definitions, the two truth rules, sizes and the
// space figures.
#include "setup/engines/cache/component_table.h"

#include <gtest/gtest.h>

#include <limits>

#include "setup/engines/cache/instance_test_util.h"
#include "setup/variables/value_text.h"

namespace setup {
namespace {

// The fixture's `table` and `g` are references into the same bench, so a test can define a
// component through the table and then read or alter the raw text lists behind it. The references
// are bound from `b`, which is why `b` has to be declared first.
class ComponentTableTest : public ::testing::Test {
 protected:
  InstanceBench b;
  ComponentTable& table = b.table;
  ScriptEngineGlobals& g = b.globals;

  /// Gives a defined component its size.
  void setSize(const std::string& name, const std::string& bytes) {
    // Names and sizes alternate in this list: in {"Program", "0", "Help", "0"} the name "Help" is
    // found at index 2 and its size is written at 3. The component must be defined beforehand, as
    // the index found is used unchecked.
    TextList& sizes = g.script.componentSizes;
    sizes.set(*sizes.firstIndexOf(name) + 1, bytes);
  }
};

TEST_F(ComponentTableTest, RedefinitionKeepsASetStateAndUndeletes) {
  table.DefineComponent("Program", "The program", true);
  table.DefineComponent("Help", "", false);
  table.SetComponentState("program", false);
  g.deletedComponents.add("PROGRAM");
  g.deletedComponents.add("Help");
  EXPECT_FALSE(table.GetComponentState("Program"));

  // The new flag is true, yet the stored "FALSE" stays. Only the description is replaced and the
  // name taken off the deleted list, while the first spelling "Program" is kept.
  table.DefineComponent("PROGRAM", "Program files", true);
  EXPECT_EQ((std::vector<std::string>{"Program", "Help"}), g.componentNames.lines());
  EXPECT_EQ((std::vector<std::string>{"FALSE", "FALSE"}), g.componentStates.lines());
  EXPECT_EQ((std::vector<std::string>{"Program files", ""}), g.componentDescriptions.lines());
  EXPECT_EQ((std::vector<std::string>{"Help"}), g.deletedComponents.lines());
  EXPECT_EQ((std::vector<std::string>{"Program", "0", "Help", "0"}),
            g.script.componentSizes.lines());

  // An empty state line (a state file cut short) takes the new flag.
  g.componentStates.set(1, "");
  table.DefineComponent("Help", "Manuals", true);
  EXPECT_EQ("TRUE", g.componentStates.at(1));
  // "Program" left the list at its own redefinition; this one removes "Help", the last entry.
  EXPECT_TRUE(g.deletedComponents.empty());
}

TEST_F(ComponentTableTest, ClearComponentsKeepsTheSizes) {
  table.DefineComponent("Program", "", true);
  setSize("Program", "5000");
  g.hiddenComponents.add("Program");
  g.lockedComponents.add("Program");
  table.ClearComponents();
  for (const TextList* list : {&g.componentNames, &g.componentStates, &g.componentDescriptions,
                               &g.deletedComponents, &g.hiddenComponents, &g.lockedComponents})
    EXPECT_TRUE(list->empty());
  // The other spelling must still find the old "Program" pair, so the size reads 5000 and the list
  // keeps its two lines.
  table.DefineComponent("program", "", true);
  EXPECT_EQ(5000, table.GetComponentSize("Program"));
  EXPECT_EQ(2u, g.script.componentSizes.size()) << "no second pair";
}

TEST_F(ComponentTableTest, TheTwoTruthRulesAndTheTreeTests) {
  table.DefineComponent("A", "", true);
  table.DefineComponent("A\\B", "", true);
  table.DefineComponent("A\\B\\C", "", true);
  table.DefineComponent("Deleted", "", true);
  // Indexes follow the order of definition, so 0 is "A" and 1 is "A\\B". Both "true" in lower case
  // and "-1" have to read as selected.
  g.componentStates.set(0, "true");
  g.componentStates.set(1, "-1");
  g.deletedComponents.add("deleted");
  EXPECT_TRUE(table.GetComponentState("a"));
  EXPECT_TRUE(table.GetComponentState("A\\B"));
  EXPECT_FALSE(table.GetComponentState("Deleted")) << "a deleted component reads unselected";
  EXPECT_FALSE(table.GetComponentState("Unknown"));
  EXPECT_EQ(2, table.IndexOfComponent("a\\b\\c"));
  // Case is ignored in a lookup but a trailing backslash is not: "A\\" does not find "A".
  EXPECT_EQ(-1, table.IndexOfComponent("A\\"));

  g.lockedComponents.add("a");
  g.hiddenComponents.add("A\\B");
  // The InTree tests also look at the ancestors: from "A\\B\\C" the lock on "a" is reached by way
  // of "A\\B". The plain test looks at the component's own name alone. Nothing is inherited
  // upwards, so hiding "A\\B" leaves "A" visible.
  EXPECT_TRUE(table.IsComponentLockedInTree("A\\B\\C"));
  EXPECT_FALSE(table.IsComponentLocked("A\\B\\C"));
  EXPECT_TRUE(table.IsComponentHiddenInTree("A\\B\\C"));
  EXPECT_FALSE(table.IsComponentHiddenInTree("A"));
  EXPECT_FALSE(table.IsComponentLockedInTree("Deleted"));
  // The parent is what stands before the last backslash. Without one, a drive colon ends it, and a
  // plain name has an empty parent.
  EXPECT_EQ("X:\\Y", ComponentParent("X:\\Y\\Z"));
  EXPECT_EQ("X:", ComponentParent("X:Y"));
  EXPECT_EQ("", ComponentParent("Top"));

  table.SetComponentState("Unknown", true);  // ignored
  EXPECT_EQ(4u, g.componentStates.size());
}

TEST(FormatByteSize, Cases) {
  RuntimeMessages messages;
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  // Units are cut off, not rounded: 1073741823 is one byte short of 1,048,576 KB and shows
  // 1,048,575 KB. One byte below 1048576 the figure is still in bytes. Negative figures stay in
  // bytes whatever their size, and the smallest value is included because its magnitude does not
  // fit a signed 64-bit integer.
  const Case cases[] = {
      {1023, "1,023 bytes"},
      {1048576, "1,024 KB"},
      {5368709120, "5,120 MB"},
      {-5, "-5 bytes"},
      {0, "0 bytes"},
      {1048575, "1,048,575 bytes"},
      {1073741823, "1,048,575 KB"},
      {-2000000000, "-2,000,000,000 bytes"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808 bytes"},
      {std::numeric_limits<std::int64_t>::max(), "8,796,093,022,207 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.text, FormatByteSize(c.bytes, messages));
  }
}

TEST_F(ComponentTableTest, SpaceFigures) {
  table.DefineComponent(kPredefinedComponent, "", true);
  table.DefineComponent("Program", "", true);
  table.DefineComponent("Help", "", false);
  table.DefineComponent("Gone", "", true);
  setSize(std::string(kPredefinedComponent), "100");
  setSize("Program", "2000");
  setSize("Help", "500");
  setSize("Gone", "7000");
  g.deletedComponents.add("Gone");
  // 100 + 2000: "Help" is not selected, and "Gone" is selected but deleted, so neither 500 nor
  // 7000 counts.
  EXPECT_EQ(2100, table.GetSpaceRequired());
  EXPECT_EQ("2,000 bytes", table.FormatComponentSize("Program"));

  // An empty TARGETDIR: every bit set, shown as -1 bytes, and the remaining
  // space below it.
  b.vars().SetVariable("TARGETDIR", "", "test");
  EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), table.GetSpaceAvailable());
  EXPECT_EQ("-1 bytes", table.FormatSpaceAvailable());
  // The all-ones figure is -1 as a signed number, and -1 - 2100 gives -2101.
  EXPECT_EQ(-2101, table.GetSpaceRemaining());
  EXPECT_EQ("-2,101 bytes", table.FormatSpaceRemaining());

  b.vars().SetVariable("TARGETDIR", "C:\\Program Files\\Acme\\", "test");
  // The drive's free space (other programs write to it meanwhile).
  auto available = static_cast<std::int64_t>(table.GetSpaceAvailable());
  EXPECT_GT(available, 0);
  // The free space is read twice, so the two figures may differ by up to 100 million bytes.
  EXPECT_NEAR(static_cast<double>(available - 2100),
              static_cast<double>(table.GetSpaceRemaining()), 1e8);

  // In maintenance, what is installed already counts against the selection.
  b.identity.installedSize = 9100;
  // 2100 selected - 9100 installed = -7000.
  EXPECT_EQ(-7000, table.GetSpaceRequired());
  EXPECT_EQ("-7,000 bytes", table.FormatSpaceRequired());
}

TEST_F(ComponentTableTest, ASizeLineThatIsNoNumberRaises) {
  table.DefineComponent("Program", "", true);
  setSize("Program", "lots");
  EXPECT_THROW(table.GetComponentSize("Program"), ConversionError);
  // An unknown name is no error and counts 0; a line that is there but no number raises.
  EXPECT_EQ(0, table.GetComponentSize("Unknown"));
}

}  // namespace
}  // namespace setup
