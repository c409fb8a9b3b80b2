/*
 * Exercises the step count recorder against a real SQLite database: its table layout, counter
 * offsets, range totals, thinning, buffering before first unlock, announcements and dump. Expected
 * results come from small plain models (OffsetModel, at, walk) that work over the same rows, or
 * from a second connection, Raw, which looks at the file behind the recorder's back. The database
 * file and the keybag's lock state outlive a single recorder, so rows are laid down through
 * resetTable or raw SQL before the recorder under test is built. resetTable also unlocks the
 * keybag, so a test that wants the state before first unlock must call reboot after it.
 */
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountRecorderDb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/keybag/Keybag.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The initialiser runs during static initialisation, ahead of the test bodies. Nothing here reads
// the pointer, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// A second connection on the database file, as sqlite3 would open it.
class Raw {
 public:
  // Opened without SQLITE_OPEN_CREATE, so a recorder must already have made the file; a wrong path
  // fails here instead of yielding a new empty database.
  explicit Raw(const std::string& path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &fDb, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << path;
    // Waits up to 30 s for a lock held by a recorder's connection, where the default would be to
    // fail at once with SQLITE_BUSY.
    sqlite3_busy_timeout(fDb, 30000);
  }
  ~Raw() { sqlite3_close(fDb); }
  void exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(fDb, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << error;
    // On success error is still null, which sqlite3_free accepts.
    sqlite3_free(error);
  }
  // The first column of every row, ';'-separated.
  std::string column(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    std::string out;
    EXPECT_EQ(sqlite3_prepare_v2(fDb, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    // If the prepare failed, s is null and the step returns an error code, so the loop ends with
    // an empty result after the expectation has reported the SQL.
    while (sqlite3_step(s) == SQLITE_ROW) {
      if (!out.empty()) out += ";";
      const unsigned char* text = sqlite3_column_text(s, 0);
      // SQL NULL appears as the word NULL, which keeps it apart from an empty text.
      out += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    sqlite3_finalize(s);
    return out;
  }

 private:
  sqlite3* fDb = nullptr;
};

// The totals the tests write and predict for one stored row. Raw distance is left out because both
// resetTable and report set it to half the distance.
struct Row {
  double startTime;
  uint32_t count;
  double distance;
  uint32_t up, down;
  double activeTime;
};

// Asks a short-lived recorder for the path; constructing it is also what lets Raw find an existing
// file.
std::string path() {
  GXStepCountRecorderDb db(false);
  return db.databasePath();
}

// An empty table whose ids start again at 1, optionally holding `rows`.
void resetTable(const std::vector<Row>& rows = {}) {
  // Clearing and filling the table need an unlocked keybag, and the state stays unlocked for the
  // caller afterwards.
  EXPECT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  { GXStepCountRecorderDb(false).deleteAllRecords(); }
  Raw raw(path());
  // One transaction around all the inserts: the thousands of rows some tests write would otherwise
  // each pay for a commit of their own.
  raw.exec("BEGIN");
  raw.exec("DELETE FROM StepCountHistory");
  // AUTOINCREMENT remembers the highest id in sqlite_sequence even after the rows are gone.
  // Without this delete the next row would carry on from the old ids, and tests that expect ids
  // from 1 would fail.
  raw.exec("DELETE FROM sqlite_sequence WHERE name = 'StepCountHistory'");
  for (const Row& r : rows) {
    char sql[320];
    // %.17g carries a double through text without loss, which the exact startTime comparisons rely
    // on. Timestamp 1 and pace 0.5 are fixed fillers.
    std::snprintf(sql, sizeof sql,
                  "INSERT INTO StepCountHistory (startTime, timestamp, count, distance, rawdistance, floorsAscended, "
                  "floorsDescended, pace, activeTime) VALUES (%.17g, 1, %u, %.17g, %.17g, %u, %u, 0.5, %.17g)",
                  r.startTime, r.count, r.distance, r.distance / 2, r.up, r.down, r.activeTime);
    raw.exec(sql);
  }
  raw.exec("COMMIT");
}

// Reads through the recorder, so the result is what its own column mapping gives; the
// readAllRecords status is dropped, and a failure shows up as a wrong row count.
std::vector<GXStepCountEntry> rows(GXStepCountRecorderDb& db) {
  std::vector<GXStepCountEntry> all;
  db.readAllRecords(all);
  return all;
}

// Builds a raw report as the counters would give it, before any offset is applied. The timestamp
// is 5000 s earlier than startTime, so a mix-up of the two fields shows in the stored times.
GXStepCountEntry report(double start, uint32_t count, uint32_t up = 0, uint32_t down = 0, double active = 0,
                        double distance = 1) {
  GXStepCountEntry r;
  r.timestamp = start - 5000;
  r.startTime = start;
  r.count = count;
  r.distance = distance;
  r.rawDistance = distance / 2;
  r.floorsAscended = up;
  r.floorsDescended = down;
  r.currentPace = 0.5 + count * 1e-6;
  r.activeTime = active;
  return r;
}

// One day ago, so that the rows and queries built on it, up to a few thousand seconds later, still
// lie in the past.
double base() { return GXCommonGetCurrentReferenceTime() - 86400; }

TEST(GXStepCountRecorderDb, TheTableIsAsDeclaredAfterTheFirstUnlock) {
  // Must come before the recorder is built: it has to start in the state where the database cannot
  // yet be opened.
  ASSERT_TRUE(plat::Keybag::reboot());
  {
    GXStepCountRecorderDb db(false);
    EXPECT_FALSE(db.isDatabaseAccessible());
    ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
    // The recorder reacts to the unlock asynchronously, so the main loop has to run until it
    // reports access.
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return db.isDatabaseAccessible(); }));
    EXPECT_THAT(db.databasePath(), ::testing::EndsWith("cache_encryptedC.db"));
  }
  Raw raw(path());
  // Each entry is column name, declared type and primary key position, in table order; id is the
  // one column with a 1.
  EXPECT_EQ(raw.column("SELECT name || ' ' || type || ' ' || pk FROM pragma_table_info('StepCountHistory')"),
            "id INTEGER 1;startTime FLOAT 0;timestamp FLOAT 0;count INTEGER 0;distance FLOAT 0;rawdistance FLOAT 0;"
            "floorsAscended INTEGER 0;floorsDescended INTEGER 0;pace FLOAT 0;activeTime FLOAT 0");
  EXPECT_THAT(raw.column("SELECT sql FROM sqlite_master WHERE name = 'StepCountHistory'"), HasSubstr("AUTOINCREMENT"));
  EXPECT_EQ(raw.column("SELECT name FROM pragma_index_info('StepCountHistoryIndex')"), "startTime");
}

