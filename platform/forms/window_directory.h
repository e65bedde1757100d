#pragma once
// Where the top-level windows of the programs on this machine can be found by
// caption (FindWindow). Each desktop finds its own forms by itself; a
// directory adds the windows of the other running programs, which is what a
// single-instance check needs.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace platform::forms {

/// A window's handle: non-zero while its form is loaded, unique within the
/// process (handles of other processes' windows are only good for a test
/// against 0).
using WindowHandle = std::int32_t;

class WindowDirectory {
 public:
  virtual ~WindowDirectory() = default;
  /// A loaded window and its caption; called again when the caption changes.
  virtual void publish(WindowHandle window, std::string_view caption) = 0;
  virtual void withdraw(WindowHandle window) = 0;
  /// A window of any process with that caption (compared ignoring case, as
  /// FindWindow does), or 0.
  virtual WindowHandle find(std::string_view caption) = 0;
};

/// A directory shared by the processes of one machine root: one small file
/// per window in a host folder, named after the process and the handle,
/// holding the caption, and locked (flock) by its process for as long as the
/// window is published. A file whose lock is free belongs to a process that
/// has gone: find() removes it. Not thread-safe (loop thread only).
class SharedWindowDirectory : public WindowDirectory {
 public:
  /// `hostFolder` is a host path; it is created when missing. Throws
  /// std::runtime_error when it cannot be.
  explicit SharedWindowDirectory(std::string hostFolder);
  ~SharedWindowDirectory() override;
  SharedWindowDirectory(const SharedWindowDirectory&) = delete;
  SharedWindowDirectory& operator=(const SharedWindowDirectory&) = delete;

  /// Failures to write are ignored: the window is then not found by others,
  /// which is what a missing window directory means anyway.
  void publish(WindowHandle window, std::string_view caption) override;
  void withdraw(WindowHandle window) override;
  WindowHandle find(std::string_view caption) override;

 private:
  std::string fileName(WindowHandle window) const;

  std::string folder_;
  std::map<WindowHandle, int> lockedFds_;  // our published windows
  unsigned serial_ = 0;                    // temporary-file names
};

}  // namespace platform::forms
