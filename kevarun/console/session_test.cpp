// Connect, disconnect and the ways out: the exit menu, the close request in
// each unload mode, the end of the session, the termination signals and a
// command file that closes the application.

#include "kevarun/console/session.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>
#include <string>

#include "kevarun/console/bridge_test_bench.h"

namespace kevarun::testing {
namespace {

using platform::forms::Answer;
using platform::forms::UnloadMode;
using platform::forms::WindowState;

// Fixture for the connection tests on top of BridgeBench. It picks a register that wants the
// closing command, slices the received frames from a given point, and raises signals from inside
// the running loop, so that they land while work is in hand.
class SessionTest : public BridgeBench {
 protected:
  /// The register of the closing-command family (it wants "#550!2").
  void closingFamilyRegister() {
    // An ASSERT in a helper returns from the helper alone; the test goes on with the register's
    // former model.
    std::optional<ecrsim::ModelProfile> p = ecrsim::findProfile("session");
    ASSERT_TRUE(p);
    reg.setModel(*p);
  }
  /// Frames the register received after the first `from`.
  Lines framesSince(std::size_t from) const {
    // The start is capped at the list's size, so a `from` beyond the end gives an empty list
    // instead of an iterator past it. With 5 frames received, 3 gives the last two and 9 gives
    // none.
    const Lines& all = reg.received();
    return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
  }
  /// Sends `signal` to this thread from inside the loop, `count` times,
  /// `everyMs` apart, once a command file runs.
  void signalWhileAFileRuns(int signal, int count = 1, int everyMs = 1000) {
    // Looks every 100 ms until a command file runs, so the test needs no guess at when the folder
    // poll takes the file up. A new call replaces the timer of an earlier one.
    poke_ = std::make_unique<platform::loop::Timer>(
        forms.loop,
        [this, signal, count, everyMs] {
          // Checked at each tick, so a later signal too is raised only while a file is still
          // running.
          if (!bridge().fileRunning()) return;
          ASSERT_EQ(pthread_kill(pthread_self(), signal), 0);
          // From the first signal on the timer ticks at the caller's pace: with count 2 and the
          // default 1000, the second signal comes one second after the first.
          poke_->setInterval(everyMs);
          // The timer must stop at `count`: one signal too many would turn an orderly exit into a
          // forced one.
          if (++sent_ == count) poke_->setEnabled(false);
        },
        100, true);
  }
  // Compares whole entries, so a frame that merely contains `text` is not counted.
  static int countOf(const Lines& lines, const std::string& text) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
  }
  std::string exitQuestion() { return msg(13) + "\r\n" + msg(14) + "\r\n\r\n" + msg(15); }

