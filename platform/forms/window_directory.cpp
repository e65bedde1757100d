/*
 * Keeps one file per published window in a shared folder and uses flock to tell live windows from
 * leftovers. Publishing writes and locks a temporary file, then renames it into place; its
 * descriptor stays open in lockedFds_, because closing it gives up the lock. A search removes
 * files whose lock it can take and compares the text of the others with the caption. Withdrawing
 * unlinks and closes, and the destructor does that for the windows still published.
 */
#include "platform/forms/window_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/text/casefold.h"

namespace platform::forms {

namespace {

constexpr const char* kSuffix = ".window";

void makeFolders(const std::string& path) {
  // The search starts at 1 to pass over a leading slash: "/a/b" gives "/a" and then, with npos as
  // the length, the whole "/a/b".
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      throw std::runtime_error("cannot create the window directory " + path + ": " +
                               std::strerror(errno));
    }
    if (slash == std::string::npos) break;
  }
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    // A signal may interrupt the call before any byte is written; the same data is then tried
    // again. A short write only shortens what is left.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string readAll(int fd) {
  std::string out;
  char buffer[512];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/// The handle in a file name "<pid>-<handle>.window", 0 when it is not one.
WindowHandle handleOf(const std::string& name) {
  std::size_t dash = name.find('-');
  if (dash == std::string::npos) return 0;
  try {
    // stol stops at the first character that is no digit, so "999999-77.window" gives 77. It
    // throws when there are no digits or too many, which becomes 0.
    return static_cast<WindowHandle>(std::stol(name.substr(dash + 1)));
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

SharedWindowDirectory::SharedWindowDirectory(std::string hostFolder)
    : folder_(std::move(hostFolder)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  makeFolders(folder_);
}

// withdraw() erases its entry, so begin() is another window each time and the loop ends.
SharedWindowDirectory::~SharedWindowDirectory() {
  while (!lockedFds_.empty()) withdraw(lockedFds_.begin()->first);
}

std::string SharedWindowDirectory::fileName(WindowHandle window) const {
  return folder_ + "/" + std::to_string(::getpid()) + "-" + std::to_string(window) + kSuffix;
}

// The new file is complete and locked before it takes the window's name, so
// a finder never sees a half-written caption or an unlocked live window.
void SharedWindowDirectory::publish(WindowHandle window, std::string_view caption) {
  // The leading dot makes find() pass over the file, and process id and serial keep the names of
  // concurrent writers apart.
  std::string temporary =
      folder_ + "/." + std::to_string(::getpid()) + "-" + std::to_string(++serial_) + ".tmp";
  int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // The lock belongs to the open file and not to its name, so it survives the rename, which also
  // replaces an older file of this window in one step.
  if (::flock(fd, LOCK_EX) != 0 || !writeAll(fd, caption) ||
      ::rename(temporary.c_str(), fileName(window).c_str()) != 0) {
    ::unlink(temporary.c_str());
    ::close(fd);
    return;
  }
  auto it = lockedFds_.find(window);
  if (it != lockedFds_.end()) {
    ::close(it->second);
    // The old file lost its name to the rename, so its lock is given up only after the new caption
    // is in place.
    it->second = fd;
  } else {
    lockedFds_.emplace(window, fd);
  }
}

void SharedWindowDirectory::withdraw(WindowHandle window) {
  auto it = lockedFds_.find(window);
  if (it == lockedFds_.end()) return;
  ::unlink(fileName(window).c_str());
  ::close(it->second);
  lockedFds_.erase(it);
}

WindowHandle SharedWindowDirectory::find(std::string_view caption) {
  DIR* dir = ::opendir(folder_.c_str());
  if (!dir) return 0;
  WindowHandle found = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || !endsWith(name, kSuffix)) continue;
    std::string path = folder_ + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    // An exclusive lock held through any other open of the file makes this fail, even one in this
    // same process, so a directory finds its own windows too.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
      // Nobody holds it: its program has gone without withdrawing it (unless
      // the name was just given to a newer file of a live window).
      struct stat opened {};
      struct stat named {};
      if (::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
          opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
        ::unlink(path.c_str());
      }
      ::close(fd);
      continue;
    }
    std::string text = readAll(fd);
    ::close(fd);
    if (text::equalsNoCase(text, caption)) {
      found = handleOf(name);
      // A matching file whose name yields no handle does not end the search.
      if (found != 0) break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace platform::forms
