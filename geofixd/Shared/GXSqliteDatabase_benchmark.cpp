// The wrapper's cost over the bare engine: 100k cached inserts in one
// transaction and 100k point lookups, each interleaved with the same work
// through the raw C API on a second connection to the same file and table,
// with the same pragmas, the same statements and the same transaction shape;
// the counters give CPU ns per row of each side and their ratio (over all
// rounds, and the median of the rounds' ratios). Checkpoints are
// counted on neither side: automatic ones are off on both connections, and
// the write-ahead log is checkpointed outside the timing after each side's
// work, so each side starts from the same empty log (an automatic
// checkpoint would fall on whichever side's commit crossed the threshold).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"
#include "geofixd/Shared/GXSqliteDatabase.h"
#include "geofixd/Shared/GXSqliteStatement.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/TempPattern.h"

namespace {

constexpr int kRows = 100000;

const GXSqliteDatabase::ColumnInfo kColumns[] = {
    {"MAC", 1, true, false}, {"Channel", 1, false, false}, {"Rssi", 2, false, false}, {nullptr, 5, false, false}};
const char* const kNames[] = {"MAC", "Channel", "Rssi", nullptr};

// Row i's values. The table is filled with them before timing, so that every
// timed insert replaces a row of the same size in place (a first round that
// grew the rows would split pages for one side only).
int32_t channelOf(int i) { return i % 14; }
double rssiOf(int i) { return -40.0 - i % 50; }

std::string freshRoot() {
  std::string pattern = plat::testing::tempPattern("gx_sqlite_bench_XXXXXX");
  std::string root = mkdtemp(pattern.data());
  setenv("PLATFORM_ROOT", root.c_str(), 1);
  return root;
}

void rawExec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

constexpr const char* kRawInsert = "INSERT OR REPLACE INTO Wifi (MAC, Channel, Rssi) VALUES (?, ?, ?)";

// Every row through the raw API, in one transaction: the fill before timing
// and the raw side of each insert round.
void rawInsertRows(sqlite3* db, sqlite3_stmt* insert) {
  rawExec(db, "BEGIN TRANSACTION");
  for (int i = 0; i < kRows; ++i) {
    sqlite3_bind_int64(insert, 1, i);
    sqlite3_bind_int(insert, 2, channelOf(i));
    sqlite3_bind_double(insert, 3, rssiOf(i));
    sqlite3_step(insert);
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
  }
  rawExec(db, "END TRANSACTION");
}

sqlite3* rawOpen(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_SHAREDCACHE, nullptr);
  for (const char* pragma : {"pragma page_size = 4096;", "pragma journal_mode=WAL;", "pragma cache_size = 100;",
                             "pragma read_uncommitted = 1;", "pragma recursive_triggers = true;",
                             "pragma wal_autocheckpoint = 0;"})
    rawExec(db, pragma);
  rawExec(db, "CREATE TABLE IF NOT EXISTS Wifi (MAC INTEGER PRIMARY KEY, Channel INTEGER, Rssi FLOAT)");
  return db;
}

// One file, two connections, one table: both sides replace the same rows
// with the same values, so the engine does the same work for each. The rows
// are there before the first round. Rounds alternate which side goes first; opening,
// filling, closing and checkpoints stay outside the timing on both sides.
struct Pair {
  explicit Pair(const std::string& root) : path(root + "/both.db") {
    db = std::make_unique<GXSqliteDatabase>(path);
    db->createTableIfNecessary("Wifi", kColumns, nullptr, false);
    {
      auto off = db->newStatement("pragma wal_autocheckpoint = 0");
      GXSqlite3StepWithTransaction(off->get());
    }
    raw = rawOpen(path);
    sqlite3_stmt* fill = nullptr;
    sqlite3_prepare_v2(raw, kRawInsert, -1, &fill, nullptr);
    rawInsertRows(raw, fill);
    sqlite3_finalize(fill);
    checkpoint();
  }
  ~Pair() {
    sqlite3_close(raw);
    db.reset();
  }
  // Outside the timing: the log back to empty.
  void checkpoint() { sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr); }
  std::string path;
  std::unique_ptr<GXSqliteDatabase> db;
  sqlite3* raw = nullptr;
};

