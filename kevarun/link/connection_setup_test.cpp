/*
 * Runs whole connection set-ups against a simulated register and checks what they leave behind:
 * flags, window, channel, trace lines and the codes sent. A test prepares settings, register model
 * and faults first, calls connect(), then reads the results. State persists within a test, so a
 * second connect() shows how a retry or recovery starts from what the first run left. Time comes
 * from the bench's own clock, which lets the tests check waits in milliseconds. Three successful
 * set-ups are compared line by line with golden traces, while the others disturb one step and
 * check where the set-up stops.
 */
#include "kevarun/link/connection_setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kevarun/basic/number_text.h"
#include "kevarun/link/setup_test_fixture.h"
#include "platform/forms/prompter.h"

namespace kevarun {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSubsetOf;
using ::testing::Not;

// One space and 60 dashes: the line that opens the failure block in the trace file.
const std::string kSeparator = " " + std::string(60, '-');
// The colour expected of an idle lamp: the polling lamp after a failure, and Picture4 when the
// socket channel is off.
constexpr platform::forms::Color kGrey = platform::forms::rgb(224, 224, 224);

class ConnectionSetupTest : public testing::SetupBench {
 public:
  /// The enabled state of the menus the set-up switches: "+" on, "-" off.
  std::string menus() const {
    // Menus are joined in array order with single spaces, such as "M1- M2- M3+", so one comparison
    // shows the state of all eight when it fails.
    std::string out;
    const std::pair<const char*, const platform::forms::MenuItem*> items[] = {
        {"M1", &main.M1}, {"M2", &main.M2}, {"M3", &main.M3}, {"M4", &main.M4},
        {"M5", &main.M5}, {"M6", &main.M6}, {"M7", &main.M7}, {"M51", &main.M51}};
    for (const auto& [name, menu] : items) {
      out += std::string(out.empty() ? "" : " ") + name + (menu->enabled() ? "+" : "-");
    }
    return out;
  }
  long count(const std::string& code) const {
    // Kept in a local so that begin and end surely belong to the same vector. A code that was not
    // sent counts 0.
    const std::vector<std::string> all = codes();
    return std::count(all.begin(), all.end(), code);
  }
  /// An RT register of the closing-command family that wants the closing
  /// command, with an electronic journal.
  static ecrsim::ModelProfile kv500() {
    ecrsim::ModelProfile m = model("rt", "KV500");
    // An answered "550" with this value makes the set-up turn FlagChiusura550 on; when the reply
    // is withheld the flag must end False.
    m.session550 = "2";
    return m;
  }
};

// ---- Whole set-ups, one per kind of register ----

TEST_F(ConnectionSetupTest, PlainRegisterOnASerialPortConnects) {
  // ComPort chooses the channel and the suffix of the caption: 1 gives "(RS232)" here, 10 gives
  // "(USB)" in a later test, and the bench's own setting gives "(LAN)".
  settings.ComPort = 1;
  registerIs(model("basic", "KV110"));
  connect();

  // The golden file fixes the order of all trace and list lines; the checks below cover flags and
  // window state that it does not compare.
  expectGolden("connection_setup_serial_kv110.golden", traceAndList());
  EXPECT_TRUE(state.StatoECR.Collegamento);
  EXPECT_EQ("KV-110", state.ModelloECR);
  EXPECT_EQ("m1KV-110 (RS232)", main.Label1.caption());
  EXPECT_EQ("COM", state.PosizioneChiave);
  EXPECT_FALSE(state.FlagChiusura550);
  EXPECT_FALSE(polls.FlagRT);
  EXPECT_FALSE(main.Picture7.visible());
  EXPECT_FALSE(status.FlagDGFE);  // journal paper
  // M1, M2 and M51 are off and M3, M6 and M7 on, the reverse of the plain failure display. M4 and
  // M5 are on in both.
  EXPECT_EQ("M1- M2- M3+ M4+ M5+ M6+ M7+ M51-", menus());
  EXPECT_TRUE(main.enabled());
  EXPECT_TRUE(main.RicercaFileInFolder.enabled());
  EXPECT_FALSE(state.FlagBloccoPolling);
  EXPECT_EQ(palette::kLightGreen, main.Picture2.backColor());
  EXPECT_EQ(kGrey, main.Picture4.backColor());  // no socket channel
  EXPECT_FALSE(connection.FlagProntoTCP);
  EXPECT_TRUE(setupConsole.ports.empty());
  EXPECT_EQ(platform::forms::kDefaultPointer, main.mousePointer());
  EXPECT_TRUE(trace.switches.FlagTraceFile);
  // Each of the two status rounds sends and then displays. Other tests take an empty call list as
  // proof that the set-up ended before this point.
  EXPECT_THAT(commands.calls, ElementsAre("INVIO1033", "VISUALIZZAZIONE1033 1", "INVIO1033",
                                          "VISUALIZZAZIONE1033 1"));
  EXPECT_TRUE(zen.ChannelOpen());
}

TEST_F(ConnectionSetupTest, RtRegisterOnLanWithClosingCommandJournalAndClientListener) {
  settings.STCP_Abilitazione = 1;
  registerIs(kv500());
  reg.state().journalSpaceLeft = 3;
  connect();

  expectGolden("connection_setup_lan_kv500_rt.golden", traceAndList());
  EXPECT_TRUE(state.StatoECR.Collegamento);
  EXPECT_EQ("KV-500", state.ModelloECR);
  EXPECT_EQ("m1KV-500 (LAN)", main.Label1.caption());
  EXPECT_TRUE(state.FlagChiusura550);
  EXPECT_TRUE(polls.FlagRT);
  EXPECT_TRUE(main.Picture7.visible());
  EXPECT_FALSE(main.Label13.font().strikethrough);  // a model with a clam
  EXPECT_TRUE(status.FlagDGFE);
  EXPECT_EQ("m32", main.Label8(0).caption());
  EXPECT_EQ("m33", main.Label8(1).caption());
  EXPECT_EQ(22 + 1 + 1, count("5300"));  // service rows, "$5300!2", table 14
  // These depend on the answer to "1064": the same register gets none of them when that reply is
  // missing.
  EXPECT_EQ(17, count("3413"));
  // The listener is started once, on the port that the bench's settings give.
  EXPECT_THAT(setupConsole.ports, ElementsAre(9999));
  EXPECT_TRUE(connection.FlagAscoltoTCP);
  EXPECT_TRUE(connection.FlagProntoTCP);
  EXPECT_TRUE(main.TimerInvioTCP.enabled());
  EXPECT_TRUE(main.TestConnessioneTCP.enabled());
  EXPECT_EQ(palette::kLightGreen, main.Picture4.backColor());
}

TEST_F(ConnectionSetupTest, InternationalRegisterOnUsbConnectsAtARetry) {
  settings.ComPort = 10;
  settings.Regola_13 = 1;
  CodiceLingua = 5;
  ecrsim::ModelProfile m = model("intl", "KV600");
  registerIs(m);
  reg.state().trainingMode = true;
  reg.state().values[{5, 543}] = "0";  // the set-up writes 362 then
  reg.state().values[{2, 111}] = "1";
  // The second attempt of a series of reconnect retries.
  connection.FlagRiconnessione = true;
  // Starts above 0 so that the final check for 0 proves that the connecting set-up resets the
  // counter.
  connection.reconnectAttempts = 2;
  trace.switches.FlagTraceListaSalvato = true;
  main.M1.setVisible(false);
  main.M2.setVisible(false);
  main.RetrayConnessione.setEnabled(true);
  // The window starts disabled, with M1 and M2 hidden and the retry timer on, so the opposite
  // values at the end can only come from the successful attempt.
  main.setEnabled(false);
  connect();

  expectGolden("connection_setup_usb_kv600_intl.golden", traceAndList());
  EXPECT_TRUE(state.StatoECR.Collegamento);
  EXPECT_EQ("KV-600 INT", state.ModelloECR);
  EXPECT_EQ("m1KV-600 INT (USB)", main.Label1.caption());
  EXPECT_TRUE(main.Picture10.visible());  // training
  EXPECT_FALSE(main.RetrayConnessione.enabled());
  EXPECT_EQ(0, connection.reconnectAttempts);
  EXPECT_TRUE(main.M1.visible());
  EXPECT_TRUE(main.M2.visible());
  EXPECT_TRUE(trace.switches.FlagTraceLista);  // back from the saved copy
  EXPECT_TRUE(main.enabled());                 // the completion enables it
  EXPECT_TRUE(main.RicercaFileInFolder.enabled());
  EXPECT_EQ(kStatusDashes, main.Label8(0).caption());
  EXPECT_TRUE(traced(" S:$1090!4#362!2"));
  EXPECT_TRUE(connection.FlagParametro111);
}

// ---- A register that does not answer ----

TEST_F(ConnectionSetupTest, SilentRegisterEndsInTheFailureDisplayAfterSixTimeOuts) {
  reg.silent("");
  const auto start = now();
  connect();

  // Two waits of 4000 and four of 4500 make 26000 ms, one full time-out for each of the six codes
  // checked next.
  EXPECT_EQ(4000 + 4000 + 4 * 4500, now() - start);
  EXPECT_THAT(codes(), ElementsAre("550", "1090", "1302", "713", "1090", "1302"));
  EXPECT_THAT(listItems(), ElementsAre("...", "...", "m237", "m238", "m239", "m240", "m241"));
  const std::vector<std::string> lines = fileLines();
  // Stops the test here if there are fewer than six lines, since end() - 6 would then point before
  // the start of the vector.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_THAT(std::vector<std::string>(lines.end() - 6, lines.end()),
              ElementsAre(kSeparator, "m237", "m238", "m239", "m240", "m241"));
  EXPECT_FALSE(state.StatoECR.Collegamento);
  EXPECT_TRUE(status.FlagErrore);
  EXPECT_EQ("M1+ M2+ M3- M4+ M5+ M6- M7- M51+", menus());
  EXPECT_EQ("?", state.PosizioneChiave);
  EXPECT_EQ("m30", main.Label9.caption());
  EXPECT_EQ(kGrey, main.Shape6(0).backColor());
  EXPECT_EQ(palette::kLightRed, main.Picture2.backColor());
  EXPECT_FALSE(zen.ChannelOpen());
  // One call with 1: the unavailable marker is created once.
  EXPECT_THAT(services.markerCalls, ElementsAre(1));
  EXPECT_TRUE(main.enabled());
  EXPECT_FALSE(main.Picture5.visible());
  EXPECT_EQ(platform::forms::kDefaultPointer, main.mousePointer());
  // Regola_13 is not set in this test, so the failure starts no retries and the operator gets the
  // window back.
  EXPECT_FALSE(main.RetrayConnessione.enabled());
  EXPECT_TRUE(commands.calls.empty());
}

