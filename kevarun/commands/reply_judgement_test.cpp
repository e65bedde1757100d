/*
 * Checks the judgement of register replies in two ways. Simple results go straight to the judge
 * with a hand-filled reply, while results that need a follow-up request or a resend run a whole
 * command line against scripted replies. The scripted replies to a frame are used up in order, so
 * their sequence is part of each scenario. The tests then compare flags, lamps, texts, line
 * results, traces and the exact frames sent. Tables that share one fixture reset the state they
 * compare before each row, because a success does not restore what an earlier failure cleared.
 */
#include "kevarun/commands/reply_judgement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kevarun/basic/strings.h"
#include "kevarun/commands/run_command_test_bench.h"

namespace kevarun::testing {
namespace {

using Strings = std::vector<std::string>;
using platform::forms::rgb;

constexpr auto kRed = rgb(255, 0, 0);
constexpr auto kYellow = rgb(255, 255, 0);
// A colour the judgement does not paint, so a lamp still grey afterwards was left untouched.
constexpr auto kGrey = rgb(224, 224, 224);

// Starts each test with grey lamps, paper "OK" and everything closed, so that a change of any of
// these comes from the reply under test.
class Judgement : public CommandBench {
 public:
  Judgement() {
    for (auto* shape : {&main.Shape1, &main.Shape2, &main.Shape3, &main.Shape4}) {
      shape->setFillColor(kGrey);
    }
    status.StatoCartaScontrino = status.StatoCartaGiornale = "OK";
    status.StatoCoperchio = status.StatoDGFE = "CHIUSO";
  }

  /// Judges `result` as the reply to `line`, with nothing sent.
  Verdict judge(const std::string& line, const std::string& result,
                const std::string& replyCode = "") {
    // The judge gets a reply whose fields are empty except for code and result. The code defaults
    // to that of the command itself; `replyCode` allows a different one.
    CampiComando fields = ASSEGNACOMANDO(line, nullptr);
    state.frame.CampiRisposta.fill("");
    state.frame.CampiRisposta[0] = replyCode.empty() ? fields[0] : replyCode;
    state.frame.CampiRisposta[1] = result;
    commands.NumeroLinea = 1;
    // Fresh flags on each call mean that no retry has been spent yet. A second refusal therefore
    // cannot be tested through this helper; those tests use run().
    RetryFlags retry;
    return judgement.judge(fields, retry);
  }

