#pragma once
// The wire framing between the bridge's driver and the register (or the
// register simulator): how one frame text travels over a byte stream (serial
// line, USB serial device, TCP), and the keep-alive messages that tell a live
// peer from a dead one. Header only, standard library only, so that the
// simulator and any test peer can speak it without the rest of the driver.
//
// One message on the wire:
//
//   STX  kind  body ...  crc-high  crc-low  ETX
//
//   STX  0x02, starts a message. ETX 0x03, ends it.
//   kind one byte:
//        'F' a frame: the body is the frame text, byte for byte (0..65535 bytes);
//        'P' a ping: the body is a token of the sender's choice (0..16 bytes);
//        'A' the answer to a ping: the body echoes the ping's token.
//   crc  CRC-16/CCITT-FALSE (polynomial 0x1021, initial value 0xFFFF, no
//        reflection, no final xor) of kind and body, high byte first.
//
// Between STX and ETX every byte of kind, body and crc that equals STX, ETX or
// DLE (0x10) is sent as DLE followed by the byte xor 0x20 (0x02 -> 10 22,
// 0x03 -> 10 23, 0x10 -> 10 30). So STX and ETX appear on the wire only as
// markers, every byte value fits in a body, and a receiver finds the next
// message after any damage:
//   - bytes outside STX ... ETX are noise and are dropped;
//   - an STX inside a message starts a new one (the earlier one was cut);
//   - a message whose crc does not match, whose kind is unknown, with a DLE
//     not followed by 22/23/30, whose body grows past 65535 bytes, or a ping
//     or answer whose token is longer than 16 bytes is dropped.
//
// Keep-alive (see keep_alive.h for the timing the driver uses): each side
// answers every 'P' at once with an 'A' carrying the same token. A side that
// has heard nothing from its peer for a while sends 'P'; any valid message
// counts as a sign of life. A peer that has never been heard is not pinged,
// and is never declared dead: it may simply not be there yet.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kevarun::driver {

enum class WireKind : char { kFrame = 'F', kPing = 'P', kPingAnswer = 'A' };

struct WireMessage {
  WireKind kind = WireKind::kFrame;
  std::string body;

  friend bool operator==(const WireMessage&, const WireMessage&) = default;
};

namespace wire {
constexpr unsigned char kStx = 0x02;
constexpr unsigned char kEtx = 0x03;
constexpr unsigned char kDle = 0x10;
constexpr unsigned char kEscapeXor = 0x20;
/// The longest body a message may carry.
constexpr std::size_t kMaxBody = 65535;
/// The longest ping token.
constexpr std::size_t kMaxPingToken = 16;

inline bool isKnownKind(unsigned char c) {
  return c == 'F' || c == 'P' || c == 'A';
}
inline bool needsEscape(unsigned char c) {
  return c == kStx || c == kEtx || c == kDle;
}
}  // namespace wire

namespace wire {
/// CRC-16/CCITT-FALSE, one step per byte: kCrcTables[0] holds the remainder
/// of each byte value; kCrcTables[k] that of the byte followed by k zero
/// bytes, so that four bytes take four independent look-ups (the crc is
/// linear: the remainders of the bytes add up by xor).
inline constexpr std::array<std::array<std::uint16_t, 256>, 4> kCrcTables = [] {
  std::array<std::array<std::uint16_t, 256>, 4> tables{};
  for (unsigned value = 0; value < 256; ++value) {
    auto crc = static_cast<std::uint16_t>(value << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<std::uint16_t>(crc << 1);
    }
    tables[0][value] = crc;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (unsigned value = 0; value < 256; ++value) {
      const std::uint16_t before = tables[k - 1][value];
      tables[k][value] = static_cast<std::uint16_t>((before << 8) ^ tables[0][before >> 8]);
    }
  }
  return tables;
}();

inline std::uint16_t crcStep(std::uint16_t crc, unsigned char c) {
  return static_cast<std::uint16_t>((crc << 8) ^ kCrcTables[0][((crc >> 8) ^ c) & 0xFF]);
}

/// The first byte from `p` on that must be escaped, or `end`. Text bytes are
/// all above DLE: eight at a time are passed when none of them is below
/// 0x11; the others are looked at one by one.
inline const char* nextToEscape(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  const auto special = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= kDle && needsEscape(byte);
  };
  while (end - p >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    // Some high bit is set exactly when some byte is below DLE + 1.
    if (((v - kOnes * (kDle + 1)) & ~v & kHighs) != 0) {
      for (const char* q = p; q < p + 8; ++q) {
        if (special(*q)) return q;
      }
    }
    p += 8;
  }
  while (p < end && !special(*p)) ++p;
  return p;
}
}  // namespace wire

