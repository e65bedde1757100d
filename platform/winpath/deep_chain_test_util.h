#pragma once
// Test helper: a chain of folders, one inside the other, each holding a
// file, made and removed level by level from the open folder above, so it
// may go deeper than a host path can name.

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace platform::winpath {

/// `depth` folders `name` below the host folder `top`, each with the empty
/// file `file`.
inline void makeChain(const std::string& top, int depth, const char* name,
                      const char* file = "f.txt") {
  int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < depth && at >= 0; ++level) {
    ::mkdirat(at, name, 0755);
    int next = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(::openat(next, file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ::close(at);
    at = next;
  }
  if (at >= 0) ::close(at);
}

/// Removes what is left of such a chain below `top` (so that the temporary
/// root can go); the number of levels that were left.
inline int removeChain(const std::string& top, const char* name, const char* file = "f.txt") {
  std::vector<int> levels{::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  for (int next; (next = ::openat(levels.back(), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0;)
    levels.push_back(next);
  for (std::size_t i = levels.size(); i-- > 1;) {
    ::unlinkat(levels[i], file, 0);
    ::close(levels[i]);
    ::unlinkat(levels[i - 1], name, AT_REMOVEDIR);
  }
  ::close(levels[0]);
  return static_cast<int>(levels.size()) - 1;
}

}  // namespace platform::winpath
