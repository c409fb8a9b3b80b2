// The merge of a received subscriptions value of 500 podcasts that the
// library already holds (matched, updated, reordered), beside fetching the
// same 500 podcasts by uuid from the store.
//
// Both sides do store work: the merge has to read every podcast it matches
// from SQLite, so the floor is one real fetch of those 500 podcasts by uuid
// ("uuid IN ...") that loads them as objects, not lookups that the context's
// uuid and row caches answer without SQL. Both run on a queue of their own,
// as the key-value-store controller calls the processor on its queue (a
// private-queue context entered from the main thread logs a call stack per
// block, which is not what the merge costs), on the one import context with
// the caches it has after the library was filled.
#include <benchmark/benchmark.h>

#include "platform/dispatch/SerialQueue.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWSubscriptionSyncProcessor.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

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

std::shared_ptr<plat::SerialQueue> benchQueue() {
  static auto& q = *new std::shared_ptr<plat::SerialQueue>(plat::SerialQueue::create("com.zarvo.podcasts.bench"));
  return q;
}

void BM_SubscriptionMerge500(benchmark::State& state) {
  bw_testing::LibraryRoot library;
  BWLibrary::registerDefaults();
  auto ctx = BWLibrary::sharedInstance().importContext();
  benchQueue()->sync([&] {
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
  });
  state.SetItemsProcessed(state.iterations() * kPodcasts);
  BWLibrary::waitForBackgroundWorkForTesting();
}
BENCHMARK(BM_SubscriptionMerge500)->Unit(benchmark::kMillisecond);

void BM_FetchPodcastsByUuid500(benchmark::State& state) {
  bw_testing::LibraryRoot library;
  BWLibrary::registerDefaults();
  auto ctx = BWLibrary::sharedInstance().importContext();
  benchQueue()->sync([&] {
    std::vector<std::string> uuids = fill(*ctx);
    for (auto _ : state) {
      ctx->performAndWait([&] {
        auto byUuid = PredicateBWAdditions::format("%K IN %@", {std::string("uuid"), uuids});
        auto podcasts = Ops::objectsInEntity(*ctx, BWPodcast::kEntityName, byUuid, {});
        if (podcasts.size() != uuids.size()) state.SkipWithError("a podcast was not fetched");
        benchmark::DoNotOptimize(podcasts.data());
      });
    }
  });
  state.SetItemsProcessed(state.iterations() * kPodcasts);
}
BENCHMARK(BM_FetchPodcastsByUuid500)->Unit(benchmark::kMillisecond);

}  // namespace
