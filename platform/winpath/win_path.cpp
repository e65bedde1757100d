/*
 * Takes apart, joins and resolves Windows and host paths as text alone, without asking the file
 * system. rootLength() decides how much of a path is its root, and normalizePath() resolves "."
 * and ".." only in what follows it. fullPathOf() builds on both to make a path absolute against a
 * current folder, and confinedFullPathOf() treats some paths differently when that folder is a
 * host path. Where a long-path prefix is stripped, the resulting view may point into the caller's
 * storage string, which must outlive it.
 */
#include "platform/winpath/win_path.h"

#include <vector>

#include "platform/text/casefold.h"

namespace platform::winpath {
namespace {

bool isSep(char c) {
  return c == '\\' || c == '/';
}
bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool hasDrive(std::string_view p) {
  return p.size() >= 2 && isLetter(p[0]) && p[1] == ':';
}

/// "\\?\C:\a" -> "C:\a", "\\?\UNC\s\sh" -> "\\s\sh"; other paths unchanged.
std::string_view stripLongPrefix(std::string_view p, std::string& storage) {
  if (p.size() < 4 || p.substr(0, 4) != "\\\\?\\") return p;
  std::string_view rest = p.substr(4);
  if (rest.size() >= 4 && platform::text::equalsNoCaseAscii(rest.substr(0, 3), "UNC") &&
      isSep(rest[3])) {
    storage = "\\\\" + std::string(rest.substr(4));
    return storage;
  }
  return rest;
}

std::string convertSeparators(std::string_view s, char sep) {
  std::string out(s);
  for (char& c : out)
    if (isSep(c)) c = sep;
  return out;
}

}  // namespace

bool isHostPath(std::string_view path) {
  return !path.empty() && path[0] == '/';
}

// After the prefix only "C:\..." or "\\server..." is accepted. "\\?\/etc" is stray: with the
// prefix gone it would read as the host path "/etc".
bool isStrayLongPath(std::string_view path) {
  std::string storage;
  std::string_view rest = stripLongPrefix(path, storage);
  if (rest.size() == path.size()) return false;  // no long-path prefix
  const bool drive = hasDrive(rest) && rest.size() >= 3 && isSep(rest[2]);
  const bool share = rest.size() > 2 && rest[0] == '\\' && isSep(rest[1]) && !isSep(rest[2]);
  return !drive && !share;
}

bool isAbsolute(std::string_view path) {
  if (isHostPath(path)) return true;
  // "C:a" is not absolute: it depends on the current folder of drive C:.
  if (hasDrive(path)) return path.size() >= 3 && isSep(path[2]);
  return path.size() >= 2 && isSep(path[0]) && isSep(path[1]);
}

// "C:\KR" gives 3, "C:KR" 2, "\\srv\sh\x" 9 (server, share and the separator after each), "\KR" 1
// and "KR" 0.
std::size_t rootLength(std::string_view p) {
  if (p.empty()) return 0;
  if (isHostPath(p)) return 1;
  if (hasDrive(p)) return p.size() >= 3 && isSep(p[2]) ? 3 : 2;
  if (p.size() >= 2 && isSep(p[0]) && isSep(p[1])) {
    std::size_t i = 2;
    for (int part = 0; part < 2 && i < p.size(); ++part) {
      while (i < p.size() && !isSep(p[i])) ++i;
      if (i < p.size()) ++i;  // the separator after the server, then after the share
    }
    return i;
  }
  return isSep(p[0]) ? 1 : 0;
}

// Leading separators of the name are dropped, so "C:\KR" and "\a" give "C:\KR\a".
std::string joinPath(std::string_view folder, std::string_view name) {
  while (!name.empty() && isSep(name.front())) name.remove_prefix(1);
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  if (!isSep(out.back())) out += '\\';
  out += name;
  return out;
}

std::string parentOf(std::string_view path) {
  std::size_t root = rootLength(path);
  std::string_view q = path;
  while (q.size() > root && isSep(q.back())) q.remove_suffix(1);
  if (q.size() <= root) return "";
  std::size_t pos = q.size();
  while (pos > root && !isSep(q[pos - 1])) --pos;
  // pos is just past the last separator. "C:\KR\a" gives "C:\KR"; when only the root precedes the
  // name, the code below returns that root: "C:\" for "C:\KR", "\\srv\sh" for "\\srv\sh\x".
  if (pos > root) {
    std::string_view parent = q.substr(0, pos - 1);
    while (parent.size() > root && isSep(parent.back())) parent.remove_suffix(1);
    return std::string(parent);
  }
  std::string_view r = q.substr(0, root);
  bool uncRoot = root > 2 && isSep(r[0]) && isSep(r[1]);
  if (uncRoot && isSep(r.back())) r.remove_suffix(1);
  return std::string(r);
}

std::string fileNameOf(std::string_view path) {
  std::size_t pos = path.find_last_of("\\/");
  // Position 1 is the colon, so "C:a.txt" gives "a.txt".
  if (pos == std::string_view::npos) pos = hasDrive(path) ? 1 : std::string_view::npos;
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string extensionOf(std::string_view path) {
  std::string name = fileNameOf(path);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string stemOf(std::string_view path) {
  std::string name = fileNameOf(path);
  return name.substr(0, name.rfind('.'));
}

std::string addBackslash(std::string_view path) {
  if (path.empty() || path.back() == '\\') return std::string(path);
  return std::string(path) + '\\';
}

std::string removeBackslash(std::string_view path) {
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return std::string(path);
}

// "C:\KR\..\..\a/b\" becomes "C:\a\b\": KR is taken back by the first "..", the second is dropped
// at the root, and the trailing separator stays.
std::string normalizePath(std::string_view path) {
  std::string storage;
  std::string_view p = stripLongPrefix(path, storage);
  // A Windows path gets "\" throughout. A host path keeps each separator as
  // written: the programs compose names by appending "\Sub\file" to a
  // folder and cut them at the last "\", which a host path must survive.
  const bool host = isHostPath(p);
  std::size_t root = rootLength(p);
  std::string out =
      host ? std::string(p.substr(0, root)) : convertSeparators(p.substr(0, root), '\\');
  std::string_view rest = p.substr(root);
  struct Part {
    std::string_view name;
    char sep;  // the separator written before it ('\0' right after the root)
  };
  std::vector<Part> parts;
  char pendingSep = '\0';
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t end = i;
    while (end < rest.size() && !isSep(rest[end])) ++end;
    std::string_view part = rest.substr(i, end - i);
    if (part.empty() || part == ".") {
      // dropped
    } else if (part == "..") {
      // A ".." with nothing to take back is kept only in a path without a root, where it may still
      // refer to something above: "..\..\a" stays as it is.
      if (!parts.empty() && parts.back().name != "..")
        parts.pop_back();
      else if (root == 0)
        parts.push_back({part, pendingSep});
    } else {
      parts.push_back({part, pendingSep});
    }
    // In a run of separators the last one wins: the host path "/a/\b" becomes "/a\b".
    if (end < rest.size()) pendingSep = host ? rest[end] : '\\';
    i = end + 1;
  }
  bool driveRelative = out.size() == 2 && hasDrive(out);  // "C:" + "a" is "C:a"
  for (std::size_t k = 0; k < parts.size(); ++k) {
    // A part that now comes first gets no separator, even if one was remembered for it: "a\..\b"
    // gives "b", not "\b".
    const bool afterRoot = out.empty() || isSep(out.back()) || (k == 0 && driveRelative);
    if (!afterRoot) out += parts[k].sep ? parts[k].sep : '\\';
    out += parts[k].name;
  }
  if (!parts.empty() && !rest.empty() && isSep(rest.back())) out += host ? rest.back() : '\\';
  // "a\.." leaves nothing, which would read as an empty path; "." still means the current folder.
  if (out.empty() && !path.empty()) return ".";
  return out;
}

std::string fullPathOf(std::string_view path, std::string_view currentFolder) {
  if (isStrayLongPath(path)) return std::string(path);
  std::string storage;
  std::string_view p = stripLongPrefix(path, storage);
  if (isAbsolute(p)) return normalizePath(p);
  std::string current = normalizePath(currentFolder);
  if (p.empty()) return current;
  if (hasDrive(p)) {
    std::string_view rest = p.substr(2);
    // "C:a" is "C:\KR\a" when the current folder is "C:\KR", but "C:\a" when that folder is on
    // another drive.
    if (hasDrive(current) &&
        platform::text::equalsNoCaseAscii(current.substr(0, 1), p.substr(0, 1)))
      return normalizePath(joinPath(current, rest));
    return normalizePath(std::string(p.substr(0, 2)) + "\\" + std::string(rest));
  }
  if (!p.empty() && isSep(p[0]))
    return normalizePath(joinPath(current.substr(0, rootLength(current)), p));
  return normalizePath(joinPath(current, p));
}

std::string confinedFullPathOf(std::string_view path, std::string_view currentFolder) {
  if (!isHostPath(currentFolder) || isStrayLongPath(path)) return fullPathOf(path, currentFolder);
  std::string storage;
  std::string_view p = stripLongPrefix(path, storage);
  if (isAbsolute(p) || hasDrive(p)) return fullPathOf(path, currentFolder);
  // "\a" goes to drive C: here; fullPathOf() with the host folder would place it at the host's
  // root.
  if (!p.empty() && isSep(p[0])) return fullPathOf(p, "C:\\");
  // A relative path: its own ".." that would climb above the current
  // folder go before it is joined.
  std::string relative = normalizePath(p);
  std::string_view rest = relative;
  // normalizePath() has gathered the ".." that are left at the front, so one pass removes them:
  // "..\x\..\..\a" becomes "a". A lone ".." has no separator after it, hence the min.
  while (rest == ".." || rest.starts_with("..\\"))
    rest.remove_prefix(std::min<std::size_t>(3, rest.size()));
  if (rest == ".") rest = {};
  return fullPathOf(rest, currentFolder);
}

}  // namespace platform::winpath