/// CRC-16/CCITT-FALSE of `bytes`, continuing from `crc`.
inline std::uint16_t wireCrc16(std::string_view bytes, std::uint16_t crc = 0xFFFF) {
  const auto& t = wire::kCrcTables;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  for (; n >= 4; n -= 4, p += 4) {
    crc = static_cast<std::uint16_t>(t[3][(crc >> 8) ^ p[0]] ^ t[2][(crc & 0xFF) ^ p[1]] ^
                                     t[1][p[2]] ^ t[0][p[3]]);
  }
  for (; n > 0; --n, ++p) crc = wire::crcStep(crc, *p);
  return crc;
}

/// The bytes of one message. Throws std::length_error for a body longer than
/// wire::kMaxBody (or a ping token longer than wire::kMaxPingToken).
inline std::string encodeWire(WireKind kind, std::string_view body) {
  const std::size_t limit = kind == WireKind::kFrame ? wire::kMaxBody : wire::kMaxPingToken;
  if (body.size() > limit) throw std::length_error("wire message body too long");

  const auto kindByte = static_cast<unsigned char>(kind);
  const std::uint16_t crc = wireCrc16(body, wire::crcStep(0xFFFF, kindByte));
  // Room for every byte escaped; cut to what was written.
  std::string out(2 * (body.size() + 3) + 2, '\0');
  char* o = out.data();
  auto put = [&o](unsigned char c) {
    if (wire::needsEscape(c)) {
      *o++ = static_cast<char>(wire::kDle);
      c = static_cast<unsigned char>(c ^ wire::kEscapeXor);
    }
    *o++ = static_cast<char>(c);
  };
  *o++ = static_cast<char>(wire::kStx);
  put(kindByte);
  // Runs of bytes that need no escape are copied whole.
  const char* p = body.data();
  const char* const end = p + body.size();
  while (p < end) {
    const char* runEnd = wire::nextToEscape(p, end);
    std::memcpy(o, p, static_cast<std::size_t>(runEnd - p));
    o += runEnd - p;
    p = runEnd;
    if (p < end) put(static_cast<unsigned char>(*p++));
  }
  put(static_cast<unsigned char>(crc >> 8));
  put(static_cast<unsigned char>(crc & 0xFF));
  *o++ = static_cast<char>(wire::kEtx);
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

/// The bytes of a frame message.
inline std::string encodeWireFrame(std::string_view frame) {
  return encodeWire(WireKind::kFrame, frame);
}

/// Incremental receiver: feed it bytes as they come, in any split, and take
/// the complete messages out. Keeps at most one partial message.
class WireDecoder {
 public:
  /// What was thrown away so far: noise between messages, and messages that
  /// were started but cut, damaged or too long.
  struct Stats {
    std::uint64_t noiseBytes = 0;
    std::uint64_t badMessages = 0;
  };

  /// The messages completed by `bytes`, in order.
  std::vector<WireMessage> feed(std::string_view bytes) {
    std::vector<WireMessage> done;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
      // Runs of plain bytes are taken whole: noise up to the next start
      // marker, or the body up to the next marker or escape.
      if (state_ == State::kHunting) {
        const char* stx =
            static_cast<const char*>(std::memchr(p, wire::kStx, static_cast<std::size_t>(end - p)));
        const char* runEnd = stx ? stx : end;
        stats_.noiseBytes += static_cast<std::uint64_t>(runEnd - p);
        p = runEnd;
        if (p == end) break;
      } else if (state_ == State::kInMessage) {
        p = appendRun(p, wire::nextToEscape(p, end));
        if (p == end) break;
        if (state_ != State::kInMessage) continue;  // dropped: what follows is noise
      }
      take(static_cast<unsigned char>(*p++), done);
    }
    return done;
  }

  /// Forgets a partial message (the stream was reopened).
  void reset() {
    state_ = State::kHunting;
    buffer_.clear();
  }

  const Stats& stats() const { return stats_; }

 private:
  enum class State { kHunting, kInMessage, kAfterDle };

  void take(unsigned char c, std::vector<WireMessage>& done) {
    if (c == wire::kStx) {
      if (state_ != State::kHunting) ++stats_.badMessages;
      state_ = State::kInMessage;
      buffer_.clear();
      return;
    }
    switch (state_) {
      case State::kHunting:
        ++stats_.noiseBytes;
        return;
      case State::kInMessage:
        if (c == wire::kEtx) {
          finish(done);
        } else if (c == wire::kDle) {
          state_ = State::kAfterDle;
        } else {
          append(c);
        }
        return;
      case State::kAfterDle: {
        const unsigned char plain = c ^ wire::kEscapeXor;
        if (!wire::needsEscape(plain)) {
          drop();  // an ETX here ends the damaged message as well
          return;
        }
        state_ = State::kInMessage;
        append(plain);
        return;
      }
    }
  }

  // A message holds at most kind + body + crc.
  static constexpr std::size_t kMaxBuffer = wire::kMaxBody + 3;

  void append(unsigned char c) {
    if (buffer_.size() >= kMaxBuffer) {
      drop();
      return;
    }
    buffer_.push_back(static_cast<char>(c));
  }

  /// Appends the plain bytes [p, end) of a message; returns where to go on.
  /// A message that grows too long is dropped at its first byte too many,
  /// which is taken with it.
  const char* appendRun(const char* p, const char* end) {
    const auto n = static_cast<std::size_t>(end - p);
    const std::size_t room = kMaxBuffer - buffer_.size();
    if (n <= room) {
      buffer_.append(p, n);
      return end;
    }
    buffer_.append(p, room);
    drop();
    return p + room + 1;
  }

  void drop() {
    ++stats_.badMessages;
    state_ = State::kHunting;
    buffer_.clear();
  }

  void finish(std::vector<WireMessage>& done) {
    state_ = State::kHunting;
    if (buffer_.size() < 3 || !wire::isKnownKind(static_cast<unsigned char>(buffer_[0]))) {
      ++stats_.badMessages;
      buffer_.clear();
      return;
    }
    const std::size_t n = buffer_.size();
    const std::uint16_t sent =
        static_cast<std::uint16_t>((static_cast<unsigned char>(buffer_[n - 2]) << 8) |
                                   static_cast<unsigned char>(buffer_[n - 1]));
    const std::string_view covered(buffer_.data(), n - 2);
    if (wireCrc16(covered) != sent) {
      ++stats_.badMessages;
      buffer_.clear();
      return;
    }
    WireMessage message;
    message.kind = static_cast<WireKind>(buffer_[0]);
    // A token too long to echo is as damaged as a bad crc: answering it
    // would mean sending what the framing does not allow.
    if (message.kind != WireKind::kFrame && n - 3 > wire::kMaxPingToken) {
      ++stats_.badMessages;
      buffer_.clear();
      return;
    }
    message.body.assign(buffer_.data() + 1, n - 3);
    buffer_.clear();
    done.push_back(std::move(message));
  }

  State state_ = State::kHunting;
  std::string buffer_;
  Stats stats_;
};

}  // namespace kevarun::driver
