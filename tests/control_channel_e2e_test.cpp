// The built program without a window, operated from a shell through its
// control channel (kevarun --click, --set, --key, --show, --answer), against
// the register simulator as its own process on loopback TCP: an instance
// that waits for the operator connects on his click, a receipt left open by
// a link that dropped mid-file is voided from the shell, after which the
// shop's files are answered again, reports are extracted through the report
// window, a setting is changed and saved through the settings window, and
// every window the operator can open is shown while it is open. Real time;
// every wait has a ceiling.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "tests/host_files.h"
#include "tests/kevarun_process.h"
#include "tests/sim_process.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kConnectCeilingMs = 60000;
constexpr int kCommandCeilingMs = 60000;
constexpr int kAnswerCeilingMs = 60000;
constexpr int kPollMs = 50;

/// What a control command printed, and how it ended.
struct CommandRun {
  int exitCode = -1;
  std::string output;
};

class ControlChannelEndToEnd : public ::testing::Test {
 protected:
  ControlChannelEndToEnd() : work_(makeWorkFolder("kevarun_channel_e2e_")) {
    root_ = work_ / "machine";
    program_ = root_ / "drive_c" / "KR";
    installProgramFolder(program_);
  }
  ~ControlChannelEndToEnd() override {
    instance_.reset();
    std::error_code ignored;
    fs::remove_all(work_, ignored);
  }

  /// Runs the loop (the simulator's output among it) until `done`, looked
  /// at every 50 ms, or the ceiling.
  bool poll(int ceilingMs, const std::function<bool()>& done) {
    return waitFor(loop_, ceilingMs, done, kPollMs);
  }

  KevarunLaunch launch(std::vector<std::string> options, const std::string& logName) {
    return {.executable = kevarunPath(),
            .machineRoot = root_.string(),
            .programFolder = "C:\\KR",
            .argument = "1",
            .options = std::move(options),
            .log = work_ / logName};
  }
  /// Starts instance 1 with the example settings, the simulator's port and
  /// `AutoStart`.
  void startInstance(SimProcess& sim, int autoStart) {
    writeHostFile(program_ / "ConfigKR.ini",
                  exampleSettings({{"LanPort", std::to_string(sim.tcpPort())},
                                   {"AutoStart", std::to_string(autoStart)}}));
    instance_ = std::make_unique<KevarunProcess>(launch({}, "kevarun.log"));
  }
  /// `kevarun OPTIONS 1` from another shell, while the instance runs.
  CommandRun command(std::vector<std::string> options) {
    const std::string logName = "command" + std::to_string(++commands_) + ".log";
    KevarunProcess client(launch(std::move(options), logName));
    EXPECT_TRUE(poll(kCommandCeilingMs, [&] { return client.exitCode().has_value(); }));
    return {client.exitCode().value_or(-1), readHostFile(work_ / logName)};
  }
  std::string trace() const { return readHostFile(program_ / "Trace.txt"); }
  /// The instance listens on its control socket.
  bool waitForChannel() {
    return poll(kConnectCeilingMs, [&] { return fs::exists(program_ / "Lock" / "kevarun-1.sock"); });
  }
  /// Runs `kevarun OPTIONS 1` and expects it done with `printed` in its output.
  void expectDone(std::vector<std::string> options, const std::string& printed = "") {
    std::string what;
    for (const std::string& option : options) what += option + " ";
    const CommandRun run = command(std::move(options));
    EXPECT_EQ(run.exitCode, 0) << what << run.output;
    EXPECT_NE(run.output.find(printed), std::string::npos) << what << run.output;
  }
  /// --show's text of the window `name`: its heading line and what follows
  /// up to the next window; empty when it is not shown.
  std::string shownWindow(const std::string& name) {
    const CommandRun shown = command({"--show"});
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    const std::size_t at = shown.output.find("\n" + name + ": \"");
    if (at == std::string::npos) return {};
    return shown.output.substr(at + 1, shown.output.find("\n\n", at + 1) - at - 1);
  }
  int connections() const {
    const std::string text = trace();
    int count = 0;
    for (std::size_t at = 0;
         (at = text.find("Connessione con ECR stabilita", at)) != std::string::npos; ++at) {
      ++count;
    }
    return count;
  }
  /// Drops a command file and returns its answer once it is there.
  std::string answerTo(const std::string& name, const std::string& text) {
    const fs::path out = dropCommandFile(program_, name, text);
    EXPECT_TRUE(poll(kAnswerCeilingMs, [&] { return commandFileAnswered(program_, name); }))
        << name << " not answered; trace:\n"
        << trace();
    return readHostFile(out);
  }

