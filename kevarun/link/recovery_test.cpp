/*
 * Runs the automatic recovery in virtual time against the simulated register and checks which
 * commands reach it, when, and how the register, the shared flags and the main window are left. A
 * recovery test puts the register and the `Regola_` switches in the wanted state, then starts
 * `TimerRecovery`, either through statusCheck() or directly. advance() lets a fixed span pass to
 * look at a recovery under way, and runUntilIdle() goes on to its end. The bench's buttons send
 * real exchanges, so the list of received codes and the register's own counters are the evidence.
 * The first test needs no bench: it checks printerReady alone.
 */
#include "kevarun/link/recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kevarun/link/recovery_test_bench.h"

namespace kevarun::testing {
namespace {

using ecrsim::kLevelEnd;
using ecrsim::kLevelOk;

TEST(PrinterReady, EveryIndicatorMustAllowPrinting) {
  struct Case {
    const char* cover;
    const char* dgfe;
    const char* receipt;
    const char* journal;
    const char* cartridge;
    bool ready;
  };
  // Each refused row but the last differs from the first row in one text, so a failure points at
  // one indicator. "QUASI FINE" still allows printing for the two papers but not for the
  // cartridge.
  const Case cases[] = {
      {"CHIUSO", "CHIUSO", "OK", "OK", "OK", true},
      {"CHIUSO", "---", "QUASI FINE", "---", "---", true},
      {"CHIUSO", "CHIUSO", "OK", "QUASI FINE", "OK", true},
      {"APERTO", "CHIUSO", "OK", "OK", "OK", false},
      {"CHIUSO", "APERTO", "OK", "OK", "OK", false},
      {"CHIUSO", "CHIUSO", "FINE", "OK", "OK", false},
      {"CHIUSO", "CHIUSO", "OK", "FINE", "OK", false},
      {"CHIUSO", "CHIUSO", "OK", "OK", "QUASI FINE", false},
      {"CHIUSO", "CHIUSO", "OK", "OK", "FINE", false},
      {"chiuso", "CHIUSO", "OK", "OK", "OK", false},  // exact texts only
      {"", "", "", "", "", false},                    // nothing decoded yet
  };
  for (const Case& c : cases) {
    StatusState s;
    s.StatoCoperchio = c.cover;
    s.StatoDGFE = c.dgfe;
    s.StatoCartaScontrino = c.receipt;
    s.StatoCartaGiornale = c.journal;
    s.StatoCartuccia = c.cartridge;
    SCOPED_TRACE(std::string(c.cover) + "|" + c.dgfe + "|" + c.receipt + "|" + c.journal + "|" +
                 c.cartridge);
    EXPECT_EQ(c.ready, printerReady(s));
  }
}

class RecoveryTest : public RecoveryBench {
 protected:
  // With both rules at 1 and no anomaly seen, the status display of mode "1" switches the recovery
  // on for any fiscal state but 41. Tests that need another choice override the rules afterwards.
  RecoveryTest() {
    settings.Regola_07 = 1;
    settings.Regola_10 = 1;
    connected();
  }

