// The wire framing: any bytes, cut anywhere, never give the decoder more
// than it may keep; any frame text encoded and fed back in any split comes
// out as it went in.

#include <vector>

#include "fuzz/fuzz_util.h"
#include "kevarun/driver/wire_framing.h"

namespace wire = kevarun::driver;

namespace {

std::vector<wire::WireMessage> feedInPieces(wire::WireDecoder& decoder, std::string_view bytes,
                                            std::size_t piece) {
  std::vector<wire::WireMessage> all;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    for (wire::WireMessage& m : decoder.feed(bytes.substr(at, piece))) all.push_back(std::move(m));
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t piece = in.ConsumeIntegralInRange<std::size_t>(1, 64);
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  wire::WireDecoder raw;
  for (const wire::WireMessage& m : feedInPieces(raw, bytes, piece)) {
    fuzz::check(m.body.size() <= (m.kind == wire::WireKind::kFrame ? wire::wire::kMaxBody
                                                                   : wire::wire::kMaxPingToken));
  }

  if (bytes.size() <= wire::wire::kMaxBody) {
    wire::WireDecoder decoder;
    const std::vector<wire::WireMessage> back =
        feedInPieces(decoder, wire::encodeWireFrame(bytes), piece);
    fuzz::check(back.size() == 1 && back[0].kind == wire::WireKind::kFrame &&
                back[0].body == bytes);
  }
  return 0;
}
