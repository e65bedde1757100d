#pragma once
// One link of the register over a byte stream: reads the wire framing of the
// bridge's driver (kevarun/driver/wire_framing.h), hands frames to the
// endpoint, answers keep-alive pings, and writes the register's frames back.
// The stream itself (TCP connection, pseudo-terminal, a test's buffer) is the
// owner's; the session only gets bytes and a way to write them.
//
// Loop thread only. The endpoint must outlive the session. Of several
// sessions on one endpoint (a TCP client and a pseudo-terminal), the one
// that last received a message is the bridge: it gets the register's frames.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kevarun/driver/wire_framing.h"
#include "tools/ecrsim/endpoint.h"

namespace ecrsim {

class WireSession {
 public:
  /// `write` sends bytes to the peer; `trace` (optional) gets one line per
  /// frame in ("<- ...") and out ("-> ...") and per damaged message.
  WireSession(Endpoint& endpoint, std::function<void(std::string_view bytes)> write,
              std::function<void(const std::string& line)> trace = {});
  ~WireSession();
  WireSession(const WireSession&) = delete;
  WireSession& operator=(const WireSession&) = delete;

  /// Bytes from the peer, in any split.
  void onBytes(std::string_view bytes);
  /// Takes the register's frames now (a new connection is the bridge until
  /// another stream speaks).
  void claim();
  /// True while the register's frames come to this session.
  bool active() const { return endpoint_.frameOwner() == this; }

  /// Damaged or unknown messages and noise dropped so far.
  const kevarun::driver::WireDecoder::Stats& stats() const { return decoder_.stats(); }

 private:
  void send(const std::string& frame);
  Endpoint& endpoint_;
  std::function<void(std::string_view)> write_;
  std::function<void(const std::string&)> trace_;
  kevarun::driver::WireDecoder decoder_;
  std::uint64_t badSeen_ = 0;
};

}  // namespace ecrsim
