#pragma once
// Test bench for the connection set-up: the link bench of
// link_test_fixture.h with the real driver control talking to the register
// simulator in-process (ecrsim::simulatedTransports), in virtual time, and
// fakes of what the set-up calls outside the link: the console's test flag
// and client listener, the status request (a real "$1033" exchange), and the
// conversion data lines of the settings trace.
//
// Verbs: registerIs(model) picks the simulated register; connect() runs
// ATTIVACONNESSIONE (connectEnds() when the program may end); fileLines()
// and traceAndList() read what the set-up traced; expectGolden() compares
// with a file of testdata/ (KEVARUN_UPDATE_GOLDEN=1 rewrites it).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "kevarun/driver/zen_c.h"
#include "kevarun/link/connection_setup.h"
#include "kevarun/link/link_test_fixture.h"
#include "platform/forms/program_end.h"
#include "tools/ecrsim/endpoint.h"
#include "tools/ecrsim/model_profile.h"
#include "tools/ecrsim/register.h"
#include "tools/ecrsim/simulated_transport.h"

namespace kevarun::testing {

/// The console's part: the test flag, and the listener as a list of ports
/// listened on; `listenError` makes the next listen raise that number.
class FakeSetupConsole : public ConnectionConsolePort {
 public:
  bool FlagTest() const override { return testMode; }
  void listen(std::int32_t LocalPort) override {
    if (listenError) throw VbError(*listenError);
    ports.push_back(LocalPort);
  }

  bool testMode = false;
  std::optional<int> listenError;
  std::vector<std::int32_t> ports;
};

/// The status request as the command-file processing makes it, reduced to
/// its exchange; the displays are noted in `calls`.
class FakeStatusRequest : public CommandsPort {
 public:
  FakeStatusRequest(Exchange& exchange, LinkTrace& trace) : exchange_(exchange), trace_(trace) {}
  void INVIO1033() override {
    calls.push_back("INVIO1033");
    exchange_.INVIAEATTENDI(
        {.Trama = "$1033",
         .Codice = "1033",
         .Timeout = 10000,
         .trace = SendLine::with(trace_.flags().FlagTraceLista, trace_.flags().FlagTraceFile)});
  }
  void VISUALIZZAZIONE1033(const std::string& mode) override {
    calls.push_back("VISUALIZZAZIONE1033 " + mode);
  }
  void INVIO1033RECOVERY(std::string&) override { calls.push_back("INVIO1033RECOVERY"); }
  void VISUALIZZAZIONE1033RECOVERY(const std::string&) override {
    calls.push_back("VISUALIZZAZIONE1033RECOVERY");
  }

  std::vector<std::string> calls;

 private:
  Exchange& exchange_;
  LinkTrace& trace_;
};

/// The two information lines of the conversion data files.
class FakeDbConvLines : public DbConvInfoPort {
 public:
  explicit FakeDbConvLines(LinkTrace& trace) : trace_(trace) {}
  void ESTRAIINFODBCONV(const std::string&) override {
    trace_.fileLine(" DB CMD XML     : 0103    --- 5E21  (OK)");
    trace_.fileLine(" DB PAR XML     : 1.03 --- 2A10  (OK)");
  }

 private:
  LinkTrace& trace_;
};

class SetupBench : public LinkBench {
 public:
  SetupBench() {
    sendFrame = [this](const std::string& f) { return zen.SendFrame(f); };
    zen.FRAMEMESSAGE = [this](int unused, const std::string& f) {
      handler.ZenC1_FRAMEMESSAGE(unused, f);
    };
    zen.CmdRejected = [this] { handler.ZenC1_CmdRejected(); };
    zen.CmdError = [this] { handler.ZenC1_CmdError(); };
    main.PausaCmd.onTimer = [this] {
      main.PausaCmd.setEnabled(false);
      console.timerLampChanged(MainWindow::kLampPausaCmd, false);
    };
    settings.ComPort = 20;
    settings.LanAdd = "127.0.0.1";
    settings.LanPort = "9100";
    settings.PortSettings = "9600,N,8,1";
    settings.PID = "0A1F";
    settings.STCP_Porta = "9999";
    registerIs(model("basic", "KV110"));
  }
  ~SetupBench() override { zen.ChannelOpen(false); }

