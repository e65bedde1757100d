#pragma once
// `CFileFind`: a wildcard search over one folder, as the folder poll lists
// the input folder and the external IN folder with it: start a search, step
// through the matches, read the current match, close the search.
//
//   CFileFind find(files, trace.fileOnlySink());
//   if (find.FindFile("C:\\KR\\KR_IN\\*.TXT")) {
//     do {
//       use(find.GetFilePath());
//     } while (find.FindNextFile());
//     find.FindClose();
//   }
//
// Matches come as the file layer gives them (platform/winpath findFiles:
// Windows wildcards, ignoring case, in name order; "." and ".." where the
// mask matches them), taken when FindFile starts: files made or removed
// afterwards do not change the search in hand.
//
// Short names: the file layer keeps no 8.3 names, so the short name of a
// match is its name and the short root is the root; GetShortPath is still
// the short root followed by the short name.
//
// Times are kept as local times: the file's UTC times moved by the offset of
// the machine's time zone as it stands when the match is taken (as
// FileTimeToLocalFileTime does, so a summer file read in winter is an hour
// off, as on Windows).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kevarun/basic/error_trap.h"
#include "platform/winpath/file_info.h"

namespace platform::winpath {
class FileSystem;
}

namespace kevarun {

/// `ESTRAISOLONOME(path)`: the file name of a path: everything after its
/// last backslash; a text without one unchanged; "" for a path ending in one.
std::string ESTRAISOLONOME(std::string_view path);

/// The offset of local time from UTC, in seconds, as the machine's time
/// zone gives it now.
using UtcOffsetFn = std::function<std::int64_t()>;
/// The host's offset (the TZ in force) at this moment.
std::int64_t hostUtcOffsetSeconds();

/// The date-time value of a file time: calendar parts in whole seconds (the
/// milliseconds of the file time are dropped).
struct FileDateTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const FileDateTime&) const = default;
};

/// One search at a time. Loop thread only (or any one thread). The file
/// system must outlive the object. Getters read the current match; after
/// FindClose or a failed search they keep the last match's values.
class CFileFind {
 public:
  CFileFind(platform::winpath::FileSystem& files, TraceSink traceFileOnly,
            UtcOffsetFn utcOffset = hostUtcOffsetSeconds);
  /// Closes an open search.
  ~CFileFind();
  CFileFind(const CFileFind&) = delete;
  CFileFind& operator=(const CFileFind&) = delete;

  /// `FindFile(pattern)`: closes the search in hand, then searches `pattern`
  /// ("" is "*.XML", a folder ending in "\" gets "*.XML"). True when
  /// something matches: the first match is current and the search is open.
  /// False, with no search open, when nothing matches or the folder is
  /// missing. A folder that cannot be read (or a forbidden name) gives false
  /// after the trace-file lines " -----> Errore in routine FINDFILE (Classe) "
  /// + number + "   iPos =" + position and " -----> in routine FINDFILE
  /// " + "   sName =" + the path part not yet cut. Never raises.
  bool FindFile(std::string_view pattern);
  /// `FindNextFile()`: the next match becomes current. False at the end or
  /// with no search open; the search stays open until FindClose.
  bool FindNextFile();
  /// `FindClose()`: ends the search; the root and short root become "".
  void FindClose();

  /// True while a search is open.
  bool isOpen() const { return open_; }
  /// The current match as the file layer gave it: its untrimmed name, its
  /// host name, identity, size and UTC times. REQUIRES a search open.
  const platform::winpath::FindEntry& currentEntry() const { return matches_[index_]; }

  // ---- Attributes of the current match ----
  std::uint32_t GetAttributes() const { return attributes_; }
  bool IsArchived() const { return MatchesMask(0x20); }
  bool IsNormal() const { return MatchesMask(0x80); }
  bool IsTemporary() const { return MatchesMask(0x100); }
  bool IsHidden() const { return MatchesMask(0x2); }
  bool IsSystem() const { return MatchesMask(0x4); }
  bool IsCompressed() const { return MatchesMask(0x800); }
  bool IsDirectory() const { return MatchesMask(0x10); }
  bool IsReadOnly() const { return MatchesMask(0x1); }
  /// A folder whose trimmed name is "." or "..".
  bool IsDots() const;
  /// At least one bit of `mask` is set in the attributes.
  bool MatchesMask(std::uint32_t mask) const { return (attributes_ & mask) != 0; }

  // ---- Times (local) ----
  /// Raise VbError 13 for a time the calendar cannot hold (before 1601).
  FileDateTime GetLastWriteTime() const;
  FileDateTime GetLastAccessTime() const;
  FileDateTime GetCreationDate() const;
  /// The 32-bit halves of the local FILETIMEs, as signed Longs.
  std::int32_t GetLastWriteTimeHigh() const { return high(lastWrite_); }
  std::int32_t GetLastWriteTimeLow() const { return low(lastWrite_); }
  std::int32_t GetLastAccessTimeHigh() const { return high(lastAccess_); }
  std::int32_t GetLastAccessTimeLow() const { return low(lastAccess_); }
  std::int32_t GetCreationDateHigh() const { return high(creation_); }
  std::int32_t GetCreationDateLow() const { return low(creation_); }

  // ---- Names ----
  /// The folder of the search, ending in "\", blanks trimmed.
  std::string GetRoot() const;
  /// "file://" + root + name.
  std::string GetFileURL() const;
  /// The name without its last "." and what follows (".profile" gives "").
  std::string GetFileTitle() const;
  /// Root + name: the full path of the match.
  std::string GetFilePath() const;
  std::string GetFileName() const;
  std::string GetShortPath() const;
  std::string GetShortName() const;

  // ---- Size ----
  /// The low 32 bits of the size, as a signed Long.
  std::int32_t GetLength() const { return static_cast<std::int32_t>(size_ & 0xFFFFFFFFu); }
  std::uint64_t GetLength64() const { return size_; }

 private:
  /// `CLEANFILEDATA`: takes match `index_` as the current one.
  void CLEANFILEDATA();
  static std::int32_t high(std::uint64_t t) { return static_cast<std::int32_t>(t >> 32); }
  static std::int32_t low(std::uint64_t t) { return static_cast<std::int32_t>(t & 0xFFFFFFFFu); }

  platform::winpath::FileSystem& files_;
  TraceSink traceFileOnly_;
  UtcOffsetFn utcOffset_;

  // The search: its matches and the current one.
  bool open_ = false;
  std::vector<platform::winpath::FindEntry> matches_;
  std::size_t index_ = 0;
  std::string root_;
  std::string shortRoot_;

  // The find data of the current match (local FILETIMEs).
  std::uint32_t attributes_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t creation_ = 0;
  std::uint64_t lastAccess_ = 0;
  std::uint64_t lastWrite_ = 0;
  std::string name_;
  std::string shortName_;
};

}  // namespace kevarun
