// The built program without a window, operated from a shell through its
// control channel (kevarun --click, --show, --answer), against the register
// simulator as its own process on loopback TCP: an instance that waits for
// the operator connects on his click, and a receipt left open by a link
// that dropped mid-file is voided from the shell, after which the shop's
// files are answered again. Real time; every wait has a ceiling.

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
  ASSERT_TRUE(poll(kConnectCeilingMs, [&] {
    return fs::exists(program_ / "Lock" / "kevarun-1.sock");
  })) << readHostFile(work_ / "kevarun.log");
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

}  // namespace
}  // namespace e2e
