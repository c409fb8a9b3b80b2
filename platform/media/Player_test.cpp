#include "platform/media/Player.h"

#include "platform/media/AssetCache.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/testing/MediaFixtures.h"
#include "platform/media/testing/MediaServer.h"
#include "platform/testing/Eventually.h"

namespace plat::media {
namespace {

using plat::testing::eventually;
using testing::mediaFixture;
using testing::mediaFixtures;
using ItemStatus = Player::ItemStatus;

// What a player told its owner, in order.
struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string s) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(s));
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return lines;
  }
  bool has(const std::string& s) {
    auto l = get();
    return std::find(l.begin(), l.end(), s) != l.end();
  }
};

struct Fixture {
  std::shared_ptr<SerialQueue> queue = SerialQueue::create("com.zarvo.podcasts.test.player");
  Log log;
  std::string failure;
  // Also called on each report that the item is ready, on the queue.
  std::function<void()> onReady;
  std::shared_ptr<Player> player;

  explicit Fixture(bool untimed = true, std::shared_ptr<AssetCache> cache = nullptr) {
    Player::Options options;
    options.headless = true;
    options.untimed = untimed;
    options.sources.fileRoots = {mediaFixtures()};
    options.sources.cache = std::move(cache);
    Player::Events events;
    events.onItemStatus = [this](ItemStatus s) {
      log.add(s == ItemStatus::kReadyToPlay ? "ready" : s == ItemStatus::kFailed ? "failed" : "unknown");
      if (s == ItemStatus::kReadyToPlay && onReady) onReady();
    };
    events.onPlayedToEnd = [this] { log.add("end"); };
    events.onFailed = [this](const Status& s) {
      std::lock_guard lock(log.mutex);
      failure = s.toString();
    };
    events.onRateChanged = [this](double r) { log.add("rate " + std::to_string(int(r * 100))); };
    events.onStalled = [this](bool stalled) { log.add(stalled ? "stalled" : "going on"); };
    auto made = Player::create(queue, options, events);
    EXPECT_TRUE(made.ok()) << made.status().toString();
    player = *made;
  }
  ~Fixture() {
    // Drop the player on its queue's side of any event still queued.
    player.reset();
    queue->sync([] {});
  }
};

TEST(Player, PlaysAFileToItsEndAndPausesThere) {
  // Timed: an untimed item can reach its end before its playing rate is told.
  Fixture f(/*untimed=*/false);
  ASSERT_TRUE(f.player->replaceCurrentItem(mediaFixture("short.mp3")).ok());
  ASSERT_TRUE(eventually([&] { return f.log.has("ready"); }));
  EXPECT_EQ(f.player->status(), ItemStatus::kReadyToPlay);
  EXPECT_NEAR(f.player->duration(), 3.0, 0.2);
  EXPECT_EQ(f.player->rate(), 0.0);
  f.player->play();
  ASSERT_TRUE(eventually([&] { return f.log.has("end"); }));
  EXPECT_NEAR(f.player->currentTime(), f.player->duration(), 0.2);
  EXPECT_TRUE(eventually([&] { return f.player->rate() == 0.0; }));
  auto lines = f.log.get();
  EXPECT_EQ(lines.front(), "ready");
  EXPECT_TRUE(f.log.has("rate 100"));
}

