/*
 * Extracts and lists archives by turning Windows paths and code-page text into the host paths and
 * UTF-8 names the library takes. An extraction without given names first lists the archive to get
 * them, then hands the library the whole set in one call. The library's callbacks are plain
 * functions, so they find the caller's own through a thread-local pointer, and fall back to
 * process-wide stored answers for the password and overwriting. Those answers must be stored
 * before the library call that may ask for them.
 */
#include "setup/engines/media/sevenzip_wrap.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/machine/os_facts.h"
#include "platform/text/codepage.h"
#include "platform/winpath/file_system.h"
#include "setup/system/file_helpers.h"
#include "setup/system/locale_formats.h"
#include "setup/system/path_layer.h"

namespace setup {
namespace {

/// The first extraction argument, always 1.
constexpr std::int32_t kExtractVersion = 1;
/// Seconds from 1601-01-01 (FILETIME's epoch) to 1970-01-01.
constexpr std::int64_t kFileTimeEpochOffset = 11644473600;
// A FILETIME counts units of 100 nanoseconds.
constexpr std::int64_t kFileTimeTicksPerSecond = 10000000;
/// Days from 1899-12-30 (the day count's epoch) to 1970-01-01.
constexpr std::int64_t kDayCountEpochOffset = 25569;
// A DOS date keeps the year in seven bits counted from 1980, so the last one is 1980 + 127 = 2107.
constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;

/// The stored answers of the default callbacks; the password is wiped when
/// it is handed out, replaced, and when the program ends.
class StoredAnswers {
 public:
  ~StoredAnswers() { wipe(password_); }
  void setPassword(std::string_view password) {
    std::lock_guard lock(mutex_);
    // Wiped before the assignment, which may release the old buffer or leave its tail behind a
    // shorter password. An empty password just clears the store, so takePassword then gives
    // nothing.
    wipe(password_);
    password_ = password;
  }
  /// The stored password, once.
  std::optional<std::string> takePassword() {
    std::lock_guard lock(mutex_);
    if (password_.empty()) return std::nullopt;
    // Copied, not moved: a moved-from string may report size 0 while a short password's characters
    // still sit in it, and wipe would then overwrite nothing.
    std::string password = password_;
    wipe(password_);
    return password;
  }
  void setOverwrite(bool answer) {
    std::lock_guard lock(mutex_);
    overwrite_ = answer;
  }
  bool overwrite() const {
    std::lock_guard lock(mutex_);
    return overwrite_;
  }

  static void wipe(std::string& secret) {
    // Writing through volatile keeps the compiler from dropping the stores as dead. The clear must
    // come last, since the loop runs over the current size.
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = '\0';
    secret.clear();
  }

 private:
  mutable std::mutex mutex_;  // guards password_, overwrite_
  std::string password_;
  bool overwrite_ = false;
};

StoredAnswers& storedAnswers() {
  // Built on first use; its destructor at program end does the last wipe.
  static StoredAnswers answers;
  return answers;
}

/// Writes a password into the library's buffer; 1 when one was written.
std::int32_t givePassword(char* buffer, std::optional<std::string> password) {
  if (!password || !buffer) return 0;
  std::string bytes = platform::text::toUtf8(*password);
  // One byte stays free for the terminator, so a longer password is cut to the buffer size less
  // one.
  std::size_t size = std::min(bytes.size(), static_cast<std::size_t>(KIV_PASSWORD_BUFFER_SIZE - 1));
  std::memcpy(buffer, bytes.data(), size);
  buffer[size] = '\0';
  StoredAnswers::wipe(bytes);
  StoredAnswers::wipe(*password);
  return 1;
}

// The library's callbacks carry no context: the call's callbacks are the
// calling thread's for the length of the call.
thread_local const ArchiveCallbacks* activeCallbacks = nullptr;

// Makes one set of callbacks current for a scope and puts the previous set back at its end, also
// when an exception leaves it. It keeps a pointer, not a copy, so the callbacks must outlive the
// object.
class ActiveCallbacks {
 public:
  explicit ActiveCallbacks(const ArchiveCallbacks& callbacks) : previous_(activeCallbacks) {
    activeCallbacks = &callbacks;
  }
  ~ActiveCallbacks() { activeCallbacks = previous_; }
  ActiveCallbacks(const ActiveCallbacks&) = delete;
  ActiveCallbacks& operator=(const ActiveCallbacks&) = delete;

