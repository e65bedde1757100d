#pragma once
// The register's frame text: every command, reply and event is a run of text
// fields, each led by one character whose code is the field's length plus 32
// (" " is the empty field, "~" a field of 94 characters, code 255 one of 223).
// No separator, terminator or checksum at this level: the driver carries the
// text unchanged. "#550!1" holds the fields 550 and 1.

#include <array>
#include <string>
#include <string_view>

#include "kevarun/basic/error_trap.h"

namespace kevarun {

/// One frame: code-page bytes, at most 32767 of them for the decoder.
using TramaECR = std::string;

/// The longest field text a length character can announce.
constexpr std::size_t kMaxFieldLength = 223;
/// The longest frame the decoder takes (a 16-bit length).
constexpr std::size_t kMaxFrameLength = 32767;
/// Entries of CampiRisposta (indexes 0 to 100).
constexpr std::size_t kCampiRispostaSize = 101;
/// Every decode empties indexes 0 to this one; the last five keep what an
/// earlier frame of 97 to 101 fields left there.
constexpr std::size_t kLastClearedIndex = 95;

/// The decoded fields of the last frame and their joined forms. One per
/// running instance, shared by every decoder call: each decode overwrites it.
struct FrameState {
  /// Index i holds field i + 1: index 0 the code, index 1 a reply's result.
  std::array<std::string, kCampiRispostaSize> CampiRisposta;
  /// The fields joined by " ; " (first field as it is), only when joining was on.
  std::string RispostaConSeparatori;
  /// The fields joined by ";" (first field trimmed), only when joining was on.
  std::string RispostaCompatta;
};

/// The encoded field: the length character, then the text. The empty text
/// gives " ". Raises VbError 5 for a text of 224 bytes or more.
std::string CODIFICACAMPO(std::string_view text);
/// The same encoder, kept apart for the report and data macros.
std::string CODIFICACAMPOMACRO(std::string_view text);

/// Decodes `frame` into `state`. Joining is on only when `ModoUnione` is
/// exactly "1"; otherwise both joined texts end empty. Never raises: a frame
/// that cannot be decoded stops the decode where it fails and writes
/// " -----> Errore in routine ANALISIRISPOSTA " + number to `trace`
/// (5: an empty frame or a length character below the blank; 6: a frame of
/// more than 32767 bytes; 9: a 102nd field). What was decoded before stays.
void ANALISIRISPOSTA(FrameState& state, std::string_view frame, std::string_view ModoUnione,
                     const TraceSink& trace);

/// The text without one pair of enclosing double quotes: when its first byte
/// (untrimmed) is a quote, the n - 2 bytes after it, n being the length of the
/// text trimmed of blanks; otherwise the text unchanged. Raises VbError 5 when
/// the trimmed text is a lone quote.
std::string TOGLIVIRGOLETTE(std::string_view text);

}  // namespace kevarun
