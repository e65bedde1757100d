/*
 * Lays out a program folder from the source tree, derives a settings text from the example one,
 * and runs the program as a child process. The folder and its settings must be on disk before a
 * KevarunProcess is constructed, since the constructor forks and execs at once. From then on the
 * object owns the child: `status_` stays empty until the child has been reaped, and both polling
 * and destruction depend on it.
 */
#include "tests/kevarun_install.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

namespace {

const fs::path kSourceTree = KEVARUN_SOURCE_DIR;

// CR LF, a lone CR and a lone LF each end one line. "a\r\n\r\nb\r\n" gives "a", "", "b": blank
// lines are kept, but a final line end adds no empty line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end;
    if (start < text.size() && text[start] == '\r') ++start;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

}  // namespace

std::string readHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeHostFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void installProgramFolder(const fs::path& folder) {
  for (const char* file : {"Elenco_ITA.txt", "Elenco_ROM.txt"}) {
    writeHostFile(folder / "Lingua" / file, readHostFile(kSourceTree / "kevarun/lingua" / file));
  }
  const std::string rel = readHostFile(kSourceTree / "kevarun/dist/ConfigKR.rel");
  for (const char* file :
       {"ConfigKR.rel", "ConfigKR1.rel", "ConfigKR2.rel", "ConfigKR3.rel", "ConfigKR4.rel"}) {
    writeHostFile(folder / file, rel);
  }
  for (const auto& entry : fs::directory_iterator(kSourceTree / "examples/program")) {
    writeHostFile(folder / entry.path().filename(), readHostFile(entry.path()));
  }
}

std::string exampleSettings(const std::map<std::string, std::string>& values) {
  std::string text;
  std::map<std::string, std::string> left = values;
  for (std::string line :
       splitLines(readHostFile(kSourceTree / "examples/settings/ConfigKR.ini"))) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) {
      auto it = left.find(line.substr(0, eq));
      if (it != left.end()) {
        line = it->first + "=" + it->second;
        // Erasing makes the first line with a key the only one changed, and leaves in `left` just
        // the keys that no line matched.
        left.erase(it);
      }
    }
    text += line + "\r\n";
  }
  if (!left.empty()) {
    throw std::invalid_argument("no settings key " + left.begin()->first +
                                " in the example settings");
  }
  return text;
}

std::string kevarunPath() {
  return KEVARUN_PATH;
}

KevarunProcess::KevarunProcess(const KevarunLaunch& launch) {
  const std::string& executable = launch.executable;
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // The environment is changed in the child alone, so the test's own stays as it was. If the exec
  // fails, `_exit` skips the exit handlers and stdio buffers copied from the test, and exitCode()
  // reports 127.
  if (pid_ == 0) {
    const int fd = ::open(launch.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::setenv("KEVARUN_MACHINE_ROOT", launch.machineRoot.c_str(), 1);
    if (launch.programFolder) {
      ::setenv("KEVARUN_PROGRAM_FOLDER", launch.programFolder->c_str(), 1);
    } else {
      ::unsetenv("KEVARUN_PROGRAM_FOLDER");
    }
    ::execl(executable.c_str(), executable.c_str(), launch.argument.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

KevarunProcess::~KevarunProcess() {
  // Once reaped, the pid may belong to another process, so it is left alone. Otherwise the wait
  // after the kill leaves no zombie.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void KevarunProcess::signal(int number) {
  ::kill(pid_, number);
}

std::optional<int> KevarunProcess::exitCode() {
  // A child can be reaped only once, so its result is kept for later calls. WNOHANG returns 0
  // while it still runs, which leaves `status_` empty.
  if (!status_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }
  return status_;
}

}  // namespace e2e