TEST(GXStepCountRecorderDb, AnOlderTableGainsTheLaterColumnsAndAutoincrementKeepingItsRows) {
  GXLogCapture log;
  const std::string file = path();
  {
    Raw raw(file);
    // This Raw closes at the end of the block, so the recorder built next finds the four-column
    // table already committed.
    raw.exec("DROP TABLE IF EXISTS StepCountHistory");
    raw.exec("CREATE TABLE StepCountHistory (id INTEGER PRIMARY KEY, startTime FLOAT, timestamp FLOAT, count INTEGER)");
    raw.exec(
        "INSERT INTO StepCountHistory (startTime, timestamp, count) VALUES (600000000, 1, 10), (600000010, 2, 25)");
  }
  // Construction performs the migration. SQLite cannot add AUTOINCREMENT to an existing table with
  // ALTER TABLE, so the rows have to be carried over to a rebuilt one; the checks below confirm
  // that ids and counts came along.
  GXStepCountRecorderDb db(false);
  EXPECT_EQ(db.getRecordCount(), 2);
  const auto all = rows(db);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].count, 25u);
  EXPECT_EQ(all[1].recordId, 2);
  // Columns the old table lacked read back as zero for the rows that were there before.
  EXPECT_EQ(all[1].distance, 0.0);
  EXPECT_EQ(all[1].floorsAscended, 0u);
  EXPECT_EQ(all[1].activeTime, 0.0);
  Raw raw(file);
  EXPECT_THAT(raw.column("SELECT sql FROM sqlite_master WHERE name = 'StepCountHistory'"), HasSubstr("AUTOINCREMENT"));
  // The four old columns plus the six later ones.
  EXPECT_EQ(raw.column("SELECT COUNT(*) FROM pragma_table_info('StepCountHistory')"), "10");
  EXPECT_EQ(raw.column("SELECT COUNT(*) FROM StepCountHistory WHERE pace = 0 AND rawdistance = 0"), "2");
  EXPECT_EQ(raw.column("SELECT name FROM pragma_index_info('StepCountHistoryIndex')"), "startTime");
  // The rebuilt table must leave exactly one bookkeeping row, neither losing it nor adding a
  // second.
  EXPECT_EQ(raw.column("SELECT COUNT(*) FROM TableInfo WHERE tableName = 'StepCountHistory'"), "1");
  EXPECT_THAT(log.text(), HasSubstr("StepCountHistory autoincrement migration succeeded"));
}

// The offsets, rendered plainly: the newest row is the base whenever the raw
// counters start again (first report, a fall, a rise past the limit).
struct OffsetModel {
  // The row most recently stored, and the base for the next offset. The caller sets it to the row
  // already in the table before the first store.
  Row newest;
  // Wider than the 32-bit raw counters, so -1 can mark "no report yet" without clashing with a
  // real count.
  int64_t last = -1, lastUp = -1, lastDown = -1;
  double lastActive = DBL_MAX;
  uint32_t offset = 0, upOffset = 0, downOffset = 0;
  double activeOffset = 0;
  bool resetSteps = false, resetFloors = false;

