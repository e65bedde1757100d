/*
 * Finds which candidate files some process can write to, in one pass over /proc. Each numeric
 * process folder is entered, each numeric descriptor in it is matched to the candidates by device
 * and inode, and only a match has its access mode read. Marks kept by candidate position let the
 * result follow the caller's order.
 */
#include "platform/winpath/open_writers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace platform::winpath {
namespace {

// Tells process and descriptor entries from the others, such as "self", "." and "..".
bool isNumber(const char* name) {
  if (!*name) return false;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

/// The access mode of descriptor `fd` of process `pid` ("flags:" of its
/// fdinfo, octal); O_RDONLY when it cannot be read.
int accessMode(const std::string& pid, const char* fd) {
  std::ifstream info("/proc/" + pid + "/fdinfo/" + fd);
  std::string key;
  while (info >> key) {
    if (key == "flags:") {
      std::string octal;
      info >> octal;
      // For example "0100002" parses to 0100002 octal, and the mask leaves 2, which is O_RDWR.
      return static_cast<int>(std::strtol(octal.c_str(), nullptr, 8)) & O_ACCMODE;
    }
    std::getline(info, key);
  }
  return O_RDONLY;
}

}  // namespace

std::vector<FileId> openForWriting(const std::vector<FileId>& candidates) {
  std::vector<bool> held(candidates.size(), false);
  DIR* proc = candidates.empty() ? nullptr : ::opendir("/proc");
  while (dirent* p = proc ? ::readdir(proc) : nullptr) {
    if (!isNumber(p->d_name)) continue;
    const std::string pid = p->d_name;
    const std::string fdFolder = "/proc/" + pid + "/fd";
    DIR* fds = ::opendir(fdFolder.c_str());
    if (!fds) continue;
    while (dirent* f = ::readdir(fds)) {
      if (!isNumber(f->d_name)) continue;
      struct stat st;
      // stat follows the descriptor's link to the open file; pipes, sockets and devices drop out
      // here.
      if (::stat((fdFolder + "/" + f->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      const FileId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
      const auto at = std::find(candidates.begin(), candidates.end(), id);
      if (at == candidates.end()) continue;
      const std::size_t i = static_cast<std::size_t>(at - candidates.begin());
      // A candidate already marked is not looked up in fdinfo again.
      if (!held[i] && accessMode(pid, f->d_name) != O_RDONLY) held[i] = true;
    }
    ::closedir(fds);
  }
  if (proc) ::closedir(proc);
  std::vector<FileId> found;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (held[i]) found.push_back(candidates[i]);
  }
  return found;
}

}  // namespace platform::winpath
