#pragma once
// A client PC for tests of the client server: a real TCP socket on loopback,
// blocking to connect and send, read without blocking, so that a test pumps
// the bridge's loop between a send and a look at what came back. The source
// address can be chosen, to play a peer outside the allow-list
// ("127.0.0.2": any 127/8 address is local on Linux).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kevarun::testing {

class TestClient {
 public:
  /// Connects to `host`:`port` from `source` (any local address when empty).
  /// connected() says whether the connection was made.
  TestClient(int port, const std::string& source = "", const std::string& host = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!source.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return;
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &remote.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
  }
  ~TestClient() { close(); }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  bool connected() const { return connected_; }

  /// Sends all of `text` (one write: the server reads it as one message when
  /// nothing else is pending).
  void send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  /// Everything received so far and not taken.
  const std::string& received() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        data_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) closedByPeer_ = true;
      break;
    }
    return data_;
  }
  /// What received() holds; empties it.
  std::string take() {
    received();
    std::string out;
    out.swap(data_);
    return out;
  }
  /// The server closed the connection (checked by received()).
  bool closedByPeer() {
    received();
    return closedByPeer_;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closedByPeer_ = false;
  std::string data_;
};

}  // namespace kevarun::testing
