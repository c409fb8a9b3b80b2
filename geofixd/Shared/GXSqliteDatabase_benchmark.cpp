// The wrapper's cost over the bare engine: 100k cached inserts in one
// transaction and 100k point lookups, each interleaved with the same work
// through the raw C API on a second connection to the same file, with the
// same pragmas; the counters give ns per row of each side and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <string>

#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"
#include "geofixd/Shared/GXSqliteDatabase.h"
#include "geofixd/Shared/GXSqliteStatement.h"

namespace {

constexpr int kRows = 100000;

const GXSqliteDatabase::ColumnInfo kColumns[] = {
    {"MAC", 1, true, false}, {"Channel", 1, false, false}, {"Rssi", 2, false, false}, {nullptr, 5, false, false}};
const char* const kNames[] = {"MAC", "Channel", "Rssi", nullptr};

std::string freshRoot() {
  char pattern[] = "/tmp/gx_sqlite_bench_XXXXXX";
  std::string root = mkdtemp(pattern);
  setenv("PLATFORM_ROOT", root.c_str(), 1);
  return root;
}

void rawExec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

sqlite3* rawOpen(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_SHAREDCACHE, nullptr);
  for (const char* pragma : {"pragma page_size = 4096;", "pragma journal_mode=WAL;", "pragma cache_size = 100;",
                             "pragma read_uncommitted = 1;", "pragma recursive_triggers = true;"})
    rawExec(db, pragma);
  rawExec(db, "CREATE TABLE IF NOT EXISTS Wifi (MAC INTEGER PRIMARY KEY, Channel INTEGER, Rssi FLOAT)");
  return db;
}

// One file, two connections: the wrapper's table "Wifi" and the raw API's
// "WifiRaw", with the same schema and pragmas. Rounds alternate which side
// goes first; opening, closing and checkpoints stay outside the timing on
// both sides.
struct Pair {
  explicit Pair(const std::string& root) : path(root + "/both.db") {
    db = std::make_unique<GXSqliteDatabase>(path);
    db->createTableIfNecessary("Wifi", kColumns, nullptr, false);
    raw = rawOpen(path);
    rawExec(raw, "CREATE TABLE IF NOT EXISTS WifiRaw (MAC INTEGER PRIMARY KEY, Channel INTEGER, Rssi FLOAT)");
  }
  ~Pair() {
    sqlite3_close(raw);
    db.reset();
  }
  std::string path;
  std::unique_ptr<GXSqliteDatabase> db;
  sqlite3* raw = nullptr;
};

template <typename Wrapper, typename Raw>
void interleaved(benchmark::State& state, Wrapper wrapper, Raw raw) {
  using Clock = std::chrono::steady_clock;
  Clock::duration wrapperTime{}, rawTime{};
  int round = 0;
  for (auto _ : state) {
    auto timed = [](auto&& work) {
      const auto start = Clock::now();
      work();
      return Clock::now() - start;
    };
    if (round++ % 2 == 0) {
      wrapperTime += timed(wrapper);
      rawTime += timed(raw);
    } else {
      rawTime += timed(raw);
      wrapperTime += timed(wrapper);
    }
  }
  const double rows = static_cast<double>(state.iterations()) * kRows;
  const double w = std::chrono::duration<double, std::nano>(wrapperTime).count() / rows;
  const double r = std::chrono::duration<double, std::nano>(rawTime).count() / rows;
  state.counters["wrapper_ns_per_row"] = w;
  state.counters["raw_ns_per_row"] = r;
  state.counters["ratio"] = r > 0 ? w / r : 0;
}

void BM_InsertsInterleaved(benchmark::State& state) {
  std::string root = freshRoot();
  {
    Pair pair(root);
    GXSqliteDatabase& db = *pair.db;
    GXSqliteCachedStatement insert = db.prepareCachedInsertStatement("Wifi", kNames, true);
    sqlite3_stmt* rawInsert = nullptr;
    sqlite3_prepare_v2(pair.raw, "INSERT OR REPLACE INTO WifiRaw (MAC, Channel, Rssi) VALUES (?, ?, ?)", -1,
                       &rawInsert, nullptr);
    interleaved(
        state,
        [&] {
          db.beginTransaction();
          for (int i = 0; i < kRows; ++i) {
            auto s = insert.getScopedStatement();
            GXSqliteDatabase::bind(s->get(), 1, int64_t{i});
            GXSqliteDatabase::bind(s->get(), 2, int32_t{i % 14});
            GXSqliteDatabase::bind(s->get(), 3, -40.0 - i % 50);
            db.stepUntilDone(s->get());
          }
          db.endTransaction();
        },
        [&] {
          rawExec(pair.raw, "BEGIN TRANSACTION");
          for (int i = 0; i < kRows; ++i) {
            sqlite3_bind_int64(rawInsert, 1, i);
            sqlite3_bind_int(rawInsert, 2, i % 14);
            sqlite3_bind_double(rawInsert, 3, -40.0 - i % 50);
            sqlite3_step(rawInsert);
            sqlite3_reset(rawInsert);
            sqlite3_clear_bindings(rawInsert);
          }
          rawExec(pair.raw, "END TRANSACTION");
        });
    sqlite3_finalize(rawInsert);
  }
  state.SetItemsProcessed(state.iterations() * kRows * 2);
  std::filesystem::remove_all(root);
}

void BM_LookupsInterleaved(benchmark::State& state) {
  std::string root = freshRoot();
  {
    Pair pair(root);
    rawExec(pair.raw, "BEGIN");
    for (const char* table : {"Wifi", "WifiRaw"}) {
      sqlite3_stmt* fill = nullptr;
      const std::string sql = std::string("INSERT OR REPLACE INTO ") + table + " VALUES (?, 1, 1.0)";
      sqlite3_prepare_v2(pair.raw, sql.c_str(), -1, &fill, nullptr);
      for (int i = 0; i < kRows; ++i) {
        sqlite3_bind_int64(fill, 1, i);
        sqlite3_step(fill);
        sqlite3_reset(fill);
      }
      sqlite3_finalize(fill);
    }
    rawExec(pair.raw, "COMMIT");
    GXSqliteDatabase& db = *pair.db;
    GXSqliteCachedStatement select = db.prepareStatement("SELECT Channel, Rssi FROM Wifi WHERE MAC=?");
    sqlite3_stmt* rawSelect = nullptr;
    sqlite3_prepare_v2(pair.raw, "SELECT Channel, Rssi FROM WifiRaw WHERE MAC=?", -1, &rawSelect, nullptr);
    int64_t found = 0;
    interleaved(
        state,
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

BENCHMARK(BM_InsertsInterleaved)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_LookupsInterleaved)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
