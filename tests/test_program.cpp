// A program for the tests that start programs (setup's program jobs, the .NET
// tools, the process statements). Whatever name it is copied under, it reads
// its orders from files beside its own image and leaves its record there:
//   <image>.record   appended: "run", then "arg <text>" for each argument,
//                    "cwd <folder>", "env <NAME=value>" for each entry,
//                    "pid <number>" and "fd <number> <what it is>" for
//                    each descriptor it was started with
//   <image>.exit     the exit code to end with (0 when missing)
//   <image>.sleep    milliseconds to wait before it ends
//   <image>.stubborn present: it ignores a stop (SIGTERM) and waits until
//                    it is killed
// A copy whose image has bytes appended (a light setup built from it) runs
// all the same.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

std::string ownImage() {
  char path[4096];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

bool readNumber(const std::string& path, long& value) {
  std::ifstream in(path);
  return static_cast<bool>(in >> value);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string image = ownImage();
  std::ostringstream record;
  record << "run\n";
  for (int i = 1; i < argc; ++i) record << "arg " << argv[i] << '\n';
  char folder[4096];
  if (::getcwd(folder, sizeof folder)) record << "cwd " << folder << '\n';
  for (char** entry = environ; *entry; ++entry) record << "env " << *entry << '\n';
  record << "pid " << ::getpid() << '\n';
  // Before anything of its own is opened.
  for (int fd = 0; fd < 1024; ++fd) {
    char target[4096];
    ssize_t length =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (length > 0) record << "fd " << fd << ' ' << std::string(target, length) << '\n';
  }
  {
    std::ofstream out(image + ".record", std::ios::app);
    out << record.str();
  }
  if (std::ifstream(image + ".stubborn")) {
    ::signal(SIGTERM, SIG_IGN);
    for (;;) ::pause();
  }
  long sleepMs = 0;
  if (readNumber(image + ".sleep", sleepMs))
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
  long code = 0;
  readNumber(image + ".exit", code);
  return static_cast<int>(code);
}
