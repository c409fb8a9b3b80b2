// The wrapper's cost over the bare engine: 100k cached inserts in one
// transaction and 100k point lookups, each beside the raw C API on a
// connection with the same pragmas.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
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

void BM_WrapperInserts(benchmark::State& state) {
  std::string root = freshRoot();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(root + "/w.db");
    auto db = std::make_unique<GXSqliteDatabase>(root + "/w.db");
    db->createTableIfNecessary("Wifi", kColumns, nullptr, false);
    GXSqliteCachedStatement insert = db->prepareCachedInsertStatement("Wifi", kNames, true);
    state.ResumeTiming();
    db->beginTransaction();
    for (int i = 0; i < kRows; ++i) {
      auto s = insert.getScopedStatement();
      GXSqliteDatabase::bind(s->get(), 1, int64_t{i});
      GXSqliteDatabase::bind(s->get(), 2, int32_t{i % 14});
      GXSqliteDatabase::bind(s->get(), 3, -40.0 - i % 50);
      db->stepUntilDone(s->get());
    }
    db->endTransaction();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  std::filesystem::remove_all(root);
}

void BM_RawInserts(benchmark::State& state) {
  std::string root = freshRoot();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(root + "/r.db");
    sqlite3* db = rawOpen(root + "/r.db");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO Wifi (MAC, Channel, Rssi) VALUES (?, ?, ?)", -1, &insert, nullptr);
    state.ResumeTiming();
    rawExec(db, "BEGIN TRANSACTION");
    for (int i = 0; i < kRows; ++i) {
      sqlite3_bind_int64(insert, 1, i);
      sqlite3_bind_int(insert, 2, i % 14);
      sqlite3_bind_double(insert, 3, -40.0 - i % 50);
      sqlite3_step(insert);
      sqlite3_reset(insert);
      sqlite3_clear_bindings(insert);
    }
    rawExec(db, "END TRANSACTION");
    state.PauseTiming();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  std::filesystem::remove_all(root);
}

void fillRaw(const std::string& path) {
  sqlite3* db = rawOpen(path);
  rawExec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO Wifi VALUES (?, 1, 1.0)", -1, &insert, nullptr);
  for (int i = 0; i < kRows; ++i) {
    sqlite3_bind_int64(insert, 1, i);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  rawExec(db, "COMMIT");
  sqlite3_close(db);
}

void BM_WrapperLookups(benchmark::State& state) {
  std::string root = freshRoot();
  fillRaw(root + "/l.db");
  GXSqliteDatabase db(root + "/l.db");
  GXSqliteCachedStatement select = db.prepareStatement("SELECT Channel, Rssi FROM Wifi WHERE MAC=?");
  int64_t found = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      auto s = select.getScopedStatement();
      GXSqliteDatabase::bind(s->get(), 1, int64_t{(i * 7919) % kRows});
      if (GXSqlite3StepWithTransaction(s->get()) == SQLITE_ROW) found += sqlite3_column_int(s->get(), 0);
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * kRows);
  std::filesystem::remove_all(root);
}

void BM_RawLookups(benchmark::State& state) {
  std::string root = freshRoot();
  fillRaw(root + "/l.db");
  sqlite3* db = rawOpen(root + "/l.db");
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT Channel, Rssi FROM Wifi WHERE MAC=?", -1, &select, nullptr);
  int64_t found = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      sqlite3_bind_int64(select, 1, (i * 7919) % kRows);
      if (sqlite3_step(select) == SQLITE_ROW) found += sqlite3_column_int(select, 0);
      sqlite3_reset(select);
      sqlite3_clear_bindings(select);
    }
  }
  benchmark::DoNotOptimize(found);
  sqlite3_finalize(select);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
  std::filesystem::remove_all(root);
}

BENCHMARK(BM_WrapperInserts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawInserts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WrapperLookups)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawLookups)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
