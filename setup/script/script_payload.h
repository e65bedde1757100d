#pragma once
// `ScriptPayload`: the compiled install script that travels after setup's
// program image. 8-bit text in the system code page, lines ended by CR LF,
// 27 items in a fixed order; each item is one of four kinds:
//   LIST   any number of lines, then a line that is exactly "$";
//   FIELD  one line of text;
//   INT    one line starting with a decimal 32-bit number (the rest skipped);
//   INT64  the same with a 64-bit number.
// In item 3 (the parameter records) a line "$DOLLAR$" or "$WILD_DOLLAR$"
// (any letter case) stands for a lone "$"; no other item is un-escaped.
//
// The statement lists (items 1, 2, 4, 15 and 25) hold one line per
// statement, statement i at line i. Item 3 holds, per statement that has
// parameters, its GUID line followed by its parameter lines (parameter n at
// GUID line + n); records follow one another with no count.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "setup/script/text_list.h"

namespace setup {

/// A payload that cannot be read (cut short, a number line that is not a
/// number) or a payload that cannot be written. Start-up treats a payload it
/// cannot read as a missing one.
struct PayloadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ScriptPayload {
  TextList statementNames{Lookup::Plain};      // 1 "If", "Set Variable", ...
  TextList statementGuids{Lookup::Hashed};     // 2 "{8-4-4-4-12}" per statement
  TextList parameterRecords{Lookup::Hashed};   // 3 GUID line, then parameter lines
  TextList statementFlags{Lookup::Plain};      // 4 "C" = disabled, "" = enabled
  std::string productCode;                     // 5
  std::string title;                           // 6
  TextList plugInStatements{Lookup::Plain};    // 7 `PlugInStatements`
  std::string company;                         // 8
  std::string contact;                         // 9
  std::string helpLink;                        // 10
  std::string updateLink;                      // 11
  std::string comments;                        // 12
  std::string version;                         // 13
  TextList webMediaBlocks{Lookup::Plain};      // 14 pairs: name, scrambled descriptor
  TextList mediaLocations{Lookup::Plain};      // 15 per statement: "" or "OFFLINE\"
  std::int32_t mediaCacheMode = 0;             // 16 `MediaCacheMode`
  TextList componentSizes{Lookup::Plain};      // 17 pairs: component name, bytes
  std::string revisionCode;                    // 18
  TextList mediaFiles{Lookup::Hashed};         // 19 triples of media file lines
  std::string languageChoice;                  // 20 exactly "TRUE" = offer the choice
  std::string defaultLanguage;                 // 21 English name, e.g. "Italian"
  TextList commandHeaders{Lookup::Hashed};     // 22 pairs: 8 hex digits, statement index
  TextList buildConstants{Lookup::Hashed};     // 23 pairs: NAME, VALUE
  std::int32_t archiveCodePage = 0;            // 24 code page of archived file names
  TextList sourceLocations{Lookup::Hashed};    // 25 `SourceLocations`: "path*line"
  std::int64_t progressTotal = 0;              // 26 initial native progress total
  TextList nativeFileHeaders{Lookup::Hashed};  // 27 four lines per file

  std::size_t statementCount() const { return statementNames.size(); }
  /// Item 20 read as the flag: "TRUE" exactly, case-sensitive.
  bool offersLanguageChoice() const { return languageChoice == "TRUE"; }
  /// The list of parameter lists: the parameter records are its only member.
  std::span<const TextList> parameterLists() const { return {&parameterRecords, 1}; }

  bool operator==(const ScriptPayload&) const = default;
};

/// The flag (item 4) of a statement disabled in the script.
inline constexpr std::string_view kDisabledFlag = "C";

/// Number of items of the format.
inline constexpr int kPayloadItemCount = 27;

/// The name of item `number` (1..27) in messages, e.g. "media mode".
std::string_view payloadItemName(int number);

/// Reads the 27 items of a payload text; bytes after the 27th item are
/// ignored. Throws PayloadError naming the item when the text ends before
/// the 27th item is complete or an INT / INT64 line holds no number in
/// range. Does not check counts or pairing inside the items.
ScriptPayload readScriptPayload(std::string_view text);

/// The payload text of `payload`, every line ended by CR LF; parameter lines
/// that are a lone "$" are written "$DOLLAR$". Throws PayloadError for what
/// the format cannot hold: a CR or LF inside a line, or a lone "$" in any
/// list but the parameter records.
std::string writeScriptPayload(const ScriptPayload& payload);

/// The bytes after the program image of a whole program file (`GetStubSize`);
/// empty when nothing follows the image. Throws ImageSizeError.
std::string_view appendedData(std::string_view programFile);

/// The payload appended to the program file at `hostPath`, read in place;
/// nothing when the file holds no payload. Throws MappedFileError,
/// ImageSizeError or PayloadError.
std::optional<ScriptPayload> readProgramPayload(const std::string& hostPath);

}  // namespace setup
