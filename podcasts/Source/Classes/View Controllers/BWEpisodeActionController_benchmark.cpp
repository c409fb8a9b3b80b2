// The episode action controllers of 1000 rows reloaded while nothing about
// their episodes changed (as after each batch of a list's changes): each
// reads its episode's 11 dependent values and finds them as they were,
// beside the same controllers made to compute their actions again (new
// actions, every condition asked).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionController.h"

namespace {

constexpr int kEpisodes = 1000;

struct Fixture {
  Fixture() {
    BWLibrary::registerDefaults();
    main = BWLibrary::sharedInstance().mainQueueContext();
    BWPodcast p = BWPodcast::insertNewPodcast(*main, true, "http://127.0.0.1/long.xml", "Long", "", "", std::nullopt,
                                              "", "");
    for (int i = 0; i < kEpisodes; ++i) {
      BWEpisode e = BWEpisode::insertNewEpisode(*main);
      e.setPodcast(p);
      e.setTitle("Episode " + std::to_string(i));
      e.setGuid("guid-" + std::to_string(i));
      e.setPubDate(1e8 - i * 60.0);
      e.setPlayState(i % 3 == 0 ? BWEpisode::kPlayed : BWEpisode::kUnplayed, false, 6);
      auto c = std::make_unique<BWEpisodeActionController>();
      c->setActionObject(e);
      controllers.push_back(std::move(c));
    }
    if (!ManagedObjectContextBWAdditions::saveInCurrentBlock(*main)) std::abort();
  }

  bw_testing::LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> main;
  std::vector<std::unique_ptr<BWEpisodeActionController>> controllers;
};

void BM_EpisodeActionsReloadUnchanged(benchmark::State& state) {
  Fixture f;
  const auto before = f.controllers.front()->availableActions();
  for (auto _ : state)
    for (auto& c : f.controllers) c->reloadActions();
  if (f.controllers.front()->availableActions() != before) state.SkipWithError("recomputed");
  state.SetItemsProcessed(int64_t(state.iterations()) * kEpisodes);
}
BENCHMARK(BM_EpisodeActionsReloadUnchanged)->Unit(benchmark::kMillisecond);

// The floor: the same reloads computing the offered actions each time.
void BM_EpisodeActionsReloadRecomputed(benchmark::State& state) {
  Fixture f;
  for (auto _ : state)
    for (auto& c : f.controllers) c->BWActionController::reloadActions();
  state.SetItemsProcessed(int64_t(state.iterations()) * kEpisodes);
}
BENCHMARK(BM_EpisodeActionsReloadRecomputed)->Unit(benchmark::kMillisecond);

}  // namespace
