#pragma once
// Test helper: a well-formed wire message of any kind and length, past the
// limits encodeWire() keeps, to show how receivers treat what a faulty or
// hostile peer may send.

#include <cstdint>
#include <string>
#include <string_view>

#include "kevarun/driver/wire_framing.h"

namespace kevarun::driver::testing {

inline std::string rawWireMessage(char kind, std::string_view body) {
  const std::uint16_t crc = wireCrc16(body, wireCrc16(std::string_view(&kind, 1)));
  std::string plain = kind + std::string(body);
  plain.push_back(static_cast<char>(crc >> 8));
  plain.push_back(static_cast<char>(crc & 0xFF));
  std::string out(1, static_cast<char>(wire::kStx));
  for (char ch : plain) {
    if (wire::needsEscape(static_cast<unsigned char>(ch))) {
      out.push_back(static_cast<char>(wire::kDle));
      ch = static_cast<char>(ch ^ wire::kEscapeXor);
    }
    out.push_back(ch);
  }
  out.push_back(static_cast<char>(wire::kEtx));
  return out;
}

}  // namespace kevarun::driver::testing
