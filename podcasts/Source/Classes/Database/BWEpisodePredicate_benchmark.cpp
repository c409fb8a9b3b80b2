// The predicates of a podcast page over 100 000 episodes in 1000 podcasts:
// the user-episodes and Unplayed-tab predicates (the registered defaults:
// all episodes, played ones removed) fetched through the store, beside one
// hand-written SQL query of the same meaning on a connection of its own, and
// the in-memory back end testing one loaded object.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

namespace {

using namespace plat::objectgraph;
using EP = BWEpisodePredicate;
// The generator, the fetch loops and the sample all take their sizes from these two: 1000 times
// 100 gives the 100 000 rows.
constexpr int kPodcasts = 1000;
constexpr int kEpisodesPerPodcast = 100;

// Podcast rows, the podcastUuid of episode rows and the predicates all take their uuid from here,
// so index p means the same podcast everywhere.
std::string podcastUuid(int i) { return "podcast-" + std::to_string(i); }

// The library every benchmark shares. The constructor's order matters: podcasts are saved through
// the context, episodes are written on a second connection and committed, and only then are the
// sample loaded and the query plan read.
struct Library {
  bw_testing::LibraryRoot root;
  std::shared_ptr<BWManagedObjectContext> ctx;
  std::vector<ObjectRef> sample;  // one loaded episode per podcast

  Library() {
    ctx = BWDB::sharedInstance().importContext();
    ctx->performAndWait([&] {
      for (int p = 0; p < kPodcasts; ++p) bw_testing::insert(*ctx, "BWPodcast", podcastUuid(p), "P");
      ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx);
    });
    // Episodes straight into the store: a generator, not the subject.
    sqlite3* db = nullptr;
    sqlite3_open(BWDB::libraryPath().c_str(), &db);
    // One transaction around all inserts; without it SQLite would commit each of the 100 000 rows
    // on its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO BWEpisode (uuid, podcastUuid, playState, playStateManuallySet, saved, fromVendora, "
                       "episodeLevel, pubDate, externalType) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)",
                       -1, &st, nullptr);
    int n = 0;
    for (int p = 0; p < kPodcasts; ++p) {
      std::string pu = podcastUuid(p);
      for (int i = 0; i < kEpisodesPerPodcast; ++i, ++n) {
        std::string uuid = "episode-" + std::to_string(n);
        sqlite3_bind_text(st, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, pu.c_str(), -1, SQLITE_TRANSIENT);
        // The divisors 3, 4, 7 and 11 share no factor, so within 924 consecutive episodes every
        // combination of play state and flags occurs. State 0 falls on every third episode, which
        // leaves about two thirds that pass playState != 0.
        sqlite3_bind_int64(st, 3, n % 3);
        sqlite3_bind_int64(st, 4, n % 4 == 0);
        sqlite3_bind_int64(st, 5, n % 7 == 0);
        sqlite3_bind_int64(st, 6, n % 11 == 0);
        // Level and date run in step: level 0 has the latest date, and each further level lies one
        // day earlier.
        sqlite3_bind_int64(st, 7, i);
        sqlite3_bind_double(st, 8, 800000000.0 - 86400.0 * i);
        sqlite3_step(st);
        sqlite3_reset(st);
      }
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ctx->performAndWait([&] {
      // Steps of 100 over 1000 podcasts load ten episodes. front() needs a non-empty result, which
      // the rows committed above provide.
      for (int p = 0; p < kPodcasts; p += 100) {
        auto o = ManagedObjectContextBWAdditions::objectsInEntity(*ctx, "BWEpisode", EP::predicateForAllEpisodesOnPodcastUuid(podcastUuid(p)),
                                                                  {}, false, 0);
        sample.push_back(o.front());
      }
    });
    explainOnce();
  }

  // Whether the store's query for the predicate goes through the podcastUuid index.
  void explainOnce() {
    auto model = ctx->coordinator()->model();
    const auto* entity = model.entity("BWEpisode");
    std::string where;
    std::vector<PredicateValue> bindings;
    auto p = EP::predicateForUserEpisodesOnPodcastUuid(podcastUuid(1), 0, true);
    if (!p->writeSql(model, *entity, "t", where, bindings).ok()) return;
    sqlite3* db = nullptr;
    sqlite3_open(BWDB::libraryPath().c_str(), &db);
    sqlite3_stmt* st = nullptr;
    std::string sql = "EXPLAIN QUERY PLAN SELECT t.Z_PK FROM BWEpisode t WHERE " + where;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      // SQLite numbers parameters from 1, so binding 0 goes to parameter 1. A value of another
      // type than these three stays unbound, which SQLite reads as NULL.
      for (size_t i = 0; i < bindings.size(); ++i) {
        const auto& v = bindings[i].v;
        int at = static_cast<int>(i + 1);
        if (auto* s = std::get_if<std::string>(&v)) sqlite3_bind_text(st, at, s->c_str(), -1, SQLITE_TRANSIENT);
        else if (auto* n = std::get_if<int64_t>(&v)) sqlite3_bind_int64(st, at, *n);
        else if (auto* d = std::get_if<double>(&v)) sqlite3_bind_double(st, at, *d);
      }
      while (sqlite3_step(st) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(st, 3)) + std::string("; ");
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::fprintf(stderr, "query plan of the user-episodes predicate: %s\n", plan.c_str());
  }
  // The detail texts of the plan, joined by semicolons. It stays empty if the SQL could not be
  // written or prepared, and the label then reads NO INDEX.
  std::string plan;
};

