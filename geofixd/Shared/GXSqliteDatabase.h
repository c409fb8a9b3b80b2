// GXSqliteDatabase: the one wrapper through which every store reaches SQLite.
//
// A database is named by SqliteProperties (persistence and protection type, or
// an explicit path) or by a file name. The object obtains its connection from
// GXSqliteDatabaseManager, which keeps one connection, one page cache and one
// recursive mutex per file, shared by every object open on it. A writable
// database carries two bookkeeping tables: TableInfo (per-table software
// version and device serial number) and DatabaseIdentifier (whose first uuid
// is the database's stable identity, getUUID()).
//
// Contract:
// - An object is open (isOpen) or not (its open failed); it never reopens. A
//   not-open object stays usable: prepares return null, stores skip work.
// - Every operation that touches the connection holds the file's mutex for
//   its run; statement wrappers and transactions hold it for their life.
//   Operations may be called from any thread and nest freely on one thread.
// - Failures are reported by return values (null, false, result codes) and
//   log records in "Generic". The result codes corrupt (11) and not a
//   database (26) on a writable file delete the file and end the process (the
//   launcher restarts it and the store recreates the file); on a read-only
//   file they are only logged.
// - SQL text is formed only from program constants: table, column, index and
//   module names are checked to be plain identifiers, and values are always
//   bound. A name that is not an identifier is refused with an ERROR record.
// - Cached statements are finalized by the destructor; holders must not be
//   used after it. A transaction begun here and still open then is rolled
//   back (the connection may be shared) and its mutex levels released.
//
//   GXSqliteDatabase::SqliteProperties properties;
//   properties.persistenceType = GXSqliteDatabase::kPersistenceCache;
//   GXSqliteDatabase db(properties);          // <cache dir>/cache_unencrypted.db
//   static const GXSqliteDatabase::ColumnInfo kWifi[] = {
//       {"MAC", 1, true, false}, {"Channel", 1, false, false}, {nullptr, 5, false, false}};
//   db.createTableIfNecessary("Wifi", kWifi, nullptr, false);
//   auto insert = db.prepareCachedInsertStatement("Wifi", kWifiNames, true);
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "geofixd/Daemon/CSI/NonCopyable.h"
#include "geofixd/Shared/GXSqliteCachedStatement.h"
#include "geofixd/Shared/GXSqliteError.h"
#include "geofixd/Shared/GXSqliteTransaction.h"
#include "platform/value/Value.h"

struct sqlite3;
struct sqlite3_stmt;
class BasicMutex;
class GXSilo;
class GXSqliteDatabase;
class GXSqliteStatement;

// (the database that was replaced, the database it was copied from)
using GXSqliteDatabaseReplaceContentsCompletionHandler = std::function<void(GXSqliteDatabase*, GXSqliteDatabase*)>;

class GXSqliteDatabase : private NonCopyable {
 public:
  enum ProtectionType : uint32_t {
    kProtectionNone = 0,
    kProtectionComplete = 1,
    kProtectionCompleteUnlessOpen = 2,
    kProtectionCompleteUntilFirstUnlock = 3,
  };
  enum PersistenceType : uint32_t {
    kPersistenceMemory = 0,
    kPersistenceCache = 1,
    kPersistenceConsolidated = 2,
    kPersistenceLockCache = 3,
    kPersistenceGyroCal = 4,
    kPersistenceTimezone = 5,
  };

  struct SqliteProperties {
    uint32_t protectionType = kProtectionNone;
    uint32_t persistenceType = kPersistenceCache;
    // A factory database of the Support directory: opened read-only, never
    // altered, never deleted.
    bool isReadOnly = false;
    // Tables made by createTableIfNecessary get a row-count table and triggers.
    bool maintainsCounts = false;
    // When set, opened instead of the computed file name.
    std::string path;
  };

