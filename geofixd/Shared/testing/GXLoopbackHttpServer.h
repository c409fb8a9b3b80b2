// GXLoopbackHttpServer: an HTTP/1.1 server for tests on one loopback address
// (a port of its own). Each connection carries one exchange: the request is
// read whole (by its Content-Length), kept, and answered 200 with a short body
// and "Connection: close"; the server then waits for the client to close.
// bytes() counts what every finished connection carried as the kernel counts
// it for the client (ss -tin: bytes_acked + bytes_received).
//
//   GXLoopbackHttpServer server("127.0.0.2");
//   GXDataUploader::uploadSynchronously(server.url().c_str(), data, size);
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class GXLoopbackHttpServer {
 public:
  explicit GXLoopbackHttpServer(const char* address = "127.0.0.1") : address_(address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~GXLoopbackHttpServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  GXLoopbackHttpServer(const GXLoopbackHttpServer&) = delete;
  GXLoopbackHttpServer& operator=(const GXLoopbackHttpServer&) = delete;

  std::string url() const { return "http://" + address_ + ":" + std::to_string(port_) + "/upload"; }
  int64_t bytes() const { return bytes_.load(); }
  std::string lastRequest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastRequest_;
  }

 private:
  void serve() {
    for (;;) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      size_t want = std::string::npos;
      char buffer[4096];
      while (request.size() < want) {
        ssize_t n = ::read(c, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
        size_t end = request.find("\r\n\r\n");
        size_t cl = request.find("Content-Length: ");
        if (end != std::string::npos && cl != std::string::npos) want = end + 4 + std::stoul(request.substr(cl + 16));
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        lastRequest_ = request;
      }
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      ssize_t written = ::write(c, answer.data(), answer.size());
      while (::read(c, buffer, sizeof buffer) > 0) {
      }
      ::close(c);
      // The client's acknowledged count holds one sequence slot beyond the
      // payload (a control flag's).
      bytes_ += static_cast<int64_t>(request.size()) + (written > 0 ? written : 0) + 1;
    }
  }
  std::string address_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<int64_t> bytes_{0};
  mutable std::mutex mutex_;
  std::string lastRequest_;
  std::thread thread_;
};