TEST_F(ConnectionSetupTest, FirstFailureUnderTheReconnectRuleStartsTheRetries) {
  settings.Regola_13 = 1;
  reg.silent("");
  connect();

  EXPECT_TRUE(main.RetrayConnessione.enabled());
  EXPECT_TRUE(connection.FlagRiconnessione);
  EXPECT_FALSE(main.enabled());
  // Unlike the plain failure, M1, M2 and M4 are off as well, because the retries now own the
  // window.
  EXPECT_EQ("M1- M2- M3- M4- M5+ M6- M7- M51+", menus());
  EXPECT_EQ("m31", main.Label8(0).caption());
  EXPECT_TRUE(main.Picture5.visible());
  EXPECT_EQ(platform::forms::kHourglass, main.mousePointer());

  // A failing retry changes none of that.
  connection.reconnectAttempts = 1;
  // The first failure left M1 off. Turning it on and finding it still on afterwards shows that a
  // failing retry does not repeat the menu changes of the first failure.
  main.M1.setEnabled(true);
  connect();
  EXPECT_FALSE(main.enabled());
  EXPECT_TRUE(connection.FlagRiconnessione);
  EXPECT_TRUE(main.M1.enabled());
}

TEST_F(ConnectionSetupTest, UnansweredCountryReadFailsThoughTheModelAnswered) {
  reg.silent("1302", 1);  // "$1302!6"
  connect();
  // A missing country reply does not cut the opening exchanges short: the model is still asked,
  // and so is the second "1302", before the set-up decides that the register is not reachable.
  EXPECT_EQ(1, count("713"));
  EXPECT_EQ(2, count("1302"));
  EXPECT_FALSE(state.StatoECR.Collegamento);
  EXPECT_THAT(listItems(), Contains("m241"));
  EXPECT_FALSE(zen.ChannelOpen());
}