  // One column of a table definition; a list ends with an entry whose name is
  // null (type 5 by convention). Types: 1 INTEGER, 2 FLOAT, 3 TEXT, 4 BLOB,
  // 5 NULL.
  struct ColumnInfo {
    const char* name;
    int32_t type;
    bool isPrimaryKey;
    bool isAutoIncrement;
  };

  explicit GXSqliteDatabase(const SqliteProperties& properties);
  // Protection 0, persistence 1, writable, no counts; opens `filename`.
  explicit GXSqliteDatabase(const std::string& filename);
  virtual ~GXSqliteDatabase();

  // ---- Properties, file names, identity ----

  // The file a set of properties names (":memory:" for persistence 0); creates
  // the missing directories of its folder first.
  static std::string getPathAndFilename(const SqliteProperties& properties);
  bool isOpen() const { return fConnection != nullptr; }
  // The identity; absent when it could not be read or created (and always on
  // a read-only database).
  std::optional<std::string> getUUID() const { return fUUID; }
  std::string getFilename() const { return fFilename; }
  const SqliteProperties& getProperties() const { return fProperties; }
  // The shared connection and its mutex (null when not open), for
  // GXSqliteTransaction on a bare connection and for the maintenance code.
  sqlite3* getConnection() const { return fConnection; }
  BasicMutex* getMutex() const { return fMutex; }

  // The corruption policy: acts on corrupt (11) and not a database (26) only,
  // judged on the primary code (extended codes included).
  static void handleSqlError(sqlite3* connection, const std::string& path, bool isReadOnly, int resultCode);
  void handleSqlError(int resultCode);

  // STATUS "Query: ..., full table scans: ..., sorts: ..., File: ..." for one
  // statement; `reset` zeroes the counters after reading.
  void logStmtStatus(sqlite3_stmt* statement, bool reset);
  // The diagnostics observer: logStmtStatus for each cached statement.
  void onDumpDiagnostics();

  // ---- Schema ----

  // Creates, or re-creates empty, the table when it is missing, new for this
  // software version, of another shape, or (specificToSerialNumber) made on
  // another device. True when it was (re)created; false also when it could
  // not be made, whose version is then not recorded: the next check tries
  // again. Virtual tables alike.
  bool createTableIfNecessary(const char* tableName, const ColumnInfo* columns, const char* const* indexColumns,
                              bool specificToSerialNumber);
  bool createTableIfSchemaDiffers(const char* tableName, const ColumnInfo* columns, const char* const* indexColumns,
                                  bool excludeFromCounts);
  void createTable(const char* tableName, const ColumnInfo* columns);
  void createIndexIfNecessary(const char* tableName, const char* const* indexColumns);
  void createVirtualTableIfNecessary(const char* tableName, const char* moduleName, const char* const* moduleArguments);

  // Rebuilds the row-count table (its count taken from the rows) and its two
  // triggers in a savepoint; false, with the previous ones kept, when a step
  // failed. True without counts (maintainsCounts off). The parts below stop
  // at their first failing step and say whether they were done.
  bool updateCountTriggers(const char* tableName);
  bool removeCountTriggers(const char* tableName);
  bool addCountTriggers(const char* tableName);
  bool addCountTrigger(const char* tableName, bool increment);

  // True when the table is gone (also when there was none).
  bool dropTable(const char* tableName);
  void dropIndex(const char* indexName);
  // True when the trigger is gone (also when there was none).
  bool dropTrigger(const char* triggerName);

  // Rebuilds the table to `columns` through a temporary copy (every column
  // must exist in the old table), in a savepoint. Stops at the first failing
  // step, rolls back to the old table and returns false; false also for an
  // empty list.
  bool migrateTable(const char* tableName, const ColumnInfo* columns);
  // Runs `body` in the savepoint `name`: kept when it returns true, rolled
  // back otherwise. Outside a transaction the release is the commit; one the
  // file refused is rolled back whole and gives false.
  bool inSavepoint(const char* name, const std::function<bool()>& body);
  bool getColumnInfo(const char* tableName, const char* columnName, ColumnInfo& info);
  // Whether any schema object has this name.
  bool tableExists(const char* tableName);
  // The stored CREATE text of a "table", "index" or "trigger"; empty when none.
  std::string getSchemaSql(const char* type, const char* name);
  bool tableUsesAutoincrement(const char* tableName);

