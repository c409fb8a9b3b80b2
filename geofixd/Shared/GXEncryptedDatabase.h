// GXEncryptedDatabase<T>: a store of table class T that keeps working while
// the device is locked.
//
// It owns up to three databases of T and routes every operation to the usable
// one (the active database):
// - fPersistentDb, the store's real file, while protected data is available;
// - fCacheDb, normally in the shared in-memory database, while it is not
//   (cache mode);
// - fOnDiskCacheDb, the lock cache file, opened only for a moment inside a
//   clear.
// A host registers with the data protection manager and, for each
// availability notification, calls setLastLocation with the notification's
// location and then setCacheEnabled(true) for kDataUnavailable, false for
// kDataAvailable. Clear requests that cannot reach every copy, or that a copy
// refused, are stored (the widest one wins) and replayed when the persistent
// database is back; a replay that fails again stays stored.
//
// A transaction begun through beginTransaction follows the active database:
// at a switch it is ended on the old database and begun on the new one; a
// database on which no transaction was begun never gets an end.
//
// T offers: T(name, properties, ageLimit), isValid, clearTable and
// clearTableByAge(seconds) (false when not done), getNumLocations, beginTransaction,
// endTransaction, resetBoundingBoxes and a virtual destructor.
//
// Threading: no lock of its own; use an instance from one silo (its host's).
// The databases take their file mutexes themselves.
//
//   class MyStore : public GXEncryptedVodeduzuZatabase<MyTable, const char*> { ... };
//   store.setLastLocation(data.lastLocation);
//   store.setCacheEnabled(data.availability == kDataUnavailable);
#pragma once

#include <cfloat>
#include <string>

#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace GXEncryptedDatabaseSupport {
// True unless the data protection manager reports data unavailable.
bool isDataAvailable();
// Asks SQLite to free the page-cache memory it can release.
void releaseMemory();
}  // namespace GXEncryptedDatabaseSupport

template <class T>
class GXEncryptedDatabase {
 public:
  // Stands for a clear of all rows in fClearPendingAge.
  static constexpr double kClearAllAge = DBL_MIN;

  virtual ~GXEncryptedDatabase() {
    // A transaction begun here is ended before its database goes away.
    endTransactionOn(fTransactionDb);
    delete fCacheDb;
    delete fPersistentDb;
    delete fOnDiskCacheDb;
  }
  GXEncryptedDatabase(const GXEncryptedDatabase&) = delete;
  GXEncryptedDatabase& operator=(const GXEncryptedDatabase&) = delete;

  virtual T* newCacheDatabase() = 0;
  virtual T* newPersistentDatabase() = 0;
  virtual T* newOnDiskCacheDatabase() = 0;
  // Copies rows near `location` from fPersistentDb into fCacheDb; the count.
  virtual int transferDataToCache(const GXTypeLocation& location) = 0;

  void init() {
    if (!GXEncryptedDatabaseSupport::isDataAvailable() || !createPersistentDatabase()) {
      GXLOG("Generic", kGXLogWarning, "Couldn't create persistent database; using cache\n");
      fCacheEnabled = true;
      createCacheDatabase();
    }
  }

  void setCacheEnabled(bool enabled) {
    GXLOG("Generic", kGXLogStatus, "cacheEnabled, %d\n", enabled ? 1 : 0);
    if (enabled == fCacheEnabled) return;
    if (enabled) {
      endTransactionOn(fPersistentDb);
      fCacheEnabled = true;
      createCacheDatabase();
      transferDataToCache(fLastLocation);
      destroyPersistentDatabase();
    } else {
      if (fPersistentDb == nullptr) {
        GXLOG("Generic", kGXLogStatus, "No persistent database; creating\n");
        if (!createPersistentDatabase()) {
          GXLOG("Generic", kGXLogWarning,
                "Creating persistent database was not successful; sticking with cache database\n");
          return;
        }
      }
      fCacheEnabled = false;
      destroyCacheDatabase();
      if (fInTransaction) beginTransactionOn(fPersistentDb);
      clearLocationsIfNecessary();
    }
    GXEncryptedDatabaseSupport::releaseMemory();
  }

