#pragma once
// Test bench for the link: a virtual-time loop, the main window, the settings,
// a message table whose text n is "m<n>", a recording trace, fake console,
// command files and link services, a fake driver control, and the exchange and
// frame handler wired to them as the program wires them.
//
// Verbs: registerSays(frame, afterMs) delivers a frame from the register;
// answer(frame, reply, afterMs) scripts the reply to a frame sent; send(...)
// runs one exchange; advance(ms) lets virtual time pass.

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kevarun/basic/vb_error.h"
#include "kevarun/link/exchange.h"
#include "kevarun/link/frame_handler.h"
#include "kevarun/link/link_state.h"
#include "kevarun/window/window_host_test_util.h"
#include "platform/forms/forms_test_util.h"

namespace kevarun::testing {

/// Trace lines as "<V><F>|text": V "L" for the list, F "F" for the file,
/// "-" where the line does not go ("LF| R:#550!0", "-F| -----> ...").
class RecordingTrace : public LinkTrace {
 public:
  void SCRIVITRACE(bool Visualizza, bool SuFile, std::string_view Testo, int Livello) override {
    if (Testo.empty()) return;
    std::string line = std::string(Visualizza ? "L" : "-") + (SuFile ? "F" : "-") + "|";
    if (Livello != 0) line += "level " + std::to_string(Livello) + "|";
    lines.push_back(line + std::string(Testo));
  }
  TraceFlags& flags() override { return switches; }

  TraceFlags switches;
  std::vector<std::string> lines;
};

/// Console calls as texts ("Termina", "client SPENTO ECR.", "beep"); lamps
/// apart as "<n> on" / "<n> off".
class FakeConsole : public ConsolePort {
 public:
  void M3_Click() override {
    calls.push_back("Termina");
    if (onDisconnect) onDisconnect();
  }
  void sendToClient(const std::string& text) override {
    if (!clientConnected) throw VbError(kErrSocketState);
    calls.push_back("client " + text);
  }
  void timerLampChanged(int lamp, bool enabled) override {
    lamps.push_back(std::to_string(lamp) + (enabled ? " on" : " off"));
  }
  void TRIPLOBEEP() override { calls.push_back("beep"); }
  bool operatorWindow() const override { return window; }
  void linkLost(const std::string& detail) override { lost.push_back(detail); }

  std::vector<std::string> calls;
  std::vector<std::string> lamps;
  /// The details of the lost links reported.
  std::vector<std::string> lost;
  bool clientConnected = true;
  /// An operator's window is there (false: a run as a service).
  bool window = true;
  /// What "Termina" does besides being noted (by default what the real one
  /// does to the link state: the connection ends).
  std::function<void()> onDisconnect;
};

class FakeCommandFiles : public CommandFilesPort {
 public:
  void dropQueuedCommandFiles() override {
    ++dropped;
    if (fileAlreadyGone) throw VbError(kErrFileNotFound);
  }

  int dropped = 0;
  bool fileAlreadyGone = false;
};

class FakeLinkServices : public LinkServices {
 public:
  void GESTIONEFILESTATUS(int Azione) override {
    markerCalls.push_back(Azione);
    if (markerFails) throw VbError(kErrPathNotFound);
  }
  std::vector<std::string> CodiciCassetto(const std::string& ModelloECR) override {
    auto it = drawerCodes.find(ModelloECR);
    return it == drawerCodes.end() ? std::vector<std::string>{} : it->second;
  }

  std::vector<int> markerCalls;
  bool markerFails = false;
  std::map<std::string, std::vector<std::string>> drawerCodes;
};

/// The driver control: records the frames sent and delivers the register's
/// frames through the loop, as the real control posts its events.
class FakeDriver {
 public:
  explicit FakeDriver(platform::loop::EventLoop& loop) : loop_(loop) {}

  bool SendFrame(const std::string& frame) {
    sent.push_back(frame);
    if (failSend) throw VbError(kErrDeviceUnavailable);
    if (refuse) return false;
    auto it = script.find(frame);
    if (it != script.end()) {
      for (const auto& [reply, afterMs] : it->second) deliver(reply, afterMs);
    }
    return true;
  }