// A paused item moved to (or past) its end, as resuming an item paused there
// moves it, ends once played, whether played after the move landed or while
// it runs; played again there, it pauses at once and ends no second time.
TEST(Player, APausedItemMovedToItsEndEndsOncePlayed) {
  testing::MediaServer server(mediaFixtures());
  for (bool playsWhileMoving : {false, true}) {
    for (double to : {119.9, 120.032653, 200.0}) {
      SCOPED_TRACE(::testing::Message() << "to " << to << (playsWhileMoving ? ", played while moving" : ""));
      Fixture f(/*untimed=*/false);
      ASSERT_TRUE(f.player->replaceCurrentItem(server.url("medium.mp3")).ok());
      ASSERT_TRUE(eventually([&] { return f.log.has("ready"); }));
      f.player->play();
      ASSERT_TRUE(eventually([&] { return f.player->currentTime() > 0.5; }));
      f.player->pause();
      f.player->holdTransfers(true);
      f.player->holdTransfers(false);
      std::atomic<int> moved{0};
      f.player->seek(to, [&](bool finished) { moved = finished ? 1 : 2; });
      if (playsWhileMoving) f.player->play();
      ASSERT_TRUE(eventually([&] { return moved != 0; }));
      EXPECT_EQ(moved, 1);
      if (!playsWhileMoving) f.player->play();
      ASSERT_TRUE(eventually([&] { return f.log.has("end"); })) << "at " << f.player->currentTime();
      EXPECT_TRUE(eventually([&] { return f.player->rate() == 0.0; }));
      f.player->play();
      EXPECT_TRUE(eventually([&] { return f.player->rate() == 0.0; }));
      f.queue->sync([] {});
      auto lines = f.log.get();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "end"), 1);
      EXPECT_NEAR(f.player->currentTime(), f.player->duration(), 0.2);
    }
  }
}

// An item replaced once the core has opened it, that opening not yet drained
// onto the owner's queue: the owner hears of the next item's opening only,
// with that item's duration, never of the one it left.
TEST(Player, TheOpeningOfAnItemLeftIsNotTheNextOnes) {
  Fixture f;
  // Touched on the queue only.
  std::vector<std::string> heard;
  Player* player = f.player.get();
  f.onReady = [&] { heard.push_back("ready " + std::to_string(std::lround(player->duration()))); };
  auto heardSince = [&](size_t from) {
    std::vector<std::string> out;
    f.queue->sync([&] { out.assign(heard.begin() + std::min(from, heard.size()), heard.end()); });
    return out;
  };
  auto durationNear = [&](double d) { return std::fabs(player->duration() - d) < 0.5; };
  ASSERT_TRUE(f.player->replaceCurrentItem(mediaFixture("short.mp3")).ok());
  ASSERT_TRUE(eventually([&] { return !heardSince(0).empty(); }));
  // A few times over: the core's report may also come after the next item
  // was asked for, or not at all.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(f.player->replaceCurrentItem(mediaFixture("medium.mp3")).ok());
    size_t asked = 0;
    f.queue->sync([&] {
      // The core has the medium's duration once it opened it; its report
      // of the opening waits behind this block.
      ASSERT_TRUE(eventually([&] { return durationNear(120.03); }));
      asked = heard.size();
      ASSERT_TRUE(player->replaceCurrentItem(mediaFixture("short.mp3")).ok());
    });
    ASSERT_TRUE(eventually([&] { return !heardSince(asked).empty() && durationNear(3.03); }));
    f.queue->sync([] {});
    EXPECT_EQ(heardSince(asked), std::vector<std::string>{"ready 3"});
  }
}

// The same for a failure: an item that cannot be opened, replaced before the
// core's report of its failure is drained, is not the next item's failure.
TEST(Player, TheFailureOfAnItemLeftIsNotTheNextOnes) {
  Fixture f;
  Player* player = f.player.get();
  auto statusesSince = [&](size_t from) {
    std::vector<std::string> out;
    auto lines = f.log.get();
    for (size_t i = from; i < lines.size(); ++i)
      if (lines[i] == "ready" || lines[i] == "failed") out.push_back(lines[i]);
    return out;
  };
  auto readyWith = [&](double duration) {
    return player->status() == ItemStatus::kReadyToPlay && std::fabs(player->duration() - duration) < 0.5;
  };
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(f.player->replaceCurrentItem(mediaFixture("short.mp3")).ok());
    ASSERT_TRUE(eventually([&] { return readyWith(3.03); }));
    ASSERT_TRUE(f.player->replaceCurrentItem(mediaFixture("nothing.mp3")).ok());
    size_t asked = 0;
    f.queue->sync([&] {
      // The core has left the short item once it has no duration; the
      // missing one fails soon after (a few questions through the core's
      // own thread let it get there), and that report waits behind this
      // block.
      ASSERT_TRUE(eventually([&] { return std::isnan(player->duration()); }));
      for (int i = 0; i < 100; ++i) player->trackTypes();
      {
        // The missing item's own failure may have been told already.
        std::lock_guard lock(f.log.mutex);
        asked = f.log.lines.size();
        f.failure.clear();
      }
      ASSERT_TRUE(player->replaceCurrentItem(mediaFixture("medium.mp3")).ok());
    });
    ASSERT_TRUE(eventually([&] { return readyWith(120.03); }));
    f.queue->sync([] {});
    EXPECT_EQ(statusesSince(asked), std::vector<std::string>{"ready"});
    std::lock_guard lock(f.log.mutex);
    EXPECT_EQ(f.failure, "");
  }
}

