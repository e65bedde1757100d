// The built program `kevarun` taking command files as the shop software
// leaves them, against the register simulator `ecrsim` as its own process:
// a program folder that is a host folder (the program file copied into it,
// no KEVARUN_PROGRAM_FOLDER), a file its writer keeps open and writes over
// several polls, and the program killed right after the payment of a
// receipt and started again. Real time; every wait has a ceiling.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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

constexpr int kStartCeilingMs = 60000;
/// The poll's period in these tests.
constexpr int kFreqTimerMs = 500;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

std::vector<std::string> regularFilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

/// A receipt of `sales` sale lines tagged `tag`, then its payment.
std::string receipt(const std::string& tag, int sales) {
  std::string text;
  for (int n = 1; n <= sales; ++n)
    text += "1301;ART " + tag + " " + std::to_string(n) + ";100;1;1\r\n";
  return text + "1320;0;1\r\n";
}

class IntakeEndToEnd : public ::testing::Test {
 protected:
  IntakeEndToEnd() {
    work_ = makeWorkFolder("kevarun_intake_e2e_");
    // The program folder is a host folder: the program file lies in it.
    program_ = work_ / "kr";
    installProgramFolder(program_);
    fs::copy_file(kevarunPath(), program_ / "kevarun");
    sim_ = std::make_unique<SimProcess>(
        loop_, std::vector<std::string>{"--tcp", "0", "--model", "basic", "--verbose"});
    writeHostFile(program_ / "ConfigKR.ini",
                  exampleSettings({{"LanPort", std::to_string(sim_->tcpPort())},
                                   {"AutoStart", "1"},
                                   {"FreqTimer", std::to_string(kFreqTimerMs)}}));
  }
  ~IntakeEndToEnd() override {
    kevarun_.reset();
    sim_.reset();
    std::error_code ignored;
    fs::remove_all(work_, ignored);
  }

  /// Starts the copied program and waits until the register is connected.
  void startKevarun(const std::string& logName) {
    kevarun_ = std::make_unique<KevarunProcess>(
        KevarunLaunch{.executable = (program_ / "kevarun").string(),
                      .machineRoot = (work_ / "machine").string(),
                      .programFolder = std::nullopt,
                      .log = work_ / logName});
    const int connectionsBefore = count(trace(), "Connessione con ECR stabilita");
    ASSERT_TRUE(
        poll(kStartCeilingMs,
             [&] { return count(trace(), "Connessione con ECR stabilita") > connectionsBefore; }))
        << readHostFile(work_ / logName) << trace();
  }

  /// Runs the loop until `done` (looked at every 50 ms) or the ceiling.
  bool poll(int ceilingMs, const std::function<bool()>& done) {
    platform::loop::Timer ticker(
        loop_, [] {}, kLookEveryMs, true);
    return waitFor(loop_, ceilingMs, done);
  }
  void runFor(int ms) {
    poll(ms, [] { return false; });
  }

  /// Writes a command file aside and renames it in.
  void drop(const std::string& name, const std::string& text) {
    writeHostFile(program_ / "staging.tmp", text);
    fs::rename(program_ / "staging.tmp", program_ / "KR_IN" / name);
  }
  /// Waits for the answer `name` ("A.out") and returns it.
  std::string answer(const std::string& name) {
    EXPECT_TRUE(poll(kAnswerCeilingMs, [&] { return fs::exists(program_ / "KR_OUT" / name); }))
        << name << " not answered; trace:\n"
        << trace();
    runFor(300);  // the answer is written whole by then
    return readHostFile(program_ / "KR_OUT" / name);
  }
  std::string trace() const { return readHostFile(program_ / "Trace.txt"); }

  platform::loop::RealClock clock_;
  platform::loop::EventLoop loop_{clock_};
  fs::path work_;
  fs::path program_;
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<KevarunProcess> kevarun_;
};

