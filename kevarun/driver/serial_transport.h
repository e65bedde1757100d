#pragma once
// A serial line to the register: a COM port or a USB serial device, opened
// raw with the channel's line settings, read and written without blocking on
// the event loop.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kevarun/driver/transport.h"
#include "platform/loop/event_loop.h"

namespace kevarun::driver {

/// Lost-link details: 100 on hang-up, end of file or a device that went away
/// (ENODEV, ENXIO), 101 on any other read or write failure (EIO...).
class SerialTransport : public Transport {
 public:
  /// Gives the device path to open now, or nothing when the device is not
  /// there (a USB device not plugged in).
  using Locator = std::function<std::optional<std::string>()>;

  /// `waitForDevice`: a device the locator does not find opens anyway and is
  /// looked for again at each send(); otherwise open() raises
  /// kErrDeviceUnavailable.
  SerialTransport(platform::loop::EventLoop& loop, Locator locate, SerialSettings settings,
                  bool waitForDevice);
  ~SerialTransport() override;

  /// Raises VbError kErrDeviceUnavailable (missing device, not a serial line),
  /// kErrPermissionDenied (busy or access refused), kErrInvalidPropertyValue (a line
  /// setting the device refuses, such as a speed the host has no value for).
  void open(TransportHandlers handlers) override;
  void close() override;
  bool send(std::string_view bytes) override;
  std::string whyDown() const override { return why_; }

  /// The device path in use; empty while none is open.
  const std::string& devicePath() const { return path_; }

 private:
  void openDevice(const std::string& path);
  void onReady(unsigned events);
  void flush();
  void updateWatch();
  void release();
  void lose(int detail);

  platform::loop::EventLoop& loop_;
  Locator locate_;
  SerialSettings settings_;
  bool waitForDevice_;
  TransportHandlers handlers_;
  bool closed_ = true;
  int fd_ = -1;
  platform::loop::WatchId watch_ = 0;
  std::string path_;
  std::string out_;
  std::string why_;
  /// Replaced at each close(): posted reports of an earlier opening see it expired.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

/// Puts `fd` (a terminal) into raw mode with `settings`. Raises VbError
/// kErrDeviceUnavailable when it is not a terminal, kErrInvalidPropertyValue for a
/// speed the host cannot set.
void configureSerialLine(int fd, const SerialSettings& settings);

}  // namespace kevarun::driver
