/*
 * Runs the serial source against real descriptors (a pty, a FIFO, a plain file, a block device)
 * with a real IO manager. The manager's threads open, read and write, while the test thread waits
 * on the listener's queues of events and lines or polls for a state. Sources are locals declared
 * after their listener, so they are destroyed first. Some tests close an inner scope before
 * checking the log and events, when no IO thread can add to them any more.
 */
#include "geofixd/Daemon/IO/GXDataSourceSerial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "geofixd/Daemon/IO/GXIoManager.h"
#include "geofixd/Daemon/IO/testing/GXDataSourceTestSupport.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/TempPattern.h"

namespace {

using gx_io_testing::LineListener;
using gx_io_testing::Pty;
using ::testing::HasSubstr;

// Returns the command's standard output only; a command that can't be started gives an empty
// string.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The errno of an open of `path` by an unprivileged user (nobody), in a child.
int errnoOfUnprivilegedOpen(const std::string& path) {
  // The child makes only system calls and leaves through _exit: the manager's threads don't exist
  // in it, and a lock one of them held at the fork would stay locked.
  const pid_t child = ::fork();
  if (child == 0) {
    // The exclusive mode does not bind a privileged process, so root is given up first. The group
    // goes before the user, because afterwards the right to change it is gone. 250 marks a failure
    // to do so.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(250);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ::_exit(fd >= 0 ? 0 : errno);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // An errno such as EBUSY (16) fits in the 8 bits of an exit status; -1 means the child did not
  // exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Counts the watch loop's open attempts.
class CountedSerial : public GXDataSourceSerial {
 public:
  using GXDataSourceSerial::GXDataSourceSerial;
  // Needed here although the base destructor deregisters too: by then attempts would be gone, and
  // the watch loop could still call this open().
  ~CountedSerial() override { deregister(); }
  plat::testing::Inbox<std::chrono::steady_clock::time_point> attempts;
  int32_t open() override {
    // Recorded before the open runs, so failed attempts count as well.
    attempts.push(std::chrono::steady_clock::now());
    return GXDataSourceSerial::open();
  }
};

class GXDataSourceSerialTest : public ::testing::Test {
 protected:
  // Each test starts the manager once its sources are made, so no IO thread
  // reaches a source still being constructed.
  GXIoManager manager;
  LineListener listener;
};

TEST_F(GXDataSourceSerialTest, APtyOpensRawAt115200ForExclusiveUseAndCarriesWholeLines) {
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  // Lets any user open the path, so that the later refusal comes from exclusive mode (EBUSY) and
  // not from file permissions (EACCES).
  ASSERT_EQ(::chmod(pty.path.c_str(), 0666), 0);
  GXDataSourceSerial source(&listener, pty.path, 256, &manager);
  listener.source = &source;
  ASSERT_TRUE(manager.start());
  ASSERT_EQ(listener.events.pop(), "opened");
  // The event alone does not prove that start() has already taken effect.
  ASSERT_TRUE(plat::testing::eventually([&] { return source.getState() == GXDataSource::kStarted; }));

  const std::string settings = run("stty -a -F " + pty.path);
  EXPECT_THAT(settings, HasSubstr("speed 115200 baud"));
  EXPECT_THAT(settings, HasSubstr("min = 1;"));
  EXPECT_THAT(settings, HasSubstr("time = 0;"));
  std::set<std::string> words;
  // Compared as whole words, because "clocal" is also found inside "-clocal".
  std::istringstream in(settings);
  for (std::string word; in >> word;) words.insert(word);
  for (const char* word : {"cs8", "cread", "clocal", "-icanon", "-echo", "-isig", "-iexten", "-opost", "-ixon"})
    EXPECT_EQ(words.count(word), 1u) << word;
  EXPECT_EQ(errnoOfUnprivilegedOpen(pty.path), EBUSY);

  // The same sentences, written in pieces of 1 to 300 bytes.
  std::string text;
  std::vector<std::string> sent;
  for (int i = 0; i < 60; ++i) {
    sent.push_back(gx_io_testing::nmeaSentence(i));
    text += sent.back();
  }
  // A fixed seed gives the same pieces on every run. The first step yields 3429651764, whose upper
  // 16 bits are 52332; modulo 300 plus 1 that makes 133 bytes. Pieces above 256 can't fit into the
  // source's buffer in one read.
  uint32_t seed = 7;
  for (size_t at = 0; at < text.size();) {
    seed = seed * 1103515245u + 12345u;
    const size_t piece = std::min<size_t>(1 + (seed >> 16) % 300, text.size() - at);
    ASSERT_TRUE(pty.writeAll(std::string_view(text).substr(at, piece)));
    at += piece;
  }
  for (const auto& expected : sent) ASSERT_EQ(listener.lines.pop(), expected);
}

TEST_F(GXDataSourceSerialTest, AWriteRequestSendsWhatTheListenerHasInChunksOfTheBuffer) {
  // The listener hands out 600 bytes: three chunks of at most 256.
  class Writer : public LineListener {
   public:
    std::string pending;
    // Guards pending, which the test thread fills and the manager's write thread drains.
    std::mutex mutex;
    int32_t getWriteData(uint8_t* buffer, int32_t capacity) override {
      std::lock_guard<std::mutex> guard(mutex);
      const size_t n = std::min(pending.size(), static_cast<size_t>(capacity));
      std::memcpy(buffer, pending.data(), n);
      // What was handed out is removed, so the call after the last chunk answers 0 and ends the
      // source's write loop.
      pending.erase(0, n);
      return static_cast<int32_t>(n);
    }
  } writer;
  Pty pty;
  GXDataSourceSerial source(&writer, pty.path, 256, &manager);
  writer.source = &source;
  ASSERT_TRUE(manager.start());
  ASSERT_EQ(writer.events.pop(), "opened");
  ASSERT_TRUE(plat::testing::eventually([&] { return source.getState() == GXDataSource::kStarted; }));
  std::string expected;
  for (int i = 0; expected.size() < 600; ++i) expected += gx_io_testing::nmeaSentence(i);
  // Cut to exactly 600, which makes chunks of 256, 256 and 88 bytes; the last sentence may be
  // broken off.
  expected.resize(600);
  {
    std::lock_guard<std::mutex> guard(writer.mutex);
    writer.pending = expected;
  }
  ASSERT_EQ(source.requestWrite(), 0);
  std::string received;
  char buffer[700];
  // The master may hand over the bytes in any number of pieces, so they are gathered until all
  // have come, waiting at most 30 seconds for each.
  while (received.size() < expected.size()) {
    pollfd p{pty.master, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    received.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(received, expected);  // raw: no CR/LF translation on the way out
  // The bytes can arrive before the write thread has finished its call, so the flag may clear a
  // little later.
  EXPECT_TRUE(plat::testing::eventually([&] { return !source.isWritePending(); }));
  // Cleared while the source still exists, so the listener isn't left with a pointer to a
  // destroyed one.
  writer.source = nullptr;
}

TEST_F(GXDataSourceSerialTest, AMissingDeviceIsLoggedAndTriedAgainAboutOnceASecond) {
  const std::string path = "/nonexistent-gx-device/ttyNMEA";
  GXLogCapture log;
  {
    CountedSerial source(&listener, path, 256, &manager);
    ASSERT_TRUE(manager.start());
    auto first = source.attempts.pop();
    auto second = source.attempts.pop();
    auto third = source.attempts.pop();
    // An attempt that never came would leave its value empty, and the comparisons below read all
    // three.
    ASSERT_TRUE(first && second && third);
    // The watch loop waits out its second between tries, not spinning.
    EXPECT_GE(*second - *first, std::chrono::milliseconds(900));
    EXPECT_GE(*third - *second, std::chrono::milliseconds(900));
    EXPECT_EQ(source.getState(), GXDataSource::kClosed);
  }
  EXPECT_THAT(log.text(), HasSubstr("failed to open device \"" + path + "\" with fd -1"));
  // Failed opens leave the source in kClosed, and reaching that state from kUnknown is not
  // reported, so neither "opened" nor "closed" may appear.
  EXPECT_EQ(listener.events.size(), 0u);
  EXPECT_EQ(manager.pollCount(), 0);
}

TEST_F(GXDataSourceSerialTest, AFifoOrAPlainFileOpensWithoutLineSettings) {
  char pattern[] = "/tmp/gx_serial_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;

  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Started before the sources exist, unlike in the other tests, so a source can open before
  // listener.source is set. That is why start() is also called by hand below; if the listener was
  // quicker, the extra call just answers -1.
  ASSERT_TRUE(manager.start());
  {
    GXDataSourceSerial source(&listener, fifo, 256, &manager);
    listener.source = &source;
    ASSERT_EQ(listener.events.pop(), "opened");
    source.start();  // in case it opened before the listener knew it
    ASSERT_EQ(source.getState(), GXDataSource::kStarted);
    // Opening a FIFO for writing alone waits for a reader; the source already has it open, so this
    // returns at once.
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // Two lines of 7 bytes in one write: the listener has to be offered the rest after taking the
    // first.
    ASSERT_EQ(::write(writer, "$A*00\r\n$B*00\r\n", 14), 14);
    EXPECT_EQ(listener.lines.pop(), "$A*00\r\n");
    EXPECT_EQ(listener.lines.pop(), "$B*00\r\n");
    ::close(writer);
    listener.source = nullptr;
  }
  // Due by now at the latest, since the source's destructor closes it.
  EXPECT_EQ(listener.events.pop(), "closed");

  // A plain file is read to its end, and its end closes the source.
  const std::string file = dir + "/recorded.nmea";
  // The temporary stream is flushed and closed at the end of this statement, before the source
  // opens the file.
  std::ofstream(file) << "$C*00\r\n$D*00\r\n";
  {
    GXDataSourceSerial source(&listener, file, 256, &manager);
    listener.source = &source;
    ASSERT_EQ(listener.events.pop(), "opened");
    source.start();
    EXPECT_EQ(listener.lines.pop(), "$C*00\r\n");
    EXPECT_EQ(listener.lines.pop(), "$D*00\r\n");
    EXPECT_EQ(listener.events.pop(), "closed");
    const auto closed = std::chrono::steady_clock::now();
    // Read again at the next poll, not at once over and over.
    EXPECT_EQ(listener.events.pop(), "opened");
    // A loose lower bound: the wait runs from one poll to the next, and opening and reading have
    // used up part of it before the close.
    EXPECT_GE(std::chrono::steady_clock::now() - closed, std::chrono::milliseconds(400));
    // A new open starts at the beginning of the file, so the first line comes again.
    EXPECT_EQ(listener.lines.pop(), "$C*00\r\n");
    listener.source = nullptr;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(GXDataSourceSerialTest, APathToADiskIsRefused) {
  // Tries the device directly first. If it can't be opened at all, the source would fail at its
  // own open and never reach the check of the file type.
  const int probe = ::open("/dev/loop0", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (probe < 0) GTEST_SKIP() << "no block device to open here";
  ::close(probe);
  char pattern[] = "/tmp/gx_serial_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  // A link named like a serial line shows that the check goes by what was opened, not by the
  // path's name.
  const std::string link = std::string(pattern) + "/ttyGPS";
  ASSERT_EQ(::symlink("/dev/loop0", link.c_str()), 0);
  GXLogCapture log;
  {
    CountedSerial source(&listener, link, 256, &manager);
    ASSERT_TRUE(manager.start());
    ASSERT_TRUE(source.attempts.pop());
    // The second attempt shows that the first open has returned, so its refusal is logged and the
    // source was left closed, ready to be tried again.
    ASSERT_TRUE(source.attempts.pop());
    EXPECT_EQ(source.getState(), GXDataSource::kClosed);
  }
  EXPECT_THAT(log.text(), HasSubstr("\"" + link + "\" is not a character device, FIFO or plain file"));
  EXPECT_EQ(listener.events.size(), 0u);
  std::filesystem::remove_all(pattern);
}

}  // namespace
