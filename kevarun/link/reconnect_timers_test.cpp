#include "kevarun/link/reconnect_timers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kevarun/link/link_test_fixture.h"
#include "kevarun/link/recovery_test_bench.h"

namespace kevarun::testing {
namespace {

/// The console's menus, noted.
class NotedOperations : public ConsoleOperationsPort {
 public:
  void M2_Click() override { calls.push_back("M2"); }
  void M3_Click() override { calls.push_back("M3"); }
  void M4_Click() override { calls.push_back("M4"); }
  void Command3_Click() override { calls.push_back("Command3"); }
  void Command4_Click() override { calls.push_back("Command4"); }
  void Command5_Click() override { calls.push_back("Command5"); }
  void Command6_Click() override { calls.push_back("Command6"); }
  void Command7_Click() override { calls.push_back("Command7"); }
  void Command8_Click() override { calls.push_back("Command8"); }
  void Command9_Click() override { calls.push_back("Command9"); }
  void Command10_Click() override { calls.push_back("Command10"); }
  bool FlagOperazioneKO() const override { return false; }

  std::vector<std::string> calls;
};

/// The status request, noted with its time; the display shows `fiscalState`.
class NotedStatus : public CommandsPort {
 public:
  NotedStatus(LinkBench& bench, StatusState& status) : bench_(bench), status_(status) {}
  void INVIO1033() override { calls.push_back(std::to_string(bench_.now()) + " INVIO1033"); }
  // Leaves a mark in both status lines, so that a test can tell whether the handler wrote dashes
  // over them afterwards.
  void VISUALIZZAZIONE1033(const std::string& mode) override {
    calls.push_back(std::to_string(bench_.now()) + " VISUALIZZAZIONE1033 " + mode);
    status_.StatoFiscaleNumerico = fiscalState;
    bench_.main.Label8(0).setCaption("shown");
    bench_.main.Label8(1).setCaption("shown");
  }
  void INVIO1033RECOVERY(std::string&) override {}
  void VISUALIZZAZIONE1033RECOVERY(const std::string&) override {}

  std::vector<std::string> calls;
  std::int16_t fiscalState = 41;

 private:
  LinkBench& bench_;
  StatusState& status_;
};

class TimersBench : public LinkBench {
 protected:
  // The rule is on, since with Regola_13 at 0 a tick makes no attempt. FlagTraceLista starts on,
  // so finding it off inside a set-up shows that the handler lowered it.
  TimersBench() {
    settings.Regola_13 = 1;
    trace.switches.FlagTraceLista = true;
    trace.switches.FlagTraceFile = true;
  }

  /// What the failure path of a set-up does when it starts a series.
  void seriesStarted() {
    connection.FlagRiconnessione = true;
    main.setEnabled(false);
    main.RetrayConnessione.setEnabled(true);
  }
  /// What a set-up does once the register has answered.
  void setupConnects() {
    // FlagRiconnessione is left alone here, so a test that finds it False afterwards has seen the
    // handler clear it.
    connection.reconnectAttempts = 0;
    main.RetrayConnessione.setEnabled(false);
    main.M1.setVisible(true);
    main.M2.setVisible(true);
    main.setEnabled(true);
  }

