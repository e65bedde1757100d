// The built program `kevarun` as the shop runs it, against the register
// simulator `ecrsim` started as its own process on loopback TCP: an
// installation in a temporary machine root, the example command files of
// examples/ dropped into the input folder one by one, their answers read
// from the output folder, and the end by SIGTERM. Real time; every wait has
// a ceiling.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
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

/// The first answer includes the start-up and the connection.
constexpr int kFirstAnswerCeilingMs = 60000;
constexpr int kExitCeilingMs = 15000;

/// The trace lines from the first that contains `from`; empty when none does.
std::vector<std::string> traceLinesFrom(const std::string& trace, const std::string& from) {
  std::vector<std::string> lines;
  std::size_t start = trace.find(from);
  if (start == std::string::npos) return lines;
  start = trace.rfind('\n', start) + 1;
  while (start < trace.size()) {
    std::size_t end = trace.find("\r\n", start);
    if (end == std::string::npos) end = trace.size();
    lines.push_back(trace.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

/// The example settings with `LanPort` and `AutoStart` replaced.
std::string programSettings(int lanPort, int autoStart) {
  return e2e::exampleSettings(
      {{"LanPort", std::to_string(lanPort)}, {"AutoStart", std::to_string(autoStart)}});
}

class ProgramEndToEnd : public ::testing::Test {
 protected:
  ProgramEndToEnd() {
    std::string path = (fs::temp_directory_path() / "kevarun_program_e2e_XXXXXX").string();
    if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    work_ = path;
    root_ = work_ / "machine";
    program_ = root_ / "drive_c" / "KR";
    installProgramFolder(program_);
  }
  ~ProgramEndToEnd() override {
    std::error_code ignored;
    fs::remove_all(work_, ignored);
  }

  /// Runs the loop until `done` (looked at every 50 ms) or the ceiling.
  bool poll(int ceilingMs, const std::function<bool()>& done) {
    platform::loop::Timer ticker(
        loop_, [] {}, kLookEveryMs, true);
    return waitFor(loop_, ceilingMs, done);
  }

  std::unique_ptr<KevarunProcess> startKevarun(const std::string& argument,
                                               const std::string& logName) {
    return std::make_unique<KevarunProcess>(KevarunLaunch{.executable = kevarunPath(),
                                                          .machineRoot = root_.string(),
                                                          .programFolder = "C:\\KR",
                                                          .argument = argument,
                                                          .log = work_ / logName});
  }
  std::string log(const std::string& name) const { return readHostFile(work_ / name); }

  /// Drops an example command file and returns its answer.
  std::string answerTo(const std::string& name, int ceilingMs) {
    const fs::path out = dropCommandFile(
        program_, name,
        readHostFile(fs::path(KEVARUN_SOURCE_DIR) / "examples/commands" / name));
    EXPECT_TRUE(poll(ceilingMs, [&] { return commandFileAnswered(program_, name); }))
        << name << " not answered; trace:\n"
        << readHostFile(program_ / "Trace.txt");
    return readHostFile(out);
  }

  platform::loop::RealClock clock_;
  platform::loop::EventLoop loop_{clock_};
  fs::path work_;
  fs::path root_;
  fs::path program_;
};

TEST_F(ProgramEndToEnd, ExampleFilesAreAnsweredAndSigtermEndsInOrder) {
  // A register that wants the closing command "#550!2" before the end.
  SimProcess sim(loop_, {"--tcp", "0", "--model", "session"});
  writeHostFile(program_ / "ConfigKR.ini", programSettings(sim.tcpPort(), 1));
  std::unique_ptr<KevarunProcess> kevarun = startKevarun("1", "kevarun.log");

  const std::string receipt = answerTo("scontrino.txt", kFirstAnswerCeilingMs);
  EXPECT_NE(receipt.find("ESITO : OK.\r\n"), std::string::npos) << receipt;
  EXPECT_NE(receipt.find("Numero Scontrino : 0001"), std::string::npos) << receipt;
  EXPECT_NE(answerTo("scontrino_annullato.txt", kAnswerCeilingMs).find("ESITO : OK."),
            std::string::npos);
  EXPECT_NE(answerTo("chiusura_giornaliera.txt", kAnswerCeilingMs).find("ESITO : OK."),
            std::string::npos);
  const std::string failed = answerTo("riga_errata.txt", kAnswerCeilingMs);
  EXPECT_NE(failed.find("ESITO : KO.\r\nL002   R = 2\r\n"), std::string::npos) << failed;

  kevarun->signal(SIGTERM);
  ASSERT_TRUE(poll(kExitCeilingMs, [&] { return kevarun->exitCode().has_value(); }))
      << log("kevarun.log");
  EXPECT_EQ(kevarun->exitCode(), 0) << log("kevarun.log");
  EXPECT_NE(readHostFile(program_ / "Status.ini").find("Completato=0"), std::string::npos);
  const std::string trace = readHostFile(program_ / "Trace.txt");
  EXPECT_NE(trace.find("(End)"), std::string::npos);
}

// A register that drops the link at every connection keeps the bridge in
// its link retries: a stop request still ends it at once, with no attempt
// after it.
TEST_F(ProgramEndToEnd, SigtermWhileTheLinkKeepsDroppingEndsInOrder) {
  SimProcess sim(loop_, {"--tcp", "0", "--do", "drop-on 3213"});
  writeHostFile(program_ / "ConfigKR.ini", programSettings(sim.tcpPort(), 1));
  std::unique_ptr<KevarunProcess> kevarun = startKevarun("1", "kevarun.log");
  const std::string retrying = "riconnessione in corso";
  auto retries = [&] {
    const std::string trace = readHostFile(program_ / "Trace.txt");
    int count = 0;
    for (std::size_t at = trace.find(retrying); at != std::string::npos;
         at = trace.find(retrying, at + 1)) {
      ++count;
    }
    return count;
  };
  ASSERT_TRUE(poll(60000, [&] { return retries() >= 2; })) << readHostFile(program_ / "Trace.txt");

  kevarun->signal(SIGTERM);
  ASSERT_TRUE(poll(30000, [&] { return kevarun->exitCode().has_value(); }))
      << readHostFile(program_ / "Trace.txt");
  EXPECT_EQ(kevarun->exitCode(), 0) << log("kevarun.log");
  const std::vector<std::string> after =
      traceLinesFrom(readHostFile(program_ / "Trace.txt"),
                     "Segnale di terminazione ricevuto : " + std::to_string(SIGTERM));
  ASSERT_FALSE(after.empty());
  for (const std::string& line : after) {
    for (const char* attempt :
         {"Tentativo di riconnessione", "riconnessione in corso", "Avvio riconnessione"}) {
      EXPECT_EQ(line.find(attempt), std::string::npos) << line;
    }
  }
}

// A stop request during a batch: the file in hand is answered and goes, the
// others wait in the input folder, untouched.
TEST_F(ProgramEndToEnd, SigtermDuringTheFirstOfThreeFilesLeavesTheOthers) {
  SimProcess sim(loop_, {"--tcp", "0", "--verbose", "--do", "delay 1301 1500 once"});
  writeHostFile(program_ / "ConfigKR.ini", programSettings(sim.tcpPort(), 1));
  std::unique_ptr<KevarunProcess> kevarun = startKevarun("1", "kevarun.log");
  ASSERT_TRUE(poll(kFirstAnswerCeilingMs, [&] { return sim.framesReceived("1033") >= 2; }))
      << readHostFile(program_ / "Trace.txt");

  // Written aside, then moved in together.
  for (const char* tag : {"A", "B", "C"}) {
    std::string text;
    for (int line = 1; line <= 20; ++line) {
      text += "1301;" + std::string(tag) + " " + std::to_string(line) + ";100;1;1\r\n";
    }
    text += "1320;0;1\r\n";
    writeHostFile(program_ / "KR_IN" / (std::string(tag) + ".tmp"), text);
  }
  for (const char* tag : {"A", "B", "C"}) {
    fs::rename(program_ / "KR_IN" / (std::string(tag) + ".tmp"),
               program_ / "KR_IN" / (std::string(tag) + ".txt"));
  }
  ASSERT_TRUE(poll(kAnswerCeilingMs, [&] { return sim.framesReceived("1301;A 1;") > 0; }))
      << readHostFile(program_ / "Trace.txt");

  kevarun->signal(SIGTERM);
  ASSERT_TRUE(poll(kExitCeilingMs, [&] { return kevarun->exitCode().has_value(); }))
      << readHostFile(program_ / "Trace.txt");
  EXPECT_EQ(kevarun->exitCode(), 0) << log("kevarun.log");

  EXPECT_TRUE(fs::exists(program_ / "KR_OUT" / "A.out"));
  EXPECT_FALSE(fs::exists(program_ / "KR_IN" / "A.txt"));
  EXPECT_TRUE(fs::exists(program_ / "KR_IN" / "B.txt"));
  EXPECT_TRUE(fs::exists(program_ / "KR_IN" / "C.txt"));
  EXPECT_EQ(sim.framesReceived("1301;B "), 0);
  EXPECT_EQ(sim.framesReceived("1301;C "), 0);
  EXPECT_EQ(sim.framesReceived("1320;"), 0) << "the first file stopped before its payment";
}

TEST_F(ProgramEndToEnd, OneCopyPerInstanceAndNoBadInstance) {
  // Without an operator only AutoStart=1 runs on.
  SimProcess sim(loop_, {"--tcp", "0"});
  writeHostFile(program_ / "ConfigKR.ini", programSettings(sim.tcpPort(), 1));
  std::unique_ptr<KevarunProcess> first = startKevarun("1", "first.log");
  ASSERT_TRUE(poll(kExitCeilingMs, [&] {
    return readHostFile(program_ / "Trace.txt").find(" C:\\KR\r\n") != std::string::npos;
  })) << log("first.log");

  for (const char* argument : {"1", "0"}) {
    SCOPED_TRACE(argument);
    std::unique_ptr<KevarunProcess> second = startKevarun(argument, "second.log");
    ASSERT_TRUE(poll(kExitCeilingMs, [&] { return second->exitCode().has_value(); }));
    EXPECT_EQ(second->exitCode(), 3) << log("second.log");
    EXPECT_NE(log("second.log").find("Istanza " + std::string(argument) + " )"), std::string::npos)
        << log("second.log");
  }
  std::unique_ptr<KevarunProcess> bad = startKevarun("7", "bad.log");
  ASSERT_TRUE(poll(kExitCeilingMs, [&] { return bad->exitCode().has_value(); }));
  EXPECT_EQ(bad->exitCode(), 2) << log("bad.log");

  EXPECT_FALSE(first->exitCode()) << "the first copy runs on";
  first->signal(SIGINT);
  ASSERT_TRUE(poll(kExitCeilingMs, [&] { return first->exitCode().has_value(); }));
  EXPECT_EQ(first->exitCode(), 0) << log("first.log");
}

}  // namespace
}  // namespace e2e
