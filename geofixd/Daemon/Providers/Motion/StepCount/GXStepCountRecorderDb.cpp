#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountRecorderDb.h"

#include <sqlite3.h>
#include <strings.h>

#include <cfloat>
#include <cmath>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"
#include "geofixd/Shared/GXWriteStackshot.h"

namespace {

using Code = GXActivityDB::ActivityCode;

const GXSqliteDatabase::ColumnInfo kColumns[] = {
    {"id", 1, true, true},          {"startTime", 2, false, false},      {"timestamp", 2, false, false},
    {"count", 1, false, false},     {"distance", 2, false, false},       {"rawdistance", 2, false, false},
    {"floorsAscended", 1, false, false}, {"floorsDescended", 1, false, false}, {"pace", 2, false, false},
    {"activeTime", 2, false, false}, {nullptr, 5, false, false}};
const char* const kIndexColumns[] = {"startTime", nullptr};
// The columns later versions added, in the order they came.
const GXSqliteDatabase::ColumnInfo* const kLaterColumns[] = {&kColumns[4], &kColumns[5], &kColumns[6],
                                                             &kColumns[7], &kColumns[8], &kColumns[9]};

constexpr const char* kFromIdSql = "SELECT * FROM StepCountHistory WHERE id >= ? ORDER BY id ASC LIMIT ?";
constexpr const char* kDeleteIdSql = "DELETE FROM StepCountHistory WHERE id = ?";
constexpr const char* kOldestSql = "SELECT * FROM StepCountHistory ORDER BY startTime ASC LIMIT 1";
constexpr const char* kAtOrBeforeSql =
    "SELECT * FROM StepCountHistory WHERE startTime <= ? ORDER BY startTime DESC LIMIT 1";
constexpr const char* kAtOrAfterSql =
    "SELECT * FROM StepCountHistory WHERE startTime >= ? ORDER BY startTime ASC LIMIT 1";

constexpr GXRecorderTable kTable{
    .name = GXStepCountRecorderDb::kTableName,
    .columns = kColumns,
    .indexColumns = kIndexColumns,
    .countSql = "SELECT COUNT(*) FROM StepCountHistory",
    .allSql = "SELECT * FROM StepCountHistory ORDER BY startTime ASC",
    .deleteNewerSql = "DELETE FROM StepCountHistory WHERE startTime > ?",
    .deleteAllSql = "DELETE FROM StepCountHistory",
    .insertSql =
        "INSERT INTO StepCountHistory (startTime, timestamp, count, distance, rawdistance, floorsAscended, "
        "floorsDescended, pace, activeTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
    .shiftSql = "UPDATE StepCountHistory SET startTime = startTime + ?",
    .latestSql = "SELECT * FROM StepCountHistory ORDER BY startTime DESC LIMIT 1",
    .rangeSql = "SELECT * FROM StepCountHistory WHERE startTime >= ? AND startTime < ? ORDER BY startTime ASC",
    .replaceSavepoint = "stepCountReplace"};

// The six interpolated values at one time.
struct Values {
  double count = 0, distance = 0, rawDistance = 0, floorsAscended = 0, floorsDescended = 0, activeTime = 0;
};

Values interpolate(const GXStepCountEntry& b, const GXStepCountEntry& a, double time) {
  const double span = a.startTime - b.startTime;
  const double f = span > 1e-6 ? (time - b.startTime) / span : 0.0;
  auto mix = [f](double x, double y) { return (1.0 - f) * x + f * y; };
  return {mix(b.count, a.count),
          mix(b.distance, a.distance),
          mix(b.rawDistance, a.rawDistance),
          mix(b.floorsAscended, a.floorsAscended),
          mix(b.floorsDescended, a.floorsDescended),
          mix(b.activeTime, a.activeTime)};
}

// Half away from zero, as std::lround.
int32_t rounded(double v) { return static_cast<int32_t>(std::lround(v)); }

}  // namespace