  static std::string joinColumnNames(const char* const* names);
  static std::string buildColumnList(const ColumnInfo* columns, bool withTypes, bool inlinePrimaryKey);
  static std::string buildPrimaryKeyClause(const ColumnInfo* columns);
  static int countPrimaryKeys(const ColumnInfo* columns);
  static const char* getTypeName(int32_t type);
  static int32_t getTypeFromName(const std::string& name);

  bool getTableInfo(const char* tableName, std::string& softwareVersion, std::string& serialNumber);
  void setTableInfo(const char* tableName);
  void deleteTableInfo(const char* tableName);
  void updateTableSoftwareVersion(const char* tableName);
  bool isTableVersionOlder(const char* tableName, const std::string& version);
  // -1, 0 or 1; "1.2" equals "1.2.0".
  static int compareVersions(const std::string& a, const std::string& b);

  // ---- Statements ----

  // Uncached prepares: the handle belongs to the caller (finalize it with the
  // static finalizeStatement). Null when not open or on failure.
  static sqlite3_stmt* prepareStatement(sqlite3* connection, const std::string& sql);
  // The caller holds the mutex (asserted).
  sqlite3_stmt* prepareStatementNoCache(const std::string& sql);
  sqlite3_stmt* prepareSelectStatement(const char* const* columnNames, const char* fromTableName, const char* keyName);
  sqlite3_stmt* prepareInsertStatement(const char* tableName, const char* const* columnNames, bool orReplace);
  sqlite3_stmt* prepareInsertStatement(const char* tableName, std::initializer_list<const char*> columnNames,
                                       bool orReplace);
  sqlite3_stmt* prepareDeleteStatement(const char* tableName, const char* keyName);
  sqlite3_stmt* prepareUpdateStatement(const char* tableName, const char* const* setColumnNames, const char* keyName);

  // One-off statements in finalizing wrappers (also over a null handle),
  // already holding the mutex.
  std::unique_ptr<GXSqliteStatement> newStatement(const std::string& sql);
  std::unique_ptr<GXSqliteStatement> newInsertStatement(const char* tableName,
                                                        std::initializer_list<const char*> columnNames, bool orReplace);
  std::unique_ptr<GXSqliteStatement> newSelectStatement(const char* const* columnNames, const char* fromTableName,
                                                        const char* keyName);

  // Cached prepares: the statement joins the cache; the holder is invalid
  // when the prepare failed.
  GXSqliteCachedStatement prepareStatement(const std::string& sql);
  GXSqliteCachedStatement prepareCachedInsertStatement(const char* tableName, const char* const* columnNames,
                                                       bool orReplace);
  // The caller holds the mutex (asserted); null is ignored.
  void cacheStatement(sqlite3_stmt* statement);
  // Unlinks a cached statement and finalizes it; an unknown handle is
  // reported and left alone.
  void finalizeStatement(sqlite3_stmt* statement);
  void finalizeStatement(const GXSqliteCachedStatement& statement);
  static int finalizeStatement(sqlite3* connection, sqlite3_stmt* statement);
  bool isStatementCached(sqlite3_stmt* statement);

  // For statements that return no rows: true on done (101); anything else is
  // reported and given to the corruption policy. Resets, keeps bindings.
  bool stepUntilDone(sqlite3_stmt* statement);
  // True when `statement` is the one stepUntilDone reset last and it has not
  // been run since (`runs`, the engine's run counter, is what it was at that
  // reset): a wrapper need not reset it again. Forgets it. Inline: every
  // cached use ends here.
  bool takeLastReset(sqlite3_stmt* statement, int runs) {
    if (statement == nullptr || statement != fLastReset) return false;
    fLastReset = nullptr;
    return runs == fLastResetRuns;
  }
  static void displaySqlResult(const char* operation, int resultCode, sqlite3_stmt* statement);