TEST(Player, PlaysOverHttpThroughOurFetcher) {
  testing::MediaServer server(mediaFixtures());
  Fixture f;
  ASSERT_TRUE(f.player->replaceCurrentItem(server.url("chapters.m4a")).ok());
  f.player->play();
  ASSERT_TRUE(eventually([&] { return f.log.has("end"); }));
  EXPECT_NEAR(f.player->duration(), 6.0, 0.2);
  ASSERT_TRUE(server.caughtUp());
  auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front(), "GET /chapters.m4a -");
}

TEST(Player, AStallIsReportedAndItsEnd) {
  auto folder = std::filesystem::temp_directory_path() / ("player_stall." + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(mediaFixture("short.mp3"), folder / "short.mp3");
  testing::MediaServer server(folder.string());
  Fixture f;
  ASSERT_TRUE(f.player->replaceCurrentItem(server.url("stall/short.mp3")).ok());
  f.player->play();
  ASSERT_TRUE(eventually([&] { return f.log.has("stalled"); })) << ::testing::PrintToString(f.log.get());
  EXPECT_FALSE(f.log.has("end"));
  std::FILE* release = std::fopen((folder / "release").c_str(), "w");
  std::fclose(release);
  ASSERT_TRUE(eventually([&] { return f.log.has("end"); }));
  auto lines = f.log.get();
  auto stalled = std::find(lines.begin(), lines.end(), "stalled");
  auto goingOn = std::find(lines.begin(), lines.end(), "going on");
  auto end = std::find(lines.begin(), lines.end(), "end");
  EXPECT_TRUE(stalled < goingOn && goingOn < end) << ::testing::PrintToString(lines);
  std::filesystem::remove_all(folder);
}

TEST(Player, APausedStreamHoldsNoTransferAndResumesWithARange) {
  testing::MediaServer server(mediaFixtures());
  Fixture f(/*untimed=*/false);
  ASSERT_TRUE(f.player->replaceCurrentItem(server.url("slow/medium.mp3")).ok());
  f.player->play();
  ASSERT_TRUE(eventually([&] { return f.log.has("ready") && server.openTransfers() == 1; }));
  f.player->pause();
  ASSERT_TRUE(eventually([&] { return server.openTransfers() == 0; }));
  size_t asked = server.requests().size();
  f.player->play();
  ASSERT_TRUE(eventually([&] {
    auto r = server.requests();
    for (size_t i = asked; i < r.size(); ++i)
      if (r[i].rfind("GET /slow/medium.mp3 bytes=", 0) == 0 && r[i] != "GET /slow/medium.mp3 bytes=0-") return true;
    return false;
  })) << ::testing::PrintToString(server.requests());
  EXPECT_EQ(f.player->status(), ItemStatus::kReadyToPlay);
}

// The item left is not read on: its held read would open a transfer again.
TEST(Player, ReplacingAPausedStreamAsksNothingMoreOfIt) {
  testing::MediaServer server(mediaFixtures());
  Fixture f(/*untimed=*/false);
  ASSERT_TRUE(f.player->replaceCurrentItem(server.url("slow/medium.mp3")).ok());
  ASSERT_TRUE(eventually([&] { return f.log.has("ready") && server.openTransfers() == 0; }));
  const size_t asked = server.requests().size();
  ASSERT_TRUE(f.player->replaceCurrentItem(server.url("short.mp3")).ok());
  ASSERT_TRUE(eventually([&] {
    auto l = f.log.get();
    return std::count(l.begin(), l.end(), "ready") == 2;
  })) << ::testing::PrintToString(f.log.get());
  ASSERT_TRUE(server.caughtUp());
  auto r = server.requests();
  EXPECT_EQ(std::vector<std::string>(r.begin() + long(asked), r.end()), std::vector<std::string>{"GET /short.mp3 -"});
}

// A connection cut in the middle of the episode is read on from its place:
// the item plays to its true end.
TEST(Player, AnItemWhoseConnectionIsCutOffPlaysOnToItsEnd) {
  testing::MediaServer server(mediaFixtures());
  Fixture f;
  ASSERT_TRUE(f.player->replaceCurrentItem(server.url("drop/medium.mp3")).ok());
  f.player->play();
  ASSERT_TRUE(eventually([&] { return f.log.has("end") || f.log.has("failed"); }));
  EXPECT_FALSE(f.log.has("failed")) << f.failure;
  EXPECT_NEAR(f.player->currentTime(), f.player->duration(), 1.0);
}

// Played on after a hold, the stream asks for the range at its place; a
// server that refuses it (a signed URL that expired meanwhile) fails the
// item. It must not be reported played to the end where the hold left it.
TEST(Player, AStreamThatCannotBeReadOnIsNeverPlayedToTheEndEarly) {
  testing::MediaServer server(mediaFixtures());
  Fixture f;
  ASSERT_TRUE(f.player->replaceCurrentItem(server.url("expire/medium.mp3")).ok());
  ASSERT_TRUE(eventually([&] { return f.log.has("ready"); }));
  f.player->play();
  f.player->holdTransfers(true);
  f.queue->sync([] {});
  f.player->holdTransfers(false);
  ASSERT_TRUE(eventually([&] { return f.log.has("end") || f.log.has("failed"); }));
  double at = 0, duration = 0;
  f.queue->sync([&] { at = f.player->currentTime(), duration = f.player->duration(); });
  EXPECT_FALSE(f.log.has("end") && at < duration - 1) << "played to the end at " << at << " s of " << duration << " s";
}

TEST(Player, CachedItemsPlayAgainFromTheCache) {
  testing::MediaServer server(mediaFixtures());
  auto dir = std::filesystem::temp_directory_path() / ("player_cache." + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  auto cache = AssetCache::open(dir.string(), {50331648, 134217728});
  ASSERT_TRUE(cache->usable());
  {
    Fixture f(true, cache);
    ASSERT_TRUE(f.player->replaceCurrentItem(server.url("short.mp3")).ok());
    f.player->play();
    ASSERT_TRUE(eventually([&] { return f.log.has("end"); }));
  }
  auto entry = cache->entry(server.url("short.mp3"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(int64_t(entry->cachedBytes), entry->totalLength);
  EXPECT_EQ(entry->totalLength, int64_t(std::filesystem::file_size(mediaFixture("short.mp3"))));
  ASSERT_TRUE(server.caughtUp());
  size_t asked = server.requests().size();
  {
    Fixture f(true, cache);
    ASSERT_TRUE(f.player->replaceCurrentItem(server.url("short.mp3")).ok());
    f.player->play();
    ASSERT_TRUE(eventually([&] { return f.log.has("end"); }));
  }
  ASSERT_TRUE(server.caughtUp());
  EXPECT_EQ(server.requests().size(), asked);
  std::filesystem::remove_all(dir);
}

TEST(Player, FailedItems) {
  testing::MediaServer server(mediaFixtures());
  // Outside the application's folders, one file per process.
  auto outside = std::filesystem::temp_directory_path() / ("player_outside_" + std::to_string(getpid()) + ".mp3");
  std::filesystem::copy_file(mediaFixture("short.mp3"), outside, std::filesystem::copy_options::overwrite_existing);
  auto link = std::filesystem::path(mediaFixtures()) / "link.mp3";
  std::filesystem::remove(link);
  std::filesystem::create_symlink(outside, link);

  struct Case {
    std::string location;
    const char* says;
  } cases[] = {
      {server.url("missing.mp3"), "HTTP 404"},
      {outside.string(), "outside the application's folders"},
      {link.string(), "outside the application's folders"},  // a link out of the folder is followed, then refused
      {mediaFixture("nothing.mp3"), "not found"},
  };
  for (const auto& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.player->replaceCurrentItem(c.location).ok());
    // The failed status comes just before the error: wait for both.
    ASSERT_TRUE(eventually([&] {
      if (!f.log.has("failed")) return false;
      std::lock_guard lock(f.log.mutex);
      return !f.failure.empty();
    })) << c.location;
    EXPECT_EQ(f.player->status(), ItemStatus::kFailed);
    std::lock_guard lock(f.log.mutex);
    EXPECT_NE(f.failure.find(c.says), std::string::npos) << c.location << ": " << f.failure;
  }
  Fixture f;
  for (const char* refused : {"ftp://127.0.0.1/a.mp3", "relative.mp3", "/a/../b.mp3", "rtmp://h/x"})
    EXPECT_FALSE(f.player->replaceCurrentItem(refused).ok()) << refused;
  std::filesystem::remove(link);
  std::filesystem::remove(outside);
}

// A server that takes the connection and never answers: the next item
// loads, and the player goes away, without waiting for it.
TEST(Player, AServerThatNeverAnswersHoldsUpNeitherTheNextItemNorTheEnd) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);  // connections complete in the backlog; nothing is sent
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string silent = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/a.mp3";
  std::vector<int> held;
  // Takes the next connection the player makes, and keeps it unanswered.
  auto connected = [&] {
    return eventually([&] {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 0) != 1) return false;
      held.push_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
      return true;
    });
  };
  {
    Fixture f;
    ASSERT_TRUE(f.player->replaceCurrentItem(silent).ok());
    ASSERT_TRUE(connected());
    ASSERT_TRUE(f.player->replaceCurrentItem(mediaFixture("short.mp3")).ok());
    EXPECT_TRUE(eventually([&] { return f.log.has("ready"); }));
    ASSERT_TRUE(f.player->replaceCurrentItem(silent).ok());
    ASSERT_TRUE(connected());
    // Leaving the scope destroys the player while it waits for the server.
  }
  for (int fd : held) ::close(fd);
  ::close(listener);
}

