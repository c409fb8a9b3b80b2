// The feed import: a first subscription to a 5000-item feed beside the
// re-import of the same feed after one changed item (which must take well
// under a fifth of the first and write only that item's row), and the
// re-import of a larger feed after one new item (which moves every episode's
// level, so every row is written). Counters:
// rows written by the save and the peak resident size; the last benchmark
// times both in one run and gives the re-import's share.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "platform/clock/Clock.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWPodcastFeed.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/Feed/BWSubscriptionManager.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

namespace {

using Ops = ManagedObjectContextBWAdditions;
constexpr int kItems = 5000;

// `extra` items come before the newest, an hour apart.
RWPodcastFeed bigFeed(int revision, int extra = 0, int items = kItems) {
  RWPodcastFeed feed;
  feed.title = std::string("Big");
  feed.author = std::string("Host");
  // One fixed moment, so two revisions differ in one item only.
  static const double newest = plat::Clock::referenceNow() - 3600;
  for (int i = -extra; i < items; ++i) {
    RWPodcastFeedItem item;
    std::string n = std::to_string(i);
    item.title = std::string("Episode ").append(n);
    item.guid = std::string("big-").append(n);
    item.pubDate = newest - 3600.0 * i;
    item.itemDescription = std::string(400, 'd').append(n);
    if (i == 17) item.itemDescription->append(" revision ").append(std::to_string(revision));
    item.enclosureURL = std::string("http://127.0.0.1/media/").append(n).append(".mp3");
    item.uti = std::string("public.audio");
    item.mimeType = std::string("audio/mpeg");
    item.duration = 600;
    feed.items.push_back(std::move(item));
  }
  return feed;
}

double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A new, saved subscription to the big feed, its import still to come.
BWPodcast newSubscription(BWManagedObjectContext& ctx) {
  BWLibrary::registerDefaults();
  BWPodcast podcast;
  ctx.performAndWait([&] {
    podcast = BWPodcast::insertNewPodcast(ctx, true, "http://127.0.0.1/feeds/big.xml", "Big", "", "", std::nullopt, "", "");
    podcast.setImporting(true);
    Ops::saveInCurrentBlock(ctx);
  });
  return podcast;
}

struct RowCounter {
  RowCounter() {
    token = plat::objectgraph::ObjectContext::addDidSaveObserver([this](const plat::objectgraph::SaveNotification& n) {
      rows += n.inserted.size() + n.updated.size() + n.deleted.size();
    });
  }
  ~RowCounter() { plat::objectgraph::ObjectContext::removeDidSaveObserver(token); }
  std::atomic<uint64_t> rows{0};
  uint64_t token = 0;
};

void BM_FirstSubscriptionImport(benchmark::State& state) {
  const RWPodcastFeed feed = bigFeed(0);
  RowCounter counter;
  uint64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bw_testing::LibraryRoot library;
    auto ctx = BWDB::sharedInstance().importContext();
    BWPodcast podcast = newSubscription(*ctx);
    counter.rows = 0;
    state.ResumeTiming();
    ctx->performAndWait([&] {
      BWSubscriptionManager::sharedInstance().updatePodcast(podcast, feed);
      Ops::saveInCurrentBlock(*ctx);
    });
    state.PauseTiming();
    rows = counter.rows;
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["peakMiB"] = peakResidentMiB();
}
BENCHMARK(BM_FirstSubscriptionImport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReimportAfterOneChangedItem(benchmark::State& state) {
  const RWPodcastFeed first = bigFeed(0), second = bigFeed(1);
  bw_testing::LibraryRoot library;
  BWLibrary::registerDefaults();
  auto ctx = BWDB::sharedInstance().importContext();
  BWPodcast podcast;
  ctx->performAndWait([&] {
    podcast = BWPodcast::insertNewPodcast(*ctx, true, "http://127.0.0.1/feeds/big.xml", "Big", "", "", std::nullopt, "", "");
    BWSubscriptionManager::sharedInstance().updatePodcast(podcast, first);
    Ops::saveInCurrentBlock(*ctx);
  });
  RowCounter counter;
  uint64_t rows = 0;
  int n = 0;
  for (auto _ : state) {
    counter.rows = 0;
    ctx->performAndWait([&] {
      BWSubscriptionManager::sharedInstance().updatePodcast(podcast, (n++ % 2) ? first : second);
      Ops::saveInCurrentBlock(*ctx);
    });
    rows = counter.rows;
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["peakMiB"] = peakResidentMiB();
}
BENCHMARK(BM_ReimportAfterOneChangedItem)->Unit(benchmark::kMillisecond)->Iterations(5);

// A new newest item on a 20000-item feed: every matched episode is loaded and
// moved one level down. The first import is another context's, so the
// importing one holds none of the episodes, as in a refresh after a restart
// (loaded by uuid, each took longer than the last: minutes in all).
void BM_ReimportAfterOneNewItem(benchmark::State& state) {
  const RWPodcastFeed first = bigFeed(0, 0, 20000), second = bigFeed(0, 1, 20000);
  RowCounter counter;
  uint64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bw_testing::LibraryRoot library;
    auto earlier = BWDB::sharedInstance().privateQueueContext();
    BWPodcast subscribed = newSubscription(*earlier);
    std::string uuid;
    earlier->performAndWait([&] {
      BWSubscriptionManager::sharedInstance().updatePodcast(subscribed, first);
      subscribed.setImporting(false);
      Ops::saveInCurrentBlock(*earlier);
      uuid = subscribed.uuid();
    });
    auto ctx = BWDB::sharedInstance().importContext();
    counter.rows = 0;
    state.ResumeTiming();
    ctx->performAndWait([&] {
      BWSubscriptionManager::sharedInstance().updatePodcast(BWPodcast::podcastForUuid(*ctx, uuid), second);
      Ops::saveInCurrentBlock(*ctx);
    });
    state.PauseTiming();
    rows = counter.rows;
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ReimportAfterOneNewItem)->Unit(benchmark::kMillisecond)->Iterations(3);

// Both in one library, one after the other: the re-import's time as a share
// of the first subscription's ("ratio", target under 0.2).
void BM_ReimportShareOfFirstImport(benchmark::State& state) {
  const RWPodcastFeed first = bigFeed(0), second = bigFeed(1);
  double firstSeconds = 0, reimportSeconds = 0;
  for (auto _ : state) {
    bw_testing::LibraryRoot library;
    auto ctx = BWDB::sharedInstance().importContext();
    BWPodcast podcast = newSubscription(*ctx);
    auto timed = [&](const RWPodcastFeed& feed) {
      const auto start = std::chrono::steady_clock::now();
      ctx->performAndWait([&] {
        BWSubscriptionManager::sharedInstance().updatePodcast(podcast, feed);
        podcast.setImporting(false);
        Ops::saveInCurrentBlock(*ctx);
      });
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double a = timed(first), b = timed(second);
    firstSeconds += a;
    reimportSeconds += b;
    state.SetIterationTime(a + b);
  }
  state.counters["firstMs"] = firstSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["reimportMs"] = reimportSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio"] = reimportSeconds / firstSeconds;
}
BENCHMARK(BM_ReimportShareOfFirstImport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
