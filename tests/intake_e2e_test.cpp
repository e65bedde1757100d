// The built program `kevarun` taking command files as the shop software
// leaves them, against the register simulator `ecrsim` as its own process:
// a program folder that is a host folder (the program file copied into it,
// no KEVARUN_PROGRAM_FOLDER), a file its writer keeps open and writes over
// several polls, a writer of another user that holds its file open between
// the sale and the payment, a writer that closes between pieces, the
// program killed right after the payment of a receipt, and killed while an
// external file comes in, and started again. Real time; every wait has a
// ceiling.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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

/// The user the bridge runs as when the test runs as root: one that cannot
/// see the test's processes in /proc.
std::optional<std::pair<uid_t, gid_t>> unprivilegedUser() {
  if (::geteuid() != 0) return std::nullopt;
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) return std::nullopt;
  return std::make_pair(nobody->pw_uid, nobody->pw_gid);
}

/// Gives the folder and everything in it to `user`.
void giveTo(const fs::path& folder, std::pair<uid_t, gid_t> user) {
  if (::chown(folder.c_str(), user.first, user.second) != 0)
    throw fs::filesystem_error("chown", folder, {});
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (::lchown(entry.path().c_str(), user.first, user.second) != 0) {
      throw fs::filesystem_error("chown", entry.path(), {});
    }
  }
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
    settings({});
  }
  /// The example settings for the simulator, with `more` keys set.
  void settings(std::map<std::string, std::string> more) {
    more.insert({{"LanPort", std::to_string(sim_->tcpPort())},
                 {"AutoStart", "1"},
                 {"FreqTimer", std::to_string(kFreqTimerMs)}});
    writeHostFile(program_ / "ConfigKR.ini", exampleSettings(more));
  }
  ~IntakeEndToEnd() override {
    kevarun_.reset();
    sim_.reset();
    std::error_code ignored;
    fs::remove_all(work_, ignored);
  }

  /// Starts the copied program (as `user`, to whom its folders are given)
  /// and waits until the register is connected.
  void startKevarun(const std::string& logName,
                    std::optional<std::pair<uid_t, gid_t>> user = std::nullopt) {
    if (user) {
      fs::create_directories(work_ / "machine");
      giveTo(work_, *user);
    }
    kevarun_ = std::make_unique<KevarunProcess>(
        KevarunLaunch{.executable = (program_ / "kevarun").string(),
                      .machineRoot = (work_ / "machine").string(),
                      .programFolder = std::nullopt,
                      .log = work_ / logName,
                      .user = user});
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
  /// How often the file `name` was run.
  int runs(const std::string& name) const {
    return count(trace(), "Elaborazione file : " + name + "\r\n");
  }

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

// The shop software of another user (here root, the bridge "nobody") writes
// the file in place and holds it open between the sale and the payment,
// longer than the settle time: invisible in /proc, seen by the folder watch.
TEST_F(IntakeEndToEnd, WriterOfAnotherUserHoldingTheFileOpenBetweenSaleAndPaymentRunsItOnceWhole) {
  const auto user = unprivilegedUser();
  if (!user) GTEST_SKIP() << "needs root, to run the bridge as another user than the writer";
  startKevarun("kevarun.log", user);
  const int receiptsBefore = sim_->receiptCounter();
  {
    const fs::path path = program_ / "KR_IN" / "HOLD.txt";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string sale = "1301;ART HOLD 1;100;1;1\r\n";
    const std::string payment = "1320;0;1\r\n";
    ASSERT_EQ(static_cast<ssize_t>(sale.size()), ::write(fd, sale.data(), sale.size()));
    runFor(2500);
    EXPECT_EQ(0, sim_->framesReceived("1301;ART HOLD")) << trace();
    ASSERT_EQ(static_cast<ssize_t>(payment.size()), ::write(fd, payment.data(), payment.size()));
    ::close(fd);
  }
  const std::string reply = answer("HOLD.out");
  EXPECT_TRUE(contains(reply, "\r\nESITO : OK.\r\n")) << reply << trace();
  runFor(3 * kFreqTimerMs);
  EXPECT_EQ(1, sim_->framesReceived("1301;ART HOLD 1;"));
  EXPECT_EQ(1, sim_->framesReceived("1320;"));
  EXPECT_EQ(receiptsBefore + 1, sim_->receiptCounter());
  EXPECT_EQ(1, runs("HOLD.txt")) << trace();
  EXPECT_TRUE(regularFilesIn(program_ / "KR_IN").empty());
}

// Sale, close, 0.6 s, the payment appended: the second piece comes within
// the settle time of the first close. Twice, at two moments of the poll's
// period, which each catch a take between the pieces four times in five.
TEST_F(IntakeEndToEnd, WriterThatClosesBetweenPiecesGetsOneRunAndOneAnswer) {
  startKevarun("kevarun.log", unprivilegedUser());
  runFor(2 * kFreqTimerMs);  // the poll ticks
  const int receiptsBefore = sim_->receiptCounter();
  for (const std::string tag : {"PIECES", "PIECES2"}) {
    SCOPED_TRACE(tag);
    const fs::path path = program_ / "KR_IN" / (tag + ".txt");
    std::ofstream(path, std::ios::binary) << "1301;ART " << tag << " 1;100;1;1\r\n";
    runFor(600);
    std::ofstream(path, std::ios::binary | std::ios::app) << "1320;0;1\r\n";
    const std::string reply = answer(tag + ".out");
    EXPECT_TRUE(contains(reply, "\r\nESITO : OK.\r\n")) << reply << trace();
    runFor(kFreqTimerMs / 3);
  }
  runFor(3 * kFreqTimerMs);
  EXPECT_EQ(1, sim_->framesReceived("1301;ART PIECES 1;"));
  EXPECT_EQ(1, sim_->framesReceived("1301;ART PIECES2 1;"));
  EXPECT_EQ(2, sim_->framesReceived("1320;"));
  EXPECT_EQ(receiptsBefore + 2, sim_->receiptCounter());
  EXPECT_EQ(1, runs("PIECES.txt")) << trace();
  EXPECT_EQ(1, runs("PIECES2.txt")) << trace();
  EXPECT_FALSE(contains(trace(), "NON PROCESSATO")) << trace();
  EXPECT_TRUE(regularFilesIn(program_ / "KR_IN").empty());
}

/// Where the local copy of an external file shows first.
struct ExternalKill {
  const char* name;
  /// Below the program folder.
  const char* folder;
};

class ExternalFileKilledOnItsWayIn : public IntakeEndToEnd,
                                     public ::testing::WithParamInterface<ExternalKill> {};

// The bridge is killed (SIGKILL) the moment the copy of an external file
// appears: in the arriving folder (its original still on the external
// folder) or in the input folder. Started again, it prints the receipt once.
TEST_P(ExternalFileKilledOnItsWayIn, AndStartedAgainPrintsItsReceiptOnce) {
  const fs::path external = work_ / "machine" / "drive_u" / "IN";
  fs::create_directories(external);
  settings({{"AbilitazioneFolder", "1"}, {"LetteraFolder", "U"}, {"DelayCopyFolder", "0"}});
  startKevarun("first.log");

  std::string tag;
  int receiptsBefore = 0;
  int paymentsBefore = 0;
  bool atTheMoment = false;
  for (int attempt = 1; attempt <= 3 && !atTheMoment; ++attempt) {
    if (attempt > 1) {
      // A busy machine kept this test from looking while the copy lay there
      // (some 100 ms in the arriving folder): the file went on before the
      // kill. Once it is answered, another file tries again.
      startKevarun("missed" + std::to_string(attempt) + ".log");
      answer(tag + ".out");
      sim_->control("fiscal 41");
    }
    tag = "EXT" + std::to_string(attempt);
    receiptsBefore = sim_->receiptCounter();
    paymentsBefore = sim_->framesReceived("1320;");
    writeHostFile(work_ / (tag + ".tmp"), receipt(tag, 2));
    fs::rename(work_ / (tag + ".tmp"), external / (tag + ".txt"));
    const fs::path copy = program_ / GetParam().folder / (tag + ".txt");
    auto wentOn = [&] {
      return fs::exists(program_ / "KR_IN" / "InCorso" / (tag + ".txt")) ||
             fs::exists(program_ / "KR_OUT" / (tag + ".out")) ||
             (copy.parent_path() != program_ / "KR_IN" &&
              fs::exists(program_ / "KR_IN" / (tag + ".txt")));
    };
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerCeilingMs);
    while (!fs::exists(copy) && !wentOn() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kevarun_->signal(SIGKILL);
    atTheMoment = fs::exists(copy);
    ASSERT_TRUE(poll(5000, [&] { return kevarun_->exitCode().has_value(); }));
  }
  ASSERT_TRUE(atTheMoment) << trace();
  EXPECT_EQ(0, sim_->framesReceived("1301;ART " + tag)) << trace();

  startKevarun("second.log");
  const std::string reply = answer(tag + ".out");
  EXPECT_TRUE(contains(reply, "\r\nESITO : OK.\r\n")) << reply << trace();
  runFor(3 * kFreqTimerMs);
  EXPECT_EQ(receiptsBefore + 1, sim_->receiptCounter());
  EXPECT_EQ(1, sim_->framesReceived("1301;ART " + tag + " 1;"));
  EXPECT_EQ(paymentsBefore + 1, sim_->framesReceived("1320;"));
  EXPECT_EQ(1, runs(tag + ".txt")) << trace();
  for (const fs::path& folder :
       {external, external / "InCorso", program_ / "KR_IN", program_ / "KR_IN" / "InArrivo"}) {
    for (const std::string& name : regularFilesIn(folder)) {
      EXPECT_NE(0u, name.find(tag)) << folder << "/" << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, ExternalFileKilledOnItsWayIn,
                         ::testing::Values(ExternalKill{"CopyInTheArrivingFolder",
                                                        "KR_IN/InArrivo"},
                                           ExternalKill{"CopyInTheInputFolder", "KR_IN"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