TEST(Player, ExactSeeksCompleteOnceAndLaterSeeksOvertakeEarlierOnes) {
  testing::MediaServer server(mediaFixtures());
  Fixture f;
  ASSERT_TRUE(f.player->replaceCurrentItem(server.url("medium.mp3")).ok());
  ASSERT_TRUE(eventually([&] { return f.log.has("ready"); }));

  std::mutex m;
  std::vector<std::string> done;
  auto note = [&](const char* name) {
    return [&, name](bool finished) {
      std::lock_guard lock(m);
      done.push_back(std::string(name) + (finished ? " finished" : " not finished"));
    };
  };
  // The item's bytes are held, so the first, far from what was read, cannot
  // land before the second is asked for; both are asked for in one task of
  // the player's queue.
  f.player->holdTransfers(true);
  f.queue->async([&] {
    f.player->seek(90.0, note("first"));
    f.player->seek(2.25, note("second"));
  });
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(m);
    return !done.empty();
  }));
  {
    std::lock_guard lock(m);
    EXPECT_EQ(done.front(), "first not finished");
  }
  f.player->holdTransfers(false);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(m);
    return done.size() == 2;
  }));
  EXPECT_EQ(done, (std::vector<std::string>{"first not finished", "second finished"}));
  EXPECT_NEAR(f.player->currentTime(), 2.25, 0.05);

  // Clamped to the item.
  std::atomic<bool> ok{false};
  f.player->seek(-5, [&](bool finished) { ok = finished; });
  ASSERT_TRUE(eventually([&] { return ok.load(); }));
  EXPECT_NEAR(f.player->currentTime(), 0.0, 0.05);

  // Exact in AAC too, and in a file whose chapter tracks carry pictures.
  ASSERT_TRUE(f.player->replaceCurrentItem(mediaFixture("chapters.m4a")).ok());
  ASSERT_TRUE(eventually([&] {
    auto l = f.log.get();
    return std::count(l.begin(), l.end(), "ready") == 2;
  }));
  ok = false;
  f.player->seek(3.0, [&](bool finished) { ok = finished; });
  ASSERT_TRUE(eventually([&] { return ok.load(); }));
  EXPECT_NEAR(f.player->currentTime(), 3.0, 0.05);

  // A new item overtakes a pending seek.
  std::atomic<int> overtaken{-1};
  f.player->seek(2.0, [&](bool finished) { overtaken = finished; });
  ASSERT_TRUE(f.player->replaceCurrentItem(mediaFixture("chapters.m4a")).ok());
  ASSERT_TRUE(eventually([&] { return overtaken != -1; }));
}