  // The first three characters of a trace line are skipped and the rest must be equal, not just
  // contain the text. The size test keeps substr in range, and a line with nothing after those
  // characters never matches.
  bool traced(const std::string& text) const {
    return std::any_of(trace.lines.begin(), trace.lines.end(), [&](const std::string& line) {
      return line.size() > 3 && line.substr(3) == text;
    });
  }
  /// The recovery has ended with nothing left to do (reason 0).
  void expectEndedCleanly() {
    EXPECT_FALSE(main.TimerRecovery.enabled());
    EXPECT_FALSE(main.TimerDiSupervisione.enabled());
    // Client commands must be let through again. An end on "999" leaves this flag False, so this
    // check tells the two ends apart.
    EXPECT_TRUE(connection.FlagProntoTCP);
    EXPECT_EQ(kStatusDashes, main.Label8(0).caption());
    EXPECT_EQ(palette::kBlue, main.Label8(0).foreColor());
    EXPECT_TRUE(main.List1.visible());
  }
};

// ---- A document left open, by fiscal state ----

struct StateCase {
  // Becomes the test's name suffix, so it must be unique in the table and hold only letters,
  // digits or underscores.
  const char* name;
  // The register, left in the middle of a document.
  int fiscal;
  int subState = 0;
  // Given by the state 48 rows alone. The recovery reads it with "1300" there, except for the 10xx
  // document, which is voided without asking.
  int type = -1;
  bool family10xx = false;
  bool printWaits = false;
  // The bridge's flags about that document.
  bool doc10xx = false;
  // Changes the outcome of state 47: the section is closed with "1349" when False, and the
  // document is voided with "1324" and "1323" when True.
  bool rt = false;
  /// A command the register leaves unanswered once.
  const char* silent = nullptr;
  /// Index 3 of the "#502" reply, which a wait without reply leaves behind.
  const char* stale = nullptr;
  // What the recovery sends beside status, "#502" and beeps, and what the
  // register printed.
  std::vector<std::string> sent;
  // A voided document still counts as printed, so the voiding rows expect 1 here and 1 in
  // `voided`. The open report of state 40 expects 0.
  int printed = 1;
  int voided = 0;
};

// Rows list only what departs from the defaults, in member order as designated initializers
// require. Invoice48, for example: "1300" gives type 7, the void button sends "1324" and, once
// that succeeds, finds the 7 in `TipoDocumentoAperto` and closes with "1353" instead of "1323".
// Type 5 puts "1349" before the same void, to close the section first.
const StateCase kStates[] = {
    {.name = "ReportOpen40", .fiscal = 40, .sent = {"1334"}, .printed = 0},
    {.name = "Receipt42", .fiscal = 42, .sent = {"1324", "1323"}, .voided = 1},
    {.name = "NonFiscal43", .fiscal = 43, .sent = {"1321"}},
    {.name = "AwaitingPayment44", .fiscal = 44, .sent = {"1324", "1323"}, .voided = 1},
    {.name = "AwaitingClose45", .fiscal = 45, .sent = {"1323"}},
    {.name = "Appendix46", .fiscal = 46, .sent = {"1338"}},
    {.name = "Section47", .fiscal = 47, .sent = {"1349"}},
    {.name = "Section47OnAnRtRegister",
     .fiscal = 47,
     .rt = true,
     .sent = {"1324", "1323"},
     .voided = 1},
    {.name = "Document48", .fiscal = 48, .type = 1, .sent = {"1300", "1324", "1323"}, .voided = 1},
    {.name = "Document48WithASection",
     .fiscal = 48,
     .type = 5,
     .sent = {"1300", "1349", "1324", "1323"},
     .voided = 1},
    {.name = "Invoice48", .fiscal = 48, .type = 7, .sent = {"1300", "1324", "1353"}, .voided = 1},
    {.name = "Document48Of10xx",
     .fiscal = 48,
     .type = 1,
     .family10xx = true,
     .doc10xx = true,
     .sent = {"1027"},
     .voided = 1},
    // Without the "1300" reply the type is unknown: the fields of the frame
    // before ("5" at index 3) must not pass for it.
    {.name = "Document48TypeUnanswered",
     .fiscal = 48,
     .type = 1,
     .silent = "1300",
     .stale = "5",
     .sent = {"1300", "1324", "1323"},
     .voided = 1},
    {.name = "Periodic49", .fiscal = 49, .printWaits = true, .sent = {"1399"}},
    {.name = "Periodic49Of10xx",
     .fiscal = 49,
     .printWaits = true,
     .doc10xx = true,
     .sent = {"1099"}},
};

class DocumentLeftOpen : public RecoveryTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(DocumentLeftOpen, IsClosedOrVoidedOnce) {
  const StateCase& c = GetParam();
  // Needed by the state 40 row: with this rule at 0 the report stays open, as the supervision
  // tests rely on.
  settings.Regola_11 = 1;
  reg.setFiscalState(c.fiscal, c.subState, c.type, c.family10xx);
  reg.state().printToResume = c.printWaits;
  polls.FlagDocumento10xx = c.doc10xx;
  polls.FlagRT = c.rt;
  if (c.silent) reg.silent(c.silent, 1);
  // The result is index 1 of the reply, so the empty text fills index 2 and `stale` lands at index
  // 3, where the type is read from a "1300" reply.
  if (c.stale) reg.forceResult("502", "0", -1, {"", c.stale});