GXStepCountRecorderDb::GXStepCountRecorderDb(bool inMemoryOnly)
    : GXActivityRecorderDb("GXStepCountRecorderDb", inMemoryOnly, kRecordPeriod), fLastActiveTime(DBL_MAX) {
  Guard guard(*this);
  prepareSQLStatements();
}

GXStepCountRecorderDb::~GXStepCountRecorderDb() { setFinishedInsertHandler(nullptr, nullptr); }

void GXStepCountRecorderDb::prepareSQLStatements() {
  Guard guard(*this);
  if (!prepareTableUL(kTable)) return;
  GXSqliteDatabase* db = database();
  fFromId = db->prepareStatement(kFromIdSql);
  fDeleteId = db->prepareStatement(kDeleteIdSql);
  fOldest = db->prepareStatement(kOldestSql);
  fAtOrBefore = db->prepareStatement(kAtOrBeforeSql);
  fAtOrAfter = db->prepareStatement(kAtOrAfterSql);
}

void GXStepCountRecorderDb::upgradeTableUL() {
  GXSqliteDatabase* db = database();
  if (!db->tableExists(kTableName)) {
    GXLOG("Generic", kGXLogStatus, "StepCountHistory table doesn't even exist\n");
    return;
  }
  bool changed = false;
  for (const GXSqliteDatabase::ColumnInfo* column : kLaterColumns) {
    GXSqliteDatabase::ColumnInfo info{};
    if (db->getColumnInfo(kTableName, column->name, info)) continue;
    const std::string name = column->name;
    const bool added = db->inSavepoint("addStepCountColumn", [&] {
      auto run = [db](const std::string& sql) {
        auto statement = db->newStatement(sql);
        return statement && statement->get() != nullptr && db->stepUntilDone(statement->get());
      };
      return run("ALTER TABLE StepCountHistory ADD COLUMN " + name + " " +
                 GXSqliteDatabase::getTypeName(column->type)) &&
             run("UPDATE StepCountHistory SET " + name + " = 0");
    });
    changed = changed || added;
  }
  if (migrateDbConstraints(kTableName, kColumns, kIndexColumns)) changed = true;
  if (changed) db->setTableInfo(kTableName);
}

Code GXStepCountRecorderDb::readOldestRecordUL(GXStepCountEntry& record) { return readOneUL(fOldest, record); }

void GXStepCountRecorderDb::dumpToCsvUL(FILE* file, double start, double end) {
  Guard guard(*this);
  if (file == nullptr || !isDatabaseAccessibleUL() || !fRange.isValid()) return;
  std::vector<GXStepCountEntry> rows;
  if (!readRangeUL(fRange, rows, start, end)) return;
  std::fprintf(file, "TimeStamp,Steps,Distance,FloorsAscended,FloorsDescended\n");
  for (const GXStepCountEntry& r : rows)
    std::fprintf(file, "%.2lf,%d,%f,%d,%d\n", r.startTime, static_cast<int>(r.count), r.distance,
                 static_cast<int>(r.floorsAscended), static_cast<int>(r.floorsDescended));
}

Code GXStepCountRecorderDb::getStepCountOffset(uint32_t c) {
  const int32_t current = static_cast<int32_t>(c);
  Code code = GXActivityDB::kActivityCodeSuccess;
  // Re-bases the offset on the newest stored count (0 when none).
  auto rebase = [&](const char* message, bool error) {
    GXStepCountEntry m;
    code = readMostRecentRecordUL(m);
    if (code == GXActivityDB::kActivityCodeFailure) return;
    const uint32_t stored = code == GXActivityDB::kActivityCodeSuccess ? m.count : 0u;
    fOffset = static_cast<int32_t>(stored - c);
    if (error) GXLOG_ERROR(message, fLastCount, current, fOffset);
    else GXLOG("Generic", kGXLogStatus, message, fLastCount, current, fOffset);
  };
  if (fResetStepCountRequested) {
    fOffset = static_cast<int32_t>(0u - c);
    fResetStepCountRequested = false;
    GXLOG("Generic", kGXLogStatus, "Reset requested.  Counts (prev: %d cur:%d). New fOffset (%d).\n", fLastCount,
          current, fOffset);
  }
  const uint32_t p = static_cast<uint32_t>(fLastCount);
  if (fLastCount == -1) {
    rebase("Reset current step count.  Counts (prev: %d cur:%d). New fOffset (%d).\n", false);
  } else if (c <= 99 && c < p) {
    rebase("Quillet restart detected.  Count (prev: %d cur:%d). New fOffset (%d).\n", false);
  } else if (c < p || c - p > 100) {
    rebase(
        "An error in step counts is highly likely.  Treating current count as new 0.  Count (prev: %d cur:%d). "
        "New fOffset (%d).\n",
        true);
  }
  fLastCount = current;
  return code;
}

