#pragma once
// What the start-up (and the media jobs and the "Extract 7Zip Archive"
// statement) ask of the archive library's wrapper: extract an archive into
// a folder. setup/engines implements it over kiv.lib (`SevenZipWrap`);
// tests use a fake. Texts are code-page text, paths Windows (or host) paths.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

/// The name of the archive library beside the program (and beside a light
/// setup it runs).
inline constexpr std::string_view kArchiveLibraryName = "kiv.lib";

/// The callbacks of an extraction; an empty one takes the wrapper's
/// default. They run on the extracting thread, inside the call.
struct ArchiveCallbacks {
  /// The entry being written and the bytes written so far and in total;
  /// false stops the extraction.
  std::function<bool(std::string_view entryName, std::int64_t completed, std::int64_t total)>
      progress;
  /// Before an existing file is replaced: the library's ten values; the
  /// answer is 4 to replace it, 1 to keep it, 0 to stop.
  std::function<std::int32_t(const std::array<std::int32_t, 10>& values)> overwrite;
  /// After an entry failed: its index and the library's error code; 0
  /// stops, anything else goes on with the next entry.
  std::function<std::int32_t(std::int32_t first, std::int32_t second)> twoValue;
  /// A password for an encrypted archive, or none.
  std::function<std::optional<std::string>()> password;
};

/// One call of `ExtractArchiveFiles`.
struct ExtractRequest {
  std::string archive;
  std::string password;  // "" for none
  std::string destination;
  /// TRUE: every entry keeps its folders below the destination; FALSE:
  /// every file goes straight into it.
  bool modeFlag = true;
  /// The answer when an existing file is in the way and no overwrite
  /// callback is given: TRUE replaces it.
  bool overwriteAnswer = true;
  /// The entries to extract, by their names in the archive; none: all.
  std::optional<std::vector<std::string>> names;
  ArchiveCallbacks callbacks;
};

struct ArchiveResult {
  bool ok = false;
  /// "" on success; else the listing's error text, "#" and the library's
  /// error code, or the text of the failure.
  std::string errorText;
};

class ArchiveExtraction {
 public:
  virtual ~ArchiveExtraction() = default;
  /// `ExtractArchiveFiles`. Never throws: every failure is in the result.
  virtual ArchiveResult ExtractArchiveFiles(const ExtractRequest& request) = 0;
};

}  // namespace setup
