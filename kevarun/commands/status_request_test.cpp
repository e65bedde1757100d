/*
 * Runs StatusRequest with a real exchange and decoder against a fake register, and checks what
 * reaches the window, the status state, the marker calls and the trace. The bench takes over the
 * sending of frames: queued replies are given out one per send, and a frame with nothing queued
 * goes to the fake driver's script. Time is that of the test loop, so waits and pauses can be
 * compared to the millisecond. A display works from what the last request kept, so the tests make
 * the request first. The recovery pair is also tested for the side effects it must leave out.
 */
#include "kevarun/commands/status_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kevarun/link/link_test_fixture.h"

namespace kevarun::testing {
namespace {

using platform::forms::WindowState;

const char* const kBeep = "#612!0$3000!0$3000$1000";

/// A "1033" reply: result, fiscal state, index 3, printer status.
std::string statusReply(std::string_view result, std::string_view fiscal = "41",
                        std::string_view field3 = "0", std::string_view printer = "000000000000") {
  // The defaults describe a register in order: fiscal state 41 and a printer status without
  // anomaly. A test names only what it spoils.
  return frameOf({"1033", result, fiscal, field3, printer});
}

class StatusBench : public LinkBench {
 public:
  StatusBench() {
    // Replies queued per frame are given one per send; an empty one is
    // silence. Other frames go to the fake driver's script.
    sendFrame = [this](const std::string& f) {
      // Recorded before the reply is chosen, so `sends` holds every frame. `driver.sent` holds
      // only those that had nothing queued, which is why tests with queued replies count with
      // `sendTimes`.
      sends.push_back({now(), f});
      auto it = queued.find(f);
      if (it == queued.end() || it->second.empty()) return driver.SendFrame(f);
      const std::string reply = it->second.front();
      it->second.pop_front();
      // An empty entry still returns true below: the send itself worked, only the reply is
      // missing. A real one arrives 10 ms later.
      if (!reply.empty()) registerSays(reply, 10);
      return true;
    };
    // Both 612 frames are answered, so an exchange that sends them ends after 10 ms instead of
    // running into its time-out.
    answer(kBeep, frameOf({"612", "0"}), 10);
    answer("#612!0#800!0#800#800", frameOf({"612", "0"}), 10);
  }

  void replies(const std::string& frame, std::vector<std::string> sequence) {
    // Replaces what was queued for this frame, so a second call starts a new sequence.
    queued[frame] = {sequence.begin(), sequence.end()};
  }
  std::vector<std::int64_t> sendTimes(const std::string& frame) const {
    std::vector<std::int64_t> times;
    for (const auto& [t, f] : sends) {
      if (f == frame) times.push_back(t);
    }
    return times;
  }
  /// The document menus enabled, as "M62 M63 ...".
  std::string enabledMenus() const {
    std::string out;
    for (const platform::forms::MenuItem* m :
         {&main.M62, &main.M63, &main.M64, &main.M65, &main.M66, &main.M70, &main.M71, &main.M72,
          &main.M73, &main.M74}) {
      if (m->enabled()) out += (out.empty() ? "" : " ") + m->name();
    }
    return out;
  }
  // Request and then display, the order in which the display can show this request's own outcome.
  void check(const std::string& mode) {
    status.INVIO1033();
    status.VISUALIZZAZIONE1033(mode);
  }

