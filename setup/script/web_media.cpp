/*
 * Finds a block's descriptor in a list of alternating name and descriptor lines, and converts
 * descriptors between plain and scrambled form. Scrambling runs the descrambling steps backwards,
 * and each plain byte becomes four characters. The exclusive-or undoes itself, which lets both
 * directions share one function.
 */
#include "setup/script/web_media.h"

#include "platform/text/casefold.h"
#include "setup/script/statement_error.h"

namespace setup {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

/// Bytes from hexadecimal pairs; `swapped` takes the second character of a
/// pair as the high digit.
std::string fromHexPairs(std::string_view hex, bool swapped, const char* stage) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    int high = hexDigit(hex[swapped ? i + 1 : i]);
    int low = hexDigit(hex[swapped ? i : i + 1]);
    if (high < 0 || low < 0) {
      throw StatementError(std::string("The web media descriptor is damaged: ") + stage +
                           " pair at position " + std::to_string(i) + " is not hexadecimal");
    }
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::string toHexPairs(std::string_view bytes, bool swapped) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // Reading the bytes as unsigned keeps the shift below from giving a negative index for 0x80 and
  // above.
  for (unsigned char c : bytes) {
    char high = kHexDigits[c >> 4];
    char low = kHexDigits[c & 0x0F];
    hex += swapped ? low : high;
    hex += swapped ? high : low;
  }
  return hex;
}

void xorWithPosition(std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ (i & 0xFF));
  }
}

}  // namespace

std::string GetWebMediaBlockValue(const TextList& webMediaBlocks, std::string_view blockName) {
  const auto& lines = webMediaBlocks.lines();
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    if (platform::text::equalsNoCase(lines[i], blockName)) {
      // A name on the last line of an odd-sized list has no descriptor and gives "".
      return i + 1 < lines.size() ? lines[i + 1] : std::string();
    }
  }
  return {};
}

SecretText DescrambleText(std::string_view scrambled) {
  // The result has to be hexadecimal text again after the exclusive-or. If it is not, the second
  // decoding throws, with a position counted in these decoded bytes rather than in the input.
  std::string stage = fromHexPairs(scrambled, false, "a scrambled");
  xorWithPosition(stage);
  return SecretText(fromHexPairs(stage, true, "an unscrambled"));
}

std::string scrambleText(std::string_view plain) {
  // "B" is 0x42: its swapped pair is "24", the bytes 0x32 0x34 become 0x32 0x35, and the result is
  // "3235".
  std::string stage = toHexPairs(plain, true);
  xorWithPosition(stage);
  return toHexPairs(stage, false);
}

}  // namespace setup