 private:
  // Held by the fixture because the timer has to live on while the test runs the loop, after the
  // helper has returned.
  std::unique_ptr<platform::loop::Timer> poke_;
  // Counts over the whole test and is not set back, so the helper is meant for one call per test.
  int sent_ = 0;
};

// ---- The exit menu ----

TEST_F(SessionTest, ExitAnsweredNoLeavesEverythingButTheBusyPicture) {
  startConnected();
  Bridge& b = bridge();
  b.Main.Picture5.setVisible(true);
  forms.prompter.expectBox(Answer::No, exitQuestion());

  // An empty end code means that the click returned and the program goes on.
  EXPECT_FALSE(endCode([&] { b.Main.M4.click(); }));

  const platform::forms::MessageBoxRequest& box = forms.prompter.shown().at(0).box;
  EXPECT_EQ(box.caption, msg(16) + msg(17) + "1 )");
  EXPECT_EQ(box.buttons, platform::forms::MsgButtons::YesNo);
  // No is the default, so confirming the box without choosing does not end the program.
  EXPECT_EQ(box.defaultAnswer(), Answer::No);
  EXPECT_EQ(box.icon, platform::forms::MsgIcon::Critical);
  // The busy picture, shown by hand above, is the one thing the No answer changes.
  EXPECT_FALSE(b.Main.Picture5.visible());
  EXPECT_TRUE(b.ZenC1.ChannelOpen());
  EXPECT_TRUE(b.state.StatoECR.Collegamento);
  EXPECT_FALSE(exists("Status.ini"));
}

TEST_F(SessionTest, ExitAnsweredYesWritesTheStatusSendsTheClosingCommandAndEnds) {
  closingFamilyRegister();
  startConnected();
  Bridge& b = bridge();
  // The set-up must have raised this flag for the chosen model; otherwise the exit would have no
  // closing command to send.
  ASSERT_TRUE(b.state.FlagChiusura550);
  // Taken after the connection, so the frames of the set-up stay out of the comparison below.
  const std::size_t from = reg.received().size();
  forms.prompter.expectBox(Answer::Yes, exitQuestion());

  EXPECT_EQ(endCode([&] { b.Main.M4.click(); }), kExitOk);

  // The whole list is compared: the exit sends the closing command once and nothing besides.
  EXPECT_EQ(framesSince(from), Lines{"#550!2"});
  EXPECT_FALSE(b.state.FlagChiusura550);
  EXPECT_FALSE(b.ZenC1.ChannelOpen());
  EXPECT_NE(read("Status.ini").find("Completato=0"), std::string::npos);
  EXPECT_TRUE(traced(msg(243) + "(End)"));
  EXPECT_EQ(tracedCount(" S:#550!2"), 0) << "the closing command is not traced";
}

// The shop software must stop dropping files once the program has gone;
// the next start-up takes the marker away again.
TEST_F(SessionTest, OrderlyExitLeavesTheUnavailableMarker) {
  watchSignals = true;
  for (const bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "signal" : "menu");
    // The first round's instance has to go before a second one starts on the same folders.
    bridges.clear();
    startConnected();
    // Needed for the second round, which would otherwise pass on the marker the first one left
    // behind.
    ASSERT_FALSE(exists("KR_OUT/ECR_NU.TXT"));
    if (bySignal) {
      ASSERT_EQ(pthread_kill(pthread_self(), SIGTERM), 0);
      EXPECT_EQ(runUntilEnd(2000), kExitOk);
    } else {
      forms.prompter.expectBox(Answer::Yes, exitQuestion());
      EXPECT_EQ(endCode([&] { bridge().Main.M4.click(); }), kExitOk);
    }
    EXPECT_TRUE(exists("KR_OUT/ECR_NU.TXT"));
  }
}

// ---- Closing the window ----

class CloseRequestTest : public SessionTest, public ::testing::WithParamInterface<UnloadMode> {};

// The same instance is asked twice: No must leave it fully working, so that the second request can
// still ask and end it.
TEST_P(CloseRequestTest, BecomesTheExitQuestion) {
  const UnloadMode mode = GetParam();
  startConnected();
  Bridge& b = bridge();

  forms.prompter.expectBox(Answer::No, exitQuestion());
  EXPECT_FALSE(b.Main.unload(mode)) << "cancelled";
  EXPECT_TRUE(b.Main.loaded());
  EXPECT_TRUE(b.ZenC1.ChannelOpen());
  EXPECT_TRUE(traced(msg(325) + "0 " + std::to_string(static_cast<int>(mode))));

  forms.prompter.expectBox(Answer::Yes, exitQuestion());
  EXPECT_EQ(endCode([&] { b.Main.unload(mode); }), kExitOk);
  EXPECT_FALSE(b.ZenC1.ChannelOpen());
  EXPECT_TRUE(exists("Status.ini"));
}

// AppWindows is left out on purpose: the end of the session asks nothing and has its own test
// below.
INSTANTIATE_TEST_SUITE_P(Modes, CloseRequestTest,
                         ::testing::Values(UnloadMode::FormControlMenu, UnloadMode::FormCode,
                                           UnloadMode::AppTaskManager),
                         [](const auto& info) {
                           // Test name suffixes may hold only letters, digits and underscores and
                           // must differ, hence the mode's number.
                           return "Mode" + std::to_string(static_cast<int>(info.param));
                         });

