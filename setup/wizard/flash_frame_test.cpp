/*
 * Builds small movies in memory, plain and compressed from one body, and checks that both give the
 * same size, directly and through a file on a temporary machine. Missing, short and damaged input
 * must give nothing.
 */
#include "setup/wizard/flash_frame.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/winpath/temp_machine_test_util.h"

namespace setup::wizard {
namespace {

// A movie header: signature, version, length, then RECT 0..xmax, 0..ymax
// (twips) with 15-bit fields, then a little of the rest.
std::string swfMovie(std::uint32_t xmax, std::uint32_t ymax) {
  // The width prefix must agree with the 15 bits that `field` writes, which hold values up to
  // 32767. The 65 bits are padded to 72, nine bytes.
  std::string bits = "01111";  // Nbits 15
  auto field = [&](std::uint32_t v) {
    for (int i = 14; i >= 0; --i) bits += ((v >> i) & 1) ? '1' : '0';
  };
  field(0);
  field(xmax);
  field(0);
  field(ymax);
  while (bits.size() % 8) bits += '0';
  std::string rect;
  for (std::size_t i = 0; i < bits.size(); i += 8)
    rect += static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
  // The filler matters: nine bytes of rectangle alone would fall short of the 17 that the parser
  // asks for. The explicit length keeps the zero bytes.
  return rect + std::string("\x00\x18\x01\x00", 4) + std::string(32, '\x40');
}

std::string plain(const std::string& body) {
  return std::string("FWS\x0A", 4) + std::string("\x00\x01\x00\x00", 4) + body;
}

std::string compressed(const std::string& body) {
  uLongf size = compressBound(body.size());
  std::string out(size, '\0');
  // `size` goes in as the buffer's capacity and comes back as the compressed length, to which the
  // string is then cut.
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
           body.size());
  out.resize(size);
  return std::string("CWS\x0A", 4) + std::string("\x00\x01\x00\x00", 4) + out;
}

TEST(ReadSwfFrameSize, A550By400MoviePlainAndCompressed) {
  std::string body = swfMovie(11000, 8000);
  for (const std::string& movie : {plain(body), compressed(body)}) {
    auto size = SwfFrameSizeOf(movie);
    ASSERT_TRUE(size) << movie.substr(0, 3);
    EXPECT_EQ(size->width, 550);
    EXPECT_EQ(size->height, 400);
  }
  platform::winpath::TempMachine machine;
  machine.put("drive_c/movie.swf", compressed(body));
  auto fromFile = ReadSwfFrameSize(machine.fs(), "C:\\movie.swf");
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(fromFile->width, 550);
  // A missing or short file, or a damaged stream, gives nothing.
  EXPECT_FALSE(ReadSwfFrameSize(machine.fs(), "C:\\missing.swf"));
  // Ten bytes, where a plain movie needs at least 25.
  EXPECT_FALSE(SwfFrameSizeOf("FWS\x0A short"));
  EXPECT_FALSE(SwfFrameSizeOf(std::string("CWS\x0A\x00\x01\x00\x00", 8) + "not zlib at all"));
}

}  // namespace
}  // namespace setup::wizard