 private:
  const ArchiveCallbacks* previous_;
};

std::int32_t passwordCallback(char* buffer) {
  if (activeCallbacks && activeCallbacks->password)
    return givePassword(buffer, activeCallbacks->password());
  return defaultPasswordCallback(buffer);
}

std::int32_t progressCallback(const char* name, std::int64_t completed, std::int64_t total) {
  // 1 lets the library go on and 0 stops it, so an extraction without a progress callback runs
  // through. A null name reaches the caller as empty text.
  if (!activeCallbacks || !activeCallbacks->progress) return 1;
  return activeCallbacks->progress(platform::text::fromUtf8(name ? name : ""), completed, total)
             ? 1
             : 0;
}

std::int32_t twoValueCallback(std::int32_t first, std::int32_t second) {
  if (!activeCallbacks || !activeCallbacks->twoValue) return 1;
  return activeCallbacks->twoValue(first, second);
}

std::int32_t overwriteCallback(std::int32_t v0, std::int32_t v1, std::int32_t v2, std::int32_t v3,
                               std::int32_t v4, std::int32_t v5, std::int32_t v6, std::int32_t v7,
                               std::int32_t v8, std::int32_t v9) {
  // The caller's answer goes back to the library as it is, while the stored yes or no is first
  // turned into KIV_REPLACE or KIV_KEEP.
  if (!activeCallbacks || !activeCallbacks->overwrite)
    return defaultOverwriteCallback(v0, v1, v2, v3, v4, v5, v6, v7, v8, v9);
  return activeCallbacks->overwrite({v0, v1, v2, v3, v4, v5, v6, v7, v8, v9});
}

/// Closes a listing on every way out.
class OpenListing {
 public:
  OpenListing(const KivLibrary& library, std::intptr_t handle)
      : library_(library), handle_(handle) {}
  ~OpenListing() {
    if (handle_) library_.closeListArchive(handle_);
  }
  OpenListing(const OpenListing&) = delete;
  OpenListing& operator=(const OpenListing&) = delete;

 private:
  const KivLibrary& library_;
  std::intptr_t handle_;
};

/// Local date and time of a FILETIME at two-second resolution, or nothing
/// outside the DOS range.
std::optional<std::tm> dosLocalTime(std::uint64_t fileTime) {
  // The division comes before the cast: even the largest 64-bit tick count then fits the signed
  // type, and times before 1970 come out negative. A FILETIME of 0 gives -11644473600, a date in
  // 1601 that the year check refuses.
  std::int64_t seconds =
      static_cast<std::int64_t>(fileTime / kFileTimeTicksPerSecond) - kFileTimeEpochOffset;
  auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&time, &local)) return std::nullopt;
  int year = local.tm_year + 1900;
  // The local year is tested, so near either end of the range the time zone decides.
  if (year < kFirstDosYear || year > kLastDosYear) return std::nullopt;
  local.tm_sec -= local.tm_sec % 2;
  return local;
}

/// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(int year, unsigned month, unsigned day) {
  // January and February count as months of the year before, which puts the leap day at the end of
  // the year. 2023-11-14 gives era 5, year of era 23, day of year 258 and day of era 8658, so
  // 730485 + 8658 - 719468 = 19675.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

std::string listedTime(std::uint64_t fileTime, const LocaleFormats& formats) {
  std::optional<std::tm> local = dosLocalTime(fileTime);
  std::tm time{};
  if (local) {
    time = *local;
  } else {
    time.tm_year = -1;  // the day count 0: 1899-12-30
    time.tm_mon = 11;
    time.tm_mday = 30;
  }
  std::string text = formatLocalTime(formats.shortDate, time);
  if (time.tm_hour != 0 || time.tm_min != 0 || time.tm_sec != 0)
    text += " " + formatLocalTime(formats.longTime, time);
  return text;
}

}  // namespace

KivLibrary KivLibrary::linked() {
  return {&::ExtractArchive, &::GetLastArchiveError, &::OpenListArchive, &::CloseListArchive};
}

