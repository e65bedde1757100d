/*
 * Offers a pseudo-terminal as a serial port on the event loop. open() makes the pair, sets it raw,
 * optionally points a symbolic link at the slave and watches the master. Incoming bytes go to the
 * handler, and outgoing bytes wait in `pending_` until the terminal takes them. close() undoes all
 * of this except the link.
 */
#include "tools/ecrsim/pty_port.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ecrsim {

using platform::loop::kReadable;
using platform::loop::kWritable;

namespace {

// Reads errno, so a caller that cleans up first must save and restore it, as close() may change
// it.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

PtyPort::PtyPort(platform::loop::EventLoop& loop, std::string linkPath)
    : loop_(loop), linkPath_(std::move(linkPath)) {}

PtyPort::~PtyPort() {
  close();
}

void PtyPort::open() {
  // Lets reopen() be a plain open(): the old pair goes first, and the link is then pointed at the
  // new slave.
  close();
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master_ < 0) fail("posix_openpt");
  char name[128];
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, name, sizeof name) != 0) {
    const int saved = errno;
    close();
    errno = saved;
    fail("pseudo-terminal");
  }
  slavePath_ = name;
  // Held open although nothing is read from it: on Linux the master reports a hang-up and EIO
  // while no slave descriptor is open, which would happen whenever the peer closed its side.
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slave_ < 0) {
    const int saved = errno;
    close();
    errno = saved;
    fail("open " + slavePath_);
  }
  termios tio{};
  // Raw mode stops the terminal from echoing bytes or translating line ends, which would corrupt
  // binary frames.
  if (::tcgetattr(slave_, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
  }
  // symlink() fails on an existing path, so a link from an earlier run is removed first; that
  // there may be none is fine.
  if (!linkPath_.empty()) {
    ::unlink(linkPath_.c_str());
    if (::symlink(slavePath_.c_str(), linkPath_.c_str()) != 0) {
      const int saved = errno;
      close();
      errno = saved;
      fail("symlink " + linkPath_);
    }
  }
  watch_ = loop_.watchFd(master_, kReadable, [this](unsigned events) { onReady(events); });
}

void PtyPort::reopen() {
  open();
}

void PtyPort::close() {
  // The watch goes before its descriptor is closed, since the system may reuse the number. Zero
  // and -1 mark what is not open, so repeated calls do no harm.
  if (watch_ != 0) loop_.unwatchFd(watch_);
  watch_ = 0;
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  master_ = slave_ = -1;
  pending_.clear();
}

void PtyPort::setOnBytes(std::function<void(std::string_view)> handler) {
  onBytes_ = std::move(handler);
}

void PtyPort::write(std::string_view bytes) {
  // Bytes written while the port is closed are dropped, not kept for the next open().
  if (master_ < 0) return;
  pending_.append(bytes);
  flushOutput();
}

void PtyPort::flushOutput() {
  while (!pending_.empty()) {
    const ssize_t n = ::write(master_, pending_.data(), pending_.size());
    if (n > 0) {
      pending_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The terminal's buffer is full: the rest stays pending and is sent when the watch reports it
    // writable.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    pending_.clear();  // the terminal is gone; nothing to deliver to
  }
  // Writability is watched only while something waits; an idle terminal is nearly always writable
  // and would keep waking the loop.
  loop_.changeWatch(watch_, pending_.empty() ? kReadable : kReadable | kWritable);
}

void PtyPort::onReady(unsigned events) {
  if (events & kWritable) flushOutput();
  if (!(events & kReadable)) return;
  char buf[4096];
  const ssize_t n = ::read(master_, buf, sizeof buf);
  // The view points into the local buffer, so the handler must copy what it wants to keep.
  if (n > 0 && onBytes_) onBytes_(std::string_view(buf, static_cast<std::size_t>(n)));
}

}  // namespace ecrsim