  // Applies one raw report and returns the row the recorder should write, making it the new base.
  // Sums are modulo 2^32, so an offset may stand for a negative number. With 12000 stored, a first
  // raw 5000 gives offset 7000 and stores 12000; raw 5010 then stores 12010.
  Row store(const GXStepCountEntry& r) {
    const uint32_t c = r.count;
    // A reset makes this very report the new zero: raw 5020 gives offset -5020 and a stored count
    // of 0.
    if (resetSteps) offset = 0u - c, resetSteps = false;
    const uint32_t p = static_cast<uint32_t>(last);
    // The check for -1 comes first because p is meaningless then. Rebasing drops the change across
    // the break: after a stored 12050, raw 30 gives offset 12020, so it stores 12050 again and raw
    // 40 stores 12060.
    if (last == -1 || c < p || c - p > 100) offset = newest.count - c;
    last = c;
    Row row{r.startTime, c + offset, 0, 0, 0, 0};
    // A row with count 0 keeps zero distance, floors and active time, and leaves both the pending
    // floor reset and the last floor values alone. In the "reset" case the floors are therefore
    // zeroed at raw 5030, the report after the one that zeroed the steps.
    if (row.count != 0) {
      row.distance = newest.distance + r.distance;
      if (resetFloors) {
        // The report that first has a nonzero count after a reset becomes zero floors: with up 6,
        // down 2 and active 30 it stores 0, 0 and 0, and up 7 at active 31 then stores 1 and 1.
        upOffset = 0u - r.floorsAscended, downOffset = 0u - r.floorsDescended, activeOffset = -r.activeTime;
        resetFloors = false;
      }
      const uint32_t a = r.floorsAscended, d = r.floorsDescended;
      const uint32_t la = static_cast<uint32_t>(lastUp), ld = static_cast<uint32_t>(lastDown);
      // One odd counter rebases all three together. This comes after the reset above, so a break
      // in the same report overrides the reset offsets with the newest row's totals, which are
      // zero by then.
      if (lastUp == -1 || a < la || a - la > 20 || d < ld || d - ld > 20 || r.activeTime < lastActive) {
        upOffset = newest.up - a, downOffset = newest.down - d, activeOffset = newest.activeTime - r.activeTime;
      }
      // The raw values are remembered, not the stored ones, since the next comparison is between
      // raw counters.
      lastUp = a, lastDown = d, lastActive = r.activeTime;
      row.up = a + upOffset, row.down = d + downOffset, row.activeTime = r.activeTime + activeOffset;
    }
    newest = row;
    return row;
  }
};

