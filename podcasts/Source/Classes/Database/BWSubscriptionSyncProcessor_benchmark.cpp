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

#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/BenchmarkTiming.h"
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

// The received value: what another device of the account holds, the same podcasts.
struct Received {
  RWKeyValueStoreTransaction get{RWKeyValueStoreTransaction::kGet, BWSyncController::kDomain, "",
                                 {BWSyncController::kSubscriptionsKey}};
  std::optional<BWSubscriptionSyncProcessor::Bytes> data;

  Received() {
    BWSubscriptionSyncProcessor source;
    BWSyncController::sharedInstance().setSyncDirtyFlag(true);
    RWKeyValueStoreTransaction set(RWKeyValueStoreTransaction::kSet, BWSyncController::kDomain, "",
                                   {BWSyncController::kSubscriptionsKey});
    std::optional<std::string> version;
    data = source.dataForSetTransaction(set, BWSyncController::kSubscriptionsKey, version);
  }
};

void merge(Received& r) {
  BWSubscriptionSyncProcessor processor;
  processor.mergeData(r.get, r.data, BWSyncController::kSubscriptionsKey, "200", "201", false,
                      [](bool resend) { benchmark::DoNotOptimize(resend); });
}

void fetchByUuid(benchmark::State& state, BWManagedObjectContext& ctx, const std::vector<std::string>& uuids) {
  ctx.performAndWait([&] {
    auto byUuid = PredicateBWAdditions::format("%K IN %@", {std::string("uuid"), uuids});
    auto podcasts = Ops::objectsInEntity(ctx, BWPodcast::kEntityName, byUuid, {});
    if (podcasts.size() != uuids.size()) state.SkipWithError("a podcast was not fetched");
    benchmark::DoNotOptimize(podcasts.data());
  });
}

void BM_SubscriptionMerge500(benchmark::State& state) {
  bw_testing::LibraryRoot library;
  BWLibrary::registerDefaults();
  auto ctx = BWLibrary::sharedInstance().importContext();
  benchQueue()->sync([&] {
    fill(*ctx);
    Received received;
    for (auto _ : state) merge(received);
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
    for (auto _ : state) fetchByUuid(state, *ctx, uuids);
  });
  state.SetItemsProcessed(state.iterations() * kPodcasts);
}
BENCHMARK(BM_FetchPodcastsByUuid500)->Unit(benchmark::kMillisecond);

// Both sides in every iteration, on one library, each timed on the queue
// thread's CPU clock, so a busy machine weighs on both alike: "ratio" is the
// median of the iterations' merge / fetch.
void BM_MergeAgainstFetch500(benchmark::State& state) {
  bw_testing::LibraryRoot library;
  BWLibrary::registerDefaults();
  auto ctx = BWLibrary::sharedInstance().importContext();
  std::vector<double> ratios;
  benchQueue()->sync([&] {
    std::vector<std::string> uuids = fill(*ctx);
    Received received;
    for (auto _ : state) {
      const double t0 = plat::testing::threadCpuSeconds();
      merge(received);
      const double t1 = plat::testing::threadCpuSeconds();
      fetchByUuid(state, *ctx, uuids);
      const double t2 = plat::testing::threadCpuSeconds();
      if (t2 > t1) ratios.push_back((t1 - t0) / (t2 - t1));
    }
  });
  state.counters["ratio"] = plat::testing::medianOf(std::move(ratios));
  BWLibrary::waitForBackgroundWorkForTesting();
}
BENCHMARK(BM_MergeAgainstFetch500)->Unit(benchmark::kMillisecond);

}  // namespace