TEST_F(IntakeEndToEnd, HostProgramFolderAnswersTheExampleReceipt) {
  startKevarun("kevarun.log");
  drop("scontrino.txt",
       readHostFile(fs::path(KEVARUN_SOURCE_DIR) / "examples/commands/scontrino.txt"));
  const std::string reply = answer("scontrino.out");
  EXPECT_TRUE(contains(reply, "\r\nESITO : OK.\r\n")) << reply << trace();
  EXPECT_TRUE(regularFilesIn(program_ / "KR_IN").empty());
  EXPECT_EQ(1, sim_->framesReceived("1320;"));
}

TEST_F(IntakeEndToEnd, FileKeptOpenAndGrowingForFourTicksRunsOnceWholeAfterItsWriterClosesIt) {
  startKevarun("kevarun.log");
  const int receiptsBefore = sim_->receiptCounter();
  {
    std::ofstream writer(program_ / "KR_IN" / "GROW.txt", std::ios::binary);
    for (int n = 1; n <= 4; ++n) {
      writer << "1301;ART GROW " << n << ";100;1;1\r\n" << std::flush;
      runFor(kFreqTimerMs + 100);
    }
    writer << "1320;0;1\r\n" << std::flush;
    runFor(2 * kFreqTimerMs);
    EXPECT_EQ(0, sim_->framesReceived("1301;ART GROW")) << trace();
    EXPECT_FALSE(fs::exists(program_ / "KR_OUT" / "GROW.out"));
  }
  const std::string reply = answer("GROW.out");
  EXPECT_TRUE(contains(reply, "\r\nESITO : OK.\r\n")) << reply << trace();
  runFor(2 * kFreqTimerMs);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(1, sim_->framesReceived("1301;ART GROW " + std::to_string(n) + ";")) << n;
  }
  EXPECT_EQ(1, sim_->framesReceived("1320;"));
  EXPECT_EQ(receiptsBefore + 1, sim_->receiptCounter());
}

TEST_F(IntakeEndToEnd, KilledAfterThePaymentFrameTheFileIsAnsweredInterruptedOnceNeverRunAgain) {
  startKevarun("first.log");
  const int receiptsBefore = sim_->receiptCounter();
  // The payment prints the receipt at once; its answer comes late.
  sim_->control("delay 1320 3000 once");
  drop("KILL.txt", receipt("KILL", 2));
  ASSERT_TRUE(poll(kAnswerCeilingMs, [&] { return sim_->framesReceived("1320;") == 1; }))
      << trace();
  kevarun_->signal(SIGKILL);
  ASSERT_TRUE(poll(5000, [&] { return kevarun_->exitCode().has_value(); }));
  EXPECT_EQ(std::vector<std::string>{"KILL.txt"}, regularFilesIn(program_ / "KR_IN" / "InCorso"));

  startKevarun("second.log");
  const std::string reply = answer("KILL.out");
  EXPECT_TRUE(contains(reply, "\r\nESITO : KO.\r\n")) << reply;
  EXPECT_TRUE(contains(reply, "STATO : FIS= 41")) << reply;
  EXPECT_TRUE(contains(reply, "Esecuzione interrotta")) << reply;
  EXPECT_FALSE(contains(reply, "Numero Scontrino : -")) << reply;
  runFor(3 * kFreqTimerMs);

  EXPECT_EQ(receiptsBefore + 1, sim_->receiptCounter());
  EXPECT_EQ(1, sim_->framesReceived("1301;ART KILL 1;"));
  EXPECT_EQ(1, sim_->framesReceived("1320;"));
  EXPECT_EQ(1, count(trace(), "KILL.txt interrotto dalla chiusura del programma")) << trace();
  EXPECT_EQ(std::vector<std::string>{"KILL.txt.ERR"}, regularFilesIn(program_ / "KR_IN"));
  EXPECT_TRUE(regularFilesIn(program_ / "KR_IN" / "InCorso").empty());
}

}  // namespace
}  // namespace e2e