// Built on the first call and kept until the process ends. The benchmarks call it before their
// timed loops, so filling the store is not measured.
Library& library() {
  static Library* l = new Library;
  return *l;
}

void fetchThroughStore(benchmark::State& state, bool userEpisodes) {
  Library& lib = library();
  std::vector<PredicateRef> predicates;
  // Built ahead of the loop, so the timing covers the fetch and not the making of predicates.
  for (int p = 0; p < kPodcasts; ++p)
    predicates.push_back(userEpisodes ? EP::predicateForUserEpisodesOnPodcastUuid(podcastUuid(p), 0, true)
                                      : EP::predicateForEpisodesOnUnplayedTabOnPodcastUuid(podcastUuid(p), 0, true));
  size_t rows = 0;
  // The whole loop runs inside one block, so entering the context is not counted with each fetch.
  lib.ctx->performAndWait([&] {
    int p = 0;
    for (auto _ : state) {
      FetchRequest r("BWEpisode");
      r.predicate = predicates[static_cast<size_t>(p++ % kPodcasts)];
      auto ids = lib.ctx->fetchObjectIDs(r);
      // A failed fetch adds no rows, so it shows as a lower row average than that of the
      // hand-written query.
      rows += ids.ok() ? ids->size() : 0;
      benchmark::DoNotOptimize(ids);
    }
  });
  state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
  state.SetLabel(lib.plan.find("podcastUuid") != std::string::npos ? "uses the podcastUuid index" : "NO INDEX");
}

// The statement must take the podcast uuid as its one parameter and return Z_PK in column 0.
// library() is called only to have the store filled before the connection opens.
void handWritten(benchmark::State& state, const char* sql) {
  library();
  sqlite3* db = nullptr;
  sqlite3_open(BWDB::libraryPath().c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  size_t rows = 0;
  int p = 0;
  for (auto _ : state) {
    std::string pu = podcastUuid(p++ % kPodcasts);
    sqlite3_bind_text(st, 1, pu.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<int64_t> ids;
    while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    sqlite3_reset(st);
    rows += ids.size();
    benchmark::DoNotOptimize(ids);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  state.counters["rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}

void BM_UserEpisodesThroughTheStore(benchmark::State& state) { fetchThroughStore(state, true); }
BENCHMARK(BM_UserEpisodesThroughTheStore);

void BM_UserEpisodesHandWrittenSql(benchmark::State& state) {
  // For podcast-0, episodes 0 to 99, 66 have a state other than 0, and of the 34 others 8 are
  // saved or from the store, so 74 rows come back.
  handWritten(state, "SELECT Z_PK FROM BWEpisode WHERE podcastUuid = ? AND (playState != 0 OR saved = 1 OR fromVendora = 1)");
}
BENCHMARK(BM_UserEpisodesHandWrittenSql);

void BM_UnplayedTabThroughTheStore(benchmark::State& state) { fetchThroughStore(state, false); }
BENCHMARK(BM_UnplayedTabThroughTheStore);

void BM_UnplayedTabHandWrittenSql(benchmark::State& state) {
  handWritten(state, "SELECT Z_PK FROM BWEpisode WHERE podcastUuid = ? AND playState != 0");
}
BENCHMARK(BM_UnplayedTabHandWrittenSql);

void BM_UserEpisodesInMemoryPerObject(benchmark::State& state) {
  Library& lib = library();
  std::vector<PredicateRef> predicates;
  // Each predicate is made for its own sample's podcast, so the podcast test holds and does not
  // end the evaluation early.
  for (size_t i = 0; i < lib.sample.size(); ++i)
    predicates.push_back(EP::predicateForUserEpisodesOnPodcastUuid(lib.sample[i]->stringValue("podcastUuid"), 0, true));
  lib.ctx->performAndWait([&] {
    size_t i = 0;
    for (auto _ : state) {
      size_t k = i++ % lib.sample.size();
      benchmark::DoNotOptimize(predicates[k]->matches(*lib.sample[k]));
    }
  });
}
BENCHMARK(BM_UserEpisodesInMemoryPerObject);

}  // namespace
