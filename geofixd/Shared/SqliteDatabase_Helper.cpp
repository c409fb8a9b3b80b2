#include "geofixd/Shared/SqliteDatabase_Helper.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXSqliteDatabase.h"
#include "geofixd/Shared/GXSqliteStatement.h"
#include "platform/paths/Paths.h"
#include "platform/syslog/Syslog.h"

namespace {

constexpr const char* kCategory = "Generic";

constexpr const char* kObsoleteTables[] = {
    "CellLocation", "CellLocationCounts", "CellLocationBoxes", "CellLocationLocal", "CellLocationLocalCounts",
    "CellLocationLocalBoxes", "CdmaCellLocation", "CdmaCellLocationCounts", "CdmaCellLocationBoxes",
    "CdmaCellLocationLocal", "CdmaCellLocationLocalCounts", "CdmaCellLocationLocalBoxes", "WifiLocation",
    "WifiLocationCounts", "WifiLocationBoxes", "WifiLocationLocal", "WifiLocationLocalCounts",
    "WifiLocationLocalBoxes", "CellLocationHarvest", "CellLocationHarvestCounts", "CdmaCellLocationHarvest",
    "CdmaCellLocationHarvestCounts", "WifiLocationHarvest", "WifiLocationHarvestCounts", "WtwLocationHarvest",
    "WtwLocationHarvestCounts", "LocationHarvest", "LocationHarvestCounts", "Cell", "Wifi", "Location",
    "CompassSettings",
};

enum class Integrity { kSound, kCorrupt, kUnknown };

// A full integrity check: anything but a single "ok" row is corruption. Other
// failures (a writer holding the file, no memory) say nothing about the file,
// which must not be deleted for them.
Integrity checkIntegrity(sqlite3* connection) {
  auto failure = [](int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? Integrity::kCorrupt : Integrity::kUnknown;
  };
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(connection, "PRAGMA integrity_check", -1, &statement, nullptr);
  if (rc != SQLITE_OK) return failure(rc);
  Integrity result = Integrity::kCorrupt;
  rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    if (text == nullptr || std::strcmp(reinterpret_cast<const char*>(text), "ok") != 0) {
      result = Integrity::kCorrupt;
    } else {
      rc = sqlite3_step(statement);
      result = rc == SQLITE_DONE ? Integrity::kSound : rc == SQLITE_ROW ? Integrity::kCorrupt : failure(rc);
    }
  } else if (rc != SQLITE_DONE) {
    result = failure(rc);
  }
  sqlite3_finalize(statement);
  return result;
}

void removeFile(const std::string& name) {
  if (::unlink(name.c_str()) != 0) {
    const int error = errno;
    GXLOG_ERROR("could not remove %s (error %d %s)\n", name.c_str(), error, std::strerror(error));
  }
}

}  // namespace

std::string SqliteDatabase_Helper_consolidatedDatabasePath() {
  return plat::paths::map("/var/root/Library/Caches/geofixd/consolidated.db");
}

void SqliteDatabase_Helper_performIntegrityCheck() {
  const auto start = std::chrono::steady_clock::now();
  SqliteDatabase_Helper_recoverFromCorruptionIfNecessary(SqliteDatabase_Helper_consolidatedDatabasePath(), false);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  GXLOG(kCategory, kGXLogStatus, "performIntegrityCheck took %f seconds.\n", elapsed);
}

void SqliteDatabase_Helper_recoverFromCorruptionIfNecessary(const std::string& path, bool readOnly) {
  const int flags = SQLITE_OPEN_SHAREDCACHE | (readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  sqlite3* connection = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &connection, flags, nullptr);
  bool keep = false;
  if (rc == SQLITE_CANTOPEN) {
    GXLOG(kCategory, kGXLogStatus, "Database doesn't exist yet; not performing integrity check\n");
    sqlite3_close(connection);
    return;
  }
  if (rc != SQLITE_OK) {
    GXLOG_ERROR("Failed to open database '%s' after restoring from backup: %d\n", path.c_str(), rc);
    sqlite3_close(connection);
  } else {
    const Integrity integrity = checkIntegrity(connection);
    if (integrity == Integrity::kCorrupt) {
      GXLOG_ERROR("Database '%s' failed integrity check after restoring from backup.\n", path.c_str());
    } else if (integrity == Integrity::kUnknown) {
      GXLOG_ERROR("Database '%s' could not be checked: %d\n", path.c_str(), sqlite3_errcode(connection));
      keep = true;
    } else {
      GXLOG(kCategory, kGXLogStatus, "Database '%s' integrity check passed.\n", path.c_str());
      keep = true;
    }
    const int closeRc = sqlite3_close(connection);
    if (closeRc != SQLITE_OK) GXLOG_ERROR("Failed to close connection after integrity check: %d\n", closeRc);
  }
  if (keep) return;
  removeFile(path);
  removeFile(path + "-journal");
  plat::syslog::write(plat::syslog::kNotice, "Killing geofixd to resolve corrupted database.");
  GXLOG(kCategory, kGXLogStatus, "Killing geofixd to resolve corrupted database.");
  GXASSERT(false);
}

void SqliteDatabase_Helper_dropObsoleteTablesFromConsolidatedDatabase() {
  auto* db = new GXSqliteDatabase(SqliteDatabase_Helper_consolidatedDatabasePath());
  if (!db->isOpen()) {
    GXLOG(kCategory, kGXLogWarning, "Database isn't valid; not dropping obsolete tables\n");
    delete db;
    return;
  }
  if (!db->setSecureDelete(true)) GXLOG_ERROR("Couldn't enable secure delete for old database!\n");
  for (const char* table : kObsoleteTables) {
    db->dropTable(table);
    db->deleteTableInfo(table);
  }
  {
    auto statement = db->newStatement("UPDATE Fences SET LastStatus = -1");
    if (statement) db->stepUntilDone(statement->get());
  }
  if (!db->vacuum()) GXLOG_ERROR("Couldn't vacuum old database!\n");
  delete db;
}