  void setLastLocation(const GXTypeLocation& location) {
    if (GXLogIsEnabled("Generic", kGXLogStatus))
      GXLogPrint("Generic", true, kGXLogStatus, __PRETTY_FUNCTION__, "Setting last location to <%+.8f, %+.8f>\n",
                 location.coordinate.latitude, location.coordinate.longitude);
    fLastLocation = location;
    fLastLocation.horizontalAccuracy = 1000.0;
  }

  void clearLocations() {
    GXLOG("Generic", kGXLogStatus, "clearLocations, db, %s\n", activeLabel());
    bool ok = true;
    if (!fCacheEnabled) {
      if (fPersistentDb != nullptr) {
        if (!fPersistentDb->clearTable()) ok = false;
      } else {
        GXLOG_ERROR("No persistent %s database available for clearing\n", fName.c_str());
        ok = false;
      }
      if (createOnDiskCacheDatabase()) {
        if (!fOnDiskCacheDb->clearTable()) ok = false;
      } else {
        GXLOG_ERROR("Couldn't create on-disk cache database for clearing\n");
        ok = false;
      }
      destroyOnDiskCacheDatabase();
    }
    if (fCacheDb != nullptr && !fCacheDb->clearTable()) ok = false;
    if (fCacheEnabled || !ok) {
      GXLOG("Generic", kGXLogWarning, "Attempt to clear all %s locations was not successful; storing request\n",
            fName.c_str());
      fClearPending = true;
      fClearPendingAge = kClearAllAge;
    }
  }

  void clearLocationsByAge(double age) {
    GXLOG("Generic", kGXLogStatus, "clearLocationsByAge, age, %.1lf, db, %s\n", age, activeLabel());
    bool ok = true;
    if (!fCacheEnabled) {
      if (fPersistentDb != nullptr) {
        if (!fPersistentDb->clearTableByAge(age)) ok = false;
      } else {
        GXLOG_ERROR("No persistent %s database available for clearing locations older than %.2f \n", fName.c_str(),
                    age);
        ok = false;
      }
      if (createOnDiskCacheDatabase()) {
        if (!fOnDiskCacheDb->clearTableByAge(age)) ok = false;
      } else {
        GXLOG_ERROR("Couldn't create on-disk cache database for clearing\n");
        ok = false;
      }
      destroyOnDiskCacheDatabase();
    }
    if (fCacheDb != nullptr) {
      const int n = fCacheDb->getNumLocations();
      GXLOG("Generic", kGXLogStatus, "clearLocationsByAge, age, %.1lf, db, %s, entries, %d\n", age, activeLabel(), n);
      if (!(n > 10000 ? fCacheDb->clearTable() : fCacheDb->clearTableByAge(age))) ok = false;
    }
    if (fCacheEnabled || !ok) {
      GXLOG("Generic", kGXLogWarning,
            "Attempt to clear all %s locations by age %.2f was not successful; storing request\n", fName.c_str(), age);
      // Keep the widest request: a smaller age clears more, clear-all most.
      if (!(fClearPending && fClearPendingAge <= age)) {
        fClearPending = true;
        fClearPendingAge = age;
      }
    }
  }

  void clearLocationsIfNecessary() {
    if (fCacheEnabled) {
      GXLOG_ERROR("Attempt to clear locations while cache database is still enabled for %s!\n", fName.c_str());
      return;
    }
    if (!fClearPending) return;
    // Taken before the replay: a replay that fails stores the request again.
    fClearPending = false;
    if (fClearPendingAge == kClearAllAge)
      clearLocations();
    else
      clearLocationsByAge(fClearPendingAge);
  }

  void beginTransaction() {
    fInTransaction = true;
    beginTransactionOn(activeDatabase());
  }

  void endTransaction() {
    fInTransaction = false;
    endTransactionOn(fTransactionDb);
  }

  void createCacheDatabase() {
    if (!fUseCache || fCacheDb != nullptr) return;
    GXLOG("Generic", kGXLogStatus, "Create fCacheDb for %s\n", fName.c_str());
    fCacheDb = newCacheDatabase();
    if (fInTransaction) beginTransactionOn(fCacheDb);
  }

