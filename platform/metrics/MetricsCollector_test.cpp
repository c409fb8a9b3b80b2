// The collector on a real sink file under a private root: entries decoded
// back field by field, eight threads submitting at once, rotation at 4 MiB,
// a full disk, the component rule, and queries through the system-wide notification.
#include "platform/metrics/MetricsCollector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/Files.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::MetricsCollector;
namespace fs = std::filesystem;

// One decoded entry. A body without a given field leaves its default of zero or empty; if a body
// held several length-delimited fields, the last would win.
struct Entry {
  uint32_t identifier = 0;
  uint64_t milliseconds = 0;
  uint32_t field = 0;
  std::string message;
};

// Reads a base-128 varint, low seven bits first: AC 02 gives 0x2C | (2 << 7) = 300. False when the
// input ends while the high bit still announces another byte, or after ten such bytes; `at` has
// moved past the bytes read even then.
bool readVarint(const std::string& b, size_t& at, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64 && at < b.size(); shift += 7) {
    const auto byte = static_cast<uint8_t>(b[at++]);
    // Widened before the shift: from the fifth group on, the shift would not fit an int.
    v |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

// The MetricLog file as entries; false on any byte that does not fit.
bool decode(const std::string& bytes, std::vector<Entry>& out) {
  size_t at = 0;
  while (at < bytes.size()) {
    uint64_t tag = 0, length = 0;
    // The outer tag is 10: field 1, wire type 2 (length-delimited). Any other tag ends the
    // decoding, so stray bytes between entries fail the test.
    if (!readVarint(bytes, at, tag) || tag != ((1 << 3) | 2) || !readVarint(bytes, at, length)) return false;
    // Compared by subtraction because `at` cannot exceed the size, while at + length could wrap
    // for a huge length.
    if (length > bytes.size() - at) return false;
    const std::string body = bytes.substr(at, length);
    at += length;
    Entry e;
    size_t p = 0;
    while (p < body.size()) {
      uint64_t t = 0, v = 0;
      if (!readVarint(body, p, t)) return false;
      // The low three bits are the wire type, the rest the field number. Varint fields other than
      // 1 and 2 are read and ignored; wire types other than 0 and 2 fail.
      if ((t & 7) == 0) {
        if (!readVarint(body, p, v)) return false;
        if ((t >> 3) == 1) e.identifier = static_cast<uint32_t>(v);
        if ((t >> 3) == 2) e.milliseconds = v;
      } else if ((t & 7) == 2) {
        if (!readVarint(body, p, v) || v > body.size() - p) return false;
        e.field = static_cast<uint32_t>(t >> 3);
        e.message = body.substr(p, v);
        p += v;
      } else {
        return false;
      }
    }
    out.push_back(e);
  }
  return true;
}

// A file that cannot be read comes back as an empty string, which decode() accepts as zero
// entries. Tests therefore check the entry count too, not just decode()'s result.
std::string readFile(const std::string& path) {
  plat::StatusOr<std::vector<uint8_t>> bytes = plat::files::readAll(path);
  if (!bytes.ok()) return {};
  return std::string(bytes->begin(), bytes->end());
}

class MetricsCollectorTest : public ::testing::Test {
 protected:
  // Declared before `cache`, whose initializer calls it: members are initialized in declaration
  // order.
  plat::testing::ScopedPlatformRoot root;
  std::string cache = root.path("/cache");

  // Opens a collector for component 0x000A, the upper half of identifiers such as 0xA0003 (0xA0003
  // >> 16 is 0xA). A failure is recorded with EXPECT, since ASSERT cannot return from a non-void
  // function, and gives null, so callers assert on the pointer before using it.
  std::unique_ptr<MetricsCollector> open() {
    fs::create_directories(cache);
    auto collector = MetricsCollector::open(0x000A, cache);
    EXPECT_TRUE(collector.ok()) << collector.status().toString();
    return collector.ok() ? std::move(collector).value() : nullptr;
  }
};

TEST_F(MetricsCollectorTest, EntriesCarryIdentifierTimeAndMessageField) {
  auto collector = open();
  ASSERT_NE(collector, nullptr);
  EXPECT_EQ(collector->sinkPath(), cache + "/metrics/submissions.pb");
  auto container = collector->newContainer(0xA0003);
  ASSERT_TRUE(container.ok());
  // This time needs more than 32 bits, so a truncated timestamp would show.
  ASSERT_TRUE((*container)->store(std::string("\x08\x01", 2), 978307200000ull).ok());
  ASSERT_TRUE(collector->submit(**container).ok());

  std::vector<Entry> entries;
  ASSERT_TRUE(decode(readFile(collector->sinkPath()), entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].identifier, 0xA0003u);
  EXPECT_EQ(entries[0].milliseconds, 978307200000ull);
  // Field 103 with wire type 2 makes the tag 826, stored as the two bytes BA 06, so the decoder
  // has to take tags as varints and not as single bytes.
  EXPECT_EQ(entries[0].field, 103u);
  EXPECT_EQ(entries[0].message, std::string("\x08\x01", 2));
}

TEST_F(MetricsCollectorTest, RefusesOtherComponentsAndEmptyContainers) {
  auto collector = open();
  ASSERT_NE(collector, nullptr);
  EXPECT_EQ(collector->newContainer(0xB0001).status().code(), plat::StatusCode::kInvalidArgument);
  // The component is right here, but nothing was stored: submit refuses for that reason.
  plat::MetricContainer empty(0xA0001);
  EXPECT_EQ(collector->submit(empty).code(), plat::StatusCode::kFailedPrecondition);
  // Built directly, because newContainer refuses this component; that way submit's own check is
  // reached.
  plat::MetricContainer foreign(0xB0001);
  foreign.store("", 1).ignoreError();
  EXPECT_EQ(collector->submit(foreign).code(), plat::StatusCode::kFailedPrecondition);
  EXPECT_EQ(collector->registerQuery(0xB0001, [](uint32_t) {}).code(), plat::StatusCode::kInvalidArgument);
  // Neither opening the collector nor a refused submit creates the sink file.
  EXPECT_FALSE(fs::exists(collector->sinkPath()));
}

TEST_F(MetricsCollectorTest, EightThreadsSubmitWholeEntries) {
  auto collector = open();
  ASSERT_NE(collector, nullptr);
  constexpr int kThreads = 8, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value: the loop goes on changing its own copy while the thread runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // The identifier tells which thread wrote an entry, and the message's length and letter
        // follow from it: thread 2 writes 302 times 'c' under 0xA0003.
        auto c = collector->newContainer(0xA0001 + t);
        // A message long enough that a torn write would show.
        (*c)->store(std::string(300 + t, static_cast<char>('a' + t)), static_cast<uint64_t>(i)).ignoreError();
        EXPECT_TRUE(collector->submit(**c).ok());
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<Entry> entries;
  ASSERT_TRUE(decode(readFile(collector->sinkPath()), entries));
  // 1600 entries of a little over 300 bytes stay far below 4 MiB, so no rotation moves some of
  // them out of the sink.
  ASSERT_EQ(entries.size(), static_cast<size_t>(kThreads * kEach));
  std::vector<int> perThread(kThreads);
  for (const Entry& e : entries) {
    // An identifier below 0xA0001 wraps in the unsigned subtraction and turns negative in the
    // cast. The two assertions stop the test before such a value, or one too large, indexes
    // perThread.
    const int t = static_cast<int>(e.identifier - 0xA0001);
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(e.message, std::string(300 + t, static_cast<char>('a' + t)));
    ++perThread[t];
  }
  for (int n : perThread) EXPECT_EQ(n, kEach);
}

TEST_F(MetricsCollectorTest, RotatesAtFourMebibytes) {
  auto collector = open();
  ASSERT_NE(collector, nullptr);
  // Three of these messages stay under 4 MiB with their framing; the fourth brings the file past
  // it.
  const std::string big(1024 * 1024, 'x');
  for (int i = 0; i < 4; ++i) {
    auto c = collector->newContainer(0xA0002);
    (*c)->store(big, static_cast<uint64_t>(i)).ignoreError();
    ASSERT_TRUE(collector->submit(**c).ok());
  }
  // The submit that reaches the limit does the rotation itself, so no sink exists until the next
  // one creates it.
  EXPECT_FALSE(fs::exists(collector->sinkPath()));
  std::vector<Entry> rotated;
  ASSERT_TRUE(decode(readFile(collector->rotatedPath()), rotated));
  EXPECT_EQ(rotated.size(), 4u);
  auto c = collector->newContainer(0xA0002);
  (*c)->store("y", 9).ignoreError();
  ASSERT_TRUE(collector->submit(**c).ok());
  std::vector<Entry> fresh;
  ASSERT_TRUE(decode(readFile(collector->sinkPath()), fresh));
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].milliseconds, 9u);
}

