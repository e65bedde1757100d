/*
 * Wraps another file system and makes chosen calls fail before they reach it. Each override first
 * runs check, which compares the full path with the registered faults; calls that count as writes
 * then go through countWrite, which can fail the one its counter picks; the rest is forwarded.
 * Faults and counter settings are set under one mutex, and the forwarded call runs without holding
 * it.
 */
#include "platform/winpath/faulty_file_system.h"

#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "platform/winpath/win_path.h"

namespace platform::winpath {
namespace {

// Drops trailing separators but never cuts into the root, so a fault set on "C:\data\" also
// matches "C:\data", while "C:\" keeps its backslash.
std::string trimmed(std::string path) {
  std::size_t root = rootLength(path);
  while (path.size() > root && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

/// `path` is `folder` or lies below it.
bool covers(const std::string& folder, const std::string& path) {
  if (path.size() < folder.size()) return false;
  if (!platform::text::equalsNoCase(std::string_view(path).substr(0, folder.size()), folder))
    return false;
  // An equal prefix is not enough: the match must end at a separator, so "C:\data" covers
  // "C:\data\a.txt" but not "C:\database". A folder that itself ends in a separator, such as a
  // root, already meets this.
  if (path.size() == folder.size()) return true;
  char last = folder.back();
  char next = path[folder.size()];
  return last == '\\' || last == '/' || next == '\\' || next == '/';
}

}  // namespace

void FaultyFileSystem::failPath(std::string_view path, std::uint32_t code, int times) {
  // Faults are stored in the same full, trimmed form that check builds, so a relative path and its
  // absolute form name the same fault.
  std::string full = trimmed(fullPath(path));
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back({full, code, times});
}

void FaultyFileSystem::clearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

void FaultyFileSystem::countWrites(WriteFaultCounter* counter, std::string hostRoot) {
  // The closing slash keeps "/tmp/a" from matching "/tmp/ab". An empty root stays empty and then
  // matches every host path.
  if (!hostRoot.empty() && hostRoot.back() != '/') hostRoot += '/';
  std::lock_guard<std::mutex> lock(mutex_);
  counter_ = counter;
  countRoot_ = std::move(hostRoot);
}

void FaultyFileSystem::countWrite(std::string_view path, const char* op) {
  WriteFaultCounter* counter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    counter = counter_;
  }
  if (!counter) return;
  std::string host = hostPath(path);
  // Unlike the faults, this compares host paths byte by byte, so case matters. Writes outside the
  // root do not advance the counter.
  if (host.compare(0, countRoot_.size(), countRoot_) != 0) return;
  if (!counter->countWrite()) return;
  counter->noteFailedWrite(std::string(op) + " " + std::string(path));
  throw FileError(ERROR_ACCESS_DENIED, op, std::string(path));
}

void FaultyFileSystem::check(std::string_view path, const char* op) {
  std::string full = trimmed(fullPath(path));
  std::lock_guard<std::mutex> lock(mutex_);
  for (Fault& f : faults_) {
    // A used-up fault stays in the list but is passed over, so a later one covering the same path
    // can still act. With times = 2 it goes 2, 1, 0 over two failures; -1 is never decremented.
    if (f.remaining == 0 || !covers(f.fullPath, full)) continue;
    if (f.remaining > 0) --f.remaining;
    throw FileError(f.code, op, std::string(path));
  }
}

std::optional<std::string> FaultyFileSystem::readFile(std::string_view path) {
  check(path, "read");
  return FileSystemWrapper::readFile(path);
}

void FaultyFileSystem::writeFile(std::string_view path, std::string_view bytes) {
  // Comes before the count, so a write that a path fault stops does not advance the counter.
  check(path, "write");
  countWrite(path, "write");
  FileSystemWrapper::writeFile(path, bytes);
}

void FaultyFileSystem::appendFile(std::string_view path, std::string_view bytes) {
  check(path, "append");
  countWrite(path, "append");
  FileSystemWrapper::appendFile(path, bytes);
}

std::unique_ptr<OpenFile> FaultyFileSystem::openFile(std::string_view path, OpenMode mode,
                                                     ShareMode share) {
  check(path, "open");
  // An open for reading can meet a path fault but does not count as a write.
  if (mode != OpenMode::Read) countWrite(path, "open");
  return FileSystemWrapper::openFile(path, mode, share);
}

std::vector<FindEntry> FaultyFileSystem::findFiles(std::string_view pattern) {
  // The folder searched is checked, not the pattern: a fault on "C:\data" fails a search for
  // "C:\data\*.txt", one on "C:\data\a.txt" does not.
  check(parentOf(fullPath(pattern)), "find");
  return FileSystemWrapper::findFiles(pattern);
}

void FaultyFileSystem::setAttributes(std::string_view path, std::uint32_t attributes) {
  check(path, "setattr");
  countWrite(path, "setattr");
  FileSystemWrapper::setAttributes(path, attributes);
}

void FaultyFileSystem::setLastWriteTime(std::string_view path, FileTimePoint time) {
  check(path, "settime");
  countWrite(path, "settime");
  FileSystemWrapper::setLastWriteTime(path, time);
}

void FaultyFileSystem::createFolder(std::string_view path) {
  check(path, "mkdir");
  countWrite(path, "mkdir");
  FileSystemWrapper::createFolder(path);
}

void FaultyFileSystem::removeFolder(std::string_view path) {
  check(path, "rmdir");
  FileSystemWrapper::removeFolder(path);
}

void FaultyFileSystem::deleteFile(std::string_view path) {
  // Deleting, like removing a folder, is subject to path faults but not counted.
  check(path, "delete");
  FileSystemWrapper::deleteFile(path);
}

void FaultyFileSystem::moveFile(std::string_view from, std::string_view to) {
  // The source is checked first; a fault covering both ends throws here and so uses up one
  // failure, not two. The write is counted once, against the target.
  check(from, "move");
  check(to, "move");
  countWrite(to, "move");
  FileSystemWrapper::moveFile(from, to);
}

void FaultyFileSystem::replaceFile(std::string_view from, std::string_view to) {
  check(from, "replace");
  check(to, "replace");
  countWrite(to, "replace");
  FileSystemWrapper::replaceFile(from, to);
}

void FaultyFileSystem::replaceFileExact(std::string_view from, std::string_view to) {
  check(from, "replace");
  check(to, "replace");
  countWrite(to, "replace");
  FileSystemWrapper::replaceFileExact(from, to);
}

void FaultyFileSystem::copyFile(std::string_view from, std::string_view to, bool failIfExists) {
  check(from, "copy");
  check(to, "copy");
  countWrite(to, "copy");
  FileSystemWrapper::copyFile(from, to, failIfExists);
}

void FaultyFileSystem::copyFileExact(std::string_view from, std::string_view to,
                                     bool failIfExists) {
  check(from, "copy");
  check(to, "copy");
  countWrite(to, "copy");
  FileSystemWrapper::copyFileExact(from, to, failIfExists);
}

void FaultyFileSystem::moveEntry(std::string_view folder, std::string_view hostName,
                                 std::string_view to) {
  // The host name is UTF-8 while fault paths are in the system code page, so it is converted
  // before it is joined to the folder and compared. The wrapped call still gets the name
  // unchanged.
  check(joinPath(folder, platform::text::fromUtf8(hostName)), "move");
  check(to, "move");
  countWrite(to, "move");
  FileSystemWrapper::moveEntry(folder, hostName, to);
}

}  // namespace platform::winpath
