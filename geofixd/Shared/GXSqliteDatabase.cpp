/*
 * Keeps one SQLite file usable for several stores: it opens the file through the connection
 * manager, brings tables, indexes and row-count triggers to the asked shape, and prepares, steps
 * and finalizes statements. The connection and its recursive mutex may be shared with other
 * objects, so nearly all work runs under ScopedLock, and public methods nest freely. The TableInfo
 * table remembers which software version and device made a table; schema work consults it first
 * and stamps it last. SQLite results pass through handleSqlError, which deletes a corrupt writable
 * file and ends the process.
 */
#include "geofixd/Shared/GXSqliteDatabase.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <functional>
#include <random>
#include <vector>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonFiles.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"
#include "geofixd/Shared/GXSqliteDatabaseManager.h"
#include "geofixd/Shared/GXSqliteFinalizingStatement.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/syslog/Syslog.h"

namespace {

constexpr const char* kCategory = "Generic";
// A post under this name on the process-local notification centre makes an open object log the
// scan and sort counters of its cached statements.
constexpr const char* kDumpDiagnostics = "com.zarvo.geofixd.DumpDiagnostics";

// TableName is the primary key, so the INSERT OR REPLACE in setTableInfo keeps one row per table.
// The entry with a null name ends the array; the loops over columns stop there and nowhere else.
const GXSqliteDatabase::ColumnInfo kTableInfoColumns[] = {
    {"TableName", SQLITE_TEXT, true, false},
    {"SoftwareVersion", SQLITE_TEXT, false, false},
    {"SerialNumber", SQLITE_TEXT, false, false},
    {nullptr, SQLITE_NULL, false, false},
};
// An INTEGER primary key is SQLite's rowid under another name, so initUUID can insert the uuid
// alone and have the id assigned. The uuid is the second column, which is why initUUID reads
// column 1 of SELECT *.
const GXSqliteDatabase::ColumnInfo kDatabaseIdentifierColumns[] = {
    {"id", SQLITE_INTEGER, true, false},
    {"uuid", SQLITE_TEXT, false, false},
    {nullptr, SQLITE_NULL, false, false},
};
const char* const kDatabaseIdentifierIndex[] = {"uuid", nullptr};
// Shape of the table called after its owner plus "Counts". It has one row, with rowid 1, and the
// count triggers address it by that rowid.
const GXSqliteDatabase::ColumnInfo kCountColumns[] = {
    {"Count", SQLITE_INTEGER, false, false},
    {nullptr, SQLITE_NULL, false, false},
};

// Holds one level of a database's mutex for a scope.
class ScopedLock {
 public:
  // Nesting is expected: a method that holds this lock calls others that take it again, which
  // works because the mutex is recursive. Construction and destruction must happen on the same
  // thread.
  explicit ScopedLock(GXSqliteDatabase* database) : fDatabase(database) { fDatabase->lock(); }
  ~ScopedLock() { fDatabase->unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  GXSqliteDatabase* fDatabase;
};

// SQLite puts the extended part of a result code above the low byte. SQLITE_CORRUPT_VTAB is 267,
// that is 11 + 256, and 267 & 0xFF gives 11, SQLITE_CORRUPT.
int primaryCode(int rc) { return rc & 0xFF; }

// Passing a null pointer to a %s format or to std::string is undefined, so optional text goes
// through here first.
const char* orEmpty(const char* text) { return text ? text : ""; }

// The pointer from sqlite3_column_text lives only until the statement is stepped, reset or
// finalized, hence the copy. SQL NULL becomes an empty string; a caller that must tell the two
// apart checks the column type, as initUUID does.
std::string columnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text ? reinterpret_cast<const char*>(text) : std::string();
}

// Refuses names that could change what a statement does.
bool checkIdentifier(const char* name) {
  if (GXSqliteDatabase::isValidIdentifier(name)) return true;
  GXLOG_ERROR("Invalid SQL identifier %s\n", orEmpty(name));
  return false;
}

// A null list means that no names were given and passes; callers that need at least one name test
// for that themselves.
bool checkIdentifierList(const char* const* names) {
  if (names == nullptr) return true;
  for (; *names != nullptr; ++names)
    if (!checkIdentifier(*names)) return false;
  return true;
}

bool checkColumns(const GXSqliteDatabase::ColumnInfo* columns) {
  for (; columns->name != nullptr; ++columns) {
    if (!checkIdentifier(columns->name)) return false;
    // The round trip through the type name rejects codes SQLite does not define. Code 42, for
    // instance, is named "NULL" by default, which maps back to SQLITE_NULL (5), and 5 != 42.
    // Without this a mistyped column would be created as NULL without notice.
    if (GXSqliteDatabase::getTypeFromName(GXSqliteDatabase::getTypeName(columns->type)) != columns->type) {
      GXLOG_ERROR("Invalid column type %d for column %s\n", columns->type, columns->name);
      return false;
    }
  }
  return true;
}

// Gives "a, b, c" for a ColumnInfo array. migrateTable uses it in its SELECT so that values are
// copied in the order of the new table, whatever the order in the old one.
std::string joinNames(const GXSqliteDatabase::ColumnInfo* columns) {
  std::string out;
  for (const auto* c = columns; c->name != nullptr; ++c) {
    if (c != columns) out += ", ";
    out += c->name;
  }
  return out;
}

// A single key is written inline, which is the form SQLite requires for AUTOINCREMENT; two or more
// need a clause at the end. One key gives "CREATE TABLE T (a INTEGER PRIMARY KEY, b TEXT)", two
// give "CREATE TABLE T (a INTEGER, b TEXT, PRIMARY KEY (a, b))".
std::string createTableText(const char* tableName, const GXSqliteDatabase::ColumnInfo* columns) {
  int primaryKeys = GXSqliteDatabase::countPrimaryKeys(columns);
  std::string sql = std::string("CREATE TABLE ") + tableName + " (" +
                    GXSqliteDatabase::buildColumnList(columns, true, primaryKeys < 2);
  if (primaryKeys >= 2) sql += GXSqliteDatabase::buildPrimaryKeyClause(columns);
  return sql + ")";
}

// Common path for all preparing in this file. Corruption can first show up here, since preparing
// reads the schema, so a failure goes to the corruption policy and not just to the log. Only the
// first statement of the text is compiled, because the tail pointer is not asked for. The caller
// owns the result and must finalize or cache it.
sqlite3_stmt* prepareOn(sqlite3* connection, const std::string& sql, const std::string& path, bool isReadOnly) {
  if (connection == nullptr) return nullptr;
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (rc != SQLITE_OK) {
    GXLOG_ERROR("Could not prepare statement %s, error code = %d, error message = %s\n", sql.c_str(), rc,
                sqlite3_errmsg(connection));
    GXSqliteDatabase::handleSqlError(connection, path, isReadOnly, rc);
    return nullptr;
  }
  return statement;
}

// Removes a file; a file that is already gone is not a failure.
bool removeFile(const std::string& path) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  // errno is saved at once because the logging call may overwrite it before strerror reads it.
  int error = errno;
  GXLOG_ERROR("could not remove %s (error %d %s)\n", path.c_str(), error, strerror(error));
  return false;
}

// Deletes the files of an open connection's main database: the file and its
// journal, write-ahead log and shared-memory index. False when there is no
// file or it could not be removed.
bool deleteDatabaseFilesOfConnection(sqlite3* connection) {
  // The name comes from SQLite itself, so the file removed is the one really open. An in-memory or
  // temporary database has an empty name and nothing to delete.
  const char* file = sqlite3_db_filename(connection, "main");
  if (file == nullptr || *file == '\0') return false;
  std::string path = file;
  // A file that is already gone counts as a failure here, unlike in removeFile, so that
  // handleSqlError goes on to remove the files by the path it was given.
  if (unlink(path.c_str()) != 0) return false;
  bool ok = true;
  // removeFile stands left of && so that it runs for each companion even after an earlier one
  // failed.
  for (const char* companion : {"-wal", "-shm", "-journal"}) ok = removeFile(path + companion) && ok;
  return ok;
}

