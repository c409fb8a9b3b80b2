// uuid look-ups through the context operations: a cache hit beside the same
// look-up as a prepared SQLite SELECT of the id.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

namespace {

using Ops = ManagedObjectContextBWAdditions;
constexpr int kPodcasts = 500;

std::string uuidOf(int i) {
  std::string s("p");
  s.append(std::to_string(i));
  return s;
}

// The whole loop runs inside performAndWait because the look-up must be on the context's queue;
// entering the queue is therefore not part of the time for each look-up.
void BM_ObjectIdForUuidCacheHit(benchmark::State& state) {
  bw_testing::LibraryRoot library;
  auto ctx = BWDB::sharedInstance().importContext();
  ctx->performAndWait([&] {
    for (int i = 0; i < kPodcasts; ++i) bw_testing::insert(*ctx, "BWPodcast", uuidOf(i));
    Ops::saveInCurrentBlock(*ctx);
    // Has to follow the save: temporary ids are not cached, and the first pass over the uuids
    // would then time fetches instead of hits.
    ctx->seedCacheWithObjectsInEntity("BWPodcast", nullptr);
    int i = 0;
    for (auto _ : state) {
      // Building the string is timed in both benchmarks, so it weighs equally on each.
      std::string u = uuidOf(i++ % kPodcasts);
      benchmark::DoNotOptimize(Ops::objectIdForUuid(*ctx, &u, "BWPodcast"));
    }
  });
}
BENCHMARK(BM_ObjectIdForUuidCacheHit);

void BM_ObjectIdForUuidPreparedSelect(benchmark::State& state) {
  bw_testing::LibraryRoot library;
  auto ctx = BWDB::sharedInstance().importContext();
  ctx->performAndWait([&] {
    for (int i = 0; i < kPodcasts; ++i) bw_testing::insert(*ctx, "BWPodcast", uuidOf(i));
    Ops::saveInCurrentBlock(*ctx);
  });
  sqlite3* db = nullptr;
  sqlite3_open(BWDB::libraryPath().c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT Z_PK FROM BWPodcast WHERE uuid = ?", -1, &st, nullptr);
  int i = 0;
  for (auto _ : state) {
    std::string u = uuidOf(i++ % kPodcasts);
    // SQLITE_TRANSIENT makes SQLite copy the text, as u is gone after this iteration.
    sqlite3_bind_text(st, 1, u.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
    // Without the reset, the next bind on the stepped statement would fail.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}
BENCHMARK(BM_ObjectIdForUuidPreparedSelect);

}  // namespace
