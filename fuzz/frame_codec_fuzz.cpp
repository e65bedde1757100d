// The register frames: the bridge's decoder (ANALISIRISPOSTA) and the
// simulator's, on any bytes; fields encoded by the bridge decode to
// themselves.

#include <stdexcept>

#include "fuzz/fuzz_util.h"
#include "kevarun/basic/vb_error.h"
#include "kevarun/link/frame.h"
#include "tools/ecrsim/frame_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view frame = fuzz::bytesOf(data, size);
  kevarun::FrameState state;
  kevarun::ANALISIRISPOSTA(state, frame, "1", fuzz::nullSink());
  kevarun::ANALISIRISPOSTA(state, frame, "0", fuzz::nullSink());
  try {
    kevarun::TOGLIVIRGOLETTE(frame);
  } catch (const kevarun::VbError&) {
    // A lone quote (5).
  }

  if (std::optional<ecrsim::Fields> fields = ecrsim::decodeFields(frame)) {
    try {
      ecrsim::encodeFrame(*fields);
    } catch (const std::invalid_argument&) {
      // A field too long for its length character.
    }
  }
  ecrsim::describeFrame(frame);

  // The input as one field: encoded, then decoded as the frame's first field.
  try {
    const std::string field = kevarun::CODIFICACAMPO(frame);
    kevarun::FrameState one;
    kevarun::ANALISIRISPOSTA(one, field, "0", fuzz::nullSink());
    fuzz::check(one.CampiRisposta[0] == (frame.empty() ? " " : frame));
  } catch (const kevarun::VbError&) {
    // 224 bytes and more do not fit one field.
  }
  return 0;
}