// Sixteen random bytes are printed as upper-case hex in groups of 8-4-4-4-12 digits. The two masks
// overwrite only the fixed bits: a byte 6 of 0xAB becomes 0x4B, and a byte 8 of 0xFF becomes 0xBF.
std::string newUUID() {
  std::random_device device;
  std::uniform_int_distribution<int> byte(0, 255);
  unsigned char bytes[16];
  for (auto& b : bytes) b = static_cast<unsigned char>(byte(device));
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 1
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

std::string frameworkVersion() { return GXPlatformInfo::instance().getFrameworkVersion(); }
std::string serialNumber() { return GXPlatformInfo::instance().getSerialNumber(); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction, identity, corruption policy

GXSqliteDatabase::GXSqliteDatabase(const SqliteProperties& properties) : fProperties(properties) { init(); }

// Opens the named file with default properties; init reads fFilename because fProperties.path is
// then empty.
GXSqliteDatabase::GXSqliteDatabase(const std::string& filename) : fFilename(filename) { init(); }

GXSqliteDatabase::~GXSqliteDatabase() {
  // The observer captured this, so it is removed before anything it reads is torn down. The cached
  // statements go next, while the connection they belong to is still there.
  plat::LocalNotificationCenter::shared().removeObserver(fDiagnosticsToken);
  while (!fStatementCache.empty()) finalizeStatement(fStatementCache.front());
  if (fConnection != nullptr) {
    // Left open on a connection other objects share, the transaction would
    // take in their writes and never commit them; closing the last user's
    // connection rolls it back too.
    if (fTransactionCount > 0 && sqlite3_get_autocommit(fConnection) == 0) {
      GXLOG(kCategory, kGXLogWarning, "Destroying database %s with an open transaction; rolling it back\n",
            fFilename.c_str());
      sqlite3_exec(fConnection, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
    }
    // beginTransaction left one level of the mutex held for each count. They are given back here,
    // so an object with an open transaction must be destroyed on the thread that began it.
    for (; fTransactionCount > 0; --fTransactionCount) fMutex->unlock();
    fTransactionCount = 0;
    // The connection is returned to the manager and not closed directly, because other objects may
    // be using it. fConnection and fMutex must not be used after this.
    GXSqliteDatabaseManager::instance().closeDatabase(fConnection);
    fConnection = nullptr;
  }
  fMutex = nullptr;
  fUUID.reset();
}

// Builds the default path from the properties: directory, base name, protection suffix, ".db". A
// writable cache with kProtectionComplete gives "cache_encryptedA.db", one without protection
// "cache_unencrypted.db", and a read-only cache without protection "factory.db" in the framework
// support directory. As a side effect the directory is created if needed; failing to do so is
// logged and the path is returned all the same.
std::string GXSqliteDatabase::getPathAndFilename(const SqliteProperties& properties) {
  std::string suffix;
  switch (properties.protectionType) {
    case kProtectionNone: break;
    case kProtectionComplete: suffix = "_encryptedA"; break;
    case kProtectionCompleteUnlessOpen: suffix = "_encryptedB"; break;
    case kProtectionCompleteUntilFirstUnlock: suffix = "_encryptedC"; break;
    default: GXLOG_ERROR("unknown protection type %d\n", static_cast<int>(properties.protectionType)); break;
  }
  std::string base;
  switch (properties.persistenceType) {
    case kPersistenceMemory: base = ":memory:"; break;
    case kPersistenceCache:
      base = properties.isReadOnly ? "factory" : "cache";
      // Only the writable cache marks the lack of protection in its name; the other kinds simply
      // go without a suffix.
      if (!properties.isReadOnly && properties.protectionType == kProtectionNone) suffix = "_unencrypted";
      break;
    case kPersistenceConsolidated: base = "consolidated"; break;
    case kPersistenceLockCache: base = "lockCache"; break;
    case kPersistenceGyroCal: base = "gyroCal"; break;
    case kPersistenceTimezone: base = "timezone"; break;
    default: GXLOG_ERROR("unknown persistence type %d\n", static_cast<int>(properties.persistenceType)); break;
  }
  std::string directory =
      properties.isReadOnly ? GXDaemonCache::getFrameworkSupportDirectory() : GXDaemonCache::getCacheDirectory();
  if (!GXCommonCreateDirectoryPath(directory.c_str(), getuid(), getgid()))
    GXLOG_ERROR("could not create path %s\n", directory.c_str());
  // SQLite's special name must be returned bare: with a directory in front or ".db" behind it, it
  // would name an ordinary file.
  if (properties.persistenceType == kPersistenceMemory) return ":memory:";
  return directory + base + suffix + ".db";
}

// Opens the connection and, on a writable file, makes the bookkeeping tables. A failed open does
// not throw: the object exists without a connection and the other methods test for that. The
// diagnostics observer is added in both cases, so the destructor can remove it unconditionally.
void GXSqliteDatabase::init() {
  fTransactionCount = 0;
  GXSqliteDatabaseManager::ConnectionInfo info;
  auto& manager = GXSqliteDatabaseManager::instance();
  int rc;
  // An explicit path in the properties wins over a filename given to the constructor; with
  // neither, the manager picks the file and reports it in info.path.
  if (!fProperties.path.empty()) {
    fFilename = fProperties.path;
    rc = manager.openDatabase(fProperties, fFilename, info);
  } else if (!fFilename.empty()) {
    rc = manager.openDatabase(fProperties, fFilename, info);
  } else {
    rc = manager.openDatabase(fProperties, info);
  }

  if (rc != SQLITE_OK) {
    // The manager gave no path, so the default one is worked out now. It is more than text for the
    // log: with no connection, handleSqlError deletes files by this name.
    if (fFilename.empty()) fFilename = getPathAndFilename(fProperties);
    // A refused authorization says nothing about the state of the file, so it is only logged and
    // the corruption policy is not consulted.
    if (primaryCode(rc) == SQLITE_AUTH) {
      GXLOG(kCategory, kGXLogWarning, "Could not open database %s, error code = SQLITE_AUTH\n", fFilename.c_str());
    } else {
      GXLOG_ERROR("Could not open database %s, error code = %d\n", fFilename.c_str(), rc);
      handleSqlError(nullptr, fFilename, fProperties.isReadOnly, rc);
    }
  } else {
    fConnection = info.connection;
    fMutex = info.mutex;
    // A different path from the one asked for is reported but does not stop the open; fFilename
    // keeps the requested name.
    if (!fFilename.empty() && fFilename != info.path) {
      GXLOG_ERROR("Requested filename was %s, but %s actually returned\n", fFilename.c_str(), info.path.c_str());
    } else if (fFilename.empty()) {
      fFilename = info.path;
      GXLOG(kCategory, kGXLogStatus, "Returned database with path %s\n", fFilename.c_str());
    }
    // Order matters here. TableInfo has to exist before initUUID, because createTableIfNecessary
    // looks up and stamps the DatabaseIdentifier table in it. The flag belongs to the connection
    // info, so objects that receive the same flag skip the schema check. TableInfo is kept out of
    // the row counts.
    if (!fProperties.isReadOnly) {
      ScopedLock lock(this);
      if (!*info.tableInfoCreated) {
        createTableIfSchemaDiffers("TableInfo", kTableInfoColumns, nullptr, true);
        *info.tableInfoCreated = true;
      }
      initUUID();
    }
  }

  // Only the process-local centre: the platform layer has no system-wide
  // centre yet.
  fDiagnosticsToken = plat::LocalNotificationCenter::shared().addObserver(
      kDumpDiagnostics, [this](const std::string&, const plat::ValueRef&) { onDumpDiagnostics(); });
}

// Reads the identity stored in the file, or creates and stores one when there is none. fUUID is
// set only from a stored row or after the insert succeeded, so it stays empty when nothing could
// be saved. The caller holds the mutex, which prepareStatementNoCache asserts.
void GXSqliteDatabase::initUUID() {
  createTableIfNecessary("DatabaseIdentifier", kDatabaseIdentifierColumns, kDatabaseIdentifierIndex, false);
  sqlite3_stmt* select = prepareStatementNoCache("SELECT * FROM DatabaseIdentifier;");
  if (select == nullptr) {
    GXLOG(kCategory, kGXLogWarning, "Failed to create UUID select statement\n");
    return;
  }
  // A row without a uuid (a damaged file) is passed over: stopping at it
  // would add a new identity at every open, each read as a reset of history.
  while (GXSqlite3StepWithTransaction(select) == SQLITE_ROW) {
    if (sqlite3_column_type(select, 1) == SQLITE_NULL) continue;
    fUUID = columnText(select, 1);
    GXLOG(kCategory, kGXLogStatus, "UUID of %s : %s\n", fFilename.c_str(), fUUID->c_str());
    break;
  }
  // The select is finalized before the insert is prepared, so no read cursor is left open on the
  // table when the row is added.
  finalizeStatement(fConnection, select);
  if (fUUID) return;

  std::string uuid = newUUID();
  sqlite3_stmt* insert = prepareStatementNoCache("INSERT INTO DatabaseIdentifier (uuid) VALUES (?);");
  if (insert == nullptr) {
    GXLOG(kCategory, kGXLogWarning, "Failed to create UUID insert statement\n");
    return;
  }
  // bind keeps a pointer to the text and makes no copy, so uuid has to stay alive and unchanged
  // until the step is over.
  if (bind(insert, 1, uuid) && GXSqlite3StepWithTransaction(insert) == SQLITE_DONE) {
    fUUID = uuid;
    GXLOG(kCategory, kGXLogStatus, "UUID of %s initialized to %s\n", fFilename.c_str(), uuid.c_str());
  } else {
    GXLOG(kCategory, kGXLogWarning, "Failed to initialize DB UUID for %s\n", fFilename.c_str());
  }
  finalizeStatement(fConnection, insert);
}

// Policy for corrupt files. Errors other than SQLITE_CORRUPT and SQLITE_NOTADB return at once, so
// callers can pass in whatever code they got. For a writable file the data is given up: the files
// are deleted and the process is brought down, so that the next start begins with a new file.
void GXSqliteDatabase::handleSqlError(sqlite3* connection, const std::string& path, bool isReadOnly, int resultCode) {
  // The primary code decides, so extended codes (SQLITE_CORRUPT_VTAB ...)
  // cannot slip past the policy.
  int primary = primaryCode(resultCode);
  if (primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB) return;
  // A read-only file is not this process's to replace, so it is neither deleted nor a reason to
  // exit.
  if (isReadOnly) {
    GXLOG_ERROR("database %s error %d; read-only database\n", path.c_str(), resultCode);
    return;
  }
  GXLOG_ERROR("database %s error %d; deleting and exiting\n", path.c_str(), resultCode);
  bool deleted = false;
  if (connection != nullptr) {
    deleted = deleteDatabaseFilesOfConnection(connection);
    if (!deleted) GXLOG_ERROR("failed to delete the files of database %s through its connection\n", path.c_str());
  }
  // Fallback by path, used when there is no connection or the delete through it failed.
  // sqlite3_close_v2 is used because it accepts a connection that still has unfinalized
  // statements, where sqlite3_close would refuse. The connection must not be touched after that.
  if (!deleted) {
    if (connection != nullptr) sqlite3_close_v2(connection);
    removeFile(path);
    removeFile(path + "-journal");
    // A stale write-ahead log would be replayed into the new file.
    removeFile(path + "-wal");
    removeFile(path + "-shm");
  }
  static const char kKilling[] = "Killing geofixd to resolve corrupted database.";
  plat::syslog::write(plat::syslog::kNotice, kKilling);
  GXLOG(kCategory, kGXLogStatus, "%s\n", kKilling);
  GXAssertFailed(__FILE__, __LINE__, __PRETTY_FUNCTION__);
}

void GXSqliteDatabase::handleSqlError(int resultCode) {
  handleSqlError(fConnection, fFilename, fProperties.isReadOnly, resultCode);
}

// Full scan steps and sorts are signs of a missing index. With reset false the counters go on
// accumulating, so repeated dumps show totals since the statement was prepared.
void GXSqliteDatabase::logStmtStatus(sqlite3_stmt* statement, bool reset) {
  if (statement == nullptr) return;
  int scans = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_FULLSCAN_STEP, reset ? 1 : 0);
  int sorts = sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_SORT, reset ? 1 : 0);
  GXLOG(kCategory, kGXLogStatus, "Query: %s, full table scans: %d, sorts: %d, File: %s\n",
        orEmpty(sqlite3_sql(statement)), scans, sorts, fFilename.c_str());
}

// Runs on a notification, so it takes the mutex to keep the cache from changing while it is
// walked.
void GXSqliteDatabase::onDumpDiagnostics() {
  ScopedLock lock(this);
  for (sqlite3_stmt* statement : fStatementCache) logStmtStatus(statement, false);
}

// Names cannot be bound as parameters and are pasted into the SQL text, so this check is what
// keeps a name from adding SQL of its own. It accepts an ASCII letter or underscore followed by
// letters, digits or underscores: "Wifi_2" passes, "2Wifi", "a b" and "a;b" do not. The
// comparisons are spelled out so that the locale has no influence. Keywords are not recognized;
// those fail when prepared.
bool GXSqliteDatabase::isValidIdentifier(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  auto isAlpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!isAlpha(*name)) return false;
  for (const char* p = name + 1; *p != '\0'; ++p)
    if (!isAlpha(*p) && !(*p >= '0' && *p <= '9')) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Schema

bool GXSqliteDatabase::createTableIfNecessary(const char* tableName, const ColumnInfo* columns,
                                              const char* const* indexColumns, bool specificToSerialNumber) {
  GXLOG(kCategory, kGXLogStatus, "SQL: createTableIfNecessary, tableName, %s, specificToSerialNumber, %d\n",
        orEmpty(tableName), specificToSerialNumber ? 1 : 0);
  return createTableIfNecessary_internal(tableName, columns, indexColumns, specificToSerialNumber);
}

// Decides whether a table can stay as it is, then stamps it. First it reconciles TableInfo with
// the real schema, next it drops a device-specific table that came from elsewhere, then it lets
// createTableIfSchemaDiffers repair the shape, and writes the version last. It returns true when a
// new table was made; false covers both "already current" and failure.
bool GXSqliteDatabase::createTableIfNecessary_internal(const char* tableName, const ColumnInfo* columns,
                                                       const char* const* indexColumns, bool specificToSerialNumber) {
  if (tableName == nullptr) {
    GXLOG_ERROR("Must provide a table name\n");
    return false;
  }
  if (fProperties.isReadOnly || !isOpen() || !checkIdentifier(tableName)) return false;
  ScopedLock lock(this);
  GXLOG(kCategory, kGXLogStatus,
        "SQL: createTableIfNecessary_internal, tableName, %s, specificToSerialNumber, %d\n", tableName,
        specificToSerialNumber ? 1 : 0);

  std::string storedVersion;
  std::string storedSerial;
  bool found = getTableInfo(tableName, storedVersion, storedSerial);
  bool exists = tableExists(tableName);
  // A row in TableInfo without its table would make a new table look already stamped, so the row
  // is deleted and the values read from it are cleared.
  if (found && !exists) {
    GXLOG_ERROR("Table %s does not exist but its metadata does\n", tableName);
    deleteTableInfo(tableName);
    found = false;
    storedVersion.clear();
    storedSerial.clear();
  }

  // For a table not tied to a device, having a TableInfo row is enough; the stored serial number
  // is compared only in the branch below.
  bool serialMatches = found;
  if (specificToSerialNumber) {
    std::string deviceSerial = serialNumber();
    if (found) {
      serialMatches = storedSerial == deviceSerial;
      if (!serialMatches) {
        GXLOG(kCategory, kGXLogWarning,
              "Table %s was created by a different device (serial numbers do not match %s vs %s). Deleting\n",
              tableName, deviceSerial.c_str(), storedSerial.c_str());
        if (!dropOtherDevicesTable(tableName)) return false;
        exists = false;
      }
    } else if (exists) {
      // A device-specific table without a TableInfo row has no proven owner, so it is treated like
      // one from another device and its rows are dropped.
      GXLOG(kCategory, kGXLogStatus, "Table %s was created by an unknown device (table info missing). Deleting\n",
            tableName);
      if (!dropOtherDevicesTable(tableName)) return false;
      exists = false;
    }
  }

  std::string version = frameworkVersion();
  // Fast path for an unchanged software version: neither schema nor counts are examined. An empty
  // stored version does not qualify, so a device that reports no version goes through the full
  // check at each call.
  if (storedVersion == version && !storedVersion.empty() && serialMatches && exists) return false;

  bool created = createTableIfSchemaDiffers(tableName, columns, indexColumns, false);
  // The version goes only over a table of the asked shape: over one that
  // could not be made (a full disk) it would keep that table as it is, taken
  // for current, at every later start.
  int existingColumns = 0;
  if (schemaDiffers(tableName, columns, existingColumns)) {
    GXLOG_ERROR("Table %s could not be made in its shape; its version is not recorded\n", tableName);
    return false;
  }
  // Nor over a row count that was not rebuilt: the next check tries again.
  if (fProperties.maintainsCounts && !countsFollowRows(tableName)) {
    GXLOG_ERROR("Row count of table %s does not follow its rows; its version is not recorded\n", tableName);
    return false;
  }
  // The stamp comes last. Had it been written earlier, a failure in between would let the fast
  // path accept an unfinished table at the next start.
  setTableInfo(tableName);
  return created;
}

bool GXSqliteDatabase::dropOtherDevicesTable(const char* tableName) {
  // dropTable_internal deletes the TableInfo row before it drops the table, so after a failed drop
  // the table stays behind without a row and counts as one of unknown origin.
  if (dropTable_internal(tableName)) return true;
  // Its rows match the asked shape: stamped now, they would pass for this
  // device's. Without its row the next check tries the drop again.
  GXLOG_ERROR("Table %s of another device could not be dropped; it is left unclaimed\n", tableName);
  return false;
}

// Brings a table to the asked shape, at the price of its rows if the shape differs; migrateTable
// is the way to keep them. The result tells that a new table was called for. Whether it really
// came into being is checked by createTableIfNecessary_internal, which reads the schema again.
bool GXSqliteDatabase::createTableIfSchemaDiffers(const char* tableName, const ColumnInfo* columns,
                                                  const char* const* indexColumns, bool excludeFromCounts) {
  if (!isOpen() || fProperties.isReadOnly || !checkIdentifier(tableName)) return false;
  ScopedLock lock(this);
  if (columns == nullptr || columns[0].name == nullptr) {
    GXLOG_ERROR("Need at least one column in table\n");
    return false;
  }
  if (!checkColumns(columns) || !checkIdentifierList(indexColumns)) return false;

  int rows = 0;
  const bool different = schemaDiffers(tableName, columns, rows);
  bool created = false;
  if (different) {
    if (rows > 0) {
      GXLOG(kCategory, kGXLogWarning, "Table %s exists but does not have matching schema\n", tableName);
      dropTable_internal(tableName);
    }
    createTable(tableName, columns);
    created = true;
  }
  // Triggers and index come after the table, because dropping a table in SQLite takes its triggers
  // and indexes with it. The counts are rebuilt even when the schema already matched, so a count
  // that had drifted is put right.
  if (!excludeFromCounts) updateCountTriggers(tableName);
  if (indexColumns != nullptr) createIndexIfNecessary(tableName, indexColumns);
  return created;
}

// Compares the table column by column, in order, with the asked list: name, type text and key
// membership must agree, and so must the number of columns. existingColumns returns what the table
// really has, with 0 meaning that there is none. The autoincrement flag is not compared.
bool GXSqliteDatabase::schemaDiffers(const char* tableName, const ColumnInfo* columns, int& existingColumns) {
  existingColumns = 0;
  if (columns == nullptr) return true;
  bool different = false;
  int rows = 0;
  int position = 0;
  if (sqlite3_stmt* info = prepareStatementNoCache(std::string("PRAGMA table_info(") + tableName + ")")) {
    while (GXSqlite3StepWithTransaction(info) == SQLITE_ROW) {
      ++rows;
      const ColumnInfo& wanted = columns[position];
      // position stays on the terminator while rows goes on counting, which is how surplus columns
      // are noticed after the loop and why columns is not read past its end.
      if (wanted.name == nullptr) {
        different = true;  // more columns in the table than asked for
        continue;
      }
      std::string name = columnText(info, 1);
      std::string type = columnText(info, 2);
      // Column 5 of table_info is the column's place in the primary key, counted from 1, or 0 when
      // it is not part of it. A composite key therefore gives values above 1, and the test is for
      // non-zero.
      bool primaryKey = sqlite3_column_int(info, 5) != 0;
      if (name != wanted.name || type != getTypeName(wanted.type) || primaryKey != wanted.isPrimaryKey) {
        GXLOG(kCategory, kGXLogWarning,
              "Existing table %s's column %d should have name %s and type %s and pk %d but instead has name %s "
              "and type %s and pk %d\n",
              tableName, position, wanted.name, getTypeName(wanted.type), wanted.isPrimaryKey ? 1 : 0,
              name.c_str(), type.c_str(), primaryKey ? 1 : 0);
        different = true;
      }
      ++position;
    }
    finalizeStatement(fConnection, info);
  }
  // Catches unequal lengths both ways. Asked 2 and found 3: rows is 3 and position 2. Asked 3 and
  // found 2: both are 2, but columns[2] still has a name. A missing table has rows 0 and position
  // 0 with columns[0] named, so it counts as different too, though without the warning.
  if (rows != position || columns[position].name != nullptr) {
    different = true;
    if (rows > 0)
      GXLOG(kCategory, kGXLogWarning,
            "Existing table %s's schema does not have the same number of columns as the requested schema.\n",
            tableName);
  }

  existingColumns = rows;
  return different;
}

// Issues a plain CREATE TABLE, which SQLite refuses if the name is taken; callers drop the old
// table beforehand. It returns nothing, so a caller that depends on the result looks in the schema
// afterwards.
void GXSqliteDatabase::createTable(const char* tableName, const ColumnInfo* columns) {
  if (!isOpen() || fProperties.isReadOnly || columns == nullptr || columns[0].name == nullptr) return;
  if (!checkIdentifier(tableName) || !checkColumns(columns)) return;
  ScopedLock lock(this);
  // Not checked: the next check of the table repairs its shape.
  if (sqlite3_stmt* statement = prepareStatementNoCache(createTableText(tableName, columns))) {
    GXSqlite3StepWithTransaction(statement);
    finalizeStatement(fConnection, statement);
  }
}

// Keeps one index per table, named after the table plus "Index". Other columns, or the same ones
// in another order, give a different text, and the index is then dropped and built anew.
void GXSqliteDatabase::createIndexIfNecessary(const char* tableName, const char* const* indexColumns) {
  if (indexColumns == nullptr || !isOpen() || fProperties.isReadOnly) return;
  if (!checkIdentifier(tableName) || !checkIdentifierList(indexColumns)) return;
  ScopedLock lock(this);
  std::string indexName = std::string(tableName) + "Index";
  std::string joined = joinColumnNames(indexColumns);
  // Compared verbatim with the stored text: keep the spacing exactly.
  std::string sql = "CREATE INDEX " + indexName + " ON " + tableName + " (" + joined + ")";
  // SQLite keeps the text of a CREATE statement in sqlite_master, so comparing text is enough to
  // tell whether the index is the wanted one. An empty result means that there is no such index
  // and nothing to drop.
  std::string stored = getSchemaSql("index", indexName.c_str());
  if (stored == sql) return;
  if (!stored.empty()) dropIndex(indexName.c_str());
  sqlite3_stmt* statement = prepareStatementNoCache(sql);
  if (statement == nullptr) {
    GXLOG(kCategory, kGXLogWarning, "Couldn't create index statement for table %s, columns %s\n", tableName,
          joined.c_str());
    return;
  }
  stepUntilDone(statement);
  finalizeStatement(fConnection, statement);
}

void GXSqliteDatabase::createVirtualTableIfNecessary(const char* tableName, const char* moduleName,
                                                     const char* const* moduleArguments) {
  createVirtualTableIfNecessary_internal(tableName, moduleName, moduleArguments);
}

// Counterpart of createTableIfNecessary_internal for virtual tables. Their columns are decided by
// the module, so the stored CREATE text is compared instead of the column list. Changed module
// arguments thus drop the table with its content, but this is noticed only when the version
// differs from the stamped one.
void GXSqliteDatabase::createVirtualTableIfNecessary_internal(const char* tableName, const char* moduleName,
                                                              const char* const* moduleArguments) {
  ScopedLock lock(this);
  if (tableName == nullptr || moduleName == nullptr) {
    GXLOG_ERROR("Must provide a table name and a module\n");
    return;
  }
  if (fProperties.isReadOnly || !isOpen()) return;
  if (!checkIdentifier(tableName) || !checkIdentifier(moduleName) || !checkIdentifierList(moduleArguments)) return;

  std::string storedVersion;
  std::string storedSerial;
  bool found = getTableInfo(tableName, storedVersion, storedSerial);
  bool exists = tableExists(tableName);
  if (storedVersion == frameworkVersion() && !storedVersion.empty() && found && exists) return;

  std::string sql = std::string("CREATE VIRTUAL TABLE ") + tableName + " USING " + moduleName;
  if (moduleArguments != nullptr) sql += "(" + joinColumnNames(moduleArguments) + ")";
  // sqlite_master lists virtual tables under the type "table" as well, with their CREATE VIRTUAL
  // TABLE text.
  std::string stored = getSchemaSql("table", tableName);
  if (stored != sql) {
    if (!stored.empty()) {
      GXLOG(kCategory, kGXLogWarning, "Virtual table %s exists but does not have matching schema\n", tableName);
      dropTable_internal(tableName);
    }
    if (sqlite3_stmt* statement = prepareStatementNoCache(sql)) {
      GXSqlite3StepWithTransaction(statement);
      sqlite3_reset(statement);
      finalizeStatement(fConnection, statement);
    }
  }
  // As for plain tables: the version goes only over the table asked for.
  if (getSchemaSql("table", tableName) != sql) {
    GXLOG_ERROR("Virtual table %s could not be made; its version is not recorded\n", tableName);
    return;
  }
  setTableInfo(tableName);
}

// Rebuilds the row count of a table from scratch: the old triggers and count table go, then new
// ones are made around a fresh COUNT(*). Without maintainsCounts there is nothing to do, which is
// reported as success.
bool GXSqliteDatabase::updateCountTriggers(const char* tableName) {
  if (!fProperties.maintainsCounts) return true;
  if (!isOpen() || !checkIdentifier(tableName)) return false;
  ScopedLock lock(this);
  // Triggers, count table and count are replaced together: a step refused
  // partway (a full disk) would leave a count that no longer follows the
  // rows, or triggers that update a missing table and so refuse every insert.
  return inSavepoint("countTriggers", [&] {
    if (removeCountTriggers(tableName) && addCountTriggers(tableName)) return true;
    GXLOG_ERROR("Row count of table %s could not be rebuilt; the previous one is kept\n", tableName);
    return false;
  });
}

// Parts that are already absent count as removed, so this succeeds on a new table that has had no
// counts so far.
bool GXSqliteDatabase::removeCountTriggers(const char* tableName) {
  if (!isOpen() || !checkIdentifier(tableName)) return false;
  ScopedLock lock(this);
  std::string name = tableName;
  if (!dropTrigger((name + "IncrementRowCount").c_str()) || !dropTrigger((name + "DecrementRowCount").c_str()))
    return false;
  std::string counts = name + "Counts";
  return getSchemaSql("table", counts.c_str()).empty() || dropTable_internal(counts.c_str());
}

// Makes the count table, fills in the present number of rows and adds the two triggers. The mutex
// is held throughout, so no other thread using it can insert a row between the counting and the
// triggers. It expects removeCountTriggers to have run: a count table left over would already have
// its row.
bool GXSqliteDatabase::addCountTriggers(const char* tableName) {
  if (!isOpen() || !checkIdentifier(tableName)) return false;
  ScopedLock lock(this);
  std::string counts = std::string(tableName) + "Counts";
  createTable(counts.c_str(), kCountColumns);
  // createTable does not report failure, so the schema is asked whether the table is there.
  if (getSchemaSql("table", counts.c_str()).empty()) {
    GXLOG_ERROR("Couldn't create row count table for table %s\n", tableName);
    return false;
  }

  int64_t rowCount = 0;
  sqlite3_stmt* count = prepareStatementNoCache(std::string("SELECT COUNT(*) FROM ") + tableName);
  if (count == nullptr) {
    GXLOG_ERROR("Couldn't create select count statement for table %s\n", tableName);
    return false;
  }
  const bool counted = GXSqlite3StepWithTransaction(count) == SQLITE_ROW;
  if (counted)
    rowCount = sqlite3_column_int64(count, 0);
  else
    GXLOG_ERROR("Couldn't get row count for table %s\n", tableName);
  // Finalized before the result is examined, so that the failing path does not leave the statement
  // open on the connection.
  finalizeStatement(fConnection, count);
  if (!counted) return false;

  sqlite3_stmt* insert = prepareStatementNoCache("INSERT INTO " + counts + " VALUES (?)");
  if (insert == nullptr) {
    GXLOG_ERROR("Couldn't prepare row count insertion statement\n");
    return false;
  }
  // The count table is new and empty, so this row gets rowid 1, the one the triggers update and
  // countsFollowRows reads.
  const bool inserted = bind(insert, 1, rowCount) && stepUntilDone(insert);
  finalizeStatement(fConnection, insert);
  return inserted && addCountTrigger(tableName, true) && addCountTrigger(tableName, false);
}

// Checks that both triggers exist and that the stored count equals the real one. IS is used
// instead of = because a missing row reads as NULL: NULL = 5 would give NULL, while NULL IS 5
// gives 0. It does a full COUNT(*), but createTableIfNecessary_internal reaches it only past its
// fast path. The caller holds the mutex.
bool GXSqliteDatabase::countsFollowRows(const char* tableName) {
  const std::string t = tableName;
  if (getSchemaSql("trigger", (t + "IncrementRowCount").c_str()).empty() ||
      getSchemaSql("trigger", (t + "DecrementRowCount").c_str()).empty())
    return false;
  sqlite3_stmt* statement = prepareStatementNoCache("SELECT (SELECT Count FROM " + t + "Counts WHERE rowid = 1) IS " +
                                                    "(SELECT COUNT(*) FROM " + t + ")");
  if (statement == nullptr) return false;
  const bool follows = GXSqlite3StepWithTransaction(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 1;
  finalizeStatement(fConnection, statement);
  return follows;
}

// For a table Wifi the increment form reads "CREATE TRIGGER IF NOT EXISTS WifiIncrementRowCount
// AFTER INSERT ON Wifi FOR EACH ROW BEGIN UPDATE WifiCounts SET Count=Count+1 WHERE rowid=1; END".
// A trigger runs within the statement that fires it, so the count is committed or rolled back
// together with the rows.
bool GXSqliteDatabase::addCountTrigger(const char* tableName, bool increment) {
  if (!isOpen() || !checkIdentifier(tableName)) return false;
  ScopedLock lock(this);
  std::string t = tableName;
  std::string sql = "CREATE TRIGGER IF NOT EXISTS " + t + (increment ? "Increment" : "Decrement") + "RowCount" +
                    " AFTER " + (increment ? "INSERT" : "DELETE") + " ON " + t + " FOR EACH ROW BEGIN" + " UPDATE " +
                    t + "Counts" + " SET " + "Count" + "=" + "Count" + (increment ? "+" : "-") +
                    "1 WHERE rowid=1; END";
  sqlite3_stmt* statement = prepareStatementNoCache(sql);
  if (statement == nullptr) {
    GXLOG_ERROR("Couldn't create add count trigger statement for table %s\n", tableName);
    return false;
  }
  const bool done = stepUntilDone(statement);
  finalizeStatement(fConnection, statement);
  return done;
}

bool GXSqliteDatabase::dropTable(const char* tableName) {
  GXLOG(kCategory, kGXLogStatus, "SQL: dropTable, %s\n", orEmpty(tableName));
  return dropTable_internal(tableName);
}

// The internal form leaves out the entry log of the public one. The TableInfo row goes first: a
// table without a stamp is checked again, whereas a stamp without its table would have to be
// cleaned up. A table that does not exist is no error, thanks to IF EXISTS.
bool GXSqliteDatabase::dropTable_internal(const char* tableName) {
  if (!isOpen() || fProperties.isReadOnly || !checkIdentifier(tableName)) return false;
  ScopedLock lock(this);
  GXLOG(kCategory, kGXLogStatus, "Dropping table %s\n", tableName);
  deleteTableInfo(tableName);
  return execute(std::string("DROP TABLE IF EXISTS ") + tableName);
}

// There is no IF EXISTS here, so an unknown index fails at prepare and is logged;
// createIndexIfNecessary calls this only after finding the index in the schema.
void GXSqliteDatabase::dropIndex(const char* indexName) {
  if (!isOpen() || !checkIdentifier(indexName)) return;
  ScopedLock lock(this);
  sqlite3_stmt* statement = prepareStatementNoCache(std::string("DROP INDEX ") + indexName);
  if (statement == nullptr) {
    GXLOG(kCategory, kGXLogWarning, "Couldn't create drop index statement for index %s\n", indexName);
    return;
  }
  stepUntilDone(statement);
  finalizeStatement(fConnection, statement);
}

// Being absent counts as success, since what the caller wants is for the trigger not to exist.
bool GXSqliteDatabase::dropTrigger(const char* triggerName) {
  if (!isOpen() || !checkIdentifier(triggerName)) return false;
  ScopedLock lock(this);
  if (getSchemaSql("trigger", triggerName).empty()) {
    GXLOG(kCategory, kGXLogStatus, "Trigger %s does not exist\n", triggerName);
    return true;
  }
  sqlite3_stmt* statement = prepareStatementNoCache(std::string("DROP TRIGGER ") + triggerName);
  if (statement == nullptr) {
    GXLOG(kCategory, kGXLogWarning, "Couldn't create drop trigger statement for trigger %s\n", triggerName);
    return false;
  }
  const bool done = stepUntilDone(statement);
  finalizeStatement(fConnection, statement);
  return done;
}

// Runs a statement without parameters or result rows; one that returns a row counts as failed,
// because stepUntilDone expects SQLITE_DONE. The statement is finalized whether or not the step
// succeeded. The caller must hold the mutex.
bool GXSqliteDatabase::execute(const std::string& sql) {
  sqlite3_stmt* statement = prepareStatementNoCache(sql);
  if (statement == nullptr) return false;
  bool done = stepUntilDone(statement);
  return finalizeStatement(fConnection, statement) == SQLITE_OK && done;
}

// Rebuilds a table with a new definition and keeps its rows, by way of a temporary copy. The
// columns asked for must all exist in the old table; if one does not, the first copy fails and the
// old table stays as it was. Columns that are left out are lost. Neither TableInfo nor the indexes
// and triggers of the table are made again here.
bool GXSqliteDatabase::migrateTable(const char* tableName, const ColumnInfo* columns) {
  if (columns == nullptr || columns[0].name == nullptr) return false;
  if (!isOpen() || fProperties.isReadOnly || !checkIdentifier(tableName) || !checkColumns(columns)) return false;
  ScopedLock lock(this);
  std::string t = tableName;
  std::string tmp = t + "_tmp";
  std::string names = joinNames(columns);
  // Each step runs only when the one before succeeded: dropping the table
  // after a failed copy would lose its rows. The steps run in a savepoint, so
  // that one failing after the drop (a full disk) rolls back to the old
  // table with its rows and leaves no temporary copy to refuse the next try,
  // inside a caller's transaction or outside one.
  const std::string steps[] = {
      "CREATE TEMPORARY TABLE " + tmp + " (" + buildColumnList(columns, true, false) + buildPrimaryKeyClause(columns) +
          ")",
      "INSERT INTO " + tmp + " SELECT " + names + " FROM " + t,
      "DROP TABLE " + t,
      createTableText(tableName, columns),
      "INSERT INTO " + t + " SELECT " + names + " FROM " + tmp,
      "DROP TABLE " + tmp,
  };
  // The savepoint's result is the answer: true only if the six steps succeeded and the release was
  // accepted.
  return inSavepoint("migrateTable", [&] {
    for (const std::string& sql : steps) {
      if (!execute(sql)) {
        GXLOG_ERROR("Migration of table %s stopped at: %s\n", tableName, sql.c_str());
        return false;
      }
    }
    return true;
  });
}

// Runs body as one unit: its changes are kept if it returns true and undone if it returns false.
// Savepoints nest, so unlike BEGIN this also works inside a caller's transaction, in which case
// the final commit is left to that caller. The mutex is held until the end, which keeps other
// threads that use it out of the savepoint.
bool GXSqliteDatabase::inSavepoint(const char* name, const std::function<bool()>& body) {
  if (!isOpen() || !checkIdentifier(name)) return false;
  ScopedLock lock(this);
  const std::string savepoint = name;
  // Outside a transaction the savepoint opens one, and its release commits.
  const bool outermost = sqlite3_get_autocommit(fConnection) != 0;
  if (!stepUntilDone(newStatement("SAVEPOINT " + savepoint)->get())) return false;
  bool ok = body();
  // A failure that already ended the transaction left no savepoint to undo.
  const bool open = sqlite3_get_autocommit(fConnection) == 0;
  // ROLLBACK TO undoes the changes but leaves the savepoint in place, so the RELEASE below is
  // needed after a failure as well as after a success.
  if (!ok && open) stepUntilDone(newStatement("ROLLBACK TO " + savepoint)->get());
  if (open && !stepUntilDone(newStatement("RELEASE " + savepoint)->get())) ok = false;
  // A commit the file refused (a full disk) leaves the transaction open:
  // every later write on the connection would join it and never reach the
  // file. It is rolled back, as a refused END is.
  if (outermost && sqlite3_get_autocommit(fConnection) == 0) {
    GXLOG_ERROR("Savepoint %s, commit refused; rolling back\n", name);
    stepUntilDone(newStatement("ROLLBACK")->get());
    ok = false;
  }
  return ok;
}

// Looks up one column by exact, case-sensitive name. On failure info holds an empty name and
// SQLITE_NULL. On success info.name is the caller's own columnName pointer, so it is valid no
// longer than that string. The autoincrement flag is reported as false, since table_info does not
// tell.
bool GXSqliteDatabase::getColumnInfo(const char* tableName, const char* columnName, ColumnInfo& info) {
  info = ColumnInfo{"", SQLITE_NULL, false, false};
  GXLOG(kCategory, kGXLogStatus, "SQL: getColumnInfo, tableName, %s, columnName, %s\n", orEmpty(tableName),
        orEmpty(columnName));
  if (!isOpen() || columnName == nullptr || !checkIdentifier(tableName)) return false;
  bool found = false;
  auto statement = newStatement(std::string("PRAGMA table_info(") + tableName + ")");
  while (statement->get() != nullptr && GXSqlite3StepWithTransaction(statement->get()) == SQLITE_ROW) {
    sqlite3_stmt* s = statement->get();
    if (columnText(s, 1) != columnName) continue;
    std::string type = columnText(s, 2);
    info = ColumnInfo{columnName, getTypeFromName(type), sqlite3_column_int(s, 5) != 0, false};
    GXLOG(kCategory, kGXLogStatus, "SQL: getColumnInfo, column, index, %u, name, %s, type, %s, isPrimaryKey, %d\n",
          static_cast<unsigned>(sqlite3_column_int(s, 0)), columnName, type.c_str(), info.isPrimaryKey ? 1 : 0);
    found = true;
    break;
  }
  // The loop may have stopped at the matching row, and a statement left in mid-result would keep
  // its read open until it is reset.
  if (statement->get() != nullptr) sqlite3_reset(statement->get());
  GXLOG(kCategory, kGXLogStatus, "SQL: getColumnInfo, tableName, %s, columnName, %s, isFound, %d\n", tableName,
        columnName, found ? 1 : 0);
  return found;
}

// Looks for the name among the entries of sqlite_master without regard to their type. SQLite does
// not let a table and an index share a name, so for a table name the answer is not blurred by an
// index. The name is bound as a value here and so needs no identifier check.
bool GXSqliteDatabase::tableExists(const char* tableName) {
  if (!isOpen() || tableName == nullptr) return false;
  ScopedLock lock(this);
  sqlite3_stmt* statement = prepareStatementNoCache("SELECT name FROM sqlite_master WHERE name=?;");
  if (statement == nullptr) return false;
  bool exists = bind(statement, 1, tableName) && GXSqlite3StepWithTransaction(statement) == SQLITE_ROW;
  finalizeStatement(fConnection, statement);
  return exists;
}

// Returns the CREATE text SQLite stored for an object. Empty means absent, and also stands for a
// failed query; the callers use it as a test for existence. Indexes that SQLite makes by itself
// have a NULL text and read as empty too.
std::string GXSqliteDatabase::getSchemaSql(const char* type, const char* name) {
  if (!isOpen() || type == nullptr || name == nullptr) return {};
  ScopedLock lock(this);
  sqlite3_stmt* statement = prepareStatementNoCache("SELECT sql FROM sqlite_master WHERE Type=? AND Name=?");
  if (statement == nullptr) return {};
  std::string sql;
  if (bind(statement, 1, type) && bind(statement, 2, name) && GXSqlite3StepWithTransaction(statement) == SQLITE_ROW)
    sql = columnText(statement, 0);
  finalizeStatement(fConnection, statement);
  return sql;
}

// The keyword is recorded nowhere in table_info, so the stored CREATE text is searched. A table
// that does not exist gives an empty text and therefore false.
bool GXSqliteDatabase::tableUsesAutoincrement(const char* tableName) {
  return getSchemaSql("table", tableName).find("AUTOINCREMENT") != std::string::npos;
}

// Gives "a, b" for {"a", "b", nullptr}, and an empty string for a null or empty list. The spacing
// is part of what createIndexIfNecessary compares with the stored text; changing it would rebuild
// existing indexes.
std::string GXSqliteDatabase::joinColumnNames(const char* const* names) {
  std::string out;
  if (names == nullptr) return out;
  for (const char* const* p = names; *p != nullptr; ++p) {
    if (p != names) out += ", ";
    out += *p;
  }
  return out;
}

// With types and an inline key, an autoincrementing a and a text b give "a INTEGER PRIMARY KEY
// AUTOINCREMENT, b TEXT"; without types it is just "a, b". Only the first key column is marked
// inline, because SQLite refuses a second PRIMARY KEY in one table.
std::string GXSqliteDatabase::buildColumnList(const ColumnInfo* columns, bool withTypes, bool inlinePrimaryKey) {
  std::string out;
  bool keyPlaced = false;
  for (const ColumnInfo* c = columns; c != nullptr && c->name != nullptr; ++c) {
    if (c != columns) out += ", ";
    out += c->name;
    if (withTypes) {
      out += ' ';
      out += getTypeName(c->type);
    }
    if (inlinePrimaryKey && c->isPrimaryKey && !keyPlaced) {
      out += " PRIMARY KEY";
      if (c->isAutoIncrement) out += " AUTOINCREMENT";
      keyPlaced = true;
    }
  }
  return out;
}

// Starts with the comma so that it can be appended directly to a column list: keys a and b give ",
// PRIMARY KEY (a, b)". Without a key column the result is empty and the list stays valid as it is.
std::string GXSqliteDatabase::buildPrimaryKeyClause(const ColumnInfo* columns) {
  std::string keys;
  for (const ColumnInfo* c = columns; c != nullptr && c->name != nullptr; ++c) {
    if (!c->isPrimaryKey) continue;
    if (!keys.empty()) keys += ", ";
    keys += c->name;
  }
  return keys.empty() ? std::string() : ", PRIMARY KEY (" + keys + ")";
}

int GXSqliteDatabase::countPrimaryKeys(const ColumnInfo* columns) {
  int n = 0;
  for (const ColumnInfo* c = columns; c != nullptr && c->name != nullptr; ++c) n += c->isPrimaryKey ? 1 : 0;
  return n;
}

// These names are written into CREATE TABLE and compared with the type text that table_info
// returns. A changed spelling would make existing tables look different, and
// createTableIfSchemaDiffers would then drop them.
const char* GXSqliteDatabase::getTypeName(int32_t type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "FLOAT";
    case SQLITE_BLOB: return "BLOB";
    case SQLITE_NULL: return "NULL";
    case SQLITE_TEXT: return "TEXT";
    default: return "NULL";
  }
}

// Inverse of getTypeName, by exact match. A type this file does not write, such as "VARCHAR",
// reads as SQLITE_NULL.
int32_t GXSqliteDatabase::getTypeFromName(const std::string& name) {
  if (name == "INTEGER") return SQLITE_INTEGER;
  if (name == "FLOAT") return SQLITE_FLOAT;
  if (name == "BLOB") return SQLITE_BLOB;
  if (name == "NULL") return SQLITE_NULL;
  if (name == "TEXT") return SQLITE_TEXT;
  return SQLITE_NULL;
}

// Reads the stamp of a table. False means no row or a failed query, and the two output strings are
// then left untouched, so callers pass in empty ones.
bool GXSqliteDatabase::getTableInfo(const char* tableName, std::string& softwareVersion, std::string& serialNumber) {
  if (!isOpen() || tableName == nullptr) return false;
  ScopedLock lock(this);
  static const char* const kColumns[] = {"SoftwareVersion", "SerialNumber", nullptr};
  sqlite3_stmt* statement = prepareSelectStatement(kColumns, "TableInfo", "TableName");
  if (statement == nullptr) return false;
  bool found = false;
  if (bind(statement, 1, tableName) && GXSqlite3StepWithTransaction(statement) == SQLITE_ROW) {
    softwareVersion = columnText(statement, 0);
    serialNumber = columnText(statement, 1);
    found = true;
  }
  finalizeStatement(fConnection, statement);
  return found;
}

// Stamps a table with the running software version and this device's serial number, replacing an
// earlier stamp. Failures are not reported to the caller; without a stamp the table is just
// checked again next time.
void GXSqliteDatabase::setTableInfo(const char* tableName) {
  if (!isOpen() || tableName == nullptr) return;
  ScopedLock lock(this);
  sqlite3_stmt* statement =
      prepareInsertStatement("TableInfo", {"TableName", "SoftwareVersion", "SerialNumber"}, true);
  if (statement == nullptr) return;
  // Named locals, because bind stores pointers to their text: a temporary would be gone before
  // stepUntilDone reads it.
  std::string version = frameworkVersion();
  std::string serial = serialNumber();
  if (bind(statement, 1, tableName) && bind(statement, 2, version) && bind(statement, 3, serial))
    stepUntilDone(statement);
  finalizeStatement(fConnection, statement);
}

void GXSqliteDatabase::deleteTableInfo(const char* tableName) {
  if (!isOpen() || tableName == nullptr) return;
  ScopedLock lock(this);
  sqlite3_stmt* statement = prepareDeleteStatement("TableInfo", "TableName");
  if (statement == nullptr) return;
  if (bind(statement, 1, tableName)) GXSqlite3StepWithTransaction(statement);
  finalizeStatement(fConnection, statement);
}

// Changes the version and leaves the serial number as it was. A table without a row in TableInfo
// gets none: the UPDATE then matches nothing.
void GXSqliteDatabase::updateTableSoftwareVersion(const char* tableName) {
  if (!isOpen() || tableName == nullptr) return;
  ScopedLock lock(this);
  static const char* const kColumns[] = {"SoftwareVersion", nullptr};
  sqlite3_stmt* statement = prepareUpdateStatement("TableInfo", kColumns, "TableName");
  if (statement == nullptr) return;
  std::string version = frameworkVersion();
  if (bind(statement, 1, version) && bind(statement, 2, tableName)) stepUntilDone(statement);
  finalizeStatement(fConnection, statement);
}

// A table without a stamp counts as older, so callers treat unknown origin like an outdated
// version.
bool GXSqliteDatabase::isTableVersionOlder(const char* tableName, const std::string& version) {
  std::string stored;
  std::string serial;
  if (!getTableInfo(tableName, stored, serial)) return true;
  return compareVersions(stored, version) < 0;
}

// Compares the numeric parts from left to right and returns -1, 0 or 1. Parts are numbers and not
// text, so "10.2" is newer than "9.9". A part that is missing reads as 0: "1.2" equals "1.2.0" and
// is older than "1.2.1". One character of whatever kind separates two parts, so "1a2" reads like
// "1.2".
int GXSqliteDatabase::compareVersions(const std::string& a, const std::string& b) {
  // Reads one integer and the one separator after it; false when used up.
  auto next = [](const std::string& text, size_t& pos, int64_t& value) {
    if (pos >= text.size()) return false;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits that could overflow the 64-bit value are skipped but still consumed, so the parts
      // after an overlong number stay aligned.
      if (value < INT64_MAX / 10) value = value * 10 + (text[pos] - '0');
      ++pos;
    }
    ++pos;  // the separator
    return true;
  };
  size_t pa = 0;
  size_t pb = 0;
  for (;;) {
    // next leaves its value alone once the text is used up, so these zeros are what a shorter
    // version is padded with.
    int64_t va = 0;
    int64_t vb = 0;
    bool moreA = next(a, pa, va);
    bool moreB = next(b, pb, vb);
    if (!moreA && !moreB) return 0;
    if (va != vb) return va < vb ? -1 : 1;
  }
}

