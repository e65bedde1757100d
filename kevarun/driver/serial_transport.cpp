/*
 * Runs a serial device in raw, non-blocking mode on the event loop. open() and send() both go
 * through openDevice(), which configures the descriptor and starts watching it, so a line that was
 * lost or not yet plugged in comes back with the next send(). Output collects in `out_` and is
 * written as far as the device takes it, the rest when the loop reports it writable. Failures met
 * while reading or writing end in lose(), which releases the device at once and posts the report.
 */
#include "kevarun/driver/serial_transport.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "kevarun/basic/vb_error.h"

namespace kevarun::driver {

namespace loop = platform::loop;

namespace {

// termios takes speeds as named constants, not as plain numbers, so a rate without a constant
// here, such as 14400, is refused.
speed_t speedConstant(int baud) {
  switch (baud) {
    case 50:
      return B50;
    case 75:
      return B75;
    case 110:
      return B110;
    case 134:
      return B134;
    case 150:
      return B150;
    case 200:
      return B200;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 500000:
      return B500000;
    case 576000:
      return B576000;
    case 921600:
      return B921600;
    case 1000000:
      return B1000000;
    case 1152000:
      return B1152000;
    case 1500000:
      return B1500000;
    case 2000000:
      return B2000000;
    default:
      throw VbError(kErrInvalidPropertyValue);
  }
}

tcflag_t dataBitsFlag(int bits) {
  switch (bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

// Only errors that mean "there, but not for you" become permission denied; a missing path (ENOENT)
// and the rest count as unavailable.
int openError(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EBUSY:
      return kErrPermissionDenied;
    default:
      return kErrDeviceUnavailable;
  }
}

}  // namespace

void configureSerialLine(int fd, const SerialSettings& settings) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) throw VbError(kErrDeviceUnavailable);
  // Looked up before anything is changed, so an unknown speed leaves the line as it was.
  const speed_t speed = speedConstant(settings.baud);
  ::cfmakeraw(&tio);
  // Clears the bits that the settings below turn on, so nothing from an earlier user of the line
  // survives. Hardware flow control goes off as well.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD | dataBitsFlag(settings.dataBits);
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  switch (settings.parity) {
    case 'E':
      tio.c_cflag |= PARENB;
      break;
    case 'O':
      tio.c_cflag |= PARENB | PARODD;
      break;
    case 'M':
      // CMSPAR makes the parity bit constant: with PARODD it is a mark (1), without it a space
      // (0).
      tio.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case 'S':
      tio.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  // A line has one or two stop bits; 1.5 (used with 5 data bits) is sent as 2.
  if (settings.stopBits != StopBits::kOne) tio.c_cflag |= CSTOPB;
  // Reads wait for at least one byte. With VMIN at 0 an idle line could return 0, which onReady()
  // takes for a device that is gone.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) {
    throw VbError(kErrInvalidPropertyValue);
  }
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) throw VbError(kErrDeviceUnavailable);
  ::tcflush(fd, TCIOFLUSH);
}

SerialTransport::SerialTransport(loop::EventLoop& loop, Locator locate, SerialSettings settings,
                                 bool waitForDevice)
    : loop_(loop), locate_(std::move(locate)), settings_(settings), waitForDevice_(waitForDevice) {}

SerialTransport::~SerialTransport() {
  close();
}

void SerialTransport::open(TransportHandlers handlers) {
  close();
  const std::optional<std::string> path = locate_();
  if (!path && !waitForDevice_) throw VbError(kErrDeviceUnavailable);
  if (path) openDevice(*path);
  // Reached only when nothing was thrown, so a failed open leaves the transport closed and without
  // handlers.
  handlers_ = std::move(handlers);
  closed_ = false;
  why_ = path ? "" : "the device is not there";
}

