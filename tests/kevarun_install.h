#pragma once
// What the end-to-end tests of the bridge share: a program folder installed
// as an installation leaves it, the example settings with some keys
// changed, and the built program `kevarun` run as its own process.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace e2e {

/// The bytes of a host file; "" when it cannot be read.
std::string readHostFile(const std::filesystem::path& path);
/// Writes a host file, making its folders.
void writeHostFile(const std::filesystem::path& path, const std::string& bytes);

/// Puts into the host folder `folder` what an installation puts into a
/// program folder: the language files in "Lingua", the settings templates
/// of instances 1 to 5, the conversion data files and the waiting pictures.
void installProgramFolder(const std::filesystem::path& folder);

/// The example settings (examples/settings/ConfigKR.ini) with the keys of
/// `values` (any section) set to theirs. Throws std::invalid_argument for a
/// key the example does not hold.
std::string exampleSettings(const std::map<std::string, std::string>& values);

/// How to start `kevarun`.
struct KevarunLaunch {
  /// The program file (kevarunPath() for the built one).
  std::string executable;
  std::string machineRoot;
  /// `KEVARUN_PROGRAM_FOLDER`; none: left unset (the executable's folder).
  std::optional<std::string> programFolder;
  std::string argument = "1";
  /// Where its standard output and error go.
  std::filesystem::path log;
};

/// Path of the built kevarun program.
std::string kevarunPath();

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
