#include "platform/ipc/Acceptor.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ipc/ServiceSocket.h"
#include "platform/reactor/Reactor.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/NoFreeDescriptors.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace plat::ipc {
namespace {

// A client socket made now, connected later (connecting takes no descriptor).
struct Client {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ~Client() { ::close(fd); }
  bool connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
};

// A peer that connected while the process had no descriptor to accept it
// with waits in the listening socket, which signals no new readiness: once
// there is room it is accepted all the same, with no other peer connecting
// to wake the listener, and the shortage was reported.
TEST(AcceptorTest, APeerThatArrivedDuringADescriptorShortageIsAcceptedOnceThereIsRoom) {
  testing::ScopedPlatformRoot root;
  auto claimed = claimServiceSocket("com.zarvo.test.acceptor", SOCK_STREAM);
  ASSERT_TRUE(claimed.ok()) << claimed.status().toString();
  // Handlers may still run on the reactor after a stop() from here.
  struct Seen {
    std::atomic<int> peers{0};
    std::atomic<int> faults{0};
    std::mutex mutex;
    std::string fault;
  };
  auto seen = std::make_shared<Seen>();
  auto acceptor = Acceptor::start(
      claimed->fd,
      [seen](int fd) {
        ::close(fd);
        ++seen->peers;
      },
      [seen](std::string why) {
        {
          std::lock_guard<std::mutex> lock(seen->mutex);
          seen->fault = std::move(why);
        }
        ++seen->faults;
      });
  claimed->fd = -1;

  Client first;
  ASSERT_TRUE(first.connect(claimed->path));
  ASSERT_TRUE(testing::eventually([&] { return seen->peers.load() == 1; }));

  // Clang's vptr check opens a pipe the first time it meets a type at a
  // member call, which a process without a free descriptor cannot: a timer
  // armed now has the back-off timer's queue checked before the shortage.
  {
    boost::asio::steady_timer warm(Reactor::shared().context());
    warm.expires_after(std::chrono::hours(1));
    warm.async_wait([](const boost::system::error_code&) {});
  }

  Client waiting;
  bool connected = false;
  bool reported = false;
  ASSERT_TRUE(testing::withNoFreeDescriptors([&] {
    connected = waiting.connect(claimed->path);
    reported = connected && testing::eventually([&] { return seen->faults.load() > 0; });
  }));
  ASSERT_TRUE(connected);
  ASSERT_TRUE(reported);
  EXPECT_TRUE(testing::eventually([&] { return seen->peers.load() == 2; }));
  {
    std::lock_guard<std::mutex> lock(seen->mutex);
    EXPECT_EQ(seen->fault, std::string("accept failed: ") + std::strerror(EMFILE));
  }
  acceptor->stop();
  releaseServiceSocket(*claimed);
}

}  // namespace
}  // namespace plat::ipc
