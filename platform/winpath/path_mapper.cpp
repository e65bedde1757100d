#include "platform/winpath/path_mapper.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/machine/machine_root.h"
#include "platform/text/casefold.h"
#include "platform/text/codepage.h"
#include "platform/winpath/win_error.h"
#include "platform/winpath/win_path.h"

namespace platform::winpath {
namespace {

bool exists(const std::string& hostPath) {
  struct stat st;
  return lstat(hostPath.c_str(), &st) == 0;
}

std::vector<std::string> listFolder(const std::string& hostPath) {
  std::vector<std::string> names;
  DIR* dir = opendir(hostPath.c_str());
  if (!dir) return names;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  }
  closedir(dir);
  return names;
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
  return map(path, true);
}

std::string PathMapper::toHostLexical(std::string_view path) const {
  return map(path, false);
}

std::string PathMapper::map(std::string_view path, bool lookup) const {
  if (!isAbsolute(path)) throw FileError(ERROR_INVALID_NAME, "map", std::string(path));
  std::string full = normalizePath(path);
  // "\\?\..\x" normalises to a relative path; it names nothing on the machine.
  if (!isAbsolute(full)) throw FileError(ERROR_INVALID_NAME, "map", std::string(path));
  std::string host;
  std::string_view rest;
  bool windows = !isHostPath(full);
  if (!windows) {
    rest = std::string_view(full).substr(1);
  } else if (full.size() >= 2 && full[1] == ':') {
    host = platform::machine::driveFolder(full[0], root());
    rest = std::string_view(full).substr(2);
    if (lookup && (full[0] == 'C' || full[0] == 'c') && !exists(host)) {
      std::error_code ec;
      std::filesystem::create_directories(host, ec);
    }
  } else {
    host = platform::machine::uncFolder(root());
    rest = std::string_view(full).substr(2);
  }
  bool missing = !lookup;
  for (std::string_view part : splitComponents(rest)) {
    // ".." survives normalisation only as a server or share name ("\\..\..\x"),
    // where it would climb out of the machine root.
    if (windows && (isInvalidName(part) || part == "." || part == ".."))
      throw FileError(ERROR_INVALID_NAME, "map", std::string(path));
    std::string utf8 = platform::text::toUtf8(part);
    std::string exact = host + "/" + utf8;
    if (!missing && !exists(exact)) {
      if (auto entry = pickEntry(listFolder(host.empty() ? "/" : host), part))
        exact = host + "/" + *entry;
      else
        missing = true;
    }
    host = std::move(exact);
  }
  return host.empty() ? "/" : host;
}

}  // namespace platform::winpath
