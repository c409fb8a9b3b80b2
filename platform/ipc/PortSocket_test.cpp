/*
 * Checks with real sockets that a port name has one live owner, that the socket disappears with
 * it, that a dead socket is replaced, and that unusable names are refused.
 */
#include "platform/ipc/PortSocket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/paths/Paths.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// Succeeds without anyone calling accept, since a listening socket queues connections in its
// backlog.
bool connects(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

TEST(PortSocket, OneLiveInstancePerNameAndDeadSocketsAreReplaced) {
  plat::testing::ScopedPlatformRoot root;
  std::string why;
  auto port = plat::ipc::PortSocket::open("com.zarvo.test.port", &why);
  ASSERT_TRUE(port) << why;
  const std::string path = plat::paths::runDirectory() + "/com.zarvo.test.port";
  EXPECT_EQ(port->path(), path);
  struct stat st{};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  EXPECT_TRUE(connects(path));

  // flock treats each open of the lock file separately, so a second claim conflicts even within
  // one process and fails before the probe runs.
  EXPECT_FALSE(plat::ipc::PortSocket::open("com.zarvo.test.port", &why));
  EXPECT_NE(why.find("another instance"), std::string::npos) << why;
  EXPECT_TRUE(connects(path));  // the live one is left alone

  port.reset();
  EXPECT_NE(::lstat(path.c_str(), &st), 0);  // removed with its owner

  // A socket nobody listens on (a crashed owner) is replaced.
  int dead = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // Bound but never listening; close leaves the file behind, so a later connect to it is refused.
  ASSERT_EQ(::bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(dead);
  port = plat::ipc::PortSocket::open("com.zarvo.test.port", &why);
  ASSERT_TRUE(port) << why;
  EXPECT_TRUE(connects(path));
}

TEST(PortSocket, RefusesNamesThatAreNotOnePathComponent) {
  plat::testing::ScopedPlatformRoot root;
  for (const char* name : {"", ".", "..", "a/b", "../escape"}) {
    std::string why;
    EXPECT_FALSE(plat::ipc::PortSocket::open(name, &why)) << name;
    EXPECT_FALSE(why.empty());
  }
  std::string why;
  // Passes the name check but not the length check: 200 characters exceed sun_path, which holds
  // 108 bytes on Linux.
  EXPECT_FALSE(plat::ipc::PortSocket::open(std::string(200, 'x'), &why));
}

}  // namespace
