#pragma once
// Fault injection for tests: a forwarding file system that fails chosen
// paths, e.g. with "access denied" (5) or "in use" (32), whoever runs the
// test (root included). Faults sit in a wrapper, never in the real code.

#include <mutex>
#include <string>
#include <vector>

#include "platform/winpath/file_system.h"
#include "platform/winpath/write_fault_counter.h"

namespace platform::winpath {

/// Thread-safe; `inner` must outlive it.
class FaultyFileSystem : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  /// From now on every call that reads, writes, opens, changes, deletes,
  /// moves or copies `path` or anything below it, or searches in it, throws
  /// FileError(code). Queries (fileInfo and the calls over it, fullPath,
  /// hostPath, diskSpace) still answer. Paths compare as full paths,
  /// ignoring case. `times` >= 0 limits the failures, after which the path
  /// works again; -1 fails until clearFaults().
  void failPath(std::string_view path, std::uint32_t code, int times = -1);
  void clearFaults();

  /// Count mode: from now on every write whose host path lies below
  /// `hostRoot` (a file written, opened for writing, made by a copy or a
  /// move, or given attributes or a time; a folder made) counts on
  /// `counter`, and the one it picks fails with access denied. Null stops
  /// counting. `counter` must outlive its use here.
  void countWrites(WriteFaultCounter* counter, std::string hostRoot);

  std::optional<std::string> readFile(std::string_view path) override;
  void writeFile(std::string_view path, std::string_view bytes) override;
  void appendFile(std::string_view path, std::string_view bytes) override;
  std::unique_ptr<OpenFile> openFile(std::string_view path, OpenMode mode,
                                     ShareMode share = ShareMode::Shared) override;
  std::vector<FindEntry> findFiles(std::string_view pattern) override;
  void setAttributes(std::string_view path, std::uint32_t attributes) override;
  void setLastWriteTime(std::string_view path, FileTimePoint time) override;
  void createFolder(std::string_view path) override;
  void removeFolder(std::string_view path) override;
  void deleteFile(std::string_view path) override;
  void moveFile(std::string_view from, std::string_view to) override;
  void replaceFile(std::string_view from, std::string_view to) override;
  void replaceFileExact(std::string_view from, std::string_view to) override;
  void copyFile(std::string_view from, std::string_view to, bool failIfExists) override;
  void copyFileExact(std::string_view from, std::string_view to, bool failIfExists) override;
  void moveEntry(std::string_view folder, std::string_view hostName, std::string_view to) override;

 private:
  struct Fault {
    std::string fullPath;
    std::uint32_t code;
    int remaining;  // -1: no limit
  };
  /// Throws the first fault that covers `path`.
  void check(std::string_view path, const char* op);
  /// Counts a write to `path` in count mode; throws when it is the one.
  void countWrite(std::string_view path, const char* op);

  std::mutex mutex_;
  std::vector<Fault> faults_;  // guarded by mutex_
  WriteFaultCounter* counter_ = nullptr;
  std::string countRoot_;  // host path, ends with '/'
};

}  // namespace platform::winpath
