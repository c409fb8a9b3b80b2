#include "platform/media/StreamSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/AssetCache.h"
#include "platform/media/testing/MediaServer.h"
#include "platform/media/testing/TempFolder.h"
#include "platform/testing/Eventually.h"

namespace plat::media {
namespace {

namespace fs = std::filesystem;
using plat::testing::eventually;

char byteAt(size_t i) { return static_cast<char>((i * 131 + i / 7) & 0xff); }

void writeBody(const fs::path& p, size_t n) {
  std::string body(n, '\0');
  for (size_t i = 0; i < n; ++i) body[i] = byteAt(i);
  std::ofstream(p, std::ios::binary) << body;
}

// How many of the bytes in [from, from + n) are not the resource's.
size_t wrongBytes(const char* bytes, size_t n, size_t from) {
  size_t wrong = 0;
  for (size_t i = 0; i < n; ++i) wrong += bytes[i] != byteAt(from + i);
  return wrong;
}

// Far more than a transfer keeps in flight, so the body is still arriving
// whenever a source lets go of its transfer.
constexpr size_t kBodyBytes = 4 << 20;

// A source that lets go of a running transfer (a seek elsewhere, or the
// source's end) may still be sent that transfer's last events, its failure
// among them. They must not stay queued for a reader that is gone: a queued
// event holds its transfer, and the transfer the queue, so neither would
// ever be freed (the leak checker of the test build fails the test then).
TEST(StreamSource, AnHttpSourceLettingGoOfItsTransferMidBodyKeepsNothingAlive) {
  testing::TempFolder folder("stream_source");
  {
    std::string body(kBodyBytes, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = byteAt(i);
    std::ofstream(folder.path / "big.bin", std::ios::binary) << body;
  }
  testing::MediaServer server(folder.path.string());
  const StreamTarget target{StreamTarget::Kind::kHttp, server.url("big.bin")};
  for (int round = 0; round < 60; ++round) {
    auto source = StreamSource::open(target, StreamSource::Options{});
    ASSERT_TRUE(source.ok()) << source.status().toString();
    StreamSource& s = **source;
    EXPECT_EQ(s.size(), static_cast<int64_t>(kBodyBytes));
    char c = 0;
    ASSERT_EQ(s.read(&c, 1), 1);
    EXPECT_EQ(c, byteAt(0));
    const int64_t far = static_cast<int64_t>(kBodyBytes / 2 + round);
    ASSERT_EQ(s.seek(far), far);
    ASSERT_EQ(s.read(&c, 1), 1);
    EXPECT_EQ(c, byteAt(static_cast<size_t>(far)));
  }
}

// A cancelled source is done with: neither its open nor a read after a seek
// (the core reads on after a failed read) starts a transfer. One started and
// let go at once may or may not reach the host, so a few rounds are made.
TEST(StreamSource, ACancelledHttpSourceStartsNoTransfer) {
  testing::TempFolder folder("stream_source");
  writeBody(folder.path / "a.bin", 256 << 10);
  testing::MediaServer server(folder.path.string());
  const StreamTarget target{StreamTarget::Kind::kHttp, server.url("a.bin")};
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    auto prepared = StreamSource::prepare(target, StreamSource::Options{});
    ASSERT_TRUE(prepared.ok()) << prepared.status().toString();
    (*prepared)->cancel();
    EXPECT_FALSE((*prepared)->openNow().ok());

    auto opened = StreamSource::open(target, StreamSource::Options{});
    ASSERT_TRUE(opened.ok()) << opened.status().toString();
    StreamSource& s = **opened;
    s.cancel();
    const int64_t far = (128 << 10) + round;
    ASSERT_EQ(s.seek(far), far);
    char c = 0;
    EXPECT_LT(s.read(&c, 1), 0);
  }
  ASSERT_TRUE(server.caughtUp());
  // Only the opens that were not cancelled first.
  EXPECT_EQ(server.requests(), std::vector<std::string>(kRounds, "GET /a.bin -"));
}

// A paused player suspends its sources and lifts the suspension again on a
// seek, often before the reading thread has run. A read waiting for a
// transfer that a suspension let go of must see that and ask again, however
// quickly the suspension ended. The server sends 16 KiB of each range and
// then holds the rest back, so each suspension finds the read waiting.
TEST(StreamSource, AReadOutlastsSuspensionsLiftedAtOnce) {
  constexpr size_t kBytes = 256 << 10;
  testing::TempFolder folder("stream_source");
  {
    std::string body(kBytes, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = byteAt(i);
    std::ofstream(folder.path / "big.bin", std::ios::binary) << body;
  }
  testing::MediaServer server(folder.path.string());
  auto source = StreamSource::open({StreamTarget::Kind::kHttp, server.url("stall/big.bin")}, StreamSource::Options{});
  ASSERT_TRUE(source.ok()) << source.status().toString();
  StreamSource& s = **source;

  std::atomic<bool> done{false};
  size_t got = 0;
  bool intact = true;
  std::thread reader([&] {
    char buffer[8192];
    while (got < kBytes) {
      int64_t n = s.read(buffer, sizeof buffer);
      if (n <= 0) break;
      for (int64_t i = 0; i < n; ++i) intact = intact && buffer[i] == byteAt(got + size_t(i));
      got += size_t(n);
    }
    done = true;
  });
  // Each suspension ends the transfer; the read's next request shows it woke.
  size_t requests = server.requests().size();
  while (!done) {
    s.suspend();
    s.resume();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && server.requests().size() == requests) {
      if (std::chrono::steady_clock::now() > deadline) {
        // The reader sleeps for good, and nothing can wake it to be joined.
        std::fprintf(stderr, "a read stayed asleep after a suspension was lifted\n");
        std::abort();
      }
      std::this_thread::yield();
    }
    requests = server.requests().size();
  }
  reader.join();
  EXPECT_EQ(got, kBytes);
  EXPECT_TRUE(intact);
}

// With a stall time-out, a host that goes quiet fails the wait for it once
// the clock reaches the time-out: before its head (the open) or in the middle
// of the body (a read). Whatever the host sends starts the count again.
TEST(StreamSource, AStallTimeOutFailsTheWaitForAQuietHost) {
  constexpr size_t kBytes = 1 << 20;
  constexpr double kStall = 20;
  testing::TempFolder folder("stream_source");
  writeBody(folder.path / "big.bin", kBytes);
  testing::MediaServer server(folder.path.string());
  ManualClock clock;
  StreamSource::Options options;
  options.stallTimeoutSeconds = kStall;
  auto queue = SerialQueue::create("stream-source-test.waits");
  auto inBackground = [&](std::function<void()> wait) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    queue->async([wait, done] {
      wait();
      *done = true;
    });
    return done;
  };
  // A source on /stall/, its first 16 KiB read: the host holds the rest back.
  auto stalled = [&]() -> std::shared_ptr<StreamSource> {
    auto source = StreamSource::open({StreamTarget::Kind::kHttp, server.url("stall/big.bin")}, options);
    if (!source.ok()) return nullptr;
    std::vector<char> buffer(8192);
    for (size_t at = 0; at < 16384;) {
      int64_t n = (*source)->read(buffer.data(), buffer.size());
      if (n <= 0) return nullptr;
      at += size_t(n);
    }
    return std::shared_ptr<StreamSource>(std::move(*source));
  };
  // One read in the background; `got` is what it returned.
  auto readInBackground = [&](std::shared_ptr<StreamSource> source, std::shared_ptr<std::atomic<int64_t>> got) {
    return inBackground([source, got] {
      char buffer[8192];
      *got = source->read(buffer, sizeof buffer);
    });
  };
  // The wait goes on just short of the time-out and ends once it is reached.
  auto endsAtTheTimeOut = [&](const std::shared_ptr<std::atomic<bool>>& done) {
    clock.advance(kStall - 0.1);
    EXPECT_FALSE(*done);
    clock.advance(0.1);
    return eventually([&] { return done->load(); });
  };

