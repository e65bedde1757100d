/*
 * Turns the script payload's text into a ScriptPayload and back, and finds that text behind a
 * program image. One table of items drives both directions: reading walks it with a single line
 * cursor, writing appends to a string in the same order, so the two stay in step. The type of the
 * member an entry points to picks the line form. The text carries no item numbers, so one line too
 * many or too few would shift the meaning of what follows; both directions therefore throw
 * PayloadError at the item where the form breaks.
 */
#include "setup/script/script_payload.h"

#include <charconv>
#include <limits>
#include <type_traits>
#include <variant>

#include "platform/text/casefold.h"
#include "platform/text/lines.h"
#include "setup/script/image_size.h"
#include "setup/system/file_reader.h"
#include "setup/system/mapped_file.h"

namespace setup {

namespace {

namespace text = platform::text;

// The end of a LIST item.
constexpr std::string_view kListEnd = "$";
// How the parameter records write a lone "$"; both spellings are read.
constexpr std::string_view kDollarEscape = "$DOLLAR$";
constexpr std::string_view kWildDollarEscape = "$WILD_DOLLAR$";
// Only this item is escaped on writing and un-escaped on reading. Both places compare it with the
// number in the table, so it must change along with the table.
constexpr int kParameterRecordsItem = 3;

using Member = std::variant<TextList ScriptPayload::*, std::string ScriptPayload::*,
                            std::int32_t ScriptPayload::*, std::int64_t ScriptPayload::*>;

struct Item {
  int number;
  std::string_view name;
  // A pointer to member rather than to a value, so one entry serves to fill any payload and to
  // write any payload. A new value type needs its own alternative in the variant and a look at the
  // branches of both visitors.
  Member member;
};

// The format, in its fixed order; the member's type gives the item's kind.
const Item kItems[kPayloadItemCount] = {
    {1, "statement names", &ScriptPayload::statementNames},
    {2, "statement GUIDs", &ScriptPayload::statementGuids},
    {3, "parameter records", &ScriptPayload::parameterRecords},
    {4, "statement flags", &ScriptPayload::statementFlags},
    {5, "product code", &ScriptPayload::productCode},
    {6, "title", &ScriptPayload::title},
    {7, "plug-in statements", &ScriptPayload::plugInStatements},
    {8, "company", &ScriptPayload::company},
    {9, "contact", &ScriptPayload::contact},
    {10, "help link", &ScriptPayload::helpLink},
    {11, "update link", &ScriptPayload::updateLink},
    {12, "comments", &ScriptPayload::comments},
    {13, "version", &ScriptPayload::version},
    {14, "web media blocks", &ScriptPayload::webMediaBlocks},
    {15, "media locations", &ScriptPayload::mediaLocations},
    {16, "media mode", &ScriptPayload::mediaCacheMode},
    {17, "component sizes", &ScriptPayload::componentSizes},
    {18, "revision code", &ScriptPayload::revisionCode},
    {19, "media files", &ScriptPayload::mediaFiles},
    {20, "language choice", &ScriptPayload::languageChoice},
    {21, "default language", &ScriptPayload::defaultLanguage},
    {22, "command headers", &ScriptPayload::commandHeaders},
    {23, "build constants", &ScriptPayload::buildConstants},
    {24, "code page", &ScriptPayload::archiveCodePage},
    {25, "source locations", &ScriptPayload::sourceLocations},
    {26, "progress total", &ScriptPayload::progressTotal},
    {27, "native file headers", &ScriptPayload::nativeFileHeaders},
};

std::string itemLabel(const Item& item) {
  return "item " + std::to_string(item.number) + " (" + std::string(item.name) + ")";
}

[[noreturn]] void failRead(const Item& item, const std::string& why) {
  throw PayloadError("script payload, " + itemLabel(item) + ": " + why);
}

/// A line quoted for a message, cut to a readable length.
std::string shown(std::string_view line) {
  constexpr std::size_t kShownLength = 40;
  // A line of 40 characters is still quoted whole; one of 41 shows its first 40 and dots.
  if (line.size() <= kShownLength) return "\"" + std::string(line) + "\"";
  return "\"" + std::string(line.substr(0, kShownLength)) + "...\"";
}

/// A decimal number at the start of the line (after blanks and tabs); what
/// follows a blank or tab behind it is skipped.
template <typename Int>
Int parseNumberLine(const Item& item, const std::string& line) {
  std::size_t begin = line.find_first_not_of(" \t");
  // Covers a line of nothing but blanks as well as an empty one, and keeps npos out of the pointer
  // arithmetic below.
  if (begin == std::string::npos) failRead(item, "an empty line where a number belongs");
  std::size_t end = line.find_first_of(" \t", begin);
  if (end == std::string::npos) end = line.size();
  std::string_view token(line.data() + begin, end - begin);
  // std::from_chars takes a "-" but no "+", so the plus is dropped first: "+4" is parsed as "4".
  // It stays in "+-4", which would otherwise pass as -4, and in a lone "+"; both then fail as not
  // a number.
  if (token.size() > 1 && token[0] == '+' && token[1] != '-') token.remove_prefix(1);
  Int value{};
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // Tested before the general check, since that one also catches this error code and would report
  // a number that is merely too large as "not a number".
  if (ec == std::errc::result_out_of_range) failRead(item, "number out of range: " + shown(line));
  // from_chars stops without an error at the first character it can't use: "12abc" gives 12 with
  // ptr at "a". Only a token used up to its end counts as a number.
  if (ec != std::errc() || ptr != token.data() + token.size()) {
    failRead(item, "not a number: " + shown(line));
  }
  return value;
}

class ItemReader {
 public:
  explicit ItemReader(std::string_view payloadText) : lines_(payloadText) {}

