#pragma once
// Small text conversions from what a Keva Manager XML command file writes to
// what a Keva command line needs: character references in element values,
// and the two date forms.
//
//   "Caff&#232; &amp; latte"  ->  "Caffè & latte"   (code page bytes)
//   "&euro;" is no reference we know; "&#8364;" and "&#x20AC;" are the
//   euro sign, which the register prints from the byte 213
//   "12/05/24"  ->  "12052024"       "1/2/24"  ->  "1224"       "12345" -> "1234"
//
// A reference is "&", a name of letters, digits and "#", then ";": "amp",
// "lt", "gt", "quot", "apos", a decimal number ("#65", or "65" alone) or a
// hexadecimal one ("#x41"). A number stands for the byte of that code, 32
// to 126 and 128 to 255; the control characters (0 to 31 and 127: "&#13;"
// would split the line the value becomes), larger numbers other than the
// euro sign and unknown names are invalid. An "&" that does not start a reference of that shape is
// kept as it is.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kevarun/basic/error_trap.h"

namespace kevarun {

/// The byte the register prints as the euro sign.
inline constexpr char kEuroByte = static_cast<char>(213);
/// A value has at most this many references decoded; further ones stay as written.
inline constexpr int kMaxReferencesPerValue = 11;

/// One reference in a text: bytes [start, end) ("&amp;"), and the byte it
/// stands for, nothing when it is invalid.
struct CharacterReference {
  std::size_t start = 0;
  std::size_t end = 0;
  std::optional<char> byte;
};

/// The first reference at or after `from`.
std::optional<CharacterReference> findCharacterReference(std::string_view text,
                                                         std::size_t from = 0);

/// `CONVSPECCHAR(text)`: the text with its first reference replaced; the
/// text unchanged when it holds none. An invalid reference gives "" after
/// the file line " -----> Errore in routine CONVSPECCHAR :  5".
std::string CONVSPECCHAR(std::string_view text, const TraceSink& traceFileOnly);

/// A value with its references decoded.
struct DecodedValue {
  std::string text;
  /// The first invalid reference as written ("&#8217;"); empty when none.
  std::string invalidReference;
};

/// Decodes the references of `value` once, left to right: the bytes that a
/// reference becomes are never read again ("&amp;lt;" gives "&lt;"). At most
/// kMaxReferencesPerValue are decoded. Stops at the first invalid one, which
/// it names; `text` is then meaningless. A raw NUL or DEL byte anywhere in
/// the value is invalid as its reference is, and named as that reference
/// ("&#0;", "&#127;").
DecodedValue decodeCharacterReferences(std::string_view value);

/// `CONVERTIDATA(text)`: the first two "/" removed; a six-character result
/// gets "20" before its last two characters (DD/MM/YY -> DDMM20YY); any
/// other result stays as it is. Digits are not checked.
std::string CONVERTIDATA(std::string_view text);

/// `CONVERTIDATA1(text)`: at most the first four characters.
std::string CONVERTIDATA1(std::string_view text);

}  // namespace kevarun
