#include "platform/winpath/path_mapper.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/machine/machine_root.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "platform/winpath/folder_names.h"
#include "platform/winpath/win_error.h"
#include "platform/winpath/win_path.h"

namespace platform::winpath {
namespace {

/// The entry's type bits (the entry itself, a link not followed), or
/// nothing when there is none.
std::optional<mode_t> entryType(const std::string& hostPath) {
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & S_IFMT;
}

/// Where the link at `host` leads, every link on the way resolved (a
/// dangling last link by its text); nothing for a loop or an unreadable
/// link.
std::optional<std::filesystem::path> resolvedLink(const std::filesystem::path& host) {
  namespace fs = std::filesystem;
  fs::path p = host;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    fs::path real = fs::canonical(p, ec);
    if (!ec) return real;
    fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
    if (ec) return std::nullopt;
    fs::path target = fs::read_symlink(p, ec);
    if (ec) return (parent / p.filename()).lexically_normal();  // a name not there yet
    p = target.is_absolute() ? target : parent / target;
  }
  return std::nullopt;
}

/// `path` is `folder` or lies below it (both resolved).
bool liesBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::string p = path.string();
  std::string f = folder.string();
  if (p == f || f == "/") return true;
  if (f.back() != '/') f += '/';
  return p.compare(0, f.size(), f) == 0;
}

bool asciiOnly(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::vector<std::string_view> splitComponents(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t end = s.find_first_of("\\/", i);
    if (end == std::string_view::npos) end = s.size();
    if (end > i) parts.push_back(s.substr(i, end - i));
    i = end + 1;
  }
  return parts;
}

}  // namespace

bool isInvalidName(std::string_view name) {
  for (unsigned char c : name) {
    if (c < 0x20 || std::strchr("<>:\"|?*", c)) return true;
  }
  return false;
}

bool reachableByName(const FindEntry& entry) {
  if (isInvalidName(entry.name)) return false;
  return entry.hostName.empty() || platform::text::toUtf8(entry.name) == entry.hostName;
}

PathMapper::PathMapper(std::string root) : root_(std::move(root)) {}

std::string PathMapper::root() const {
  return root_.empty() ? platform::machine::machineRoot() : root_;
}

