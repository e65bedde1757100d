/*
 * Turns a channel number and its parameter text into one checked configuration, or throws without
 * returning a partly filled one. The number decides the kind, and the kind decides how the text is
 * read; numeric parts go through wholeNumber(), and every refusal goes through invalid(). The
 * frame that reports a lost link is built here too.
 */
#include "kevarun/driver/channel_config.h"

#include <charconv>
#include <vector>

#include "kevarun/basic/strings.h"
#include "kevarun/basic/vb_error.h"

namespace kevarun::driver {

namespace {

[[noreturn]] void invalid() {
  throw VbError(kErrInvalidPropertyValue);
}

// Empty parts are kept: "9600,,8,1" gives four parts and fails on the parity, while "9600,N,8"
// gives three and fails on the count.
std::vector<std::string> splitTrimmed(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(trim(text.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

/// A whole decimal number within [low, high], else invalid().
int wholeNumber(std::string_view text, int low, int high, int base = 10) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  // from_chars stops at the first character it cannot use, so "80x" leaves ptr short of the end
  // and is refused; an overflow is reported in ec.
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) invalid();
  return value;
}

SerialSettings serialSettings(std::string_view text) {
  const std::vector<std::string> parts = splitTrimmed(text, ',');
  if (parts.size() != 4) invalid();
  SerialSettings s;
  s.baud = wholeNumber(parts[0], 1, 4'000'000);
  const std::string parity = ucase(parts[1]);
  // The size test comes first, so parity[0] is never read from an empty part.
  if (parity.size() != 1 || std::string_view("NEOMS").find(parity[0]) == std::string_view::npos) {
    invalid();
  }
  s.parity = parity[0];
  s.dataBits = wholeNumber(parts[2], 5, 8);
  if (parts[3] == "1") {
    s.stopBits = StopBits::kOne;
  } else if (parts[3] == "1.5") {
    s.stopBits = StopBits::kOneAndHalf;
  } else if (parts[3] == "2") {
    s.stopBits = StopBits::kTwo;
  } else {
    invalid();
  }
  return s;
}

}  // namespace

SerialSettings parseSerialSettings(std::string_view text) {
  return serialSettings(text);
}

std::optional<ChannelKind> channelKindOf(int number) {
  if (number >= 1 && number <= 9) return ChannelKind::kSerial;
  if (number >= 10 && number <= 12) return ChannelKind::kUsb;
  if (number == kLanChannel) return ChannelKind::kLan;
  return std::nullopt;
}

ChannelConfig parseChannel(int number, std::string_view parameters) {
  const std::optional<ChannelKind> kind = channelKindOf(number);
  if (!kind) invalid();
  ChannelConfig c;
  c.number = number;
  c.kind = *kind;
  switch (*kind) {
    case ChannelKind::kSerial:
      c.comPort = number;
      c.serial = serialSettings(parameters);
      break;
    case ChannelKind::kUsb: {
      c.usbIndex = number - 10;
      std::string pid = trim(parameters);
      // The range check alone would accept "00A1F", which has five digits but a small value.
      if (pid.size() > 4) invalid();
      c.usbProductId = wholeNumber(pid, 0, 0xFFFF, 16);
      break;
    }
    case ChannelKind::kLan: {
      // Only the first comma separates: "host,80,1" leaves "80,1" as the port, which wholeNumber()
      // refuses.
      const std::size_t comma = parameters.find(',');
      if (comma == std::string_view::npos) invalid();
      c.lanHost = trim(parameters.substr(0, comma));
      if (c.lanHost.empty()) invalid();
      c.lanPort = wholeNumber(trim(parameters.substr(comma + 1)), 1, 65535);
      break;
    }
  }
  return c;
}

std::string lostLinkFrame(int detail) {
  const std::string text = std::to_string(detail);
  std::string frame = "#514";
  // The length character is 32 + the number of digits: 100 gives '#' and the frame #514#100, 10053
  // gives '%' and #514%10053.
  frame.push_back(static_cast<char>(text.size() + 32));
  frame += text;
  return frame;
}

}  // namespace kevarun::driver
