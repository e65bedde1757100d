#pragma once
// A man in the middle between the bridge's driver and the simulator process:
// it forwards the byte stream both ways on the test's event loop and lets a
// test put bytes of its own (noise, a cut message) into either direction,
// between the messages it forwards.
//
//   overTcp  listens on 127.0.0.1 (any free port); the driver connects there
//            and the tap connects on to the simulator's port.
//   overPty  makes a pseudo-terminal of its own, keeps a symbolic link
//            pointing at its slave (the driver's serial device), and opens
//            the simulator's pseudo-terminal as the other end.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loop/event_loop.h"

namespace e2e {

/// Loop thread only. The loop must outlive the tap.
class StreamTap {
 public:
  static std::unique_ptr<StreamTap> overTcp(platform::loop::EventLoop& loop, int simPort);
  static std::unique_ptr<StreamTap> overPty(platform::loop::EventLoop& loop,
                                            const std::string& simPtyPath,
                                            const std::string& linkPath);
  ~StreamTap();
  StreamTap(const StreamTap&) = delete;
  StreamTap& operator=(const StreamTap&) = delete;

  /// overTcp: the port the driver connects to.
  int port() const { return port_; }
  /// True once both ends are there (the driver has connected).
  bool linked() const { return driverFd_ >= 0 && simFd_ >= 0; }

  /// Writes `bytes` toward the simulator / the driver, after whatever was
  /// forwarded before. Throws std::runtime_error when the end is not there.
  void toSim(std::string_view bytes);
  void toDriver(std::string_view bytes);

  /// overTcp: the network between them goes silent, as one that drops every
  /// packet: nothing is forwarded any more either way, and neither end
  /// hears of the other closing. The driver's next connection is linked to
  /// a new connection to the simulator, while the old one stays open (the
  /// simulator never heard of its end). Throws std::runtime_error for a tap
  /// over a pseudo-terminal.
  void goSilent();

 private:
  explicit StreamTap(platform::loop::EventLoop& loop) : loop_(loop) {}
  void onAccept();
  void startForwarding();
  void forward(int from, int to);

  platform::loop::EventLoop& loop_;
  int port_ = 0;
  int simPort_ = 0;
  int listenFd_ = -1;
  /// overPty: our slave, held open so the master never sees a hang-up.
  int ownSlaveFd_ = -1;
  int driverFd_ = -1;
  int simFd_ = -1;
  platform::loop::WatchId listenWatch_ = 0;
  platform::loop::WatchId driverWatch_ = 0;
  platform::loop::WatchId simWatch_ = 0;
  std::string linkPath_;
  /// The ends of silenced links, held open until the tap goes.
  std::vector<int> silenced_;
};

}  // namespace e2e