std::string listingErrorText(std::int32_t code) {
  switch (code) {
    case KIV_ERROR_NOT_FOUND:
      return "The archive file was not found";
    case KIV_ERROR_BAD_NAME_LIST:
      return "Illegal path used in a wildcard expression";
    case KIV_ERROR_CANNOT_OPEN:
      return "The archive cannot be opened: unsupported archive or incorrect password";
    default:
      return "General failure opening archive";
  }
}

// Used for failed extractions, while a failed listing gets a sentence from listingErrorText: 1002
// becomes "#1002" here.
std::string ArchiveErrorText(std::int32_t code) {
  return "#" + std::to_string(code);
}

void SetArchivePassword(std::string_view password) {
  storedAnswers().setPassword(password);
}

void SetArchiveOverwriteAnswer(bool answer) {
  storedAnswers().setOverwrite(answer);
}

std::int32_t defaultPasswordCallback(char* buffer) {
  // The password is taken before the buffer is looked at, so a call with a null buffer uses it up
  // too.
  return givePassword(buffer, storedAnswers().takePassword());
}

std::int32_t defaultOverwriteCallback(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                      std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                      std::int32_t, std::int32_t) {
  return storedAnswers().overwrite() ? KIV_REPLACE : KIV_KEEP;
}

double FileTimeToLocalDateTime(std::uint64_t fileTime) {
  std::optional<std::tm> local = dosLocalTime(fileTime);
  if (!local) return 0;
  std::int64_t days = daysFromCivil(local->tm_year + 1900, static_cast<unsigned>(local->tm_mon + 1),
                                    static_cast<unsigned>(local->tm_mday));
  double secondsOfDay = local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec;
  // 2023-11-14 22:13:20 is day 19675 + 25569 = 45244 plus 80000 / 86400, about 0.926.
  return static_cast<double>(days + kDayCountEpochOffset) + secondsOfDay / 86400.0;
}

int extractionPercent(std::int64_t completed, std::int64_t total) {
  if (total <= 0) return 100;
  // The division truncates before 1 is added: 100 of 200 gives 51, and 199 of 200 already gives
  // 100. The cap is applied in 64 bits, before the narrowing to int.
  return static_cast<int>(std::min<std::int64_t>(completed * 100 / total + 1, 100));
}

// ---- SevenZipWrap -------------------------------------------------------------

SevenZipWrap::SevenZipWrap(platform::winpath::FileSystem& files, PathLayer& paths,
                           KivLibrary library)
    : files_(files), paths_(paths), library_(library) {}

ArchiveResult SevenZipWrap::ExtractArchiveFiles(const ExtractRequest& request) {
  ArchiveResult result;
  try {
    result = extract(request);
  } catch (const std::exception& e) {
    result = {false, e.what()};
  }
  // Placed after the catch, so the drives also go when extract threw halfway, for example after
  // mapping the archive's folder but not the destination.
  paths_.RemovePathMappings(false);
  return result;
}