// ---- Reply fields only from replies ----

TEST_F(ConnectionSetupTest, TimedOutSessionAndRtQueriesLeaveNoStaleFlags) {
  registerIs(kv500());
  state.FlagChiusura550 = true;
  state.frame.CampiRisposta[0] = "550";  // a frame decoded before the set-up
  state.frame.CampiRisposta[1] = "0";
  // The planted frame looks like a successful "550" reply: result "0" at index 1 and "2" at index
  // 2. A set-up that read these fields without checking that its own request was answered would
  // turn FlagChiusura550 on.
  state.frame.CampiRisposta[2] = "2";
  polls.FlagRT = true;
  // The count of 1 withholds a single reply, so the second connect() below is answered normally.
  reg.silent("550", 1);
  reg.silent("1064", 1);
  connect();

  EXPECT_TRUE(state.StatoECR.Collegamento);
  EXPECT_FALSE(state.FlagChiusura550);
  EXPECT_FALSE(polls.FlagRT);
  EXPECT_FALSE(main.Picture7.visible());
  EXPECT_EQ(0, count("3413"));
  EXPECT_TRUE(traced(" S:$1302!1"));

  // The next set-up takes both from the register's replies.
  trace.lines.clear();
  connect();
  EXPECT_TRUE(state.FlagChiusura550);
  EXPECT_TRUE(polls.FlagRT);
  EXPECT_TRUE(traced(" S:$5300!2"));
}

