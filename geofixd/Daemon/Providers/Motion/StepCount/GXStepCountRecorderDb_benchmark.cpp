// The step-count history beside the bare engine, on the same file in the
// same run:
// - a report's store path (offset, the newest row read twice, the insert)
//   against a bare prepared INSERT of the same rows;
// - the first unlock storing 12000 buffered reports against a bare insert of
//   12000 rows in one transaction ("replay_ms" must stay under 1000);
// - the daily pass over 65000 rows (eight days, one every ~10.6 s) against a
//   plain loop reading every row and deleting the same ids in one
//   transaction; "mutex_held_ms" is how long the pass holds the history's
//   mutex (all of it).
// Sides alternate which goes first; each is timed on the thread's CPU clock
// ("ratio", "median_round_ratio") and on the wall clock ("wall_ratio").
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountRecorderDb.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/keybag/Keybag.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/TempPattern.h"

namespace {

const GXAggregationRules kStepRules{{0, 0}, {129600, 60}, {259200, 300}, {604800, DBL_MAX}};

std::string freshRoot() {
  std::string pattern = plat::testing::tempPattern("gx_step_history_bench_XXXXXX");
  std::string root = mkdtemp(pattern.data());
  setenv("PLATFORM_ROOT", root.c_str(), 1);
  plat::Keybag::setLockState(plat::Keybag::kUnlocked);
  return root;
}

GXStepCountEntry report(uint32_t count, double start) {
  GXStepCountEntry r;
  r.startTime = start;
  r.timestamp = start - 1000;
  r.count = count;
  r.distance = 0.7;
  r.rawDistance = 0.75;
  r.floorsAscended = count / 1000;
  r.currentPace = 0.5 + (count % 7) * 0.01;
  r.activeTime = count * 0.5;
  return r;
}

struct Raw {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  explicit Raw(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 30000);
    for (const char* pragma : {"pragma journal_mode=WAL;", "pragma secure_delete = 1;", "pragma cache_size = 100;"})
      exec(pragma);
    sqlite3_prepare_v2(db,
                       "INSERT INTO StepCountHistory (startTime, timestamp, count, distance, rawdistance, "
                       "floorsAscended, floorsDescended, pace, activeTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
  }
  ~Raw() {
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
  void exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  void store(const GXStepCountEntry& r) {
    sqlite3_bind_double(insert, 1, r.startTime);
    sqlite3_bind_double(insert, 2, r.timestamp);
    sqlite3_bind_int64(insert, 3, r.count);
    sqlite3_bind_double(insert, 4, r.distance);
    sqlite3_bind_double(insert, 5, r.rawDistance);
    sqlite3_bind_int64(insert, 6, r.floorsAscended);
    sqlite3_bind_int64(insert, 7, r.floorsDescended);
    sqlite3_bind_double(insert, 8, r.currentPace);
    sqlite3_bind_double(insert, 9, r.activeTime);
    sqlite3_step(insert);
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
  }
};

struct Timing {
  double wrapperCpu = 0, rawCpu = 0, wrapperWall = 0, rawWall = 0;
  std::vector<double> ratios;
  void report(benchmark::State& state) const {
    state.counters["ratio"] = rawCpu > 0 ? wrapperCpu / rawCpu : 0;
    state.counters["median_round_ratio"] = plat::testing::medianOf(ratios);
    state.counters["wall_ratio"] = rawWall > 0 ? wrapperWall / rawWall : 0;
  }
};

template <typename Wrapper, typename RawWork, typename Reset>
Timing interleaved(benchmark::State& state, Wrapper wrapper, RawWork raw, Reset reset) {
  using Clock = std::chrono::steady_clock;
  Timing t;
  int round = 0;
  for (auto _ : state) {
    auto timed = [&](auto&& work, double& cpu, double& wall) {
      state.PauseTiming();
      reset();
      state.ResumeTiming();
      const auto start = Clock::now();
      const double c = plat::testing::threadCpuSeconds();
      work();
      cpu += plat::testing::threadCpuSeconds() - c;
      wall += std::chrono::duration<double>(Clock::now() - start).count();
    };
    const double w0 = t.wrapperCpu, r0 = t.rawCpu;
    if (round++ % 2 == 0) {
      timed(wrapper, t.wrapperCpu, t.wrapperWall);
      timed(raw, t.rawCpu, t.rawWall);
    } else {
      timed(raw, t.rawCpu, t.rawWall);
      timed(wrapper, t.wrapperCpu, t.wrapperWall);
    }
    t.ratios.push_back((t.wrapperCpu - w0) / (t.rawCpu - r0));
  }
  t.report(state);
  return t;
}

void BM_StoreReportsBesideABareInsert(benchmark::State& state) {
  const std::string root = freshRoot();
  {
    GXStepCountRecorderDb db(false);
    Raw raw(db.databasePath());
    constexpr int kReports = 3000;
    const double start = GXCommonGetCurrentReferenceTime() - 86400;
    uint32_t count = 0;
    interleaved(
        state,
        [&] {
          for (int i = 0; i < kReports; ++i) db.storeRecord(report(count += 7, start + 2.56 * i));
        },
        [&] {
          for (int i = 0; i < kReports; ++i) raw.store(report(count += 7, start + 2.56 * i));
        },
        [&] { db.deleteAllRecords(); });
    state.counters["rows_per_round"] = kReports;
  }
  std::filesystem::remove_all(root);
}

void BM_FirstUnlockStoresTheBufferBesideOneTransaction(benchmark::State& state) {
  const std::string root = freshRoot();
  {
    constexpr int kReports = 12000;
    const double start = GXCommonGetCurrentReferenceTime() - 86400;
    std::string path;
    { path = GXStepCountRecorderDb(false).databasePath(); }
    std::unique_ptr<GXStepCountRecorderDb> db;
    double slowest = 0;
    auto buffered = [&] {
      db.reset();
      { GXStepCountRecorderDb(false).deleteAllRecords(); }
      plat::Keybag::reboot();
      db = std::make_unique<GXStepCountRecorderDb>(false);
      for (int i = 0; i < kReports; ++i) db->storeRecord(report(7u * i, start + 2.56 * i));
      plat::Keybag::setLockState(plat::Keybag::kUnlocked);
    };
    Raw raw(path);
    const Timing t = interleaved(
        state,
        [&] {
          const auto begin = std::chrono::steady_clock::now();
          db->setDatabaseWritable();
          slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        },
        [&] {
          raw.exec("BEGIN");
          for (int i = 0; i < kReports; ++i) raw.store(report(7u * i, start + 2.56 * i));
          raw.exec("COMMIT");
        },
        [&] {
          buffered();
          raw.exec("DELETE FROM StepCountHistory");
        });
    state.counters["replay_ms"] = slowest * 1000;
    state.counters["rows"] = db ? db->getRecordCount() : 0;
    db.reset();
  }
  std::filesystem::remove_all(root);
}

void BM_DailyPassBesideAPlainLoop(benchmark::State& state) {
  const std::string root = freshRoot();
  {
    constexpr int kRows = 65000;
    GXStepCountRecorderDb db(false);
    Raw raw(db.databasePath());
    const double now = GXCommonGetCurrentReferenceTime();
    const double spacing = 8 * 86400.0 / kRows;
    // The same ids the pass deletes, found plainly once.
    std::vector<int64_t> marked;
    auto fill = [&] {
      raw.exec("BEGIN");
      raw.exec("DELETE FROM StepCountHistory");
      raw.exec("DELETE FROM sqlite_sequence WHERE name = 'StepCountHistory'");
      for (int i = 0; i < kRows; ++i) raw.store(report(3u * i, now - 8 * 86400.0 + spacing * i));
      raw.exec("COMMIT");
    };
    fill();
    {
      double last = 0;
      size_t rule = kStepRules.size();
      for (int i = 0; i < kRows; ++i) {
        const double s = now - 8 * 86400.0 + spacing * i;
        while (rule > 0 && kStepRules[rule - 1].timeFromCurrentS > now - s) --rule;
        const double interval = rule > 0 ? kStepRules[rule - 1].minimumIntervalS : 0;
        if (i == 0) {
          last = s;
          if (interval == DBL_MAX) marked.push_back(i + 1);
        } else if (s - last >= interval) {
          last = s;
        } else {
          marked.push_back(i + 1);
        }
      }
    }
    double held = 0;
    long kept = 0;
    int passes = 0;
    interleaved(
        state,
        [&] {
          const auto begin = std::chrono::steady_clock::now();
          kept = db.aggregateRecords(kStepRules);
          held += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
          ++passes;
        },
        [&] {
          sqlite3_stmt* all = nullptr;
          sqlite3_stmt* del = nullptr;
          sqlite3_prepare_v2(raw.db, "SELECT * FROM StepCountHistory ORDER BY startTime ASC", -1, &all, nullptr);
          sqlite3_prepare_v2(raw.db, "DELETE FROM StepCountHistory WHERE id = ?", -1, &del, nullptr);
          double sum = 0;
          while (sqlite3_step(all) == SQLITE_ROW) sum += sqlite3_column_double(all, 1) + sqlite3_column_int(all, 0);
          benchmark::DoNotOptimize(sum);
          raw.exec("BEGIN");
          for (int64_t id : marked) {
            sqlite3_bind_int64(del, 1, id);
            sqlite3_step(del);
            sqlite3_reset(del);
          }
          raw.exec("COMMIT");
          sqlite3_finalize(all);
          sqlite3_finalize(del);
        },
        fill);
    state.counters["mutex_held_ms"] = passes > 0 ? held * 1000 / passes : 0;
    state.counters["deleted"] = static_cast<double>(marked.size());
    state.counters["kept"] = static_cast<double>(kept);
  }
  std::filesystem::remove_all(root);
}

BENCHMARK(BM_StoreReportsBesideABareInsert)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FirstUnlockStoresTheBufferBesideOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_DailyPassBesideAPlainLoop)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
