// The component statements over the engines' component table (not a fake):
// what a script sees of the table when it defines, deletes, sizes, locks and
// hides components.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/engines/cache/component_state_file.h"
#include "setup/engines/cache/component_store.h"
#include "setup/engines/cache/component_table.h"
#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

/// The statement bench with the engines' component table in place of the
/// recording fake.
struct ComponentBench {
  // Must stay the first member: everything below is built from it, members are constructed in
  // declaration order and destroyed in reverse, so the bench outlives whatever refers to it.
  StatementBench b;
  // Works on the bench's own globals, so a test can read the component lists straight from
  // b.globals after a run.
  ComponentTable table{b.globals, b.identity, b.fileHelpers, b.messages};
  ComponentStateFile file{b.globals, b.identity, b.machine.fs(),
                          b.wow64,   b.engines,  [](std::string_view) { return std::string(); }};
  ComponentStore store{table, file};
  // Filled by position, so the order is the contract. Only the component slot takes the real
  // store; b.engines fills many other slots, so an entry shifted by one may still compile and send
  // calls to the wrong place.
  InterpreterParts parts{
      b.globals,     b.startup,       b.identity,     b.forms.desktop, b.machine.fs(),
      b.fileHelpers, *b.registry,     b.wow64,        b.viewMask,      b.messages,
      b.view,        b.wizard,        b.dialogs,      b.engines,       b.engines,
      store,         b.engines,       b.engines,      b.engines,       b.engines,
      b.engines,     b.engines,       b.engines,      b.actions,       b.actions,
      b.actions,     b.actions,       b.actions,      b.xmlFiles,      b.taskScheduler,
      b.permissions, b.restorePoints, b.gameExplorer, b.engines,       b.engines,
      b.jobs,        b.jobs,          b.plugins,      b.engines};
  Interpreter interpreter{parts};

  ComponentBench() { addBuiltStatements(interpreter.handlers()); }
  // Loads the lines as a script, with `fields` as extra description text, and runs it to its end.
  // A script that ends the program or leaves an exit code fails the test.
  void run(const std::vector<std::string>& lines, const std::string& fields = {}) {
    b.load(lines, fields);
    try {
      interpreter.RunScript(StatementBench::kPackage);
    } catch (const platform::forms::ProgramEnd& end) {
      // FAIL and the ASSERT below leave only this function, not the test that called it, so the
      // caller's own expectations are still checked afterwards.
      FAIL() << "ended with " << end.exitCode() << ": " << ::testing::PrintToString(b.reported);
    }
    // Catches a run that returned normally but still recorded a failure in the startup's exit
    // code.
    ASSERT_EQ(0u, b.startup.exitCode) << ::testing::PrintToString(b.reported);
  }
  std::string var(std::string_view name) { return b.var(name); }
};