// ---------------------------------------------------------------------------
// Statements

sqlite3_stmt* GXSqliteDatabase::prepareStatement(sqlite3* connection, const std::string& sql) {
  if (connection == nullptr) return nullptr;
  // No object is at hand to supply path and read-only flag, so both are asked of the connection;
  // handleSqlError needs them to decide what to delete. A connection without a file yields an
  // empty path.
  const char* file = sqlite3_db_filename(connection, "main");
  return prepareOn(connection, sql, orEmpty(file), sqlite3_db_readonly(connection, "main") == 1);
}

sqlite3_stmt* GXSqliteDatabase::prepareStatementNoCache(const std::string& sql) {
  // The mutex is asserted and not taken: the caller goes on to bind and step the statement, and
  // has to hold the lock over that whole sequence.
  GXASSERT(fMutex == nullptr || fMutex->isLockedByCurrentThread());
  if (fConnection == nullptr) return nullptr;
  sqlite3_stmt* statement = prepareOn(fConnection, sql, fFilename, fProperties.isReadOnly);
  // The engine may hand out the address of a finalized statement that
  // stepUntilDone reset last: the new one has not been reset.
  if (statement != nullptr && statement == fLastReset) fLastReset = nullptr;
  return statement;
}

// Builds "SELECT a, b FROM T WHERE k=?", with the key as parameter 1. The caller owns the
// statement. Null arguments and names that fail the identifier check give a null statement and a
// log entry.
sqlite3_stmt* GXSqliteDatabase::prepareSelectStatement(const char* const* columnNames, const char* fromTableName,
                                                       const char* keyName) {
  if (fromTableName == nullptr || keyName == nullptr || columnNames == nullptr || columnNames[0] == nullptr) {
    GXLOG_ERROR("Invalid parameters: fromTableName = %p, columnNames[0] = %p, keyName = %p\n",
                static_cast<const void*>(fromTableName),
                static_cast<const void*>(columnNames ? columnNames[0] : nullptr), static_cast<const void*>(keyName));
    return nullptr;
  }
  if (!checkIdentifier(fromTableName) || !checkIdentifier(keyName) || !checkIdentifierList(columnNames))
    return nullptr;
  ScopedLock lock(this);
  return prepareStatementNoCache("SELECT " + joinColumnNames(columnNames) + " FROM " + fromTableName + " WHERE " +
                                 keyName + "=?");
}

