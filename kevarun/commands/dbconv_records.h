#pragma once
// The records of the two conversion data files, the lookup of an XML command
// in "DbCmdKM.dat" and the value of a parameter element completed from its
// record in "DbParKM.dat". The files' headers and checksums are
// dbconv_header.h's.
//
//   DbCmdKM.dat, records 2 to N (N: the header's `NumeroParametri`)
//     0 `Nome` (32)  32 `Codice` (4)  36 `Campo1` (4)  40 `Campo2` (4)
//     44 `PrimoParametro` (16-bit)  46 `NumeroParametri` (16-bit)  48 `Crc` (4)
//   DbParKM.dat, records 2 on
//     0 `Nome` (26)  26 `Obbligatorio` (1)  27 `Predefinito` (6)  33 `Suffisso` (6)
//     39 `Versione` (9)  48 `Crc` (4)
//
// Texts are blank-padded as stored; "----" in a fixed field, a default or a
// suffix means none. A record past the end of a file reads as empty fields.

#include <cstdint>
#include <string>
#include <string_view>

#include "kevarun/basic/error_trap.h"

namespace kevarun {

/// The text of a fixed field, default or suffix that means "none".
inline constexpr std::string_view kDbConvNone = "----";

/// `RecordDbCmd`, texts as stored.
struct RecordDbCmd {
  std::string Nome;
  /// The Keva code written first in the converted line, blanks included;
  /// "NO" when a lookup found nothing.
  std::string Codice;
  std::string Campo1;
  std::string Campo2;
  /// The command's first record in DbParKM.dat; 0: no parameters.
  std::int16_t PrimoParametro = 0;
  std::int16_t NumeroParametri = 0;
  std::string Crc;
  bool operator==(const RecordDbCmd&) const = default;
};

/// `RecordDbPar`, texts as stored.
struct RecordDbPar {
  std::string Nome;
  /// "1": the element must be present.
  std::string Obbligatorio;
  std::string Predefinito;
  std::string Suffisso;
  std::string Versione;
  std::string Crc;
  bool operator==(const RecordDbPar&) const = default;
};

/// Record `number` (from 1) of the file's bytes.
RecordDbCmd decodeRecordDbCmd(std::string_view fileBytes, int number);
RecordDbPar decodeRecordDbPar(std::string_view fileBytes, int number);

/// The lookup's answer for a name it did not find.
inline constexpr std::string_view kCommandNotFound = "NO";

/// `CERCACMD(name)` over the bytes of DbCmdKM.dat: the first of the records
/// 2 to N whose `Nome`, blanks around it removed, equals `name` exactly
/// (case and blanks of `name` count); a record with `Codice` "NO" and
/// nothing else when none does.
RecordDbCmd CERCACMD(std::string_view DbCmdKM, std::string_view name);

/// The font state of the XML conversion, one per running instance.
struct XmlFontState {
  /// `FontCorrente`: the font the last "SETFONT" chose; 1 from start-up on.
  std::int16_t FontCorrente = 1;
  /// `FlagSetFont`: the next value read becomes FontCorrente.
  bool FlagSetFont = false;
  /// `FlagPrint`: the next value read whose record has a suffix gets
  /// FontCorrente in its place.
  bool FlagPrint = false;
};

/// A parameter value, or why it cannot be read.
struct ParameterValue {
  std::string text;
  /// Empty when the value was read; otherwise the reason (Italian, for the
  /// reply) after a trace-file line.
  std::string error;
  /// The element's own value in `text`, without the suffix.
  std::string value;
};

/// `ESTRAIDATIPARAMETRI(line, record)`: the value of an element line, the
/// text between its tags ("<AMOUNT>150</AMOUNT>" -> "150", not trimmed),
/// with its references decoded (xml_values.h); a pending FlagSetFont takes
/// it as the font (digits only). Then, when the record has a suffix, ";" and
/// the suffix, or FontCorrente in its place while FlagPrint is set (which
/// clears it).
/// Errors (traced " -----> Errore in routine ESTRAIDATIPARAMETRI :  5", or
/// " ... CONVSPECCHAR :  5" for a reference): no "<" after the value, a tag
/// other than a closing one after it (an element nested in the value), an
/// invalid reference or raw NUL or DEL byte, a font that is not a number of
/// 0 to 32767.
ParameterValue ESTRAIDATIPARAMETRI(std::string_view line, const RecordDbPar& record,
                                   XmlFontState& font, const TraceSink& traceFileOnly);

/// `ESTRAIDATIPARAMETRI1(line, record)`: the same without the font state.
ParameterValue ESTRAIDATIPARAMETRI1(std::string_view line, const RecordDbPar& record,
                                    const TraceSink& traceFileOnly);

}  // namespace kevarun