TEST(ComponentStatementsTest, WhatTheScriptReadsBack) {
  struct Case {
    const char* what;
    std::vector<std::string> script;
    std::string expected;  // R after the run
  };
  // Each line is a statement name and its parameters, split at "|"; an empty field is an empty
  // parameter, so "Get Component Space||R" asks for the total. In that case A counts 100, B's 50
  // is left out because B is not selected, and C's 7 because C is deleted. The value 5368709120
  // does not fit in 32 bits, so a narrower size would show.
  const Case cases[] = {
      {"a set state stays when the component is defined again",
       {"Define Component|A|TRUE|one", "Set Component State|A|FALSE", "Define Component|A|TRUE|two",
        "Get Component State|A|R"},
       "FALSE"},
      {"defining again takes the component out of the deleted list",
       {"Define Component|A|TRUE|", "Delete Component|A", "Define Component|A|FALSE|",
        "Get Component State|A|R"},
       "TRUE"},
      {"a deleted component reads FALSE though its state is TRUE",
       {"Define Component|A|TRUE|", "Delete Component|A", "Get Component State|A|R"},
       "FALSE"},
      {"a state is written as written: $V$ is not expanded and reads false",
       {"Set|V|TRUE", "Define Component|A|TRUE|", "Set Component State|A|$V$",
        "Get Component State|A|R"},
       "FALSE"},
      {"-1 reads true",
       {"Define Component|A|FALSE|", "Set Component State|A|-1", "Get Component State|A|R"},
       "TRUE"},
      {"names that differ in case name one component",
       {"Define Component|Docs\\Help|TRUE|", "Set Component State|docs\\HELP|FALSE",
        "Get Component State|DOCS\\help|R"},
       "FALSE"},
      {"the space of an empty name: the selected, not deleted sizes",
       {"Define Component|A|TRUE|", "Set Component Space|A|100", "Define Component|B|FALSE|",
        "Set Component Space|B|50", "Define Component|C|TRUE|", "Set Component Space|C|7",
        "Delete Component|C", "Get Component Space||R"},
       "100"},
      {"the space of an undefined name",
       {"Define Component|A|TRUE|", "Set Component Space|A|100", "Get Component Space|B|R"},
       "0"},
      {"no size for an undefined name",
       {"Set Component Space|B|100", "Get Component Space|B|R"},
       "0"},
      {"a size that is no number changes nothing",
       {"Set|S|12x", "Define Component|A|TRUE|", "Set Component Space|A|100",
        "Set Component Space|A|$S$", "Get Component Space|A|R"},
       "100"},
      {"an expanded 64-bit size",
       {"Set|S|5368709120", "Define Component|A|TRUE|", "Set Component Space|A|$S$",
        "Get Component Space|A|R"},
       "5368709120"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new bench for each case, so no component, size or variable carries over from the case
    // before.
    ComponentBench bench;
    bench.run(c.script);
    EXPECT_EQ(c.expected, bench.var("R"));
  }
}

TEST(ComponentStatementsTest, ATranslatedComponentCarriesTheSizeOfItsScriptName) {
  ComponentBench bench;
  // The same folder that `put` fills below, named here in Windows form and there as a path under
  // drive_c.
  bench.b.globals.variables.setSupportFolder("C:\\Temp\\kiv1\\");
  auto put = [&](const std::string& file, const std::string& text) {
    bench.b.machine.put("drive_c/Temp/kiv1/" + file, text);
  };
  // The file's base name matches the title given in the fields of the run below.
  put("Acme.mtx", scriptbuild::defaultStatementGuid(0) + "\r\n");
  put("translations.Map", "x\r\nx\r\n");
  // Original and German correspond line by line: Docs becomes Dokumente, Manuals becomes
  // Handbuecher.
  put("translations.Original", "Docs\r\nManuals\r\n");
  put("translations.German", "Dokumente\r\nHandbuecher\r\n");
  // The script defines Docs, but the table holds Dokumente. The 500 declared for Docs must follow
  // it to the new name, and the upper-case lookup shows that case is ignored for translated names
  // too.
  bench.run({"Define Component|Docs|TRUE|Manuals", "Get Component Space|Dokumente|R",
             "Get Component State|DOKUMENTE|S", "Get Component State|Docs|T"},
            "title Acme\ndefault-language German\ncomponent Docs = 500\n");
  EXPECT_EQ("500", bench.var("R"));
  EXPECT_EQ("TRUE", bench.var("S"));
  EXPECT_EQ("FALSE", bench.var("T")) << "only the translated name is defined";
}

TEST(ComponentStatementsTest, TheSpaceInAMaintenanceRunMayBeNegative) {
  ComponentBench bench;
  // Supplied from the bootstrap hook, during the run, rather than set before it.
  bench.b.engines.onBootstrap = [&] { bench.b.identity.installedSize = 500; };
  bench.run({"Define Component|A|TRUE|", "Set Component Space|A|100", "Get Component Space||R"});
  // 100 selected less 500 already installed gives -400; the total is not cut off at zero.
  EXPECT_EQ("-400", bench.var("R"));
}

TEST(ComponentStatementsTest, DeletedLockedAndHiddenListsHoldANameOnce) {
  ComponentBench bench;
  bench.run({"Define Component|A|TRUE|", "Define Component|B|TRUE|", "Delete Component|A",
             "Delete Component|a", "Delete Component|NOPE", "Set Component Choice|A|FALSE",
             "Set Component Choice|a|false", "Set Component Choice|NOPE|FALSE",
             "Set Component Choice|B|TRUE", "Set Component Visibility|B|FALSE",
             "Set Component Visibility|A|FALSE", "Set Component Visibility|a|TRUE"});
  // The second delete, spelled "a", adds no line, and NOPE is not listed because it was never
  // defined.
  EXPECT_EQ(std::vector<std::string>{"A"}, bench.b.globals.deletedComponents.lines());
  // B is absent because a choice of TRUE does not lock.
  EXPECT_EQ(std::vector<std::string>{"A"}, bench.b.globals.lockedComponents.lines());
  // A was hidden and then shown again as "a", which removes its line whatever the case; B stays.
  EXPECT_EQ(std::vector<std::string>{"B"}, bench.b.globals.hiddenComponents.lines());
}

TEST(ComponentStatementsTest, SetComponentSpaceReplacesTheLineAfterTheFirstMatch) {
  ComponentBench bench;
  bench.run({"Define Component|A|TRUE|", "Set Component Space|a|42", "Set Component Space|A|43"});
  std::vector<std::string> sizes = bench.b.globals.script.componentSizes.lines();
  // The list alternates name and size, starting with the predefined component. Both calls reach
  // A's pair: 42 is overwritten by 43, and the name keeps the spelling of its definition.
  std::vector<std::string> expected = {std::string(kPredefinedComponent), "0", "A", "43"};
  EXPECT_EQ(expected, sizes);
}

// Only the first line of a size pair is a name: a component named as a size
// ("0", "500") finds its own pair and never takes another's.
TEST(ComponentStatementsTest, AComponentNamedAsASizeHasItsOwnPair) {
  ComponentBench bench;
  bench.run({"Define Component|A|TRUE|", "Define Component|0|TRUE|", "Set Component Space|0|500",
             "Define Component|500|TRUE|", "Get Component Space|0|R", "Get Component Space|500|S",
             "Get Component Space|A|T", "Get Component Space||U"});
  // A search through every line would stop at the predefined component's size "0" and take "A" for
  // the size of component 0. Likewise, "500" would match component 0's size and read the following
  // name as its own size, giving 500 instead of 0.
  std::vector<std::string> expected = {
      std::string(kPredefinedComponent), "0", "A", "0", "0", "500", "500", "0"};
  EXPECT_EQ(expected, bench.b.globals.script.componentSizes.lines());
  EXPECT_EQ("500", bench.var("R"));
  EXPECT_EQ("0", bench.var("S"));
  EXPECT_EQ("0", bench.var("T"));
  // The sum over all selected components: 0 + 0 + 500 + 0.
  EXPECT_EQ("500", bench.var("U"));
}

// The space figures hold at the 64-bit limits instead of wrapping round.
TEST(ComponentStatementsTest, TheSpaceSumHoldsAtItsLimit) {
  ComponentBench bench;
  // The first total would be the largest 64-bit value plus 5, which would wrap to
  // -9223372036854775804. The second is the smallest value minus 5, which would wrap to a large
  // positive number. R is read before the sizes are replaced, so one script covers both ends.
  bench.run({"Define Component|A|TRUE|", "Define Component|B|TRUE|",
             "Set Component Space|A|9223372036854775807", "Set Component Space|B|5",
             "Get Component Space||R", "Set Component Space|A|-9223372036854775808",
             "Set Component Space|B|-5", "Get Component Space||S"});
  EXPECT_EQ("9223372036854775807", bench.var("R"));
  EXPECT_EQ("-9223372036854775808", bench.var("S"));
}

}  // namespace
}  // namespace setup