TEST(GXStepCountRecorderDb, OffsetsTurnRestartingCountersIntoOneHistory) {
  enum Op { kReport, kForget, kReset };
  struct Step {
    Op op;
    uint32_t count = 0, up = 0, down = 0;
    double active = 0;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* logged;  // a line the case must write, or null
    bool countError = false, floorError = false;
  };
  const std::string countError = "An error in step counts is highly likely";
  const std::string floorError = "An error in floor counts is highly likely";
  // Limits are tested from both sides. A jump of 100 is believed and stores 12100, while 101 moves
  // the offset to 6899 and stores 12000. Likewise 20 floors pass, both up and down, and 21 do not.
  // The two falls differ in the log line expected, not in the arithmetic.
  const Case cases[] = {
      {"stored 12000, raw 5000",
       {{kReport, 5000, 3, 1, 20}, {kReport, 5010, 3, 1, 25}},
       "Reset current step count.  Counts (prev: -1 cur:5000). New fOffset (7000)."},
      {"falls to 30",
       {{kReport, 5000, 3, 1, 20}, {kReport, 5050, 4, 1, 30}, {kReport, 30, 0, 0, 1}, {kReport, 40, 1, 0, 2}},
       "Quillet restart detected.  Count (prev: 5050 cur:30)."},
      {"falls to 150",
       {{kReport, 5000, 3, 1, 20}, {kReport, 150, 3, 1, 21}, {kReport, 160, 3, 1, 22}},
       "An error in step counts is highly likely.  Treating current count as new 0.  Count (prev: 5000 cur:150).",
       true},
      {"jumps 100", {{kReport, 5000, 3, 1, 20}, {kReport, 5100, 3, 1, 21}}, nullptr},
      {"jumps 101", {{kReport, 5000, 3, 1, 20}, {kReport, 5101, 3, 1, 21}}, "(prev: 5000 cur:5101)", true},
      {"floors +20", {{kReport, 5000, 3, 1, 20}, {kReport, 5010, 23, 21, 21}}, nullptr},
      {"floors +21",
       {{kReport, 5000, 3, 1, 20}, {kReport, 5010, 24, 1, 21}},
       "An error in floor counts is highly likely",
       false,
       true},
      {"floors fall, active time falls",
       {{kReport, 5000, 30, 25, 20}, {kReport, 5010, 2, 25, 21}, {kReport, 5020, 2, 25, 3}},
       "Quillet restart detected.  New offset"},
      {"reset",
       {{kReport, 5000, 3, 1, 20},
        {kReport, 5010, 4, 1, 21},
        {kReset},
        {kReport, 5020, 4, 1, 22},
        {kReport, 5030, 6, 2, 30},
        {kReport, 5040, 7, 2, 31}},
       "Reset requested.  Counts (prev: 5010 cur:5020). New fOffset (-5020)."},
      {"forgetLastCount",
       {{kReport, 5000, 3, 1, 20},
        {kReport, 5010, 3, 1, 21},
        {kForget},
        {kReport, 6000, 3, 1, 22},
        {kReport, 6010, 3, 1, 23}},
       "Reset current step count.  Counts (prev: -1 cur:6000)."},
  };
  const double t0 = base();
  const Row stored{t0 - 100, 12000, 9000, 30, 10, 500};
  // Each case gets a fresh table and a fresh recorder, so its last raw count starts out unset, as
  // the model's does.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetTable({stored});
    GXLogCapture log;
    GXStepCountRecorderDb db(false);  // a daemon that has just started
    OffsetModel model{stored};
    // The seeded row is expected back unchanged ahead of the new ones.
    std::vector<Row> expected{stored};
    double t = t0;
    for (const Step& s : c.steps) {
      if (s.op == kForget) {
        db.forgetLastCount();
        // Forgetting covers the step count alone; the model's floor and active time memory carries
        // on, so those offsets stay as they were.
        model.last = -1;
      } else if (s.op == kReset) {
        db.requestReset();
        model.resetSteps = model.resetFloors = true;
      } else {
        const GXStepCountEntry r = report(t += 10, s.count, s.up, s.down, s.active);
        db.storeRecord(r);
        expected.push_back(model.store(r));
      }
    }
    const auto got = rows(db);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].startTime, expected[i].startTime);
      EXPECT_EQ(got[i].count, expected[i].count);
      EXPECT_DOUBLE_EQ(got[i].distance, expected[i].distance);
      EXPECT_EQ(got[i].floorsAscended, expected[i].up);
      EXPECT_EQ(got[i].floorsDescended, expected[i].down);
      EXPECT_DOUBLE_EQ(got[i].activeTime, expected[i].activeTime);
    }
    const std::string text = log.text();
    if (c.logged != nullptr) {
      EXPECT_THAT(text, HasSubstr(c.logged));
    }
    // Checked in both directions: cases that do not expect an error also fail if the recorder logs
    // one.
    EXPECT_EQ(text.find(countError) != std::string::npos, c.countError);
    EXPECT_EQ(text.find(floorError) != std::string::npos, c.floorError);
  }
  // The figures themselves, beside the model.
  resetTable({stored});
  GXStepCountRecorderDb db(false);
  db.storeRecord(report(t0, 5000));
  db.storeRecord(report(t0 + 10, 5010));
  const auto got = rows(db);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].count, 12000u);
  EXPECT_EQ(got[2].count, 12010u);
}

// The totals at a time, interpolated plainly over the rows the test wrote.
struct Totals {
  double count, distance, up, down, active;
};
// Expects rows in ascending startTime. A time outside them is clamped to the nearest end row, so a
// range lying wholly before or after the history totals zero; an empty history gives zeros.
Totals at(const std::vector<Row>& rs, double time) {
  const Row* before = nullptr;
  const Row* after = nullptr;
  for (const Row& r : rs) {
    // Keeps overwriting, so it ends on the last row at or before the time, while the next line
    // keeps the first row at or after it.
    if (r.startTime <= time) before = &r;
    if (r.startTime >= time && after == nullptr) after = &r;
  }
  if (before == nullptr && after == nullptr) return {};
  if (before == nullptr) before = after;
  if (after == nullptr) after = before;
  const double span = after->startTime - before->startTime;
  // When the time falls exactly on a row, before and after are the same row; the guard avoids
  // dividing by a zero span.
  const double f = span > 1e-6 ? (time - before->startTime) / span : 0;
  auto mix = [f](double b, double a) { return b + f * (a - b); };
  return {mix(before->count, after->count), mix(before->distance, after->distance), mix(before->up, after->up),
          mix(before->down, after->down), mix(before->activeTime, after->activeTime)};
}

