/*
 * Feeds command files to a running program through folders and runs that program as a child
 * process. A command goes into KR_IN and its answer is looked for in KR_OUT. The child is forked
 * and executed in the constructor, polled by exitCode() and reaped once, either there or in the
 * destructor; status_ records which.
 */
#include "tests/kevarun_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace e2e {

namespace {

// Cuts the name at its first dot: "scontrino.txt" gives KR_OUT/scontrino.out, and so would
// "scontrino.a.txt". A name without a dot is kept whole.
std::filesystem::path answerPath(const std::filesystem::path& program, const std::string& name) {
  return program / "KR_OUT" / (name.substr(0, name.find('.')) + ".out");
}

}  // namespace

std::filesystem::path dropCommandFile(const std::filesystem::path& program,
                                      const std::string& name, const std::string& text) {
  // The aside name has an extension the poll does not take; the folder may
  // not be there yet when the instance is still starting.
  const std::filesystem::path input = program / "KR_IN";
  const std::filesystem::path aside = input / (name.substr(0, name.find('.')) + ".tmp");
  std::filesystem::create_directories(input);
  std::ofstream(aside, std::ios::binary | std::ios::trunc) << text;
  std::filesystem::rename(aside, input / name);
  return answerPath(program, name);
}

bool commandFileAnswered(const std::filesystem::path& program, const std::string& name) {
  return std::filesystem::exists(answerPath(program, name)) &&
         !std::filesystem::exists(program / "KR_IN" / name);
}

std::string kevarunPath() {
  return KEVARUN_PATH;
}

KevarunProcess::KevarunProcess(const KevarunLaunch& launch) {
  const std::string& executable = launch.executable;
  // Built before the fork; the pointers borrow the strings of `launch`, which outlive the execv
  // call.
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
    // The child inherits the tests' environment, so a value set there must be removed explicitly.
    if (launch.programFolder) {
      ::setenv("KEVARUN_PROGRAM_FOLDER", launch.programFolder->c_str(), 1);
    } else {
      ::unsetenv("KEVARUN_PROGRAM_FOLDER");
    }
    if (!launch.withDisplay) ::unsetenv("DISPLAY");
    ::execv(executable.c_str(), argv.data());
    ::_exit(127);
  }
}

KevarunProcess::~KevarunProcess() {
  // A set status_ means the child was already reaped, and its pid may belong to another process.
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
    // WNOHANG returns 0 while the child runs, leaving the result empty. A child can be reaped only
    // once, so later calls return the stored status.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }
  return status_;
}

}  // namespace e2e
