// The built program `kevarun` started as a service manager or a technician
// starts it: copies with different machine roots and home folders on one
// program folder, a lock that cannot be taken, and the broken installations
// a technician must be able to mend from the one line on standard error.
// Real time; every wait has a ceiling, and every start but one ends by
// itself within a second.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/loop/clock.h"
#include "platform/loop/event_loop.h"
#include "tests/host_files.h"
#include "tests/sim_process.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kStartCeilingMs = 30000;
constexpr int kEndCeilingMs = 15000;

/// Polls `done` every 20 ms for at most `ceilingMs`; whether it came.
bool within(int ceilingMs, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ceilingMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

/// `kevarun ARGUMENT` with exactly the environment given ("NAME=value"),
/// standard output and error into `log`; killed at the end if it still runs.
class Kevarun {
 public:
  Kevarun(const std::string& argument, std::vector<std::string> environment, fs::path log)
      : log_(std::move(log)) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> env;
    for (std::string& entry : environment) env.push_back(entry.data());
    env.push_back(nullptr);
    std::string program = KEVARUN_PATH;
    std::string arg = argument;
    char* argv[] = {program.data(), arg.data(), nullptr};
    const int error = ::posix_spawn(&pid_, KEVARUN_PATH, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start kevarun");
  }
  ~Kevarun() {
    if (!code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Kevarun(const Kevarun&) = delete;
  Kevarun& operator=(const Kevarun&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int number) { ::kill(pid_, number); }
  /// Its exit code once it has ended (-1 for a death by signal).
  std::optional<int> code() {
    int status = 0;
    if (!code_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return code_;
  }
  /// Waits for the end (at most kEndCeilingMs); its exit code, or nothing.
  std::optional<int> ended() {
    within(kEndCeilingMs, [&] { return code().has_value(); });
    return code();
  }
  /// Everything it wrote to standard output and error.
  std::string output() const { return readHostFile(log_); }
  /// Its last line.
  std::string lastLine() const {
    std::string text = output();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.find_last_of('\n') + 1);
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
  std::optional<int> code_;
};

class ServiceEndToEnd : public ::testing::Test {
 protected:
  ServiceEndToEnd() : work_(makeWorkFolder("kevarun_service_e2e_")) {
    installProgramFolder(program_);
    settings(9100);
  }
  ~ServiceEndToEnd() override {
    std::error_code ignored;
    fs::remove_all(work_, ignored);
  }

  /// The example settings (channel 20, AutoStart on) with the register on
  /// `lanPort` and `edit` applied to each line.
  void settings(int lanPort, const std::function<void(std::string&)>& edit = {}) {
    writeHostFile(program_ / "ConfigKR.ini", exampleSettings([&](std::string& line) {
                    if (line.rfind("LanPort=", 0) == 0) line = "LanPort=" + std::to_string(lanPort);
                    if (edit) edit(line);
                  }));
  }

  /// A start as the demo makes it: machine root "machine", program folder C:\KR.
  std::unique_ptr<Kevarun> start(const std::string& argument, const std::string& log) {
    return std::make_unique<Kevarun>(argument,
                                     std::vector<std::string>{
                                         "HOME=" + (work_ / "home").string(),
                                         "KEVARUN_MACHINE_ROOT=" + (work_ / "machine").string(),
                                         "KEVARUN_PROGRAM_FOLDER=C:\\KR",
                                     },
                                     work_ / log);
  }

  fs::path work_;
  fs::path program_ = work_ / "machine" / "drive_c" / "KR";
};

TEST_F(ServiceEndToEnd, OneCopyPerInstanceWhateverTheMachineRootAndHome) {
  platform::loop::RealClock clock;
  platform::loop::EventLoop loop(clock);
  SimProcess sim(loop, {"--tcp", "0"});
  settings(sim.tcpPort());
  std::unique_ptr<Kevarun> first = start("1", "first.log");
  ASSERT_TRUE(within(kStartCeilingMs, [&] {
    return readHostFile(program_ / "Trace.txt").find(" C:\\KR\r\n") != std::string::npos;
  })) << first->output();

  // The same program folder, reached as a host path from another machine
  // root, or from the default one of another home folder.
  const std::string host = program_.string();
  const std::string firstLock = host + "/Lock/BELVORNO-Kevarun-Istanza-1.lock";
  const std::string pid = std::to_string(first->pid());
  struct Case {
    const char* argument;
    std::vector<std::string> environment;
    std::string line;
  };
  const Case cases[] = {
      {"1",
       {"HOME=" + (work_ / "home2").string(),
        "KEVARUN_MACHINE_ROOT=" + (work_ / "machine2").string(), "KEVARUN_PROGRAM_FOLDER=" + host},
       "kevarun: instance 1 is already running (process " + pid + "; lock " + firstLock + ")"},
      {"0",
       {"HOME=" + (work_ / "home3").string(), "KEVARUN_PROGRAM_FOLDER=" + host},
       "kevarun: instance 0 cannot start: its settings file " + host +
           "/ConfigKR.ini is in use by another copy (process " + pid + "; lock " + host +
           "/Lock/configkr.ini.lock)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const std::string traceBefore = readHostFile(program_ / "Trace.txt");
    Kevarun second(c.argument, c.environment, work_ / "second.log");
    EXPECT_EQ(second.ended(), 3) << second.output();
    // The reason first, then the box that says it to the operator.
    EXPECT_EQ(second.output().substr(0, c.line.size() + 1), c.line + "\n");
    for (const char* other : {"machine2", "home2", "home3"}) {
      EXPECT_FALSE(fs::exists(work_ / other)) << "nothing made in " << other;
    }
    EXPECT_EQ(readHostFile(program_ / "Trace.txt").substr(0, traceBefore.size()), traceBefore);
  }

  ASSERT_FALSE(first->code()) << "the first copy runs on";
  first->signal(SIGTERM);
  EXPECT_EQ(first->ended(), 0) << first->output();
  EXPECT_TRUE(fs::exists(program_ / "KR_OUT" / "ECR_NU.TXT")) << "marked unavailable";
}

// One machine root, an Italian and a Romanian instance: each says its
// boxes in its own language, the Romanian one (code page 1250) as right as
// the Italian (1252), whatever the machine's code page.
TEST_F(ServiceEndToEnd, ItalianAndRomanianBoxesFromOneMachineRoot) {
  platform::loop::RealClock clock;
  platform::loop::EventLoop loop(clock);
  SimProcess sim(loop, {"--tcp", "0"});
  settings(sim.tcpPort());
  writeHostFile(program_ / "ConfigKR1.ini", exampleSettings([&](std::string& line) {
                  if (line.rfind("LanPort=", 0) == 0)
                    line = "LanPort=" + std::to_string(sim.tcpPort());
                  if (line.rfind("LinguaSel=", 0) == 0) line = "LinguaSel=5";
                }));
  std::unique_ptr<Kevarun> italian = start("1", "italian.log");
  std::unique_ptr<Kevarun> romanian = start("2", "romanian.log");
  for (const char* trace : {"Trace.txt", "Trace1.txt"}) {
    ASSERT_TRUE(within(kStartCeilingMs, [&] {
      return readHostFile(program_ / trace).find(" C:\\KR\r\n") != std::string::npos;
    })) << trace;
  }
  struct Case {
    const char* argument;
    const char* caption;
    const char* box;
  };
  const Case cases[] = {
      {"1", " BELVORNO    Kevarun  ( Istanza 1 )",
       "Kevarun \u00E8 gi\u00E0 in esecuzione per questa istanza. Non \u00E8 possibile avviarne "
       "una seconda copia. (OK) -> OK"},
      {"2", " BELVORNO    Kevarun  ( Istanza 2 )",
       "Kevarun ruleaz\u0103 deja pentru aceast\u0103 instan\u0163\u0103. Nu se poate porni o "
       "a doua copie. (OK) -> OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    std::unique_ptr<Kevarun> second = start(c.argument, "second.log");
    EXPECT_EQ(second->ended(), 3);
    EXPECT_NE(second->output().find(std::string("[") + c.caption + "] " + c.box), std::string::npos)
        << second->output();
  }
  for (Kevarun* copy : {italian.get(), romanian.get()}) {
    copy->signal(SIGTERM);
    EXPECT_EQ(copy->ended(), 0) << copy->output();
  }
}

// A lock folder or lock file made unusable: exit 4 (a restart cannot mend
// it) before the start-up has traced or created anything.
TEST_F(ServiceEndToEnd, UnusableLockEndsWithExitFourAndLeavesNoTrace) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string line;
  };
  const std::string locks = program_.string() + "/Lock";
  const Case cases[] = {
      {"LockFolderIsAFile", [&] { writeHostFile(locks, ""); },
       "kevarun: cannot take the instance lock " + locks +
           "/BELVORNO-Kevarun-Istanza-1.lock: Not a directory"},
      {"LockFileIsAFolder",
       [&] { fs::create_directories(locks + "/BELVORNO-Kevarun-Istanza-1.lock"); },
       "kevarun: cannot take the instance lock " + locks +
           "/BELVORNO-Kevarun-Istanza-1.lock: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(locks);
    c.arrange();
    std::unique_ptr<Kevarun> kevarun = start("1", "kevarun.log");
    EXPECT_EQ(kevarun->ended(), 4);
    EXPECT_EQ(kevarun->output(), c.line + "\n");
    EXPECT_FALSE(fs::exists(program_ / "KR_IN"));
    EXPECT_FALSE(fs::exists(program_ / "Trace.txt"));
  }
}

// The broken installations: each ends the start-up with the one line that
// names what to fix.
TEST_F(ServiceEndToEnd, BrokenInputsSayWhatToFix) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int code;
    std::string line;
    const char* traced;
  };
  const std::string host = program_.string();
  const Case cases[] = {
      {"MissingDataFile", [&] { fs::remove(program_ / "DbCmdKM.dat"); }, 4,
       "the conversion data file " + host + "/DbCmdKM.dat is missing",
       "file dei comandi DbCmdKM.dat non trovato."},
      {"MissingLingua", [&] { fs::remove_all(program_ / "Lingua"); }, 4,
       "cannot read the language file " + host +
           "/Lingua/Elenco_ITA.txt ([PARAMETRI] LinguaSel=0): Path not found",
       "Errore in routine LetturaDbInLingua  76"},
      {"ComPortNotANumber",
       [&] {
         settings(9100, [](std::string& line) {
           if (line.rfind("ComPort=", 0) == 0) line = "ComPort=abc";
         });
       },
       4,
       "[PORTA] ComPort=abc in " + host +
           "/ConfigKR.ini: not a channel; use 1 to 9 (serial port COMn), 10 to 12 (USB) or 20 "
           "(LAN)",
       "Impostazione non valida : [PORTA] ComPort=abc"},
      {"SettingsFileUnreadable",
       [&] {
         fs::remove(program_ / "ConfigKR.ini");
         fs::create_directory(program_ / "ConfigKR.ini");
       },
       4, "cannot read the settings file " + host + "/ConfigKR.ini: it is a folder",
       "Errore in routine LEGGIINIFILE  70"},
  };
  const fs::path installed = work_ / "installed";
  fs::copy(program_, installed, fs::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(program_);
    fs::copy(installed, program_, fs::copy_options::recursive);
    c.arrange();
    std::unique_ptr<Kevarun> kevarun = start("1", "kevarun.log");
    EXPECT_EQ(kevarun->ended(), c.code);
    EXPECT_EQ(kevarun->output(), "kevarun: " + c.line + "\n");
    EXPECT_NE(readHostFile(program_ / "Trace.txt").find(c.traced), std::string::npos);
  }
}

}  // namespace
}  // namespace e2e