TEST(GXStepCountRecorderDb, RangeTotalsInterpolateBetweenRows) {
  const double t = base();
  // A gap of 1000 s between the second and third rows; counts that make
  // halves fall on round-up points.
  const std::vector<Row> written{{t, 100, 50, 1, 0, 10},
                                 {t + 10, 201, 120, 3, 1, 20},
                                 {t + 1010, 1201, 900, 8, 4, 500},
                                 {t + 1020, 1250, 940, 9, 4, 510}};
  resetTable(written);
  GXLogCapture log;
  GXStepCountRecorderDb db(false);
  struct Case {
    const char* name;
    double start, end;
  };
  const Case cases[] = {
      {"whole history", t, t + 1020},
      {"inside the gap", t + 260, t + 760},
      {"half a step", t + 5, t + 15},
      {"across rows", t + 3, t + 1015},
      {"wholly before", t - 500, t - 10},
      {"wholly after", t + 2000, t + 3000},
      {"from before to inside", t - 100, t + 5},
      {"one instant", t + 500, t + 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Totals s = at(written, c.start), e = at(written, c.end);
    const GXStepDistance d = db.queryStepCount(c.start, c.end);
    // Each end is rounded by itself before subtracting. For "half a step" the ends are 150.5 and
    // 206, giving 206 - 151 = 55, whereas rounding the difference of 55.5 would give 56.
    EXPECT_EQ(d.steps, static_cast<int32_t>(std::round(e.count) - std::round(s.count)));
    EXPECT_NEAR(d.distance, e.distance - s.distance, 1e-6);
    EXPECT_NEAR(d.rawDistance, (e.distance - s.distance) / 2, 1e-6);
    EXPECT_EQ(d.floorsAscended, static_cast<int32_t>(std::round(e.up) - std::round(s.up)));
    EXPECT_EQ(d.floorsDescended, static_cast<int32_t>(std::round(e.down) - std::round(s.down)));
    EXPECT_NEAR(d.activeTime, e.active - s.active, 1e-6);
  }
  EXPECT_EQ(db.queryStepCount(t + 500, t + 1000).steps, 500);  // half of the gap's 1000 steps
  // A start after its end is answered with zeros and a logged assumption, not with negative
  // totals.
  const GXStepDistance reversed = db.queryStepCount(t + 20, t + 10);
  EXPECT_EQ(reversed.steps, 0);
  EXPECT_EQ(reversed.distance, 0.0);
  EXPECT_THAT(log.text(), HasSubstr("Assumption failed: startTime"));
  double oldest = 0;
  EXPECT_EQ(db.getOldestStartTime(oldest), GXActivityDB::kActivityCodeSuccess);
  // An exact comparison: the stored time must come back bit for bit.
  EXPECT_EQ(oldest, t);

  resetTable();
  GXStepCountRecorderDb empty(false);
  EXPECT_EQ(empty.queryStepCount(t, t + 100).steps, 0);
  EXPECT_EQ(empty.getOldestStartTime(oldest), GXActivityDB::kActivityCodeNoRecord);
}

TEST(GXStepCountRecorderDb, SinceQueriesFollowTheDatabaseIdentifier) {
  const double t = base();
  std::vector<Row> written;
  // Row id n holds count 10 * (n - 1) and distance n - 1, so id 5003 has 50020 steps. The number
  // of rows is just above the 5000 that one query returns, which makes that cap visible.
  for (uint32_t i = 0; i < 5003; ++i) written.push_back({t + i, 10 * i, 1.0 * i, 0, 0, 0});
  resetTable(written);
  GXStepCountRecorderDb db(false);
  const std::optional<std::string> uuid = db.getDatabaseUUID();
  ASSERT_TRUE(uuid.has_value());
  auto ids = [](const std::vector<GXStepCountEntry>& rs) {
    std::vector<int32_t> out;
    for (const auto& r : rs) out.push_back(r.recordId);
    return out;
  };
  auto known = [](int32_t id, uint32_t count, double distance, std::string source) {
    GXStepCountEntry k;
    k.recordId = id;
    k.count = count;
    k.distance = distance;
    // An empty source leaves sourceId null, standing for a client that does not know which
    // database its record came from.
    if (!source.empty()) k.sourceId = std::make_shared<const std::string>(std::move(source));
    return k;
  };
  std::string upper = *uuid;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });

  std::vector<GXStepCountEntry> own;  // the same identifier in other letters
  EXPECT_EQ(db.queryStepCountSince(known(5000, 49990, 4999, upper), own), kMVErrorSuccess);
  // The answer begins with the known record itself, not the one after it.
  EXPECT_EQ(ids(own), (std::vector<int32_t>{5000, 5001, 5002, 5003}));
  for (const auto& r : own) ASSERT_TRUE(r.sourceId && *r.sourceId == *uuid);

  {
    GXLogCapture log;
    std::vector<GXStepCountEntry> other;
    // The known id 5002 would leave two rows, but it belongs to another database, so the answer
    // starts over from id 1 and stops at the cap.
    EXPECT_EQ(db.queryStepCountSince(known(5002, 50010, 5001, "0A1B2C3D-0000-4000-8000-000000000000"), other),
              kMVErrorSuccess);
    ASSERT_EQ(other.size(), 5000u);
    EXPECT_EQ(other.front().recordId, 1);
    EXPECT_EQ(other.back().recordId, 5000);
    EXPECT_THAT(log.text(), HasSubstr("Potential DB reset, returning all records to clients"));
  }
  {
    GXLogCapture log;
    std::vector<GXStepCountEntry> newest;  // the newest row itself
    // Equal to the newest row in id, count and distance: that is not a rollback, which needs one
    // of them to be greater.
    EXPECT_EQ(db.queryStepCountSince(known(5003, 50020, 5002, ""), newest), kMVErrorSuccess);
    EXPECT_EQ(ids(newest), (std::vector<int32_t>{5003}));
    EXPECT_THAT(log.text(), Not(HasSubstr("Step count has rolled back")));
  }

  struct Ahead {
    const char* name;
    GXStepCountEntry k;
  };
  // Each entry exceeds the newest row in one field and is lower in the others, so each comparison
  // is shown to be enough by itself.
  const Ahead ahead[] = {{"id above the newest", known(6000, 10, 1, "")},
                         {"count above the newest", known(3, 60000, 1, "")},
                         {"distance above the newest", known(3, 10, 6000, *uuid)}};
  for (const Ahead& a : ahead) {
    SCOPED_TRACE(a.name);
    GXLogCapture rolled;
    std::vector<GXStepCountEntry> mru;
    EXPECT_EQ(db.queryStepCountSince(a.k, mru), kMVErrorSuccess);
    ASSERT_EQ(ids(mru), (std::vector<int32_t>{5003}));
    EXPECT_EQ(mru[0].count, 50020u);
    EXPECT_EQ(*mru[0].sourceId, *uuid);
    EXPECT_THAT(rolled.text(), HasSubstr("Step count has rolled back, returning mru to clients,mru.recordId,5003"));
  }
}

