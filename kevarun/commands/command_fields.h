#pragma once
// The fields of one command line. A line of a command file, the operator's
// debug command line and every message of a client PC hold a code and its
// parameters separated by ";":
//
//   "1030;1;2"        -> "1030" | "1" | "2"          UltimoCampoComando 2
//   " 0112 ; A"       -> "112"  | "A"                 (the code is read as a number)
//   "1030;;x ;"       -> "1030" | "" | "x" | ""       (every ";" separates, quotes too)
//   "2;1"             -> "002"  | "1"
//
// Each split gives its caller a value of its own: a client message split
// while a command file waits for its reply cannot change the line being run.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kevarun/basic/error_trap.h"

namespace kevarun {

/// `CampiComando` and `UltimoCampoComando`: the fields of one split line.
struct CampiComando {
  /// Fields 0 to 100: the code (or macro name) and at most 100 parameters.
  static constexpr int kCount = 101;

  std::array<std::string, kCount> fields{};
  /// The index of the last field of a complete split; 0 for a line without
  /// ";" and after a split that failed.
  std::int16_t UltimoCampoComando = 0;

  /// `CampiComando(i)`. REQUIRES: 0 <= i <= 100.
  std::string& operator[](int i) { return fields[static_cast<std::size_t>(i)]; }
  const std::string& operator[](int i) const { return fields[static_cast<std::size_t>(i)]; }
};

/// `ASSEGNACOMANDO(line)`: field 0 is the number at the head of the line in
/// plain decimal form ("0" when the line does not begin with a number; a
/// code "2" becomes "002" when parameters follow), then every text between
/// two ";" (or after the last one), trimmed of blanks and passed through
/// CONVERTICHRSPACE. A line of more than 101 fields keeps its first 101
/// fields with `UltimoCampoComando` 0, after the file line " -----> Errore in
/// routine ASSEGNACOMANDO  9" to `traceFileOnly`. Never raises.
CampiComando ASSEGNACOMANDO(std::string_view line, const TraceSink& traceFileOnly);

/// `ASSEGNAMACRO(line)`: as ASSEGNACOMANDO, but field 0 is the text before
/// the first ";" (the whole line when it holds none) trimmed of blanks and
/// taken as it stands, and "2" stays "2". Errors are traced " -----> Errore
/// in routine ASSEGNAMACRO " + number. Never raises.
CampiComando ASSEGNAMACRO(std::string_view line, const TraceSink& traceFileOnly);

/// `CONVERTICHRSPACE(field)`: expands the first placeholder "CHRSPACENUM"
/// (any letter case) + count + " " + text into count blanks and the text
/// trimmed; what stands before the placeholder is dropped. The field as it
/// is when it holds none. A count without a blank after it, below 0 or above
/// 32767 gives " ". Any other error gives "" after the file line " ----->
/// Errore in routine CONVERTICHRSPACE : " + number. Never raises.
std::string CONVERTICHRSPACE(std::string_view field, const TraceSink& traceFileOnly);

}  // namespace kevarun