TEST_F(SessionTest, EndOfTheSessionClosesTheChannelWithoutAskingOrWritingTheStatus) {
  startConnected();
  Bridge& b = bridge();

  // True means that the close was not cancelled. The program's end follows from the loop, which is
  // why it is awaited separately.
  EXPECT_TRUE(b.Main.unload(UnloadMode::AppWindows));
  EXPECT_EQ(runUntilEnd(1000), kExitOk);

  EXPECT_TRUE(forms.prompter.shown().empty());
  EXPECT_FALSE(b.ZenC1.ChannelOpen());
  EXPECT_FALSE(exists("Status.ini"));
  EXPECT_TRUE(traced(msg(325) + "0 2"));
}

// ---- Termination signals ----

TEST_F(SessionTest, SigtermIsTheOrderlyExit) {
  // Set before the instance starts: with the signal neither blocked nor handled, its default
  // action would end the test process itself.
  watchSignals = true;
  closingFamilyRegister();
  startConnected();
  const std::size_t from = reg.received().size();

  ASSERT_EQ(pthread_kill(pthread_self(), SIGTERM), 0);
  EXPECT_EQ(runUntilEnd(2000), kExitOk);

  EXPECT_TRUE(forms.prompter.shown().empty()) << "no question";
  EXPECT_EQ(countOf(framesSince(from), "#550!2"), 1);
  EXPECT_FALSE(bridge().ZenC1.ChannelOpen());
  EXPECT_TRUE(exists("Status.ini"));
  EXPECT_TRUE(traced(msg(243) + "(End)"));
}