TEST_F(ConnectionSetupTest, SessionNotAvailableIsNoticedAndTheSetUpGoesOn) {
  // The register does answer, but with a result other than 0. That still counts as reachable, so
  // the set-up shows the notice, leaves FlagChiusura550 False and goes on.
  reg.forceResult("550", "5", 1);
  connect();
  EXPECT_TRUE(state.StatoECR.Collegamento);
  EXPECT_FALSE(state.FlagChiusura550);
  const std::vector<std::string> notice = {"       -------  m2  -------", "m234", "m235",
                                           "       ----------------------------"};
  // Only the presence of the four lines is checked, not their order.
  EXPECT_THAT(notice, IsSubsetOf(listItems()));
  EXPECT_THAT(notice, IsSubsetOf(fileLines()));
}

// ---- The error tail ----

TEST_F(ConnectionSetupTest, ChannelRefusedByTheDriverEndsTheSetUpWithTheOperatorInControl) {
  settings.ComPort = 0;  // never configured
  // The reconnect rule is on, so the idle retry timer at the end is due to the error and not to
  // the rule being off.
  settings.Regola_13 = 1;
  main.M2.setEnabled(true);
  connect();

  EXPECT_TRUE(
      traced(" -----> Errore in routine ATTIVACONNESSIONE  380 --- " + vbErrorDescription(380)));
  // The error comes from opening the channel, before the first exchange.
  EXPECT_TRUE(codes().empty());
  EXPECT_FALSE(state.StatoECR.Collegamento);
  EXPECT_TRUE(main.M1.enabled());
  EXPECT_TRUE(main.M2.enabled());
  EXPECT_TRUE(main.M4.enabled());
  EXPECT_TRUE(main.enabled());
  EXPECT_FALSE(main.RetrayConnessione.enabled());  // no retries after an error
  EXPECT_EQ(platform::forms::kDefaultPointer, main.mousePointer());
  EXPECT_THAT(services.markerCalls, ElementsAre(1));
}

