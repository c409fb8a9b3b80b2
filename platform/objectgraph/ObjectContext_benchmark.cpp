// Saves and uuid fetches through contexts, each beside its floor: the same
// writes and reads done with bare prepared SQLite statements.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "platform/objectgraph/ObjectContext.h"
#include "platform/objectgraph/internal/TestModel.h"

namespace plat::objectgraph {
namespace {

using CT = ObjectContext::ConcurrencyType;

// Built with append: GCC 12 warns falsely on "literal" + std::to_string.
std::string named(const char* prefix, long n) {
  std::string out(prefix);
  out.append(std::to_string(n));
  return out;
}

// Four contexts over one store file, each with a coordinator of its own, so what one saves reaches
// the others only through the file or a merged notification. The process id in the directory name
// keeps two concurrent runs apart.
struct Fixture {
  Fixture() {
    dir = std::filesystem::temp_directory_path() / named("objectgraph_bench.", ::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    model = testing::writeAndReadModel((dir / "model.mom").string());
    store = (dir / "Library.sqlite").string();
    for (int i = 0; i < 4; ++i) contexts.push_back(ObjectContext::create(CT::kPrivateQueue, *StoreCoordinator::open(model, store)));
  }
  ~Fixture() {
    // Members are destroyed only after this body ends, so the contexts are dropped by hand here;
    // otherwise the directory would be deleted while they still held their coordinators.
    contexts.clear();
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  std::shared_ptr<const ObjectModel> model;
  std::string store;
  std::vector<std::shared_ptr<ObjectContext>> contexts;
};

// The iteration time covers building the objects, the save and the merges together; the two
// counters separate the last two.
void BM_SavePodcastWith1000EpisodesMergedIntoThreeContexts(benchmark::State& state) {
  Fixture f;
  int round = 0;
  double saveNs = 0, mergeNs = 0;
  for (auto _ : state) {
    SaveNotification note;
    auto& ctx = *f.contexts[0];
    ctx.performAndWait([&] {
      ObjectRef p = *ctx.insertObject("BWPodcast");
      // The round number keeps uuids distinct across iterations: round 2 writes p2 and p2-e0 to
      // p2-e999. Rows are never removed, so the store grows by 1001 per round.
      std::string pu = named("p", round);
      p->setValue("uuid", Value::string(pu));
      p->setValue("title", Value::string("Podcast"));
      for (int i = 0; i < 1000; ++i) {
        ObjectRef e = *ctx.insertObject("BWEpisode");
        e->setValue("uuid", Value::string(pu + named("-e", i)));
        e->setValue("title", Value::string("Episode title"));
        e->setValue("podcastUuid", Value::string(pu));
        e->setValue("duration", Value::float64(i));
        e->setToOne("podcast", p);
      }
      auto t0 = std::chrono::steady_clock::now();
      // The observer list is shared by all contexts and the lambda refers to this iteration's
      // note, so it must be removed before note goes out of scope. The notification is copied
      // because the merges need it after save returns.
      uint64_t token = ObjectContext::addDidSaveObserver([&](const SaveNotification& n) { note = n; });
      if (!ctx.save().ok()) state.SkipWithError("save failed");
      ObjectContext::removeDidSaveObserver(token);
      saveNs += (std::chrono::steady_clock::now() - t0).count();
    });
    auto t1 = std::chrono::steady_clock::now();
    // performAndWait makes the merges run one after another, so merge_ms is the sum over three
    // contexts, not the time of one.
    for (int i = 1; i < 4; ++i) f.contexts[i]->performAndWait([&] { f.contexts[i]->mergeChangesFromSave(note); });
    mergeNs += (std::chrono::steady_clock::now() - t1).count();
    ++round;
  }
  state.counters["save_ms"] = saveNs / 1e6 / round;
  state.counters["merge_ms"] = mergeNs / 1e6 / round;
}
BENCHMARK(BM_SavePodcastWith1000EpisodesMergedIntoThreeContexts)->Unit(benchmark::kMillisecond);

void BM_SavePodcastWith1000EpisodesPreparedStatements(benchmark::State& state) {
  // Needed for its store file: the INSERT statements below rely on tables that this function does
  // not create.
  Fixture f;
  sqlite3* db = nullptr;
  sqlite3_open(f.store.c_str(), &db);
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt *pod = nullptr, *ep = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO BWPodcast (uuid, title, flags, subscribed) VALUES (?, ?, 0, 1)", -1, &pod, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO BWEpisode (uuid, title, podcastUuid, playState, duration, podcast) VALUES (?, ?, ?, 2, ?, ?)", -1,
                     &ep, nullptr);
  int round = 0;
  for (auto _ : state) {
    // One transaction around all 1001 inserts, as in a context's save; without it SQLite would
    // commit each row separately.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    std::string pu = named("p", round);
    sqlite3_bind_text(pod, 1, pu.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(pod, 2, "Podcast", -1, SQLITE_STATIC);
    sqlite3_step(pod);
    sqlite3_reset(pod);
    // Read before the episode loop, since every later insert replaces the last rowid. It becomes
    // the podcast column of each episode.
    int64_t pk = sqlite3_last_insert_rowid(db);
    for (int i = 0; i < 1000; ++i) {
      std::string eu = pu + named("-e", i);
      sqlite3_bind_text(ep, 1, eu.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ep, 2, "Episode title", -1, SQLITE_STATIC);
      sqlite3_bind_text(ep, 3, pu.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(ep, 4, i);
      sqlite3_bind_int64(ep, 5, pk);
      sqlite3_step(ep);
      sqlite3_reset(ep);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    ++round;
  }
  sqlite3_finalize(pod);
  sqlite3_finalize(ep);
  sqlite3_close(db);
}
BENCHMARK(BM_SavePodcastWith1000EpisodesPreparedStatements)->Unit(benchmark::kMillisecond);

constexpr int kEpisodes = 5000;

// Writes through context 0 only, so a fetch in context 1 finds none of these objects registered
// and has to go to the store.
void fill(Fixture& f) {
  auto& ctx = *f.contexts[0];
  ctx.performAndWait([&] {
    for (int i = 0; i < kEpisodes; ++i) {
      ObjectRef e = *ctx.insertObject("BWEpisode");
      e->setValue("uuid", Value::string(named("e", i)));
      e->setValue("title", Value::string("Episode title"));
      e->setValue("duration", Value::float64(i));
    }
    (void)ctx.save();
  });
}

void BM_FetchByUuid(benchmark::State& state) {
  Fixture f;
  fill(f);
  auto& ctx = *f.contexts[1];
  // The same fixed seed as in the prepared select, so both look up the same sequence of uuids.
  std::mt19937 rng(1);
  // The whole loop sits inside one block, which keeps the queue hop out of the per-fetch time.
  // Building the request and parsing the predicate stay in it.
  ctx.performAndWait([&] {
    for (auto _ : state) {
      FetchRequest r("BWEpisode");
      r.predicate = *Predicate::parse("uuid = %@", {named("e", rng() % kEpisodes)});
      r.returnsObjectsAsFaults = false;
      auto found = ctx.fetchObjects(r);
      benchmark::DoNotOptimize(found);
    }
  });
}
BENCHMARK(BM_FetchByUuid)->Unit(benchmark::kMicrosecond);

void BM_FetchByUuidPreparedSelect(benchmark::State& state) {
  Fixture f;
  fill(f);
  sqlite3* db = nullptr;
  sqlite3_open(f.store.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT Z_PK, uuid, title, podcastUuid, playState, duration, pubDate, artwork, podcast FROM BWEpisode "
                     "WHERE uuid = ?",
                     -1, &st, nullptr);
  std::mt19937 rng(1);
  for (auto _ : state) {
    std::string u = named("e", rng() % kEpisodes);
    sqlite3_bind_text(st, 1, u.c_str(), -1, SQLITE_TRANSIENT);
    // Result columns count from 0, so 2 is title and 5 is duration, while bound parameters count
    // from 1. The text pointer lasts only until the next step or reset, hence the copy into a
    // string.
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string title(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
      benchmark::DoNotOptimize(title);
      benchmark::DoNotOptimize(sqlite3_column_double(st, 5));
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}
BENCHMARK(BM_FetchByUuidPreparedSelect)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace plat::objectgraph
