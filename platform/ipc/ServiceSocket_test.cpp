#include "platform/ipc/ServiceSocket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/paths/Paths.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace plat::ipc {
namespace {

constexpr const char* kName = "com.zarvo.test.service-socket";

// A socket bound at `path` by someone else, as a successor would leave it.
void bindOther(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(ServiceSocketTest, ReleaseGivesTheNameBackAndSparesASuccessorsSocket) {
  testing::ScopedPlatformRoot root;
  auto first = claimServiceSocket(kName, SOCK_STREAM);
  ASSERT_TRUE(first.ok()) << first.status().toString();
  const std::string path = first->path;
  // Held: a second claim is refused.
  EXPECT_EQ(claimServiceSocket(kName, SOCK_STREAM).status().code(), StatusCode::kAlreadyExists);

  ::close(first->fd);
  releaseServiceSocket(*first);
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  EXPECT_TRUE(first->path.empty());
  EXPECT_EQ(first->lockFd, -1);
  releaseServiceSocket(*first);  // a second release does nothing

  // The lock went with it: the name can be claimed again.
  auto second = claimServiceSocket(kName, SOCK_STREAM);
  ASSERT_TRUE(second.ok()) << second.status().toString();
  ::close(second->fd);
  // Another socket took the path meanwhile (moved over it, so it is another
  // file while both exist): the release leaves it there.
  bindOther(path + ".other");
  ASSERT_EQ(::rename((path + ".other").c_str(), path.c_str()), 0);
  releaseServiceSocket(*second);
  EXPECT_EQ(::access(path.c_str(), F_OK), 0);
}

// flock needs no write access: a lock others could open, even read-only,
// would let any user keep the service from starting.
TEST(ServiceSocketTest, TheLockIsPrivateAndAnOpenOneIsClosedToOthers) {
  testing::ScopedPlatformRoot root;
  const mode_t oldMask = ::umask(022);
  const std::string lockPath = *serviceSocketPath(kName) + ".lock";
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "a lock left open to others" : "a new lock");
    if (existing) {
      ::mkdir(paths::runDirectory().c_str(), 0755);
      std::ofstream(lockPath).flush();
      ASSERT_EQ(::chmod(lockPath.c_str(), 0644), 0);
    }
    auto claimed = claimServiceSocket(kName, SOCK_STREAM);
    ASSERT_TRUE(claimed.ok()) << claimed.status().toString();
    struct stat st {};
    ASSERT_EQ(::stat(lockPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ::close(claimed->fd);
    releaseServiceSocket(*claimed);
    ::unlink(lockPath.c_str());
  }
  ::umask(oldMask);
}

}  // namespace
}  // namespace plat::ipc
