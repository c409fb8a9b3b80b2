/*
 * Checks the read buffer's bookkeeping without a device or IO threads. The test thread feeds bytes
 * into a 256-byte source, whose listener answers each offer by a policy the test supplies and
 * records what it was offered. A table compares the counters, the result and the log after a
 * series of feeds; a second test cuts lines into uneven pieces and expects them back whole.
 */
#include "geofixd/Daemon/IO/GXDataSourceBuffered.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/IO/GXIoManager.h"
#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Answers what the policy makes of each offer, and records the offers.
class PolicyListener : public GXDataSource::Listener {
 public:
  // Must be set before the first feed, as calling an empty std::function throws. The view it gets
  // points into the last entry of offers, not into the source's buffer.
  std::function<int32_t(std::string_view)> policy;
  std::vector<std::string> offers;
  int32_t sourceOpened() override { return 0; }
  int32_t sourceClosed() override { return 0; }
  int32_t handleReadData(const uint8_t* bytes, int32_t count) override {
    offers.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    return policy(offers.back());
  }
  int32_t getWriteData(uint8_t*, int32_t) override { return 0; }
};

// A buffered source fed by the test instead of a device.
class FedSource : public GXDataSourceBuffered {
 public:
  // 256 bytes put the point where kept bytes are moved at 192, which the table's numbers are built
  // around.
  FedSource(Listener* listener, GXIoManager* manager) : GXDataSourceBuffered(listener, "fed", 256, manager) {}
  ~FedSource() override { deregister(); }
  // Stores what fits (as a read would) and hands it on.
  int32_t feed(std::string_view bytes) {
    GXMutexGuard guard(mutex());
    // Bytes beyond the room are cut off without notice. After 200 kept bytes a feed of 100 stores
    // only 56, which fills the buffer exactly.
    const size_t n = std::min(bytes.size(), static_cast<size_t>(getReadBufferLength_nl()));
    std::memcpy(getReadBuffer_nl(), bytes.data(), n);
    return processRead_nl(static_cast<uint32_t>(n));
  }
  int32_t start() override { return -1; }
  int32_t stop() override { return 0; }
  int32_t open() override { return -1; }
  int32_t getFileDescriptor() override { return -1; }
  int32_t processError() override { return 0; }
  int32_t processRead() override { return 0; }
  int32_t processWrite() override { return 0; }
};

// The count includes the newline, so the next offer begins with the next line; 0 leaves a partial
// line in the buffer.
int32_t wholeLine(std::string_view offer) {
  const size_t end = offer.find('\n');
  return end == std::string_view::npos ? 0 : static_cast<int32_t>(end + 1);
}

// The length counts the newline and must be at least 1, because length - 1 is unsigned.
std::string line(size_t length) { return std::string(length - 1, 'x') + "\n"; }

// One row: the feeds in order, then what is expected after the last of them. lastResult is the
// last feed's answer alone, while offers and overflow cover the whole row: feeding 256 bytes
// without a newline and then a 45-byte line ends in 0, yet the overflow was logged.
struct BufferCase {
  const char* name;
  std::vector<std::string> feeds;
  std::function<int32_t(std::string_view)> policy;
  int32_t lastResult;
  uint32_t offset, length;
  int32_t free;
  size_t offers;
  bool overflow;
};

TEST(GXDataSourceBufferedTable, KeepsMovesAndDropsAsTheBufferFills) {
  const std::vector<BufferCase> cases = {
      {"a 100-byte partial line stays", {std::string(100, 'p')}, wholeLine, 0, 0, 100, 156, 1, false},
      {"a partial ending below 192 stays in place", {line(50) + std::string(100, 'p')}, wholeLine, 0, 50, 100, 106, 2,
       false},
      {"a partial ending at 192 moves to the start", {line(92) + std::string(100, 'p')}, wholeLine, 0, 0, 100, 156, 2,
       false},
      {"a partial ending beyond 192 moves to the start", {line(150) + std::string(60, 'p')}, wholeLine, 0, 0, 60, 196,
       2, false},
      {"a line over 256 bytes fills the buffer and is dropped", {std::string(200, 'l'), std::string(100, 'l')},
       wholeLine, -1, 0, 0, 256, 2, true},
      {"the rest of a dropped line starts afresh", {std::string(256, 'l'), std::string(44, 'l') + "\n"}, wholeLine, 0,
       0, 0, 256, 2, true},
      {"consuming everything returns the buffer to its start", {line(10) + line(20) + line(30)}, wholeLine, 0, 0, 0,
       256, 3, false},
      {"a listener taking part is called again at once", {std::string(10, 'b')},
       [](std::string_view o) { return static_cast<int32_t>(std::min<size_t>(3, o.size())); }, 0, 0, 0, 256, 4, false},
      {"calls stop when the listener takes nothing", {line(2) + line(2) + "zz"}, wholeLine, 0, 4, 2, 250, 3, false},
      {"a listener claiming more than it was given took it all", {std::string(10, 'c')},
       [](std::string_view o) { return static_cast<int32_t>(o.size()) + 100; }, 0, 0, 0, 256, 1, false},
  };
  // Never started, so no IO thread competes with the test for the source.
  GXIoManager manager;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PolicyListener listener;
    listener.policy = c.policy;
    // A fresh source and listener for each row, so no counters or offers carry over.
    FedSource source(&listener, &manager);
    GXLogCapture log;
    int32_t result = 0;
    for (const auto& bytes : c.feeds) result = source.feed(bytes);
    const std::string text = log.text();
    EXPECT_EQ(result, c.lastResult);
    EXPECT_EQ(source.readOffset(), c.offset);
    EXPECT_EQ(source.readLength(), c.length);
    EXPECT_EQ(source.readFree(), c.free);
    // Holds after a drop as well, since dropping returns the whole buffer to free room.
    EXPECT_EQ(source.readOffset() + source.readLength() + static_cast<uint32_t>(source.readFree()), 256u);
    EXPECT_EQ(listener.offers.size(), c.offers);
    EXPECT_EQ(source.hasReadData(), c.length != 0);
    if (c.overflow)
      EXPECT_THAT(text, HasSubstr("\"fed\": Out of buffer space!"));
    else
      EXPECT_THAT(text, Not(HasSubstr("Out of buffer space")));
  }
}

TEST(GXDataSourceBufferedTable, ALineSplitAcrossReadsReachesTheListenerWhole) {
  GXIoManager manager;
  PolicyListener listener;
  std::vector<std::string> lines;
  // Collects what is consumed rather than what is offered: a partial line is offered again with
  // each new piece and would show up several times.
  listener.policy = [&](std::string_view o) {
    const int32_t n = wholeLine(o);
    if (n > 0) lines.emplace_back(o.substr(0, static_cast<size_t>(n)));
    return n;
  };
  // Declared after the manager and the listener, so it is destroyed before both.
  FedSource source(&listener, &manager);
  const std::string text = line(80) + line(120) + line(60) + line(200) + line(5);
  // Pieces of 1 to 97 bytes, each no more than the room there is, as a read.
  for (size_t at = 0, piece = 1; at < text.size(); piece = piece % 97 + 13) {
    // Clipped here because feed would drop the excess while the loop still stepped past it. The
    // room is at least 1 after every feed, so the loop always advances; the sizes begin 1, 14, 27,
    // 40.
    const size_t n = std::min(piece, static_cast<size_t>(source.readFree()));
    source.feed(std::string_view(text).substr(at, n));
    at += n;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{line(80), line(120), line(60), line(200), line(5)}));
  EXPECT_EQ(source.readLength(), 0u);
}

}  // namespace