TEST_F(MetricsCollectorTest, FullDiskKeepsTheFileWholeAndTheRotatedOne) {
  // Bytes past the limit that fit: a cut-short entry; none: a failed write.
  for (const uint64_t room : {uint64_t{10}, uint64_t{0}}) {
    SCOPED_TRACE(room);
    // Each pass starts from an empty cache, so the files of the previous one cannot affect its
    // entry counts.
    fs::remove_all(cache);
    auto collector = open();
    ASSERT_NE(collector, nullptr);
    auto submit = [&](uint64_t ms, const std::string& message) {
      auto c = collector->newContainer(0xA0002);
      (*c)->store(message, ms).ignoreError();
      return collector->submit(**c);
    };
    ASSERT_TRUE(submit(1, "rotated").ok());
    // Renaming by hand gives a rotated file without writing 4 MiB. The next submit must start a
    // new sink, not append to the renamed file.
    fs::rename(collector->sinkPath(), collector->rotatedPath());
    ASSERT_TRUE(submit(2, "kept").ok());
    const uint64_t size = fs::file_size(collector->sinkPath());
    plat::Status full;
    // The third record carries 1000 message bytes, so it cannot fit in ten bytes or none. Its
    // status leaves through `full`, because the helper's own result tells whether the limit could
    // be applied.
    ASSERT_TRUE(plat::testing::withFileSizeLimit(size + room, [&] { full = submit(3, std::string(1000, 'z')); }));
    EXPECT_FALSE(full.ok());

    std::vector<Entry> rotated;
    // A failed submit must not rotate: that would replace the earlier rotated file with the
    // current one.
    ASSERT_TRUE(decode(readFile(collector->rotatedPath()), rotated));
    ASSERT_EQ(rotated.size(), 1u);
    EXPECT_EQ(rotated[0].milliseconds, 1u);
    // Shows that the partial write was removed. Had ten bytes stayed behind, their length prefix
    // would swallow this entry and decode() would fail.
    ASSERT_TRUE(submit(4, "next").ok());
    std::vector<Entry> current;
    ASSERT_TRUE(decode(readFile(collector->sinkPath()), current));
    ASSERT_EQ(current.size(), 2u);
    EXPECT_EQ(current[0].milliseconds, 2u);
    EXPECT_EQ(current[1].milliseconds, 4u);
  }
}

