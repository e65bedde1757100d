/*
 * Packs texts into length-prefixed fields and reads them back. Encoding throws on a field that is
 * too long, whereas decoding reports bad input as nullopt, and describeFrame() relies on that to
 * switch to a hex dump.
 */
#include "tools/ecrsim/frame_codec.h"

#include <cstdio>
#include <stdexcept>

namespace ecrsim {

std::string encodeField(std::string_view text) {
  if (text.size() > kMaxFieldLength) {
    throw std::invalid_argument("field longer than 223 characters");
  }
  std::string out;
  out.reserve(text.size() + 1);
  // The limit above keeps the sum within one byte: "550" gives 3 + 32 = 35, which is '#', and 223
  // characters give 255.
  out.push_back(static_cast<char>(static_cast<unsigned char>(text.size() + 32)));
  out.append(text);
  return out;
}

std::string encodeFrame(const Fields& fields) {
  std::string out;
  for (const std::string& f : fields) out += encodeField(f);
  return out;
}

std::optional<Fields> decodeFields(std::string_view frame) {
  if (frame.empty()) return std::nullopt;
  Fields fields;
  std::size_t p = 0;
  while (p < frame.size()) {
    // Read as unsigned, since where char is signed a length character of 255 would become -1 and
    // be refused.
    const int code = static_cast<unsigned char>(frame[p]);
    if (code < 32) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(code - 32);
    // For "$10" the '$' is 36, so n = 4, and 0 + 1 + 4 exceeds the 3 bytes held.
    if (p + 1 + n > frame.size()) return std::nullopt;
    fields.emplace_back(frame.substr(p + 1, n));
    p += 1 + n;
  }
  return fields;
}

std::string describeFrame(std::string_view frame) {
  if (std::optional<Fields> fields = decodeFields(frame)) {
    std::string out;
    for (std::size_t i = 0; i < fields->size(); ++i) {
      if (i > 0) out += ';';
      out += (*fields)[i];
    }
    return out;
  }
  std::string out = "??";
  for (unsigned char c : frame) {
    // Exactly a blank, two digits and the terminating zero.
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", c);
    out += hex;
  }
  return out;
}

}  // namespace ecrsim
