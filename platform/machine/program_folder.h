#pragma once
// The program folder (App.Path): the folder of the running program's image in
// Windows form, without a trailing backslash, so that "\ConfigKR.ini"-style
// names are appended to it. An image below a drive folder of the machine root
// gives "C:\KR"; a drive root gives "C:" (never "C:\", so that appending
// "\ConfigKR.ini" makes one backslash); an image elsewhere gives its host
// folder ("/usr/lib/kevarun"), which platform/winpath passes through.

#include <string>

namespace platform::machine {

/// In order: the innermost ScopedProgramFolder; the folder given to
/// setProgramFolder(); the environment variable KEVARUN_PROGRAM_FOLDER (a
/// Windows or host path); the folder of /proc/self/exe mapped back through
/// the machine root in force. Thread-safe.
std::string programFolder();

/// Fixes the program folder for the rest of the run (a program's main, e.g.
/// from its command line). A trailing backslash or slash is dropped; an
/// empty path undoes an earlier call.
void setProgramFolder(std::string windowsPath);

/// Replaces the program folder for its lifetime (tests). Nests; create and
/// destroy on one thread in LIFO order.
class ScopedProgramFolder {
 public:
  explicit ScopedProgramFolder(std::string windowsPath);
  ~ScopedProgramFolder();
  ScopedProgramFolder(const ScopedProgramFolder&) = delete;
  ScopedProgramFolder& operator=(const ScopedProgramFolder&) = delete;

 private:
  std::string previous_;
  bool hadPrevious_;
};

}  // namespace platform::machine
