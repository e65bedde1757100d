#include "setup/statements/run_end_statements.h"

#include <gtest/gtest.h>

#include "setup/statements/statement_test_util.h"

namespace setup {
namespace {

class RunEndStatementsTest : public ::testing::Test {
 protected:
  StatementBench bench;
};

TEST_F(RunEndStatementsTest, TerminateInstallLeavesTheLoop) {
  EXPECT_EQ("one ", bench.said_after({"Say|one", "Terminate Install", "Say|two"}));
  EXPECT_EQ(0, bench.interpreter.runState().flow.ifDepth);
  EXPECT_TRUE(bench.forms.prompter.shown().empty()) << bench.forms.prompter.boxTexts()[0];
}

TEST_F(RunEndStatementsTest, TerminateWithExitCodeKeepsAll32Bits) {
  struct Case {
    const char* value;
    std::uint32_t code;
  };
  const Case cases[] = {{"3010", 3010}, {"$CODE$", 314}, {"-1", 0xFFFFFFFFu}, {"x", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    StatementBench b;
    b.load({"Set|CODE|314", std::string("Terminate with Exit Code|") + c.value, "Say|never"});
    b.run();
    EXPECT_EQ(c.code, b.startup.exitCode);
    EXPECT_EQ("", b.said);
    EXPECT_EQ("    </ExitScript>", b.engines.trace.back());
  }
}

TEST_F(RunEndStatementsTest, EjectedMediaEndsTheProcessWithItsExitCode) {
  bench.globals.variables.setSupportFolder("C:\\Temp\\kiv1\\");
  bench.machine.put("drive_c/Temp/kiv1/page.dfm", "x");
  bench.startup.mediaEjected = [] { return true; };
  bench.load({"Terminate with Exit Code|7"});
  EXPECT_EQ(7, bench.runToEnd());
  EXPECT_FALSE(bench.machine.hostExists("drive_c/Temp/kiv1"));
  EXPECT_EQ("</Vorelant>", bench.engines.trace.back());
}

}  // namespace
}  // namespace setup
