#pragma once
// Conversions of script values: booleans, line breaks carried inside values,
// variable references written with their "$" marks, dotted version fields.
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

inline constexpr std::string_view kTrueText = "TRUE";
inline constexpr std::string_view kFalseText = "FALSE";
/// How a line break travels inside one value or list item.
inline constexpr std::string_view kNewlineToken = "$NEWLINE$";

/// "TRUE" or "FALSE".
std::string BoolToText(bool flag);
/// True when the text is "TRUE" in any case, or exactly "-1"; false for
/// anything else ("1", "yes", " TRUE", "").
bool TextToBool(std::string_view text);

/// Every "$NEWLINE$", in any mix of cases, replaced by CR LF.
std::string NewlineTokensToCrLf(std::string_view text);
/// Every CR LF pair replaced by "$NEWLINE$"; a lone CR or LF stays.
std::string CrLfToNewlineTokens(std::string_view text);
/// The text as one line of a log: every control character but tab (bytes
/// below 32, and 127) written as an escape, CR as "\r", LF as "\n", any
/// other as "\x" and two upper-case hexadecimal digits, so that no value
/// can end a line or begin one of its own. Other bytes stay.
std::string escapeControlCharacters(std::string_view text);
/// The items joined by "$NEWLINE$" (none between two, none at the ends).
std::string joinWithNewlineTokens(const std::vector<std::string>& items);

/// The name of a marked reference: when the text begins with "$" and the
/// first "$" after it is its last character, the text between the two;
/// otherwise "" ("$A$B$", "$A", "$$" and "A" all give "").
std::string StripVariableMarks(std::string_view text);

/// A text that is not a 32-bit integer where one is required. what() reads
/// "'<text>' is not a valid integer value".
struct ConversionError : std::invalid_argument {
  explicit ConversionError(std::string_view text);
};

/// The integer of a text: optional leading blanks, an optional sign, decimal
/// digits, within 32 bits; nothing else. Nothing when it is not one.
std::optional<std::int32_t> parseInteger(std::string_view text);
/// The same for a 64-bit integer.
std::optional<std::int64_t> parseInteger64(std::string_view text);

/// A GUID as the payload writes it: "{" 8-4-4-4-12 hexadecimal digits "}"
/// (either case). Product and revision codes must be one, since folder and
/// file names are made from them.
bool isGuidText(std::string_view text);

/// Takes the next field of a dotted version ("10.2.0.1") off the front of
/// `version`. Empty text: 0. With a ".": the integer before the first "."
/// (the field and the "." are removed); a field that is no integer (also an
/// empty one, as in ".5") throws ConversionError and leaves the text as it
/// was. Without a ".": the whole text as an integer, 0 when it is none, and
/// the text becomes empty.
std::int32_t NextVersionField(std::string& version);
/// `CompareDottedVersions`: `a` is a higher dotted version than `b`. Four
/// fields of each are read with NextVersionField (missing fields are 0) and
/// compared in order; equal versions give false. Throws ConversionError for
/// a field before a "." that is no integer.
bool CompareDottedVersions(std::string_view a, std::string_view b);

/// The same field reader for the callers that count a missing or
/// non-numeric field as 0: it never throws, and a bad field is removed like
/// a good one ("x.1" gives 0, then 1).
std::int32_t nextVersionFieldOrZero(std::string& version);

}  // namespace setup
