// A client PC's message: its code, its number, its split and the frames it
// becomes. Every frame must decode as the register's frame text, carry the
// message's code as its first field and be waited for with a known time-out;
// a field no frame can carry raises run-time error 5, a number beyond range
// 6, nothing else.

#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "kevarun/basic/vb_error.h"
#include "kevarun/commands/command_fields.h"
#include "kevarun/console/client_messages.h"
#include "kevarun/link/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kevarun;
  const std::string message(fuzz::bytesOf(data, size));
  const CampiComando fields = ASSEGNACOMANDO(message, fuzz::nullSink());
  const std::optional<std::int16_t> code = clientMessageCode(message);
  clientMessageNumber(message, true, fields);
  clientMessageNumber(message, false, fields);
  if (!code || holdsOverlongField(fields)) return 0;
  std::vector<std::string> frames;
  try {
    frames = clientFrames(*code, fields);
  } catch (const VbError& e) {
    fuzz::check(e.number() == kErrInvalidArgument || e.number() == kErrOverflow);
    return 0;
  }
  for (const std::string& frame : frames) {
    bool failed = false;
    FrameState decoded;
    ANALISIRISPOSTA(decoded, frame, "1", [&](const std::string&) { failed = true; });
    fuzz::check(!failed);
    fuzz::check(frameCode(frame) == decoded.CampiRisposta[0]);
    const int timeout = clientReplyTimeoutMs(frameCode(frame));
    fuzz::check(timeout > 0);
  }
  return 0;
}