ArchiveResult SevenZipWrap::extract(const ExtractRequest& request) {
  // Only the folder is mapped, as a drive can stand for a folder but not a file; the file name is
  // put back behind it.
  std::string archive =
      AddBackslash(paths_.SafeAnsiPath(RemoveBackslash(folderPart(request.archive)), true)) +
      namePart(request.archive);
  std::string destination = AddBackslash(paths_.SafeAnsiPath(request.destination, true));
  std::string archiveHost = files_.hostPathForReading(archive);
  std::string destinationHost = files_.hostPathForChange(destination) + "/";

  // The names as the library knows them (UTF-8), each its own copy.
  std::vector<std::string> names;
  if (request.names) {
    // Given names are code-page text and need converting; those from listHostArchive below are
    // UTF-8 already and must not be converted again.
    for (const std::string& name : *request.names) names.push_back(platform::text::toUtf8(name));
  } else {
    ArchiveCallbacks passwordOnly;
    passwordOnly.password = request.callbacks.password;
    // Stored here for the listing and again before the extraction, because the default callback
    // hands it out once and the listing may have used it up.
    if (!passwordOnly.password) SetArchivePassword(request.password);
    ArchiveListing listing =
        listHostArchive(archiveHost, request.password, passwordOnly, Listed::NamesOnly);
    if (!listing.ok) return {false, listing.errorText};
    names = std::move(listing.names);
  }
  std::vector<char*> pointers;
  // The pointers lead into the strings of names, which must not change from here until the library
  // returns.
  for (std::string& name : names) pointers.push_back(name.data());
  TSZW_TARGETFILES targets{pointers.data(), static_cast<std::int32_t>(pointers.size())};

  if (!request.callbacks.password) SetArchivePassword(request.password);
  if (!request.callbacks.overwrite) SetArchiveOverwriteAnswer(request.overwriteAnswer);
  // Set after the listing, which ran with the password callback alone and so reported no progress
  // to the caller.
  ActiveCallbacks active(request.callbacks);
  std::string password = platform::text::toUtf8(request.password);
  std::int32_t done = library_.extractArchive(
      archiveHost.c_str(), kExtractVersion, destinationHost.c_str(), &targets,
      request.modeFlag ? KIV_MODE_FULL_PATHS : KIV_MODE_NO_PATHS, password.c_str(),
      passwordCallback, progressCallback, twoValueCallback, overwriteCallback);
  StoredAnswers::wipe(password);
  if (done != 0) return {true, ""};
  return {false, ArchiveErrorText(library_.getLastArchiveError())};
}

ArchiveListing SevenZipWrap::ListArchive(const std::string& archive, const std::string& password,
                                         bool mapPath, const ArchiveCallbacks& callbacks) {
  ArchiveListing listing;
  try {
    std::string path = archive;
    if (mapPath) {
      path = AddBackslash(paths_.SafeAnsiPath(RemoveBackslash(folderPart(archive)), true)) +
             namePart(archive);
    }
    // A caller with its own password callback leaves the stored password untouched.
    if (!callbacks.password) SetArchivePassword(password);
    listing = listHostArchive(files_.hostPathForReading(path), password, callbacks, Listed::All);
    for (std::string& name : listing.names) name = platform::text::fromUtf8(name);
  } catch (const std::exception& e) {
    // Starts afresh so that a failure in converting the names returns no half-filled lists.
    listing = ArchiveListing();
    listing.errorText = e.what();
  }
  if (mapPath) paths_.RemovePathMappings(false);
  return listing;
}

ArchiveListing SevenZipWrap::listHostArchive(const std::string& archive,
                                             const std::string& password,
                                             const ArchiveCallbacks& callbacks, Listed listed) {
  ArchiveListing listing;
  ActiveCallbacks active(callbacks);
  ArchiveListEntry* entries = nullptr;
  std::int32_t count = 0;
  std::string passwordText = platform::text::toUtf8(password);
  std::intptr_t handle = library_.openListArchive(archive.c_str(), 0, passwordCallback, 0, 0, 0,
                                                  passwordText.c_str(), &entries, &count);
  StoredAnswers::wipe(passwordText);
  // A zero handle means there is nothing to close, so the error is read and returned before
  // OpenListing takes over.
  if (!handle) {
    listing.errorText = listingErrorText(library_.getLastArchiveError());
    return listing;
  }
  OpenListing open(library_, handle);
  // The machine's facts are read once a listing, not once an entry.
  const LocaleFormats formats = listed == Listed::All
                                    ? localeFormats(platform::machine::osFacts().localeId)
                                    : LocaleFormats{};
  // A count with a null entry array is read as an empty listing, which still succeeds.
  for (std::int32_t i = 0; i < count && entries; ++i) {
    const ArchiveListEntry& entry = entries[i];
    // A missing name becomes empty text instead of being skipped, so that one index means the same
    // entry in each list. The strings are copies, so the result outlives the library's entries
    // once the handle closes.
    listing.names.emplace_back(entry.name ? entry.name : "");
    if (listed == Listed::NamesOnly) continue;
    listing.attributes.push_back(std::to_string(entry.attributes));
    listing.sizes.push_back(std::to_string(entry.size));
    listing.packedSizes.push_back(std::to_string(entry.packedSize));
    listing.times.push_back(listedTime(entry.fileTime, formats));
  }
  listing.ok = true;
  return listing;
}

}  // namespace setup