// There is one "?" per column, in the order given, so column n is bound as parameter n: columns a
// and b give "INSERT INTO T (a, b) VALUES (?, ?)". With orReplace, a row that clashes on a unique
// key is deleted and the new one takes its place.
sqlite3_stmt* GXSqliteDatabase::prepareInsertStatement(const char* tableName, const char* const* columnNames,
                                                       bool orReplace) {
  if (tableName == nullptr || columnNames == nullptr || columnNames[0] == nullptr) {
    GXLOG_ERROR("Invalid parameters: tableName = %p, columnNames[0] = %p\n", static_cast<const void*>(tableName),
                static_cast<const void*>(columnNames ? columnNames[0] : nullptr));
    return nullptr;
  }
  if (!checkIdentifier(tableName) || !checkIdentifierList(columnNames)) return nullptr;
  std::string sql = std::string("INSERT ") + (orReplace ? "OR REPLACE " : "") + "INTO " + tableName + " (" +
                    joinColumnNames(columnNames) + ") VALUES (?";
  for (const char* const* p = columnNames + 1; *p != nullptr; ++p) sql += ", ?";
  sql += ")";
  ScopedLock lock(this);
  return prepareStatementNoCache(sql);
}

sqlite3_stmt* GXSqliteDatabase::prepareInsertStatement(const char* tableName,
                                                       std::initializer_list<const char*> columnNames, bool orReplace) {
  std::vector<const char*> names(columnNames);
  if (tableName == nullptr || names.empty()) {
    GXLOG_ERROR("Invalid parameters: tableName = %p, columnNames[0] = %p\n", static_cast<const void*>(tableName),
                static_cast<const void*>(names.empty() ? nullptr : names[0]));
    return nullptr;
  }
  // A null inside the list would read as its end in the array form: {"a", nullptr, "b"} would
  // prepare an insert of one column and the later binds would fail. It is refused instead;
  // checkIdentifier is called just for its log entry.
  for (const char* name : names)
    if (name == nullptr) {
      checkIdentifier(name);
      return nullptr;
    }
  names.push_back(nullptr);
  return prepareInsertStatement(tableName, names.data(), orReplace);
}

