#include "geofixd/Shared/GXDataUploader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "geofixd/Shared/testing/GXTestLogFile.h"

namespace {

// One HTTP exchange on 127.0.0.1: keeps the request, answers 200.
class OneShotServer {
 public:
  OneShotServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OneShotServer() {
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }
  const std::string& request() const { return request_; }

 private:
  void serve() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buffer[4096];
    size_t want = std::string::npos;
    while (request_.size() < want) {
      ssize_t n = ::read(c, buffer, sizeof buffer);
      if (n <= 0) break;
      request_.append(buffer, static_cast<size_t>(n));
      size_t end = request_.find("\r\n\r\n");
      size_t cl = request_.find("Content-Length: ");
      if (end != std::string::npos && cl != std::string::npos) want = end + 4 + std::stoul(request_.substr(cl + 16));
    }
    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    (void)!::write(c, answer, sizeof answer - 1);
    ::close(c);
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  std::string request_;
  std::thread thread_;
};

TEST(GXDataUploaderTest, PostsTheBytesAndWaits) {
  GXTestLogFile log;
  std::string body("gesture\0capture", 15);
  std::string request;
  {
    OneShotServer server;
    GXDataUploader::uploadSynchronously(server.url().c_str(), body.data(), body.size());
    request = server.request();  // complete: the call waited for the answer
  }
  EXPECT_EQ(request.rfind("POST /upload HTTP/1.1\r\n", 0), 0u) << request;
  ASSERT_GE(request.size(), body.size());
  EXPECT_EQ(request.substr(request.size() - body.size()), body);
  EXPECT_EQ(log.text().find("Could not upload data"), std::string::npos);
}

TEST(GXDataUploaderTest, RefusedConnectionIsLogged) {
  GXTestLogFile log;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/upload";  // bound, not listening
  GXDataUploader::uploadSynchronously(url.c_str(), "x", 1);
  ::close(fd);
  EXPECT_NE(log.text().find("Could not upload data"), std::string::npos);
}

}  // namespace
