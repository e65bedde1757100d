#pragma once
// Maps absolute Windows paths to host paths at the moment of a system call:
//   "C:\KR\x"            -> "<root>/drive_c/KR/x"
//   "\\server\share\x"   -> "<root>/unc/server/share/x"
//   "/srv/shop/in\x"     -> "/srv/shop/in/x"  (a host path stays where it is)
// The path is normalised first, so ".." never leaves a drive or share. Each
// component is converted to UTF-8 (platform::text::toUtf8) and looked up:
// when the exact spelling exists it is used; otherwise a name of the folder
// equal to it ignoring case (code-page fold) is used (folder_names.h keeps
// the folded names of a large folder, so the cost does not grow with its
// size); when several differ only in case and none is exact, the first in
// byte order of the host names is taken, so the choice is stable. A
// component that exists in no case ends the lookup: it and the rest are used
// as written, which is what a file about to be created gets (and so no name
// is ever made beside one that differs from it only in case). Host-path
// components are looked up the same way; the exact spelling always wins, so a
// host path that exists is used unchanged. A path spelt as on disk up to its
// last component costs one or two looks, however deep it lies.
//
// Drive C: always exists: its folder is created on the first mapping of a C:
// path. Other drives, servers and shares exist when their folder does.
//
// Changes stay on the machine (toHostForChange): below a drive's folder
// (<root>/drive_c) or a share's (<root>/unc/server/share), which may
// themselves be links (a mounted share, a substitute drive), a symbolic link
// met on the way must lead, once resolved, below the machine root or below
// that same drive's or share's folder. This is the one place of that rule;
// a path without links below its drive or share is settled by opening its
// folder with every link refused, and only a path with links is judged
// component by component.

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

  /// As toHost, but the last component as written (its case not looked up).
  std::string toHostExactName(std::string_view path) const;

  /// As toHost, or nothing where the lookup itself found nothing at the
  /// path (no entry of the last name in any case, or a folder on the way
  /// missing), so that a caller need not look again.
  std::optional<std::string> toHostIfPresent(std::string_view path) const;

  /// As toHost, but every component as written (no disk access).
  std::string toHostLexical(std::string_view path) const;

  /// As toHost, for a path that a change (a write, delete, rename, attribute
  /// or security change) is about to reach: nothing when a link on the way
  /// leads off the machine (see above). The last component counts only with
  /// `followLast` (the change reaches through a link there, as a write
  /// does; a delete or rename takes the link itself). A host path is the
  /// user's own choice and is not checked.
  /// With `exactLast` the last component is taken as written, as for a
  /// file made beside others whose names differ only in case. `seen` (may
  /// be null) gets what the lookup itself saw at the path, so that the
  /// change need not look again.
  struct Seen;
  std::optional<std::string> toHostForChange(std::string_view path, bool followLast,
                                             bool exactLast = false, Seen* seen = nullptr) const;

  /// What a change's lookup saw at its path an instant before the change:
  /// nothing there in any case (`missing`), or the entry itself, no link
  /// (`entry`), with its kind. Neither: not known, the change looks itself.
  struct Seen {
    bool missing = false;
    bool entry = false;
    bool folder = false;
    bool readOnly = false;  // a file without the owner write bit
  };

  /// A change's lookup of `path` that keeps the folder it looked in open,
  /// so that the change is made in that very folder (a link swapped in on
  /// the way since is never followed) and the name is not looked up again.
  /// Nothing where the quick way cannot settle it (a link on the way, a
  /// folder missing, a host path): the caller then maps the path as
  /// toHostForChange does. The last component is taken as the lookup takes
  /// it, a link there not followed. `forNewFile`: the name is mostly not
  /// there yet, so the folder's names are asked before the entry is.
  struct HeldFolder {
    int fd = -1;       // the folder (O_PATH); the caller closes it
    std::string host;  // the folder's host path
    std::string name;  // the entry's host name in it
    Seen seen;         // what the lookup saw at the name
  };
  std::optional<HeldFolder> holdFolderForChange(std::string_view path, bool forNewFile) const;

  /// The entry of a directory listing (host names, UTF-8) that the lookup
  /// takes for `name` (code page), or nothing when none matches.
  static std::optional<std::string> pickEntry(const std::vector<std::string>& entries,
                                              std::string_view name);

 private:
  enum class Walk { Lexical, Lookup, Change, ChangeFollowingLast };
  /// A host path, and whether the lookup met nothing there.
  struct Mapped {
    std::string host;
    bool missing = false;
    /// The mode of the entry itself where a change's lookup looked at it.
    std::optional<unsigned> mode = std::nullopt;
    /// The folder looked in, where the caller asked to hold it (else -1).
    int folder = -1;
  };
  /// The host path; nothing only for a change that a link leads off the
  /// machine. `holdFolder`: a change's quick lookup keeps its folder open
  /// in Mapped::folder (the walk never does); `namesFirst`: as forNewFile.
  std::optional<Mapped> map(std::string_view path, Walk walk, bool exactLast = false,
                            bool holdFolder = false, bool namesFirst = false) const;
  /// The answer of the walk below in a look or two where every component
  /// but perhaps the last is spelt as on disk; nothing when the walk must
  /// decide. `linksFrom`: for a change, the first component that may not be
  /// a link (npos: links not judged).
  std::optional<Mapped> quickLookup(const std::string& volume,
                                    const std::vector<std::string_view>& parts,
                                    std::size_t linksFrom, bool followLast, bool exactLast,
                                    bool holdFolder = false, bool namesFirst = false) const;
  /// Looks at each component below `volume` in turn.
  std::optional<Mapped> walkComponents(std::string volume,
                                       const std::vector<std::string_view>& parts, Walk walk,
                                       bool exactLast, bool windows, std::size_t layoutParts,
                                       bool driveC) const;
  /// Whether the link at `host` resolves below the machine root or below
  /// `volume` (the drive's or share's folder it was met under).
  bool leadsOntoMachine(const std::string& host, const std::string& volume) const;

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
