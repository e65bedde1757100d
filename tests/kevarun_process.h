#pragma once
// The built program `kevarun` run as its own process by the end-to-end
// tests, with the machine root and the program folder they give it, and
// without a display unless a test asks for its window.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

/// The waits of the tests that run the built program: at most this long for
/// an answer, looking every kLookEveryMs.
inline constexpr int kAnswerCeilingMs = 30000;
inline constexpr int kLookEveryMs = 50;

/// How to start `kevarun`.
struct KevarunLaunch {
  /// The program file (kevarunPath() for the built one).
  std::string executable;
  std::string machineRoot;
  /// `KEVARUN_PROGRAM_FOLDER`; none: left unset (the executable's folder).
  std::optional<std::string> programFolder;
  std::string argument = "1";
  /// Options given before the argument ("--click", "M2").
  std::vector<std::string> options = {};
  /// Where its standard output and error go.
  std::filesystem::path log;
  /// Keeps the tests' DISPLAY, so that the program opens its window there;
  /// otherwise it runs without one.
  bool withDisplay = false;
};

/// Path of the built kevarun program.
std::string kevarunPath();

/// Drops the command file `name` with `text` into the input folder of the
/// instance in `program` (written aside, then renamed in, so that the poll
/// never sees half of it); returns the path its answer will have.
std::filesystem::path dropCommandFile(const std::filesystem::path& program,
                                      const std::string& name, const std::string& text);
/// The command file `name` has been taken and answered.
bool commandFileAnswered(const std::filesystem::path& program, const std::string& name);

/// One run of `kevarun`; killed (SIGKILL) at the end if it still runs.
class KevarunProcess {
 public:
  explicit KevarunProcess(const KevarunLaunch& launch);
  ~KevarunProcess();
  KevarunProcess(const KevarunProcess&) = delete;
  KevarunProcess& operator=(const KevarunProcess&) = delete;

  void signal(int number);
  /// Its exit code once it has ended (-1 for a death by signal).
  std::optional<int> exitCode();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace e2e