// Builds a delete by one key, which is parameter 1. It removes each row that matches, so it is a
// single row only if the key column is unique.
sqlite3_stmt* GXSqliteDatabase::prepareDeleteStatement(const char* tableName, const char* keyName) {
  if (tableName == nullptr || keyName == nullptr) {
    GXLOG_ERROR("Invalid parameters: tableName = %p, keyName = %p\n", static_cast<const void*>(tableName),
                static_cast<const void*>(keyName));
    return nullptr;
  }
  if (!checkIdentifier(tableName) || !checkIdentifier(keyName)) return nullptr;
  ScopedLock lock(this);
  return prepareStatementNoCache(std::string("DELETE FROM ") + tableName + " WHERE " + keyName + "=?");
}

// The set columns take the first parameters, in their order, and the key takes the last one: with
// two set columns the key is parameter 3.
sqlite3_stmt* GXSqliteDatabase::prepareUpdateStatement(const char* tableName, const char* const* setColumnNames,
                                                       const char* keyName) {
  if (tableName == nullptr || keyName == nullptr || setColumnNames == nullptr || setColumnNames[0] == nullptr) {
    GXLOG_ERROR("Invalid parameters: tableName = %p, setColumnNames[0] = %p, keyName = %p\n",
                static_cast<const void*>(tableName),
                static_cast<const void*>(setColumnNames ? setColumnNames[0] : nullptr),
                static_cast<const void*>(keyName));
    return nullptr;
  }
  if (!checkIdentifier(tableName) || !checkIdentifier(keyName) || !checkIdentifierList(setColumnNames))
    return nullptr;
  std::string sql = std::string("UPDATE ") + tableName + " SET " + setColumnNames[0] + "=?";
  for (const char* const* p = setColumnNames + 1; *p != nullptr; ++p) sql += std::string(", ") + *p + "=?";
  sql += std::string("WHERE ") + keyName + "=?";
  ScopedLock lock(this);
  return prepareStatementNoCache(sql);
}

