// The motion-state history beside the bare engine, on the same file in the
// same run: storing a week of states (one a minute, none similar to the one
// before) and hour-long range queries over that week. The raw side runs the
// statements the recorder runs, in the same order (the newest row, then the
// insert; the range query with both ends), on its own connection with the
// recorder's pragmas. Sides alternate which goes first; each is timed on the
// thread's CPU clock ("ratio", and "median_round_ratio" over the rounds) and
// on the wall clock ("wall_ratio"). The range query must use the startTime
// index: its EXPLAIN QUERY PLAN is checked first ("uses_index").
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateRecorderDb.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/TempPattern.h"

namespace {

using MotionState = GXMotionStateRecorderDb::MotionState;
// One state a minute gives 10080 rows.
constexpr int kWeek = 7 * 24 * 60;
// No type here is similar to the one before it in the rotation, including 16 after 128. A similar
// pair would make the recorder skip an insert that the raw side still performs.
constexpr uint32_t kTypes[] = {16, 64, 4096, 128};

// Has to run before a recorder is created, so that its file lands under the new root. mkdtemp
// fills in the pattern in place, which is why it gets a writable string.
std::string freshRoot() {
  std::string pattern = plat::testing::tempPattern("gx_motion_history_bench_XXXXXX");
  std::string root = mkdtemp(pattern.data());
  setenv("PLATFORM_ROOT", root.c_str(), 1);
  return root;
}

// Depends on nothing but its arguments, so both sides store the same week. Record 5, for example,
// has type 64, confidence 2 and mounted 2, and starts 300 s after the first.
MotionState record(int i, double start) {
  MotionState s{};
  s.type = kTypes[i % 4];
  s.confidence = 1 + i % 2;
  s.startTime = start + 60.0 * i;
  s.timestamp = 1000.0 + 60.0 * i;
  s.mounted = i % 3;
  return s;
}

void rawExec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Owns one connection and three statements that are prepared once and reused, as a cached
// statement would be.
struct Raw {
  sqlite3* db = nullptr;
  sqlite3_stmt* latest = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* range = nullptr;
  // The file is opened without the create flag and the statements name the table, so a recorder
  // must have made both beforehand.
  explicit Raw(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    for (const char* pragma : {"pragma page_size = 4096;", "pragma journal_mode=WAL;", "pragma secure_delete = 1;",
                               "pragma cache_size = 100;"})
      rawExec(db, pragma);
    sqlite3_prepare_v2(db, "SELECT * FROM MotionStateHistory ORDER BY startTime DESC LIMIT 1", -1, &latest, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO MotionStateHistory (startTime, timestamp, type, confidence, mounted, "
                       "mountedConfidence, turn, isVehicular, isMoving, vehicleExitState) VALUES (?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?)",
                       -1, &insert, nullptr);
    sqlite3_prepare_v2(db, GXMotionStateRecorderDb::rangeQuerySql(), -1, &range, nullptr);
  }
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // ones.
  ~Raw() {
    sqlite3_finalize(latest);
    sqlite3_finalize(insert);
    sqlite3_finalize(range);
    sqlite3_close(db);
  }
  // Decodes the same columns as the recorder's readRow, so that both sides pay for the same work.
  static MotionState read(sqlite3_stmt* s) {
    MotionState r{};
    r.startTime = sqlite3_column_double(s, 1);
    r.timestamp = sqlite3_column_double(s, 2);
    r.type = static_cast<uint32_t>(sqlite3_column_int64(s, 3));
    r.confidence = sqlite3_column_int(s, 4);
    r.mounted = sqlite3_column_int(s, 5);
    r.mountedConfidence = sqlite3_column_int(s, 6);
    r.turn = sqlite3_column_int(s, 7);
    r.isVehicular = sqlite3_column_int(s, 8) != 0;
    r.isMoving = sqlite3_column_int(s, 9) != 0;
    r.vehicleExitState = sqlite3_column_int(s, 10);
    return r;
  }
  void store(const MotionState& r) {
    MotionState newest{};
    if (sqlite3_step(latest) == SQLITE_ROW) newest = read(latest);
    // The SELECT was stepped to a row but not to its end, so without the reset it would still be
    // active during the insert.
    sqlite3_reset(latest);
    // Nothing uses the newest row, so this keeps the compiler from dropping the decoding.
    benchmark::DoNotOptimize(newest);
    sqlite3_bind_double(insert, 1, r.startTime);
    sqlite3_bind_double(insert, 2, r.timestamp);
    sqlite3_bind_int64(insert, 3, r.type);
    sqlite3_bind_int(insert, 4, r.confidence);
    sqlite3_bind_int(insert, 5, r.mounted);
    sqlite3_bind_int(insert, 6, r.mountedConfidence);
    sqlite3_bind_int(insert, 7, r.turn);
    sqlite3_bind_int(insert, 8, r.isVehicular ? 1 : 0);
    sqlite3_bind_int(insert, 9, r.isMoving ? 1 : 0);
    sqlite3_bind_int(insert, 10, r.vehicleExitState);
    sqlite3_step(insert);
    // A statement that has been stepped must be reset before it accepts new bindings for the next
    // record.
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
  }
  size_t query(std::vector<MotionState>& out, double start, double end) {
    sqlite3_bind_double(range, 1, start);
    sqlite3_bind_double(range, 2, end);
    while (sqlite3_step(range) == SQLITE_ROW) out.push_back(read(range));
    sqlite3_reset(range);
    sqlite3_clear_bindings(range);
    return out.size();
  }
  // EXPLAIN QUERY PLAN returns the plan as rows and does not run the query, so the two range
  // parameters can stay unbound. Column 3 holds the readable text, which names the index when the
  // plan uses it.
  bool rangeUsesIndex() {
    sqlite3_stmt* plan = nullptr;
    const std::string sql = std::string("EXPLAIN QUERY PLAN ") + GXMotionStateRecorderDb::rangeQuerySql();
    sqlite3_prepare_v2(db, sql.c_str(), -1, &plan, nullptr);
    bool uses = false;
    while (sqlite3_step(plan) == SQLITE_ROW) {
      const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
      if (detail.find("USING INDEX MotionStateHistoryIndex") != std::string::npos) uses = true;
    }
    sqlite3_finalize(plan);
    return uses;
  }
};

// Runs both sides once per round and swaps their order, so that caches warmed by whichever goes
// first do not favour the same side throughout. Rounds 0, 2 and so on begin with the recorder.
template <typename Wrapper, typename RawWork, typename Reset>
void interleaved(benchmark::State& state, Wrapper wrapper, RawWork raw, Reset reset) {
  using Clock = std::chrono::steady_clock;
  double wrapperCpu = 0, rawCpu = 0, wrapperWall = 0, rawWall = 0;
  std::vector<double> ratios;
  int round = 0;
  for (auto _ : state) {
    auto timed = [&](auto&& work, double& cpu, double& wall) {
      // The reset comes before both clocks are read, so its cost is not counted.
      reset();
      const auto start = Clock::now();
      const double c = plat::testing::threadCpuSeconds();
      work();
      cpu += plat::testing::threadCpuSeconds() - c;
      wall += std::chrono::duration<double>(Clock::now() - start).count();
    };
    // The totals before the round; subtracting them leaves this round's share, so a total going
    // from 3.0 to 4.5 s counts as 1.5 s.
    const double w0 = wrapperCpu, r0 = rawCpu;
    if (round++ % 2 == 0) {
      timed(wrapper, wrapperCpu, wrapperWall);
      timed(raw, rawCpu, rawWall);
    } else {
      timed(raw, rawCpu, rawWall);
      timed(wrapper, wrapperCpu, wrapperWall);
    }
    ratios.push_back((wrapperCpu - w0) / (rawCpu - r0));
  }
  // A ratio above 1 means the recorder used more CPU time than raw SQLite. This one divides the
  // sums, so slow rounds weigh more; the median of the round ratios is hardly moved by a single
  // disturbed round.
  state.counters["ratio"] = rawCpu > 0 ? wrapperCpu / rawCpu : 0;
  state.counters["median_round_ratio"] = plat::testing::medianOf(ratios);
  state.counters["wall_ratio"] = rawWall > 0 ? wrapperWall / rawWall : 0;
}

void BM_StoreAWeekBesideRawSqlite(benchmark::State& state) {
  const std::string root = freshRoot();
  {
    // The recorder comes first because Raw needs its file and table. The block destroys both
    // connections before the directory is removed.
    GXMotionStateRecorderDb db(false);
    Raw raw(db.databasePath());
    // 604800 s is one week, so the last record falls a minute before now.
    const double start = GXCommonGetCurrentReferenceTime() - 604800;
    // Emptying the table before each side makes both fill an empty one; otherwise the second would
    // insert on top of the first one's week.
    interleaved(
        state,
        [&] {
          for (int i = 0; i < kWeek; ++i) db.storeRecord(record(i, start));
        },
        [&] {
          for (int i = 0; i < kWeek; ++i) raw.store(record(i, start));
        },
        [&] { db.deleteAllRecords(); });
    // With four rounds the recorder is the last to run, so this is the count after its own week.
    state.counters["rows"] = db.getRecordCount();
  }
  std::filesystem::remove_all(root);
}

void BM_HourQueriesOverAWeekBesideRawSqlite(benchmark::State& state) {
  const std::string root = freshRoot();
  {
    GXMotionStateRecorderDb db(false);
    const double start = GXCommonGetCurrentReferenceTime() - 604800;
    // Filled once, outside the timing. The queries change nothing, so the reset below is empty.
    for (int i = 0; i < kWeek; ++i) db.storeRecord(record(i, start));
    Raw raw(db.databasePath());
    state.counters["uses_index"] = raw.rangeUsesIndex() ? 1 : 0;
    // After SkipWithError the loop in interleaved runs no rounds, so no ratio is measured for a
    // full table scan.
    if (!raw.rangeUsesIndex()) state.SkipWithError("the range query does not use the startTime index");
    constexpr int kQueries = 2000;
    size_t rows = 0;
    interleaved(
        state,
        [&] {
          for (int q = 0; q < kQueries; ++q) {
            std::vector<MotionState> out;
            // The multiplier scatters the queries over the week: q = 1 starts at minute 7919 and q
            // = 2 at 15838 % 10020 = 5818. The modulus keeps the whole hour inside the stored
            // rows. Both ends count, so an hour holds up to 61 rows.
            const double from = start + 60.0 * ((q * 7919) % (kWeek - 60));
            rows += db.getMotionStates(out, from, from + 3600);
          }
        },
        [&] {
          for (int q = 0; q < kQueries; ++q) {
            std::vector<MotionState> out;
            const double from = start + 60.0 * ((q * 7919) % (kWeek - 60));
            rows += raw.query(out, from, from + 3600);
          }
        },
        [] {});
    benchmark::DoNotOptimize(rows);
  }
  std::filesystem::remove_all(root);
}

// An even number of rounds lets each side go first equally often.
BENCHMARK(BM_StoreAWeekBesideRawSqlite)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_HourQueriesOverAWeekBesideRawSqlite)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