void GXStepCountRecorderDb::getFloorsAndActiveTimeOffset(const GXStepCountEntry& r, const GXStepCountEntry& m) {
  auto rebase = [&] {
    fFloorsAscendedOffset = static_cast<int32_t>(m.floorsAscended - r.floorsAscended);
    fFloorsDescendedOffset = static_cast<int32_t>(m.floorsDescended - r.floorsDescended);
    fActiveTimeOffset = m.activeTime - r.activeTime;
  };
  if (fResetFloorsRequested) {
    fFloorsAscendedOffset = -static_cast<int32_t>(r.floorsAscended);
    fFloorsDescendedOffset = -static_cast<int32_t>(r.floorsDescended);
    fActiveTimeOffset = -r.activeTime;
    fResetFloorsRequested = false;
    GXLOG("Generic", kGXLogStatus, "Reset requested.  New offset (%d, %d, %f).\n", fFloorsAscendedOffset,
          fFloorsDescendedOffset, fActiveTimeOffset);
  }
  const uint32_t a = r.floorsAscended, d = r.floorsDescended;
  const uint32_t lastA = static_cast<uint32_t>(fLastFloorsAscended);
  const uint32_t lastD = static_cast<uint32_t>(fLastFloorsDescended);
  const double t = r.activeTime;
  if (fLastFloorsAscended == -1 || fLastFloorsDescended == -1 || fLastActiveTime == DBL_MAX) {
    rebase();
    GXLOG("Generic", kGXLogStatus, "Geofixd restart detected.  New offset (%d, %d, %f).\n", fFloorsAscendedOffset,
          fFloorsDescendedOffset, fActiveTimeOffset);
  } else if ((a < lastA && a < 20) || (d < lastD && d < 20) || t < fLastActiveTime) {
    rebase();
    GXLOG("Generic", kGXLogStatus, "Quillet restart detected.  New offset (%d, %d, %f).\n", fFloorsAscendedOffset,
          fFloorsDescendedOffset, fActiveTimeOffset);
  } else if (a < lastA || a - lastA > 20 || d < lastD || d - lastD > 20) {
    rebase();
    GXLOG_ERROR(
        "An error in floor counts is highly likely.  Treating current count as new 0.  New offset (%d, %d, %f).\n",
        fFloorsAscendedOffset, fFloorsDescendedOffset, fActiveTimeOffset);
  }
  fLastFloorsAscended = static_cast<int32_t>(a);
  fLastFloorsDescended = static_cast<int32_t>(d);
  fLastActiveTime = t;
}

