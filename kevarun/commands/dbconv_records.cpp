/*
 * Finds command and parameter records in the data files' bytes and turns XML element lines into
 * parameter values. `CERCACMD` scans the command records by name, and the two extraction functions
 * cut the value out of a line, decode it and append the suffix its parameter record asks for.
 * Failures come back in the result's `error` text and are traced, not thrown. The caller keeps the
 * `XmlFontState` from line to line, because a font read from one element can replace the suffix of
 * a later one.
 */
#include "kevarun/commands/dbconv_records.h"

#include <algorithm>
#include <cctype>

#include "kevarun/basic/number_text.h"
#include "kevarun/basic/strings.h"
#include "kevarun/commands/dbconv_header.h"
#include "kevarun/commands/xml_values.h"

namespace kevarun {

namespace {

// The largest value that fits the 16-bit `FontCorrente`.
constexpr std::int32_t kMaxFont = 32767;

std::string_view recordAt(std::string_view bytes, int number) {
  // Record numbers start at 1, so record 2 begins at byte 52. A number below 1 has to stop here,
  // since the conversion to an unsigned size would turn it into a huge offset.
  if (number < 1) return {};
  const std::size_t start = static_cast<std::size_t>(number - 1) * kDbConvRecordSize;
  if (start >= bytes.size()) return {};
  return bytes.substr(start, kDbConvRecordSize);
}

/// The value between an element line's tags, references decoded.
ParameterValue cutValue(std::string_view line, const TraceSink& trace) {
  // "<Amount>12</Amount>" is cut after the first ">" to "12</Amount>", and the next "<" ends the
  // value at "12".
  std::string_view rest = line.empty() ? line : line.substr(1);
  const std::size_t gt = rest.find('>');
  if (gt != std::string_view::npos) rest.remove_prefix(gt + 1);
  const std::size_t lt = rest.find('<');
  if (lt == std::string_view::npos) {
    trace(ErrorTail::routineColon("ESTRAIDATIPARAMETRI").text(kErrInvalidArgument));
    return {.text = {}, .error = "Valore senza tag di chiusura", .value = {}};
  }
  // The value ends at its closing tag; any other tag (an element, a comment,
  // a CDATA section) would leave the rest of the value unread.
  if (lt + 1 < rest.size() && rest[lt + 1] != '/') {
    trace(ErrorTail::routineColon("ESTRAIDATIPARAMETRI").text(kErrInvalidArgument));
    return {.text = {}, .error = "Elemento dentro il valore", .value = {}};
  }
  // Decoding comes after the cut, so a "<" written as a reference is not mistaken for the closing
  // tag.
  DecodedValue decoded = decodeCharacterReferences(rest.substr(0, lt));
  if (!decoded.invalidReference.empty()) {
    trace(ErrorTail::routineColon("CONVSPECCHAR").text(kErrInvalidArgument));
    return {.text = {}, .error = "Carattere non valido " + decoded.invalidReference, .value = {}};
  }
  // `text` may still receive a suffix, while `value` keeps the decoded value alone.
  return {.text = decoded.text, .error = {}, .value = decoded.text};
}

/// The value completed with its record's suffix, or `replacement` in its place.
ParameterValue withSuffix(ParameterValue value, const RecordDbPar& record,
                          const std::string* replacement) {
  const std::string suffix = trim(record.Suffisso);
  if (suffix == kDbConvNone) return value;
  // A value "12" with the suffix "2" becomes "12;2"; with a replacement "5" it becomes "12;5".
  value.text += ";" + (replacement ? *replacement : suffix);
  return value;
}

}  // namespace

RecordDbCmd decodeRecordDbCmd(std::string_view fileBytes, int number) {
  const std::string_view r = recordAt(fileBytes, number);
  return {.Nome = dbConvText(r, 0, 32),
          .Codice = dbConvText(r, 32, 4),
          .Campo1 = dbConvText(r, 36, 4),
          .Campo2 = dbConvText(r, 40, 4),
          .PrimoParametro = dbConvInteger(r, 44),
          .NumeroParametri = dbConvInteger(r, 46),
          .Crc = dbConvText(r, 48, 4)};
}

RecordDbPar decodeRecordDbPar(std::string_view fileBytes, int number) {
  const std::string_view r = recordAt(fileBytes, number);
  return {.Nome = dbConvText(r, 0, 26),
          .Obbligatorio = dbConvText(r, 26, 1),
          .Predefinito = dbConvText(r, 27, 6),
          .Suffisso = dbConvText(r, 33, 6),
          .Versione = dbConvText(r, 39, 9),
          .Crc = dbConvText(r, 48, 4)};
}

RecordDbCmd CERCACMD(std::string_view DbCmdKM, std::string_view name) {
  // The header's count is the number of the last record, not how many follow, so the loop includes
  // it. Zero or a negative number finds nothing.
  const int last = decodeDbCmdHeader(DbCmdKM).NumeroParametri;
  // Records past the end of the file are empty and match no name.
  for (int r = 2; r <= last && recordAt(DbCmdKM, r).size() > 0; ++r) {
    RecordDbCmd record = decodeRecordDbCmd(DbCmdKM, r);
    // The stored name loses its padding but the name searched for is compared as given, letter
    // case included. With duplicates the first record wins.
    if (trim(record.Nome) == name) return record;
  }
  // The caller recognises a miss by this code; the other fields are empty or zero.
  RecordDbCmd notFound;
  notFound.Codice = kCommandNotFound;
  return notFound;
}

ParameterValue ESTRAIDATIPARAMETRI(std::string_view line, const RecordDbPar& record,
                                   XmlFontState& font, const TraceSink& traceFileOnly) {
  ParameterValue value = cutValue(line, traceFileOnly);
  if (!value.error.empty()) return value;
  if (font.FlagSetFont) {
    const std::string digits = trim(value.text);
    // Limiting the text to five digits, with nothing else allowed, keeps `std::stol` below from
    // throwing. "40000" passes this test and is then refused by the upper limit.
    const bool number = !digits.empty() && digits.size() <= 5 &&
                        std::all_of(digits.begin(), digits.end(), [](char c) {
                          return std::isdigit(static_cast<unsigned char>(c));
                        });
    if (!number || std::stol(digits) > kMaxFont) {
      traceFileOnly(ErrorTail::routineColon("ESTRAIDATIPARAMETRI").text(kErrOverflow));
      return {.text = {}, .error = "Font non valido : " + value.text, .value = {}};
    }
    // The request is cleared only after a valid number; a refused one leaves both the flag and the
    // current font as they were.
    font.FontCorrente = static_cast<std::int16_t>(std::stol(digits));
    font.FlagSetFont = false;
  }
  // The print flag waits through records without a suffix and is used up by the first that has
  // one. The font step runs before this, so a font set by the same line is already the one
  // appended.
  if (font.FlagPrint && trim(record.Suffisso) != kDbConvNone) {
    font.FlagPrint = false;
    const std::string current = cstr(font.FontCorrente);
    return withSuffix(std::move(value), record, &current);
  }
  return withSuffix(std::move(value), record, nullptr);
}

// Works without the font state: the value is cut the same way, but the record's own suffix is
// always the one used.
ParameterValue ESTRAIDATIPARAMETRI1(std::string_view line, const RecordDbPar& record,
                                    const TraceSink& traceFileOnly) {
  ParameterValue value = cutValue(line, traceFileOnly);
  if (!value.error.empty()) return value;
  return withSuffix(std::move(value), record, nullptr);
}

}  // namespace kevarun