// A sink that an earlier run left with a torn last entry (power lost in a
// write) or that holds bytes of no MetricLog: entries appended after them
// could never be read. Opening keeps the whole entries, drops the rest and
// says so; a whole sink is left as it is.
TEST_F(MetricsCollectorTest, OpeningDropsWhatFollowsTheLastWholeEntry) {
  const std::string first = MetricsCollector::encodeRecord(0xA0001, 1000, std::string("\x08\x01", 2));
  const std::string second = MetricsCollector::encodeRecord(0xA0002, 2000, "");
  const std::string next = MetricsCollector::encodeRecord(0xA0003, 3000, std::string("\x08\x02", 2));
  // `left` is the sink as found, `kept` the part that must survive. The torn entry's length prefix
  // promises three bytes more than are there; "not a metric log" starts with 0x6E instead of tag
  // 0x0A; FF FF is a varint that does not end.
  struct Case {
    const char* what;
    std::string left;
    std::string kept;
  } cases[] = {
      {"whole", first + second, first + second},
      {"torn last entry", first + second.substr(0, second.size() - 3), first},
      {"foreign bytes", "not a metric log", ""},
      {"a whole entry, then foreign bytes", first + "\xff\xff", first},
  };
  for (const Case& c : cases) {
    const std::string sink = cache + "/metrics/submissions.pb";
    fs::create_directories(cache + "/metrics");
    ASSERT_TRUE(plat::files::writeAtomically(sink, c.left.data(), c.left.size(), 0600).ok());
    auto collector = open();
    ASSERT_NE(collector, nullptr);
    // The report is empty exactly when nothing was cut.
    EXPECT_EQ(collector->droppedFromSink().empty(), c.left == c.kept) << c.what << ": " << collector->droppedFromSink();
    auto container = collector->newContainer(0xA0003);
    ASSERT_TRUE(container.ok());
    ASSERT_TRUE((*container)->store(std::string("\x08\x02", 2), 3000).ok());
    ASSERT_TRUE(collector->submit(**container).ok());
    const std::string bytes = readFile(sink);
    // Comparing bytes also proves that the new record starts right after the kept ones, with no
    // gap or leftover.
    EXPECT_EQ(bytes, c.kept + next) << c.what;
    std::vector<Entry> entries;
    EXPECT_TRUE(decode(bytes, entries)) << c.what;
  }
}