TEST(Player, BoundaryObserversFireWhenPlaybackPassesTheirTimes) {
  Fixture f;
  ASSERT_TRUE(f.player->replaceCurrentItem(mediaFixture("chapters.m4a")).ok());
  ASSERT_TRUE(eventually([&] { return f.log.has("ready"); }));
  std::atomic<int> crossed{0};
  f.player->addBoundaryTimeObserver({1.5, 4.0}, f.queue, [&] { ++crossed; });
  f.player->play();
  ASSERT_TRUE(eventually([&] { return f.log.has("end"); }));
  ASSERT_TRUE(eventually([&] { return crossed == 2; }));
  // A seek back over the times does not announce them.
  std::atomic<bool> seeked{false};
  f.player->seek(0.5, [&](bool finished) { seeked = finished; });
  ASSERT_TRUE(eventually([&] { return seeked.load(); }));
  f.queue->sync([] {});
  EXPECT_EQ(crossed, 2);
}

// A pass still queued when its observer is removed is not announced: the
// observer's owner may be gone with what the block holds.
TEST(Player, ABoundaryPassQueuedBeforeItsObserverIsRemovedIsNotAnnounced) {
  Fixture f;
  ASSERT_TRUE(f.player->replaceCurrentItem(mediaFixture("chapters.m4a")).ok());
  ASSERT_TRUE(eventually([&] { return f.log.has("ready"); }));
  // The observers' queue is held until the removal, so the passes wait on it.
  auto held = SerialQueue::create("com.zarvo.podcasts.test.player.observers");
  std::promise<void> release;
  held->async([gate = release.get_future().share()] { gate.wait(); });
  auto owner = std::make_unique<int>(0);
  auto removed = f.player->addBoundaryTimeObserver({1.5}, held, [seen = owner.get()] { ++*seen; });
  std::atomic<int> kept{0};
  f.player->addBoundaryTimeObserver({1.5}, held, [&] { ++kept; });
  // Observers are checked in the order they were added: once this one has
  // heard the pass, the two before it have theirs queued.
  std::atomic<bool> passed{false};
  f.player->addBoundaryTimeObserver({1.5}, f.queue, [&] { passed = true; });
  f.player->play();
  ASSERT_TRUE(eventually([&] { return passed.load(); }));
  f.player->removeTimeObserver(removed);
  owner.reset();
  release.set_value();
  held->sync([] {});
  EXPECT_EQ(kept, 1);  // the pass was queued while the queue was held
}