// The thinning rules, walked plainly over the same rows.
std::vector<double> walk(const std::vector<double>& starts, const GXAggregationRules& rules, double now) {
  std::vector<double> kept;
  // Spacing is measured from the oldest row even if that row itself has expired.
  double last = starts.front();
  bool any = false;
  for (size_t i = 0; i < starts.size(); ++i) {
    const double age = now - starts[i];
    double interval = 0;
    for (const auto& rule : rules)
      if (age >= rule.timeFromCurrentS) interval = rule.minimumIntervalS;
    if (i == 0) {
      if (interval != DBL_MAX) kept.push_back(starts[i]), any = true;
      continue;
    }
    // An interval of DBL_MAX can never be reached, so expired rows fall out here without a
    // separate test. An interval of 0 keeps every row.
    if (starts[i] - last >= interval) {
      kept.push_back(starts[i]);
      last = starts[i];
      any = true;
    }
  }
  // With everything expired, one row remains, placed at the age where the last rule begins.
  if (!any) kept.push_back(now - rules.back().timeFromCurrentS);
  return kept;
}

// Pairs of minimum age and minimum spacing in seconds: no thinning up to 1.5 days, 60 s apart from
// there, 300 s from 3 days, and nothing kept from 7 days on.
const GXAggregationRules kStepRules{{0, 0}, {129600, 60}, {259200, 300}, {604800, DBL_MAX}};

TEST(GXStepCountRecorderDb, ThinningKeepsRecentRowsSpacesOlderOnesAndExpiresTheOldest) {
  plat::ManualClock clock;
  // The same "now" must hold for this reading and for the recorder's own, or rows near a limit and
  // the exact comparisons would drift.
  const double now = GXCommonGetCurrentReferenceTime();
  constexpr double kDay = 86400;
  std::vector<Row> written;
  uint32_t count = 0;
  // Eight days back to now, denser than every rule: a row every 7 s over an
  // hour around each of 8, 5, 2 and 1 days ago and the last hour.
  for (double day : {8.0, 5.0, 2.0, 1.0, 0.0})
    for (double s = 0; s < 3600; s += 7)
      written.push_back({now - day * kDay - 3600 + s, count += 3, count * 0.7, 0, 0, 0});
  std::sort(written.begin(), written.end(), [](const Row& a, const Row& b) { return a.startTime < b.startTime; });
  resetTable(written);
  GXStepCountRecorderDb db(false);
  std::vector<double> starts;
  for (const Row& r : written) starts.push_back(r.startTime);
  // With rows every 7 s, the 300 s rule keeps every 43rd row (301 s apart) and the 60 s rule every
  // 9th (63 s apart).
  const std::vector<double> expected = walk(starts, kStepRules, now);

  const long kept = db.aggregateRecords(kStepRules);
  const auto remaining = rows(db);
  std::vector<double> got;
  for (const auto& r : remaining) got.push_back(r.startTime);
  EXPECT_EQ(got, expected);
  // The return value is the number of rows left, not the number removed.
  EXPECT_EQ(kept, static_cast<long>(expected.size()));
  EXPECT_EQ(db.getRecordCount(), static_cast<int32_t>(expected.size()));
  // The rules as the service states them.
  for (size_t i = 0; i < got.size(); ++i) {
    const double age = now - got[i];
    EXPECT_LE(age, 7 * kDay);
    if (i == 0) continue;
    if (age > 3 * kDay) {
      EXPECT_GE(got[i] - got[i - 1], 300) << age;
    } else if (age > 1.5 * kDay) {
      EXPECT_GE(got[i] - got[i - 1], 60) << age;
    }
  }
  const size_t recent = static_cast<size_t>(
      std::count_if(written.begin(), written.end(), [&](const Row& r) { return now - r.startTime < 1.5 * kDay; }));
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [&](double s) { return now - s < 1.5 * kDay; }),
            static_cast<long>(recent));
  // Totals between surviving rows are untouched.
  EXPECT_EQ(db.queryStepCount(got.front(), got.back()).steps,
            static_cast<int32_t>(remaining.back().count - remaining.front().count));
}

