/*
 * Feeds raw frames to one handler built on fakes and a simulated clock, then checks the shared
 * link state, the window's controls and the trace lines left behind. Simple events, report lines
 * and lost links are tables whose rows reuse one fixture, so their loops put back what an earlier
 * row could have changed. Other tests send a request and let a scripted reply or event arrive
 * inside its wait; the elapsed milliseconds then tell whether the wait was answered, cut short or
 * timed out. A report line reaches the sink only while a capture session is open on it.
 */
#include "kevarun/link/frame_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "kevarun/driver/channel_config.h"
#include "kevarun/link/link_test_fixture.h"

namespace kevarun {
namespace {

using ::testing::ElementsAre;
using testing::frameOf;
using ::testing::IsEmpty;

const std::string kDesignStatusLine(22, '-');

/// An extraction's work copy: the lines written and whether it was closed.
struct RecordingSink : ReportCapture::Sink {
  // The throw comes before the line is stored, so a failed write leaves `lines` as it was.
  void printLine(const std::string& line) override {
    if (failWrites) throw VbError(kErrDiskFull);
    lines.push_back(line);
  }
  void close() override { closed = true; }

  std::vector<std::string> lines;
  bool closed = false;
  bool failWrites = false;
};

// The members are public because the captureless lambdas of the case tables get the fixture as an
// argument and work on it from outside.
class FrameHandlerTest : public testing::LinkBench {
 public:
  // With both switches on, a trace line that follows them is marked "LF|". Message 2 has blanks
  // around it on purpose: the labels are expected to show "m2", so the text must be trimmed on its
  // way there.
  FrameHandlerTest() {
    trace.switches.FlagTraceLista = true;
    trace.switches.FlagTraceFile = true;
    messages.set(2, "  m2  ");
  }
  void frame(const std::string& text) { handler.ZenC1_FRAMEMESSAGE(0, text); }
  // Puts the state as it stands after a connection, without running one. The channel number
  // decides how a 514 frame is handled later, and "COM" is the key position a lost link must
  // replace with "?".
  void connected(int comPort) {
    settings.ComPort = static_cast<std::int16_t>(comPort);
    state.StatoECR.Collegamento = true;
    state.PosizioneChiave = "COM";
  }
  // Both settings are needed for the notices to a socket client; tests that leave this out expect
  // no "client ..." call.
  void socketNotices() {
    settings.STCP_Abilitazione = 1;
    settings.STCP_Chiave = 1;
  }
  /// An extraction opens its work copy: report lines go to `sink`.
  void openReport() {
    // The former session must end before the sink is replaced, otherwise it would still refer to
    // the sink while that is being cleared for the next row.
    session.reset();
    sink = RecordingSink{};
    session.emplace(handler.reportCapture(), sink);
  }