// Gives a statement whose wrapper ends its life, for one-off use. Preparing may fail, and the
// wrapper then holds null, so callers test get() on the wrapper and not the returned pointer. The
// mutex is released on return: whoever steps the statement must lock for that separately.
std::unique_ptr<GXSqliteStatement> GXSqliteDatabase::newStatement(const std::string& sql) {
  ScopedLock lock(this);
  return std::make_unique<GXSqliteFinalizingStatement>(this, prepareStatementNoCache(sql));
}

// Same ownership as newStatement, around the insert text; a refused name ends up as a wrapper that
// holds null.
std::unique_ptr<GXSqliteStatement> GXSqliteDatabase::newInsertStatement(const char* tableName,
                                                                        std::initializer_list<const char*> columnNames,
                                                                        bool orReplace) {
  ScopedLock lock(this);
  return std::make_unique<GXSqliteFinalizingStatement>(this, prepareInsertStatement(tableName, columnNames, orReplace));
}

std::unique_ptr<GXSqliteStatement> GXSqliteDatabase::newSelectStatement(const char* const* columnNames,
                                                                        const char* fromTableName,
                                                                        const char* keyName) {
  ScopedLock lock(this);
  return std::make_unique<GXSqliteFinalizingStatement>(this,
                                                       prepareSelectStatement(columnNames, fromTableName, keyName));
}