  bool createPersistentDatabase() {
    GXLOG("Generic", kGXLogStatus, "Create fPersistentDb for %s\n", fName.c_str());
    // A transaction held on the one replaced is ended first: deleting it
    // would leave that transaction to be ended on a deleted database.
    destroy(fPersistentDb);
    fPersistentDb = newPersistentDatabase();
    if (fPersistentDb != nullptr && fPersistentDb->isValid()) {
      if (fInTransaction && !fCacheEnabled) beginTransactionOn(fPersistentDb);
      return true;
    }
    GXLOG("Generic", kGXLogWarning, "Persistent database is not valid; destroying for now\n");
    delete fPersistentDb;
    fPersistentDb = nullptr;
    return false;
  }

  bool createOnDiskCacheDatabase() {
    GXLOG("Generic", kGXLogStatus, "Create fOnDiskCacheDb for %s\n", fName.c_str());
    delete fOnDiskCacheDb;
    fOnDiskCacheDb = newOnDiskCacheDatabase();
    if (fOnDiskCacheDb != nullptr && fOnDiskCacheDb->isValid()) return true;
    GXLOG("Generic", kGXLogWarning, "Disk Cache database is not valid; destroying for now\n");
    delete fOnDiskCacheDb;
    fOnDiskCacheDb = nullptr;
    return false;
  }

  void destroyPersistentDatabase() {
    GXLOG("Generic", kGXLogStatus, "%s: Destroying persistent database\n", fName.c_str());
    destroy(fPersistentDb);
  }
  void destroyCacheDatabase() {
    GXLOG("Generic", kGXLogStatus, "Destroying cache database for %s\n", fName.c_str());
    destroy(fCacheDb);
  }
  void destroyOnDiskCacheDatabase() {
    GXLOG("Generic", kGXLogStatus, "%s: Destroying on disk cache database\n", fName.c_str());
    destroy(fOnDiskCacheDb);
  }

  bool isCacheEnabled() const { return fCacheEnabled; }
  // The table's name, and which copy operations use now ("CacheDb",
  // "PersistentDb", "OnDiskCacheDb", "Unknown" or "NULL"), for log records.
  const std::string& tableName() const { return fName; }
  const char* databaseLabel() { return activeLabel(); }
  bool isClearPending() const { return fClearPending; }
  double getClearPendingAge() const { return fClearPendingAge; }
  const GXTypeLocation& getLastLocation() const { return fLastLocation; }

 protected:
  GXEncryptedDatabase(const std::string& name, bool useCache) : fName(name), fUseCache(useCache) {}

  // The database every forwarding operation uses; null when there is none.
  T* activeDatabase() {
    if (!fCacheEnabled) return fPersistentDb;
    if (fCacheDb == nullptr) createCacheDatabase();
    return fCacheDb;
  }

  // Whether the transaction begun through beginTransaction is held on the
  // cache copy: a lock inside it moved it there, so a transfer into that copy
  // must join it rather than BEGIN (which fails) and END (which commits it).
  bool cacheHoldsTransaction() const { return fCacheDb != nullptr && fTransactionDb == fCacheDb; }

  const char* activeLabel() {
    T* db = activeDatabase();
    if (db == nullptr) return "NULL";
    if (db == fCacheDb) return "CacheDb";
    if (db == fPersistentDb) return "PersistentDb";
    if (db == fOnDiskCacheDb) return "OnDiskCacheDb";
    return "Unknown";
  }

  T* fCacheDb = nullptr;
  T* fPersistentDb = nullptr;
  T* fOnDiskCacheDb = nullptr;
  bool fCacheEnabled = false;
  std::string fName;
  bool fInTransaction = false;
  bool fUseCache;
  bool fClearPending = false;
  double fClearPendingAge = kClearAllAge;
  GXTypeLocation fLastLocation{};

 private:
  // At most one database holds a transaction begun here: the active one.
  void beginTransactionOn(T* db) {
    if (db == nullptr || db == fTransactionDb) return;
    endTransactionOn(fTransactionDb);
    db->beginTransaction();
    fTransactionDb = db;
  }
  void endTransactionOn(T* db) {
    if (db == nullptr || db != fTransactionDb) return;
    db->endTransaction();
    fTransactionDb = nullptr;
  }
  void destroy(T*& db) {
    if (db == nullptr) return;
    endTransactionOn(db);
    delete db;
    db = nullptr;
  }

  T* fTransactionDb = nullptr;
};
