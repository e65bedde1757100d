#pragma once
// The register simulator as a child process, for the end-to-end tests: the
// built ecrsim program started with its options, its standard output read
// line by line on the test's event loop, control lines written to its
// standard input, and the process killed (SIGKILL) and reaped at the end.
//
// Every wait here has a ceiling; a simulator that does not get ready or does
// not take a control line in time throws std::runtime_error with what it
// printed so far.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/loop/event_loop.h"

namespace e2e {

/// Path of the built ecrsim program.
std::string ecrsimPath();

/// Runs the loop until `done()` or until `ceilingMs` of the loop's clock have
/// passed; returns done(). With `lookEveryMs`, `done()` is also looked at that
/// often (for what no event of the loop tells, such as a file or a process).
bool waitFor(platform::loop::EventLoop& loop, int ceilingMs, const std::function<bool()>& done,
             int lookEveryMs = 0);

/// Loop thread only. The loop must outlive the process object.
class SimProcess {
 public:
  /// Starts `ecrsim args...` and waits (at most `readyMs`) for "ecrsim: ready".
  SimProcess(platform::loop::EventLoop& loop, std::vector<std::string> args, int readyMs = 10000);
  /// Kills the process if it still runs.
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  /// The TCP port it listens on ("ecrsim: tcp ADDR:PORT"); 0 when none.
  int tcpPort() const { return tcpPort_; }
  /// The pseudo-terminal's slave path, the latest "ecrsim: pty PATH".
  const std::string& ptyPath() const { return ptyPath_; }
  /// Every line it printed so far.
  const std::vector<std::string>& output() const { return lines_; }

  /// Applies one control line on its standard input and returns once the
  /// simulator has taken it (it answers a "show" sent after it). Throws when
  /// the line is refused or no answer comes within `ceilingMs`.
  void control(const std::string& line, int ceilingMs = 5000);

  /// Frames it received whose text begins with `prefix` ("1301;ART 007;"),
  /// counted from its verbose output (--verbose).
  int framesReceived(const std::string& prefix) const;
  /// Its own report (the "show" control line).
  std::string show();
  /// The receipt counter of that report.
  int receiptCounter();

  /// SIGKILL, then reaps the process. Nothing when it is already gone.
  void kill();
  pid_t pid() const { return pid_; }

 private:
  void onOutput();
  void takeLine(const std::string& line);
  [[noreturn]] void fail(const std::string& why) const;

  platform::loop::EventLoop& loop_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  platform::loop::WatchId watch_ = 0;
  std::string partial_;
  std::vector<std::string> lines_;
  bool ready_ = false;
  bool ended_ = false;
  int tcpPort_ = 0;
  std::string ptyPath_;
};

}  // namespace e2e
