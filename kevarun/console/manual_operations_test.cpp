// The manual fiscal operations against the register simulator, in virtual
// time: what each sends, how it judges the result classes (0, 7, 996 with its
// resend, 997/998, any other, no reply) and what it shows and traces.

#include "kevarun/console/manual_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kevarun/console/console_test_bench.h"
#include "platform/loop/event_loop.h"

namespace kevarun::testing {
namespace {

using Strings = std::vector<std::string>;
using Operation = void (ManualOperations::*)();

// Shared fixture: `run` drives one operation and gives back the codes that reached the simulated
// register, and the two view checks tell a success (List1 shown) from a failure (List6 shown).
class ManualOperationsTest : public ConsoleBench {
 protected:
  ManualOperationsTest() {
    // With only the file trace on, the tests look for lines marked "-F|"; the drawer test also
    // sets `FlagTraceLista` and then looks for "LF|".
    trace.switches.FlagTraceFile = true;
    connected();
  }

  /// Runs `op` and returns the codes the register received meanwhile.
  Strings run(Operation op) {
    // The position is taken before the call, so that frames sent while a test was being set up are
    // not counted.
    const std::size_t from = reg.receivedCodes().size();
    (ops.*op)();
    return codesSince(from);
  }
  /// One "$1033" exchange, so that `CampiRisposta` holds a status reply
  /// (result "0", or what `result` forces).
  void previousFrameSays(const std::string& result) {
    // The result is forced for one reply only, so later status requests get the register's own
    // answer. A failed ASSERT here leaves this helper but not the calling test.
    if (result != "0") reg.forceResult("1033", result, 1);
    ASSERT_TRUE(send("$1033", "1033"));
    ASSERT_EQ(result, fields()[1]);
  }
  void expectTraceView() {
    EXPECT_TRUE(main.List1.visible());
    EXPECT_FALSE(main.List6.visible());
    EXPECT_FALSE(main.Command1.visible());
    EXPECT_FALSE(main.Command3.visible());
  }
  void expectAnomalyView(const Strings& lines) {
    EXPECT_FALSE(main.List1.visible());
    EXPECT_TRUE(main.List6.visible());
    EXPECT_FALSE(main.Command1.visible());
    // A failure must bring the window to Normal. A success leaves it alone, as the first void test
    // checks with a minimized window.
    EXPECT_EQ(platform::forms::WindowState::Normal, main.windowState());
    // The whole list is compared, so a line left over from an earlier failure also fails the
    // check.
    EXPECT_EQ(lines, list6());
  }
};

// ---- The void and its follow-up ----

TEST_F(ManualOperationsTest, VoidOfAnOpenReceiptVoidsItThenClosesIt) {
  reg.setFiscalState(42);
  // Minimized beforehand, so that the last check proves a successful void does not raise the
  // window.
  main.setWindowState(platform::forms::WindowState::Minimized);

  // The order matters: 1324 voids the open receipt and 1323 then closes it, which brings the
  // register back to `kMonitor`.
  EXPECT_EQ((Strings{"1324", "1323"}), run(&ManualOperations::Command4_Click));

  EXPECT_EQ(ecrsim::kMonitor, reg.state().fiscalState);
  EXPECT_EQ(1, reg.state().voidedDocuments);
  EXPECT_FALSE(ops.FlagOperazioneKO());
  expectTraceView();
  EXPECT_EQ(0, beeps());
  // The header always reaches the file; the success line is the void's own.
  EXPECT_TRUE(traceHas("-F|m309m158"));
  EXPECT_TRUE(traceHas("-F| S:$1324"));
  EXPECT_TRUE(traceHas("-F|m158: OK."));
  EXPECT_EQ(platform::forms::WindowState::Minimized, main.windowState());
}

// The defaults stand for a document without special marks, so each row names only what sets its
// document apart.
struct VoidCase {
  const char* name;
  int fiscal;
  int type = -1;
  bool doc10xx = false;
  int TipoRecovery = 0;
  int specialType = 0;
  Strings frames;
};

// A void is one "$1027!2" for a 10xx document. Otherwise "$1324" comes first, then "$1323", or
// "$1353!1" when the document was opened by 1352 or recovered as type 7.
const VoidCase kVoids[] = {
    {.name = "Receipt", .fiscal = 42, .frames = {"$1324", "$1323"}},
    {.name = "TenXXDocumentHasNoFollowUp",
     .fiscal = 48,
     .type = 1,
     .doc10xx = true,
     .frames = {"$1027!2"}},
    {.name = "OpenedBy1352ClosesWith1353",
     .fiscal = 42,
     .specialType = 1,
     .frames = {"$1324", "$1353!1"}},
    {.name = "RecoveredInvoiceOfType7ClosesWith1353",
     .fiscal = 48,
     .type = 7,
     .TipoRecovery = 7,
     .frames = {"$1324", "$1353!1"}},
};

class VoidFollowUp : public ManualOperationsTest, public ::testing::WithParamInterface<VoidCase> {};

TEST_P(VoidFollowUp, ClosesWhatTheVoidLeftOpen) {
  const VoidCase& c = GetParam();
  // Both sides are set by hand: the simulated register holds the open document, and the flags
  // below hold what the program knows of it.
  reg.setFiscalState(c.fiscal, 0, c.type, c.doc10xx);
  polls.FlagDocumento10xx = c.doc10xx;
  recoveryState.TipoDocumentoAperto = static_cast<std::int16_t>(c.TipoRecovery);
  commandsState.TipoDocumentoSpeciale = c.specialType;
  const std::size_t from = reg.received().size();

  ops.Command4_Click();

  EXPECT_EQ(c.frames, framesSince(from));
  EXPECT_EQ(ecrsim::kMonitor, reg.state().fiscalState);
  EXPECT_FALSE(ops.FlagOperazioneKO());
  EXPECT_EQ(0, commandsState.TipoDocumentoSpeciale) << "FlagDocumento1352 is cleared";
  EXPECT_TRUE(fileTraced("m158: OK."));
  // The "m309m161" header must be there exactly when the follow-up is "$1353!1". The size is
  // tested first because the 10xx row has one frame and no `frames[1]`.
  EXPECT_EQ(c.frames.size() == 2 && c.frames[1] == "$1353!1", traceHas("-F|m309m161"));
}

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// failure messages, not the bytes of the struct.
void PrintTo(const VoidCase& c, std::ostream* os) {
  *os << c.name;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// the `name` of a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(Documents, VoidFollowUp, ::testing::ValuesIn(kVoids),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Result classes ----

/// An operation that judges its register's result.
struct Judged {
  const char* name;
  Operation op;
  /// The code of its first frame (with no document open).
  const char* code;
  /// `FlagOperazioneKO` after a failing result other than 997/998; none for
  /// the operations that leave the flag alone.
  std::optional<bool> koOnFailure;
  /// The results it takes as success.
  std::vector<int> success;
  /// 997 and 998 ask for the print to be resumed, without beeping.
  bool resumeClass;
  /// The reply time-out of its first wait.
  int timeoutMs;
};

// Two rows differ from the rest: the paper reset also takes 5 and 2 as success, and the daily
// closing takes 0 alone, so that 7 is a failure there. Both wait 50 s, not 8 s, and have no
// expectation for the flag.
const Judged kJudged[] = {
    {"Void", &ManualOperations::Command4_Click, "1324", true, {0, 7}, true, 8000},
    {"CloseReceipt", &ManualOperations::Command5_Click, "1323", true, {0, 7}, true, 8000},
    {"EndPayment", &ManualOperations::Command7_Click, "1329", true, {0, 7}, true, 8000},
    {"CloseAppendix", &ManualOperations::Command8_Click, "1338", false, {0, 7}, true, 8000},
    {"CloseNonFiscal", &ManualOperations::Command9_Click, "1321", false, {0, 7}, true, 8000},
    {"CloseSection", &ManualOperations::Command10_Click, "1349", false, {0, 7}, true, 8000},
    {"CloseInvoice", &ManualOperations::Command12_Click, "1353", false, {0, 7}, true, 8000},
    {"PaperReset",
     &ManualOperations::Command3_Click,
     "1099",
     std::nullopt,
     {0, 7, 5, 2},
     false,
     50000},
    {"DailyClosing", &ManualOperations::Command6_Click, "1334", std::nullopt, {0}, false, 50000},
};

struct ResultCase {
  Judged op;
  /// The register's result; "996" is followed by a "0" to the resend; null:
  /// no reply at all.
  const char* result;
};

// Crosses every operation with every result: 9 operations by 8 results give 72 cases. A new row in
// `kJudged` is thus tested against all result classes.
std::vector<ResultCase> resultCases() {
  std::vector<ResultCase> cases;
  for (const Judged& op : kJudged) {
    // The cast is needed because all elements of a braced list must deduce to one type; a bare
    // nullptr would not deduce as `const char*`.
    for (const char* result : {"0", "7", "5", "996", "997", "998", "1", (const char*)nullptr}) {
      cases.push_back({op, result});
    }
  }
  return cases;
}

void PrintTo(const ResultCase& c, std::ostream* os) {
  *os << c.op.name << " " << (c.result ? c.result : "no reply");
}

class ResultClass : public ManualOperationsTest,
                    public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultClass, IsJudgedByItsClass) {
  const Judged& op = GetParam().op;
  const char* result = GetParam().result;
  // A "0" in the fields in hand must not make a silent register succeed.
  previousFrameSays("0");
  if (!result) {
    // Silent for one command only, so a resend would be answered and would show up as a second
    // code.
    reg.silent(op.code, 1);
  } else if (std::string(result) == "996") {
    // The result forced last is used first: the command gets "996" and its resend gets "0".
    // Swapping the two lines would end the exchange at the first reply.
    reg.forceResult(op.code, "0", 1);
    reg.forceResult(op.code, "996", 1);
  } else {
    reg.forceResult(op.code, result, 1);
  }
  const std::int64_t start = now();

  const Strings codes = run(op.op);

  // No reply becomes -1, which is in no success list and is neither 996, 997 nor 998, so it falls
  // under the ordinary failures.
  const int value = result ? std::stoi(result) : -1;
  const bool busy = value == 996;
  // A busy register counts as success for each operation, because the resend is answered "0" and
  // every row accepts 0.
  const bool success =
      busy || std::find(op.success.begin(), op.success.end(), value) != op.success.end();
  // For the paper reset and the daily closing, 997 and 998 are plain failures: a 997 gives no beep
  // on the void but one beep on the daily closing.
  const bool resume = op.resumeClass && (value == 997 || value == 998);
  // `at` throws when nothing was sent, which fails the test cleanly where `[0]` would read past
  // the end.
  EXPECT_EQ(op.code, codes.at(0));
  if (busy) {
    ASSERT_LE(2u, codes.size());
    EXPECT_EQ(op.code, codes[1]) << "sent once more";
    // The simulated replies take no virtual time here, so the 2000 ms are the pause before the
    // resend and nothing else.
    EXPECT_EQ(2000, now() - start);
  }
  if (!result) {
    EXPECT_EQ(op.timeoutMs, now() - start) << "the reply time-out";
    EXPECT_EQ(1u, codes.size()) << "no resend or follow-up after a wait without reply";
  }
  EXPECT_EQ(success ? 0 : resume ? 0 : 1, beeps());
  EXPECT_EQ(!success, main.List6.visible());
  EXPECT_EQ(success, main.List1.visible());
  if (op.koOnFailure) {
    // Success clears the flag and 997 or 998 sets it, even where other failures leave it false.
    // For the appendix, "1" expects false but "997" expects true.
    EXPECT_EQ(success ? false : resume ? true : *op.koOnFailure, ops.FlagOperazioneKO());
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, ResultClass, ::testing::ValuesIn(resultCases()),
                         [](const auto& info) {
                           const char* r = info.param.result;
                           // The null result needs its own word, since a `std::string` must not be
                           // built from a null pointer.
                           return std::string(info.param.op.name) + "_" + (r ? r : "NoReply");
                         });

TEST_F(ManualOperationsTest, BusyRegisterIsAskedOnceMoreAfterTwoSeconds) {
  reg.setFiscalState(42);
  reg.forceResult("1324", "996", 1);
  const std::int64_t start = now();

  // The follow-up 1323 waits for the outcome of the resend and is sent once, not once per 1324.
  EXPECT_EQ((Strings{"1324", "1324", "1323"}), run(&ManualOperations::Command4_Click));

  EXPECT_EQ(2000, now() - start);
  EXPECT_EQ(ecrsim::kMonitor, reg.state().fiscalState);
  EXPECT_FALSE(ops.FlagOperazioneKO());
  expectTraceView();
}

TEST_F(ManualOperationsTest, BusyTwiceIsOneResendThenAFailureWithBeeps) {
  // Two forced "996" cover the command and its resend. The second is judged like any other
  // failure, with the same lines that a "1" gives in `kDisplays`, and no third command is sent.
  reg.forceResult("1338", "996", 2);

  EXPECT_EQ((Strings{"1338", "1338"}), run(&ManualOperations::Command8_Click));

  EXPECT_EQ(1, beeps());
  expectAnomalyView({"m224", "m94 : KO     "});
  EXPECT_FALSE(ops.FlagOperazioneKO());
}

// ---- What each member shows and traces when it fails ----

struct DisplayCase {
  // The `fail` fields belong to a result of "1" and the `busy` fields to "997". `invoice` sets
  // `FlagFatturaOrdinaria`, which changes the texts of the void but not its code.
  const char* name;
  Operation op;
  bool invoice;
  const char* code;
  Strings failLines;
  Strings failTraces;
  bool koAfterFailure;
  Strings busyLines;
  Strings busyTraces;
};

// List lines are compared character by character, trailing spaces and letter case included, so a
// text edited in a member must be edited in the same way here.
const DisplayCase kDisplays[] = {
    {"Void",
     &ManualOperations::Command4_Click,
     false,
     "1324",
     {"m158: KO ", "m190"},
     {"m158: KO.", "m190"},
     true,
     {"m158: KO  ", "m219", "m155", "m202"},
     {"m158: KO.", "m311"}},
    {"VoidOfAnInvoice",
     &ManualOperations::Command4_Click,
     true,
     "1324",
     {"m222 O: KO ", "m190"},
     {"m316: KO.", "m190"},
     true,
     {"m222 O: KO ", "m219", "m155", "m202"},
     {"m158: KO.", "m311"}},
    {"CloseReceipt",
     &ManualOperations::Command5_Click,
     false,
     "1323",
     {"m263 m91", "m91 : KO ", "m191"},
     {"m91: KO.", "m191"},
     true,
     {"m91 : KO  ", "m219", "m155", "m202"},
     {"m91: KO.", "m311"}},
    {"EndPayment",
     &ManualOperations::Command7_Click,
     false,
     "1329",
     {"m101 : KO     ", "m223"},
     {"m101: KO.", "m223"},
     true,
     {"m101 : KO ", "m219", "m155", "m202"},
     {"m101: KO.", "m311"}},
    {"CloseAppendix",
     &ManualOperations::Command8_Click,
     false,
     "1338",
     {"m224", "m94 : KO     "},
     {" Chiusura appendice: KO."},
     false,
     {"m94 : KO     ", "m219", "m155", "m202"},
     {"m94: KO.", "m311"}},
    {"CloseNonFiscal",
     &ManualOperations::Command9_Click,
     false,
     "1321",
     {"m263 m225", "m225 : KO "},
     {"m225: KO."},
     false,
     {"m318 : KO   ", "m219", "m155", "m202"},
     {"m225: KO.", "m311"}},
    {"CloseSection",
     &ManualOperations::Command10_Click,
     false,
     "1349",
     {"m263 m218", "m218 : KO "},
     {"m159: KO."},
     false,
     {"m218 : KO ", "m219", "m155", "m202"},
     {"m218 : KO ", "m311"}},
    {"CloseInvoice",
     &ManualOperations::Command12_Click,
     false,
     "1353",
     {"m263 m161", "m161: KO  ", "m191"},
     {"m161: KO  ", "m191"},
     false,
     {"m161: KO    ", "m219", "M155", "m202"},
     {"m161: KO.", "m311"}},
};

class FailureDisplay : public ManualOperationsTest,
                       public ::testing::WithParamInterface<DisplayCase> {};

// Both failures run on one window without a reset between them, so the lines of the "997" must
// replace those of the "1", not follow them.
TEST_P(FailureDisplay, ShowsAndTracesTheMembersLines) {
  const DisplayCase& c = GetParam();
  polls.FlagFatturaOrdinaria = c.invoice;

  reg.forceResult(c.code, "1", 1);
  (ops.*c.op)();
  expectAnomalyView(c.failLines);
  for (const std::string& text : c.failTraces) EXPECT_TRUE(traceHas("-F|" + text)) << text;
  EXPECT_EQ(c.koAfterFailure, ops.FlagOperazioneKO());
  EXPECT_EQ(1, beeps());

  // Without this the second check could match lines of the first run: the void traces "m158: KO."
  // in both.
  trace.lines.clear();
  reg.forceResult(c.code, "997", 1);
  (ops.*c.op)();
  expectAnomalyView(c.busyLines);
  for (const std::string& text : c.busyTraces) EXPECT_TRUE(traceHas("-F|" + text)) << text;
  EXPECT_TRUE(ops.FlagOperazioneKO());
  // The count runs over both calls, so the 1 is the beep of the first failure.
  EXPECT_EQ(1, beeps()) << "997 and 998 do not beep";
}

void PrintTo(const DisplayCase& c, std::ostream* os) {
  *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Members, FailureDisplay, ::testing::ValuesIn(kDisplays),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Frames chosen by the document flags ----

TEST_F(ManualOperationsTest, FramesFollowTheOpenDocument) {
  struct Case {
    const char* name;
    Operation op;
    bool doc10xx;
    bool invoice;
    int subState;
    Strings frames;
  };
  // The 10xx flag decides first, then the invoice flag. Sub-state 23 matters only together with
  // 10xx: the plain section row has it too and still sends "$1349". The three spaces after
  // "$1030!1!1" are part of the expected frame.
  const Case cases[] = {
      {"close receipt", &ManualOperations::Command5_Click, false, false, 0, {"$1323"}},
      {"close invoice", &ManualOperations::Command5_Click, false, true, 0, {"$1353!1"}},
      {"end payment", &ManualOperations::Command7_Click, false, false, 0, {"$1329", "$1323"}},
      {"end invoice payment",
       &ManualOperations::Command7_Click,
       false,
       true,
       0,
       {"$1329", "$1353!1"}},
      {"end 10xx payment", &ManualOperations::Command7_Click, true, false, 0, {"$1030!1!1"}},
      {"section", &ManualOperations::Command10_Click, false, false, 23, {"$1349"}},
      {"10xx section", &ManualOperations::Command10_Click, true, false, 0, {"$1027!2"}},
      {"10xx section 23", &ManualOperations::Command10_Click, true, false, 23, {"$1030!1!1   "}},
      {"daily closing", &ManualOperations::Command6_Click, false, false, 0, {"$1334"}},
      {"10xx daily closing", &ManualOperations::Command6_Click, true, false, 0, {"$1081"}},
  };
  // Every command succeeds, whatever document the simulator holds, so each row tests nothing but
  // the choice of frames, follow-ups included.
  reg.forceResult("all", "0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    polls.FlagDocumento10xx = c.doc10xx;
    polls.FlagFatturaOrdinaria = c.invoice;
    status.Campo3StatoNumerico = static_cast<std::int16_t>(c.subState);
    const std::size_t from = reg.received().size();
    (ops.*c.op)();
    EXPECT_EQ(c.frames, framesSince(from));
  }
}

TEST_F(ManualOperationsTest, SectionOf10xxDocumentInSubState23IsResentAsAVoid) {
  polls.FlagDocumento10xx = true;
  status.Campo3StatoNumerico = 23;
  // The "996" leads to the resend, which here is not a copy of the first frame but the "$1027!2"
  // that a void of a 10xx document sends.
  reg.forceResult("1030", "996", 1);
  reg.forceResult("1027", "0", 1);

  ops.Command10_Click();

  EXPECT_EQ((Strings{"$1030!1!1   ", "$1027!2"}), framesSince());
  EXPECT_TRUE(traceHas("-F|m309m310"));
  EXPECT_TRUE(traceHas("-F|m309m158")) << "the resend has its own header";
  EXPECT_FALSE(ops.FlagOperazioneKO());
}

TEST_F(ManualOperationsTest, MembersRefuseWhileA10xxDocumentIsOpen) {
  polls.FlagDocumento10xx = true;
  // These four members send nothing for a 10xx document, unlike the void, the end of payment, the
  // section and the daily closing, which have frames of their own for it.
  for (Operation op : {&ManualOperations::Command5_Click, &ManualOperations::Command8_Click,
                       &ManualOperations::Command9_Click, &ManualOperations::Command12_Click}) {
    // A failed void is used to raise `FlagOperazioneKO`, so that the check below proves the
    // refusing member clears it and does not merely find it false.
    reg.forceResult("1027", "1", 1);
    ops.Command4_Click();
    ASSERT_TRUE(ops.FlagOperazioneKO());
    state.FlagStatusOperazione = true;
    // Taken after the void, whose own "$1027!2" would otherwise be counted against the refusing
    // member.
    const std::size_t from = reg.received().size();

    (ops.*op)();

    EXPECT_EQ(Strings{}, framesSince(from));
    EXPECT_FALSE(ops.FlagOperazioneKO());
    EXPECT_FALSE(state.FlagStatusOperazione);
  }
}

TEST_F(ManualOperationsTest, CloseSectionThenVoidFromTheCommandRunner) {
  reg.setFiscalState(47);
  // One call runs two operations in a fixed order, the section closing and then the void, and the
  // void sends no closing command after it here.
  EXPECT_EQ(0, ops.EseguiDaMenu(3));
  EXPECT_EQ((Strings{"1349", "1324"}), codesSince());
}

// ---- Operations of other shapes ----

TEST_F(ManualOperationsTest, StatusRequestSwitchesTheTracesOnAndAsksTheRegister) {
  main.List6.setVisible(true);
  trace.switches.FlagTraceLista = false;
  // The fixture switched this one on. Both start off here, so that the checks below show it is the
  // click that turns them on.
  trace.switches.FlagTraceFile = false;

  EXPECT_EQ(Strings{"1033"}, run(&ManualOperations::Command1_Click));

  EXPECT_TRUE(trace.switches.FlagTraceLista);
  EXPECT_TRUE(trace.switches.FlagTraceFile);
  EXPECT_EQ("FIS 41 (Monitor)", main.Label2.caption());
  // The interval of this timer keeps the reply time-out of the last wait, 10 s for a status
  // request.
  EXPECT_EQ(10000, main.RichiestaNome.interval());
}

TEST_F(ManualOperationsTest, DrawerOpensAfterAnUntracedPrinterQuery) {
  trace.switches.FlagTraceLista = true;

  EXPECT_EQ((Strings{"100", "912"}), run(&ManualOperations::Command2_Click));

  EXPECT_EQ(1, reg.state().drawerOpenings);
  // Both marks are checked, because the line must reach neither the list nor the file.
  EXPECT_FALSE(traceHas("LF| S:#100"));
  EXPECT_FALSE(traceHas("-F| S:#100"));
  EXPECT_TRUE(traceHas("LF|m309m164"));
  EXPECT_TRUE(traceHas("LF| S:#912!1"));
  // The query leaves no trace, yet the switch must be on again once the click is done.
  EXPECT_TRUE(trace.switches.FlagTraceLista);
}

TEST_F(ManualOperationsTest, DrawerResendsOnlyOnABusyReply) {
  reg.forceResult("912", "996", 1);
  EXPECT_EQ((Strings{"100", "912", "912"}), run(&ManualOperations::Command2_Click));

  // A drawer command left unanswered is not resent, even when the frame in
  // hand (the printer query's reply) says "996".
  reg.forceResult("100", "996", 1);
  reg.silent("912", 1);
  EXPECT_EQ((Strings{"100", "912"}), run(&ManualOperations::Command2_Click));
  // The count covers both clicks: neither the busy reply nor the silence makes the drawer beep.
  EXPECT_EQ(0, beeps());
}

TEST_F(ManualOperationsTest, PaperResetResumesThePrintByItsMode) {
  struct Case {
    int mode;
    const char* result;
    const char* frame;
    bool done;
  };
  // Mode 1 sends "$1399", while 0 and 2 send "$1099". The results 0, 7, 5 and 2 each appear once
  // as a success, and the last row is the failure.
  const Case cases[] = {
      {1, "0", "$1399", true}, {2, "7", "$1099", true},  {0, "5", "$1099", true},
      {1, "2", "$1399", true}, {1, "1", "$1399", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.frame) + " " + c.result);
    status.StatoRipresaCarta = static_cast<std::int16_t>(c.mode);
    // Set beforehand, so that a success is seen to clear it and a failure to keep it.
    status.Risposta997 = true;
    // Skips the "$" of the frame to get the bare code: "$1399" gives "1399".
    reg.forceResult(c.frame + 1, c.result, 1);
    const std::size_t from = reg.received().size();
    const int beepsBefore = beeps();

    ops.Command3_Click();

    EXPECT_EQ(Strings{c.frame}, framesSince(from));
    // A failure leaves mode 1, so the next click would send "$1399"; a success goes back to 0.
    EXPECT_EQ(c.done ? 0 : 1, status.StatoRipresaCarta);
    EXPECT_EQ(!c.done, status.Risposta997);
    EXPECT_EQ(c.done ? 0 : 1, beeps() - beepsBefore);
    if (c.done) {
      expectTraceView();
    } else {
      expectAnomalyView({"m198", "m200", "m201", "m155", "m202"});
    }
  }
}

TEST_F(ManualOperationsTest, PaperResetWaitsByRule07AndANoReplyIsAFailure) {
  for (int rule : {1, 0}) {
    SCOPED_TRACE(rule);
    settings.Regola_07 = static_cast<std::int16_t>(rule);
    // The first pass ends with mode 1, in which the click sends "$1399" and would miss the silence
    // set for 1099 in the second pass.
    status.StatoRipresaCarta = 0;
    previousFrameSays("0");
    reg.silent("1099", 1);
    const std::int64_t start = now();

    ops.Command3_Click();

    EXPECT_EQ(rule == 1 ? 15000 : 50000, now() - start);
    EXPECT_EQ(rule == 1 ? 15000 : 50000, main.RichiestaNome.interval());
    EXPECT_EQ(1, status.StatoRipresaCarta);
    EXPECT_TRUE(main.List6.visible());
  }
}

TEST_F(ManualOperationsTest, DailyClosingTakesOnlyZeroAndLeavesShortWaitsBehind) {
  reg.forceResult("1334", "7", 1);
  ops.Command6_Click();
  expectAnomalyView({"m165"});
  EXPECT_EQ(1, beeps());
  // The 50 s are for the closing's own wait only; afterwards the timer is left at 5 s.
  EXPECT_EQ(5000, main.RichiestaNome.interval());

  // 50 s for the closing itself; its resend after "996" waits 5 s.
  reg.forceResult("1334", "996", 1);
  // Both replies take 6 s, which is in time for the closing but too late for its resend.
  reg.delay("1334", 6000, 2);
  const std::int64_t start = now();
  ops.Command6_Click();
  // 6 s until the "996", 2 s of pause and 5 s of a wait that runs out before the second reply:
  // 13000 ms in all.
  EXPECT_EQ(6000 + 2000 + 5000, now() - start);
  EXPECT_EQ(2, beeps()) << "the unanswered resend is a failure";

  // That reply is due 1 s after its wait ran out, so 2 s are enough to get past it.
  advance(2000);  // the late reply of the resend goes by
  previousFrameSays("0");
  reg.silent("1334", 1);
  ops.Command6_Click();
  EXPECT_EQ(3, beeps()) << "no reply is a failure, whatever the frame in hand says";

  ops.Command6_Click();
  expectTraceView();
  EXPECT_EQ(3, beeps());
  EXPECT_FALSE(ops.FlagOperazioneKO()) << "the closing leaves the flag alone";
}

// ---- Clicks, waits and errors ----

TEST_F(ManualOperationsTest, ButtonClickedDuringAnotherExchangeRunsAfterItsWait) {
  reg.setFiscalState(42);
  reg.delay("1033", 3000, 1);
  // Fires 1 s into an exchange that takes 3 s, so the click falls inside the wait.
  platform::loop::Timer operatorClick(loop(), {}, 1000, true);
  bool clicked = false;
  operatorClick.setHandler([&] {
    // Makes the timer fire once; left enabled, it would click again at 2 s, still within the same
    // wait.
    operatorClick.setEnabled(false);
    clicked = main.Command4.click();
  });

  ASSERT_TRUE(send("$1033", "1033", 10000));
  EXPECT_TRUE(clicked);
  EXPECT_EQ("1033", fields()[0]) << "the status request got its own reply";
  // The click was accepted at 1 s but has sent nothing yet: a frame sent now would have cut into
  // the exchange in progress.
  EXPECT_EQ(Strings{"1033"}, codesSince());

  // Lets the loop turn once more, which is when the held click runs.
  advance(1);
  EXPECT_EQ((Strings{"1033", "1324", "1323"}), codesSince());
  EXPECT_EQ(ecrsim::kMonitor, reg.state().fiscalState);
}

TEST_F(ManualOperationsTest, DriverErrorIsTrappedByTheHandler) {
  // Every send now raises error 68, the number expected in the traced lines. The error must end in
  // the member's own handler and not reach the test.
  sendFrame = [](const std::string&) -> bool { throw VbError(kErrDeviceUnavailable); };
  ops.Command8_Click();
  EXPECT_TRUE(traceHas("-F| -----> Errore in COMMAND8_Click :  68"));
  EXPECT_FALSE(ops.FlagOperazioneKO());

  ops.Command13_Click();
  // An error under `Command13_Click` is traced with the handler name COMMAND4_Click.
  EXPECT_TRUE(traceHas("-F| -----> Errore in COMMAND4_Click :  68"));
}

}  // namespace
}  // namespace kevarun::testing
