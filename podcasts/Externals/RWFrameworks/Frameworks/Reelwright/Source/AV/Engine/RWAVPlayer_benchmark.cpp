// An unchanged updateNowPlayingInfo (the item's values, the engine's keys,
// the centre's comparison that publishes nothing), beside its floor: the
// same dictionary built alone, in the same run, over one loaded item.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/media/testing/MediaFixtures.h"
#include "platform/remote/NowPlayingInfoCenter.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"

namespace {

using plat::remote::NowPlayingInfo;

class OneItem : public RWPlayerManifest {
 public:
  uint64_t count() override { return 1; }
  ItemRef objectAtIndex(uint64_t) override {
    auto item = std::make_shared<RWPlayerItem>(plat::media::testing::mediaFixture("medium.mp3"));
    item->setTitle("Episode");
    item->setManifest(shared_from_this());
    return item;
  }
  void _load() override { setCurrentIndex(0); }
};

struct Engine {
  Engine() {
    RWAVPlayer::Options options;
    options.headless = true;
    options.fileRoots = {plat::media::testing::mediaFixtures()};
    engine = RWAVPlayer::createForTesting(options);
    engine->setManifest(std::make_shared<OneItem>());
    plat::testing::runMainUntil([&] { return engine->currentItem() != nullptr; });
  }
  plat::testing::ScopedPlatformRoot root;
  std::unique_ptr<RWAVPlayer> engine;
};

Engine& shared() {
  static Engine* e = new Engine;
  return *e;
}

void BM_UnchangedUpdateNowPlayingInfo(benchmark::State& state) {
  RWAVPlayer& engine = *shared().engine;
  if (!engine.currentItem()) return state.SkipWithError("no item");
  engine.updateNowPlayingInfo();
  const uint64_t published = plat::remote::NowPlayingInfoCenter::shared().generation();
  for (auto _ : state) engine.updateNowPlayingInfo();
  if (plat::remote::NowPlayingInfoCenter::shared().generation() != published) state.SkipWithError("published again");
}
BENCHMARK(BM_UnchangedUpdateNowPlayingInfo);

void BM_DictionaryFloor(benchmark::State& state) {
  RWAVPlayer& engine = *shared().engine;
  auto item = engine.currentItem();
  if (!item) return state.SkipWithError("no item");
  for (auto _ : state) {
    NowPlayingInfo info = item->nowPlayingInfo();
    info.values->setEntry(NowPlayingInfo::kPlaybackQueueIndex, plat::Value::int64(0));
    info.values->setEntry(NowPlayingInfo::kPlaybackQueueCount, plat::Value::int64(1));
    info.values->setEntry(NowPlayingInfo::kElapsedPlaybackTime, plat::Value::float64(engine.currentTime()));
    info.values->setEntry(NowPlayingInfo::kPlaybackDuration, plat::Value::float64(engine.duration()));
    info.values->setEntry(NowPlayingInfo::kPlaybackRate, plat::Value::float64(0));
    info.values->setEntry(NowPlayingInfo::kDefaultPlaybackRate, plat::Value::float64(1));
    info.values->setEntry(NowPlayingInfo::kSupportsRewind15, plat::Value::boolean(true));
    info.values->setEntry(NowPlayingInfo::kSupportsFastForward15, plat::Value::boolean(true));
    benchmark::DoNotOptimize(info);
  }
}
BENCHMARK(BM_DictionaryFloor);

}  // namespace
