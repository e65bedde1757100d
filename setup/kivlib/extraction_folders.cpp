#include "setup/kivlib/extraction_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kiv {
namespace {

/// The components of a path below the destination ("a/b"); none for "".
std::vector<std::string> levelsOf(std::string_view path) {
  std::vector<std::string> levels;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) levels.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return levels;
}

bool isLinkAt(int folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

ExtractionFolders::ExtractionFolders(const std::string& root)
    : root_(::open(root.empty() ? "/" : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

ExtractionFolders::~ExtractionFolders() {
  closeFrom(0);
  if (root_ >= 0) ::close(root_);
}

void ExtractionFolders::closeFrom(std::size_t level) {
  for (std::size_t i = level; i < fds_.size(); ++i) ::close(fds_[i]);
  if (level < fds_.size()) {
    fds_.resize(level);
    names_.resize(level);
  }
}

int ExtractionFolders::open(std::string_view path, Failure& failure) {
  failure = Failure::None;
  if (root_ < 0) {
    failure = Failure::Other;
    return -1;
  }
  const std::vector<std::string> levels = levelsOf(path);
  std::size_t common = 0;
  while (common < names_.size() && common < levels.size() && names_[common] == levels[common])
    ++common;
  // A folder on the way to the last one is held already.
  if (common == levels.size()) return common == 0 ? root_ : fds_[common - 1];
  closeFrom(common);
  std::string reached;
  for (std::size_t i = 0; i < common; ++i) reached += (i ? "/" : "") + levels[i];
  for (std::size_t i = common; i < levels.size(); ++i) {
    const int parent = i == 0 ? root_ : fds_[i - 1];
    reached += (i ? "/" : "") + levels[i];
    if (!made_.count(reached) && ::mkdirat(parent, levels[i].c_str(), 0777) != 0 &&
        errno != EEXIST) {
      failure = Failure::Other;
      return -1;
    }
    int fd = ::openat(parent, levels[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      failure = isLinkAt(parent, levels[i]) ? Failure::Link : Failure::Other;
      return -1;
    }
    made_.insert(reached);
    names_.push_back(levels[i]);
    fds_.push_back(fd);
  }
  return fds_.empty() ? root_ : fds_.back();
}

int ExtractionFolders::make(int parent, std::string_view path, const std::string& name,
                            unsigned mode) {
  std::string key(path);
  if (made_.count(key)) return 0;
  if (::mkdirat(parent, name.c_str(), (mode & 07777) | S_IRWXU) != 0) {
    if (errno != EEXIST) return -1;
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISDIR(info.st_mode)) {
      errno = S_ISLNK(info.st_mode) ? ELOOP : EEXIST;
      return -1;
    }
  }
  made_.insert(std::move(key));
  return 0;
}

void ExtractionFolders::forget(std::string_view path) {
  const std::vector<std::string> levels = levelsOf(path);
  if (levels.empty()) return;
  bool held = levels.size() <= names_.size();
  for (std::size_t i = 0; held && i < levels.size(); ++i) held = names_[i] == levels[i];
  if (held) closeFrom(levels.size() - 1);
  made_.erase(std::string(path));
  const std::string below = std::string(path) + "/";
  for (auto it = made_.lower_bound(below); it != made_.end() && it->rfind(below, 0) == 0;)
    it = made_.erase(it);
}

}  // namespace kiv