std::optional<std::string> PathMapper::pickEntry(const std::vector<std::string>& entries,
                                                 std::string_view name) {
  std::string utf8 = platform::text::toUtf8(name);
  // A folder is listed for every name that is not there as written (each
  // new file of an install): plain ASCII names, the common case, are
  // compared without converting each entry.
  const bool asciiName = asciiOnly(name);
  const std::string* best = nullptr;
  for (const std::string& e : entries) {
    if (e == utf8) return e;
    const bool same = asciiName && asciiOnly(e)
                          ? platform::text::equalsNoCaseAscii(e, name)
                          : platform::text::equalsNoCase(platform::text::fromUtf8(e), name);
    if (same && (!best || e < *best)) best = &e;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::string PathMapper::toHost(std::string_view path) const {
  return map(path, Walk::Lookup)->host;
}

std::string PathMapper::toHostExactName(std::string_view path) const {
  return map(path, Walk::Lookup, true)->host;
}

std::optional<std::string> PathMapper::toHostIfPresent(std::string_view path) const {
  std::optional<Mapped> mapped = map(path, Walk::Lookup);
  if (mapped->missing) return std::nullopt;
  return std::move(mapped->host);
}

std::string PathMapper::toHostLexical(std::string_view path) const {
  return map(path, Walk::Lexical)->host;
}

namespace {

PathMapper::Seen seenOf(bool missing, std::optional<unsigned> mode) {
  PathMapper::Seen seen;
  seen.missing = missing;
  if (mode && !S_ISLNK(*mode)) {
    seen.entry = true;
    seen.folder = S_ISDIR(*mode);
    seen.readOnly = !seen.folder && !(*mode & S_IWUSR);
  }
  return seen;
}

}  // namespace

std::optional<std::string> PathMapper::toHostForChange(std::string_view path, bool followLast,
                                                       bool exactLast, Seen* seen) const {
  std::optional<Mapped> mapped =
      map(path, followLast ? Walk::ChangeFollowingLast : Walk::Change, exactLast);
  if (!mapped) return std::nullopt;
  if (seen) *seen = seenOf(mapped->missing, mapped->mode);
  return std::move(mapped->host);
}

std::optional<PathMapper::HeldFolder> PathMapper::holdFolderForChange(std::string_view path,
                                                                      bool forNewFile) const {
  // A host path's lookup never holds its folder: it gives nothing below.
  if (!isAbsolute(path)) return std::nullopt;
  std::optional<Mapped> mapped = map(path, Walk::Change, false, true, forNewFile);
  if (!mapped || mapped->folder < 0) return std::nullopt;
  HeldFolder held;
  held.fd = mapped->folder;
  const std::size_t slash = mapped->host.rfind('/');
  held.host = mapped->host.substr(0, slash);
  held.name = mapped->host.substr(slash + 1);
  held.seen = seenOf(mapped->missing, mapped->mode);
  return held;
}

bool PathMapper::leadsOntoMachine(const std::string& host, const std::string& volume) const {
  std::optional<std::filesystem::path> target = resolvedLink(host);
  if (!target) return false;
  for (const std::string& place : {root(), volume}) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(place, ec);
    if (!ec && liesBelow(*target, real)) return true;
  }
  return false;
}

std::optional<PathMapper::Mapped> PathMapper::map(std::string_view path, Walk walk, bool exactLast,
                                                  bool holdFolder, bool namesFirst) const {
  const bool lookup = walk != Walk::Lexical;
  const bool change = walk == Walk::Change || walk == Walk::ChangeFollowingLast;
  if (!isAbsolute(path) || isStrayLongPath(path))
    throw FileError(ERROR_INVALID_NAME, "map", std::string(path));
  std::string full = normalizePath(path);
  std::string host;
  std::string_view rest;
  bool windows = !isHostPath(full);
  // The components that make a share's folder ("server\share"): links there
  // are the machine's own layout, as the drive folders are.
  std::size_t layoutParts = 0;
  if (!windows) {
    rest = std::string_view(full).substr(1);
  } else if (full.size() >= 2 && full[1] == ':') {
    host = platform::machine::driveFolder(full[0], root());
    rest = std::string_view(full).substr(2);
  } else {
    host = platform::machine::uncFolder(root());
    rest = std::string_view(full).substr(2);
    layoutParts = 2;
  }
  const std::vector<std::string_view> parts = splitComponents(rest);
  // ".." survives normalisation only as a server or share name ("\\..\..\x"),
  // where it would climb out of the machine root.
  if (windows) {
    for (std::string_view part : parts)
      if (isInvalidName(part) || part == "." || part == "..")
        throw FileError(ERROR_INVALID_NAME, "map", std::string(path));
  }
  if (lookup) {
    const bool checksLinks = change && windows;
    if (std::optional<Mapped> quick =
            quickLookup(host, parts, checksLinks ? layoutParts : std::string::npos,
                        walk == Walk::ChangeFollowingLast, exactLast, holdFolder, namesFirst))
      return quick;
  }
  const bool driveC =
      windows && full.size() >= 2 && full[1] == ':' && (full[0] == 'C' || full[0] == 'c');
  return walkComponents(host, parts, walk, exactLast, windows, layoutParts, driveC);
}

std::optional<PathMapper::Mapped> PathMapper::quickLookup(
    const std::string& volume, const std::vector<std::string_view>& parts, std::size_t linksFrom,
    bool followLast, bool exactLast, bool holdFolder, bool namesFirst) const {
  // Where every component is spelt as on disk (the common case) the walk
  // would take each as written: one look at the path, or at its folder for
  // a name not made yet, settles it.
  if (parts.empty()) return std::nullopt;
  std::string folder = volume;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    folder += '/';
    folder += platform::text::toUtf8(parts[i]);
  }
  if (folder.empty()) folder = "/";
  const std::string last = platform::text::toUtf8(parts.back());
  std::string exact = (folder == "/" ? folder : folder + "/") + last;
  if (linksFrom == std::string::npos) {
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0) return Mapped{exact};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    if (exactLast) return Mapped{exact, true};
    std::optional<std::string> entry =
        FolderNames::shared().find(folder, st.st_dev, st.st_ino, parts.back());
    if (!entry) return Mapped{exact, true};
    return Mapped{(folder == "/" ? folder : folder + "/") + *entry};
  }
  // A change: no component below the layout may be a link (the walk judges
  // those), so the folder is opened refusing every link on the way; the
  // volume's own path and layout may hold some, and go to the walk then.
  if (parts.size() <= linksFrom) return std::nullopt;
  struct open_how how {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how));
  if (fd < 0) return std::nullopt;
  struct Close {
    int fd;
    ~Close() {
      if (fd >= 0) ::close(fd);
    }
  } close{fd};
  // The folder goes to the caller only with an answer.
  auto answer = [&](Mapped mapped) {
    if (holdFolder) mapped.folder = std::exchange(close.fd, -1);
    return mapped;
  };
  struct stat st;
  std::string name = last;
  // A name held for a file about to be made is mostly not there yet: the
  // folder's names are asked first, and the entry looked at only when they
  // hold it.
  namesFirst = namesFirst && !exactLast;
  if (namesFirst || ::fstatat(fd, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (!namesFirst && errno != ENOENT) return std::nullopt;
    if (exactLast) return answer(Mapped{exact, true});
    struct stat folderStat;
    if (::fstat(fd, &folderStat) != 0) return std::nullopt;
    std::optional<std::string> entry =
        FolderNames::shared().find(folder, folderStat.st_dev, folderStat.st_ino, parts.back());
    if (!entry) return answer(Mapped{exact, true});
    name = *entry;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  }
  if (followLast && S_ISLNK(st.st_mode)) return std::nullopt;  // the walk judges where it leads
  return answer(Mapped{folder + "/" + name, false, st.st_mode});
}

std::optional<PathMapper::Mapped> PathMapper::walkComponents(
    std::string host, const std::vector<std::string_view>& parts, Walk walk, bool exactLast,
    bool windows, std::size_t layoutParts, bool driveC) const {
  const bool lookup = walk != Walk::Lexical;
  const bool change = walk == Walk::Change || walk == Walk::ChangeFollowingLast;
  if (lookup && driveC && !entryType(host)) {
    std::error_code ec;
    std::filesystem::create_directories(host, ec);
  }
  std::string volume = host;
  bool missing = !lookup;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    std::string exact = host + "/" + platform::text::toUtf8(part);
    const bool last = i + 1 == parts.size();
    if (!missing) {
      std::optional<mode_t> type = entryType(exact);
      if (!type && !(exactLast && last)) {
        if (auto entry = FolderNames::shared().find(host.empty() ? "/" : host, part)) {
          exact = host + "/" + *entry;
          type = entryType(exact);
        } else {
          missing = true;
        }
      }
      if (change && windows && type == S_IFLNK && i >= layoutParts &&
          (!last || walk == Walk::ChangeFollowingLast) && !leadsOntoMachine(exact, volume))
        return std::nullopt;
    }
    host = std::move(exact);
    if (i + 1 == layoutParts) volume = host;
  }
  return Mapped{host.empty() ? "/" : host, lookup && missing};
}

}  // namespace platform::winpath
