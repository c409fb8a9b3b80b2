#include "platform/reactor/Reactor.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <thread>
#include <vector>

#include "platform/dispatch/SerialQueue.h"

namespace plat {
namespace {

TEST(ReactorTest, PostedTasksRunInOrderOnOneThreadThatIsNotTheCaller) {
  Reactor& r = Reactor::shared();
  EXPECT_FALSE(r.isCurrent());
  std::vector<int> order;
  std::promise<std::thread::id> done;
  for (int i = 0; i < 100; ++i) r.post([&order, i] { order.push_back(i); });
  r.post([&] {
    EXPECT_TRUE(Reactor::shared().isCurrent());
    done.set_value(std::this_thread::get_id());
  });
  std::thread::id ioThread = done.get_future().get();
  EXPECT_NE(ioThread, std::this_thread::get_id());
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(ReactorTest, ServesSocketsOfItsContext) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  using boost::asio::local::stream_protocol;
  stream_protocol::socket s(Reactor::shared().context(), stream_protocol(), fds[0]);
  std::promise<std::string> got;
  std::string buf(5, '\0');
  boost::asio::async_read(s, boost::asio::buffer(buf), [&](const boost::system::error_code& ec, std::size_t) {
    EXPECT_TRUE(Reactor::shared().isCurrent());
    got.set_value(ec ? ec.message() : buf);
  });
  ASSERT_EQ(write(fds[1], "hello", 5), 5);
  EXPECT_EQ(got.get_future().get(), "hello");
  std::promise<void> closed;
  Reactor::shared().post([&] {
    s.close();
    closed.set_value();
  });
  closed.get_future().get();
  close(fds[1]);
}

// Work run in its owner's queue on the I/O thread may sync into another
// queue whose task itself waits for the reactor: the sync runs that task on
// a worker and keeps serving the reactor meanwhile, so neither waits forever.
TEST(ReactorTest, ASyncOnTheIoThreadKeepsTheReactorServing) {
  auto owner = SerialQueue::create("test.reactor.owner");
  auto other = SerialQueue::create("test.reactor.other");
  std::promise<void> finished;
  std::thread::id otherThread, ioThread;
  bool ownerHeld = false;
  Reactor::shared().post([&] {
    ioThread = std::this_thread::get_id();
    owner->runHereOrAsync([&] {
      ownerHeld = owner->isCurrent();
      other->sync([&] {
        otherThread = std::this_thread::get_id();
        // Needs the I/O thread, which is waiting in this sync.
        std::promise<void> served;
        Reactor::shared().post([&] { served.set_value(); });
        served.get_future().wait();
      });
      finished.set_value();
    });
  });
  ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(ownerHeld);
  EXPECT_NE(otherThread, ioThread);

  // A queue declared never to wait for I/O is looked into in place there.
  auto plain = SerialQueue::create("test.reactor.plain");
  plain->setNeverWaitsForIo();
  std::promise<std::thread::id> ranOn;
  Reactor::shared().post([&] {
    owner->runHereOrAsync([&] { plain->sync([&] { ranOn.set_value(std::this_thread::get_id()); }); });
  });
  EXPECT_EQ(ranOn.get_future().get(), ioThread);
}

}  // namespace
}  // namespace plat