// So is the time a finished seek reports to a periodic observer removed
// while that report waits on its queue.
TEST(Player, ASeekReportQueuedBeforeItsObserverIsRemovedIsNotMade) {
  Fixture f;
  ASSERT_TRUE(f.player->replaceCurrentItem(mediaFixture("chapters.m4a")).ok());
  ASSERT_TRUE(eventually([&] { return f.log.has("ready"); }));
  auto held = SerialQueue::create("com.zarvo.podcasts.test.player.observers");
  std::promise<void> release;
  held->async([gate = release.get_future().share()] { gate.wait(); });
  auto owner = std::make_unique<double>(-1);
  auto removed =
      f.player->addPeriodicTimeObserver(std::chrono::seconds(1), held, [seen = owner.get()](double t) { *seen = t; });
  std::atomic<int> kept{0};
  f.player->addPeriodicTimeObserver(std::chrono::seconds(1), held, [&](double) { ++kept; });
  // The reports are queued before the seek's completion is called.
  std::atomic<bool> seeked{false};
  f.player->seek(2.0, [&](bool finished) { seeked = finished; });
  ASSERT_TRUE(eventually([&] { return seeked.load(); }));
  f.player->removeTimeObserver(removed);
  owner.reset();
  release.set_value();
  held->sync([] {});
  EXPECT_EQ(kept, 1);
}

