#pragma once
// Test helper: a small HTTP server on 127.0.0.1 (ephemeral port) that
// serves one body in the ways a download meets on the web. Each path picks
// a behaviour:
//   /file       HEAD and GET with a length; a Range gives 206 + Content-Range
//   /nolength   no Content-Length, the body ends when the connection closes
//   /missing    404
//   /norange    ignores a Range: always 200 with the whole body
//   /badrange   answers a Range with a 206 that starts elsewhere
//   /shiftrange answers a Range with a 206 from the body's start, as long
//               as the part asked for (so the file's length comes out right)
//   /shrunk     HEAD gives the body's length, GET a body half as long with
//               its own (a file that changed between the two)
//   /cut        announces the whole length and closes half way
//   /huge       announces 10 TB and closes after the body
//   /stall      sends the headers, then nothing
//   /redirect   302 to /file
//   /auth       401 unless the Basic credentials are "user:secret"
// Every connection is closed after its answer. One connection at a time;
// every wait is bounded, so a test never hangs on the server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace setup::testing {

/// The body the server serves: `size` bytes of a fixed pattern.
inline std::string loopbackBody(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return body;
}

struct LoopbackRequest {
  std::string method;
  std::string path;
  std::string range;          // the Range header's value, "" when none
  std::string authorization;  // the Authorization header's value
};

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::string body) : body_(std::move(body)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0)
      throw std::runtime_error("bind/listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackHttpServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<LoopbackRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      handle(client);
      ::close(client);
    }
  }

  /// Reads the request head, at most 2 s.
  static std::string readHead(int client) {
    std::string head;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
  }

  static std::string headerValue(const std::string& head, const std::string& name) {
    std::string lower;
    for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    auto start = at + 2 + name.size() + 1;
    auto end = head.find("\r\n", start);
    std::string value = head.substr(start, end - start);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    return value;
  }

  static void sendAll(int client, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  void handle(int client) {
    std::string head = readHead(client);
    LoopbackRequest request;
    auto firstSpace = head.find(' ');
    auto secondSpace = head.find(' ', firstSpace + 1);
    if (firstSpace == std::string::npos || secondSpace == std::string::npos) return;
    request.method = head.substr(0, firstSpace);
    request.path = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    request.range = headerValue(head, "range");
    request.authorization = headerValue(head, "authorization");
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const bool head_only = request.method == "HEAD";
    const std::string& path = request.path;
    std::int64_t from = -1;
    if (request.range.rfind("bytes=", 0) == 0) from = std::stoll(request.range.substr(6));
    auto answer = [&](const std::string& status, const std::string& headers,
                      const std::string& body) {
      sendAll(client, "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n");
      if (!head_only) sendAll(client, body);
    };
    const std::string whole = "Content-Length: " + std::to_string(body_.size()) + "\r\n";
    if (path == "/missing") {
      answer("404 Not Found", "Content-Length: 9\r\n", "not found");
    } else if (path == "/redirect") {
      answer("302 Found", "Location: /file\r\nContent-Length: 0\r\n", "");
    } else if (path == "/auth") {
      // "user:secret" in Base64.
      if (request.authorization != "Basic dXNlcjpzZWNyZXQ=")
        answer("401 Unauthorized", "Content-Length: 0\r\n", "");
      else
        answer("200 OK", whole, body_);
    } else if (path == "/nolength") {
      answer("200 OK", "", body_);
    } else if (path == "/norange") {
      answer("200 OK", whole, body_);
    } else if (path == "/shrunk") {
      std::string half = body_.substr(0, body_.size() / 2);
      if (head_only)
        answer("200 OK", whole, "");
      else
        answer("200 OK", "Content-Length: " + std::to_string(half.size()) + "\r\n", half);
    } else if (path == "/shiftrange" && from > 0 &&
               from < static_cast<std::int64_t>(body_.size())) {
      std::string part = body_.substr(0, body_.size() - static_cast<std::size_t>(from));
      answer("206 Partial Content",
             "Content-Range: bytes 0-" + std::to_string(part.size() - 1) + "/" +
                 std::to_string(body_.size()) +
                 "\r\nContent-Length: " + std::to_string(part.size()) + "\r\n",
             part);
    } else if (path == "/shiftrange") {
      answer("200 OK", whole, body_);
    } else if (path == "/cut") {
      answer("200 OK", whole, body_.substr(0, body_.size() / 2));
    } else if (path == "/huge") {
      answer("200 OK", "Content-Length: 10995116277760\r\n", body_);
    } else if (path == "/stall") {
      answer("200 OK", whole, "");
      if (!head_only) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!stop_ && std::chrono::steady_clock::now() < until) {
          pollfd p{client, POLLIN, 0};
          if (::poll(&p, 1, 50) > 0) {
            char c;
            if (::recv(client, &c, 1, 0) <= 0) break;  // the client gave up
          }
        }
      }
    } else if (path == "/file" || path == "/badrange") {
      if (from >= 0 && from < static_cast<std::int64_t>(body_.size())) {
        std::int64_t start = path == "/badrange" ? 0 : from;
        std::string part = body_.substr(static_cast<std::size_t>(start));
        answer("206 Partial Content",
               "Content-Range: bytes " + std::to_string(start) + "-" +
                   std::to_string(body_.size() - 1) + "/" + std::to_string(body_.size()) +
                   "\r\nContent-Length: " + std::to_string(part.size()) + "\r\n",
               part);
      } else {
        answer("200 OK", whole, body_);
      }
    } else {
      answer("404 Not Found", "Content-Length: 0\r\n", "");
    }
  }

  std::string body_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<LoopbackRequest> requests_;
};

}  // namespace setup::testing
