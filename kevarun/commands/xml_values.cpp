#include "kevarun/commands/xml_values.h"

#include <cctype>

#include "kevarun/basic/vb_error.h"

namespace kevarun {

namespace {

/// The euro sign's code point, as a decimal or hexadecimal reference names it.
constexpr unsigned long kEuroCodePoint = 0x20AC;
/// Longer numbers are invalid anyway; the limit keeps the reading in range.
constexpr std::size_t kMaxNumberDigits = 7;

bool isNameByte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '#';
}

/// The number a run of digits in `base` stands for; nothing for an empty,
/// overlong or non-digit run.
std::optional<unsigned long> number(std::string_view digits, int base) {
  if (digits.empty() || digits.size() > kMaxNumberDigits) return std::nullopt;
  unsigned long n = 0;
  for (char c : digits) {
    const auto u = static_cast<unsigned char>(c);
    int d = -1;
    if (std::isdigit(u)) d = c - '0';
    if (base == 16 && std::isxdigit(u) && !std::isdigit(u)) d = std::tolower(u) - 'a' + 10;
    if (d < 0) return std::nullopt;
    n = n * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
  }
  return n;
}

std::optional<char> byteOfName(std::string_view name) {
  // A numeric reference's "#" is dropped with whatever stands before it.
  if (name.find('#') != std::string_view::npos) name.remove_prefix(1);
  if (name == "amp") return '&';
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "quot") return '"';
  if (name == "apos") return '\'';
  std::optional<unsigned long> code;
  if (!name.empty() && (name[0] == 'x' || name[0] == 'X')) {
    code = number(name.substr(1), 16);
  } else {
    code = number(name, 10);
  }
  if (!code) return std::nullopt;
  if (*code == kEuroCodePoint) return kEuroByte;
  // A control character would end or split the command line the value
  // becomes (CR, LF), or reach the register as a byte no field may hold
  // (0 ends a field): refused like any code outside the code page.
  if (*code < 32 || *code == 127 || *code > 255) return std::nullopt;
  return static_cast<char>(*code);
}

}  // namespace

std::optional<CharacterReference> findCharacterReference(std::string_view text, std::size_t from) {
  for (std::size_t p = text.find('&', from); p != std::string_view::npos;
       p = text.find('&', p + 1)) {
    std::size_t q = p + 1;
    while (q < text.size() && isNameByte(text[q])) ++q;
    if (q == p + 1 || q >= text.size() || text[q] != ';') continue;
    return CharacterReference{p, q + 1, byteOfName(text.substr(p + 1, q - p - 1))};
  }
  return std::nullopt;
}

std::string CONVSPECCHAR(std::string_view text, const TraceSink& traceFileOnly) {
  const std::optional<CharacterReference> ref = findCharacterReference(text);
  if (!ref) return std::string(text);
  if (!ref->byte) {
    traceFileOnly(ErrorTail::routineColon("CONVSPECCHAR").text(kErrInvalidArgument));
    return {};
  }
  return std::string(text.substr(0, ref->start)) + *ref->byte + std::string(text.substr(ref->end));
}

namespace {

/// The first byte of `text` that no reference may stand for either and that
/// a file may still hold as it is: NUL (it ends a field) and DEL. The other
/// control characters cannot reach a value raw: CR and LF end its line, and
/// a tab is a blank of the file's layout.
std::optional<std::size_t> findRawControl(std::string_view text) {
  const std::size_t at = text.find_first_of(std::string_view("\0\x7f", 2));
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

/// A raw byte named as the reference it would be written as ("&#0;").
std::string asReference(char byte) {
  return "&#" + std::to_string(static_cast<unsigned char>(byte)) + ";";
}

}  // namespace

DecodedValue decodeCharacterReferences(std::string_view value) {
  DecodedValue out;
  // A raw NUL or DEL is refused as its reference is, wherever it stands.
  const std::optional<std::size_t> raw = findRawControl(value);
  std::size_t copied = 0;
  int decoded = 0;
  while (decoded < kMaxReferencesPerValue) {
    const std::optional<CharacterReference> ref = findCharacterReference(value, copied);
    if (!ref) break;
    if (raw && *raw < ref->start) break;
    if (!ref->byte) {
      out.invalidReference = std::string(value.substr(ref->start, ref->end - ref->start));
      return out;
    }
    out.text.append(value.substr(copied, ref->start - copied));
    out.text += *ref->byte;
    copied = ref->end;
    ++decoded;
  }
  if (raw) {
    out.invalidReference = asReference(value[*raw]);
    return out;
  }
  out.text.append(value.substr(copied));
  return out;
}

std::string CONVERTIDATA(std::string_view text) {
  std::string out(text);
  for (int separators = 0; separators < 2; ++separators) {
    const std::size_t slash = out.find('/');
    if (slash == std::string::npos) break;
    out.erase(slash, 1);
  }
  if (out.size() == 6) return out.substr(0, 4) + "20" + out.substr(4);
  return out;
}

std::string CONVERTIDATA1(std::string_view text) {
  return std::string(text.substr(0, 4));
}

}  // namespace kevarun