  {
    SCOPED_TRACE("no head");
    auto opened = std::make_shared<Status>();
    auto done = inBackground([opened, options, url = server.url("silent/big.bin")] {
      *opened = StreamSource::open({StreamTarget::Kind::kHttp, url}, options).status();
    });
    ASSERT_TRUE(eventually([&] { return server.requests().size() == 1; }));
    ASSERT_TRUE(endsAtTheTimeOut(done));
    EXPECT_EQ(opened->code(), StatusCode::kDeadlineExceeded) << opened->toString();
  }
  {
    SCOPED_TRACE("mid-body");
    auto source = stalled();
    ASSERT_TRUE(source);
    auto got = std::make_shared<std::atomic<int64_t>>(0);
    ASSERT_TRUE(endsAtTheTimeOut(readInBackground(source, got)));
    EXPECT_LT(*got, 0);
  }
  {
    SCOPED_TRACE("the rest sent before the time-out");
    auto source = stalled();
    ASSERT_TRUE(source);
    auto got = std::make_shared<std::atomic<int64_t>>(0);
    auto done = readInBackground(source, got);
    clock.advance(kStall - 5);
    std::ofstream(folder.path / "release") << "";
    ASSERT_TRUE(eventually([&] { return done->load(); }));
    ASSERT_GT(*got, 0);
    // Past the first count's end, within the one the bytes started.
    clock.advance(10);
    size_t at = 16384 + size_t(got->load());
    std::vector<char> buffer(65536);
    int64_t n = 0;
    while ((n = source->read(buffer.data(), buffer.size())) > 0) at += size_t(n);
    EXPECT_EQ(at, kBytes) << "last read " << n;
  }
}

// A read after a suspension asks for the range at its place. An answer that
// is not that range (the whole body, an error page of a signed URL that
// expired meanwhile, a range starting elsewhere) has none of its bytes read
// as media nor cached.
TEST(StreamSource, AnAnswerThatIsNotTheAskedRangeIsNeverReadAsItsBytes) {
  for (const char* mode : {"slownorange", "expire", "shifted"}) {
    SCOPED_TRACE(mode);
    testing::TempFolder folder("stream_source");
    constexpr size_t kBytes = 1 << 20;
    writeBody(folder.path / "big.bin", kBytes);
    testing::MediaServer server(folder.path.string());
    const std::string url = server.url(std::string(mode) + "/big.bin");
    auto cache = AssetCache::open((folder.path / "cache").string(), {8 << 20, 16 << 20});
    StreamSource::Options options;
    options.cache = cache;
    auto source = StreamSource::open({StreamTarget::Kind::kHttp, url}, options);
    ASSERT_TRUE(source.ok()) << source.status().toString();
    StreamSource& s = **source;
    std::vector<char> buffer(8192);
    size_t at = 0;
    while (at < 16384) {
      int64_t n = s.read(buffer.data(), buffer.size());
      ASSERT_GT(n, 0);
      at += size_t(n);
    }
    s.suspend();
    s.resume();
    for (int i = 0; i < 4; ++i) {
      int64_t n = s.read(buffer.data(), buffer.size());
      if (n <= 0) continue;
      EXPECT_EQ(wrongBytes(buffer.data(), size_t(n), at), 0u) << "of " << n << " bytes read at " << at;
      at += size_t(n);
    }
    std::string kept(size_t(cache->entry(url)->cachedBytes), '\0');
    cache->read(url, 0, kept.data(), kept.size());
    EXPECT_EQ(wrongBytes(kept.data(), kept.size(), 0), 0u) << "of " << kept.size() << " cached bytes";
  }
}

// A transfer that ends short of the resource's known length (a 206 of less
// than the open range asked, a body the server cut off) is not the end: the
// rest is asked for again.
TEST(StreamSource, ATransferEndingShortOfTheLengthIsReadOnToTheEnd) {
  struct Case {
    const char* mode;
    int64_t offset;
  };
  for (const Case& c : {Case{"cap", 1000}, Case{"drop", 0}}) {
    SCOPED_TRACE(c.mode);
    testing::TempFolder folder("stream_source");
    constexpr size_t kBytes = 1 << 20;
    writeBody(folder.path / "big.bin", kBytes);
    testing::MediaServer server(folder.path.string());
    auto source = StreamSource::open({StreamTarget::Kind::kHttp, server.url(std::string(c.mode) + "/big.bin")}, {});
    ASSERT_TRUE(source.ok()) << source.status().toString();
    StreamSource& s = **source;
    EXPECT_EQ(s.size(), int64_t(kBytes));
    ASSERT_EQ(s.seek(c.offset), c.offset);
    std::vector<char> buffer(16384);
    size_t at = size_t(c.offset);
    int64_t n = 0;
    while ((n = s.read(buffer.data(), buffer.size())) > 0) {
      ASSERT_EQ(wrongBytes(buffer.data(), size_t(n), at), 0u) << "at " << at;
      at += size_t(n);
    }
    EXPECT_EQ(at, kBytes) << "last read " << n;
  }
}

// The same URL may name other bytes later (an episode published again with
// other inserted content): a cached prefix of the old bytes is never
// continued with the new ones, and does not stay to be read again. A
// resource now shorter than the prefix answers the rest's range with a 416;
// once the prefix is gone the new bytes play whole.
TEST(StreamSource, ACachedPrefixIsNeverContinuedWithAResourceOfAnotherLength) {
  constexpr size_t kBytes = 1 << 20;
  constexpr size_t kKept = 256 << 10;
  for (size_t newBytes : {kBytes + 5000, kKept / 2}) {
    SCOPED_TRACE(newBytes);
    testing::TempFolder folder("stream_source");
    writeBody(folder.path / "big.bin", kBytes);
    testing::MediaServer server(folder.path.string());
    const std::string url = server.url("big.bin");
    StreamSource::Options options;
    options.cache = AssetCache::open((folder.path / "cache").string(), {kKept, 4 << 20});
    std::vector<char> buffer(65536);
    {
      auto first = StreamSource::open({StreamTarget::Kind::kHttp, url}, options);
      ASSERT_TRUE(first.ok()) << first.status().toString();
      while ((*first)->read(buffer.data(), buffer.size()) > 0) {
      }
    }
    ASSERT_EQ(options.cache->entry(url)->cachedBytes, kKept);
    std::ofstream(folder.path / "big.bin", std::ios::binary | std::ios::trunc) << std::string(newBytes, 'Z');
    auto second = StreamSource::open({StreamTarget::Kind::kHttp, url}, options);
    ASSERT_TRUE(second.ok()) << second.status().toString();
    std::string got;
    for (int64_t n = 0; (n = (*second)->read(buffer.data(), buffer.size())) > 0;) got.append(buffer.data(), size_t(n));
    const bool old = got.size() >= kKept && wrongBytes(got.data(), kKept, 0) == 0;
    EXPECT_FALSE(old && got.size() > kKept) << "read " << got.size() << " bytes: the old cached prefix, then new ones";
    EXPECT_FALSE(options.cache->entry(url) && options.cache->entry(url)->totalLength == int64_t(kBytes))
        << "the old prefix is still cached";
    auto third = StreamSource::open({StreamTarget::Kind::kHttp, url}, options);
    ASSERT_TRUE(third.ok()) << third.status().toString();
    got.clear();
    for (int64_t n = 0; (n = (*third)->read(buffer.data(), buffer.size())) > 0;) got.append(buffer.data(), size_t(n));
    EXPECT_EQ(got, std::string(newBytes, 'Z')) << "read " << got.size() << " bytes";
  }
}

// A server that ignores byte ranges answers every request with the whole
// body: the read after the cached prefix passes over its start instead of
// ending there.
TEST(StreamSource, AServerWithoutRangesIsReadOnPastACachedPrefix) {
  testing::TempFolder folder("stream_source");
  constexpr size_t kBytes = 1 << 20;
  constexpr size_t kKept = 256 << 10;
  writeBody(folder.path / "big.bin", kBytes);
  testing::MediaServer server(folder.path.string());
  const std::string url = server.url("norange/big.bin");
  StreamSource::Options options;
  options.cache = AssetCache::open((folder.path / "cache").string(), {kKept, 4 << 20});
  for (int play = 0; play < 2; ++play) {
    SCOPED_TRACE(play == 0 ? "first play" : "second play");
    auto source = StreamSource::open({StreamTarget::Kind::kHttp, url}, options);
    ASSERT_TRUE(source.ok()) << source.status().toString();
    std::vector<char> buffer(65536);
    size_t at = 0;
    int64_t n = 0;
    while ((n = (*source)->read(buffer.data(), buffer.size())) > 0) {
      ASSERT_EQ(wrongBytes(buffer.data(), size_t(n), at), 0u) << "at " << at;
      at += size_t(n);
    }
    EXPECT_EQ(at, kBytes) << "last read " << n;
    ASSERT_EQ(options.cache->entry(url)->cachedBytes, kKept);
  }
}

}  // namespace
}  // namespace plat::media