  void read(const Item& item, ScriptPayload& payload) {
    // The lambda is compiled once per member type, and `if constexpr` keeps just the branch that
    // fits. The last branch takes both integer widths, with Value setting the range that is
    // accepted.
    std::visit(
        [&](auto member) {
          using Value = std::remove_reference_t<decltype(payload.*member)>;
          if constexpr (std::is_same_v<Value, TextList>) {
            readList(item, payload.*member);
          } else if constexpr (std::is_same_v<Value, std::string>) {
            payload.*member = nextLine(item);
          } else {
            payload.*member = parseNumberLine<Value>(item, nextLine(item));
          }
        },
        item.member);
  }

 private:
  std::string nextLine(const Item& item) {
    auto line = lines_.next();
    if (!line) failRead(item, "the payload ends before this item");
    return std::move(*line);
  }

  void readList(const Item& item, TextList& list) {
    list.clear();
    for (;;) {
      // Does not go through nextLine(), so that a text ending here is reported as an unclosed list
      // and not as a missing item.
      auto line = lines_.next();
      if (!line) failRead(item, "the payload ends inside this list (no closing \"$\" line)");
      // The whole line must match: " $" and "$$" are ordinary lines. A "$" as the first line gives
      // an empty list.
      if (*line == kListEnd) return;
      list.add(std::move(*line));
    }
  }

  text::LineReader lines_;
};

/// Parameter lines that stand for a lone "$".
void unescapeParameterRecords(TextList& records) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& line = records.at(i);
    if (text::equalsNoCase(line, kWildDollarEscape) || text::equalsNoCase(line, kDollarEscape)) {
      records.set(i, std::string(kListEnd));
    }
  }
}

[[noreturn]] void failWrite(const Item& item, const std::string& why) {
  throw PayloadError("cannot write the script payload, " + itemLabel(item) + ": " + why);
}

void writeLine(const Item& item, std::string& out, std::string_view line) {
  // A bare CR or LF is refused too. Written out, it could split the value into two lines, and the
  // reader would take the second one for the next line of the list or for the next item.
  if (line.find_first_of("\r\n") != std::string_view::npos) {
    failWrite(item, "a line holds a line break");
  }
  text::appendLine(out, line);
}

void writeItem(const Item& item, const ScriptPayload& payload, std::string& out) {
  std::visit(
      [&](auto member) {
        // A reference, so lists and strings are not copied. The const it brings has to be stripped
        // from Value, or none of the type comparisons below would match.
        const auto& value = payload.*member;
        using Value = std::remove_cvref_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, TextList>) {
          for (const std::string& line : value.lines()) {
            if (line == kListEnd) {
              if (item.number != kParameterRecordsItem) {
                failWrite(item, "a line that is a lone \"$\" would end the list");
              }
              writeLine(item, out, kDollarEscape);
            } else {
              writeLine(item, out, line);
            }
          }
          // Written for an empty list as well; without it the reader would take the following
          // items for lines of this list.
          writeLine(item, out, kListEnd);
        } else if constexpr (std::is_same_v<Value, std::string>) {
          writeLine(item, out, value);
        } else {
          writeLine(item, out, std::to_string(value));
        }
      },
      item.member);
}

}  // namespace

std::string_view payloadItemName(int number) {
  // Item numbers start at 1 and table indexes at 0. The lookup relies on the table being sorted by
  // number without gaps: item 16 is kItems[15].
  if (number < 1 || number > kPayloadItemCount) return {};
  return kItems[number - 1].name;
}

ScriptPayload readScriptPayload(std::string_view payloadText) {
  ScriptPayload payload;
  ItemReader reader(payloadText);
  for (const Item& item : kItems) {
    reader.read(item, payload);
    // Done only once the list has been read to its end. From here on a "$" in these records is
    // plain data and can no longer be taken for the end mark.
    if (item.number == kParameterRecordsItem) unescapeParameterRecords(payload.parameterRecords);
  }
  return payload;
}

std::string writeScriptPayload(const ScriptPayload& payload) {
  std::string out;
  for (const Item& item : kItems) writeItem(item, payload, out);
  return out;
}

std::string_view appendedData(std::string_view programFile) {
  std::uint64_t imageEnd = GetStubSize(programFile);
  // An image end past the end of the file, as in a truncated program, counts as nothing appended.
  // The test also keeps substr() from throwing and makes the cast below lossless. The view
  // returned points into `programFile` and is valid only as long as those bytes are.
  if (imageEnd >= programFile.size()) return {};
  return programFile.substr(static_cast<std::size_t>(imageEnd));
}

std::optional<ScriptPayload> readProgramPayload(const std::string& hostPath) {
  // Read, not mapped: the image's headers and the payload after it are all
  // that is wanted of the program file, and a mapping maps whatever the
  // page cache holds around them. A payload too large to copy is read where
  // it lies.
  constexpr std::uint64_t kLargestCopiedPayload = 64 * 1024 * 1024;
  {
    // The inner block ends the reader's life before the file is opened a second time as a mapping.
    FileReader file(hostPath);
    const std::uint64_t imageEnd = GetStubSize(file);
    if (imageEnd >= file.size()) return std::nullopt;
    // The limit is inclusive: exactly 64 MiB is still copied. The subtraction can't wrap, because
    // the line above has returned when the image reaches the end of the file.
    if (file.size() - imageEnd <= kLargestCopiedPayload)
      return readScriptPayload(file.read(imageEnd, file.size() - imageEnd));
  }
  // Reached only by payloads above the limit. The mapping has to outlive the parsing, as `payload`
  // is a view into it.
  MappedFile mapped(hostPath);
  std::string_view payload = appendedData(mapped.bytes());
  if (payload.empty()) return std::nullopt;
  return readScriptPayload(payload);
}

}  // namespace setup
