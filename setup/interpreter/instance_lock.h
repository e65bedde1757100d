#pragma once
// The single-instance lock of a setup: a file in the temporary folder named
// by the setup's revision code. It is created exclusively and held with an
// exclusive flock for the whole run; the kernel lets go of the lock when the
// run ends, however it ends. So a file that nobody holds is what a crashed
// or killed run left behind: it is stale and taken over, and does not stop
// the next run.
//
// The file is never followed through a link, and a run removes the file only
// while it is still the one it holds.
//
// One object per run; main thread only.

#include <string>
#include <string_view>

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class InstanceLock {
 public:
  enum class Outcome {
    Acquired,       // this run holds the lock
    HeldByAnother,  // another running copy holds it
    Failed,         // the file cannot be made or locked (a link, a folder...)
  };

  /// `files` maps the Windows path to the host; it must outlive the lock.
  explicit InstanceLock(platform::winpath::FileSystem& files) : files_(files) {}
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  /// Takes the lock file at `path` (a Windows path), creating it when
  /// missing. A lock this object already holds is released first.
  Outcome acquire(std::string_view path);
  /// Removes the file (when it is still the one held) and lets go of the
  /// lock. Nothing when no lock is held.
  void releaseAndRemove();
  bool held() const { return fd_ >= 0; }

 private:
  void close();

  platform::winpath::FileSystem& files_;
  std::string hostPath_;
  int fd_ = -1;
};

}  // namespace setup