TEST_F(ConnectionSetupTest, ErrorAfterTheConnectedDisplayLeavesTheLinkDownAndCanBeRetried) {
  registerIs(kv500());
  // An Integer holds at most 32767, so converting 40000 raises run-time error 6, overflow.
  reg.state().journalSpaceLeft = 40000;  // too large for an Integer
  connect();

  EXPECT_TRUE(
      traced(" -----> Errore in routine ATTIVACONNESSIONE  6 --- " + vbErrorDescription(6)));
  EXPECT_FALSE(state.StatoECR.Collegamento);
  EXPECT_FALSE(zen.ChannelOpen());
  EXPECT_FALSE(main.RicercaFileInFolder.enabled());
  EXPECT_EQ(palette::kLightRed, main.Picture2.backColor());
  EXPECT_TRUE(main.M1.enabled());
  EXPECT_TRUE(main.M2.enabled());
  EXPECT_TRUE(main.M4.enabled());
  EXPECT_TRUE(main.enabled());
  EXPECT_TRUE(commands.calls.empty());  // ended before the first status
  // The completion display had shown a connected register: the window now
  // shows the link down, as the failure display does.
  EXPECT_EQ("m30", main.Label9.caption());
  EXPECT_EQ(platform::forms::rgb(224, 224, 224), main.Shape6(0).backColor());
  EXPECT_EQ(palette::kLightGreen, main.Shape11.fillColor());
  EXPECT_EQ("?", state.PosizioneChiave);
  EXPECT_TRUE(status.FlagErrore);
  EXPECT_FALSE(main.M3.enabled());
  EXPECT_FALSE(main.M7.enabled());

  // 90 fits an Integer, so the next set-up passes the step that failed.
  reg.state().journalSpaceLeft = 90;
  connect();
  EXPECT_TRUE(state.StatoECR.Collegamento);
  EXPECT_TRUE(zen.ChannelOpen());
}

// The register restarts while the set-up runs: the frame handler's
// "Termina" closes the channel under it. The set-up must stop there, not
// run on to the connected display on a closed channel (the bridge would
// then show a register that no command reaches, and no retry would come).
TEST_F(ConnectionSetupTest, LinkLostDuringTheSetUpEndsItNotConnected) {
  // Does the two things the set-up has to notice after an exchange: the channel is closed and
  // Collegamento is False.
  console.onTermina = [this] {
    zen.ChannelOpen(false);
    state.StatoECR.Collegamento = false;
  };
  // Three points before the connected display, the first of them the opening exchange.
  for (const char* code : {"550", "2", "3213"}) {
    SCOPED_TRACE(code);
    reg.clearRules();
    reg.dropOn(code, 1);
    // Taken anew in each pass. The limit of 6000 lies between the countdown alone, 3750, and the
    // countdown plus one more time-out of 4000, 7750, so a single further wait would fail the
    // check.
    const std::int64_t start = now();
    connect();

    // Stopped there: no exchange left to wait its time-out on the closed
    // channel, none refused (the lost link's own countdown takes 3.75 s).
    EXPECT_LT(now() - start, 6000);
    EXPECT_FALSE(traced(" -----> ZENC : CmdRejected...."));
    EXPECT_FALSE(state.StatoECR.Collegamento);
    EXPECT_FALSE(zen.ChannelOpen());
    EXPECT_TRUE(traced(std::string(ConnectionSetup::kLinkLost)));
    EXPECT_FALSE(traced("Connessione con ECR : OK."));
    EXPECT_FALSE(main.RicercaFileInFolder.enabled());
    EXPECT_TRUE(commands.calls.empty());  // no status asked of a closed channel
    EXPECT_TRUE(main.enabled());
    EXPECT_TRUE(main.M2.enabled());
    EXPECT_EQ(platform::forms::kDefaultPointer, main.mousePointer());
    // Without this, the next pass would find the kLinkLost line of this one and succeed for the
    // wrong reason.
    trace.lines.clear();
    main.List1.clear();
  }
  // Under the reconnect rule the retries take over, as for a silent register.
  settings.Regola_13 = 1;
  reg.clearRules();
  reg.dropOn("3213", 1);
  connect();
  EXPECT_FALSE(state.StatoECR.Collegamento);
  EXPECT_TRUE(main.RetrayConnessione.enabled());
  EXPECT_TRUE(connection.FlagRiconnessione);

  // The register is back: the next set-up connects.
  reg.clearRules();
  connect();
  EXPECT_TRUE(state.StatoECR.Collegamento);
  EXPECT_TRUE(zen.ChannelOpen());
}

