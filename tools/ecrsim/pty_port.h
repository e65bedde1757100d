#pragma once
// A pseudo-terminal that stands for the register's serial port: the bridge
// opens the slave side (its path, or a fixed symbolic link to it) as it would
// open a serial device, and the simulator reads and writes the master side on
// the event loop.

#include <functional>
#include <string>
#include <string_view>

#include "platform/loop/event_loop.h"

namespace ecrsim {

/// Loop thread only; the loop must outlive the port.
class PtyPort {
 public:
  /// `linkPath` (optional): a symbolic link kept pointing at the slave, so
  /// the bridge's settings survive a reopen.
  PtyPort(platform::loop::EventLoop& loop, std::string linkPath = {});
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  /// Makes the pseudo-terminal (raw mode). Throws std::runtime_error with
  /// the system's reason when it cannot.
  void open();
  /// Cable pulled and put back: the pair is closed (the bridge's side sees
  /// the device go) and a new one made, with a new slave path.
  void reopen();
  void close();

  const std::string& slavePath() const { return slavePath_; }
  void setOnBytes(std::function<void(std::string_view bytes)> handler);
  /// Writes to the bridge; what the terminal cannot take at once waits.
  void write(std::string_view bytes);

 private:
  void onReady(unsigned events);
  void flushOutput();

  platform::loop::EventLoop& loop_;
  std::string linkPath_;
  int master_ = -1;
  /// Kept open so that the master does not report a hang-up while no one
  /// has the slave open.
  int slave_ = -1;
  platform::loop::WatchId watch_ = 0;
  std::string slavePath_;
  std::string pending_;
  std::function<void(std::string_view)> onBytes_;
};

}  // namespace ecrsim
