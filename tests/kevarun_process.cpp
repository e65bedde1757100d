#include "tests/kevarun_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace e2e {

std::string kevarunPath() {
  return KEVARUN_PATH;
}

KevarunProcess::KevarunProcess(const KevarunLaunch& launch) {
  const std::string& executable = launch.executable;
  std::vector<char*> argv{const_cast<char*>(executable.c_str())};
  for (const std::string& option : launch.options)
    argv.push_back(const_cast<char*>(option.c_str()));
  argv.push_back(const_cast<char*>(launch.argument.c_str()));
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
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
    ::unsetenv("DISPLAY");
    ::execv(executable.c_str(), argv.data());
    ::_exit(127);
  }
}

KevarunProcess::~KevarunProcess() {
  if (!status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void KevarunProcess::signal(int number) {
  ::kill(pid_, number);
}

std::optional<int> KevarunProcess::exitCode() {
  if (!status_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }
  return status_;
}

}  // namespace e2e
