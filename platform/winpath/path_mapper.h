#pragma once
// Maps absolute Windows paths to host paths at the moment of a system call:
//   "C:\KR\x"            -> "<root>/drive_c/KR/x"
//   "\\server\share\x"   -> "<root>/unc/server/share/x"
//   "/srv/shop/in\x"     -> "/srv/shop/in/x"  (a host path stays where it is)
// The path is normalised first, so ".." never leaves a drive or share. Each
// component is converted to UTF-8 (platform::text::toUtf8) and looked up:
// when the exact spelling exists it is used; otherwise the directory is
// listed and a name equal to it ignoring case (code-page fold) is used; when
// several differ only in case and none is exact, the first in byte order of
// the host names is taken, so the choice is stable. A component that exists
// in no case ends the lookup: it and the rest are used as written, which is
// what a file about to be created gets. Host-path components are looked up
// the same way; the exact spelling always wins, so a host path that exists is
// used unchanged.
//
// Drive C: always exists: its folder is created on the first mapping of a C:
// path. Other drives, servers and shares exist when their folder does.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winpath/file_info.h"

namespace platform::winpath {

/// Stateless apart from the root; safe to use from several threads.
class PathMapper {
 public:
  /// Maps below the host folder `root`; an empty root follows
  /// platform::machine::machineRoot() at each call.
  explicit PathMapper(std::string root = {});

  /// The root in force.
  std::string root() const;

  /// The host path (UTF-8, no trailing "/") for an absolute Windows or host
  /// path (REQUIRES isAbsolute(path)), with the case lookup above. Throws
  /// FileError(ERROR_INVALID_NAME) for a relative path, or for a component of
  /// a Windows path holding a character Windows forbids in names
  /// (< > : " | ? * or a control character).
  std::string toHost(std::string_view path) const;

  /// As toHost, but every component as written (no disk access).
  std::string toHostLexical(std::string_view path) const;

  /// The entry of a directory listing (host names, UTF-8) that the lookup
  /// takes for `name` (code page), or nothing when none matches.
  static std::optional<std::string> pickEntry(const std::vector<std::string>& entries,
                                              std::string_view name);

 private:
  std::string map(std::string_view path, bool lookup) const;

  std::string root_;
};

/// True when `name` (one component) holds a character Windows forbids.
bool isInvalidName(std::string_view name);

/// True when a listed entry can be reached by its code-page name in a
/// Windows path: the name converts back to the entry's host name and holds
/// no character Windows forbids. An entry without a host name counts as
/// reachable.
bool reachableByName(const FindEntry& entry);

}  // namespace platform::winpath
