// An unplayed play queue of 1000 and of 10 000 episodes: one library change
// batch (an episode leaving or re-entering the Unplayed tab, saved in the
// library's background context) followed into the playing queue, beside
// rebuilding the queue from a fresh fetch (a new queue loaded over the same
// library), in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "platform/clock/Clock.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWUnplayedManifest.h"

namespace {

// Fills the library with `count` unplayed episodes of one podcast; answers
// their uuids, newest first (the queue's order).
std::vector<std::string> fill(int count) {
  BWLibrary::registerDefaults();
  std::vector<std::string> uuids;
  std::thread([&] {
    auto ctx = BWLibrary::sharedInstance().importContext();
    ctx->performAndWait([&] {
      BWPodcast podcast =
          BWPodcast::insertNewPodcast(*ctx, true, "http://127.0.0.1/f.xml", "Feed", "", "", std::nullopt, "", "");
      double now = plat::Clock::referenceNow();
      for (int i = 0; i < count; ++i) {
        BWEpisode e = BWEpisode::insertNewEpisode(*ctx);
        e.setPodcast(podcast);
        e.setTitle("Episode " + std::to_string(i));
        e.setEnclosureURL("http://127.0.0.1/" + std::to_string(i) + ".mp3");
        e.setPubDate(now - 60.0 * (count - i));
        e.setBoolean("unplayedTab", true);
        uuids.insert(uuids.begin(), e.uuid());
      }
      if (!ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx)) std::abort();
    });
  }).join();
  return uuids;
}

void drain() {
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  for (int i = 0; i < 2; ++i) {
    ctx->performAndWait([] {});
    RWAVPlayer::playbackQueue()->sync([] {});
  }
}

std::shared_ptr<BWUnplayedManifest> loaded(const std::string& initial) {
  auto m = BWUnplayedManifest::create(initial, true);
  std::atomic<bool> done{false};
  m->load([&] { done = true; });
  while (!done) RWAVPlayer::playbackQueue()->sync([] {});
  return m;
}

void BM_UnplayedQueueFollowsOneChangeBatch(benchmark::State& state) {
  bw_testing::LibraryRoot library;
  const int n = static_cast<int>(state.range(0));
  auto uuids = fill(n);
  auto m = loaded(uuids[static_cast<size_t>(n / 2)]);
  drain();
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  const std::string moving = uuids[static_cast<size_t>(n / 4)];
  bool unplayed = true;
  for (auto _ : state) {
    unplayed = !unplayed;
    const uint64_t expected = unplayed ? static_cast<uint64_t>(n) : static_cast<uint64_t>(n - 1);
    ctx->performAndWait([&] {
      BWEpisode::episodeForUuid(*ctx, moving).setBoolean("unplayedTab", unplayed);
      if (!ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx)) std::abort();
    });
    // The batch reaches the playback queue, which applies it.
    while (m->count() != expected) RWAVPlayer::playbackQueue()->sync([] {});
  }
  state.counters["episodes"] = static_cast<double>(m->count());
  if (m->currentIndex() == RWPlayerManifest::kNone) state.SkipWithError("lost the current episode");
  m.reset();
  drain();
}
BENCHMARK(BM_UnplayedQueueFollowsOneChangeBatch)->Arg(1000)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_UnplayedQueueRebuiltFromAFreshFetch(benchmark::State& state) {
  bw_testing::LibraryRoot library;
  const int n = static_cast<int>(state.range(0));
  auto uuids = fill(n);
  const std::string initial = uuids[static_cast<size_t>(n / 2)];
  uint64_t count = 0;
  for (auto _ : state) {
    auto m = loaded(initial);
    count = m->count();
    state.PauseTiming();
    m.reset();
    drain();
    state.ResumeTiming();
  }
  state.counters["episodes"] = static_cast<double>(count);
}
BENCHMARK(BM_UnplayedQueueRebuiltFromAFreshFetch)->Arg(1000)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
