// The automatic recovery and the command-file runner running the console's
// own manual operations against the register simulator.

#include "kevarun/console/console_operations.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kevarun/console/console_test_bench.h"
#include "kevarun/link/recovery.h"

namespace kevarun::testing {
namespace {

using Strings = std::vector<std::string>;

// Stands in for the connection menus by noting each click's name in order, so the tests can see
// which menu was reached without connecting or ending anything.
class FakeConnectionMenus : public ConnectionMenus {
 public:
  void M2_Click() override { calls.push_back("M2"); }
  void M3_Click() override { calls.push_back("M3"); }
  void M4_Click() override { calls.push_back("M4"); }
  Strings calls;
};

class ConsoleOperationsTest : public ConsoleBench {
 protected:
  ConsoleOperationsTest() {
    settings.Regola_07 = 1;
    settings.Regola_10 = 1;
    settings.Regola_11 = 1;
    connected();
  }

  // Members are built in declaration order, which matters here: consoleOperations keeps references
  // to menus and to the bench's ops, and recovery is given consoleOperations, so neither can move
  // above what it uses.
  FakeConnectionMenus menus;
  ConsoleOperations consoleOperations{ops, menus};
  Recovery recovery{context, exchange,   recoveryState, status,
                    polls,   connection, statusRequest, consoleOperations};
};

struct RecoveryCase {
  const char* name;
  int fiscal;
  // Passed to setFiscalState as its third argument; the cases that leave it out hand over -1, as
  // all but Invoice48 do.
  int type = -1;
  Strings sent;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const RecoveryCase& c, std::ostream* os) {
  *os << c.name;
}

const RecoveryCase kRecoveries[] = {
    {.name = "ReportOpen40", .fiscal = 40, .sent = {"1334"}},
    {.name = "Receipt42", .fiscal = 42, .sent = {"1324", "1323"}},
    {.name = "NonFiscal43", .fiscal = 43, .sent = {"1321"}},
    {.name = "AwaitingClose45", .fiscal = 45, .sent = {"1323"}},
    {.name = "Appendix46", .fiscal = 46, .sent = {"1338"}},
    {.name = "Section47", .fiscal = 47, .sent = {"1349"}},
    {.name = "Invoice48", .fiscal = 48, .type = 7, .sent = {"1300", "1324", "1353"}},
};

class RecoveryRunsTheButtons : public ConsoleOperationsTest,
                               public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(RecoveryRunsTheButtons, AndBringsTheRegisterBackToMonitor) {
  const RecoveryCase& c = GetParam();
  reg.setFiscalState(c.fiscal, 0, c.type);

  ops.Command1_Click();
  ASSERT_TRUE(main.TimerRecovery.enabled());
  // Taken after Command1_Click, so codes received up to here stay out of the comparison and only
  // what follows is checked.
  const std::size_t from = reg.receivedCodes().size();
  ASSERT_TRUE(runUntilIdle());

  EXPECT_EQ(ecrsim::kMonitor, reg.state().fiscalState);
  EXPECT_EQ(c.sent, operationCodes(from));
  EXPECT_FALSE(consoleOperations.FlagOperazioneKO());
  EXPECT_EQ(0, recoveryState.TipoDocumentoAperto);
  EXPECT_EQ(0, beeps());
}

INSTANTIATE_TEST_SUITE_P(States, RecoveryRunsTheButtons, ::testing::ValuesIn(kRecoveries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleOperationsTest, ForwardsToTheOperationsAndTheConnectionMenus) {
  ConsoleServices& runner = consoleOperations;
  ConsoleOperationsPort& port = consoleOperations;

  reg.setFiscalState(47);
  EXPECT_EQ(0, runner.EseguiDaMenu(0));
  runner.Command2_Click();
  EXPECT_EQ((Strings{"1349", "1324", "100", "912"}), codesSince());

  reg.forceResult("1338", "998", 1);
  port.Command8_Click();
  EXPECT_TRUE(port.FlagOperazioneKO());

  // Both interfaces declare M3_Click and one override answers them, so M3 must show up twice in
  // the list, once through runner and once through port.
  runner.M3_Click();
  port.M2_Click();
  port.M3_Click();
  port.M4_Click();
  EXPECT_EQ((Strings{"M3", "M2", "M3", "M4"}), menus.calls);
}

}  // namespace
}  // namespace kevarun::testing