TEST_F(ConnectionSetupTest, UsbRegisterNotPluggedInFailsAtItsFirstRefusedFrame) {
  settings.ComPort = 10;
  settings.Regola_13 = 1;
  endpoint.setPlugged(false);
  connect();
  advance(1);  // the driver's CmdRejected

  // The 1 is the advance() above: connect() itself took no time, because it ended at the refusal
  // and did not wait for a reply.
  EXPECT_EQ(1, now());
  EXPECT_TRUE(codes().empty());
  // Exactly one refusal shows that no second frame was sent after the first was refused.
  EXPECT_EQ(
      1, std::count(trace.lines.begin(), trace.lines.end(), "-F| -----> ZENC : CmdRejected...."));
  EXPECT_TRUE(traced(std::string(ConnectionSetup::kLinkLost)));
  EXPECT_FALSE(state.StatoECR.Collegamento);
  EXPECT_TRUE(status.FlagErrore);
  EXPECT_TRUE(main.RetrayConnessione.enabled());

  endpoint.setPlugged(true);
  connection.FlagRiconnessione = false;
  connection.reconnectAttempts = 1;  // as an attempt of the retries
  connect();
  EXPECT_TRUE(state.StatoECR.Collegamento);
}

TEST_F(ConnectionSetupTest, ProgramEndingStopsTheSetUpAfterTheExchangeInHand) {
  // The reply is held back for 1000 while the timer below ticks every 10, so the exit is requested
  // while this exchange is still waiting.
  reg.delay("3213", 1000, 1);
  platform::loop::Timer exitAsked(
      loop(),
      [&] {
        // The emptiness check comes first because back() on an empty vector is undefined. Later
        // ticks only set the same flag again.
        if (!codes().empty() && codes().back() == "3213") state.exitRequested = true;
      },
      10, true);
  connect();

  EXPECT_EQ("3213", codes().back());
  EXPECT_TRUE(traced(std::string(ConnectionSetup::kProgramEnding)));
  EXPECT_FALSE(traced("Connessione con ECR : OK."));
  EXPECT_FALSE(main.RetrayConnessione.enabled());

  // No new set-up once the program is to end.
  const std::size_t sent = codes().size();
  // exitRequested is still True, so this call must send nothing, not even "550".
  connect();
  EXPECT_EQ(sent, codes().size());
}

TEST_F(ConnectionSetupTest, ErrorTailDuringTheRetriesLeavesTheWindowToThem) {
  // The same error as for the port that was never configured, but here the retries own the window:
  // it stays disabled although M2 is usable again.
  settings.ComPort = 0;
  connection.FlagRiconnessione = true;
  connect();
  EXPECT_FALSE(main.enabled());
  EXPECT_TRUE(main.M2.enabled());
}

// ---- The client listener ----

struct ListenerCase {
  const char* port;
  // Empty when the start is to fail before it listens, as with a port text that is not a number.
  std::optional<int> listenError;
  int error;
};

TEST_F(ConnectionSetupTest, ListenerThatCannotStartIsTracedAndTheRegisterStaysConnected) {
  // Two failures at different points: "abc" cannot be converted to a port, type mismatch 13, while
  // "9999" converts but listening fails with 10048, address already in use.
  const ListenerCase cases[] = {{"abc", std::nullopt, 13}, {"9999", 10048, 10048}};
  settings.STCP_Abilitazione = 1;
  // The second case reaches the listener only because the first left FlagAscoltoTCP False; with
  // True the set-up would keep the earlier listener and start none.
  for (const ListenerCase& c : cases) {
    SCOPED_TRACE(c.port);
    settings.STCP_Porta = c.port;
    setupConsole.listenError = c.listenError;
    main.List1.clear();
    connect();

    const std::string error = str(c.error) + " --- " + vbErrorDescription(c.error);
    EXPECT_TRUE(traced(" -----> Errore in routine ATTIVACONNESSIONE " + error));
    const std::vector<std::string> items = listItems();
    ASSERT_GE(items.size(), 5u);
    EXPECT_THAT(std::vector<std::string>(items.end() - 4, items.end()),
                ElementsAre(" ", " ATTENZIONE : ERR =" + error, "m242", " "));
    EXPECT_TRUE(setupConsole.ports.empty());
    EXPECT_FALSE(connection.FlagAscoltoTCP);
    EXPECT_EQ(palette::kLightRed, main.Picture4.backColor());
    // Each action of the listener start catches its own error, so the ones after the failed action
    // still run and client commands are let through.
    EXPECT_TRUE(connection.FlagProntoTCP);
    EXPECT_TRUE(main.TestConnessioneTCP.enabled());
    EXPECT_TRUE(state.StatoECR.Collegamento);
    EXPECT_TRUE(main.enabled());
  }

  // The next set-up tries the listener again.
  settings.STCP_Porta = "9999";
  setupConsole.listenError.reset();
  connect();
  EXPECT_THAT(setupConsole.ports, ElementsAre(9999));
  EXPECT_TRUE(connection.FlagAscoltoTCP);
}

