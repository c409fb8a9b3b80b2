#include "geofixd/Shared/GXDataUploader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "geofixd/Shared/testing/GXLoopbackHttpServer.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"

namespace {

TEST(GXDataUploaderTest, PostsTheBytesAndWaits) {
  GXTestLogFile log;
  std::string body("gesture\0capture", 15);
  std::string request;
  {
    GXLoopbackHttpServer server;
    GXDataUploader::uploadSynchronously(server.url().c_str(), body.data(), body.size());
    request = server.lastRequest();  // complete: the call waited for the answer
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