  StatusState statusState;
  // Stands before `status`, which is given it; both work on the same `statusState`, through which
  // the decoder's `FlagErrore` reaches the display.
  StatusDecoder decoder{context, exchange, statusState, [](const std::string&) { return true; }};
  StatusRequest status{context, exchange, statusState, decoder, services};
  std::map<std::string, std::deque<std::string>> queued;
  std::vector<std::pair<std::int64_t, std::string>> sends;
};

// ---- INVIO1033 ----

TEST_F(StatusBench, RequestWaitsWithTheMenuOffAndLeavesTheTimeOutSet) {
  replies("$1033", {statusReply("0")});
  std::vector<bool> menuDuringWait;
  // Ticks every 5 ms while the reply takes 10, so it samples M61 inside the wait. That it ticks at
  // all shows the loop running meanwhile.
  platform::loop::Timer probe(
      loop(), [&] { menuDuringWait.push_back(main.M61.enabled()); }, 5, true);
  main.Label8(0).setCaption("x");
  status.INVIO1033();
  probe.setEnabled(false);
  // Without a single tick the comparison below would hold for two empty lists and prove nothing.
  ASSERT_FALSE(menuDuringWait.empty());
  EXPECT_EQ(std::vector<bool>(menuDuringWait.size(), false), menuDuringWait);
  EXPECT_TRUE(main.M61.enabled());
  EXPECT_EQ(10000, main.RichiestaNome.interval());
  EXPECT_EQ(kStatusDashes, main.Label8(0).caption());
  EXPECT_EQ(kStatusDashes, main.Label8(1).caption());
  EXPECT_FALSE(statusState.FlagStatoSenzaRisposta);
  EXPECT_EQ("41", fields()[2]);  // the reply stays for other readers
}

TEST_F(StatusBench, BusyRegisterIsAskedOnceMoreAfter1500ms) {
  // The third reply must stay unused: a second busy answer ends the request.
  replies("$1033", {statusReply("996"), statusReply("996"), statusReply("0")});
  const std::int64_t start = now();
  status.INVIO1033();
  // The first reply comes after 10 ms and the pause of 1500 ms starts then, so the second send is
  // at 1510 ms.
  EXPECT_EQ((std::vector<std::int64_t>{start, start + 10 + 1500}), sendTimes("$1033"));
  EXPECT_FALSE(statusState.FlagStatoSenzaRisposta);
}

TEST_F(StatusBench, NoReplyShowsItAndRestoresTheWindow) {
  // Minimized first, so that the restored window is a visible effect of the missing reply.
  main.setWindowState(WindowState::Minimized);
  const std::int64_t start = now();
  status.INVIO1033();
  EXPECT_EQ(start + 10000, now());
  EXPECT_EQ("m25", main.Label8(0).caption());
  EXPECT_EQ("m26", main.Label8(1).caption());
  EXPECT_TRUE(statusState.FlagStatoSenzaRisposta);
  EXPECT_EQ(WindowState::Normal, main.windowState());
  // The pending code is emptied, so a late reply finds no command waiting for it.
  EXPECT_EQ("", state.CodiceComandoInAttesa);
  EXPECT_TRUE(main.M61.enabled());
}

TEST_F(StatusBench, BusyRegisterThatFallsSilentHasNotAnswered) {
  // The first reply carries state 42, so any use of its fields after the silent repeat would show.
  replies("$1033", {statusReply("996", "42"), ""});
  status.INVIO1033();
  EXPECT_TRUE(statusState.FlagStatoSenzaRisposta);
  EXPECT_EQ("m25", main.Label8(0).caption());

  status.VISUALIZZAZIONE1033("1");
  // Not shown as busy from the first reply's fields: shown as no reply.
  EXPECT_FALSE(main.List6.visible());
  EXPECT_TRUE(services.markerCalls.empty());
  EXPECT_EQ("-F|m272", trace.lines.back());
}

// ---- VISUALIZZAZIONE1033 ----

TEST_F(StatusBench, BusyTwiceShowsTheBusyListAndCreatesTheMarker) {
  settings.PrimoPiano = 1;
  main.setWindowState(WindowState::Minimized);
  replies("$1033", {statusReply("996"), statusReply("996")});
  check("1");
  EXPECT_EQ(2u, sendTimes("$1033").size());
  EXPECT_EQ(1, main.List6.listCount());
  EXPECT_EQ("m203", main.List6.list(0));
  EXPECT_TRUE(main.List6.visible());
  EXPECT_FALSE(main.List1.visible());
  EXPECT_FALSE(main.Command1.visible());
  EXPECT_EQ(WindowState::Normal, main.windowState());
  EXPECT_EQ(std::vector<std::string>{"beep"}, console.calls);
  EXPECT_EQ(std::vector<int>{1}, services.markerCalls);
  // The caption is still the initial one, because a busy reply's fiscal state is not shown.
  EXPECT_EQ("FIS ?", main.Label2.caption());
}

TEST_F(StatusBench, MonitorWithoutAnomalyDeletesTheMarker) {
  // Puts the lists as a busy display leaves them, to see that a normal reply swaps them back.
  main.List6.setVisible(true);
  main.List1.setVisible(false);
  replies("$1033", {statusReply("0", "41")});
  check("1");
  EXPECT_EQ("FIS 41 (Monitor)", main.Label2.caption());
  EXPECT_EQ(platform::forms::kBlack, main.Label2.foreColor());
  EXPECT_EQ("M62", enabledMenus());
  EXPECT_EQ("41", statusState.StatoFiscale);
  EXPECT_EQ(41, statusState.StatoFiscaleNumerico);
  EXPECT_FALSE(statusState.FlagErrore);
  EXPECT_EQ(std::vector<int>{0}, services.markerCalls);
  EXPECT_TRUE(main.List1.visible());
  EXPECT_FALSE(main.List6.visible());
  EXPECT_FALSE(main.TimerRecovery.enabled());
}

TEST_F(StatusBench, OpenDocumentStartsTheRecoveryOnAStatusCheck) {
  // With no anomaly seen and mode "1", these two rules are enough to start the recovery.
  settings.Regola_07 = 1;
  settings.Regola_10 = 1;
  replies("$1033", {statusReply("0", "42")});
  check("1");
  EXPECT_EQ("FIS 42 (Scontrino fiscale aperto)", main.Label2.caption());
  EXPECT_EQ(palette::kLightRed, main.Label2.foreColor());
  EXPECT_EQ("M62 M63 M64 M65 M66 M70 M71 M72 M73 M74", enabledMenus());
  EXPECT_TRUE(main.TimerRecovery.enabled());
  EXPECT_EQ(std::vector<std::string>{"10 on"},
            std::vector<std::string>(console.lamps.end() - 1, console.lamps.end()));
  EXPECT_EQ("m20", main.Label8(0).caption());
  EXPECT_EQ("m27", main.Label8(1).caption());
  EXPECT_EQ(palette::kLightRed, main.Label8(1).foreColor());
  EXPECT_TRUE(statusState.FlagErrore);
  // First 0 because the printer is in order, then 1 because a document is open; the last call
  // decides whether the marker is there.
  EXPECT_EQ((std::vector<int>{0, 1}), services.markerCalls);
}

TEST_F(StatusBench, OpenDocumentAfterACommandFileDoesNotStartTheRecovery) {
  // The same rules and reply as in the test before; only mode "2" keeps the recovery from
  // starting.
  settings.Regola_07 = 1;
  settings.Regola_10 = 1;
  replies("$1033", {statusReply("0", "42")});
  check("2");
  EXPECT_FALSE(main.TimerRecovery.enabled());
  EXPECT_EQ(kStatusDashes, main.Label8(0).caption());
  EXPECT_TRUE(statusState.FlagErrore);
  EXPECT_EQ((std::vector<int>{0, 1}), services.markerCalls);
}

TEST_F(StatusBench, OpenDocumentWithAnAnomalySeenStartsTheRecoveryAfterACommandFile) {
  // `Regola_10` is not set: once an anomaly has been seen, `Regola_07` and `Regola_08` decide.
  settings.Regola_07 = 1;
  settings.Regola_08 = 1;
  statusState.FlagAnomaliaVista = 1;
  replies("$1033", {statusReply("0", "42")});
  check("2");
  EXPECT_TRUE(main.TimerRecovery.enabled());
  EXPECT_EQ("m27", main.Label8(1).caption());
}

TEST_F(StatusBench, RunningRecoveryKeepsItsPeriod) {
  settings.Regola_07 = 1;
  settings.Regola_10 = 1;
  int ticks = 0;
  main.TimerRecovery.onTimer = [&] { ++ticks; };
  main.TimerRecovery.setEnabled(true);  // 4000 ms
  // 3000 ms, 10 ms for the reply and 1000 ms more make 4010, just past the period of 4000. A timer
  // started again by the check would not have ticked yet.
  advance(3000);
  replies("$1033", {statusReply("0", "42")});
  check("1");
  EXPECT_EQ(std::find(console.lamps.begin(), console.lamps.end(), "10 on"), console.lamps.end());
  advance(1000);
  EXPECT_EQ(1, ticks);
}

TEST_F(StatusBench, PrinterAnomalyWithoutRecoveryStopsItsTimerAndBeeps) {
  // With this rule at 0 an anomaly switches the timer off, so it is switched on below to make that
  // visible.
  settings.Regola_07 = 0;
  settings.PrimoPiano = 1;
  main.TimerRecovery.setEnabled(true);
  replies("$1033", {statusReply("0", "41", "0", "000020000000")});
  check("1");
  EXPECT_FALSE(main.TimerRecovery.enabled());
  EXPECT_EQ("10 off", console.lamps.back());
  EXPECT_EQ(std::vector<int>{1}, services.markerCalls);
  // The decoding's beeps, then the display's.
  EXPECT_EQ((std::vector<std::string>{"beep", "beep"}), console.calls);
  // The display hides List6 before it decodes the printer status, so it is the decoding that shows
  // it again.
  EXPECT_TRUE(main.List6.visible());
}

TEST_F(StatusBench, OtherModesLeaveMarkerAndTimerAlone) {
  replies("$1033", {statusReply("0", "41", "0", "000020000000")});
  // The decoder sets `FlagErrore` in any mode. Marker and timer stay alone here only because the
  // state is 41; an open document would create the marker in this mode too.
  check("");
  EXPECT_TRUE(services.markerCalls.empty());
  EXPECT_TRUE(statusState.FlagErrore);
}

TEST_F(StatusBench, UnknownFiscalStateHasNoDescription) {
  replies("$1033", {statusReply("0", "50")});
  check("1");
  EXPECT_EQ("FIS 50 ()", main.Label2.caption());
}

TEST_F(StatusBench, NoReplyOnSerialOnlyTraces) {
  settings.ComPort = 1;
  check("1");
  EXPECT_EQ("-F|m272", trace.lines.back());
  // The frame was not queued, so it went to the driver, and no "#100" followed it.
  EXPECT_EQ(std::vector<std::string>{"$1033"}, driver.sent);
  EXPECT_TRUE(services.markerCalls.empty());
}

TEST_F(StatusBench, NoReplyOnLanPollsTheRegister) {
  settings.ComPort = 20;
  answer("#100", frameOf({"100", "0"}), 10);
  check("1");
  EXPECT_EQ((std::vector<std::string>{"$1033", "#100"}), driver.sent);
  // The interval left on the timer shows the poll's own limit, and the timer is off because the
  // answer came.
  EXPECT_EQ(7000, main.RichiestaNome.interval());
  EXPECT_FALSE(main.RichiestaNome.enabled());
}

TEST_F(StatusBench, SilentRegisterIsNotShownWithTheLastStatus) {
  replies("$1033", {statusReply("0", "42"), ""});
  check("1");
  ASSERT_EQ("FIS 42 (Scontrino fiscale aperto)", main.Label2.caption());
  services.markerCalls.clear();
  // Cleared together with the marker calls, so that anything the second check sets can be told
  // from the first one's traces.
  statusState.FlagErrore = false;
  // A frame with other fields comes in between, then the register is silent.
  registerSays(statusReply("996", "45"));
  // Lets the stray busy frame arrive and overwrite the shared fields before the next request.
  // Everything expected below is left from the first check.
  advance(20);
  check("1");
  EXPECT_EQ("FIS 42 (Scontrino fiscale aperto)", main.Label2.caption());
  EXPECT_EQ("42", statusState.StatoFiscale);
  EXPECT_FALSE(main.List6.visible());
  EXPECT_FALSE(statusState.FlagErrore);
  EXPECT_TRUE(services.markerCalls.empty());
}

TEST_F(StatusBench, DisplayErrorIsTraced) {
  // 99999 does not fit the integer that `cint` makes, which raises run-time error 6 inside the
  // display.
  replies("$1033", {statusReply("0", "99999")});
  check("1");
  EXPECT_EQ("-F| -----> Errore in routine VISUALIZZAZIONE1033  6", trace.lines.back());
}

// ---- The recovery's twins ----

struct RecoveryRequestCase {
  const char* name;
  std::vector<std::string> replies;
  // "kept" in this column means that the request left the caller's text alone.
  const char* result;
  int counter;
};

class RecoveryRequestTest : public StatusBench,
                            public ::testing::WithParamInterface<RecoveryRequestCase> {};

TEST_P(RecoveryRequestTest, ResultAndCount) {
  const RecoveryRequestCase& c = GetParam();
  replies("$1033", c.replies);
  // Starting from 2 tells the outcomes apart: 0 is a reset, 3 a further silence, and 1 a reset by
  // the busy reply followed by silence.
  statusState.ContatoreRecoverySenzaRisposta = 2;
  // Off beforehand, because the plain request would switch it on at the end and so give itself
  // away.
  main.M61.setEnabled(false);
  main.Label8(0).setCaption("banner");
  std::string result = "kept";
  status.INVIO1033RECOVERY(result);
  EXPECT_EQ(c.result, result);
  EXPECT_EQ(c.counter, statusState.ContatoreRecoverySenzaRisposta);
  EXPECT_FALSE(main.M61.enabled());
  EXPECT_EQ("banner", main.Label8(0).caption());
}

INSTANTIATE_TEST_SUITE_P(
    Status, RecoveryRequestTest,
    ::testing::Values(RecoveryRequestCase{"Answered", {statusReply("0")}, "", 0},
                      RecoveryRequestCase{"Refused", {statusReply("999")}, "999", 0},
                      RecoveryRequestCase{"Silent", {""}, "kept", 3},
                      RecoveryRequestCase{
                          "BusyThenRefused", {statusReply("996"), statusReply("999")}, "999", 0},
                      RecoveryRequestCase{"BusyThenSilent", {statusReply("996"), ""}, "kept", 1}),
    [](const ::testing::TestParamInfo<RecoveryRequestCase>& info) { return info.param.name; });

TEST_F(StatusBench, RecoveryDisplayShowsTheStateWithoutMarkerTimerOrBanner) {
  // The rules that start the recovery in the plain display, set here to show that this one ignores
  // them.
  settings.Regola_07 = 1;
  settings.Regola_10 = 1;
  settings.PrimoPiano = 1;
  replies("$1033", {statusReply("0", "47", "23")});
  main.Label8(0).setCaption("banner");
  std::string result;
  status.INVIO1033RECOVERY(result);
  status.VISUALIZZAZIONE1033RECOVERY("1");
  EXPECT_EQ("FIS 47 (Sezione aperta)", main.Label2.caption());
  EXPECT_EQ(47, statusState.StatoFiscaleNumerico);
  // Only the recovery's display converts the field at index 3.
  EXPECT_EQ(23, statusState.Campo3StatoNumerico);
  EXPECT_TRUE(statusState.FlagErrore);
  EXPECT_TRUE(services.markerCalls.empty());
  EXPECT_FALSE(main.TimerRecovery.enabled());
  EXPECT_EQ("banner", main.Label8(0).caption());
  EXPECT_TRUE(console.calls.empty());  // no printer anomaly: no beeps
}

TEST_F(StatusBench, RecoveryDisplayBeepsOnAPrinterAnomaly) {
  settings.PrimoPiano = 1;
  replies("$1033", {statusReply("0", "41", "0", "000100000000")});
  std::string result;
  status.INVIO1033RECOVERY(result);
  status.VISUALIZZAZIONE1033RECOVERY("1");
  // Two beeps, as in the plain display: one from the decoding and one from raising the window.
  EXPECT_EQ((std::vector<std::string>{"beep", "beep"}), console.calls);
  EXPECT_TRUE(services.markerCalls.empty());
}

TEST_F(StatusBench, RecoveryDisplayOfABusyRegisterCreatesNoMarker) {
  settings.PrimoPiano = 1;
  replies("$1033", {statusReply("996"), statusReply("996")});
  std::string result;
  status.INVIO1033RECOVERY(result);
  status.VISUALIZZAZIONE1033RECOVERY("1");
  EXPECT_EQ("m203", main.List6.list(0));
  EXPECT_TRUE(main.List6.visible());
  EXPECT_TRUE(services.markerCalls.empty());
}

TEST_F(StatusBench, RecoveryDisplayWithoutReplyDoesNothingMore) {
  main.List6.setVisible(true);
  std::string result;
  status.INVIO1033RECOVERY(result);
  // Drops what the request traced, so that the check below concerns the display alone.
  trace.lines.clear();
  status.VISUALIZZAZIONE1033RECOVERY("1");
  EXPECT_TRUE(trace.lines.empty());
  EXPECT_FALSE(main.List6.visible());
  EXPECT_TRUE(main.List1.visible());
  // Only the request itself was sent; this display does not poll after silence.
  EXPECT_EQ(1u, driver.sent.size());
}

TEST_F(StatusBench, RecoveryDisplayErrorIsTracedWithItsInput) {
  // The fiscal state is valid, so the error comes from the field at index 3, which the plain
  // display would not convert.
  replies("$1033", {statusReply("0", "41", "99999")});
  std::string result;
  status.INVIO1033RECOVERY(result);
  status.VISUALIZZAZIONE1033RECOVERY("1");
  EXPECT_EQ((std::vector<std::string>{"-F| -----> Errore in routine VISUALIZZAZIONE1033RECOVERY  6",
                                      "-F|        Input = 1"}),
            std::vector<std::string>(trace.lines.end() - 2, trace.lines.end()));
}

}  // namespace
}  // namespace kevarun::testing
