/*
 * Finds the folder by asking its sources in a fixed order and taking the first that has an answer:
 * two in-process settings behind one mutex, then the environment, then the image link. The result
 * is not cached, so a changed environment variable or machine root shows in the next call.
 * Trailing separators are dropped on storing for the two settings and on reading for the other
 * sources.
 */
#include "platform/machine/program_folder.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/machine/machine_root.h"
#include "platform/text/codepage.h"

namespace platform::machine {
namespace {

std::mutex folderMutex;
std::string scopedFolder;  // guarded by folderMutex
// A separate flag, so that a scoped folder that is empty still counts as set.
bool hasScoped = false;    // guarded by folderMutex
std::string fixedFolder;   // guarded by folderMutex; empty: not fixed

/// Drops trailing separators, but keeps a lone "/" or "\".
std::string withoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

std::string imageFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the current directory stands in for the image's folder.
  if (ec)
    return withoutTrailingSeparator(
        platform::text::fromUtf8(std::filesystem::current_path(ec).string()));
  return withoutTrailingSeparator(windowsFormOfHostPath(exe.parent_path().string(), machineRoot()));
}

}  // namespace

std::string programFolder() {
  {
    std::lock_guard<std::mutex> lock(folderMutex);
    if (hasScoped) return scopedFolder;
    if (!fixedFolder.empty()) return fixedFolder;
  }
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("KEVARUN_PROGRAM_FOLDER"); env && *env)
    return withoutTrailingSeparator(platform::text::fromUtf8(env));
  return imageFolder();
}

void setProgramFolder(std::string windowsPath) {
  std::lock_guard<std::mutex> lock(folderMutex);
  fixedFolder = withoutTrailingSeparator(std::move(windowsPath));
}

ScopedProgramFolder::ScopedProgramFolder(std::string windowsPath) {
  std::lock_guard<std::mutex> lock(folderMutex);
  // Each scope keeps the value it displaced, which is why destruction must run in reverse order.
  previous_ = std::move(scopedFolder);
  hadPrevious_ = hasScoped;
  scopedFolder = withoutTrailingSeparator(std::move(windowsPath));
  hasScoped = true;
}

ScopedProgramFolder::~ScopedProgramFolder() {
  std::lock_guard<std::mutex> lock(folderMutex);
  scopedFolder = std::move(previous_);
  hasScoped = hadPrevious_;
}

}  // namespace platform::machine