// Prepares a statement that lives in the cache until it is finalized explicitly or the database is
// destroyed. Each call prepares and caches a new one, even for the same text, so this belongs in
// set-up and not in a loop. On failure the returned pair has a null statement and isValid is
// false.
GXSqliteCachedStatement GXSqliteDatabase::prepareStatement(const std::string& sql) {
  ScopedLock lock(this);
  sqlite3_stmt* statement = prepareStatementNoCache(sql);
  cacheStatement(statement);
  return GXSqliteCachedStatement(this, statement);
}

GXSqliteCachedStatement GXSqliteDatabase::prepareCachedInsertStatement(const char* tableName,
                                                                       const char* const* columnNames, bool orReplace) {
  ScopedLock lock(this);
  sqlite3_stmt* statement = prepareInsertStatement(tableName, columnNames, orReplace);
  cacheStatement(statement);
  return GXSqliteCachedStatement(this, statement);
}

// Null is not stored, so the cache holds live handles only. From here on the cache owns the
// statement, and it must be finalized through the overload that also removes the entry.
void GXSqliteDatabase::cacheStatement(sqlite3_stmt* statement) {
  GXASSERT(fMutex == nullptr || fMutex->isLockedByCurrentThread());
  if (statement != nullptr) fStatementCache.push_back(statement);
}

// For cached statements. The entry leaves the cache before the handle is finalized, so the
// destructor does not finalize it a second time. A handle that is not in the cache is reported and
// left alone, because its owner is someone else.
void GXSqliteDatabase::finalizeStatement(sqlite3_stmt* statement) {
  ScopedLock lock(this);
  for (auto it = fStatementCache.begin(); it != fStatementCache.end(); ++it) {
    if (*it != statement) continue;
    fStatementCache.erase(it);
    finalizeStatement(fConnection, statement);
    return;
  }
  GXLOG_ERROR("Could not find prepared statement %p\n", static_cast<void*>(statement));
}

void GXSqliteDatabase::finalizeStatement(const GXSqliteCachedStatement& statement) {
  finalizeStatement(statement.statement());
}

// For statements outside the cache; the handle is gone afterwards whatever the result. The code
// returned is that of the statement's last failed step, not a failure to finalize, so a warning
// here may repeat an error already seen. A null statement is a no-op in SQLite and gives
// SQLITE_OK.
int GXSqliteDatabase::finalizeStatement(sqlite3* connection, sqlite3_stmt* statement) {
  int rc = sqlite3_finalize(statement);
  if (rc != SQLITE_OK)
    GXLOG(kCategory, kGXLogWarning, "Finalized statement previously failed with error code = %d, error message = %s\n",
          rc, connection ? sqlite3_errmsg(connection) : "no database");
  return rc;
}

bool GXSqliteDatabase::isStatementCached(sqlite3_stmt* statement) {
  ScopedLock lock(this);
  for (sqlite3_stmt* s : fStatementCache)
    if (s == statement) return true;
  return false;
}

// Runs a statement that should return no rows and resets it, so it can be bound and run again. A
// SQLITE_ROW result counts as failure, just like an error. Bindings survive the reset, so a reused
// statement keeps old values for parameters that are not bound anew.
bool GXSqliteDatabase::stepUntilDone(sqlite3_stmt* statement) {
  // A cached statement's use already holds the file's (recursive) mutex:
  // taking it again would only count up and down.
  std::optional<ScopedLock> lock;
  if (fMutex == nullptr || !fMutex->isLockedByCurrentThread()) lock.emplace(this);
  int rc = GXSqlite3StepWithTransaction(statement);
  bool done = rc == SQLITE_DONE;
  if (!done) {
    displaySqlResult("sqlite3_step()", rc, statement);
    handleSqlError(rc);
  }
  // The reset is needed on failure too, or the statement would stay active on the connection.
  // sqlite3_reset repeats the error of the preceding step, so one failure is usually logged twice.
  rc = sqlite3_reset(statement);
  // Statement and run count are noted together: a run count that has since grown tells that the
  // statement was stepped again after this reset, which the pointer alone could not show.
  fLastReset = statement;
  fLastResetRuns = statement != nullptr ? sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_RUN, 0) : 0;
  if (rc != SQLITE_OK) {
    displaySqlResult("sqlite3_reset()", rc, statement);
    handleSqlError(rc);
    done = false;
  }
  return done;
}

// Codes that point at the file itself are logged as errors, the rest as warnings. The primary code
// chooses the branch, while the full extended code is printed.
void GXSqliteDatabase::displaySqlResult(const char* operation, int resultCode, sqlite3_stmt* statement) {
  const char* sql = statement ? orEmpty(sqlite3_sql(statement)) : "";
  switch (primaryCode(resultCode)) {
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
      GXLOG_ERROR("%s returned %d != expected return code: %s\n", orEmpty(operation), resultCode, sql);
      break;
    default:
      GXLOG(kCategory, kGXLogWarning, "%s returned %d != expected return code: %s\n", orEmpty(operation), resultCode,
            sql);
      break;
  }
}

// Bind failures may quote coordinates: they stay out of the system log.
#define GX_BIND_FAILURE(...)                                                             \
  do {                                                                                   \
    if (GXLogIsEnabled(kCategory, kGXLogError))                                          \
      GXLogPrint(kCategory, true, kGXLogError, __PRETTY_FUNCTION__, __VA_ARGS__);         \
  } while (0)

// SQLITE_STATIC means that SQLite keeps the pointer and copies nothing: the text must stay
// unchanged until the statement has run or the parameter is bound again. Parameters count from 1.
// Null text is refused as SQLITE_MISUSE, where SQLite would have bound NULL without a word.
bool GXSqliteDatabase::bind(sqlite3_stmt* statement, int index, const char* text) {
  int rc = text == nullptr ? SQLITE_MISUSE : sqlite3_bind_text(statement, index, text, -1, SQLITE_STATIC);
  if (rc == SQLITE_OK) return true;
  GX_BIND_FAILURE("Could not bind value %s to parameter %d, return code = %d: %s\n", orEmpty(text), index, rc,
                  statement ? orEmpty(sqlite3_sql(statement)) : "");
  return false;
}

// The length is passed, so a zero byte within the text does not cut it short as in the const char*
// form. An empty string is bound as empty text, not NULL. The string is not copied, so a temporary
// must not be passed unless the step is part of the same expression.
bool GXSqliteDatabase::bind(sqlite3_stmt* statement, int index, const std::string& text) {
  int rc = sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  if (rc == SQLITE_OK) return true;
  GX_BIND_FAILURE("Could not bind value %s to parameter %d, return code = %d: %s\n", text.c_str(), index, rc,
                  statement ? orEmpty(sqlite3_sql(statement)) : "");
  return false;
}