TEST(GXStepCountRecorderDb, WhenEveryRowHasExpiredTheNewestTotalsSurviveSevenDaysBack) {
  plat::ManualClock clock;
  const double now = GXCommonGetCurrentReferenceTime();
  // All three rows are older than the 604800 s limit, the newest by about 95000 s.
  resetTable(
      {{now - 900000, 100, 70, 2, 1, 30}, {now - 800000, 300, 210, 5, 2, 90}, {now - 700000, 400, 280, 6, 3, 99}});
  GXStepCountRecorderDb db(false);
  EXPECT_EQ(db.aggregateRecords(kStepRules), 1);
  const auto remaining = rows(db);
  ASSERT_EQ(remaining.size(), 1u);
  // The newest totals move to a new start time exactly at the limit, so later reports still have a
  // base to continue from.
  EXPECT_EQ(remaining[0].startTime, now - 604800);
  EXPECT_EQ(remaining[0].count, 400u);
  EXPECT_EQ(remaining[0].distance, 280.0);
  EXPECT_EQ(remaining[0].floorsAscended, 6u);
  EXPECT_EQ(remaining[0].activeTime, 99.0);
  EXPECT_EQ(db.getRecordCount(), 1);
  // One row or none: nothing to thin.
  EXPECT_EQ(db.aggregateRecords(kStepRules), 0);
}

// The writer's handler sees each stored row once, in its silo, in order;
// reports before the first unlock wait and land at it.
TEST(GXStepCountRecorderDb, ReportsBeforeTheFirstUnlockLandInOrderAndAreAnnouncedOnce) {
  resetTable();
  // Follows resetTable, which leaves the keybag unlocked; the recorder below must be built while
  // the database is still closed.
  ASSERT_TRUE(plat::Keybag::reboot());
  auto silo = GXDispatchSilo::create("StepCountTest");
  // These are declared outside the recorder's block because the handler refers to them and must
  // not outlive them.
  std::mutex mutex;
  std::vector<GXStepCountEntry> announced;
  bool allInSilo = true;
  {
    GXStepCountRecorderDb db(false);
    db.setFinishedInsertHandler(silo, [&](const GXStepCountEntry& e) {
      std::lock_guard<std::mutex> lock(mutex);
      // Once false it stays false, so a single call outside the silo is enough to fail the test.
      allInSilo = allInSilo && silo->isInside();
      announced.push_back(e);
    });
    const double t = base();
    for (uint32_t i = 0; i < 5; ++i) db.storeRecord(report(t + 10 * i, 100 + 10 * i, 0, 0, i, 2));
    EXPECT_EQ(db.bufferedCount(), 5u);
    ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return db.bufferedCount() == 0 && db.isDatabaseAccessible(); }));
    // An empty buffer says the rows are stored, but the handler runs separately in the silo, so
    // its calls need their own wait.
    ASSERT_TRUE(plat::testing::eventually([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return announced.size() >= 5;
    }));
    const auto stored = rows(db);
    ASSERT_EQ(stored.size(), 5u);
    const std::optional<std::string> uuid = db.getDatabaseUUID();
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(announced.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(announced[i].startTime, t + 10 * i);
      EXPECT_EQ(announced[i].count, stored[i].count);
      EXPECT_EQ(announced[i].recordId, stored[i].recordId);
      EXPECT_DOUBLE_EQ(announced[i].distance, stored[i].distance);
      ASSERT_TRUE(announced[i].sourceId);
      EXPECT_EQ(*announced[i].sourceId, *uuid);
    }
    // Differences are compared, which leaves the offset chosen for the first row out of it. Five
    // reports of 2 distance units each add 8 after the first.
    EXPECT_EQ(stored[4].count - stored[0].count, 40u);
    EXPECT_DOUBLE_EQ(stored[4].distance - stored[0].distance, 8.0);
  }
  EXPECT_TRUE(allInSilo);
}

