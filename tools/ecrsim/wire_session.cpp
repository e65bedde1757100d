#include "tools/ecrsim/wire_session.h"

namespace ecrsim {

using kevarun::driver::WireKind;
using kevarun::driver::WireMessage;

WireSession::WireSession(Endpoint& endpoint, std::function<void(std::string_view)> write,
                         std::function<void(const std::string&)> trace)
    : endpoint_(endpoint), write_(std::move(write)), trace_(std::move(trace)) {}

WireSession::~WireSession() {
  endpoint_.releaseOnFrame(this);
}

void WireSession::claim() {
  if (!active()) endpoint_.setOnFrame([this](const std::string& frame) { send(frame); }, this);
}

void WireSession::onBytes(std::string_view bytes) {
  for (WireMessage& m : decoder_.feed(bytes)) {
    claim();
    switch (m.kind) {
      case WireKind::kFrame:
        if (trace_) trace_("<- " + describeFrame(m.body));
        endpoint_.deliver(m.body);
        break;
      case WireKind::kPing:
        // A switched-off register answers nothing, so the driver finds the
        // link dead as it would with the real one.
        if (endpoint_.reg().state().poweredOn) {
          write_(kevarun::driver::encodeWire(WireKind::kPingAnswer, m.body));
        }
        break;
      case WireKind::kPingAnswer:
        break;
    }
  }
  if (decoder_.stats().badMessages != badSeen_) {
    badSeen_ = decoder_.stats().badMessages;
    if (trace_) trace_("!! damaged message dropped");
  }
}

void WireSession::send(const std::string& frame) {
  if (frame.size() > kevarun::driver::wire::kMaxBody) {
    // A reply built from an over-long request cannot travel: it is lost, as
    // a frame the line could not carry.
    if (trace_) trace_("!! frame too long for the wire dropped");
    return;
  }
  if (trace_) trace_("-> " + describeFrame(frame));
  write_(kevarun::driver::encodeWireFrame(frame));
}

}  // namespace ecrsim