  // Binding; indexes count from 1. Text is not copied by the engine: it must
  // stay valid until the statement is reset or finalized (temporaries are
  // refused at compile time). Data (a platform data value) is copied.
  static bool bind(sqlite3_stmt* statement, int index, const char* text);
  static bool bind(sqlite3_stmt* statement, int index, const std::string& text);
  static bool bind(sqlite3_stmt* statement, int index, std::string&& text) = delete;
  static bool bind(sqlite3_stmt* statement, int index, int32_t value);
  static bool bind(sqlite3_stmt* statement, int index, uint32_t value);
  static bool bind(sqlite3_stmt* statement, int index, double value);
  static bool bind(sqlite3_stmt* statement, int index, int64_t value);
  static bool bind(sqlite3_stmt* statement, int index, const plat::Value& data);

  // The caller holds the mutex (asserted on an open database).
  const char* errmsg();
  // "No database" when not open.
  std::string getCurrentErrorMessage();
  GXSqliteError currentError();
  int64_t lastInsertRowId();
  int changes();

  // One level of the file's mutex (no-op when not open).
  void lock();
  void unlock();

  // ---- Transactions, content replacement, maintenance ----

  // BEGIN with one mutex level kept until endTransaction or rollback, on the
  // same thread. Return SQLite's result codes; a refused END rolls the
  // transaction back rather than leave it open.
  int beginTransaction();
  int endTransaction();
  int rollback();
  GXSqliteTransaction createTransaction();

  // Replaces this database's content with `other`'s on a background pool
  // thread, both mutexes held (lower address first); `completion` then runs
  // in `silo` with (this, other), whether or not the copy succeeded. Returns
  // at once; the caller keeps both alive until the completion has run.
  void replaceSelfWithContentsOfDatabase(const std::shared_ptr<GXSilo>& silo, GXSqliteDatabase* other,
                                         GXSqliteDatabaseReplaceContentsCompletionHandler completion);
  bool vacuum();
  static bool vacuum(sqlite3* connection);
  bool setSecureDelete(bool on);

  // Whether `name` may form SQL text: a letter or '_' then letters, digits,
  // '_'.
  static bool isValidIdentifier(const char* name);

 private:
  sqlite3_stmt* fLastReset = nullptr;
  int fLastResetRuns = 0;
  void init();
  void initUUID();
  bool createTableIfNecessary_internal(const char* tableName, const ColumnInfo* columns,
                                       const char* const* indexColumns, bool specificToSerialNumber);
  // Whether the table lacks the shape of `columns` (also when it does not
  // exist); `existingColumns` gets how many columns it has. The caller holds
  // the mutex and has checked the names.
  bool schemaDiffers(const char* tableName, const ColumnInfo* columns, int& existingColumns);
  void createVirtualTableIfNecessary_internal(const char* tableName, const char* moduleName,
                                              const char* const* moduleArguments);
  bool dropTable_internal(const char* tableName);
  // Drops a serial-specific table that is not this device's; false, with an
  // error record, when the drop failed.
  bool dropOtherDevicesTable(const char* tableName);
  // Prepares, steps until done and finalizes one statement; false when any
  // of it failed.
  bool execute(const std::string& sql);
  // Whether both count triggers exist and the stored count is the row count.
  bool countsFollowRows(const char* tableName);

  sqlite3* fConnection = nullptr;
  BasicMutex* fMutex = nullptr;
  std::list<sqlite3_stmt*> fStatementCache;
  SqliteProperties fProperties;
  std::string fFilename;
  int32_t fTransactionCount = 0;
  std::optional<std::string> fUUID;
  uint64_t fDiagnosticsToken = 0;
};
