/*
 * Holds the parts of the activity recorder's database that do not depend on the record type:
 * opening, time checks, settings, the unlock observer, table migration and stepping of statements.
 * The functions keep no state of their own; the caller passes in the database, the invalid-time
 * flag or the observer token and holds on to it between calls. Failures come back as false, -1 or
 * kError, not as exceptions raised here.
 */
#include "geofixd/Shared/GXActivityRecorderDb.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"
#include "geofixd/Shared/GXSqliteStatement.h"
#include "geofixd/Shared/GXWriteStackshot.h"
#include "platform/keybag/Keybag.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/power/ProcessTransaction.h"
#include "platform/syslog/Syslog.h"

namespace GXActivityRecorderDbSupport {

// Only the file-backed database asks for protection until the first unlock.
std::unique_ptr<GXSqliteDatabase> openDatabase(bool inMemoryOnly) {
  GXSqliteDatabase::SqliteProperties properties;
  if (inMemoryOnly) {
    properties.protectionType = GXSqliteDatabase::kProtectionNone;
    properties.persistenceType = GXSqliteDatabase::kPersistenceMemory;
  } else {
    properties.protectionType = GXSqliteDatabase::kProtectionCompleteUntilFirstUnlock;
    properties.persistenceType = GXSqliteDatabase::kPersistenceCache;
  }
  return std::make_unique<GXSqliteDatabase>(properties);
}

// The caller's flag limits the log to the first of a run of invalid times; a valid time arms it
// again. NaN fails both comparisons and counts as invalid.
bool isValidTime(double time, std::atomic<bool>& lastWasInvalid) {
  if (time >= kMinimumValidTime && time <= kMaximumValidTime) {
    lastWasInvalid.store(false);
    return true;
  }
  if (!lastWasInvalid.exchange(true)) {
    char text[96];
    std::snprintf(text, sizeof text, "GX database error, invalid time, %lf\n", time);
    plat::syslog::write(plat::syslog::kError, text);
    GXLOG("Generic", kGXLogStatus, "GX database error, invalid time, %lf\n", time);
  }
  return false;
}

double currentTime() { return GXCommonGetCurrentReferenceTime(); }

std::string transactionName(const std::string& name) {
  // The text is cut to 46 characters. The suffix takes 20, so a name longer than 26 loses the end
  // of the suffix.
  char text[47];
  std::snprintf(text, sizeof text, "%s.InMemoryTransaction", name.c_str());
  return text;
}

std::shared_ptr<plat::ProcessTransaction> holdTransaction(const std::string& name) {
  return plat::ProcessTransaction::create(name);
}

size_t bufferSize() {
  int size = static_cast<int>(kDefaultBufferSize);
  GXDaemonSettings::instance()->get("ActivityInMemoryBufferSize", size, -1);
  // A setting of zero or less gives 0, which also keeps a negative value from becoming a huge
  // size_t.
  return size > 0 ? static_cast<size_t>(size) : 0;
}

uint64_t observeFirstUnlock(std::function<void()> handler) {
  return plat::SystemNotificationCenter::shared().addObserver(
      plat::Keybag::kFirstUnlockNotification, [handler = std::move(handler)](const std::string&) {
        // The notification alone is not enough: the keybag is asked again before the handler runs.
        if (deviceUnlockedSinceBoot()) handler();
      });
}

void removeObserver(uint64_t token) {
  // Token 0 stands for no observer, so a caller may pass a token it never filled.
  if (token != 0) plat::SystemNotificationCenter::shared().removeObserver(token);
}

bool deviceUnlockedSinceBoot() { return plat::Keybag::unlockedSinceBoot() == 1; }

void reportTimeJump(double mostRecentStart, double newStart) {
  char text[128];
  std::snprintf(text, sizeof text, "Potential MV database inconsistency, time jump %lf %lf\n", mostRecentStart,
                newStart);
  plat::syslog::write(plat::syslog::kError, text);
  GXLOG("Generic", kGXLogStatus, "Potential MV database inconsistency, time jump %lf %lf\n", mostRecentStart,
        newStart);
  GXWriteStackshot("Potential MV database inconsistency, time jump", false);
}

// Adds up the records that each span between neighbouring rules can hold, at the interval of the
// rule that opens the span. A first rule at 0 s with interval 60 and a second at 3600 s give 60
// records. The last rule opens no span and adds nothing.
int estimateRecordsNeeded(const GXAggregationRules& rules, double minimumInterval) {
  if (rules.empty() || rules.back().minimumIntervalS != DBL_MAX)
    GXLOG("Generic", kGXLogWarning, "No expiration rule was added so the number of records will be unbounded.\n");
  int total = 0;
  for (size_t i = 1; i < rules.size(); ++i) {
    const double interval = std::max(rules[i - 1].minimumIntervalS, minimumInterval);
    // A zero interval would divide by zero, so such a span is left out of the estimate.
    if (interval <= 0) continue;
    total += static_cast<int>((rules[i].timeFromCurrentS - rules[i - 1].timeFromCurrentS) / interval);
  }
  return total;
}

bool migrateDbConstraints(GXSqliteDatabase& db, const char* table, const GXSqliteDatabase::ColumnInfo* columns,
                          const char* const* indexColumns) {
  // The name is pasted into SQL text below, so it must be a plain identifier. False also means
  // that there was nothing to migrate.
  if (!db.isOpen() || !GXSqliteDatabase::isValidIdentifier(table) || !db.tableExists(table) ||
      db.tableUsesAutoincrement(table))
    return false;
  auto both = [](const char* format, const char* name) {
    char text[160];
    std::snprintf(text, sizeof text, format, name);
    plat::syslog::write(plat::syslog::kNotice, text);
    GXLOG("Generic", kGXLogStatus, "%s", text);
  };
  both("%s needs autoincrement migration\n", table);
  const std::string name = table;
  const std::string copy = name + "AutoIncr";
  // The same name list serves INSERT and SELECT, so values are matched by column name and not by
  // position in the old table.
  const std::string names = GXSqliteDatabase::buildColumnList(columns, false, false);
  auto run = [&db](const std::string& sql) {
    auto statement = db.newStatement(sql);
    return statement && statement->get() != nullptr && db.stepUntilDone(statement->get());
  };
  db.beginTransaction();
  // SQLite takes AUTOINCREMENT only when a table is created, hence the copy. The chain stops at
  // the first failure. The old table must be dropped before the rename, which needs its name, and
  // its indexes go with it, so the index is created last.
  const bool done =
      run("DROP TABLE IF EXISTS " + copy) &&
      run("CREATE TABLE " + copy + " (" + GXSqliteDatabase::buildColumnList(columns, true, true) + ")") &&
      run("INSERT INTO " + copy + " (" + names + ") SELECT " + names + " FROM " + name) &&
      run("DROP TABLE " + name) && run("ALTER TABLE " + copy + " RENAME TO " + name) &&
      (indexColumns == nullptr || run("CREATE INDEX " + name + "Index ON " + name + " (" +
                                      GXSqliteDatabase::joinColumnNames(indexColumns) + ")"));
  if (!done) {
    GXLOG_ERROR("%s autoincrement migration failed\n", table);
    // Undoes the drop as well, so the old table and its rows remain.
    db.rollback();
    return false;
  }
  both("%s autoincrement migration succeeded\n", table);
  db.endTransaction();
  return true;
}

Step step(sqlite3_stmt* statement) {
  const int rc = GXSqlite3StepWithTransaction(statement);
  if (rc == SQLITE_ROW) return Step::kRow;
  return rc == SQLITE_DONE ? Step::kDone : Step::kError;
}

int32_t countRows(const GXSqliteCachedStatement& statement) {
  auto s = statement.getScopedStatement();
  // -1 tells a query that gave no row from a real count of 0.
  return GXSqlite3StepWithTransaction(s->get()) == SQLITE_ROW ? sqlite3_column_int(s->get(), 0) : -1;
}

}  // namespace GXActivityRecorderDbSupport