TEST(Player, PeriodicObserversTickWhilePlayingOnOurClock) {
  Fixture f(/*untimed=*/false);
  ASSERT_TRUE(f.player->replaceCurrentItem(mediaFixture("chapters.m4a")).ok());
  ASSERT_TRUE(eventually([&] { return f.log.has("ready"); }));
  ManualClock clock;
  std::atomic<int> ticks{0};
  f.player->addPeriodicTimeObserver(std::chrono::seconds(1), f.queue, [&](double) { ++ticks; });
  f.queue->sync([] {});
  clock.advance(3.0);
  EXPECT_EQ(ticks, 0);  // paused: no ticks
  f.player->play();
  f.queue->sync([] {});
  clock.advance(2.0);
  EXPECT_EQ(ticks, 2);
  f.player->pause();
  f.queue->sync([] {});
  clock.advance(5.0);
  EXPECT_EQ(ticks, 2);
  // A finished seek reports the new time once.
  std::atomic<bool> seeked{false};
  double seen = -1;
  f.player->removeTimeObserver(1);
  f.player->addPeriodicTimeObserver(std::chrono::seconds(1), f.queue, [&](double t) { seen = t; });
  f.player->seek(3.0, [&](bool finished) { seeked = finished; });
  ASSERT_TRUE(eventually([&] { return seeked.load(); }));
  f.queue->sync([] {});
  EXPECT_NEAR(f.player->currentTime(), 3.0, 0.05);
  EXPECT_NEAR(seen, 3.0, 0.05);
}

}  // namespace
}  // namespace plat::media

namespace plat::media {
namespace {

TEST(Player, AnItemStartsAtItsStartTimeWithItsOwnCacheAndLoadedRanges) {
  testing::MediaServer server(mediaFixtures());
  auto folder = std::filesystem::temp_directory_path() / ("player_item_cache." + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  auto cache = AssetCache::open(folder.string(), AssetCache::Limits{1 << 24, 1 << 26});
  Fixture f(/*untimed=*/false);
  std::mutex mutex;
  double loadedEnd = 0;
  // The fixture's events are fixed at creation; a second player hears the ranges.
  Player::Options options;
  options.headless = true;
  Player::Events events;
  events.onItemStatus = [&](ItemStatus s) { f.log.add(s == ItemStatus::kReadyToPlay ? "ready" : "other"); };
  events.onLoadedRangesChanged = [&](std::vector<std::pair<double, double>> ranges) {
    std::lock_guard lock(mutex);
    for (auto& [s, e] : ranges) loadedEnd = std::max(loadedEnd, e);
  };
  auto player = *Player::create(f.queue, options, events);
  Player::ItemOptions item;
  item.startTime = 40;
  item.cache = cache;
  ASSERT_TRUE(player->replaceCurrentItem(server.url("medium.mp3"), item).ok());
  ASSERT_TRUE(eventually([&] { return f.log.has("ready"); }));
  EXPECT_NEAR(player->currentTime(), 40, 0.5);
  player->play();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return loadedEnd > 40;
  }));
  EXPECT_TRUE(eventually([&] { return cache->entry(server.url("medium.mp3")).has_value(); }));
  player->setVolume(0.25);
  EXPECT_EQ(player->volume(), 0.25);
  player->setVolume(7);
  EXPECT_EQ(player->volume(), 1.0);
  player.reset();
  f.queue->sync([] {});
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace plat::media