void SerialTransport::openDevice(const std::string& path) {
  // O_NOCTTY keeps the line from becoming the program's controlling terminal, and O_NONBLOCK keeps
  // open() from waiting for a carrier signal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw VbError(openError(errno));
  try {
    configureSerialLine(fd, settings_);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Keeps other programs off the line while the register is ours.
  ::ioctl(fd, TIOCEXCL);
  fd_ = fd;
  path_ = path;
  watch_ = loop_.watchFd(fd_, loop::kReadable, [this](unsigned events) { onReady(events); });
}

void SerialTransport::close() {
  closed_ = true;
  release();
  handlers_ = {};
  // Loss reports still queued for this opening are dropped.
  alive_ = std::make_shared<char>();
}

bool SerialTransport::send(std::string_view bytes) {
  if (closed_) return false;
  if (fd_ < 0) {
    const std::optional<std::string> path = locate_();
    if (!path) {
      why_ = "the device is not there";
      return false;
    }
    try {
      openDevice(*path);
    } catch (const VbError& e) {
      why_ = path->empty() ? e.description() : *path + ": " + e.description();
      return false;
    }
    why_.clear();
  }
  out_.append(bytes);
  flush();
  // A write failure has been reported as a lost link; the bytes are gone.
  return fd_ >= 0;
}

void SerialTransport::onReady(unsigned events) {
  if (events & loop::kWritable) {
    flush();
    // The flush may have failed and released the descriptor.
    if (fd_ < 0) return;
  }
  char buffer[4096];
  // Reads until the device is drained. The descriptor is checked on every round because onBytes
  // may close the transport.
  while (fd_ >= 0) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      // A copy, since close() called from within the handler replaces `handlers_`.
      auto onBytes = handlers_.onBytes;
      if (onBytes) onBytes(std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (n == 0) {
      lose(detail514::kDeviceGone);
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    const bool gone = (events & loop::kHangup) || errno == ENODEV || errno == ENXIO;
    lose(gone ? detail514::kDeviceGone : detail514::kDeviceFailed);
    return;
  }
  // The read found no more data but the loop still flags a hang-up or error, so the loss is
  // reported here, after the last bytes were delivered.
  if (fd_ >= 0 && (events & (loop::kHangup | loop::kError))) {
    lose((events & loop::kHangup) ? detail514::kDeviceGone : detail514::kDeviceFailed);
  }
}

void SerialTransport::flush() {
  std::size_t done = 0;
  while (fd_ >= 0 && done < out_.size()) {
    const ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The device's buffer is full. If it took 60 of 100 bytes, the other 40 stay in `out_` for the
    // next writable event.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    const bool gone = n < 0 && (errno == ENODEV || errno == ENXIO);
    lose(gone ? detail514::kDeviceGone : detail514::kDeviceFailed);
    return;
  }
  out_.erase(0, done);
  updateWatch();
}

void SerialTransport::updateWatch() {
  if (fd_ < 0) return;
  // Writability is watched only while output is waiting; an idle line is nearly always writable
  // and would wake the loop again and again.
  loop_.changeWatch(watch_, loop::kReadable | (out_.empty() ? 0u : loop::kWritable));
}

void SerialTransport::release() {
  if (fd_ >= 0) {
    loop_.unwatchFd(watch_);
    ::close(fd_);
  }
  fd_ = -1;
  watch_ = 0;
  path_.clear();
  // Unsent bytes are dropped with the line, so they are not replayed to a device opened later.
  out_.clear();
}

void SerialTransport::lose(int detail) {
  why_ = detail == detail514::kDeviceGone ? "the device went away" : "the device failed";
  // Released before the report goes out, so a send() made in the meantime sees no descriptor and
  // looks for the device again.
  release();
  // Reported from the loop: a write failure is met inside send().
  std::weak_ptr<char> alive = alive_;
  // close() replaces `alive_`, so a report still queued at that point finds its token expired and
  // returns before touching `this`, which may be destroyed by then.
  loop_.post([this, alive, detail] {
    if (alive.expired()) return;
    auto onLost = handlers_.onLost;
    if (onLost) onLost(detail);
  });
}

}  // namespace kevarun::driver