// The exit waits for the exchange in hand, not for the rest of the file:
// the file is answered with what ran and what did not, and is not run again.
TEST_F(SessionTest, SigtermStopsTheCommandFileAfterTheExchangeInHand) {
  watchSignals = true;
  startConnected();
  reg.delay("1301", 2000, 1);
  const std::size_t from = reg.received().size();
  dropCommandFile("lungo.txt", "1301;PANE;120;1;1\r\n1301;LATTE;90;1;1\r\n1320;0;1\r\n");
  // SIGINT here and SIGTERM in the other tests, so both signals are covered.
  signalWhileAFileRuns(SIGINT);

  EXPECT_EQ(runUntilEnd(), kExitOk);

  EXPECT_EQ(codesSince(from), (Lines{"1033", "1301"}));  // the state check, line 1
  const std::string answer = read("KR_OUT/lungo.out");
  EXPECT_NE(answer.find("ESITO : KO.\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find("chiusura del programma dopo la riga 1."), std::string::npos) << answer;
  // The file must be gone from the input folder, or the next start would find it and sell the
  // article again.
  EXPECT_FALSE(exists("KR_IN/lungo.txt"));
  EXPECT_TRUE(exists("Status.ini"));
}

TEST_F(SessionTest, SigtermDuringAPauseOfTheFileEndsThePause) {
  watchSignals = true;
  startConnected();
  const std::size_t from = reg.received().size();
  // The pause is far longer than the 10000 the run is given, so an end in time proves that it was
  // cut short.
  dropCommandFile("lungo.txt", "PAUSA;600000\r\n1301;PANE;120;1;1\r\n");
  signalWhileAFileRuns(SIGTERM);

  EXPECT_EQ(runUntilEnd(10000), kExitOk);
  EXPECT_EQ(countOf(codesSince(from), "1301"), 0);
  EXPECT_NE(read("KR_OUT/lungo.out").find("dopo la riga 1."), std::string::npos);
}

// Retries and link retries keep coming while the register drops the link at
// every connection: the exit still comes first, and no retry follows it.
TEST_F(SessionTest, SigtermWhileTheLinkKeepsDroppingEndsWithoutAnotherAttempt) {
  watchSignals = true;
  settings({{"AutoStart", "1"}, {"Regola_13", "1"}});
  reg.dropOn("3213");
  ASSERT_FALSE(start("1"));
  // The signal comes while a later attempt runs its set-up.
  std::optional<std::int64_t> signalled;
  // The fixture's helper waits for a command file and none runs here, so this timer watches the
  // set-up instead.
  platform::loop::Timer poke(
      forms.loop,
      [&] {
        // Two 3213 frames and a running set-up mean that a repeated attempt is in progress.
        // `signalled` keeps it to one signal, since a second would force the end.
        if (signalled || !bridge().setup.running() || countOf(codesSince(), "3213") < 2) return;
        signalled = forms.clock.nowMs();
        ASSERT_EQ(pthread_kill(pthread_self(), SIGTERM), 0);
      },
      10, true);

  EXPECT_EQ(runUntilEnd(120000), kExitOk);
  ASSERT_TRUE(signalled);
  // The long limit above covers the wait for a later attempt; the exit itself gets 10000 ms from
  // the signal.
  EXPECT_LE(forms.clock.nowMs() - *signalled, 10000);

  const Lines lines = traceTexts();
  // Retries before the signal are expected, so the trace is searched only from the signal's own
  // line on.
  const auto signal =
      std::find(lines.begin(), lines.end(),
                " -----> Segnale di terminazione ricevuto : " + std::to_string(SIGTERM));
  ASSERT_NE(signal, lines.end());
  // No attempt starts after it (the attempt in hand may still write its own
  // end, message 337).
  for (auto it = signal; it != lines.end(); ++it) {
    for (int retryLine : {336, 179, 333}) {
      EXPECT_EQ(it->find(msg(retryLine)), std::string::npos) << *it;
    }
  }
  EXPECT_TRUE(traced(msg(243) + "(End)"));
}

TEST_F(SessionTest, SigtermDuringABatchLeavesTheOtherFilesInTheFolder) {
  watchSignals = true;
  startConnected();
  // Holds a.txt in its first line long enough for the signal to come before the batch moves on to
  // b.txt.
  reg.delay("1301", 500, 1);
  const std::size_t from = reg.received().size();
  dropCommandFile("a.txt", "1301;A1;100;1;1\r\n1320;0;1\r\n");
  dropCommandFile("b.txt", "1301;B1;100;1;1\r\n1320;0;1\r\n");
  dropCommandFile("c.txt", "1301;C1;100;1;1\r\n1320;0;1\r\n");
  signalWhileAFileRuns(SIGTERM);

  EXPECT_EQ(runUntilEnd(10000), kExitOk);

  EXPECT_TRUE(exists("KR_OUT/a.out"));
  EXPECT_FALSE(exists("KR_IN/a.txt"));
  EXPECT_TRUE(exists("KR_IN/b.txt"));
  EXPECT_TRUE(exists("KR_IN/c.txt"));
  // The three files use the same codes, so only the article texts A1, B1 and C1 tell whose line
  // reached the register.
  for (const std::string& frame : framesSince(from)) {
    EXPECT_EQ(frame.find("B1"), std::string::npos) << frame;
    EXPECT_EQ(frame.find("C1"), std::string::npos) << frame;
  }
}

TEST_F(SessionTest, SecondSignalEndsAtOnce) {
  watchSignals = true;
  startConnected();
  // The answer is held back beyond the 10000 limit, so the orderly exit of the first signal cannot
  // finish and only the second can end the run.
  reg.delay("1301", 60000);
  dropCommandFile("lungo.txt", "1301;PANE;120;1;1\r\n");
  signalWhileAFileRuns(SIGTERM, 2);

  EXPECT_EQ(runUntilEnd(10000), kExitForced);
  EXPECT_FALSE(bridge().ZenC1.ChannelOpen());
  // The forced end does not wait for the file in hand, so no answer is written for it.
  EXPECT_FALSE(exists("KR_OUT/lungo.out"));
}

// ---- Disconnect ----

TEST_F(SessionTest, DisconnectReturnsToIdle) {
  startConnected();
  Bridge& b = bridge();
  const std::size_t from = reg.received().size();
  const std::int64_t started = forms.clock.nowMs();

  EXPECT_FALSE(endCode([&] { b.Main.M3.click(); }));

  // The disconnect includes waits that add up to at least 800 ms on the test's clock.
  EXPECT_GE(forms.clock.nowMs() - started, 800);
  EXPECT_EQ(countOf(codesSince(from), "550"), 0) << "a model without the closing command";
  EXPECT_FALSE(b.ZenC1.ChannelOpen());
  EXPECT_FALSE(b.state.StatoECR.Collegamento);
  EXPECT_TRUE(exists("KR_OUT/ECR_NU.TXT")) << "unavailable marker";
  EXPECT_TRUE(exists("Status.ini"));
  EXPECT_FALSE(b.Main.RicercaFileInFolder.enabled());
  for (const auto* menu : {&b.Main.M2, &b.Main.M1, &b.Main.M4, &b.Main.M51}) {
    EXPECT_TRUE(menu->enabled());
  }
  EXPECT_FALSE(b.Main.M3.enabled());
  EXPECT_EQ(b.Main.Shape11.fillColor(), palette::kLightGreen);
  EXPECT_EQ(b.Main.Label2.caption(), "FIS ?");
  EXPECT_EQ(b.status.StatoFiscaleNumerico, 41);
  EXPECT_TRUE(traced(msg(243)));

  // And connects again.
  b.Main.M2.click();
  EXPECT_TRUE(b.state.StatoECR.Collegamento);
  EXPECT_FALSE(exists("KR_OUT/ECR_NU.TXT"));
}

TEST_F(SessionTest, DisconnectOfTheClosingFamilySendsTheClosingCommand) {
  closingFamilyRegister();
  startConnected();
  Bridge& b = bridge();
  // The disconnect silences both trace switches around the closing command and must put them back
  // as they were.
  const TraceFlags before = b.trace.flags();
  const std::size_t from = reg.received().size();

  b.Main.M3.click();

  EXPECT_EQ(countOf(framesSince(from), "#550!2"), 1);
  EXPECT_FALSE(b.state.FlagChiusura550);
  EXPECT_EQ(b.trace.flags().FlagTraceLista, before.FlagTraceLista);
  EXPECT_EQ(b.trace.flags().FlagTraceFile, before.FlagTraceFile);
}

TEST_F(SessionTest, CommandFileAskingToCloseEndsTheProgramAfterIt) {
  startConnected();
  // The file holds only the close request; its answer must still be written before the program
  // ends.
  dropCommandFile("chiudi.txt", "CHIUDI_APPLICAZIONE\r\n");

  EXPECT_EQ(runUntilEnd(), kExitOk);

  EXPECT_TRUE(exists("KR_OUT/chiudi.out"));
  EXPECT_TRUE(traced(msg(329) + "in file. "));
  EXPECT_FALSE(bridge().ZenC1.ChannelOpen());
}

// ---- Connect ----

TEST_F(SessionTest, ConnectToASilentRegisterLeavesConnectSettingsAndExitUsable) {
  settings({{"AutoStart", "0"}, {"RunMinimize", "1"}});
  ASSERT_FALSE(start("1"));
  Bridge& b = bridge();
  // Silenced only after the start, so the failure belongs to the click on M2 alone.
  reg.silent("all");

  EXPECT_FALSE(endCode([&] { b.Main.M2.click(); }));

  EXPECT_FALSE(b.state.StatoECR.Collegamento);
  for (const auto* menu : {&b.Main.M2, &b.Main.M1, &b.Main.M4}) EXPECT_TRUE(menu->enabled());
  EXPECT_TRUE(b.Main.enabled());
  EXPECT_EQ(b.Main.windowState(), WindowState::Minimized) << "minimised even when it failed";
  EXPECT_FALSE(b.Main.RicercaFileInFolder.enabled());
  EXPECT_TRUE(b.Main.FinestraErrore.enabled());
  EXPECT_TRUE(traced(msg(241)));

  // The same instance then connects to a register that answers, which shows that the failed
  // attempt left no lock behind.
  reg.clearRules();
  b.Main.setWindowState(WindowState::Normal);
  b.Main.M2.click();
  EXPECT_TRUE(b.state.StatoECR.Collegamento);
  EXPECT_TRUE(b.Main.RicercaFileInFolder.enabled());
}

}  // namespace
}  // namespace kevarun::testing
