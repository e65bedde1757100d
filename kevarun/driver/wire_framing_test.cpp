/*
 * Checks the wire framing from both ends: the crc against a plain bitwise version, the encoder
 * against expected bytes, and the decoder against whole, split and damaged streams. Most decoder
 * tests build a stream with the encoder, or with rawWireMessage() where the encoder would refuse
 * the body, then compare the messages and the decoder's counters. Damaged streams end in a good
 * message, which shows that the receiver found its way back.
 */
#include "kevarun/driver/wire_framing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kevarun/driver/wire_test_util.h"

namespace kevarun::driver {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::rawWireMessage;

WireMessage frame(std::string body) {
  return {WireKind::kFrame, std::move(body)};
}

// The counter is an int because an unsigned char would wrap before reaching 256 and the loop would
// not end.
std::string allByteValues() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

// The worst split a stream can have: markers, escape pairs and the crc are all cut apart, so the
// decoder must carry its state from one feed() to the next.
std::vector<WireMessage> feedByteByByte(WireDecoder& decoder, std::string_view bytes) {
  std::vector<WireMessage> all;
  for (char c : bytes) {
    for (WireMessage& m : decoder.feed(std::string_view(&c, 1))) all.push_back(std::move(m));
  }
  return all;
}

TEST(WireCrc, MatchesTheStandardCheckValue) {
  // Nine bytes take both paths of wireCrc16(): two steps of four bytes and one single step.
  EXPECT_EQ(0x29B1, wireCrc16("123456789"));
}

/// The crc bit by bit, as the polynomial division is defined.
std::uint16_t crcBitByBit(std::string_view bytes, std::uint16_t crc) {
  for (char ch : bytes) {
    // The byte enters at the high end, since this crc shifts left and takes the top bit first.
    crc ^= static_cast<std::uint16_t>(static_cast<unsigned char>(ch) << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

TEST(WireCrc, EveryLengthAndStartMatchesTheBitwiseDivision) {
  // Every byte value in every position of the four taken at once, lengths
  // that leave each remainder, and a crc carried on from an earlier part.
  const std::string values = allByteValues();
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t shift = 0; shift < 256; shift += 37) {
      std::string bytes;
      for (std::size_t i = 0; i < length; ++i) bytes.push_back(values[(i * 97 + shift) % 256]);
      SCOPED_TRACE(::testing::Message() << "length " << length << ", shift " << shift);
      for (std::uint16_t start : {std::uint16_t{0xFFFF}, std::uint16_t{0}, std::uint16_t{0x1D0F}}) {
        EXPECT_EQ(crcBitByBit(bytes, start), wireCrc16(bytes, start));
      }
    }
  }
  // Leaves out the start value here to check that the default is 0xFFFF.
  EXPECT_EQ(crcBitByBit(values, 0xFFFF), wireCrc16(values));
}

TEST(WireFraming, EncodedLayout) {
  // 'F' = 0x46; crc of "F#1" escaped where it hits a marker.
  const std::string bytes = encodeWireFrame("#1");
  // Stops the test before front(), back() and substr() read a string that is too short. The crc
  // bytes are not compared, as each may take one or two bytes on the wire.
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ('\x02', bytes.front());
  EXPECT_EQ('\x03', bytes.back());
  EXPECT_EQ("F#1", bytes.substr(1, 3));
  // The literal is split after \x02 because F is a hex digit and would be read as part of the
  // escape.
  EXPECT_EQ(std::string("\x02"
                        "F\x10\x22\x10\x23\x10\x30",
                        8),
            encodeWireFrame(std::string("\x02\x03\x10", 3)).substr(0, 8));
}

TEST(WireFraming, EveryLengthAndEveryByteValueRoundTrips) {
  WireDecoder whole;
  WireDecoder split;
  const std::string values = allByteValues();
  std::string stream;
  std::vector<WireMessage> sent;
  for (std::size_t length = 0; length <= 223; ++length) {
    std::string body;
    for (std::size_t i = 0; i < length; ++i) body.push_back(values[(i * 31 + length) % 256]);
    sent.push_back(frame(body));
    stream += encodeWireFrame(body);
  }
  sent.push_back(frame(values));
  stream += encodeWireFrame(values);
  // The longest body with every byte escaped: 131070 bytes on the wire for 65535 in the message.
  // The decoder's limit must count bytes after unescaping, or this one would be dropped.
  sent.push_back(frame(std::string(wire::kMaxBody, '\x10')));
  stream += encodeWireFrame(sent.back().body);
  sent.push_back({WireKind::kPing, "\x02\x03"});
  stream += encodeWire(WireKind::kPing, "\x02\x03");
  sent.push_back({WireKind::kPingAnswer, ""});
  stream += encodeWire(WireKind::kPingAnswer, "");

  EXPECT_EQ(sent, whole.feed(stream));
  EXPECT_EQ(sent, feedByteByByte(split, stream));
  EXPECT_EQ(0u, whole.stats().noiseBytes + whole.stats().badMessages);
}

TEST(WireFraming, RefusesBodiesTooLongToSend) {
  EXPECT_THROW(encodeWireFrame(std::string(wire::kMaxBody + 1, 'a')), std::length_error);
  // One byte over the 16 allowed for a token, though far below the limit for a frame.
  EXPECT_THROW(encodeWire(WireKind::kPing, std::string(17, 'a')), std::length_error);
}

TEST(WireFraming, ResynchronisesAfterDamage) {
  const std::string good = encodeWireFrame("#550!1");
  const std::string other = encodeWireFrame("$1090!2%10064");
  std::string corrupted = other;
  corrupted[4] ^= 0x01;  // a body byte: the crc no longer matches
  std::string badEscape = other;
  // Puts DLE 'A' after the first body byte. 'A' xor 0x20 is 'a', which never needs escaping, so
  // the decoder drops the message there and treats the rest as noise.
  badEscape.insert(3,
                   "\x10"
                   "A");

  struct Case {
    const char* name;
    std::string stream;
    // Expected badMessages count. Bytes before any STX are noise and leave it at 0; once an STX
    // was seen, the lost message counts as 1.
    std::uint64_t bad;
  };
  const Case cases[] = {
      {"noise before", "junk\x03\x10\xff" + good, 0},
      {"noise with a lone start marker before", "xx\x02garbage" + good, 1},
      {"a cut message before", other.substr(0, other.size() / 2) + good, 1},
      {"a cut message without its end", other.substr(0, other.size() - 1) + good, 1},
      {"damage inside a message", corrupted + good, 1},
      {"an invalid escape", badEscape + good, 1},
      {"an unknown kind", std::string("\x02Z\x01\x01\x03", 5) + good, 1},
      {"an empty message", std::string("\x02\x03", 2) + good, 1},
      {"a message too short for its crc",
       std::string("\x02"
                   "F\x01\x03",
                   4) +
           good,
       1},
      {"a ping token longer than the framing allows",
       rawWireMessage('P', std::string(17, 't')) + good, 1},
      {"a ping answer token longer than the framing allows",
       rawWireMessage('A', std::string(300, 't')) + good, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WireDecoder decoder;
    EXPECT_THAT(decoder.feed(c.stream), ElementsAre(frame("#550!1")));
    EXPECT_EQ(c.bad, decoder.stats().badMessages);
    WireDecoder slow;
    EXPECT_THAT(feedByteByByte(slow, c.stream), ElementsAre(frame("#550!1")));
  }
}

// The buffer holds 65538 bytes: kind, longest body and crc. Here 'F' and 65537 x's fill it, the
// next x drops the message, and the last 7 x's and the ETX pass as noise, so the loss is counted
// once.
TEST(WireFraming, AnOverlongMessageIsDroppedAndTheNextOneTaken) {
  WireDecoder decoder;
  std::string stream =
      "\x02"
      "F" +
      std::string(wire::kMaxBody + 10, 'x') + "\x03";
  stream += encodeWireFrame("#713");
  EXPECT_THAT(decoder.feed(stream), ElementsAre(frame("#713")));
  EXPECT_EQ(1u, decoder.stats().badMessages);
}

TEST(WireFraming, PingTokensUpToTheLimitAreTaken) {
  WireDecoder decoder;
  // The smallest and largest valid sizes: a full 16-byte token, and an answer with only kind and
  // crc.
  EXPECT_THAT(decoder.feed(rawWireMessage('P', std::string(16, 't')) + rawWireMessage('A', "")),
              ElementsAre(WireMessage{WireKind::kPing, std::string(16, 't')},
                          WireMessage{WireKind::kPingAnswer, ""}));
  EXPECT_EQ(0u, decoder.stats().badMessages);
}

TEST(WireFraming, ResetForgetsAPartialMessage) {
  WireDecoder decoder;
  const std::string bytes = encodeWireFrame("#713");
  EXPECT_THAT(decoder.feed(bytes.substr(0, 4)), IsEmpty());
  decoder.reset();
  // After the reset the tail has no STX before it, so it is noise and its ETX completes nothing.
  EXPECT_THAT(decoder.feed(bytes.substr(4)), IsEmpty());
  EXPECT_THAT(decoder.feed(bytes), ElementsAre(frame("#713")));
}

}  // namespace
}  // namespace kevarun::driver
