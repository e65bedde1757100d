/*
 * Works out a movie's size in pixels from the bit-packed rectangle behind its 8-byte header. A
 * file's bytes are read whole and handed to the parser, which takes the 17 bytes it needs directly
 * or, for a compressed movie, inflates just that many. The maxima are then picked out bit by bit
 * and scaled from twips.
 */
#include "setup/wizard/flash_frame.h"

#include <zlib.h>

#include <cstdint>

namespace setup::wizard {
namespace {

// The 17 bytes that hold the largest rectangle (5 + 4 * 31 bits).
constexpr std::size_t kRectBytes = 17;
constexpr std::size_t kHeaderBytes = 8;
constexpr int kTwipsPerPixel = 20;

// Bit 0 is the top bit of the first byte: bit 20 is in byte 2, shifted down by 3. A count of 0
// gives 0.
std::uint32_t swfBits(const unsigned char* rect, int first, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    int bit = first + i;
    value = (value << 1) | ((rect[bit / 8] >> (7 - bit % 8)) & 1u);
  }
  return value;
}

std::optional<std::string> inflateStart(std::string_view compressed, std::size_t wanted) {
  std::string out(wanted, '\0');
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(wanted);
  int rc = inflate(&stream, Z_SYNC_FLUSH);
  std::size_t got = wanted - stream.avail_out;
  inflateEnd(&stream);
  // Stopping with input left over is normal here, so the byte count decides: fewer than `wanted`
  // is a failure.
  if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) || got < wanted) return std::nullopt;
  return out;
}

}  // namespace

std::optional<SwfFrameSize> SwfFrameSizeOf(std::string_view bytes) {
  std::string inflated;
  std::string_view rectBytes;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "CWS") {
    std::optional<std::string> start = inflateStart(bytes.substr(kHeaderBytes), kRectBytes);
    if (!start) return std::nullopt;
    inflated = std::move(*start);
    rectBytes = inflated;
  } else {
    // Asks for room for the widest record even if this one is narrower, so no field width can lead
    // swfBits past the end.
    if (bytes.size() < kHeaderBytes + kRectBytes) return std::nullopt;
    rectBytes = bytes.substr(kHeaderBytes, kRectBytes);
  }
  const auto* rect = reinterpret_cast<const unsigned char*>(rectBytes.data());
  int nbits = rect[0] >> 3;
  // Xmin and Ymin are skipped. With 15-bit fields Xmax starts at bit 20 and Ymax at bit 50; 11000
  // twips become 550 pixels.
  std::uint32_t xmax = swfBits(rect, 5 + nbits, nbits);
  std::uint32_t ymax = swfBits(rect, 5 + 3 * nbits, nbits);
  return SwfFrameSize{static_cast<int>(xmax / kTwipsPerPixel),
                      static_cast<int>(ymax / kTwipsPerPixel)};
}

std::optional<SwfFrameSize> ReadSwfFrameSize(platform::winpath::FileSystem& files,
                                             const std::string& path) {
  std::optional<std::string> bytes;
  try {
    bytes = files.readFile(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!bytes) return std::nullopt;
  return SwfFrameSizeOf(*bytes);
}

}  // namespace setup::wizard
