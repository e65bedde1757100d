/*
 * Starts the simulator as a child process with pipes on its standard input and output, and turns
 * what it prints into lines that the rest of the class reads. The event loop calls onOutput() when
 * output arrives; that cuts it into lines, and takeLine() stores them and picks out readiness,
 * port and terminal path. Waiting is done by running that same loop in waitFor(), so state changes
 * only while a wait or the caller runs it. control() recognises its answer among the lines added
 * since its call.
 */
#include "tests/sim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace e2e {

namespace loop = platform::loop;

std::string ecrsimPath() {
  return ECRSIM_PATH;
}

bool waitFor(loop::EventLoop& loop, int ceilingMs, const std::function<bool()>& done,
             int lookEveryMs) {
  // The handler is empty on purpose: the timer only wakes the loop so that waitUntil() tests its
  // condition again.
  loop::Timer look(
      loop, [] {}, lookEveryMs, lookEveryMs > 0);
  bool expired = false;
  loop::Timer ceiling(loop, {}, ceilingMs, true);
  ceiling.setHandler([&] {
    expired = true;
    ceiling.setEnabled(false);
  });
  loop.waitUntil([&] { return expired || done(); });
  // Asked once more, so a condition that comes true just as the ceiling expires still counts as
  // success.
  return done();
}

namespace {

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

SimProcess::SimProcess(loop::EventLoop& loop, std::vector<std::string> args, int readyMs)
    : loop_(loop) {
  // A write to a simulator that has just been killed must fail, not end the test.
  ::signal(SIGPIPE, SIG_IGN);

  // Close-on-exec keeps the pipe ends out of the new program; the copies dup2() makes on 0 and 1
  // don't inherit the flag and stay open.
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error("pipe2 failed");
  }
  const std::string path = ecrsimPath();
  // Built before fork() because allocating is not async-signal-safe. The pointers refer to path
  // and args, which outlive the exec.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  stdin_ = in[1];
  stdout_ = out[0];
  if (pid_ < 0) {
    closeFd(stdin_);
    closeFd(stdout_);
    throw std::runtime_error("fork failed");
  }
  ::fcntl(stdout_, F_SETFL, ::fcntl(stdout_, F_GETFL) | O_NONBLOCK);
  watch_ = loop_.watchFd(stdout_, loop::kReadable, [this](unsigned) { onOutput(); });
  if (!waitFor(loop_, readyMs, [this] { return ready_ || ended_; }) || !ready_) {
    // Taken before kill(), which sets ended_ itself. kill() is called here because a constructor
    // that throws doesn't get its destructor run.
    const std::string why = ended_ ? "ended before it was ready" : "not ready in time";
    kill();
    fail(why);
  }
}

SimProcess::~SimProcess() {
  kill();
}

void SimProcess::control(const std::string& line, int ceilingMs) {
  // Earlier reports also match the prefixes below, so the search starts after the lines already
  // held.
  const std::size_t seen = lines_.size();
  const std::string text = line + "\nshow\n";
  if (::write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    fail("cannot write the control line \"" + line + "\"");
  }
  std::string answer;
  auto answered = [&] {
    for (std::size_t i = seen; i < lines_.size(); ++i) {
      if (lines_[i].rfind("ecrsim: refused: ", 0) == 0 ||
          lines_[i].rfind("ecrsim: model ", 0) == 0) {
        answer = lines_[i];
        return true;
      }
    }
    return false;
  };
  if (!waitFor(loop_, ceilingMs, answered)) fail("no answer to the control line \"" + line + "\"");
  if (answer.rfind("ecrsim: refused: ", 0) == 0) fail("control line \"" + line + "\" " + answer);
}

// Each step is guarded by its own reset value, so a second call, such as the destructor's, does
// nothing. The watch goes before the descriptor is closed.
void SimProcess::kill() {
  if (watch_ != 0) loop_.unwatchFd(watch_);
  watch_ = 0;
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the number may be reused by another process, so it must not be signalled again.
    pid_ = -1;
  }
  closeFd(stdin_);
  closeFd(stdout_);
  ended_ = true;
}

void SimProcess::onOutput() {
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
    if (n > 0) {
      partial_.append(buffer, static_cast<std::size_t>(n));
      std::size_t eol;
      // A read can end mid-line: "ecrsim: re" waits in partial_ until "ady\n" completes it.
      while ((eol = partial_.find('\n')) != std::string::npos) {
        takeLine(partial_.substr(0, eol));
        partial_.erase(0, eol + 1);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of output: the process is gone.
    loop_.unwatchFd(watch_);
    watch_ = 0;
    // pid_ stays set, since the child still has to be reaped by kill().
    ended_ = true;
    return;
  }
}

void SimProcess::takeLine(const std::string& line) {
  lines_.push_back(line);
  if (line == "ecrsim: ready") ready_ = true;
  const std::string tcp = "ecrsim: tcp ";
  // Only the first such line gives the port; --verbose adds traffic lines.
  if (tcpPort_ == 0 && line.rfind(tcp, 0) == 0) {
    // The prefix itself holds a colon, so one is always found; "ecrsim: tcp ADDR:4000" gives 4000.
    const std::size_t colon = line.rfind(':');
    tcpPort_ = std::atoi(line.c_str() + colon + 1);
  }
  const std::string pty = "ecrsim: pty ";
  if (line.rfind(pty, 0) == 0) ptyPath_ = line.substr(pty.size());
}

void SimProcess::fail(const std::string& why) const {
  std::string text = "ecrsim " + why + "; it printed:";
  for (const std::string& line : lines_) text += "\n  " + line;
  throw std::runtime_error(text);
}

int SimProcess::framesReceived(const std::string& prefix) const {
  const std::string marker = "<- " + prefix;
  int count = 0;
  for (const std::string& line : lines_) {
    const std::size_t at = line.find("<- ");
    // The prefix must directly follow the first "<- " of the line: with "1301;", "<- 1301;ART"
    // counts and "<- 7;1301;" doesn't.
    if (at != std::string::npos && line.compare(at, marker.size(), marker) == 0) ++count;
  }
  return count;
}

std::string SimProcess::show() {
  // A blank control line does nothing; control() follows it with "show" and
  // waits for its report.
  control("");
  // Searched from the end because older reports stay in lines_.
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
    if (it->rfind("ecrsim: model ", 0) == 0) return *it;
  }
  return {};
}

int SimProcess::receiptCounter() {
  const std::string report = show();
  const std::size_t at = report.find("; receipt ");
  if (at == std::string::npos) throw std::runtime_error("no receipt counter in: " + report);
  // 10 is the length of "; receipt "; stoi() stops at the first character after the digits.
  return std::stoi(report.substr(at + 10));
}

}  // namespace e2e