// Commits in the write-ahead log since its last reset: frames that end a
// transaction and carry the header's salts.
int walCommits(const std::string& database) {
  std::ifstream in(database + "-wal", std::ios::binary);
  std::vector<unsigned char> wal((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto be32 = [&](size_t at) {
    return uint32_t{wal[at]} << 24 | uint32_t{wal[at + 1]} << 16 | uint32_t{wal[at + 2]} << 8 | wal[at + 3];
  };
  if (wal.size() < 32) return 0;
  const size_t page = be32(8), frame = 24 + page;
  int commits = 0;
  for (size_t at = 32; at + frame <= wal.size(); at += frame) {
    // A reset log is overwritten from the start with new salts, so the first frame whose salts
    // differ is left over from before and ends the count.
    if (be32(at + 8) != be32(16) || be32(at + 12) != be32(20)) break;
    // This field is nonzero just in the frame that ends a transaction, so one commit counts once
    // however many pages it wrote.
    if (be32(at + 4) != 0) ++commits;
  }
  return commits;
}

TEST(GXStepCountRecorderDb, TheFirstUnlockStoresTheBufferInOneTransaction) {
  resetTable();
  const std::string file = path();
  // SQLite checkpoints and removes the log when the last connection closes; this one stays open so
  // that there is something to count.
  Raw raw(file);  // keeps the log in place
  ASSERT_TRUE(plat::Keybag::reboot());
  GXStepCountRecorderDb db(false);
  const double t = base();
  constexpr int kReports = 60;
  for (int i = 0; i < kReports; ++i) db.storeRecord(report(t + 10 * i, 100 + 10 * i));
  // Has to happen after the reports are buffered and before the unlock, so that what the log holds
  // later was written from the unlock on.
  raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  ASSERT_EQ(walCommits(file), 0);
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return db.bufferedCount() == 0 && db.isDatabaseAccessible(); }));
  EXPECT_EQ(rows(db).size(), static_cast<size_t>(kReports));
  // The replay's commit, and at most a few of opening the file.
  EXPECT_LE(walCommits(file), 3);
}

TEST(GXStepCountRecorderDb, AFailedInsertIsNeitherCountedNorAnnounced) {
  resetTable();
  auto silo = GXDispatchSilo::create("StepCountFailTest");
  std::atomic<int> calls{0};
  GXStepCountRecorderDb db(false);
  db.setFinishedInsertHandler(silo, [&](const GXStepCountEntry&) { ++calls; });
  const double t = base();
  db.storeRecord(report(t, 10));
  // Waits for the good report's announcement, so that it cannot arrive late and be taken for one
  // from the refused report.
  ASSERT_TRUE(plat::testing::eventually([&] { return calls.load() == 1; }));
  {
    Raw raw(db.databasePath());
    // Makes SQLite itself reject each insert while reads and the rest of the table keep working.
    raw.exec("CREATE TRIGGER StepCountRefuse BEFORE INSERT ON StepCountHistory BEGIN SELECT RAISE(ABORT, 'full'); END");
  }
  db.storeRecord(report(t + 10, 20));
  // Everything posted so far has run when the silo reaches this.
  auto drain = [&] {
    std::promise<void> drained;
    silo->async([&] { drained.set_value(); });
    drained.get_future().wait();
  };
  drain();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(db.getRecordCount(), 1);
  EXPECT_EQ(rows(db).size(), 1u);
  Raw(db.databasePath()).exec("DROP TRIGGER StepCountRefuse");
  // The refused report is the last one passed in: the next report stores it
  // first, as the end of a gap.
  db.storeRecord(report(t + 20, 30));
  drain();
  // One call from the first report and two from this one: the refused row, then the new row.
  EXPECT_EQ(calls.load(), 3);
  EXPECT_EQ(db.getRecordCount(), 3);
  const auto stored = rows(db);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1].startTime, t + 10);
  EXPECT_EQ(stored[2].count - stored[0].count, 20u);
  // Detaches the handler while calls, which it holds by reference, still exists.
  db.setFinishedInsertHandler(nullptr, nullptr);
}

// A reader built over the same table answers while the writer holds its own
// mutex.
TEST(GXStepCountRecorderDb, AReaderNeverWaitsOnTheWritersMutex) {
  const double t = base();
  resetTable({{t, 10, 5, 0, 0, 0}, {t + 100, 110, 55, 0, 0, 0}});
  GXStepCountRecorderDb writer(false);
  writer.lock();
  // The reader is both built and queried on the other thread, so a wait in its constructor would
  // be noticed too.
  auto answer = std::async(std::launch::async, [t] {
    GXStepCountRecorderDb reader(false);
    return reader.queryStepCount(t, t + 100).steps;
  });
  const bool ready = answer.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Unlocks before the assertion can return: the future's destructor waits for its task, and if
  // the reader were stuck on this mutex the test would hang there instead of failing.
  writer.unlock();
  ASSERT_TRUE(ready);
  EXPECT_EQ(answer.get(), 100);
}

TEST(GXStepCountRecorderDb, TheDumpListsRowsInItsRange) {
  // A fixed time, since the start times appear literally in the expected text.
  const double t = 600000000;
  resetTable({{t, 10, 1.5, 2, 1, 0}, {t + 10, 20, 3.25, 3, 1, 0}, {t + 20, 30, 4, 3, 2, 0}});
  GXStepCountRecorderDb db(false);
  char* text = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&text, &size);
  // The end of the range is exclusive: the row at t + 20 is absent from the output, while the one
  // at t is listed.
  db.dumpRecords(file, t, t + 20);
  // text and size are valid once the stream is flushed or closed, so this comes before they are
  // read. The buffer then belongs to the caller, which frees it below.
  std::fclose(file);
  EXPECT_EQ(std::string(text, size),
            "TimeStamp,Steps,Distance,FloorsAscended,FloorsDescended\n"
            "600000000.00,10,1.500000,2,1\n600000010.00,20,3.250000,3,1\n");
  std::free(text);
}

}  // namespace
