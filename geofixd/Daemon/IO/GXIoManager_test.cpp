#include "geofixd/Daemon/IO/GXIoManager.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/IO/GXDataSourceBuffered.h"
#include "geofixd/Daemon/IO/testing/GXDataSourceTestSupport.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/Eventually.h"

namespace {

using gx_io_testing::LineListener;
using ::testing::HasSubstr;

// A FIFO-backed source whose close leaves it closing until the read loop has
// served it once more (it drains on close), with a blocking watch that waits
// for a byte on its own pipe.
class FifoSource : public GXDataSourceBuffered {
 public:
  FifoSource(Listener* listener, const std::string& path, GXIoManager* manager)
      : GXDataSourceBuffered(listener, path, 256, manager) {
    (void)!::pipe2(fWake, O_CLOEXEC | O_NONBLOCK);
  }
  ~FifoSource() override {
    deregister();
    forceClose();
    ::close(fWake[0]);
    ::close(fWake[1]);
  }
  int32_t start() override {
    GXMutexGuard guard(mutex());
    if (getState_nl() != kOpened) return -1;
    setState_nl(kStarted);
    return 0;
  }
  int32_t stop() override {
    GXMutexGuard guard(mutex());
    if (getState_nl() != kStarted) return 0;
    setState_nl(kStopped);
    return 0;
  }
  int32_t open() override {
    GXMutexGuard guard(mutex());
    if (getState_nl() != kClosed) return -1;
    fFd = ::open(getDevice_nl().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fFd < 0) return -1;
    setState_nl(kOpened);
    return 0;
  }
  int32_t getFileDescriptor() override {
    GXMutexGuard guard(mutex());
    return fFd;
  }
  int32_t processError() override { return 0; }
  int32_t processRead() override {
    GXMutexGuard guard(mutex());
    const ssize_t n = ::read(fFd, getReadBuffer_nl(), static_cast<size_t>(getReadBufferLength_nl()));
    return n > 0 ? processRead_nl(static_cast<uint32_t>(n)) : 0;
  }
  int32_t processWrite() override {
    GXMutexGuard guard(mutex());
    return processWrite_nl(0);
  }
  void watchBlock() override {
    pollfd p{fWake[0], POLLIN, 0};
    ::poll(&p, 1, -1);
    char byte;
    (void)!::read(fWake[0], &byte, 1);
    ++watchReturns;
  }
  void watchUnblock() override { (void)!::write(fWake[1], "u", 1); }
  // The device came back.
  void signalDevice() { (void)!::write(fWake[1], "d", 1); }
  void setSameState() {
    GXMutexGuard guard(mutex());
    setState_nl(getState_nl());
  }
  std::atomic<int> watchReturns{0};

 protected:
  int32_t close_nl() override {
    setState_nl(kClosing);
    manager()->wakeReadLoop();
    return 0;
  }
  int32_t forceClosing_nl() override {
    if (getState_nl() == kClosed) return -1;
    if (fFd >= 0) ::close(fFd);
    fFd = -1;
    setState_nl(kClosed);
    return 0;
  }

 private:
  int fFd = -1;
  int fWake[2] = {-1, -1};
};

class GXIoManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/gx_io_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  bool writeFifo(const std::string& bytes) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    const bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0) ::close(fd);
    return ok;
  }
  std::string dir, fifo;
  GXIoManager manager;
  LineListener listener;
};

TEST_F(GXIoManagerTest, StartAndStopAnswerAsTheManagerStands) {
  EXPECT_TRUE(manager.stop());  // not running: at once
  EXPECT_TRUE(manager.start());
  EXPECT_FALSE(manager.start());
  EXPECT_TRUE(manager.isRunning());
  EXPECT_TRUE(manager.stop());
  EXPECT_FALSE(manager.isRunning());
  EXPECT_TRUE(manager.stop());
  EXPECT_TRUE(manager.start());  // may run again
}

TEST_F(GXIoManagerTest, AClosedSourceIsReadOnceMoreReportedClosedAndReopened) {
  ASSERT_TRUE(manager.start());
  FifoSource source(&listener, fifo, &manager);
  listener.source = &source;
  ASSERT_TRUE(manager.watchPolling(&source));
  ASSERT_EQ(listener.events.pop(), "opened");
  ASSERT_TRUE(writeFifo("first\n"));
  ASSERT_EQ(listener.lines.pop(), "first\n");

  // Unserved while stopped; the close leaves it closing, so the read loop
  // reads it once more before it is closed.
  ASSERT_EQ(source.stop(), 0);
  ASSERT_TRUE(writeFifo("late\n"));
  ASSERT_EQ(source.close(), 0);
  EXPECT_EQ(listener.lines.pop(), "late\n");
  EXPECT_EQ(listener.events.pop(), "closed");
  // The watch loop's next poll opens it again and the listener starts it.
  EXPECT_EQ(listener.events.pop(), "opened");
  ASSERT_TRUE(writeFifo("again\n"));
  EXPECT_EQ(listener.lines.pop(), "again\n");
  EXPECT_EQ(source.close(), 0);
  EXPECT_EQ(listener.events.pop(), "closed");
  listener.source = nullptr;
}