  statusCheck();
  ASSERT_TRUE(main.TimerRecovery.enabled());
  // Taken after the status check, so that only what the recovery itself sends is compared below.
  const std::size_t from = reg.receivedCodes().size();
  ASSERT_TRUE(runUntilIdle());

  EXPECT_EQ(ecrsim::kMonitor, reg.state().fiscalState);
  EXPECT_EQ(c.sent, operationCodes(from));
  EXPECT_EQ(c.printed, reg.state().printedDocuments);
  EXPECT_EQ(c.voided, reg.state().voidedDocuments);
  EXPECT_EQ(0, status.StatoRipresaCarta);
  // A 7 left here would make the next voided receipt close with "$1353!1".
  EXPECT_EQ(0, recoveryState.TipoDocumentoAperto);
  expectEndedCleanly();
}

INSTANTIATE_TEST_SUITE_P(States, DocumentLeftOpen, ::testing::ValuesIn(kStates),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Printer anomalies ----

TEST_F(RecoveryTest, WaitsForPaperThenVoidsTheReceiptAndUnblocksThePolling) {
  settings.Regola_05 = 1;
  // Once `FlagAnomaliaVista` is 1, the status display looks at this rule instead of `Regola_10` to
  // decide whether to start the recovery.
  settings.Regola_08 = 1;
  reg.setFiscalState(ecrsim::kReceiptOpen);
  reg.state().printer.receiptPaper = kLevelEnd;
  statusCheck();
  ASSERT_TRUE(main.TimerRecovery.enabled());

  advance(20000);
  EXPECT_EQ(0, count("502"));
  // The status check's own request is counted too, so the firings at 4, 8, 12 and 16 s are already
  // enough to reach five.
  EXPECT_GE(count("1033"), 5);  // one request per step, every 4 s
  EXPECT_TRUE(state.FlagBloccoPolling);
  EXPECT_TRUE(main.Picture3.visible());
  EXPECT_EQ("m181", main.Label9.caption());
  EXPECT_FALSE(main.RicercaFileInFolder.enabled());
  EXPECT_FALSE(main.TimerDiSupervisione.enabled());  // never armed while waiting
  EXPECT_FALSE(connection.FlagProntoTCP);

  reg.state().printer.receiptPaper = kLevelOk;
  ASSERT_TRUE(runUntilIdle());
  // Asked by the step that voids the receipt; a step that finds state 41 leaves without it.
  EXPECT_EQ(1, count("502"));
  EXPECT_EQ((std::vector<std::string>{"1324", "1323"}), operationCodes());
  EXPECT_EQ(1, reg.state().printedDocuments);
  EXPECT_FALSE(state.FlagBloccoPolling);
  EXPECT_FALSE(main.Picture3.visible());
  EXPECT_EQ("m29", main.Label9.caption());
  EXPECT_TRUE(main.RicercaFileInFolder.enabled());
  expectEndedCleanly();
}

struct ResumeCase {
  const char* name;
  /// The register ignores the first resume command.
  bool firstResumeUnanswered;
  int resumes;
};

class InterruptedPrint : public RecoveryTest, public ::testing::WithParamInterface<ResumeCase> {};

// A receipt's closing was answered 997: the document is closed but its print
// waits for the paper. A resume that got no reply counts as not done.
TEST_P(InterruptedPrint, IsResumedOnceThePaperIsBack) {
  settings.Regola_08 = 1;
  reg.state().printToResume = true;
  reg.state().printer.receiptPaper = kLevelEnd;
  // Set by hand because no closing command runs here. The value 1 makes the resume button send
  // "$1399"; any other would make it send "$1099".
  status.StatoRipresaCarta = 1;
  status.Risposta997 = true;
  // The button takes a missing reply as result -1, which is none of 0, 2, 5 and 7, so it puts
  // `StatoRipresaCarta` back to 1. A later step then resumes again, which makes two "1399" in all.
  if (GetParam().firstResumeUnanswered) reg.silent("1399", 1);
  main.TimerRecovery.setEnabled(true);
  // Long enough for the steps at 4 and 8 s, neither of which may resume while the paper is out.
  advance(10000);
  EXPECT_EQ(0, count("1399"));
  reg.state().printer.receiptPaper = kLevelOk;

  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(GetParam().resumes, count("1399"));
  EXPECT_FALSE(reg.state().printToResume);
  EXPECT_EQ(0, status.StatoRipresaCarta);
  EXPECT_FALSE(status.Risposta997);
  expectEndedCleanly();
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptedPrint,
                         ::testing::Values(ResumeCase{"Answered", false, 1},
                                           ResumeCase{"FirstResumeUnanswered", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecoveryTest, WithNothingAllowedTheFirstReadyStepLeavesAfterRequest502) {
  settings.Regola_10 = 0;
  reg.setFiscalState(ecrsim::kReceiptOpen);
  // Switched on directly, because with `Regola_10` at 0 and no anomaly seen the status display's
  // start condition does not hold.
  main.TimerRecovery.setEnabled(true);
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(1, count("502"));
  EXPECT_TRUE(operationCodes().empty());
  // The receipt stays open, yet the recovery ends with reason 0: having nothing allowed counts as
  // having nothing to do.
  EXPECT_EQ(ecrsim::kReceiptOpen, reg.state().fiscalState);
  expectEndedCleanly();
}

// ---- Ends ----

TEST_F(RecoveryTest, NothingToRecoverEndsAtTheFirstStep) {
  main.TimerRecovery.setEnabled(true);
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ((std::vector<std::string>{"1033"}), reg.receivedCodes());
  EXPECT_EQ(console.lamps.end(), std::find(console.lamps.begin(), console.lamps.end(), "9 on"));
  expectEndedCleanly();
}

TEST_F(RecoveryTest, Refusal999EndsTheRecoveryBeforeRequest502) {
  // Makes the register answer "999", which INVIO1033RECOVERY hands back to the step as its result.
  reg.state().keyInCom = false;
  main.TimerRecovery.setEnabled(true);
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(0, count("502"));
  EXPECT_TRUE(traced("m35"));
  EXPECT_TRUE(traced("m301"));
  EXPECT_EQ("m35", main.Label8(0).caption());
  EXPECT_EQ("m36", main.Label8(1).caption());
  EXPECT_FALSE(connection.FlagProntoTCP);
}

TEST_F(RecoveryTest, FiveUnansweredStatusRequestsEndItWithThePollingStillBlocked) {
  settings.Regola_05 = 1;
  settings.Regola_08 = 1;
  reg.setFiscalState(ecrsim::kReceiptOpen);
  reg.state().printer.coverOpen = true;
  main.TimerRecovery.setEnabled(true);
  // Covers the first step, which is answered and blocks the polling because the cover is open. The
  // register falls silent only after that.
  advance(4000);
  ASSERT_TRUE(state.FlagBloccoPolling);
  reg.silent("1033");
  const std::int64_t start = now();
  ASSERT_TRUE(runUntilIdle());
  // One answered request at 4 s plus the five unanswered ones.
  EXPECT_EQ(6, count("1033"));
  // Each unanswered request waits its full time-out of 10000 ms.
  EXPECT_GE(now() - start, 5 * 10000);
  EXPECT_EQ("m25", main.Label8(0).caption());
  EXPECT_EQ("m37", main.Label8(1).caption());
  // Cleared at the end, so that the next recovery has five requests of its own before it gives up.
  EXPECT_EQ(0, status.ContatoreRecoverySenzaRisposta);
  EXPECT_TRUE(state.FlagBloccoPolling);
  EXPECT_FALSE(main.RicercaFileInFolder.enabled());
  EXPECT_TRUE(connection.FlagProntoTCP);
  EXPECT_EQ("", state.CodiceComandoInAttesa);
}

TEST_F(RecoveryTest, UnknownFiscalStateIsOnlyTraced) {
  trace.switches.FlagTraceFile = true;
  reg.state().fiscalState = 0;
  main.TimerRecovery.setEnabled(true);
  advance(4000);
  EXPECT_TRUE(traced(" ValoreFiscRecAut = 0"));
  EXPECT_TRUE(operationCodes().empty());
  EXPECT_TRUE(main.TimerRecovery.enabled());  // the next step comes
}

TEST_F(RecoveryTest, LostRegisterDuringAStepStopsTheRecoveryKeepingThePollingBlock) {
  settings.Regola_05 = 1;
  settings.Regola_08 = 1;
  reg.setFiscalState(ecrsim::kReceiptOpen);
  reg.state().printer.coverOpen = true;
  main.TimerRecovery.setEnabled(true);
  advance(4000);
  // The first step has already set the polling block, and the open cover keeps the recovery going,
  // so the link is lost in the second step.
  reg.dropOn("1033", 1);
  ASSERT_TRUE(runUntilIdle());
  EXPECT_FALSE(state.StatoECR.Collegamento);
  EXPECT_FALSE(main.TimerRecovery.enabled());
  EXPECT_TRUE(connection.FlagProntoTCP);
  EXPECT_TRUE(state.FlagBloccoPolling);
  EXPECT_EQ(kStatusDashes, main.Label8(1).caption());
  EXPECT_TRUE(main.List1.visible());
}

// ---- Supervision ----

struct SupervisionCase {
  const char* name;
  std::int16_t firingsLetPass;
  // Counted from the first step, which comes 4000 ms after the timer is switched on.
  std::int64_t stopsAfterMs;
};

class Supervision : public RecoveryTest, public ::testing::WithParamInterface<SupervisionCase> {};

// A fiscal report left open with nothing allowed to close it: the steps
// repeat until the supervision stops them, 60 s after the first ready step,
// a minute later for the first recovery after start-up.
TEST_P(Supervision, StopsARecoveryThatGoesOnTooLong) {
  settings.Regola_09 = 1;
  settings.Regola_11 = 0;
  recoveryState.ContatoreSupervisione = GetParam().firingsLetPass;
  reg.setFiscalState(ecrsim::kFiscalReportOpen);
  main.TimerRecovery.setEnabled(true);
  ASSERT_TRUE(runUntilIdle());
  // With the counter at 1 the firing at 64000 stops the recovery. With 0 that firing only raises
  // the counter to 1, and the one at 124000 stops it.
  EXPECT_EQ(4000 + GetParam().stopsAfterMs, now());
  EXPECT_FALSE(main.TimerDiSupervisione.enabled());
  EXPECT_EQ("m185", main.Label8(0).caption());
  EXPECT_EQ("m186", main.Label8(1).caption());
  EXPECT_TRUE(traced("m185"));
  EXPECT_TRUE(operationCodes().empty());
  // The same in both cases, since the firing that stops the recovery does not add to the counter.
  EXPECT_EQ(1, recoveryState.ContatoreSupervisione);
  const int requests = count("1033");
  // A timer left on would make about fifteen more requests in this minute.
  advance(60000);
  EXPECT_EQ(requests, count("1033"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Supervision,
                         ::testing::Values(SupervisionCase{"FirstAfterStartUp", 0, 120000},
                                           SupervisionCase{"Later", 1, 60000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The supervision falls due while a step waits for "#502": it stops the
// recovery once that step is over, and the step does not re-arm it.
TEST_F(RecoveryTest, SupervisionDueInsideAStepStopsTheRecoveryAfterIt) {
  settings.Regola_09 = 1;
  settings.Regola_11 = 0;
  recoveryState.ContatoreSupervisione = 1;
  reg.setFiscalState(ecrsim::kFiscalReportOpen);
  // A step now lasts 8 s and the next comes 4 s after its end, so steps start at 4, 16, 28, 40, 52
  // and 64 s, the last just as the supervision falls due.
  reg.delay("502", 8000);
  main.TimerRecovery.setEnabled(true);
  ASSERT_TRUE(runUntilIdle());
  // Armed at 4000 by the first step; due at 64000, inside the sixth step,
  // which waits from 64000 to 72000: no seventh step.
  EXPECT_EQ(6, count("1033"));
  EXPECT_EQ(6, count("502"));
  // The sixth step ends at 72000 and a seventh would start at 76000, so this bound leaves no room
  // for it.
  EXPECT_LE(now(), 73000);
  EXPECT_EQ("m185", main.Label8(0).caption());
  EXPECT_FALSE(main.TimerRecovery.enabled());
}

// ---- One exchange at a time ----

TEST_F(RecoveryTest, AStepDueWhileAnotherExchangeWaitsRunsAfterIt) {
  reg.setFiscalState(ecrsim::kReceiptOpen);
  // The recovery's firing at 4000 falls inside this 6 s wait.
  reg.delay("100", 6000, 1);
  main.TimerRecovery.setEnabled(true);
  ASSERT_TRUE(send("#100", "100", 10000));
  EXPECT_EQ(6000, now());
  // When the wait returns, the kept firing has not sent anything yet: its step starts only once
  // the link is idle.
  EXPECT_EQ(std::vector<std::string>{"100"}, reg.receivedCodes());
  ASSERT_TRUE(runUntilIdle());
  // Skips the first code received, the "100" of the other exchange.
  EXPECT_EQ((std::vector<std::string>{"1324", "1323"}), operationCodes(1));
}

TEST_F(RecoveryTest, TimerSwitchedOnDuringAStepNeverNestsASecondStep) {
  settings.Regola_09 = 1;
  settings.Regola_11 = 0;
  reg.setFiscalState(ecrsim::kFiscalReportOpen);
  // Below the request's 10 s time-out, so the replies still come. The first step waits from 4000
  // to 12000.
  reg.delay("1033", 8000);
  int deepest = 0;
  // Samples the number of nested waits every 100 ms; a step run inside another's wait would show
  // as 2.
  platform::loop::Timer sample{loop(), [&] { deepest = std::max(deepest, exchange.waitDepth()); },
                               100, true};
  // A status display elsewhere switches the recovery on in the middle of
  // the first step's wait.
  platform::loop::Timer display{loop(), nullptr, 5000, true};
  display.setHandler([&] {
    // Fires once only, at 5000. The recovery timer started then is due at 9000, still inside the
    // first step's wait.
    display.setEnabled(false);
    main.TimerRecovery.setEnabled(true);
  });
  main.TimerRecovery.setEnabled(true);
  advance(40000);
  EXPECT_EQ(1, deepest);
  // Shows that the recovery went on after the extra start, so the depth of 1 does not come from a
  // recovery that had stopped.
  EXPECT_GE(count("1033"), 3);
}

}  // namespace
}  // namespace kevarun::testing