TEST_F(ConnectionSetupTest, ListenerOfAnEarlierSetUpIsKept) {
  settings.STCP_Abilitazione = 1;
  // As an earlier set-up leaves it. The trace line is still written, but no port is opened and
  // TimerInvioTCP is not switched on, while FlagProntoTCP and TestConnessioneTCP are set in this
  // case too.
  connection.FlagAscoltoTCP = true;
  connect();
  EXPECT_TRUE(traced(" STCP : Listen.. "));
  EXPECT_TRUE(setupConsole.ports.empty());
  EXPECT_FALSE(main.TimerInvioTCP.enabled());
  EXPECT_TRUE(connection.FlagProntoTCP);
  EXPECT_TRUE(main.TestConnessioneTCP.enabled());
}

// ---- One set-up at a time ----

TEST_F(ConnectionSetupTest, SecondCallAndDeferredHandlersWaitForTheSetUp) {
  bool deferredRan = false;
  bool ranDuringSetUp = false;
  // Ticks at 300, while the set-up is inside one of its waits, so its handler runs nested in the
  // outer connect().
  platform::loop::Timer during(
      loop(),
      [&] {
        // The timer repeats, so it switches itself off first; otherwise later ticks would make
        // further calls and queue more handlers.
        during.setEnabled(false);
        connect();  // refused at once
        // The set-up holds the exchange at this moment, so the handler is queued and not run on
        // the spot.
        exchange.runWhenIdle(nullptr, [&] {
          deferredRan = true;
          ranDuringSetUp = setup.running();
        });
      },
      300, true);
  connect();

  EXPECT_TRUE(traced(std::string(ConnectionSetup::kAlreadyRunning)));
  // The refused call sent nothing; a second set-up would have opened with another "550".
  EXPECT_EQ(1, count("550"));
  EXPECT_TRUE(state.StatoECR.Collegamento);
  // The end of the set-up does not run the queued handler directly: it needs a turn of the loop,
  // which doEvents() gives.
  EXPECT_FALSE(deferredRan);
  loop().doEvents();
  EXPECT_TRUE(deferredRan);
  EXPECT_FALSE(ranDuringSetUp);
}

TEST_F(ConnectionSetupTest, UnknownRegisterEndsTheProgramThroughTheSetUp) {
  registerIs(model("basic", "NO SUCH MODEL"));
  // The refusal of the model shows a message box, so its answer has to be prepared before the
  // set-up runs.
  forms.prompter.expectBox(platform::forms::Answer::OK);
  EXPECT_TRUE(connectEnds());
  // ProgramEnd leaves the set-up as an exception, and the running flag and the channel must be put
  // back on that path too.
  EXPECT_FALSE(setup.running());
  EXPECT_FALSE(zen.ChannelOpen());
  EXPECT_THAT(services.markerCalls, ElementsAre(1));
  // The end of the program is not a run-time error, so the error tail must not trace it.
  for (const std::string& line : fileLines()) EXPECT_FALSE(line.starts_with(" -----> Errore"));
  // The set-up ends at the model identification, before it asks for "1064".
  EXPECT_THAT(codes(), Not(Contains("1064")));
}

}  // namespace
}  // namespace kevarun