TEST_F(GXIoManagerTest, AWatchIsStartedOnceAndItsCountKeptSafe) {
  FifoSource source(&listener, fifo, &manager);
  EXPECT_TRUE(manager.watchPolling(&source));
  EXPECT_FALSE(manager.watchPath(&source, fifo));
  EXPECT_FALSE(manager.watchPolling(&source));
  EXPECT_FALSE(manager.watchThread(&source));
  EXPECT_EQ(manager.watchKind(&source), GXIoManager::kWatchPolling);
  EXPECT_EQ(manager.pollCount(), 1);
  EXPECT_FALSE(manager.watchPolling(nullptr));

  manager.resetPollCountForTesting();
  GXLogCapture log;
  EXPECT_TRUE(manager.deregisterSource(&source));
  EXPECT_THAT(log.text(), HasSubstr("Poll count underflow!!!"));
  EXPECT_EQ(manager.pollCount(), 0);
  EXPECT_FALSE(manager.deregisterSource(&source));
}

TEST_F(GXIoManagerTest, TheSameStateIsAnErrorAndTellsNoListener) {
  FifoSource source(&listener, fifo, &manager);
  GXLogCapture log;
  source.setSameState();
  EXPECT_THAT(log.text(), HasSubstr("Trying to set the same state 'kClosed' for device '" + fifo + "'"));
  EXPECT_EQ(listener.events.size(), 0u);
}

TEST_F(GXIoManagerTest, AChangeInTheDirectoryOpensAPathWatchedSource) {
  ASSERT_TRUE(manager.start());
  const std::string later = dir + "/later";
  FifoSource source(&listener, later, &manager);
  listener.source = &source;
  ASSERT_TRUE(manager.watchPath(&source, later));
  EXPECT_EQ(manager.pollCount(), 0);  // no polling: only the change wakes it
  ASSERT_EQ(::mkfifo(later.c_str(), 0600), 0);
  EXPECT_EQ(listener.events.pop(), "opened");
  EXPECT_FALSE(manager.watchPath(nullptr, dir + "/none"));
  listener.source = nullptr;
}

TEST_F(GXIoManagerTest, ABlockingWatchOpensItsSourceAndEndsWhenRemoved) {
  ASSERT_TRUE(manager.start());
  auto source = std::make_unique<FifoSource>(&listener, fifo, &manager);
  listener.source = source.get();
  ASSERT_TRUE(manager.watchThread(source.get()));
  ASSERT_TRUE(plat::testing::eventually(
      [&] { return manager.watchKind(source.get()) == GXIoManager::kWatchThreadRunning; }));
  // The watch loop tries the thread-watched source when it starts or is
  // woken; here the device is there already.
  source->signalDevice();
  EXPECT_EQ(listener.events.pop(), "opened");
  ASSERT_TRUE(plat::testing::eventually([&] { return source->watchReturns.load() >= 1; }));
  // Stopping unblocks and parks the watch thread with the others.
  EXPECT_TRUE(manager.stop());
  ASSERT_TRUE(manager.start());
  listener.source = nullptr;
  source.reset();  // joins the watch thread
  EXPECT_EQ(manager.watchKind(nullptr), GXIoManager::kWatchNone);
}

TEST_F(GXIoManagerTest, StopParksEveryThreadAndNothingPolledMakesNoWakeups) {
  // This manager ran a polled source and was stopped; the other still runs,
  // its polled source removed and a started one left. Neither wakes in ten
  // seconds.
  {
    ASSERT_TRUE(manager.start());
    FifoSource source(&listener, fifo, &manager);
    listener.source = &source;
    ASSERT_TRUE(manager.watchPolling(&source));
    ASSERT_EQ(listener.events.pop(), "opened");
    EXPECT_TRUE(manager.stop());
    EXPECT_EQ(source.getState(), GXDataSource::kClosed);
    EXPECT_EQ(listener.events.pop(), "closed");
    listener.source = nullptr;
  }
  GXIoManager running;
  ASSERT_TRUE(running.start());
  LineListener other;
  {
    FifoSource absent(&other, dir + "/absent", &running);
    ASSERT_TRUE(running.watchPolling(&absent));
  }
  EXPECT_EQ(running.pollCount(), 0);
  const std::string later = dir + "/later";
  FifoSource started(&other, later, &running);
  other.source = &started;
  ASSERT_TRUE(running.watchPath(&started, later));
  ASSERT_EQ(::mkfifo(later.c_str(), 0600), 0);
  // The watch loop has run a pass since nothing is polled: it now waits
  // without a time-out, as the read loop does on the started source.
  ASSERT_EQ(other.events.pop(), "opened");
  ASSERT_TRUE(plat::testing::eventually([&] { return started.getState() == GXDataSource::kStarted; }));
  // A line read proves the read loop serves it; after that nothing wakes it.
  // The writer stays open until the end: its close is a directory event that
  // rightly wakes the watch loop.
  const int writer = ::open(later.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "ready\n", 6), 6);
  ASSERT_EQ(other.lines.pop(), "ready\n");
  // Each IO thread waits with no time-out, so only a source can wake it. A
  // thread names itself when it first runs, and one woken but not yet run
  // still shows its wait: the settled state is all six named, seen twice
  // with no switch in between. A further look finds every one where it was.
  std::map<int, long> start;
  ASSERT_TRUE(plat::testing::eventually([&] {
    const auto before = gx_io_testing::ioThreadSwitches();
    if (before.size() != 6u || !gx_io_testing::ioThreadsBlockedWithoutTimeout()) return false;
    start = gx_io_testing::ioThreadSwitches();
    return start == before && gx_io_testing::ioThreadsBlockedWithoutTimeout();
  }));
  EXPECT_TRUE(gx_io_testing::ioThreadsBlockedWithoutTimeout());
  EXPECT_EQ(gx_io_testing::ioThreadSwitches(), start);
  ::close(writer);
  other.source = nullptr;
}

}  // namespace