  // The order matters: the ports and the timers keep references to members declared before them,
  // and `timers` comes last so that it is destroyed first, while what it was given still exists.
  StatusState status;
  ConnectionState connection;
  NotedStatus commands{*this, status};
  NotedOperations operations;
  /// Start times of the set-ups, and what each one does (nothing: the
  /// register does not answer).
  std::vector<std::int64_t> setups;
  std::function<void()> onSetup;
  // The start time is noted before onSetup runs, so `setups` already counts the attempt under way.
  // The two expectations are checked in each attempt on this bench.
  ReconnectTimers timers{context, exchange, connection, status, commands, operations, [this] {
                           setups.push_back(now());
                           EXPECT_FALSE(trace.switches.FlagTraceLista);
                           EXPECT_FALSE(main.enabled());
                           if (onSetup) onSetup();
                         }};
};

TEST_F(TimersBench, WithTheRuleOffATickEndsTheSeriesWithoutAnAttempt) {
  settings.Regola_13 = 0;
  seriesStarted();
  advance(20000);
  EXPECT_TRUE(setups.empty());
  EXPECT_FALSE(main.RetrayConnessione.enabled());
  EXPECT_FALSE(connection.FlagRiconnessione);
  EXPECT_TRUE(main.enabled());
}

TEST_F(TimersBench, ThreeFailedAttemptsEndTheSeriesAndGiveTheWindowBack) {
  trace.switches.FlagTraceLista = true;
  seriesStarted();
  // Ticks at 20000 and 40000 have run; the third is due at 60000, one millisecond away. Between
  // attempts the menus stay hidden.
  advance(59999);
  EXPECT_EQ((std::vector<std::int64_t>{20000, 40000}), setups);
  EXPECT_EQ(2, connection.reconnectAttempts);
  EXPECT_FALSE(main.M1.visible());
  EXPECT_FALSE(main.M2.visible());
  EXPECT_EQ("m178 2)", main.Label8(1).caption());
  EXPECT_TRUE(connection.FlagRiconnessione);

  advance(1);
  EXPECT_EQ(3u, setups.size());
  EXPECT_FALSE(main.RetrayConnessione.enabled());
  EXPECT_EQ(0, connection.reconnectAttempts);
  EXPECT_TRUE(main.M1.visible());
  EXPECT_TRUE(main.M2.visible());
  EXPECT_TRUE(trace.switches.FlagTraceLista);  // back as before the series
  EXPECT_TRUE(main.enabled());
  EXPECT_FALSE(connection.FlagRiconnessione);
  EXPECT_FALSE(main.Picture5.visible());
  EXPECT_EQ(kStatusDashes, main.Label8(0).caption());
  std::vector<std::string> attempts;
  for (const std::string& line : trace.lines) {
    if (line.find("m336") != std::string::npos) attempts.push_back(line);
  }
  EXPECT_EQ((std::vector<std::string>{"-F|m336 1", "-F|m336 2", "-F|m336 3"}), attempts);
  EXPECT_EQ("5 off", console.lamps.back());

  // Three more periods pass without an attempt, so the series has really ended.
  advance(60000);
  EXPECT_EQ(3u, setups.size());
}

TEST_F(TimersBench, ASuccessfulSecondAttemptEndsTheSeries) {
  onSetup = [this] {
    if (setups.size() == 2) setupConnects();
  };
  seriesStarted();
  // The attempts run at 20000 and 40000; the remaining 60000 ms leave room for more if the timer
  // stayed on.
  advance(100000);
  EXPECT_EQ(2u, setups.size());
  EXPECT_FALSE(main.RetrayConnessione.enabled());
  EXPECT_EQ(0, connection.reconnectAttempts);
  EXPECT_FALSE(connection.FlagRiconnessione);
  EXPECT_TRUE(main.enabled());
}

TEST_F(TimersBench, TheNextAttemptComesAWholePeriodAfterALongFailedOne) {
  onSetup = [this] { loop().waitUntil([start = now(), this] { return now() >= start + 26000; }); };
  ceiling.setEnabled(false);
  platform::loop::Timer beat{loop(), [] {}, 1000, true};  // something to wait for
  seriesStarted();
  advance(200000);
  // The first attempt starts at 20000 and fails at 46000; a whole period later is 66000. That one
  // fails at 92000, which gives 112000. Without the restarted period, the tick due at 40000 would
  // bring the second attempt forward.
  EXPECT_EQ((std::vector<std::int64_t>{20000, 66000, 112000}), setups);
}

struct DuringSetupCase {
  const char* name;
  bool setupConnects;
  std::size_t attemptsAfter;
};

class RetryDuringASetUp : public TimersBench,
                          public ::testing::WithParamInterface<DuringSetupCase> {};

// A tick that falls inside a running set-up (here: one holding the link)
// waits for it; it is dropped when that set-up connected.
TEST_P(RetryDuringASetUp, TickWaitsForTheSetUp) {
  seriesStarted();
  std::optional<Exchange::Hold> runningSetup(exchange);
  advance(25000);
  EXPECT_TRUE(setups.empty());
  // This has to come before the hold is released, because the kept tick is dropped only if its
  // timer is already off by then.
  if (GetParam().setupConnects) setupConnects();
  runningSetup.reset();
  advance(1);
  EXPECT_EQ(GetParam().attemptsAfter, setups.size());
  if (!setups.empty()) {
    // The kept tick runs at the moment of release, neither at its due time 20000 nor a period
    // later.
    EXPECT_EQ(25000, setups[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RetryDuringASetUp,
                         ::testing::Values(DuringSetupCase{"Connects", true, 0},
                                           DuringSetupCase{"Fails", false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TimersBench, LostLinkRetryNamesTheChannelAndRunsTheConnectMenu) {
  struct Case {
    int comPort;
    const char* text;
  };
  for (const Case& c : {Case{20, "m179"}, Case{11, "m180"}}) {
    SCOPED_TRACE(c.comPort);
    settings.ComPort = static_cast<std::int16_t>(c.comPort);
    trace.lines.clear();
    main.List1.clear();
    operations.calls.clear();
    main.Retry_USB.setEnabled(true);
    advance(1700);
    EXPECT_FALSE(main.Retry_USB.enabled());
    EXPECT_EQ(std::vector<std::string>{"M2"}, operations.calls);
    EXPECT_EQ((std::vector<std::string>{std::string("-F|") + c.text, "-F|m337"}), trace.lines);
    EXPECT_EQ(c.text, main.Label8(0).caption());
    EXPECT_EQ((std::vector<std::string>{"  ", "  ", c.text, "  "}), listItems());
  }
}

TEST_F(TimersBench, StatusRefreshAfterTheKeyReturnsDashesTheStatusLinesOnlyInMonitor) {
  for (std::int16_t fiscal : {41, 42}) {
    SCOPED_TRACE(fiscal);
    commands.calls.clear();
    commands.fiscalState = fiscal;
    // The second case starts later on the same clock, so the times count from here: 300 ms for the
    // timer, 100 ms more between request and display.
    const std::int64_t start = now();
    main.LanciaGetStatusGest.setEnabled(true);
    advance(1000);
    EXPECT_FALSE(main.LanciaGetStatusGest.enabled());
    EXPECT_EQ((std::vector<std::string>{std::to_string(start + 300) + " INVIO1033",
                                        std::to_string(start + 400) + " VISUALIZZAZIONE1033 1"}),
              commands.calls);
    EXPECT_EQ(fiscal == 41 ? kStatusDashes : "shown", main.Label8(1).caption());
  }
}

TEST_F(TimersBench, StatusRefreshWaitsForAnExchangeInFlight) {
  // The reply takes 2000 ms, so the timer falls due at 300, in the middle of the wait that send()
  // is in.
  answer("#100", frameOf({"100", "0"}), 2000);
  main.LanciaGetStatusGest.setEnabled(true);
  EXPECT_TRUE(send("#100", "100", 5000));
  EXPECT_TRUE(commands.calls.empty());
  // The handler finishes inside this advance, so both calls are there although the display comes
  // 100 ms after the request.
  advance(1);
  EXPECT_EQ(2u, commands.calls.size());
}

// ---- Against the simulator, with the real set-up ----

struct SilentCase {
  const char* name;
  /// The register answers again before this attempt; 0: never.
  std::size_t answersAt;
};

class SilentRegister : public RecoveryBench, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentRegister, ReconnectRetriesUnderTheRule) {
  settings.Regola_13 = 1;
  reg.silent("");
  operations.M2_Click();
  // M2_Click comes back only after its set-up has failed, so the first period counts from here.
  // That set-up is not among `attempts`.
  const std::int64_t failed = now();
  EXPECT_FALSE(state.StatoECR.Collegamento);
  EXPECT_TRUE(main.RetrayConnessione.enabled());
  EXPECT_EQ("m31", main.Label8(0).caption());

  const std::size_t answersAt = GetParam().answersAt;
  // The limit only keeps an endless series from hanging the test: three failed attempts need 20000
  // + 46000 + 46000 + 26000 = 138000 ms.
  while (now() < failed + 400000 && (main.RetrayConnessione.enabled() || exchange.busy())) {
    // With answersAt 2 the silence is lifted once the first attempt is over. Without the check of
    // running(), that first attempt could still get an answer and connect.
    if (answersAt > 0 && attempts.size() == answersAt - 1 && !setup.running()) reg.clearRules();
    advance(1000);
  }

  // Each attempt a full 20 s after the previous failure; a silent register
  // takes 26 s to fail an attempt.
  const std::size_t expected = answersAt > 0 ? answersAt : 3;
  ASSERT_EQ(expected, attempts.size());
  EXPECT_EQ(failed + 20000, attempts[0]);
  for (std::size_t i = 1; i < attempts.size(); ++i) EXPECT_EQ(46000, attempts[i] - attempts[i - 1]);
  EXPECT_EQ(answersAt > 0, state.StatoECR.Collegamento);
  EXPECT_FALSE(main.RetrayConnessione.enabled());
  EXPECT_EQ(0, connection.reconnectAttempts);
  EXPECT_FALSE(connection.FlagRiconnessione);
  EXPECT_TRUE(main.enabled());
  EXPECT_TRUE(main.M1.visible());
  EXPECT_TRUE(main.M2.visible());
  EXPECT_FALSE(main.Picture5.visible());
  if (answersAt == 0) {
    EXPECT_EQ(1, services.markerCalls.back());  // the unavailable marker stays
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentRegister,
                         ::testing::Values(SilentCase{"NeverAnswers", 0},
                                           SilentCase{"AnswersAtTheSecondRetry", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LostLinkCase {
  const char* name;
  /// The set-ups the reconnect retries run before the register is back.
  std::size_t retries;
};

// Follows a dropped link back to a connected one. With 0 retries the connect menu run by Retry_USB
// succeeds; with 2 it fails and starts a series whose second attempt connects.
class LostLanLink : public RecoveryBench, public ::testing::WithParamInterface<LostLinkCase> {};

TEST_P(LostLanLink, DisconnectsAndReconnectsWhenTheRegisterIsBack) {
  settings.Regola_19 = 1;
  operations.M2_Click();
  ASSERT_TRUE(state.StatoECR.Collegamento);
  const std::size_t retries = GetParam().retries;
  // Silenced before the drop, so that the reconnect which follows already meets a register that
  // does not answer.
  if (retries > 0) reg.silent("");
  reg.dropLink();
  endpoint.flush();

  const std::int64_t start = now();
  // The loss must be noticed within this half second; otherwise the loop below could end at once
  // on the old connection.
  advance(500);
  ASSERT_FALSE(state.StatoECR.Collegamento);
  while (now() < start + 400000 &&
         (!state.StatoECR.Collegamento || main.Retry_USB.enabled() || exchange.busy())) {
    if (retries > 0 && attempts.size() == retries - 1 && !setup.running()) reg.clearRules();
    advance(500);
  }

  // Connect by the test, disconnect after the loss, connect by Retry_USB. The list is the same
  // with two retries, so the series does not go through the connect menu.
  EXPECT_EQ((std::vector<std::string>{"M2", "M3", "M2"}), operations.calls);
  EXPECT_TRUE(state.StatoECR.Collegamento);
  EXPECT_EQ(retries, attempts.size());
  EXPECT_FALSE(main.RetrayConnessione.enabled());
  EXPECT_FALSE(main.Picture9.visible());
  EXPECT_TRUE(main.enabled());
  EXPECT_TRUE(main.RicercaFileInFolder.enabled());
  // The retries ran under the run-time override; the operator's setting
  // (what a save writes) is untouched.
  EXPECT_EQ(0, settings.Regola_13);
  EXPECT_TRUE(settings.rule13Forced);
  const auto has = [&](const std::string& line) {
    return std::find(trace.lines.begin(), trace.lines.end(), line) != trace.lines.end();
  };
  EXPECT_TRUE(has("-F|m333"));
  EXPECT_TRUE(has("-F|m179"));
  EXPECT_TRUE(has("-F|m337"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LostLanLink,
                         ::testing::Values(LostLinkCase{"BackAtOnce", 0},
                                           LostLinkCase{"BackAtTheSecondRetry", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kevarun::testing