void GXStepCountRecorderDb::insertRecordUL(const GXStepCountEntry& r, bool isNew) {
  if (!isDatabaseAccessibleUL() || !fInsert.isValid()) return;
  GXStepCountEntry stored = r;
  if (isNew) {
    if (getStepCountOffset(r.count) == GXActivityDB::kActivityCodeFailure) return;
    stored.count = r.count + static_cast<uint32_t>(fOffset);
    if (stored.count == 0) {
      stored.distance = stored.rawDistance = stored.activeTime = 0;
      stored.floorsAscended = stored.floorsDescended = 0;
    } else {
      GXStepCountEntry m;
      const Code code = readMostRecentRecordUL(m);
      if (code == GXActivityDB::kActivityCodeFailure) return;
      if (code == GXActivityDB::kActivityCodeNoRecord) m = GXStepCountEntry{};
      stored.distance = m.distance + r.distance;
      stored.rawDistance = m.rawDistance + r.rawDistance;
      getFloorsAndActiveTimeOffset(r, m);
      stored.floorsAscended = r.floorsAscended + static_cast<uint32_t>(fFloorsAscendedOffset);
      stored.floorsDescended = r.floorsDescended + static_cast<uint32_t>(fFloorsDescendedOffset);
      stored.activeTime = r.activeTime + fActiveTimeOffset;
    }
  }
  GXLOG("Generic", kGXLogStatus,
        "StepCount,%d,Distance,%f,RawDistance,%f,FloorsAsc,%d,FloorsDes,%d,CurrentPace,%f,Timestamp,%f,"
        "ActiveTime,%f\n",
        static_cast<int>(stored.count), stored.distance, stored.rawDistance, static_cast<int>(stored.floorsAscended),
        static_cast<int>(stored.floorsDescended), stored.currentPace, stored.timestamp, stored.activeTime);
  {
    auto s = fInsert.getScopedStatement();
    sqlite3_stmt* st = s->get();
    using DB = GXSqliteDatabase;
    const bool bound = DB::bind(st, 1, stored.startTime) && DB::bind(st, 2, stored.timestamp) &&
                       DB::bind(st, 3, static_cast<int64_t>(stored.count)) && DB::bind(st, 4, stored.distance) &&
                       DB::bind(st, 5, stored.rawDistance) &&
                       DB::bind(st, 6, static_cast<int64_t>(stored.floorsAscended)) &&
                       DB::bind(st, 7, static_cast<int64_t>(stored.floorsDescended)) &&
                       DB::bind(st, 8, stored.currentPace) && DB::bind(st, 9, stored.activeTime);
    // A row that did not land is not announced as stored.
    if (!bound || !database()->stepUntilDone(st)) return;
    stored.recordId = static_cast<int32_t>(database()->lastInsertRowId());
  }
  ++fRecordCount;
  if (!isNew || !fFinishedInsertHandler) return;
  if (auto uuid = database()->getUUID()) stored.sourceId = std::make_shared<const std::string>(*uuid);
  fFinishedInsertSilo->async([handler = fFinishedInsertHandler, stored] { handler(stored); });
}

bool GXStepCountRecorderDb::isSimilarToLastRecordUL(const GXStepCountEntry& last, const GXStepCountEntry& record) {
  return last.count == record.count && last.currentPace == record.currentPace;
}

void GXStepCountRecorderDb::fillGapUL(const GXStepCountEntry& mostRecent, const GXStepCountEntry& last,
                                      const GXStepCountEntry& /*record*/) {
  if (last.startTime - mostRecent.startTime > 1.0) insertRecordUL(last, true);
}

bool GXStepCountRecorderDb::searchListUL(double time, GXStepCountEntry& before, GXStepCountEntry& after) {
  before = after = GXStepCountEntry{};
  GXStepCountEntry b, a;
  const Code cb = readOneUL(fAtOrBefore, b, &time);
  const Code ca = cb == GXActivityDB::kActivityCodeFailure ? cb : readOneUL(fAtOrAfter, a, &time);
  if (cb == GXActivityDB::kActivityCodeFailure || ca == GXActivityDB::kActivityCodeFailure) {
    GXLOG_ERROR("Failed to search list for startTime %f\n", time);
    return false;
  }
  const bool hasB = cb == GXActivityDB::kActivityCodeSuccess, hasA = ca == GXActivityDB::kActivityCodeSuccess;
  if (!hasB && !hasA) return false;
  before = hasB ? b : a;
  after = hasA ? a : b;
  return true;
}

