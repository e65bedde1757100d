#pragma once
// `SevenZipWrap`: the one way setup reaches the archive library kiv.lib
// (setup/kivlib/kiv_archive.h): extract, list, the default callbacks and the
// error texts. The library speaks UTF-8 host paths and names; the wrapper
// converts at that edge, so its callers see code-page text and Windows
// paths.
//
// Every archive and destination folder is reached through a temporary
// substitute drive for the length of the call (PathLayer::SafeAnsiPath with
// the temporary flag), so that folders whose names the code page cannot
// hold can be used; the mappings go when the call ends, whatever happens.
//
// Module state: the stored password (handed out once by the default
// password callback, wiped when the program ends) and the stored overwrite
// answer are process-wide, so one extraction or listing runs at a time
// (setup never starts two). Callbacks run on the calling thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/interpreter/archive_port.h"
#include "setup/kivlib/kiv_archive.h"

namespace platform::winpath {
class FileSystem;
}

namespace setup {

class PathLayer;

/// The library's four exports; tests put fakes in their place.
struct KivLibrary {
  decltype(&::ExtractArchive) extractArchive;
  decltype(&::GetLastArchiveError) getLastArchiveError;
  decltype(&::OpenListArchive) openListArchive;
  decltype(&::CloseListArchive) closeListArchive;

  /// kiv.lib as the program links it.
  static KivLibrary linked();
};

/// What `ListArchive` gives: one line per entry in each list, in archive
/// order (times as the locale's short date, a blank and its long time; the
/// time left out at exactly midnight).
struct ArchiveListing {
  bool ok = false;
  std::string errorText;  // the text of the listing error table
  std::vector<std::string> names;
  std::vector<std::string> attributes;
  std::vector<std::string> sizes;
  std::vector<std::string> packedSizes;
  std::vector<std::string> times;
};

class SevenZipWrap : public ArchiveExtraction {
 public:
  /// Both must outlive the wrapper.
  SevenZipWrap(platform::winpath::FileSystem& files, PathLayer& paths,
               KivLibrary library = KivLibrary::linked());

  ArchiveResult ExtractArchiveFiles(const ExtractRequest& request) override;
  /// `ListArchive`: with `mapPath` the archive is reached through a
  /// temporary substitute drive. Never throws.
  ArchiveListing ListArchive(const std::string& archive, const std::string& password, bool mapPath,
                             const ArchiveCallbacks& callbacks = {});

 private:
  /// What a listing fills: every list, or the names alone (all an
  /// extraction needs of it).
  enum class Listed { All, NamesOnly };
  /// The listing with the library's own (UTF-8) names; `archive` is a
  /// host path.
  ArchiveListing listHostArchive(const std::string& archive, const std::string& password,
                                 const ArchiveCallbacks& callbacks, Listed listed);
  ArchiveResult extract(const ExtractRequest& request);

  platform::winpath::FileSystem& files_;
  PathLayer& paths_;
  KivLibrary library_;
};

/// The texts of the listing errors (library codes 1001 to 1003; any other
/// code is a general failure).
std::string listingErrorText(std::int32_t code);
/// `ArchiveErrorText`: "#" and the code in decimal.
std::string ArchiveErrorText(std::int32_t code);

/// `SetArchivePassword`: the password the default password callback hands
/// out once.
void SetArchivePassword(std::string_view password);
/// `SetArchiveOverwriteAnswer`: the default overwrite callback answers 4
/// (replace) when set, 1 (keep) when not.
void SetArchiveOverwriteAnswer(bool answer);

/// The default callbacks, as the library calls them.
std::int32_t defaultPasswordCallback(char* buffer);
std::int32_t defaultOverwriteCallback(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                      std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                      std::int32_t, std::int32_t);

/// `FileTimeToLocalDateTime`: a FILETIME (UTC) as local date and time, a
/// day count from 1899-12-30 with the day's fraction, at the two-second
/// resolution of a DOS time; 0 for a time outside the DOS range
/// (1980..2107).
double FileTimeToLocalDateTime(std::uint64_t fileTime);

/// The percentage an extraction's progress shows: completed × 100 / total
/// + 1, at most 100; an archive that announces a total of 0 is 100 % done.
int extractionPercent(std::int64_t completed, std::int64_t total);

}  // namespace setup
