/*
 * Opens both ends of the control channel's Unix socket and runs the client's side of one exchange.
 * Low-level failures travel as SystemError, which keeps the errno, and the two public open
 * functions turn them into messages naming the path. Socket closes a descriptor on every early
 * exit until release hands it to the caller. exchangeOnControlSocket keeps a fixed order: connect,
 * check who owns the other end, send, end its sending side, then read until the peer closes or the
 * deadline passes.
 */
#include "kevarun/console/control_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kevarun {

namespace {

/// A failed system call, with its errno.
struct SystemError : std::runtime_error {
  // The number is kept beside the text so that connectToControlSocket can tell an absent instance
  // from other failures.
  explicit SystemError(int error) : std::runtime_error(std::strerror(error)), error(error) {}
  int error;
};

[[noreturn]] void fail(int error) {
  throw SystemError(error);
}

/// A socket address for a host path; a long path goes through its folder,
/// opened for the life of the address ("/proc/self/fd/N/name").
class SocketAddress {
 public:
  explicit SocketAddress(const std::string& path) {
    std::string name = path;
    // The terminating zero must fit as well, so a path exactly as long as the field already takes
    // the detour.
    if (path.size() >= sizeof address_.sun_path) {
      const std::size_t slash = path.find_last_of('/');
      const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
      folderFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folderFd_ < 0) fail(errno);
      // With no slash, npos + 1 wraps to 0 and the whole path is the file's name. The /proc link
      // leads to the open folder, so only the short name has to fit.
      name = "/proc/self/fd/" + std::to_string(folderFd_) + "/" + path.substr(slash + 1);
      // The descriptor is closed by hand here because a constructor that throws never gets its
      // destructor run.
      if (name.size() >= sizeof address_.sun_path) {
        ::close(folderFd_);
        throw std::runtime_error("the socket's name is too long");
      }
    }
    address_.sun_family = AF_UNIX;
    std::memcpy(address_.sun_path, name.c_str(), name.size() + 1);
  }
  ~SocketAddress() {
    // The address names this descriptor's number, so it must stay open until bind or connect has
    // returned.
    if (folderFd_ >= 0) ::close(folderFd_);
  }
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof address_; }

 private:
  sockaddr_un address_{};
  int folderFd_ = -1;
};

/// Closes the socket unless it is handed out.
struct Socket {
  int fd;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  // Leaves -1 behind, which makes the destructor do nothing.
  int release() { return std::exchange(fd, -1); }
};

/// The socket file of a killed run may go; a folder or a fifo in its place
/// is the user's and stays (the bind then fails).
void removeStaleSocket(const std::string& path) {
  struct stat info {};
  // lstat looks at a link itself, not its target, so a dangling link is found too and unlink
  // removes just the link.
  if (::lstat(path.c_str(), &info) != 0) return;
  if (S_ISSOCK(info.st_mode) || S_ISLNK(info.st_mode)) ::unlink(path.c_str());
}

int listenAt(const std::string& path) {
  Socket socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
  if (socket.fd < 0) fail(errno);
  SocketAddress address(path);
  // bind fails on a path that exists, even when nobody listens there any more, so the old file
  // goes first.
  removeStaleSocket(path);
  // The file is born 0600: nobody else may connect even before the chmod.
  const mode_t before = ::umask(0177);
  const int bound = ::bind(socket.fd, address.get(), address.size());
  // Saved at once, before later calls can overwrite errno. The umask belongs to the whole process
  // and is put back whether or not the bind worked.
  const int error = errno;
  ::umask(before);
  if (bound != 0) fail(error);
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(socket.fd, 8) != 0) fail(errno);
  return socket.release();
}

int connectTo(const std::string& path) {
  Socket socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (socket.fd < 0) fail(errno);
  SocketAddress address(path);
  if (::connect(socket.fd, address.get(), address.size()) != 0) fail(errno);
  return socket.release();
}

}  // namespace

int listenOnControlSocket(const std::string& path) {
  try {
    return listenAt(path);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("cannot listen on " + path + ": " + e.what());
  }
}

int connectToControlSocket(const std::string& path) {
  try {
    return connectTo(path);
  } catch (const SystemError& e) {
    // ENOENT means there is no file, ECONNREFUSED a socket file with no listener behind it, such
    // as a killed run leaves.
    const bool nobody = e.error == ENOENT || e.error == ECONNREFUSED;
    throw std::runtime_error(nobody ? "no instance listens on " + path
                                    : "cannot connect to " + path + ": " + e.what());
  }
}

std::optional<unsigned> peerUserOf(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return static_cast<unsigned>(credentials.uid);
}

bool trustedPeer(unsigned uid) {
  return uid == 0 || uid == static_cast<unsigned>(::geteuid());
}

std::string exchangeOnControlSocket(const std::string& path, const std::string& request,
                                    int timeoutMs) {
  Socket socket{connectToControlSocket(path)};
  // The owner is checked before anything is sent, so an instance of another user never sees the
  // request. An unknown owner is refused even for root.
  const std::optional<unsigned> owner = peerUserOf(socket.fd);
  // Root operates every instance, whichever user the service runs as.
  const bool asRoot = ::geteuid() == 0;
  if (!owner || !(asRoot || trustedPeer(*owner))) {
    throw std::runtime_error("the control socket " + path + " belongs to user " +
                             (owner ? std::to_string(*owner) : std::string("?")) +
                             ", not to this user");
  }
  const std::string line = request + "\n";
  // MSG_NOSIGNAL turns a peer that has gone away into an error return instead of a SIGPIPE that
  // would end the process.
  if (::send(socket.fd, line.data(), line.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("cannot send to " + path + ": " + std::strerror(errno));
  }
  ::shutdown(socket.fd, SHUT_WR);
  // One fixed deadline covers the whole answer, so neither a slow trickle of data nor interrupted
  // calls can stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string reply;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{socket.fd, POLLIN, 0};
    // A negative time would make poll wait without end, so once the time is used up the call is
    // skipped and 0 counts as a time-out.
    const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      throw std::runtime_error("no answer from " + path + " within " +
                               std::to_string(timeoutMs / 1000) + " s");
    }
    char buffer[4096];
    const ssize_t n = ::read(socket.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return reply;
    reply.append(buffer, static_cast<std::size_t>(n));
    // Tested after each piece, so the buffer outgrows the limit by at most one read of 4096 bytes.
    if (reply.size() > kMaxControlReplyBytes) {
      throw std::runtime_error("the answer from " + path + " is too long");
    }
  }
}

}  // namespace kevarun