  // Turns on the general switch and the three single ones together, since a notice needs both
  // kinds.
  void clientNoticesOn() {
    settings.STCP_Abilitazione = 1;
    settings.STCP_Cover = settings.STCP_Carta = settings.STCP_Chiave = 1;
  }
};

// One result that is decided without asking the register anything further.
struct PlainCase {
  const char* line;
  const char* result;
  Verdict verdict;
  bool commandError;
  const char* traceLine;  // nullptr: nothing traced
};

// The rows take both ends of the ranges (26 and 33, 53 and 59) and their neighbours 34, 36 and 10,
// which must be traced as unexpected. The 5300 rows show that the second field decides: 18
// succeeds, 17 fails. " 140 " and "04x" show that the result is read as a number while the trace
// repeats the text as received.
const PlainCase kPlainCases[] = {
    {"1020;1", "1", Verdict::kFailure, false, nullptr},
    {"122;1", "2", Verdict::kSuccess, false, nullptr},
    {"5300;18", "2", Verdict::kSuccess, false, nullptr},
    {"5300;17", "2", Verdict::kFailure, false, nullptr},
    {"212", "3", Verdict::kSuccess, false, nullptr},
    {"312", "3", Verdict::kSuccess, false, nullptr},
    {"213", "3", Verdict::kFailure, false, nullptr},
    {"122", "5", Verdict::kSuccess, false, nullptr},
    {"1020;1", "5", Verdict::kFailure, false, nullptr},
    {"1020;1", "9", Verdict::kFailure, false, nullptr},
    {"1020;1", "26", Verdict::kFailure, false, nullptr},
    {"1020;1", "33", Verdict::kFailure, false, nullptr},
    {"1020;1", "35", Verdict::kFailure, false, nullptr},
    {"1020;1", "37", Verdict::kFailure, false, nullptr},
    {"1020;1", "53", Verdict::kFailure, false, nullptr},
    {"1020;1", "59", Verdict::kFailure, false, nullptr},
    {"1020;1", "140", Verdict::kSuccess, false, nullptr},
    {"1020;1", " 140 ", Verdict::kSuccess, false, nullptr},
    {"1020;1", "4", Verdict::kFailure, false, "-F| Errore in risposta NON previsto. (4)"},
    {"1020;1", "34", Verdict::kFailure, false, "-F| Errore in risposta NON previsto. (34)"},
    {"1020;1", "36", Verdict::kFailure, false, "-F| Errore in risposta NON previsto. (36)"},
    {"1020;1", "10", Verdict::kFailure, false, "-F| Errore in risposta NON previsto. (10)"},
    {"1020;1", "04x", Verdict::kFailure, false, "-F| Errore in risposta NON previsto. (04x)"},
};

TEST_F(Judgement, PlainResultTable) {
  for (const PlainCase& c : kPlainCases) {
    SCOPED_TRACE(std::string(c.line) + " -> " + c.result);
    // Success leaves the flag as it finds it, so it must be true beforehand; otherwise a success
    // after a failing row would still show false.
    commands.ComandoEseguito = true;
    commands.FlagErroreCmd = false;
    trace.lines.clear();
    EXPECT_EQ(c.verdict, judge(c.line, c.result));
    EXPECT_EQ(c.verdict == Verdict::kSuccess, commands.ComandoEseguito);
    EXPECT_EQ(c.commandError, commands.FlagErroreCmd);
    EXPECT_EQ(c.traceLine ? Strings{c.traceLine} : Strings{}, trace.lines);
  }
  // None of the rows may cause a follow-up request or a resend.
  EXPECT_TRUE(driver.sent.empty());
}

TEST_F(Judgement, ElectronicJournalFinished) {
  EXPECT_EQ(Verdict::kFailure, judge("1301;A;100;1;1", "101"));
  EXPECT_EQ("FINITA", status.StatoDGFE);
  EXPECT_EQ(kRed, main.Shape4.fillColor());
}

TEST_F(Judgement, KeyOutOfPlace) {
  // With all notices on, the result must reach both the client and the trace file.
  clientNoticesOn();
  EXPECT_EQ(Verdict::kFailure, judge("1301;A;100;1;1", "999"));
  EXPECT_EQ("?", state.PosizioneChiave);
  EXPECT_TRUE(state.Risposta999);
  EXPECT_EQ(Strings{"client STATO 999."}, console.calls);
  EXPECT_EQ(Strings{"-F| STCP : STATO 999."}, trace.lines);
}

TEST_F(Judgement, ClientNoticeFailureIsIgnored) {
  clientNoticesOn();
  // The send to the client now has no receiver, yet the verdict and the key state must come out as
  // they do with one.
  console.clientConnected = false;
  EXPECT_EQ(Verdict::kFailure, judge("1301;A;100;1;1", "999"));
  EXPECT_EQ("?", state.PosizioneChiave);
}

TEST_F(Judgement, SectionClosedByMenuAfterTheFailureIsRecorded) {
  bool failedBeforeMenu = false;
  // The hook samples the flag at the moment the menu runs; looking at it only after judge() could
  // not show the order.
  consoleServices.onMenu = [&] { failedBeforeMenu = !commands.ComandoEseguito; };
  settings.Regola_14 = 1;
  // With `Regola_14` alone the menu must not run: both rules are needed.
  judge("1301;A;100;1;1", "130");
  EXPECT_TRUE(consoleServices.calls.empty());
  settings.Regola_15 = 1;
  // Set back to true, since the first call has already cleared it and the hook would then see
  // false whatever the order.
  commands.ComandoEseguito = true;
  EXPECT_EQ(Verdict::kFailure, judge("1301;A;100;1;1", "130"));
  EXPECT_EQ(Strings{"EseguiDaMenu"}, consoleServices.calls);
  EXPECT_TRUE(failedBeforeMenu);

  EXPECT_EQ(Verdict::kFailure, judge("1301;A;100;1;1", "131"));
  EXPECT_EQ(2u, consoleServices.calls.size());
}

// ---- Results 6 and 7: the printer detail of "#100" ----

struct PaperCase {
  // Sent as index 3 of the "#100" reply, after code, result and one more field.
  int detail;
  const char* receipt;
  const char* journal;
  bool success;
};

// Rows 10 to 17 cover the combinations of nearly finished and finished paper; success is lost as
// soon as one of them reads "FINE". 18 and 25 are the ends of a range that fails without touching
// the texts. 62 and 63 fail although 60 and 66 around them succeed, and 99 stands for an unknown
// detail.
const PaperCase kPaperCases[] = {
    {0, "OK", "OK", true},
    {10, "QUASI FINE", "OK", true},
    {11, "FINE", "OK", false},
    {12, "OK", "QUASI FINE", true},
    {13, "OK", "FINE", false},
    {14, "QUASI FINE", "QUASI FINE", true},
    {15, "QUASI FINE", "FINE", false},
    {16, "FINE", "QUASI FINE", false},
    {17, "FINE", "FINE", false},
    {18, "OK", "OK", false},
    {25, "OK", "OK", false},
    {60, "OK", "OK", true},
    {66, "OK", "OK", true},
    {62, "OK", "OK", false},
    {63, "OK", "OK", false},
    {99, "OK", "OK", false},
};

TEST_F(Judgement, PaperTableAfterResult7) {
  const std::string command = frameOfLine("1301;A;100;1;1");
  for (const PaperCase& c : kPaperCases) {
    SCOPED_TRACE(c.detail);
    status.StatoCartaScontrino = status.StatoCartaGiornale = "OK";
    commands.ComandoEseguito = true;
    trace.lines.clear();
    replies(command, {reply("1301", "7")});
    replies("#100", {reply("100", "0", {"0", std::to_string(c.detail)})});
    run("1301;A;100;1;1");
    EXPECT_EQ(c.receipt, status.StatoCartaScontrino);
    EXPECT_EQ(c.journal, status.StatoCartaGiornale);
    EXPECT_EQ(c.success, commands.ComandoEseguito);
    // The line keeps the command's own result; the detail of the follow-up is not added to it,
    // unlike with result 8.
    EXPECT_EQ("7", lineResult());
    // Only the unknown detail 99 leaves a trace; the known failures stay silent.
    EXPECT_EQ(c.detail == 99 ? Strings{"-F| Errore in risposta (7) NON previsto."} : Strings{},
              traced("NON previsto"));
  }
  // Two frames for each row, the command and its "#100": 16 rows make 32.
  EXPECT_EQ(2 * std::size(kPaperCases), driver.sent.size());
  EXPECT_EQ("#100", driver.sent[1]);
}

TEST_F(Judgement, PaperLampsAndNotice) {
  // Three runs use these up in order: detail 14 turns both lamps yellow, then 11 comes twice,
  // first with notices off and then with them on.
  replies(frameOfLine("1301;A"), {reply("1301", "7"), reply("1301", "7"), reply("1301", "7")});
  replies("#100", {reply("100", "0", {"0", "14"}), reply("100", "0", {"0", "11"}),
                   reply("100", "0", {"0", "11"})});
  run("1301;A");
  EXPECT_EQ(kYellow, main.Shape3.fillColor());
  EXPECT_EQ(kYellow, main.Shape2.fillColor());

  run("1301;A");  // `Carta` off: no notice
  EXPECT_EQ(kRed, main.Shape3.fillColor());
  EXPECT_TRUE(console.calls.empty());

  clientNoticesOn();
  run("1301;A");
  EXPECT_EQ(Strings{"client FINE CARTA."}, console.calls);
  // The text is message 90 in capitals, which is why it reads M90 here.
  EXPECT_EQ(Strings{"-F| STCP : M90"}, traced("STCP"));
}

// Each flag says whether that part must end up red and "APERTO", or stay grey and "CHIUSO".
struct CoverCase {
  int detail;
  bool coverOpen;
  bool journalOpen;
  bool success;
};

TEST_F(Judgement, CoverTableAfterResult6) {
  const CoverCase cases[] = {
      {0, true, false, false}, {1, true, false, false}, {2, false, true, false},
      {3, true, true, false},  {5, false, false, true},
  };
  // Notices are on for all rows, so the empty call list for the others shows that detail 1 alone
  // informs the client.
  clientNoticesOn();
  for (const CoverCase& c : cases) {
    SCOPED_TRACE(c.detail);
    status.StatoCoperchio = status.StatoDGFE = "CHIUSO";
    main.Shape1.setFillColor(kGrey);
    main.Shape4.setFillColor(kGrey);
    commands.ComandoEseguito = true;
    console.calls.clear();
    replies(frameOfLine("1301;A"), {reply("1301", "6")});
    replies("#100", {reply("100", "0", {"0", std::to_string(c.detail)})});
    run("1301;A");
    EXPECT_EQ(c.coverOpen ? "APERTO" : "CHIUSO", status.StatoCoperchio);
    EXPECT_EQ(c.coverOpen ? kRed : kGrey, main.Shape1.fillColor());
    EXPECT_EQ(c.journalOpen ? "APERTO" : "CHIUSO", status.StatoDGFE);
    EXPECT_EQ(c.journalOpen ? kRed : kGrey, main.Shape4.fillColor());
    EXPECT_EQ(c.success, commands.ComandoEseguito);
    EXPECT_EQ(c.detail == 1 ? Strings{"client COPERCHIO APERTO."} : Strings{}, console.calls);
  }
}

// Without the detail, the command's own reply must not pass for it.
TEST_F(Judgement, UnansweredPrinterDetailIsAFailure) {
  // Both replies carry a misleading index 3: 5 after result 6 and 0 after result 7 would each mean
  // success. "#100" has no scripted reply, so a judgement that read the old frame would leave the
  // flag true.
  replies(frameOfLine("1301;A"), {reply("1301", "6", {"0", "5"}), reply("1301", "7", {"0", "0"})});
  run("1301;A");
  EXPECT_FALSE(commands.ComandoEseguito);
  EXPECT_EQ(kGrey, main.Shape1.fillColor());
  commands.ComandoEseguito = true;
  run("1301;A");
  EXPECT_FALSE(commands.ComandoEseguito);
  EXPECT_EQ("OK", status.StatoCartaScontrino);
  EXPECT_EQ((Strings{frameOfLine("1301;A"), "#100", frameOfLine("1301;A"), "#100"}), driver.sent);
}

// ---- Result 8: the register's details in the status reply ----

TEST_F(Judgement, Result8OutsideThe10xxCommandsAsksNothing) {
  // 212 lies outside 1000 to 1099, so the sent list must hold the command alone, without "$1033".
  replies(frameOfLine("212"), {reply("212", "8")});
  run("212");
  EXPECT_EQ("8", lineResult());
  EXPECT_FALSE(commands.ComandoEseguito);
  EXPECT_EQ(Strings{frameOfLine("212")}, driver.sent);

  // A four-digit code above the range is refused in the same way.
  EXPECT_EQ(Verdict::kFailure, judge("1302;1", "8"));
  EXPECT_EQ("8", lineResult());
}

TEST_F(Judgement, Result8On1080SendsOnceMoreForDetail22) {
  const std::string command = frameOfLine("1080;10");
  replies(command, {reply("1080", "8"), reply("1080", "8")});
  replies("$1033", {statusReply("22"), statusReply("22")});
  // Shown beforehand, so that finding it hidden at the end proves the judgement hid it.
  main.Picture8.setVisible(true);
  run("1080;10");
  // Each send of the command is followed by its own status request, and the second "22" ends the
  // series because the retry is spent.
  EXPECT_EQ((Strings{command, "$1033", command, "$1033"}), driver.sent);
  EXPECT_EQ("8 : 22", lineResult());
  EXPECT_FALSE(commands.ComandoEseguito);
  EXPECT_TRUE(commands.FlagErroreCmd);
  EXPECT_FALSE(main.Picture8.visible());
  // The message belongs to the retry, so it appears once although the detail came twice.
  EXPECT_EQ(Strings{"-F|m269"}, traced("m269"));
}

TEST_F(Judgement, Result8On1080AnsweredOnTheSecondSend) {
  const std::string command = frameOfLine("1080;10");
  // The second send succeeds. Asking for a retry does not record a failure, and the "0" replaces
  // the earlier "8 : 22" as line result.
  replies(command, {reply("1080", "8"), reply("1080", "0")});
  replies("$1033", {statusReply("22")});
  run("1080;10");
  EXPECT_EQ("0", lineResult());
  EXPECT_TRUE(commands.ComandoEseguito);
}

// `commandError` separates the two kinds of failure, since each row must end with the command not
// executed.
struct DetailCase {
  const char* line;
  const char* detail;
  bool commandError;
  const char* traceText;  // a file line, or nullptr
};

TEST_F(Judgement, Result8DetailTable) {
  // 68 sits between the traced values 67 and 69, so it is a command error without a file line. 21
  // and 64 fail without being command errors. On 1080 the detail 22 is retried only when the
  // second field is 10, so the row with 9 fails at once. " 80 " must appear trimmed in both trace
  // and line result.
  const DetailCase cases[] = {
      {"1022;A", "67", true, "-F| -----> 8 - 67  !!! . "},
      {"1022;A", " 80 ", true, "-F| -----> 8 - 80  !!! . "},
      {"1022;A", "21", false, "-F|m268"},
      {"1022;A", "64", false, nullptr},
      {"1022;A", "68", true, nullptr},
      {"1080;9", "22", true, nullptr},
      {"1020;1", "28", true, nullptr},  // last: the banner stays until the next status
  };
  for (const DetailCase& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " detail " + c.detail);
    commands.ComandoEseguito = true;
    commands.FlagErroreCmd = false;
    trace.lines.clear();
    const std::string code = ASSEGNACOMANDO(c.line, nullptr)[0];
    replies(frameOfLine(c.line), {reply(code, "8")});
    replies("$1033", {statusReply(c.detail)});
    run(c.line);
    EXPECT_EQ(std::string("8 : ") + kevarun::trim(c.detail), lineResult());
    EXPECT_FALSE(commands.ComandoEseguito);
    EXPECT_EQ(c.commandError, commands.FlagErroreCmd);
    EXPECT_EQ(c.traceText ? Strings{c.traceText} : Strings{}, traced("-F|"));
  }
  // The captions come from the 1020 row with detail 28, which has to run last to be still visible
  // here.
  EXPECT_EQ("m18", main.Label8(0).caption());
  EXPECT_EQ("m19", main.Label8(1).caption());
  // Detail 64 was in the table, but without the two rules it must not reach the menu.
  EXPECT_TRUE(consoleServices.calls.empty());
}

TEST_F(Judgement, Result8Detail64ClosesTheSectionByMenu) {
  // With both rules on, the same detail 64 runs the menu once and still is no command error.
  settings.Regola_14 = 1;
  settings.Regola_15 = 1;
  replies(frameOfLine("1022;A"), {reply("1022", "8")});
  replies("$1033", {statusReply("64")});
  run("1022;A");
  EXPECT_EQ(Strings{"EseguiDaMenu"}, consoleServices.calls);
  EXPECT_FALSE(commands.FlagErroreCmd);
}

// Without the status reply, the command's own reply must not pass for it.
TEST_F(Judgement, UnansweredStatusRequestIsAFailure) {
  // The 89 in the command's own reply must not be taken for the missing detail: the line result
  // has to be "888", not "888 : 89".
  replies(frameOfLine("1022;A"), {reply("1022", "888", {"0", "89"})});
  run("1022;A");
  EXPECT_FALSE(commands.ComandoEseguito);
  EXPECT_EQ("888", lineResult());

  commands.ComandoEseguito = true;
  // Read by mistake, this "22" would give "8 : 22" and a command error; the bare "8" and the clear
  // flag show that it was ignored.
  replies(frameOfLine("1022;A"), {reply("1022", "8", {"0", "22"})});
  run("1022;A");
  EXPECT_FALSE(commands.ComandoEseguito);
  EXPECT_EQ("8", lineResult());
  EXPECT_FALSE(commands.FlagErroreCmd);
}

TEST_F(Judgement, Result888IsASuccessWithItsDetail) {
  replies(frameOfLine("1022;A"), {reply("1022", "888"), reply("1022", "888")});
  // 89 passes without a file line, 5 is traced as unexpected, and both count as success.
  replies("$1033", {statusReply("89"), statusReply(" 5 ")});
  run("1022;A");
  EXPECT_TRUE(commands.ComandoEseguito);
  EXPECT_EQ("888 : 89", lineResult());
  EXPECT_TRUE(traced("888 -").empty());
  run("1022;A");
  EXPECT_TRUE(commands.ComandoEseguito);
  EXPECT_EQ("888 : 5", lineResult());
  EXPECT_EQ(Strings{"-F| -----> 888 - 5  (non previsto). "}, traced("888 -"));
}

// ---- Retries ----

TEST_F(Judgement, Result38IsSentOnceMoreThenACommandError) {
  const std::string command = frameOfLine("1020;1");
  // Refused with 38 first and with 39 second: the two results share one retry, so the change of
  // number does not earn another.
  replies(command, {reply("1020", "38"), reply("1020", "39")});
  run("1020;1");
  EXPECT_EQ((Strings{command, command}), driver.sent);
  EXPECT_FALSE(commands.ComandoEseguito);
  EXPECT_TRUE(commands.FlagErroreCmd);
  EXPECT_EQ("39", lineResult());
  EXPECT_EQ(Strings{"-F|m270"}, traced("m270"));
}

TEST_F(Judgement, Result38AnsweredOnTheSecondSend) {
  // After the resend only the second reply counts, for the flag as well as for the line result.
  replies(frameOfLine("1020;1"), {reply("1020", "38"), reply("1020", "0")});
  run("1020;1");
  EXPECT_TRUE(commands.ComandoEseguito);
  EXPECT_EQ("0", lineResult());
}

TEST_F(Judgement, Result38OnAClosingCommandMeansADocumentIsOpen) {
  // On 1322 the judgement does not resend. It shows the picture, brings the minimized window back
  // and fails without a command error, so one scripted reply is enough.
  replies(frameOfLine("1322;0;1"), {reply("1322", "38")});
  main.Picture8.setVisible(false);
  main.setWindowState(platform::forms::WindowState::Minimized);
  run("1322;0;1");
  EXPECT_EQ(1u, driver.sent.size());
  EXPECT_FALSE(commands.ComandoEseguito);
  EXPECT_FALSE(commands.FlagErroreCmd);
  EXPECT_TRUE(main.Picture8.visible());
  EXPECT_EQ(platform::forms::WindowState::Normal, main.windowState());
  EXPECT_EQ(Strings{"-F|m268"}, traced("m268"));
}

TEST_F(Judgement, Result996IsSentAgainAfterTwoSeconds) {
  const std::string command = frameOfLine("1020;1");
  replies(command, {reply("1020", "996"), reply("1020", "996")}, 0);
  const std::int64_t start = now();
  run("1020;1");
  EXPECT_EQ((Strings{command, command}), driver.sent);
  EXPECT_GE(now() - start, 2000);
  // The upper limit shows that the pause happens once: a second one after the second 996 would
  // bring the total to at least 4000 ms.
  EXPECT_LT(now() - start, 2100);
  EXPECT_FALSE(commands.ComandoEseguito);
  EXPECT_TRUE(commands.FlagErroreCmd);
  EXPECT_EQ(Strings{"-F|Intercettato 996"}, traced("Intercettato"));

  commands.ComandoEseguito = true;
  // The run before has spent its retry, but the flags belong to one run, so this one may resend
  // again.
  replies(command, {reply("1020", "996"), reply("1020", "0")});
  run("1020;1");
  EXPECT_TRUE(commands.ComandoEseguito);
}

TEST_F(Judgement, EveryRetryCountsTowardsThreeSendsAtMost) {
  const std::string command = frameOfLine("1020;1");
  // The first 996 uses its own retry and 38 uses the shared one. The third reply is again 996,
  // finds its flag set and ends as a command error.
  replies(command, {reply("1020", "996"), reply("1020", "38"), reply("1020", "996")});
  run("1020;1");
  EXPECT_EQ(3u, driver.sent.size());
  EXPECT_TRUE(commands.FlagErroreCmd);
}

TEST_F(Judgement, RetriedExtendedCommandWaitsItsFullTimeAgain) {
  const std::string command = frameOfLine("1080;1");
  replies(command, {reply("1080", "996"), ""}, 0);
  const std::int64_t start = now();
  run("1080;1");
  // The sum is 252001 ms: the pause comes on top of the second send's waiting time and does not
  // shorten it. The second send gets no answer, hence the line result "-1".
  EXPECT_EQ(1 + 2000 + 5 * 50000, now() - start);  // the busy reply came after 1 ms
  EXPECT_EQ("-1", lineResult());
}

// ---- Results 997 and 998: the interrupted print ----

TEST_F(Judgement, Result997OnAReceiptCommand) {
  settings.PrimoPiano = 1;
  main.setWindowState(platform::forms::WindowState::Minimized);
  EXPECT_EQ(Verdict::kFailure, judge("1320;0;1", "997"));
  // 1320 lies between 1300 and 1399, which gives 1.
  EXPECT_EQ(1, status.StatoRipresaCarta);
  EXPECT_TRUE(status.Risposta997);
  // Without `Regola_07` the list must hold five lines in this order; message 155 is the one put in
  // capitals.
  EXPECT_EQ((Strings{"m198", "m199", "m201", "M155", "m202"}), [&] {
    Strings items;
    for (int i = 0; i < main.List6.listCount(); ++i) items.push_back(main.List6.list(i));
    return items;
  }());
  EXPECT_TRUE(main.List6.visible());
  EXPECT_FALSE(main.List1.visible());
  EXPECT_FALSE(main.Command1.visible());
  EXPECT_EQ(platform::forms::WindowState::Normal, main.windowState());
  EXPECT_EQ(Strings{"beep"}, console.calls);
}

TEST_F(Judgement, Result998OnA10xxCommandWithTheBanner) {
  settings.Regola_07 = 1;
  EXPECT_EQ(Verdict::kFailure, judge("1080;1", "998"));
  EXPECT_EQ(2, status.StatoRipresaCarta);
  // The flag is raised for 997 only; 998 shows its own message 200 in place of 199.
  EXPECT_FALSE(status.Risposta997);
  // With the rule on, the instructions move to the labels and the list keeps only messages 198 and
  // 200.
  EXPECT_EQ(2, main.List6.listCount());
  EXPECT_EQ("m200", main.List6.list(1));
  EXPECT_EQ("m20", main.Label8(0).caption());
  EXPECT_EQ("m21", main.Label8(1).caption());
  EXPECT_EQ(kRed, main.Label8(0).foreColor());
}

}  // namespace
}  // namespace kevarun::testing
