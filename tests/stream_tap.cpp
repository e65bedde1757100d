/*
 * Relays bytes between two descriptors, a driver end and a simulator end, by means of read watches
 * on an event loop. Over TCP the factory sets up only a listener and onAccept fills in both ends;
 * over a pseudo-terminal the factory opens both itself. Either way startForwarding then installs
 * one watch per direction, and forward drains the readable end into the other. Injected bytes use
 * the same descriptors and the same writeAll, so on the loop thread they fall between forwarded
 * chunks. A descriptor of -1 and a watch id of 0 mean "not there".
 */
#include "tests/stream_tap.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace e2e {

namespace loop = platform::loop;

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void setNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void setNoDelay(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Raw mode turns off echo, line buffering and newline translation, which would otherwise alter a
// binary stream.
void makeRaw(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) fail("tcgetattr");
  ::cfmakeraw(&tio);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) fail("tcsetattr");
}

/// Writes every byte, waiting (at most 2 s at a time) while the fd is full.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      // The kernel may take only part: if 4 of 10 bytes go out, the next round offers the
      // remaining 6.
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      // This wait holds up the whole event loop, hence the limit, which starts afresh after each
      // write that makes progress.
      if (::poll(&p, 1, 2000) <= 0) throw std::runtime_error("tap: write stalled");
      continue;
    }
    fail("tap: write");
  }
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

std::unique_ptr<StreamTap> StreamTap::overTcp(loop::EventLoop& loop, int simPort) {
  std::unique_ptr<StreamTap> tap(new StreamTap(loop));
  tap->simPort_ = simPort;
  tap->listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (tap->listenFd_ < 0) fail("socket");
  int on = 1;
  ::setsockopt(tap->listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Port 0 lets the kernel choose; getsockname below overwrites `a` with the port it picked.
  sockaddr_in a = loopback(0);
  if (::bind(tap->listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("bind");
  if (::listen(tap->listenFd_, 1) != 0) fail("listen");
  socklen_t len = sizeof a;
  ::getsockname(tap->listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  tap->port_ = ntohs(a.sin_port);
  // The callback keeps a plain pointer: the object stays at its heap address when the unique_ptr
  // is handed to the caller, and the destructor removes the watch.
  StreamTap* raw = tap.get();
  tap->listenWatch_ =
      loop.watchFd(tap->listenFd_, loop::kReadable, [raw](unsigned) { raw->onAccept(); });
  return tap;
}

std::unique_ptr<StreamTap> StreamTap::overPty(loop::EventLoop& loop, const std::string& simPtyPath,
                                              const std::string& linkPath) {
  std::unique_ptr<StreamTap> tap(new StreamTap(loop));
  tap->driverFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tap->driverFd_ < 0) fail("posix_openpt");
  char name[128];
  if (::grantpt(tap->driverFd_) != 0 || ::unlockpt(tap->driverFd_) != 0 ||
      ::ptsname_r(tap->driverFd_, name, sizeof name) != 0) {
    fail("pseudo-terminal");
  }
  tap->ownSlaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tap->ownSlaveFd_ < 0) fail(std::string("open ") + name);
  // Done before the link exists, so whoever opens the device through it finds it raw already.
  makeRaw(tap->ownSlaveFd_);
  ::unlink(linkPath.c_str());
  if (::symlink(name, linkPath.c_str()) != 0) fail("symlink " + linkPath);
  // Recorded only once the link is made: if an earlier step throws, the destructor has no link to
  // remove.
  tap->linkPath_ = linkPath;

  tap->simFd_ = ::open(simPtyPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tap->simFd_ < 0) fail("open " + simPtyPath);
  makeRaw(tap->simFd_);
  tap->startForwarding();
  return tap;
}

StreamTap::~StreamTap() {
  // Watches go before the descriptors are closed, so the loop never watches a closed number that
  // the system may hand out again.
  for (loop::WatchId* w : {&listenWatch_, &driverWatch_, &simWatch_}) {
    if (*w != 0) loop_.unwatchFd(*w);
    *w = 0;
  }
  for (int fd : {listenFd_, ownSlaveFd_, driverFd_, simFd_}) {
    if (fd >= 0) ::close(fd);
  }
  for (int fd : silenced_) ::close(fd);
  if (!linkPath_.empty()) ::unlink(linkPath_.c_str());
}

void StreamTap::toSim(std::string_view bytes) {
  if (simFd_ < 0) throw std::runtime_error("tap: no simulator end");
  writeAll(simFd_, bytes);
}

void StreamTap::toDriver(std::string_view bytes) {
  if (driverFd_ < 0) throw std::runtime_error("tap: no driver end");
  writeAll(driverFd_, bytes);
}

void StreamTap::goSilent() {
  // Only overTcp opens a listener, so this descriptor tells the two kinds of tap apart.
  if (listenFd_ < 0) throw std::runtime_error("tap: only a tap over TCP goes silent");
  for (loop::WatchId* w : {&driverWatch_, &simWatch_}) {
    if (*w != 0) loop_.unwatchFd(*w);
    *w = 0;
  }
  for (int* fd : {&driverFd_, &simFd_}) {
    // Set aside instead of closed, because a close would send the peer an end of stream.
    if (*fd >= 0) silenced_.push_back(*fd);
    *fd = -1;
  }
  // The id is 0 once a driver was accepted. If none has connected yet, the first watch is still in
  // place and a second would be a duplicate.
  if (listenWatch_ == 0) {
    listenWatch_ = loop_.watchFd(listenFd_, loop::kReadable, [this](unsigned) { onAccept(); });
  }
}

void StreamTap::onAccept() {
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  // One driver connection per tap (until it goes silent): later ones are
  // not served.
  loop_.unwatchFd(listenWatch_);
  listenWatch_ = 0;
  driverFd_ = fd;
  setNoDelay(driverFd_);

  // Left blocking so that connect finishes or fails right here; it becomes non-blocking afterwards
  // because forward reads until EAGAIN.
  simFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (simFd_ < 0) fail("socket");
  sockaddr_in a = loopback(simPort_);
  if (::connect(simFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    fail("connect to the simulator");
  }
  setNonBlocking(simFd_);
  setNoDelay(simFd_);
  startForwarding();
}

void StreamTap::startForwarding() {
  driverWatch_ =
      loop_.watchFd(driverFd_, loop::kReadable, [this](unsigned) { forward(driverFd_, simFd_); });
  simWatch_ =
      loop_.watchFd(simFd_, loop::kReadable, [this](unsigned) { forward(simFd_, driverFd_); });
}

void StreamTap::forward(int from, int to) {
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n > 0) {
      writeAll(to, std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Nothing more to read for now: the watch stays and calls again. End of file (0) or another
    // error falls through, and only this direction's watch is removed.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // That end is gone: stop watching it (a level-triggered hang-up would
    // otherwise be reported for ever).
    loop::WatchId& watch = from == driverFd_ ? driverWatch_ : simWatch_;
    loop_.unwatchFd(watch);
    watch = 0;
    return;
  }
}

}  // namespace e2e