  /// A built-in profile of the simulator that identifies itself as `ident`.
  static ecrsim::ModelProfile model(const std::string& profile, const std::string& ident) {
    std::optional<ecrsim::ModelProfile> p = ecrsim::findProfile(profile);
    EXPECT_TRUE(p) << profile;
    ecrsim::ModelProfile m = p.value_or(ecrsim::ModelProfile{});
    m.identification = ident;
    return m;
  }
  void registerIs(const ecrsim::ModelProfile& m) { reg.setModel(m); }

  void connect() { setup.ATTIVACONNESSIONE(); }
  /// A connected link to an idle register (as a successful set-up leaves
  /// it), without the set-up's exchanges.
  void connected() {
    zen.ChannelNumber(settings.ComPort);
    zen.ChannelParameters(settings.LanAdd + "," + settings.LanPort);
    zen.ChannelOpen(true);
    state.StatoECR.Collegamento = true;
    state.PosizioneChiave = "COM";
  }
  /// Lets time pass until the recovery is off and the link idle, at most
  /// `limitMs`; false when it still ran then.
  bool runUntilIdle(int limitMs = 600000) {
    const std::int64_t end = now() + limitMs;
    while (now() < end) {
      advance(1000);
      if (!main.TimerRecovery.enabled() && !exchange.busy()) return true;
    }
    return false;
  }
  /// Codes the register received since `from` (an index into them), the
  /// status requests, beeps and "#502" left out.
  std::vector<std::string> operationCodes(std::size_t from = 0) const {
    std::vector<std::string> out;
    const std::vector<std::string> all = reg.receivedCodes();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i] != "1033" && all[i] != "612" && all[i] != "502") out.push_back(all[i]);
    }
    return out;
  }
  /// Runs the set-up; true when it ended the program.
  bool connectEnds() {
    try {
      setup.ATTIVACONNESSIONE();
    } catch (const platform::forms::ProgramEnd&) {
      return true;
    }
    return false;
  }

  /// The texts traced to the file, in order.
  std::vector<std::string> fileLines() const {
    std::vector<std::string> out;
    for (const std::string& line : trace.lines) {
      if (line.size() > 2 && line[1] == 'F') out.push_back(line.substr(3));
    }
    return out;
  }
  bool traced(const std::string& fileLine) const {
    const std::vector<std::string> lines = fileLines();
    return std::find(lines.begin(), lines.end(), fileLine) != lines.end();
  }
  /// Every trace call ("LF|text", see RecordingTrace), then the items added
  /// to the trace list directly.
  std::string traceAndList() const {
    std::string out = "# trace: list/file|text\n";
    for (const std::string& line : trace.lines) out += line + "\n";
    out += "# List1\n";
    for (const std::string& item : listItems()) out += item + "\n";
    return out;
  }
  /// Codes the register received, in order.
  std::vector<std::string> codes() const { return reg.receivedCodes(); }

  void expectGolden(const std::string& name, const std::string& actual) {
    const std::filesystem::path path =
        std::filesystem::path(__FILE__).parent_path() / "testdata" / name;
    if (std::getenv("KEVARUN_UPDATE_GOLDEN")) {
      std::ofstream(path, std::ios::binary) << actual;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << path;
    const std::string expected(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(expected, actual) << "golden " << name;
  }

  ecrsim::Register reg;
  ecrsim::Endpoint endpoint{reg, loop()};
  driver::ZenC zen{loop(), ecrsim::simulatedTransports(endpoint, loop())};

  ConnectionState connection;
  StatusState status;
  PollState polls;
  std::int16_t CodiceLingua = 0;
  FakeSetupConsole setupConsole;
  FakeStatusRequest commands{exchange, trace};
  FakeDbConvLines dbConv{trace};
  /// Settings saves of a refused model, as "ComPort=<n>".
  std::vector<std::string> saves;
  ConnectionSetup setup{context,
                        exchange,
                        zen,
                        connection,
                        {status, polls, CodiceLingua},
                        {setupConsole, commands, dbConv, services, [this] {
                           saves.push_back("ComPort=" + std::to_string(settings.ComPort));
                         }}};
};

}  // namespace kevarun::testing