GXStepDistance GXStepCountRecorderDb::queryStepCount(double start, double end) {
  Guard guard(*this);
  if (start > end) {
    GXLOG_ERROR("Assumption failed: startTime (%f) was found to be newer than endTime (%f)\n", start, end);
    return {};
  }
  auto at = [this](double time) {
    GXStepCountEntry b, a;
    if (!searchListUL(time, b, a)) return Values{};
    return interpolate(b, a, time);
  };
  const Values s = at(start), e = at(end);
  if (e.count < s.count) {
    GXLOG_ERROR("Steps were found to be non monotonically increasing - start:%f, end:%f\n", s.count, e.count);
    return {};
  }
  GXStepDistance d;
  d.steps = rounded(e.count) - rounded(s.count);
  d.floorsAscended = rounded(e.floorsAscended) - rounded(s.floorsAscended);
  d.floorsDescended = rounded(e.floorsDescended) - rounded(s.floorsDescended);
  d.distance = e.distance - s.distance;
  d.rawDistance = e.rawDistance - s.rawDistance;
  d.activeTime = e.activeTime - s.activeTime;
  return d;
}

MVError GXStepCountRecorderDb::queryStepCountSince(const GXStepCountEntry& k, std::vector<GXStepCountEntry>& out) {
  Guard guard(*this);
  if (!isDatabaseAccessibleUL()) {
    GXLOG("Generic", kGXLogStatus, "StepCountHistory not accessible\n");
    return kMVErrorNotAvailable;
  }
  const std::optional<std::string> uuid = database()->getUUID();
  if (!uuid) {
    GXLOG("Generic", kGXLogWarning, "DB UUID un-initialized\n");
    return kMVErrorMissingDictionary;
  }
  const auto source = std::make_shared<const std::string>(*uuid);
  auto fromId = [&](int32_t id) {
    if (!fFromId.isValid()) return;
    const size_t first = out.size();
    {
      auto s = fFromId.getScopedStatement();
      if (!GXSqliteDatabase::bind(s->get(), 1, id) ||
          !GXSqliteDatabase::bind(s->get(), 2, static_cast<int64_t>(kMaxSinceRecords)))
        return;
      readRowsUL(s->get(), out);
    }
    for (size_t i = first; i < out.size(); ++i) out[i].sourceId = source;
  };
  if (k.sourceId && strcasecmp(k.sourceId->c_str(), uuid->c_str()) != 0) {
    GXLOG("Generic", kGXLogWarning, "Potential DB reset, returning all records to clients\n");
    fromId(1);
    return kMVErrorSuccess;
  }
  GXStepCountEntry mru;
  if (readMostRecentRecordUL(mru) == GXActivityDB::kActivityCodeSuccess &&
      (mru.recordId < k.recordId || mru.count < k.count || mru.distance < k.distance)) {
    GXLOG("Generic", kGXLogWarning,
          "Step count has rolled back, returning mru to clients,mru.recordId,%d,record.recordId,%d,mru.count,%u,"
          "record.count,%u,mru.distance,%f,record.distance,%f,mru.activeTime,%f,record.activeTime,%f\n",
          mru.recordId, k.recordId, mru.count, k.count, mru.distance, k.distance, mru.activeTime, k.activeTime);
    GXWriteStackshot("Step count has rolled back!!", false);
    mru.sourceId = source;
    out.push_back(mru);
    return kMVErrorSuccess;
  }
  fromId(k.recordId);
  return kMVErrorSuccess;
}

GXActivityDB::ActivityCode GXStepCountRecorderDb::getOldestStartTime(double& startTime) {
  Guard guard(*this);
  GXStepCountEntry oldest;
  const Code code = readOldestRecordUL(oldest);
  if (code == GXActivityDB::kActivityCodeSuccess) startTime = oldest.startTime;
  return code;
}

void GXStepCountRecorderDb::requestReset() {
  Guard guard(*this);
  fResetStepCountRequested = true;
  fResetFloorsRequested = true;
}

void GXStepCountRecorderDb::forgetLastCount() {
  fLastCount = -1;
  fLastRecord.startTime = -1.0;
}