  /// Delivers `frame` as FRAMEMESSAGE `afterMs` of loop time from now.
  void deliver(std::string frame, int afterMs) {
    auto timer = std::make_unique<platform::loop::Timer>(loop_);
    platform::loop::Timer* raw = timer.get();
    raw->setHandler([this, raw, frame = std::move(frame)] {
      raw->setEnabled(false);
      if (FRAMEMESSAGE) FRAMEMESSAGE(0, frame);
    });
    raw->setInterval(afterMs > 0 ? afterMs : 1);
    raw->setEnabled(true);
    deliveries_.push_back(std::move(timer));
  }

  std::function<void(int, const std::string&)> FRAMEMESSAGE;
  std::vector<std::string> sent;
  /// Frames sent -> replies with their delays, delivered at every send.
  std::map<std::string, std::vector<std::pair<std::string, int>>> script;
  bool failSend = false;
  /// SendFrame refuses every frame, as the control does on a closed channel.
  bool refuse = false;

 private:
  platform::loop::EventLoop& loop_;
  std::vector<std::unique_ptr<platform::loop::Timer>> deliveries_;
};

/// A frame of the given field texts ({"1033", "0", "41"}).
inline std::string frameOf(std::initializer_list<std::string_view> fields) {
  std::string frame;
  for (std::string_view field : fields) frame += CODIFICACAMPO(field);
  return frame;
}

class LinkBench : public ::testing::Test {
 public:  // table rows reach the bench through plain functions
  LinkBench() {
    for (int n = 0; n < ElencoMessaggi::count; ++n) messages.set(n, "m" + std::to_string(n));
    main.load();
    main.show();
    console.onDisconnect = [this] { state.StatoECR.Collegamento = false; };
    driver.FRAMEMESSAGE = [this](int unused, const std::string& frame) {
      handler.ZenC1_FRAMEMESSAGE(unused, frame);
    };
  }

  platform::loop::EventLoop& loop() { return forms.loop; }
  /// Virtual milliseconds since the bench was made.
  std::int64_t now() const { return forms.clock.nowMs(); }
  void advance(int ms) { forms.advance(ms); }

  void registerSays(std::string frame, int afterMs = 0) {
    driver.deliver(std::move(frame), afterMs);
  }
  /// Scripts the register's reply to `frame`, `afterMs` after each send.
  void answer(const std::string& frame, std::string reply, int afterMs) {
    driver.script[frame].push_back({std::move(reply), afterMs});
  }
  /// One exchange with the usual trace switches for the " S:" line.
  bool send(const std::string& frame, const std::string& code, std::optional<int> timeout = {}) {
    return exchange.INVIAEATTENDI(
        {.Trama = frame,
         .Codice = code,
         .Timeout = timeout,
         .trace = SendLine::with(trace.switches.FlagTraceLista, trace.switches.FlagTraceFile)});
  }
  const std::array<std::string, kCampiRispostaSize>& fields() const {
    return state.frame.CampiRisposta;
  }
  std::vector<std::string> listItems() const {
    std::vector<std::string> items;
    for (int i = 0; i < main.List1.listCount(); ++i) items.push_back(main.List1.list(i));
    return items;
  }

  platform::forms::FormsBench forms;
  platform::loop::Timer ceiling{forms.loop,
                                [] { throw std::runtime_error("test wait reached its ceiling"); },
                                24 * 3600 * 1000, true};
  FakeWindowHost windowHost;
  MainWindow main{forms.desktop, windowHost};
  ParametriConfigurazione settings;
  ElencoMessaggi messages;
  RecordingTrace trace;
  FakeConsole console;
  FakeCommandFiles commandFiles;
  FakeLinkServices services;
  LinkState state;
  FakeDriver driver{forms.loop};
  LinkContext context{forms.loop, state, main, settings, messages, trace, console};
  /// Where the exchange sends: the fake driver, unless a test puts the real
  /// driver control in its place.
  std::function<bool(const std::string&)> sendFrame = [this](const std::string& f) {
    return driver.SendFrame(f);
  };
  Exchange exchange{context, [this](const std::string& f) { return sendFrame(f); }};
  FrameHandler handler{context, exchange, commandFiles, services};
};

}  // namespace kevarun::testing