bool GXSqliteDatabase::bind(sqlite3_stmt* statement, int index, int32_t value) {
  int rc = sqlite3_bind_int(statement, index, value);
  if (rc == SQLITE_OK) return true;
  GX_BIND_FAILURE("Could not bind value %d to parameter %d, return code = %d: %s\n", value, index, rc,
                  statement ? orEmpty(sqlite3_sql(statement)) : "");
  return false;
}

bool GXSqliteDatabase::bind(sqlite3_stmt* statement, int index, uint32_t value) {
  int rc = sqlite3_bind_int(statement, index, static_cast<int32_t>(value));
  if (rc == SQLITE_OK) return true;
  GX_BIND_FAILURE("Could not bind unsigned value %u to parameter %d, return code = %d: %s\n", value, index, rc,
                  statement ? orEmpty(sqlite3_sql(statement)) : "");
  return false;
}

// SQLite has no NaN value: binding one stores NULL, and the bind still succeeds.
bool GXSqliteDatabase::bind(sqlite3_stmt* statement, int index, double value) {
  int rc = sqlite3_bind_double(statement, index, value);
  if (rc == SQLITE_OK) return true;
  GX_BIND_FAILURE("Could not bind value %f to parameter %d, return code = %d: %s\n", value, index, rc,
                  statement ? orEmpty(sqlite3_sql(statement)) : "");
  return false;
}

bool GXSqliteDatabase::bind(sqlite3_stmt* statement, int index, int64_t value) {
  int rc = sqlite3_bind_int64(statement, index, value);
  if (rc == SQLITE_OK) return true;
  GX_BIND_FAILURE("Could not bind value %lld to parameter %d, return code = %d: %s\n", static_cast<long long>(value),
                  index, rc, statement ? orEmpty(sqlite3_sql(statement)) : "");
  return false;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes at once, so unlike the text forms the value may be
// released as soon as this returns.
bool GXSqliteDatabase::bind(sqlite3_stmt* statement, int index, const plat::Value& data) {
  const plat::Value::Bytes& bytes = data.bytes();
  // An empty buffer binds an empty blob, not NULL.
  static const uint8_t kEmpty = 0;
  // A null pointer would bind NULL whatever the length, and data() of an empty vector may be null;
  // the address of kEmpty with length 0 avoids that.
  int rc = sqlite3_bind_blob(statement, index, bytes.empty() ? &kEmpty : bytes.data(), static_cast<int>(bytes.size()),
                             SQLITE_TRANSIENT);
  if (rc == SQLITE_OK) return true;
  GX_BIND_FAILURE("Could not bind %lu bytes of data to parameter %d, return code = %d: %s\n",
                  static_cast<unsigned long>(bytes.size()), index, rc,
                  statement ? orEmpty(sqlite3_sql(statement)) : "");
  return false;
}

#undef GX_BIND_FAILURE

// The message belongs to the connection and is overwritten by the next call on it from whichever
// user. Hence the assertion: the caller must have held the mutex since the failing call, and must
// use the pointer before making another one.
const char* GXSqliteDatabase::errmsg() {
  if (fConnection == nullptr) return "No database";
  GXASSERT(fMutex->isLockedByCurrentThread());
  return sqlite3_errmsg(fConnection);
}

// Same rule as errmsg for reading, but the copy stays usable after the mutex is released.
std::string GXSqliteDatabase::getCurrentErrorMessage() {
  if (fConnection == nullptr) return "No database";
  GXASSERT(fMutex->isLockedByCurrentThread());
  return orEmpty(sqlite3_errmsg(fConnection));
}

GXSqliteError GXSqliteDatabase::currentError() {
  ScopedLock lock(this);
  return GXSqliteError::fromConnection(fConnection);
}

// The value is kept per connection, and other objects may insert through the same one. A caller
// that needs the id of its own insert holds the lock from the insert to this call.
int64_t GXSqliteDatabase::lastInsertRowId() {
  ScopedLock lock(this);
  return fConnection ? sqlite3_last_insert_rowid(fConnection) : 0;
}

// Like the last row id this is per connection, and counts rows changed directly by the latest
// INSERT, UPDATE or DELETE; rows changed by triggers, such as the row counts, are not included.
int GXSqliteDatabase::changes() {
  ScopedLock lock(this);
  return fConnection ? sqlite3_changes(fConnection) : 0;
}

// Without a mutex this does nothing, which lets ScopedLock be used on a database that could not be
// opened.
void GXSqliteDatabase::lock() {
  if (fMutex != nullptr) fMutex->lock();
}

void GXSqliteDatabase::unlock() {
  if (fMutex != nullptr) fMutex->unlock();
}

// ---------------------------------------------------------------------------
// Transactions, content replacement, maintenance

int GXSqliteDatabase::beginTransaction() {
  // The mutex is taken and kept on return, so that no other thread using it writes into this
  // transaction. Both the lock and the count stand even if BEGIN is refused: each call must be
  // matched by one endTransaction or rollback on the same thread.
  lock();
  int rc = sqlite3_exec(fConnection, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
  GXLOG(kCategory, kGXLogStatus, "beginTransaction, db, %s, transaction count is now, %d\n", fFilename.c_str(),
        fTransactionCount);
  ++fTransactionCount;
  return rc;
}

// Commits and gives back the lock level taken by beginTransaction. A result other than SQLITE_OK
// means that the changes are gone, not that the call may be repeated: the transaction has been
// counted down and the mutex released.
int GXSqliteDatabase::endTransaction() {
  int rc = sqlite3_exec(fConnection, "END TRANSACTION", nullptr, nullptr, nullptr);
  // A refused commit (a deferred constraint, a busy file) keeps the
  // transaction open: every later write of any user of the file would join
  // it uncommitted, and the next begin would be refused. It is rolled back,
  // as a failed commit of GXSqliteTransaction is.
  if (rc != SQLITE_OK && fConnection != nullptr && sqlite3_get_autocommit(fConnection) == 0) {
    GXLOG(kCategory, kGXLogWarning, "endTransaction, db, %s, commit refused (%d); rolling back\n", fFilename.c_str(),
          rc);
    sqlite3_exec(fConnection, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
  }
  --fTransactionCount;
  if (fTransactionCount != 0) {
    // Recorded like a failed assertion, without stopping.
    GXASSERT_REPORT_AT("Shared/GXSqliteDatabase", __LINE__, "fTransactionCount == 0");
    GXLOG_ERROR("endTransaction, db, %s, transaction count is now, %d\n", fFilename.c_str(), fTransactionCount);
  }
  GXLOG(kCategory, kGXLogStatus, "endTransaction, db, %s, transaction count is now, %d\n", fFilename.c_str(),
        fTransactionCount);
  unlock();
  return rc;
}

// Counterpart of endTransaction that discards the changes. It must run on the thread that called
// beginTransaction, as it releases that call's lock.
int GXSqliteDatabase::rollback() {
  int rc = sqlite3_exec(fConnection, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
  --fTransactionCount;
  GXASSERT(fTransactionCount == 0);
  GXLOG(kCategory, kGXLogStatus, "rollbackTransaction, db, %s, transaction count is now, %d\n", fFilename.c_str(),
        fTransactionCount);
  unlock();
  return rc;
}

// Works on the connection and mutex directly and leaves fTransactionCount alone, so such a
// transaction is not seen by the clean-up in the destructor.
GXSqliteTransaction GXSqliteDatabase::createTransaction() { return GXSqliteTransaction(fConnection, fMutex); }

// Copies the whole content of other over this database on a background queue and then calls the
// completion. Both objects are captured as plain pointers, so they must stay alive until the
// completion has run. The completion is called on failure too and is told of no error; failures
// are only logged.
void GXSqliteDatabase::replaceSelfWithContentsOfDatabase(const std::shared_ptr<GXSilo>& silo, GXSqliteDatabase* other,
                                                         GXSqliteDatabaseReplaceContentsCompletionHandler completion) {
  // One place decides where the completion runs: on the silo if there is one, otherwise directly
  // on the current thread, which is the caller's for the early exits and the background queue's
  // after a copy.
  auto complete = [silo, completion, self = this, other] {
    if (!completion) return;
    if (silo)
      silo->async([completion, self, other] { completion(self, other); });
    else
      completion(self, other);
  };
  if (!isOpen()) {
    GXLOG_ERROR("Attempt to replace self, but no connection\n");
    complete();
    return;
  }
  if (other == nullptr || !other->isOpen()) {
    GXLOG_ERROR("Attempt to replace otherDatabase, but no connection\n");
    complete();
    return;
  }
  auto pool = plat::SerialQueue::create("com.zarvo.geofixd.sqlite.replace", plat::SerialQueue::Priority::kBackground);
  pool->async([this, other, complete] {
    // Lower address first, so that two copies in opposite directions cannot
    // deadlock; one shared file takes its recursive mutex twice.
    BasicMutex* first = fMutex;
    BasicMutex* second = other->fMutex;
    if (std::less<BasicMutex*>()(second, first)) std::swap(first, second);
    first->lock();
    second->lock();
    if (sqlite3_backup* backup = sqlite3_backup_init(fConnection, "main", other->fConnection, "main")) {
      // With -1 the remaining pages are copied in one step. Both mutexes are held for that time,
      // so the copy is of one state of the source, and other users of either file wait until it is
      // done.
      sqlite3_backup_step(backup, -1);
      sqlite3_backup_finish(backup);
    }
    // The backup functions leave their error in the destination connection, so reading it once
    // here covers a failed init as well as a failed step.
    int rc = sqlite3_errcode(fConnection);
    if (rc != SQLITE_OK)
      GXLOG_ERROR("Couldn't replace %s with contents of %s: %d\n", fFilename.c_str(), other->fFilename.c_str(), rc);
    second->unlock();
    first->unlock();
    complete();
  });
}

bool GXSqliteDatabase::vacuum() {
  ScopedLock lock(this);
  return vacuum(fConnection);
}

// VACUUM rewrites the file to give back free pages. SQLite refuses it while a transaction is open
// on the connection, which shows up here as false. This form takes no lock; the caller sees to
// that.
bool GXSqliteDatabase::vacuum(sqlite3* connection) {
  return connection != nullptr && sqlite3_exec(connection, "VACUUM", nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool GXSqliteDatabase::setSecureDelete(bool on) {
  ScopedLock lock(this);
  return fConnection != nullptr && sqlite3_exec(fConnection, on ? "pragma secure_delete = 1;" : "pragma secure_delete = 0;",
                                                nullptr, nullptr, nullptr) == SQLITE_OK;
}