  // Declared before `session`, which refers to it: members are destroyed in reverse order, so the
  // session ends while its sink still exists.
  RecordingSink sink;
  std::optional<ReportCapture::Session> session;
};

// ---- Events that end in one step, and replies ----

struct EventCase {
  const char* name;
  // A plain function pointer, which a lambda can become only if it captures nothing; whatever a
  // row needs goes through the fixture argument.
  void (*given)(FrameHandlerTest&);
  std::string frame;
  // The whole trace, in order: one line too many fails the row just as a missing one does.
  std::vector<std::string> trace;
  void (*expect)(FrameHandlerTest&);
};

// Trace marks: "L" for the list, "F" for the file, "-" in the place of the one left out. In the
// frames, each field follows a character whose code is 32 plus the field's length, so {"1033",
// "0", "41"} reads $1033!0"41: "$" is 36 for four characters, "!" 33 for one, the quote 34 for
// two.
const EventCase kEventCases[] = {
    {"414: a drawer code of the model opens the drawer",
     [](FrameHandlerTest& t) {
       // The flag starts false after the loop's reset, and 283 is the second of the model's three
       // codes, so a match must not depend on the first place in the list.
       t.settings.Regola_12 = 1;
       t.state.ModelloECR = "D05";
       t.services.drawerCodes["D05"] = {"102", "283", "244"};
     },
     frameOf({"414", "283"}),
     {},
     [](FrameHandlerTest& t) { EXPECT_TRUE(t.state.FlagAperturaCassetto); }},
    {"414: another code leaves the flag",
     [](FrameHandlerTest& t) {
       // "28" is the beginning of the listed "283": codes are compared whole, not by prefix.
       t.settings.Regola_12 = 1;
       t.state.ModelloECR = "D05";
       t.services.drawerCodes["D05"] = {"102", "283", "244"};
     },
     frameOf({"414", "28"}),
     {},
     [](FrameHandlerTest& t) { EXPECT_FALSE(t.state.FlagAperturaCassetto); }},
    {"414: a model without codes changes nothing",
     [](FrameHandlerTest& t) {
       // The flag starts true so that "unchanged" can be told from "cleared"; D09 has no entry in
       // the drawer codes.
       t.settings.Regola_12 = 1;
       t.state.ModelloECR = "D09";
       t.state.FlagAperturaCassetto = true;
     },
     frameOf({"414", "3"}),
     {},
     [](FrameHandlerTest& t) { EXPECT_TRUE(t.state.FlagAperturaCassetto); }},
    {"414: Regola_12 0 clears the flag",
     [](FrameHandlerTest& t) {
       // Regola_12 keeps its default here. The code does match the model, yet the flag goes from
       // true to false, so the rule is decisive and not the code.
       t.state.ModelloECR = "D05";
       t.services.drawerCodes["D05"] = {"283"};
       t.state.FlagAperturaCassetto = true;
     },
     frameOf({"414", "283"}),
     {},
     [](FrameHandlerTest& t) { EXPECT_FALSE(t.state.FlagAperturaCassetto); }},
    {"1214: nothing further",
     [](FrameHandlerTest&) {},
     frameOf({"1214", "5"}),
     {},
     [](FrameHandlerTest& t) { EXPECT_EQ("5", t.fields()[1]); }},
    {"1215: the frame as a file line",
     [](FrameHandlerTest&) {},
     frameOf({"1215", "A"}),
     {"-F| $1215!A"},
     [](FrameHandlerTest&) {}},
    {"1216: the frame as a file line",
     [](FrameHandlerTest&) {},
     frameOf({"1216"}),
     {"-F| $1216"},
     [](FrameHandlerTest&) {}},
    {"1217: the frame as a file line, even while it is awaited",
     [](FrameHandlerTest& t) { t.state.CodiceComandoInAttesa = "1217"; },
     frameOf({"1217", "0"}),
     {"-F| $1217!0"},
     [](FrameHandlerTest& t) { EXPECT_FALSE(t.state.FlagStatusOperazione); }},
    {"the reply to the pending code ends the wait",
     [](FrameHandlerTest& t) {
       // The timer is switched on first so that its being off afterwards proves that the reply
       // stopped it.
       t.state.CodiceComandoInAttesa = "1033";
       t.main.RichiestaNome.setEnabled(true);
     },
     frameOf({"1033", "0", "41"}),
     {"LF| R:$1033!0\"41"},
     [](FrameHandlerTest& t) {
       EXPECT_TRUE(t.state.FlagStatusOperazione);
       EXPECT_FALSE(t.main.RichiestaNome.enabled());
       EXPECT_THAT(t.console.lamps, ElementsAre("1 off"));
     }},
    {"the reply's R: line follows the switches as they stand",
     [](FrameHandlerTest& t) {
       // With both switches off the line is still handed to the trace, marked "--"; the switches
       // decide where it goes, not whether the handler produces it.
       t.state.CodiceComandoInAttesa = "1302";
       t.trace.switches.FlagTraceLista = false;
       t.trace.switches.FlagTraceFile = false;
     },
     frameOf({"1302", "0"}),
     {"--| R:$1302!0"},
     [](FrameHandlerTest& t) { EXPECT_TRUE(t.state.FlagStatusOperazione); }},
    {"a second copy of the reply is not taken again",
     [](FrameHandlerTest& t) {
       // The flag already true means the wait has its reply. A repeated frame with the same code
       // must then leave no second R: line.
       t.state.CodiceComandoInAttesa = "1033";
       t.state.FlagStatusOperazione = true;
     },
     frameOf({"1033", "0"}),
     {},
     [](FrameHandlerTest&) {}},
    {"a frame of another code while a reply is awaited",
     [](FrameHandlerTest& t) { t.state.CodiceComandoInAttesa = "1033"; },
     frameOf({"9999", "0"}),
     {},
     [](FrameHandlerTest& t) {
       // The wait goes on, but the frame has been decoded all the same: the shared fields now hold
       // 9999, not the contents of an earlier reply.
       EXPECT_FALSE(t.state.FlagStatusOperazione);
       EXPECT_EQ("9999", t.fields()[0]);
     }},
    {"any frame after a time-out (no pending code)",
     [](FrameHandlerTest&) {},
     frameOf({"1033", "0"}),
     {},
     [](FrameHandlerTest& t) { EXPECT_FALSE(t.state.FlagStatusOperazione); }},
    {"an undecodable frame is no reply to the empty pending code",
     [](FrameHandlerTest&) {},
     "\x1f"
     "abc",
     {"-F| -----> Errore in routine ANALISIRISPOSTA  5"},
     [](FrameHandlerTest& t) { EXPECT_FALSE(t.state.FlagStatusOperazione); }},
    {"1082 with a failing result is a plain reply",
     [](FrameHandlerTest& t) {
       // Result 5 is not 0, so the frame takes the reply path although a session is open, and the
       // sink must stay empty.
       t.state.CodiceComandoInAttesa = "1082";
       t.openReport();
     },
     frameOf({"1082", "5", "1", "LINE"}),
     {"LF| R:$1082!5!1$LINE"},
     [](FrameHandlerTest& t) {
       EXPECT_TRUE(t.state.FlagStatusOperazione);
       EXPECT_THAT(t.sink.lines, IsEmpty());
     }},
    {"an empty frame is ignored",
     [](FrameHandlerTest& t) { t.state.frame.CampiRisposta[0] = "prev"; },
     "",
     {},
     [](FrameHandlerTest& t) { EXPECT_EQ("prev", t.fields()[0]); }},
};

TEST_F(FrameHandlerTest, EventsAndReplies) {
  for (const EventCase& c : kEventCases) {
    SCOPED_TRACE(c.name);
    // A fresh state also empties the pending code and the decoded fields, so a row that awaits a
    // reply has to set its own code in `given`.
    state = LinkState{};
    settings = ParametriConfigurazione{};
    services.drawerCodes.clear();
    trace.lines.clear();
    trace.switches.FlagTraceLista = true;
    trace.switches.FlagTraceFile = true;
    console.lamps.clear();
    commandFiles = testing::FakeCommandFiles{};
    // Ends a session that a row may have opened; otherwise later rows would run as if an
    // extraction were under way.
    session.reset();
    c.given(*this);

    frame(c.frame);

    EXPECT_EQ(c.trace, trace.lines);
    c.expect(*this);
  }
}

TEST_F(FrameHandlerTest, JoinedTextsOnlyWhileReplyDataAreAsked) {
  // FlagDatiRisposta2 is still at its default, so the frame is decoded but the joined text stays
  // empty.
  frame(frameOf({"1033", "0", "41"}));
  EXPECT_EQ("", state.frame.RispostaCompatta);

  state.FlagDatiRisposta2 = 1;
  frame(frameOf({"1033", "0", "41"}));
  EXPECT_EQ("1033;0;41", state.frame.RispostaCompatta);
  EXPECT_EQ("1033 ; 0 ; 41", state.frame.RispostaConSeparatori);
}

// A damaged message does not end a wait; a frame the driver could not
// deliver (a LAN connection refused while it waited) ends it at once, as
// refused: no reply can come.
TEST_F(FrameHandlerTest, DriverComplaintsAreTracedAndARejectedFrameEndsItsWait) {
  // Complains every 100 ms while the request waits. The first wait must still last its full 1000
  // ms, since a damaged message does not rule out a later good reply.
  platform::loop::Timer complain(
      loop(), [&] { handler.ZenC1_CmdError(); }, 100, true);
  EXPECT_FALSE(send("#550!1", "550", 1000));
  EXPECT_EQ(1000, now());
  EXPECT_FALSE(exchange.refused());

  complain.setEnabled(false);
  complain.setHandler([&] { handler.ZenC1_CmdRejected(); });
  complain.setEnabled(true);
  EXPECT_FALSE(send("#550!1", "550", 1000));
  // The second wait begins at 1000 and the timer, enabled anew, fires 100 ms later: 1100, instead
  // of the 2000 a time-out would give.
  EXPECT_EQ(1100, now());
  EXPECT_TRUE(exchange.refused());
  EXPECT_THAT(trace.lines, ::testing::IsSupersetOf({"-F| -----> ZENC : CmdRejected....",
                                                    "-F| -----> ZENC : CmdError...."}));
  handler.ZenC1_CmdRejected();  // none waits: only the line
}

// ---- Report lines ----

struct ReportCase {
  const char* name;
  std::string frame;
  // Whether the list switch is on: with it off, the report line is traced to the file alone, as
  // "-F|".
  bool lista;
  std::vector<std::string> report;
  bool closed;
  std::vector<std::string> trace;
};

// The text is the fourth field and the third says whether more follows, "0" marking the last line.
// Texts longer than three characters lose two at the end, so "ABCD" becomes "AB" while "ABC" stays
// whole.
const ReportCase kReportCases[] = {
    {"a line loses its last two characters",
     frameOf({"1082", "0", "1", "TOTALE  12,50\r\n"}),
     true,
     {"TOTALE  12,50"},
     false,
     {"LF| TOTALE  12,50"}},
    {"four characters keep two",
     frameOf({"1389", "0", "1", "ABCD"}),
     false,
     {"AB"},
     false,
     {"-F| AB"}},
    {"three characters stay whole",
     frameOf({"1082", "0", "1", "ABC"}),
     true,
     {"ABC"},
     false,
     {"LF| ABC"}},
    {"an empty result counts as 0",
     frameOf({"1082", "", "1", "ABC"}),
     true,
     {"ABC"},
     false,
     {"LF| ABC"}},
    {"the last line closes the report",
     frameOf({"1082", "0", "0", "FINE**"}),
     true,
     {"FINE"},
     true,
     {"LF| FINE", "LF|" + kSeparatorLine, "LF| "}},
};

TEST_F(FrameHandlerTest, ReportLinesGoToTheReportFileAndEndTheRequest) {
  for (const ReportCase& c : kReportCases) {
    SCOPED_TRACE(c.name);
    state = LinkState{};
    // A report line ends the request whatever code is pending, because it is recognised by its own
    // code and result before the comparison with the pending one.
    state.CodiceComandoInAttesa = "9999";  // not compared
    openReport();
    trace.lines.clear();
    trace.switches.FlagTraceLista = c.lista;
    main.RichiestaNome.setEnabled(true);

    frame(c.frame);

    EXPECT_EQ(c.report, sink.lines);
    EXPECT_EQ(c.closed, sink.closed);
    EXPECT_EQ(c.trace, trace.lines);
    EXPECT_TRUE(state.FlagStatusOperazione);
    EXPECT_FALSE(main.RichiestaNome.enabled());
  }
}

TEST_F(FrameHandlerTest, ReportLineOutsideAnExtractionIsDroppedAndEndsNoWait) {
  // The frame has the very code the request waits for, but with result 0 it counts as a report
  // line. With no session open it cannot end the wait, which runs to 10000 ms.
  answer("$1082", frameOf({"1082", "0", "1", "ABCDEF"}), 100);

  EXPECT_FALSE(send("$1082", "1082", 10000));

  EXPECT_EQ(10000, now());
  // The dropped text is traced already shortened: "ABCDEF" without its last two characters is
  // "ABCD".
  EXPECT_THAT(trace.lines,
              ElementsAre("LF| S:$1082",
                          "-F| Riga di rapporto scartata (nessuna estrazione in corso) : ABCD"));
}

TEST_F(FrameHandlerTest, ReportLineAfterTheLastIsDroppedButAnswersTheRequest) {
  openReport();
  // Third field "0": this line closes the report, but the session object lives on, and that is the
  // difference from a line with no extraction at all.
  frame(frameOf({"1082", "0", "0", "LAST**"}));
  answer("$1082", frameOf({"1082", "0", "0", "  "}), 100);
  trace.lines.clear();

  EXPECT_TRUE(send("$1082", "1082", 10000));

  // Answered at 100 ms, when the late line came. The text is two blanks, too short to be cut, so
  // the trace ends in three blanks: one after the colon and the two of the text.
  EXPECT_EQ(100, now());
  EXPECT_EQ(std::vector<std::string>{"LAST"}, sink.lines);
  EXPECT_THAT(
      trace.lines,
      ElementsAre("LF| S:$1082", "-F| Riga di rapporto scartata (rapporto gia' chiuso) :   "));
}

TEST_F(FrameHandlerTest, ReportLineThatCannotBeWrittenLeavesTheRequestToItsTimeOut) {
  openReport();
  // The sink throws from inside the handler, before the request is marked as answered. The handler
  // traces error 61 and returns, and the waiting caller learns of it only by its time-out.
  sink.failWrites = true;
  answer("$1082", frameOf({"1082", "0", "1", "ABCDEF"}), 100);

  EXPECT_FALSE(send("$1082", "1082", 10000));

  EXPECT_EQ(10000, now());
  EXPECT_THAT(trace.lines,
              ElementsAre("LF| S:$1082", "-F| -----> Errore in routine ZenC1 FRAMEMESSAGE :  61"));
}

// ---- Channel events: switch-off and lost link ----

TEST_F(FrameHandlerTest, SwitchOffOnSerialKeepsTheConnection) {
  // Channel 1 is a serial line, where a switch-off with an operator present does not disconnect.
  connected(1);
  socketNotices();
  // The first R: line is expected as "LF|" even with the list switch off: for a 514 frame it goes
  // to both places regardless.
  trace.switches.FlagTraceLista = false;
  main.setWindowState(platform::forms::WindowState::Minimized);

  frame(frameOf({"514", "99"}));

  EXPECT_THAT(trace.lines,
              ElementsAre("LF| R:#514\"99   99", "-F| STCP :m331", "-F| R:#514\"99", "-F|m172"));
  EXPECT_THAT(console.calls, ElementsAre("client SPENTO ECR.", "beep"));
  EXPECT_EQ("m2", main.Label8(0).caption());
  EXPECT_EQ("m172", main.Label8(1).caption());
  EXPECT_THAT(services.markerCalls, ElementsAre(1));
  EXPECT_EQ(platform::forms::WindowState::Normal, main.windowState());
  EXPECT_TRUE(state.StatoECR.Collegamento);
  EXPECT_EQ("COM", state.PosizioneChiave);
  // No time has passed: the countdown and its pauses belong to the handling of USB and LAN, or of
  // a serial line without an operator.
  EXPECT_EQ(0, now());
}

TEST_F(FrameHandlerTest, LostLanLinkDisconnectsAndStartsTheLinkRetry) {
  connected(20);
  socketNotices();
  // Without this rule an attended lost link would disconnect in the same way but start no retry.
  settings.Regola_19 = 1;
  trace.switches.FlagTraceLista = false;
  // Switched on, like the list line below, so that the handler has something to undo: the file
  // search must be stopped and the list emptied before the new texts.
  main.RicercaFileInFolder.setEnabled(true);
  main.List1.addItem("old line");

  frame(frameOf({"514", "10054"}));

  EXPECT_THAT(
      trace.lines,
      ElementsAre("LF| R:#514%10054   10054", "-F|  STCP :m332", "-F| R:#514%10054", "-F|m173LAN.",
                  "-F|m174", "-F|m246 5 .....", "-F|m246 4 .....", "-F|m246 3 .....",
                  "-F|m246 2 .....", "-F|m246 1 .....", "-F| ", "-F|m175", "-F|m333"));
  EXPECT_THAT(listItems(),
              ElementsAre("m173LAN.", "m174", " ", "m246 5 .....", "m246 4 .....", "m246 3 .....",
                          "m246 2 .....", "m246 1 .....", " ", "m175"));
  EXPECT_THAT(console.calls, ElementsAre("client PERSA CONNESSIONE USB.", "beep", "Termina"));
  EXPECT_THAT(console.lamps, ElementsAre("0 off", "6 on"));
  // The time is spent in pauses of 3500 and 250 ms; the disconnect itself adds nothing here
  // because the fake sends no closing frame.
  EXPECT_EQ(3750, now());
  EXPECT_EQ("m175", main.Label8(0).caption());
  EXPECT_EQ("m174", main.Label8(1).caption());
  EXPECT_EQ(palette::kLightRed, main.Label8(0).foreColor());
  EXPECT_EQ(palette::kLightRed, main.Label8(1).foreColor());
  EXPECT_EQ("?", state.PosizioneChiave);
  EXPECT_TRUE(state.FlagChiaveNonInCom);
  EXPECT_FALSE(main.M6.enabled());
  EXPECT_TRUE(state.FlagBloccoPolling);
  EXPECT_TRUE(main.Picture5.visible());
  EXPECT_FALSE(main.RicercaFileInFolder.enabled());
  EXPECT_EQ(1, commandFiles.dropped);
  EXPECT_FALSE(state.StatoECR.Collegamento);
  EXPECT_TRUE(main.Picture9.visible());
  EXPECT_FALSE(main.Picture6.visible());
  // The retry needs Regola_13 at 0, and the separate flag records that this value was forced by
  // the handler and not read from the configuration.
  EXPECT_TRUE(settings.rule13Forced);
  EXPECT_EQ(0, settings.Regola_13);
  EXPECT_TRUE(main.Retry_USB.enabled());
}

struct LinkDownCase {
  const char* name;
  int comPort;
  int Regola_19;
  const char* detail;
  // The console calls in order. "Termina" is the disconnect, so a row that stays connected must
  // not have it.
  std::vector<std::string> calls;
  bool stillConnected;
  const char* label0;
  const char* label1;
  bool retry;  // Retry_USB on, Regola_13 forced, the poll blocked
  // Picture6 or Picture9 for a row that retries, null when neither may show.
  const char* retryPicture;
  // Has a default so that the attended rows can leave it out.
  bool withoutOperator = false;
};

// Channels 0, 1 and 3 are serial, 10 to 12 USB, 20 LAN. With an operator, a retry needs a lost
// link, USB or LAN, and Regola_19 at 1: "USB lost link with retry" has all three, while a
// switch-off (99) never qualifies. Without an operator each switch-off or lost link retries,
// whatever the rule says, serial included.
const LinkDownCase kLinkDownCases[] = {
    {"serial switch-off", 1, 1, "99", {"beep"}, true, "m2", "m172", false, nullptr},
    {"serial lost link", 3, 1, "100", {"beep"}, true, "m2", "m172", false, nullptr},
    {"serial, channel 0 never set", 0, 0, "102", {"beep"}, true, "m2", "m172", false, nullptr},
    {"USB switch-off", 10, 1, "99", {"beep", "Termina"}, false, "m175", "m176", false, nullptr},
    {"USB lost link with retry",
     11,
     1,
     "101",
     {"beep", "Termina"},
     false,
     "m175",
     "m174",
     true,
     "Picture6"},
    {"USB lost link without retry",
     12,
     0,
     "102",
     {"beep", "Termina"},
     false,
     "m175",
     "m174",
     false,
     nullptr},
    {"LAN switch-off", 20, 1, "99", {"beep", "Termina"}, false, "m175", "m176", false, nullptr},
    {"LAN aborted with retry",
     20,
     1,
     "10053",
     {"beep", "Termina"},
     false,
     "m175",
     "m174",
     true,
     "Picture9"},
    {"LAN reset with retry",
     20,
     1,
     "10054",
     {"beep", "Termina"},
     false,
     "m175",
     "m174",
     true,
     "Picture9"},
    {"another detail: the R: line only", 20, 1, "7", {}, true, "", "", false, nullptr},
    // Nobody at the window would connect again after a switch-off.
    {"USB switch-off without an operator",
     10,
     1,
     "99",
     {"beep", "Termina"},
     false,
     "m175",
     "m176",
     true,
     "Picture6",
     true},
    {"LAN switch-off without an operator",
     20,
     1,
     "99",
     {"beep", "Termina"},
     false,
     "m175",
     "m176",
     true,
     "Picture9",
     true},
    // ... nor after a lost link when the link retry is off.
    {"LAN switch-off without an operator nor link retry",
     20,
     0,
     "99",
     {"beep", "Termina"},
     false,
     "m175",
     "m176",
     true,
     "Picture9",
     true},
    {"USB lost link without an operator nor link retry",
     12,
     0,
     "102",
     {"beep", "Termina"},
     false,
     "m175",
     "m174",
     true,
     "Picture6",
     true},
    // ... nor on a serial line, which is then let go and sought again.
    {"serial switch-off without an operator",
     1,
     1,
     "99",
     {"beep", "Termina"},
     false,
     "m175",
     "m176",
     true,
     "Picture6",
     true},
};

TEST_F(FrameHandlerTest, SwitchOffAndLostLinkPerChannel) {
  for (const LinkDownCase& c : kLinkDownCases) {
    SCOPED_TRACE(c.name);
    state = LinkState{};
    settings = ParametriConfigurazione{};
    connected(c.comPort);
    settings.Regola_19 = static_cast<std::int16_t>(c.Regola_19);
    // The presence of the window is what tells the handler whether an operator is there.
    console.window = !c.withoutOperator;
    console.calls.clear();
    console.lost.clear();
    trace.lines.clear();
    // The pictures, the retry timer and the labels belong to the window, which is not rebuilt
    // between rows; a row that expects no change would otherwise see what the row before it left.
    for (auto* picture : {&main.Picture5, &main.Picture6, &main.Picture9})
      picture->setVisible(false);
    main.Retry_USB.setEnabled(false);
    for (int i = 0; i <= 1; ++i) main.Label8(i).setCaption("");

    frame(frameOf({"514", c.detail}));

    EXPECT_EQ("LF| R:" + frameOf({"514", c.detail}) + "   " + c.detail, trace.lines.at(0));
    EXPECT_EQ(c.calls, console.calls);
    // The detail is reported once for a handled event and not at all for an unknown one such as
    // "7", which has no calls either.
    EXPECT_EQ(c.calls.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.detail},
              console.lost);
    EXPECT_EQ(c.stillConnected, state.StatoECR.Collegamento);
    EXPECT_EQ(c.label0, main.Label8(0).caption());
    EXPECT_EQ(c.label1, main.Label8(1).caption());
    EXPECT_EQ(c.retry, main.Retry_USB.enabled());
    if (c.retry) {
      // The last trace line announces the retry: m333 for LAN, m334 for the other channels, serial
      // included.
      EXPECT_EQ(c.comPort == driver::kLanChannel ? "-F|m333" : "-F|m334", trace.lines.back());
    }
    EXPECT_EQ(c.retry, settings.rule13Forced);
    EXPECT_EQ(c.retry, state.FlagBloccoPolling);
    EXPECT_EQ(c.retry, main.Picture5.visible());
    // The null test has to come first, since a std::string must not be built from a null pointer.
    EXPECT_EQ(c.retryPicture != nullptr && std::string(c.retryPicture) == "Picture6",
              main.Picture6.visible());
    EXPECT_EQ(c.retryPicture != nullptr && std::string(c.retryPicture) == "Picture9",
              main.Picture9.visible());
  }
}

TEST_F(FrameHandlerTest, FailingNoticeMarkerAndFileDropAreSkipped) {
  connected(10);
  socketNotices();
  settings.Regola_19 = 1;
  // Three steps fail in one run: the notice finds no client, the marker fails and the command file
  // is already gone. Each failure must stay within its step, or the disconnect and the retry after
  // it would be lost.
  console.clientConnected = false;
  services.markerFails = true;
  commandFiles.fileAlreadyGone = true;

  frame(frameOf({"514", "100"}));

  EXPECT_THAT(console.calls, ElementsAre("beep", "Termina"));
  EXPECT_EQ("-F|m334", trace.lines.back());
  EXPECT_TRUE(main.Retry_USB.enabled());
}

TEST_F(FrameHandlerTest, LostLinkEndsTheWaitingExchangeAsFailed) {
  connected(20);
  main.RichiestaNome.setInterval(5000);
  registerSays(frameOf({"514", "10054"}), 500);
  // "Termina" sends the closing command inside the wait; its reply must not
  // pass for the reply of the status request.
  console.onDisconnect = [&] {
    answer("#550!2", "#550!0", 100);
    answer("#550!2", "$1033!0", 200);
    EXPECT_TRUE(exchange.INVIAEATTENDI({.Trama = "#550!2", .Codice = "550"}));
    state.StatoECR.Collegamento = false;
  };

  EXPECT_FALSE(send("$1033", "1033"));

  // The frame arrives at 500, the pauses take 3500 and 250, and the closing reply needs 100: 4350
  // ms in all.
  EXPECT_EQ(500 + 3500 + 100 + 250, now());
  EXPECT_THAT(driver.sent, ElementsAre("$1033", "#550!2"));
  EXPECT_FALSE(state.FlagStatusOperazione);
  // An empty pending code matches no later frame, so a late reply cannot be taken for an answer to
  // this request.
  EXPECT_EQ("", state.CodiceComandoInAttesa);
  EXPECT_FALSE(exchange.busy());
}

TEST_F(FrameHandlerTest, LostLinkEndsTheWaitAtOnceWhenTerminaSendsNothing) {
  connected(11);
  registerSays(frameOf({"514", "101"}), 500);

  EXPECT_FALSE(send("$1033", "1033", 10000));

  // Well short of the 10000 ms allowed: the request fails as soon as the handling of the event,
  // 3750 ms of pauses, is over.
  EXPECT_EQ(500 + 3750, now());
  EXPECT_EQ("", state.CodiceComandoInAttesa);
}

// ---- Key position ----

TEST_F(FrameHandlerTest, KeyBackInComRefreshesTheStatusAndResumesThePoll) {
  connected(20);
  socketNotices();
  settings.Regola_06 = 1;
  // These settings are what a key turned away from COM leaves behind, each opposite to its
  // expected end value, so that every reset done by the handler is visible.
  state.PosizioneChiave = "?";
  state.FlagChiaveNonInCom = true;
  state.Risposta999 = true;
  state.FlagRotazioneChiave = true;
  state.FlagBloccoPolling = true;
  main.M6.setEnabled(false);
  main.List6.setVisible(true);
  main.List1.setVisible(false);

  frame(frameOf({"514", "1"}));

  // The detail is joined to the message text: m335 followed by "1 ." gives "m3351 .", and the next
  // test has "m3352 ." for detail 2.
  EXPECT_THAT(trace.lines,
              ElementsAre("LF| R:#514!1   1", "-F| STCP : CHIAVE IN COM.", "-F|m3351 .",
                          "-F| Riabilitazione POLLING (automatico KEY).", "-F|" + kSeparatorLine));
  EXPECT_THAT(console.calls, ElementsAre("client CHIAVE IN COM."));
  EXPECT_THAT(console.lamps, ElementsAre("2 on", "7 on"));
  EXPECT_EQ(palette::kLightGreen, main.Picture2.backColor());
  EXPECT_EQ("COM", state.PosizioneChiave);
  EXPECT_FALSE(state.Risposta999);
  EXPECT_FALSE(state.FlagChiaveNonInCom);
  EXPECT_FALSE(state.FlagRotazioneChiave);
  EXPECT_TRUE(state.FlagBloccoPolling);  // RiprendiPolling decides
  EXPECT_FALSE(main.List6.visible());
  EXPECT_TRUE(main.List1.visible());
  EXPECT_TRUE(main.M6.enabled());
  // The status request and the poll are left to timers: the handler only switches them on and
  // sends nothing itself.
  EXPECT_TRUE(main.LanciaGetStatusGest.enabled());
  EXPECT_TRUE(main.RiprendiPolling.enabled());
  for (int i = 0; i <= 1; ++i) {
    EXPECT_EQ(kStatusDashes, main.Label8(i).caption());
    EXPECT_EQ(palette::kBlue, main.Label8(i).foreColor());
  }
}

TEST_F(FrameHandlerTest, KeyLeavingComBlocksTheConsole) {
  connected(1);
  socketNotices();
  // Brings the minimized window back, with marker and beep; the test after this one leaves the
  // setting at its default and expects neither beep nor change.
  settings.PrimoPiano = 1;
  state.FlagChiusura550 = true;
  main.Picture8.setVisible(true);
  main.setWindowState(platform::forms::WindowState::Minimized);

  frame(frameOf({"514", "2"}));

  EXPECT_THAT(trace.lines,
              ElementsAre("LF| R:#514!2   2", "-F| STCP : CHIAVE NON IN COM.", "-F|m3352 ."));
  EXPECT_THAT(console.calls, ElementsAre("client CHIAVE NON IN COM.", "beep"));
  EXPECT_FALSE(main.Picture8.visible());
  EXPECT_EQ(palette::kLightRed, main.Picture2.backColor());
  EXPECT_EQ("?", state.PosizioneChiave);
  EXPECT_TRUE(state.FlagChiaveNonInCom);
  EXPECT_FALSE(main.M6.enabled());
  EXPECT_FALSE(state.FlagChiusura550);
  EXPECT_THAT(services.markerCalls, ElementsAre(1));
  EXPECT_EQ(platform::forms::WindowState::Normal, main.windowState());
}

TEST_F(FrameHandlerTest, KeyLeavingComWithoutPrimoPianoLeavesTheWindow) {
  connected(1);
  main.setWindowState(platform::forms::WindowState::Minimized);

  frame(frameOf({"514", "2"}));

  EXPECT_THAT(console.calls, IsEmpty());
  EXPECT_EQ(platform::forms::WindowState::Minimized, main.windowState());
}

TEST_F(FrameHandlerTest, KeyEventsWhileNotConnectedOnlyTraceTheFrame) {
  for (const char* detail : {"1", "2"}) {
    SCOPED_TRACE(detail);
    trace.lines.clear();
    // Set again for each detail, to values that a handled "1" would change: it would write "COM"
    // and enable M6. That makes "nothing happened" a real check while no connection is up.
    state.PosizioneChiave = "?";
    main.M6.setEnabled(false);

    frame(frameOf({"514", detail}));

    EXPECT_EQ(std::vector<std::string>{"LF| R:" + frameOf({"514", detail}) + "   " + detail},
              trace.lines);
    EXPECT_EQ("?", state.PosizioneChiave);
    EXPECT_FALSE(main.M6.enabled());
    EXPECT_FALSE(main.LanciaGetStatusGest.enabled());
  }
}

}  // namespace
}  // namespace kevarun