long GXStepCountRecorderDb::aggregateRecords(const GXAggregationRules& rules) {
  Guard guard(*this);
  if (!isDatabaseAccessibleUL() || !fAll.isValid()) return -1;
  const double now = GXCommonGetCurrentReferenceTime();
  const bool expires = !rules.empty() && rules.back().minimumIntervalS == DBL_MAX;
  struct Row {
    int32_t id;
    double startTime;
  };
  std::vector<Row> marked;
  long kept = 0;
  {
    auto s = fAll.getScopedStatement();
    sqlite3_stmt* st = s->get();
    int rc = GXSqlite3StepWithTransaction(st);
    if (rc != SQLITE_ROW) {
      if (rc == SQLITE_DONE) return 0;
      GXLOG_ERROR("Failed to examine the most last record for data aggregation.\n");
      return -1;
    }
    GXStepCountEntry k = readRow(st);
    rc = GXSqlite3StepWithTransaction(st);
    if (rc != SQLITE_ROW) {
      if (rc == SQLITE_DONE) return 0;
      GXLOG_ERROR("Failed to examine the second to last record for data aggregation.\n");
      return -1;
    }
    if (expires && now - k.startTime > rules.back().timeFromCurrentS) marked.push_back({k.recordId, k.startTime});
    else ++kept;
    size_t pointer = rules.size();
    do {
      const GXStepCountEntry r = readRow(st);
      while (pointer > 0 && rules[pointer - 1].timeFromCurrentS > now - r.startTime) --pointer;
      const double interval = pointer > 0 ? rules[pointer - 1].minimumIntervalS : 0.0;
      if (r.startTime - k.startTime >= interval) {
        ++kept;
        k = r;
      } else {
        marked.push_back({r.recordId, r.startTime});
      }
    } while ((rc = GXSqlite3StepWithTransaction(st)) == SQLITE_ROW);
    if (rc != SQLITE_DONE) {
      GXLOG_ERROR("Failed to iterate through records for data aggregation.\n");
      return -1;
    }
  }
  GXSqliteDatabase* db = database();
  const bool done = db->inSavepoint("stepCountAggregation", [&] {
    if (kept == 0) {
      GXStepCountEntry newest;
      if (readMostRecentRecordUL(newest) != GXActivityDB::kActivityCodeSuccess) {
        GXLOG_ERROR("Failed to retrieve most recent record for data aggregation.\n");
        return false;
      }
      newest.startTime = now - rules.back().timeFromCurrentS;
      insertRecordUL(newest, false);
      kept = 1;
    }
    for (const Row& row : marked) {
      if (!fDeleteId.isValid()) return false;
      auto s = fDeleteId.getScopedStatement();
      if (!GXSqliteDatabase::bind(s->get(), 1, row.id)) {
        GXLOG_ERROR("Failed to delete marked records with timestamp of %f\n", row.startTime);
        continue;
      }
      if (db->stepUntilDone(s->get())) --fRecordCount;
    }
    return true;
  });
  if (!done) {
    refreshRecordCountUL();
    return -1;
  }
  return kept;
}

GXStepCountEntry GXStepCountRecorderDb::readRow(sqlite3_stmt* s) const {
  GXStepCountEntry r;
  r.recordId = sqlite3_column_int(s, 0);
  r.startTime = sqlite3_column_double(s, 1);
  r.timestamp = sqlite3_column_double(s, 2);
  r.count = static_cast<uint32_t>(sqlite3_column_int64(s, 3));
  r.distance = sqlite3_column_double(s, 4);
  r.rawDistance = sqlite3_column_double(s, 5);
  r.floorsAscended = static_cast<uint32_t>(sqlite3_column_int64(s, 6));
  r.floorsDescended = static_cast<uint32_t>(sqlite3_column_int64(s, 7));
  r.currentPace = sqlite3_column_double(s, 8);
  r.activeTime = sqlite3_column_double(s, 9);
  return r;
}