  platform::loop::RealClock clock_;
  platform::loop::EventLoop loop_{clock_};
  fs::path work_;
  fs::path root_;
  fs::path program_;
  std::unique_ptr<KevarunProcess> instance_;
  int commands_ = 0;
};

TEST_F(ControlChannelEndToEnd, AnInstanceWithoutAutoStartConnectsOnTheOperatorsClick) {
  SimProcess sim(loop_, {"--tcp", "0"});
  startInstance(sim, 0);
  ASSERT_TRUE(waitForChannel()) << readHostFile(work_ / "kevarun.log");
  EXPECT_NE(readHostFile(work_ / "kevarun.log")
                .find("the register waits for the operator; connect it with: kevarun --click M2 1"),
            std::string::npos)
      << readHostFile(work_ / "kevarun.log");
  EXPECT_FALSE(instance_->exitCode()) << "it runs and waits";
  EXPECT_EQ(connections(), 0);

  const CommandRun click = command({"--click", "M2"});
  EXPECT_EQ(click.exitCode, 0) << click.output;
  EXPECT_EQ(connections(), 1) << trace();
  const CommandRun shown = command({"--show"});
  EXPECT_EQ(shown.exitCode, 0) << shown.output;
  EXPECT_NE(shown.output.find("Picture2: green"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("Label2: \"FIS 41"), std::string::npos) << shown.output;

  // A second copy is refused before it touches anything: the socket stays
  // the running copy's.
  KevarunProcess second(launch({}, "second.log"));
  ASSERT_TRUE(poll(kCommandCeilingMs, [&] { return second.exitCode().has_value(); }));
  EXPECT_EQ(second.exitCode(), 3) << readHostFile(work_ / "second.log");
  EXPECT_EQ(command({"--show"}).exitCode, 0);

  // Clicks the window would refuse are refused, and say why.
  const CommandRun again = command({"--click", "M2"});
  EXPECT_EQ(again.exitCode, 7);
  EXPECT_NE(again.output.find("M2 takes no click now"), std::string::npos) << again.output;

  instance_->signal(SIGTERM);
  ASSERT_TRUE(poll(kCommandCeilingMs, [&] { return instance_->exitCode().has_value(); }));
  EXPECT_EQ(instance_->exitCode(), 0);
  EXPECT_FALSE(fs::exists(program_ / "Lock" / "kevarun-1.sock")) << "the socket goes with it";
  const CommandRun gone = command({"--show"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_NE(gone.output.find("no instance listens on"), std::string::npos) << gone.output;
}

TEST_F(ControlChannelEndToEnd, AReceiptLeftOpenByALostLinkIsVoidedFromTheShell) {
  SimProcess sim(loop_, {"--tcp", "0", "--verbose"});
  startInstance(sim, 1);
  ASSERT_TRUE(poll(kConnectCeilingMs, [&] { return connections() == 1; })) << trace();

  // The link goes at line 4 of a receipt; the file is answered KO and the
  // bridge's link retry connects again, to a register with the receipt open.
  sim.control("drop-on 1303 once");
  const std::string interrupted = answerTo("MID.txt",
                                           "1301;ART MID 1;100;1;1\r\n"
                                           "1301;ART MID 2;100;1;1\r\n"
                                           "1303;NOTA\r\n"
                                           "1320;0;1\r\n");
  EXPECT_NE(interrupted.find("\r\nESITO : KO.\r\n"), std::string::npos) << interrupted;
  ASSERT_TRUE(poll(kConnectCeilingMs, [&] { return connections() == 2; })) << trace();
  EXPECT_NE(sim.show().find("; fiscal 42/"), std::string::npos) << sim.show();
  const std::string refused = answerTo("REFUSED.txt", "1301;ART NO;100;1;1\r\n1320;0;1\r\n");
  EXPECT_NE(refused.find("NON PROCESSATO"), std::string::npos) << refused;

  // The operator voids the receipt from the shell.
  const CommandRun voided = command({"--click", "M63"});
  EXPECT_EQ(voided.exitCode, 0) << voided.output << trace();
  const std::string state = sim.show();
  EXPECT_NE(state.find("; fiscal 41/"), std::string::npos) << state;
  EXPECT_NE(state.find("; voided 1"), std::string::npos) << state;
  EXPECT_EQ(sim.framesReceived("1324"), 1);
  EXPECT_NE(trace().find(" -----> Canale di controllo : click M63"), std::string::npos);

  // And the shop's next file is served.
  const std::string after = answerTo("AFTER.txt", "1301;ART OK;100;1;1\r\n1320;0;1\r\n");
  EXPECT_NE(after.find("\r\nESITO : OK.\r\n"), std::string::npos) << after << trace();
  EXPECT_EQ(sim.framesReceived("1301;ART MID 1;"), 1) << "nothing of the lost file again";
}

TEST_F(ControlChannelEndToEnd, ReportsAreExtractedThroughTheReportWindow) {
  SimProcess sim(loop_, {"--tcp", "0", "--verbose"});
  startInstance(sim, 1);
  ASSERT_TRUE(poll(kConnectCeilingMs, [&] { return connections() == 1; })) << trace();
  sim.control("report 10 CHIUSURA|TOTALE 12,50");
  sim.control("report 4 REPARTI");

  expectDone({"--click", "M7"}, "opened RapportiGest\n");
  EXPECT_NE(shownWindow("RapportiGest").find("(modal)\nCheck1: [ ] \"Z10\""), std::string::npos)
      << shownWindow("RapportiGest");
  const CommandRun blocked = command({"--click", "M61"});
  EXPECT_EQ(blocked.exitCode, 7) << "the main window is blocked under the modal window";

  expectDone({"--set", "RapportiGest.Check1", "1"});  // Z10
  expectDone({"--set", "RapportiGest.Check6", "1"});  // Z4
  EXPECT_NE(shownWindow("RapportiGest").find("Check6: [x] \"Z4\""), std::string::npos);
  expectDone({"--click", "RapportiGest.Command1"});
  EXPECT_NE(readHostFile(program_ / "KR_OUT" / "Rapporto_10.txt").find("TOTALE 12,50"),
            std::string::npos)
      << trace();
  EXPECT_TRUE(fs::exists(program_ / "KR_OUT" / "Rapporto_4.txt")) << trace();
  EXPECT_EQ(sim.framesReceived("1084;10"), 1) << "deleted from the register after the copy";

  expectDone({"--click", "RapportiGest.Command2"});
  EXPECT_EQ(shownWindow("RapportiGest"), "") << "closed";
  expectDone({"--click", "M61"});  // the main window takes clicks again
  EXPECT_NE(trace().find(" -----> Canale di controllo : set RapportiGest.Check1 1"),
            std::string::npos);
}

TEST_F(ControlChannelEndToEnd, ASettingIsChangedThroughTheSettingsWindowAndSaved) {
  SimProcess sim(loop_, {"--tcp", "0"});
  startInstance(sim, 0);
  ASSERT_TRUE(waitForChannel()) << readHostFile(work_ / "kevarun.log");

  expectDone({"--click", "M1"}, "opened Configurazione\n");
  expectDone({"--click", "Configurazione.Command11"});  // the page of the start-up settings
  const std::string page = shownWindow("Configurazione");
  EXPECT_NE(page.find("Text1: \"500\""), std::string::npos) << page;
  expectDone({"--set", "Configurazione.Text1", "2500"});
  expectDone({"--set", "Configurazione.Check2", "1"});  // connect at the start
  const CommandRun wrong = command({"--set", "Configurazione.Check2", "yes"});
  EXPECT_EQ(wrong.exitCode, 7);
  EXPECT_NE(wrong.output.find("Check2 is a check box: give 1 or 0"), std::string::npos)
      << wrong.output;
  expectDone({"--click", "Configurazione.Command10"});  // back from the page
  expectDone({"--click", "Configurazione.Command2"});   // "Salva"
  EXPECT_EQ(shownWindow("Configurazione"), "") << "saved and closed";

  const std::string ini = readHostFile(program_ / "ConfigKR.ini");
  EXPECT_NE(ini.find("FreqTimer=2500"), std::string::npos) << ini;
  EXPECT_NE(ini.find("AutoStart=1"), std::string::npos) << ini;
}

TEST_F(ControlChannelEndToEnd, EveryWindowIsShownWhileItIsOpen) {
  SimProcess sim(loop_, {"--tcp", "0"});
  startInstance(sim, 0);
  ASSERT_TRUE(waitForChannel()) << readHostFile(work_ / "kevarun.log");
  writeHostFile(program_ / "KR_OUT" / "old.out", "x");

  // The settings window and the USB window above it.
  expectDone({"--click", "M1"}, "opened Configurazione\n");
  EXPECT_NE(shownWindow("Configurazione").find("(modal)\n"), std::string::npos);
  expectDone({"--set", "Configurazione.Option3(1)", "1"});  // USB: its advanced button
  expectDone({"--click", "Configurazione.Command7"}, "opened UsbSpeciali\n");
  EXPECT_NE(shownWindow("UsbSpeciali").find("Option1(0): (o)"), std::string::npos)
      << shownWindow("UsbSpeciali");
  EXPECT_EQ(command({"--click", "Configurazione.Command1"}).exitCode, 7) << "under the USB window";
  expectDone({"--click", "UsbSpeciali.Command2"});
  expectDone({"--click", "Configurazione.Command1"});

  // The folder files, with a file of the output folder ticked and deleted.
  expectDone({"--click", "M67"}, "opened GestioneFolder\n");
  expectDone({"--click", "GestioneFolder.Command1(1)"});
  EXPECT_NE(shownWindow("GestioneFolder").find("  [ ] old.out"), std::string::npos)
      << shownWindow("GestioneFolder");
  expectDone({"--set", "GestioneFolder.List1", "[x] old.out"});
  expectDone({"--click", "GestioneFolder.Command2"});
  EXPECT_FALSE(fs::exists(program_ / "KR_OUT" / "old.out"));
  expectDone({"--click", "GestioneFolder.Command4"});

  // The access code, typed as asterisks into its prompt and its trace, then
  // the diagnostic window beside the main window.
  expectDone({"--key", "Ctrl+Alt+D"}, "opened Pwd\n");
  expectDone({"--set", "Pwd.Text1", "QKQKQK"});
  EXPECT_NE(shownWindow("Pwd").find("Text1: \"******\""), std::string::npos);
  expectDone({"--click", "Pwd.Command1"});
  const std::string diagnostic = shownWindow("Debug_Info");
  EXPECT_NE(diagnostic.find("Label3(0): \"RicercaFileInfolder\""), std::string::npos)
      << diagnostic;
  EXPECT_EQ(diagnostic.find("(modal)"), std::string::npos);
  expectDone({"--click", "Debug_Info.Command1"});
  EXPECT_NE(shownWindow("Debug_Info").find("StatoECR.Collegamento   = False"), std::string::npos);
  expectDone({"--click", "Debug_Info.U1"});
  EXPECT_EQ(shownWindow("Debug_Info"), "");
  EXPECT_NE(trace().find(" -----> Canale di controllo : set Pwd.Text1 ******"), std::string::npos);
  EXPECT_EQ(trace().find("QKQKQK"), std::string::npos) << "the code is never traced";
}

}  // namespace
}  // namespace e2e