TEST_F(MetricsCollectorTest, QueryNotificationReachesTheIdentifiersCallback) {
  auto collector = open();
  ASSERT_NE(collector, nullptr);
  // Atomics, because the callback is expected to run on a thread other than the one that reads
  // them.
  std::atomic<uint32_t> queried{0};
  std::atomic<int> calls{0};
  std::atomic<bool> onQueue{false};
  const std::thread::id mainThread = std::this_thread::get_id();
  ASSERT_TRUE(collector
                  ->registerQuery(0xA0009,
                                  [&](uint32_t id) {
                                    onQueue = std::this_thread::get_id() != mainThread;
                                    queried = id;
                                    // Counted last: once the main thread sees calls == 1, the
                                    // identifier and the thread check are already stored.
                                    ++calls;
                                  })
                  .ok());
  auto& centre = plat::SystemNotificationCenter::shared();
  // Another component's identifier, and one without a callback: dropped.
  ASSERT_TRUE(centre.setState(MetricsCollector::kQueryNotification, 0xB0009));
  ASSERT_TRUE(centre.post(MetricsCollector::kQueryNotification));
  // The predicate stays false, so the loop runs for the full 50 ms and a wrong delivery has time
  // to show in `calls`.
  plat::testing::runMainUntil([] { return false; }, std::chrono::milliseconds(50));
  // Right component, but no callback was registered for this identifier.
  ASSERT_TRUE(centre.setState(MetricsCollector::kQueryNotification, 0xA0002));
  ASSERT_TRUE(centre.post(MetricsCollector::kQueryNotification));
  plat::testing::runMainUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(calls.load(), 0);

  ASSERT_TRUE(centre.setState(MetricsCollector::kQueryNotification, 0xA0009));
  ASSERT_TRUE(centre.post(MetricsCollector::kQueryNotification));
  // Ends as soon as the callback has run; the 30 seconds are only an upper bound for a slow
  // machine.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return calls.load() == 1; }, std::chrono::seconds(30)));
  EXPECT_EQ(queried.load(), 0xA0009u);
  EXPECT_TRUE(onQueue.load());
}

}  // namespace
