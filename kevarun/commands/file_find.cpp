/*
 * Runs one wildcard search at a time over a list of matches taken at its start. FindFile fills the
 * list and splits the folder off the full path, and FindNextFile moves the index; both then call
 * CLEANFILEDATA, which copies the current match into the fields the getters read, with times
 * shifted to local. Closing drops the list and the roots but not those copies. Calendar parts are
 * worked out only when a time getter is called, so a time out of range raises there and not during
 * the search.
 */
#include "kevarun/commands/file_find.h"

#include <time.h>

#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "platform/winpath/file_system.h"

namespace kevarun {
namespace {

namespace wp = platform::winpath;

/// FILETIME ticks per second.
constexpr std::int64_t kTicksPerSecond = 10000000;

/// FileTimeToSystemTime for a local FILETIME; 13 when the value is beyond
/// what a calendar date can hold (the top bit set: before 1601 once signed).
FileDateTime calendarOf(std::uint64_t fileTime) {
  // Tested before the conversion, which would otherwise be given a value outside the signed range.
  if (static_cast<std::int64_t>(fileTime) < 0) throw VbError(kErrTypeMismatch);
  using namespace std::chrono;
  // floor rounds towards the earlier second also before 1970: half a second before 1970 began
  // gives 23:59:59 of 31 December 1969. The same rounding to days keeps the time of day from going
  // negative.
  const sys_seconds t = floor<seconds>(
      sys_time<wp::FileTimeTicks>(wp::timePointFromFileTime(fileTime).time_since_epoch()));
  const sys_days day = floor<days>(t);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> hms(t - day);
  return {static_cast<int>(ymd.year()),
          static_cast<int>(unsigned(ymd.month())),
          static_cast<int>(unsigned(ymd.day())),
          static_cast<int>(hms.hours().count()),
          static_cast<int>(hms.minutes().count()),
          static_cast<int>(hms.seconds().count())};
}

/// The position (1-based) of the last separator of a full path: "\" for a
/// Windows path, "/" too for a host path (one that starts with "/").
std::size_t lastSeparator(const std::string& full) {
  return full.find_last_of(!full.empty() && full[0] == '/' ? "\\/" : "\\");
}

}  // namespace

std::string ESTRAISOLONOME(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  // For a path ending in a backslash, slash + 1 equals the length, which substr accepts, giving
  // "".
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::int64_t hostUtcOffsetSeconds() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  // tm_gmtoff counts seconds east of UTC with summer time included, such as 7200 for two hours
  // ahead. If the local time cannot be had, the offset is taken as 0.
  if (!::localtime_r(&now, &local)) return 0;
  return local.tm_gmtoff;
}

CFileFind::CFileFind(wp::FileSystem& files, TraceSink traceFileOnly, UtcOffsetFn utcOffset)
    : files_(files), traceFileOnly_(std::move(traceFileOnly)), utcOffset_(std::move(utcOffset)) {}

CFileFind::~CFileFind() {
  FindClose();
}

bool CFileFind::FindFile(std::string_view pattern) {
  if (open_) FindClose();
  std::string search(pattern);
  if (search.empty() || search.back() == '\\') search += "*.XML";

  // Both are declared outside the trapped block so that the error lines can tell how far it got: 0
  // and "" mean that the failure came before the path was split.
  std::size_t iPos = 0;  // the last separator of the full path, 1-based
  std::string sName;     // the part of the full path not yet cut
  return trapErrorsWith(
             [&] {
               std::vector<wp::FindEntry> found = files_.findFiles(search);
               // No match is not an error: nothing is traced, and the result is false because
               // `open_` was never set.
               if (found.empty()) return;
               matches_ = std::move(found);
               index_ = 0;
               open_ = true;
               // Needs `matches_` and `index_` already set, since it reads the entry they point
               // to.
               CLEANFILEDATA();

               sName = files_.fullPath(search);
               const std::size_t sep = lastSeparator(sName);
               // `sep` counts from 0, so one more is both the 1-based position and the length of
               // the root: for "C:\KR\*.TXT" the index is 5, iPos is 6, the root is "C:\KR\" and
               // "*.TXT" remains in sName.
               iPos = sep == std::string::npos ? 0 : sep + 1;
               root_ = sName.substr(0, iPos);
               sName.erase(0, iPos);
               shortRoot_ = root_;
               if (shortRoot_.empty() || (shortRoot_.back() != '\\' && shortRoot_.back() != '/')) {
                 shortRoot_ += '\\';
               }
             },
             [&](const VbError& e) {
               traceFileOnly_(" -----> Errore in routine FINDFILE (Classe) " + str(e.number()) +
                              "   iPos =" + str(static_cast<double>(iPos)));
               traceFileOnly_(" -----> in routine FINDFILE     sName =" + sName);
             }) &&
         open_;
}

bool CFileFind::FindNextFile() {
  // Refusing to step past the last match leaves that match current, so the getters keep answering
  // for it.
  if (!open_ || index_ + 1 >= matches_.size()) return false;
  ++index_;
  CLEANFILEDATA();
  return true;
}

void CFileFind::FindClose() {
  // The roots are emptied even when no search is open. From here on GetFilePath returns the bare
  // name, so a path still needed must be read before closing.
  root_.clear();
  shortRoot_.clear();
  if (!open_) return;
  open_ = false;
  matches_.clear();
  index_ = 0;
}

void CFileFind::CLEANFILEDATA() {
  const wp::FindEntry& e = matches_[index_];
  attributes_ = e.attributes;
  size_ = e.size;
  // Blanks at the ends are lost here, so a path built by the getters may not name such a file
  // exactly; currentEntry() still has the untrimmed name.
  name_ = trim(e.name);
  shortName_ = name_;
  // FileTimeToLocalFileTime: one offset, the one in force now, for all three.
  const std::int64_t shift = utcOffset_() * kTicksPerSecond;
  auto local = [shift](wp::FileTimePoint t) {
    // A negative offset becomes a huge unsigned number, but the sum wraps around to the right
    // result: for -3600 seconds the time ends up 36,000,000,000 ticks earlier.
    return wp::fileTimeFromTimePoint(t) + static_cast<std::uint64_t>(shift);
  };
  creation_ = local(e.creationTime);
  lastAccess_ = local(e.lastAccessTime);
  lastWrite_ = local(e.lastWriteTime);
}

bool CFileFind::IsDots() const {
  const std::string n = trim(name_);
  return IsDirectory() && (n == "." || n == "..");
}

FileDateTime CFileFind::GetLastWriteTime() const {
  return calendarOf(lastWrite_);
}
FileDateTime CFileFind::GetLastAccessTime() const {
  return calendarOf(lastAccess_);
}
FileDateTime CFileFind::GetCreationDate() const {
  return calendarOf(creation_);
}

std::string CFileFind::GetRoot() const {
  return trim(root_);
}
std::string CFileFind::GetFileURL() const {
  return "file://" + trim(root_) + trim(name_);
}
std::string CFileFind::GetFileTitle() const {
  const std::string n = trim(name_);
  const std::size_t dot = n.rfind('.');
  // Only the last dot counts: "A.B.TXT" gives "A.B".
  return dot == std::string::npos ? n : n.substr(0, dot);
}
std::string CFileFind::GetFilePath() const {
  return trim(root_) + trim(name_);
}
std::string CFileFind::GetFileName() const {
  return trim(name_);
}
std::string CFileFind::GetShortPath() const {
  return trim(shortRoot_) + trim(shortName_);
}
std::string CFileFind::GetShortName() const {
  return trim(shortName_);
}

}  // namespace kevarun
