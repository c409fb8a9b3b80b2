// The merge of a received subscriptions value of 500 podcasts that the
// library already holds (matched, updated, reordered), beside fetching the
// same 500 podcasts by uuid alone.
#include <benchmark/benchmark.h>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWSubscriptionSyncProcessor.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

namespace {

using Ops = ManagedObjectContextBWAdditions;
constexpr int kPodcasts = 500;

// 500 subscribed podcasts; answers their uuids.
std::vector<std::string> fill(BWManagedObjectContext& ctx) {
  std::vector<std::string> uuids;
  ctx.performAndWait([&] {
    for (int i = 0; i < kPodcasts; ++i) {
      BWPodcast p = BWPodcast::insertNewPodcast(ctx, true, "http://127.0.0.1/feed" + std::to_string(i) + ".xml",
                                                "Podcast " + std::to_string(i), "", "", std::nullopt, "", "");
      p.setInt64("storeCollectionId", 1000 + i);
      p.setHasBeenSynced(true);
      uuids.push_back(p.uuid());
    }
    Ops::saveInCurrentBlock(ctx);
  });
  return uuids;
}

void BM_SubscriptionMerge500(benchmark::State& state) {
  bw_testing::LibraryRoot library;
  BWLibrary::registerDefaults();
  auto ctx = BWLibrary::sharedInstance().importContext();
  fill(*ctx);
  // The value another device of the account would hold: the same podcasts.
  BWSubscriptionSyncProcessor source;
  BWSyncController::sharedInstance().setSyncDirtyFlag(true);
  RWKeyValueStoreTransaction set(RWKeyValueStoreTransaction::kSet, BWSyncController::kDomain, "",
                                 {BWSyncController::kSubscriptionsKey});
  std::optional<std::string> version;
  auto data = source.dataForSetTransaction(set, BWSyncController::kSubscriptionsKey, version);
  RWKeyValueStoreTransaction get(RWKeyValueStoreTransaction::kGet, BWSyncController::kDomain, "",
                                 {BWSyncController::kSubscriptionsKey});
  for (auto _ : state) {
    BWSubscriptionSyncProcessor processor;
    processor.mergeData(get, data, BWSyncController::kSubscriptionsKey, "200", "201", false,
                        [](bool resend) { benchmark::DoNotOptimize(resend); });
  }
  state.SetItemsProcessed(state.iterations() * kPodcasts);
  BWLibrary::waitForBackgroundWorkForTesting();
}
BENCHMARK(BM_SubscriptionMerge500)->Unit(benchmark::kMillisecond);

void BM_FetchPodcastsByUuid500(benchmark::State& state) {
  bw_testing::LibraryRoot library;
  BWLibrary::registerDefaults();
  auto ctx = BWLibrary::sharedInstance().importContext();
  std::vector<std::string> uuids = fill(*ctx);
  for (auto _ : state) {
    ctx->performAndWait([&] {
      for (const std::string& uuid : uuids) benchmark::DoNotOptimize(BWPodcast::podcastForUuid(*ctx, uuid));
    });
  }
  state.SetItemsProcessed(state.iterations() * kPodcasts);
}
BENCHMARK(BM_FetchPodcastsByUuid500)->Unit(benchmark::kMillisecond);

}  // namespace