// Each side's time is its thread's CPU time (both are single-threaded and
// bound by the engine), so that on a loaded machine the ratio is not the
// scheduler's; the wall-clock ratio is reported beside it.
template <typename Wrapper, typename Raw>
void interleaved(benchmark::State& state, Pair& pair, Wrapper wrapper, Raw raw) {
  using Clock = std::chrono::steady_clock;
  struct Total {
    double cpu = 0, wall = 0;
  } wrapperTime, rawTime;
  std::vector<double> roundRatios;
  int round = 0;
  for (auto _ : state) {
    const double wrapperBefore = wrapperTime.cpu, rawBefore = rawTime.cpu;
    auto timed = [&pair](auto&& work, Total& total) {
      const auto start = Clock::now();
      const double cpu = plat::testing::threadCpuSeconds();
      work();
      total.cpu += (plat::testing::threadCpuSeconds() - cpu) * 1e9;
      total.wall += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
      pair.checkpoint();
    };
    if (round++ % 2 == 0) {
      timed(wrapper, wrapperTime);
      timed(raw, rawTime);
    } else {
      timed(raw, rawTime);
      timed(wrapper, wrapperTime);
    }
    roundRatios.push_back((wrapperTime.cpu - wrapperBefore) / (rawTime.cpu - rawBefore));
  }
  const double rows = static_cast<double>(state.iterations()) * kRows;
  state.counters["wrapper_ns_per_row"] = wrapperTime.cpu / rows;
  state.counters["raw_ns_per_row"] = rawTime.cpu / rows;
  state.counters["ratio"] = rawTime.cpu > 0 ? wrapperTime.cpu / rawTime.cpu : 0;
  state.counters["median_round_ratio"] = plat::testing::medianOf(roundRatios);
  state.counters["wall_ratio"] = rawTime.wall > 0 ? wrapperTime.wall / rawTime.wall : 0;
}

void BM_InsertsInterleaved(benchmark::State& state) {
  std::string root = freshRoot();
  {
    Pair pair(root);
    GXSqliteDatabase& db = *pair.db;
    GXSqliteCachedStatement insert = db.prepareCachedInsertStatement("Wifi", kNames, true);
    sqlite3_stmt* rawInsert = nullptr;
    sqlite3_prepare_v2(pair.raw, kRawInsert, -1, &rawInsert, nullptr);
    interleaved(
        state, pair,
        [&] {
          db.beginTransaction();
          for (int i = 0; i < kRows; ++i) {
            auto s = insert.getScopedStatement();
            GXSqliteDatabase::bind(s->get(), 1, int64_t{i});
            GXSqliteDatabase::bind(s->get(), 2, channelOf(i));
            GXSqliteDatabase::bind(s->get(), 3, rssiOf(i));
            db.stepUntilDone(s->get());
          }
          db.endTransaction();
        },
        [&] { rawInsertRows(pair.raw, rawInsert); });
    sqlite3_finalize(rawInsert);
  }
  state.SetItemsProcessed(state.iterations() * kRows * 2);
  std::filesystem::remove_all(root);
}

void BM_LookupsInterleaved(benchmark::State& state) {
  std::string root = freshRoot();
  {
    Pair pair(root);
    GXSqliteDatabase& db = *pair.db;
    GXSqliteCachedStatement select = db.prepareStatement("SELECT Channel, Rssi FROM Wifi WHERE MAC=?");
    sqlite3_stmt* rawSelect = nullptr;
    sqlite3_prepare_v2(pair.raw, "SELECT Channel, Rssi FROM Wifi WHERE MAC=?", -1, &rawSelect, nullptr);
    int64_t found = 0;
    interleaved(
        state, pair,
        [&] {
          for (int i = 0; i < kRows; ++i) {
            auto s = select.getScopedStatement();
            GXSqliteDatabase::bind(s->get(), 1, int64_t{(i * 7919) % kRows});
            if (GXSqlite3StepWithTransaction(s->get()) == SQLITE_ROW) found += sqlite3_column_int(s->get(), 0);
          }
        },
        [&] {
          for (int i = 0; i < kRows; ++i) {
            sqlite3_bind_int64(rawSelect, 1, (i * 7919) % kRows);
            if (sqlite3_step(rawSelect) == SQLITE_ROW) found += sqlite3_column_int(rawSelect, 0);
            sqlite3_reset(rawSelect);
            sqlite3_clear_bindings(rawSelect);
          }
        });
    benchmark::DoNotOptimize(found);
    sqlite3_finalize(rawSelect);
  }
  state.SetItemsProcessed(state.iterations() * kRows * 2);
  std::filesystem::remove_all(root);
}

// Rounds are short: thirty of them keep the median steady on a busy machine.
BENCHMARK(BM_InsertsInterleaved)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_LookupsInterleaved)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
