#include "geofixd/Shared/GXSqliteDatabaseManager.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/keybag/ProtectedSqlite.h"

namespace {

// Recursive triggers are switched on below, so a trigger that fires itself must be bounded: a
// statement nesting deeper than this fails.
constexpr int kTriggerDepth = 10;

const char* yesNo(int rc) { return rc == SQLITE_OK ? "yes" : "no"; }

// One callback serves both settings; the mask chooses what was installed.
int traceCallback(unsigned type, void* context, void* p, void* x) {
  if (type == SQLITE_TRACE_STMT) {
    // The unexpanded text: bound values (coordinates among them) stay out of
    // the log.
    (void)p;
    // For this event x is the SQL text itself.
    GXSqliteDatabaseManager::sqliteTrace(context, static_cast<const char*>(x));
  } else if (type == SQLITE_TRACE_PROFILE) {
    // For this event p is the statement and x points to its run time in nanoseconds. sqlite3_sql
    // also returns the text with its placeholders, so bound values are absent here too.
    auto* statement = static_cast<sqlite3_stmt*>(p);
    GXSqliteDatabaseManager::printSql(context, sqlite3_sql(statement), *static_cast<sqlite3_int64*>(x));
  }
  return 0;
}

// Judges what is at a database path before SQLite opens it. A writable file
// is written, and deleted on corruption: a link at its path would take both
// to whatever file it names. Only the last component is judged
// (SQLITE_OPEN_NOFOLLOW would refuse linked directories too). Anything but a
// regular file (a FIFO would hold a read-only open until a writer comes) is
// no database.
bool openableFile(const GXSqliteDatabase::SqliteProperties& properties, const std::string& path) {
  // Neither of these names a file on disk, so there is nothing to judge.
  if (path.empty() || path == ":memory:") return true;
  struct stat info {};
  // stat follows a link and lstat reports the link itself. The link test below can therefore only
  // match for a writable open; a read-only open is judged by the link's target.
  const int rc = properties.isReadOnly ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (rc != 0) return true;  // missing: SQLite creates it or reports the failure
  if (S_ISLNK(info.st_mode)) {
    GXLOG_ERROR("Database path %s is a symbolic link; not opened\n", path.c_str());
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    GXLOG_ERROR("Database path %s is not a regular file; not opened\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

GXSqliteDatabaseManager& GXSqliteDatabaseManager::instance() {
  // Never destroyed: connections may be closed by objects that outlive main.
  static GXSqliteDatabaseManager* manager = new GXSqliteDatabaseManager();
  return *manager;
}

GXSqliteDatabaseManager::GXSqliteDatabaseManager() : fMutex("SqliteDatabaseManager", true, true) {}

int GXSqliteDatabaseManager::openDatabase(const GXSqliteDatabase::SqliteProperties& properties, ConnectionInfo& info) {
  return openDatabase(properties, GXSqliteDatabase::getPathAndFilename(properties), info);
}

// The lock covers both the lookup and the open, so two threads asking for the same new path cannot
// each create a connection. Paths are compared as text: "a.db" and "./a.db" get separate entries.
int GXSqliteDatabaseManager::openDatabase(const GXSqliteDatabase::SqliteProperties& properties,
                                          const std::string& path, ConnectionInfo& info) {
  GXMutexGuard guard(fMutex);
  GXLOG("Generic", kGXLogStatus, "Opening database %s\n", path.c_str());
  auto it = fConnections.find(path);
  if (it == fConnections.end()) {
    sqlite3* connection = nullptr;
    int rc = openNewConnection(properties, path, &connection);
    if (rc != SQLITE_OK) {
      if (connection != nullptr)
        GXLOG_ERROR("openDatabase failed to open a connection and then to clean up after itself\n");
      // Nothing has been stored yet and info is untouched, so a later call simply tries again.
      return rc;
    }
    Entry entry;
    // The mutex and the flag live on the heap so that the raw pointers taken below stay valid when
    // the entry is moved into the map.
    entry.fileMutex = std::make_unique<BasicMutex>(path.c_str(), true, true);
    entry.tableInfoCreated = std::make_unique<bool>(false);
    entry.info.connection = connection;
    entry.info.mutex = entry.fileMutex.get();
    entry.info.tableInfoCreated = entry.tableInfoCreated.get();
    entry.info.path = path;
    entry.name = path;
    it = fConnections.emplace(path, std::move(entry)).first;
  }
  Entry& entry = it->second;
  info = entry.info;
  // A new entry starts at zero, so this line counts the first opener as well as later ones: 1
  // after the first open, 2 after the second.
  ++entry.referenceCount;
  GXLOG("Generic", kGXLogStatus, "Reference count for %s increased to %d\n", entry.name.c_str(),
        static_cast<int>(entry.referenceCount));
  return SQLITE_OK;
}

// Each step runs only while rc is still SQLITE_OK, so the first failure skips the rest and reaches
// the cleanup at the end. On failure *out is null and the caller owns nothing.
int GXSqliteDatabaseManager::openNewConnection(const GXSqliteDatabase::SqliteProperties& properties,
                                               const std::string& path, sqlite3** out) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  // The protection class is applied by the keybag's VFS: a class the lock
  // state refuses fails with SQLITE_AUTH, and new protected files are 0600.
  if (!openableFile(properties, path)) {
    *out = nullptr;
    // The same code SQLite gives for a path it cannot open, so callers need no separate case for a
    // refused file.
    return SQLITE_CANTOPEN;
  }
  // Without SQLITE_OPEN_CREATE, a read-only open of a missing file fails instead of leaving an
  // empty one behind.
  int flags = properties.isReadOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  flags |= SQLITE_OPEN_SHAREDCACHE;
  sqlite3* connection = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &connection, flags,
                           plat::protectedSqlite::vfsNameFor(properties.protectionType));
  GXLOG("Generic", kGXLogStatus, "Result of opening file %s was %d\n", path.c_str(), rc);

  if (rc == SQLITE_OK) {
    // This has to precede the switch to WAL, after which the page size is fixed. A database that
    // already has content keeps the size it was created with.
    rc = sqlite3_exec(connection, "pragma page_size = 4096;", nullptr, nullptr, nullptr);
    GXLOG("Generic", kGXLogStatus, "pragma page_size = 4096: %s\n", yesNo(rc));
  }
  // Changing the journal mode writes to the file, so a read-only connection keeps the mode it
  // finds. An in-memory database keeps its own mode and still returns SQLITE_OK.
  if (rc == SQLITE_OK && !properties.isReadOnly) {
    rc = sqlite3_exec(connection, "pragma journal_mode=WAL;", nullptr, nullptr, nullptr);
    GXLOG("Generic", kGXLogStatus, "pragma journal_mode=WAL: %s, result code, %d\n", yesNo(rc), rc);
  }
  // Types 1 to 3 have deleted content overwritten with zeros; type 0 and anything above 3 keep the
  // library's default.
  if (rc == SQLITE_OK && properties.protectionType >= 1 && properties.protectionType <= 3) {
    rc = sqlite3_exec(connection, "pragma secure_delete = 1;", nullptr, nullptr, nullptr);
    GXLOG("Generic", kGXLogStatus, "pragma secure_delete = 1: %s\n", yesNo(rc));
  }
  if (rc == SQLITE_OK) {
    if (properties.isReadOnly) {
      rc = sqlite3_exec(connection, "pragma cache_size = 5;", nullptr, nullptr, nullptr);
      GXLOG("Generic", kGXLogStatus, "pragma cache_size = 5: %s\n", yesNo(rc));
    } else {
      // A positive size counts pages: 100 pages of 4096 bytes are 409,600 bytes, against 20,480
      // for the 5 pages of a read-only connection.
      rc = sqlite3_exec(connection, "pragma cache_size = 100;", nullptr, nullptr, nullptr);
      GXLOG("Generic", kGXLogStatus, "pragma cache_size = 100: %s\n", yesNo(rc));
    }
  }
  if (rc == SQLITE_OK) {
    // Takes effect between connections that share a cache, which is why it goes with
    // SQLITE_OPEN_SHAREDCACHE. Such readers do not wait for table locks and may see rows that are
    // later rolled back.
    rc = sqlite3_exec(connection, "pragma read_uncommitted = 1;", nullptr, nullptr, nullptr);
    GXLOG("Generic", kGXLogStatus, "pragma read_uncommitted = 1: %s\n", yesNo(rc));
  }
  // This also makes REPLACE fire delete triggers for the rows it removes.
  if (rc == SQLITE_OK) rc = sqlite3_exec(connection, "pragma recursive_triggers = true;\n", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_limit(connection, SQLITE_LIMIT_TRIGGER_DEPTH, kTriggerDepth);
    // A negative value changes nothing and returns the limit in force. SQLite silently lowers a
    // request above its built-in maximum, so the value is read back; a mismatch is logged but does
    // not fail the open.
    int depth = sqlite3_limit(connection, SQLITE_LIMIT_TRIGGER_DEPTH, -1);
    if (depth != kTriggerDepth) GXLOG_ERROR("Trigger depth set to: %d expected: %d\n", depth, kTriggerDepth);

    bool profile = false;
    bool trace = false;
    auto settings = GXDaemonSettings::instance();
    // Read once for each new connection, so changing a setting does not affect connections already
    // open.
    settings->get("SqliteProfile", profile, -1);
    settings->get("SqliteTrace", trace, -1);
    unsigned mask = (profile ? SQLITE_TRACE_PROFILE : 0u) | (trace ? SQLITE_TRACE_STMT : 0u);
    if (mask != 0) {
      sqlite3_trace_v2(connection, mask, traceCallback, nullptr);
      // Connections with tracing or profiling return extended codes, for example SQLITE_IOERR_READ
      // where others return SQLITE_IOERR.
      sqlite3_extended_result_codes(connection, 1);
    }
    *out = connection;
    return SQLITE_OK;
  }

  // SQLite usually supplies a handle even when the open fails, and it must be closed to free it.
  if (connection != nullptr) {
    int closeRc = sqlite3_close(connection);
    if (closeRc != SQLITE_OK) GXLOG_ERROR("Failed to close partially opened database: %d\n", closeRc);
  }
  *out = nullptr;
  // The code of the step that failed, not that of the close.
  return rc;
}

// Callers hold a handle rather than a path, so the entries are searched one by one. The last user
// must have released the file's mutex before calling, because that mutex is destroyed with the
// entry.
void GXSqliteDatabaseManager::closeDatabase(sqlite3* connection) {
  GXMutexGuard guard(fMutex);
  for (auto it = fConnections.begin(); it != fConnections.end(); ++it) {
    Entry& entry = it->second;
    if (entry.info.connection != connection) continue;
    --entry.referenceCount;
    GXLOG("Generic", kGXLogStatus, "Reference count for %s decreased to %d\n", entry.name.c_str(),
          static_cast<int>(entry.referenceCount));
    if (entry.referenceCount == 0) {
      GXLOG("Generic", kGXLogStatus, "Destroying database %s\n", entry.name.c_str());
      // close_v2: a statement a caller leaked cannot keep the handle alive.
      sqlite3_close_v2(entry.info.connection);
      fConnections.erase(it);
    }
    // Handles are unique in the map, and after an erase the iterator and entry may no longer be
    // used, so the loop must end here.
    return;
  }
}

uint32_t GXSqliteDatabaseManager::referenceCount(const std::string& path) {
  GXMutexGuard guard(fMutex);
  auto it = fConnections.find(path);
  return it == fConnections.end() ? 0 : it->second.referenceCount;
}

void GXSqliteDatabaseManager::sqliteTrace(void*, const char* sql) {
  GXLOG("Generic", kGXLogStatus, "Query: %s\n", sql ? sql : "");
}

void GXSqliteDatabaseManager::printSql(void*, const char* sql, uint64_t nanoseconds) {
  // Nanoseconds to milliseconds: 2500000 is printed as 2.500000.
  GXLOG("Generic", kGXLogStatus, "Query: %s, Execution Time: %f ms\n", sql ? sql : "",
        static_cast<double>(nanoseconds) / 1000000.0);
}
