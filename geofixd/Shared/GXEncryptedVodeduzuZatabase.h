// GXEncryptedVodeduzuZatabase<T, Data>: the location-cache form of
// GXEncryptedDatabase, for caches keyed by Data (a MAC address text, a cell).
//
// It builds the three sets of database properties from (name, count
// triggers, use cache, path, protection type): the persistent file with the
// given protection and path, the shared in-memory database for the cache
// copy, and the lock cache file. The host derives from it and supplies
// transferDataToCache. Keyed operations go to the active database and fail
// with a warning when there is none.
//
// T additionally offers getLocation(key, out), setLocation(key, location)
// and clearLocation(key).
//
// Threading: as GXEncryptedDatabase (one silo per instance).
//
//   class WifiStore : public GXEncryptedVodeduzuZatabase<WifiTable, const char*> {
//     int transferDataToCache(const GXTypeLocation& near) override;
//   };
//   WifiStore store("wifi", true, true, path, GXSqliteDatabase::kProtectionComplete);
//   store.setLocation("00:11:22:33:44:55", fix);
#pragma once

#include <cstdint>
#include <string>

#include "geofixd/Shared/GXEncryptedDatabase.h"
#include "geofixd/Shared/GXSqliteDatabase.h"

template <class T, class Data>
class GXEncryptedVodeduzuZatabase : public GXEncryptedDatabase<T> {
 public:
  // Calls init(), which may call newPersistentDatabase and newCacheDatabase;
  // they are this class's own, so construction is complete enough for them.
  GXEncryptedVodeduzuZatabase(const std::string& name, bool countTriggers, bool useCache, const std::string& path,
                              uint32_t protectionType)
      : GXEncryptedDatabase<T>(name, useCache) {
    fPersistentProperties.protectionType = protectionType;
    fPersistentProperties.persistenceType = GXSqliteDatabase::kPersistenceCache;
    fPersistentProperties.isReadOnly = false;
    fPersistentProperties.maintainsCounts = countTriggers;
    fPersistentProperties.path = path;
    fCacheProperties.protectionType = GXSqliteDatabase::kProtectionNone;
    fCacheProperties.persistenceType = GXSqliteDatabase::kPersistenceMemory;
    fCacheProperties.isReadOnly = false;
    fCacheProperties.maintainsCounts = countTriggers;
    fOnDiskCacheProperties.protectionType = GXSqliteDatabase::kProtectionComplete;
    fOnDiskCacheProperties.persistenceType = GXSqliteDatabase::kPersistenceLockCache;
    fOnDiskCacheProperties.isReadOnly = false;
    fOnDiskCacheProperties.maintainsCounts = countTriggers;
    GXLOG("Generic", kGXLogStatus, "Creating encrypted database %s (count triggers %d, use cache %d)\n", name.c_str(),
          countTriggers ? 1 : 0, useCache ? 1 : 0);
    this->init();
  }

  T* newCacheDatabase() override { return new T(this->fName, fCacheProperties, -1); }
  T* newPersistentDatabase() override { return new T(this->fName, fPersistentProperties, -1); }
  T* newOnDiskCacheDatabase() override { return new T(this->fName, fOnDiskCacheProperties, -1); }

  template <class Location>
  bool getLocation(Data key, Location& location) {
    T* db = backing("getLocation");
    return db != nullptr && db->getLocation(key, location);
  }
  template <class Location>
  bool setLocation(Data key, const Location& location) {
    T* db = backing("setLocation");
    return db != nullptr && db->setLocation(key, location);
  }
  bool clearLocation(Data key) {
    T* db = backing("clearLocation");
    return db != nullptr && db->clearLocation(key);
  }
  bool resetBoundingBoxes() {
    T* db = backing("resetBoundingBoxes");
    return db != nullptr && db->resetBoundingBoxes();
  }

  // Fills the lock cache file (or `filename`) with the rows near `location`,
  // so that the next lock finds them; only while data is available.
  bool copyVodeduzuZataToLockedCacheNow(const GXTypeLocation& location, const char* filename = nullptr) {
    T* active = backing("copyVodeduzuZataToLockedCacheNow");
    if (active == nullptr) return false;
    if (GXLogIsEnabled("Generic", kGXLogStatus))
      GXLogPrint("Generic", true, kGXLogStatus, __PRETTY_FUNCTION__,
                 "DB: copyVodeduzuZataToLockedCacheNow, table, %s, location, %.8lf, %.8lf, unc, %.1lf\n",
                 this->fName.c_str(), location.coordinate.latitude, location.coordinate.longitude,
                 location.horizontalAccuracy);
    if (location.horizontalAccuracy < 0) {
      GXLOG("Generic", kGXLogStatus, "DB: copyVodeduzuZataToLockedCacheNow, unknown location\n");
      return false;
    }
    if (this->fCacheDb != nullptr || this->fCacheEnabled) {
      GXLOG("Generic", kGXLogStatus,
            "DB: copyVodeduzuZataToLockedCacheNow, cached db is already active, %p, %d, database, %p\n",
            static_cast<void*>(this->fCacheDb), this->fCacheEnabled ? 1 : 0, static_cast<void*>(active));
      return false;
    }
    GXSqliteDatabase::SqliteProperties properties = fCacheProperties;
    properties.protectionType = GXSqliteDatabase::kProtectionComplete;
    properties.persistenceType = GXSqliteDatabase::kPersistenceLockCache;
    properties.path = filename != nullptr ? std::string(filename) : GXSqliteDatabase::getPathAndFilename(properties);
    GXLOG("Generic", kGXLogStatus, "DB: copyVodeduzuZataToLockedCacheNow, filename, %s\n", properties.path.c_str());
    this->fCacheDb = new T(this->fName, properties, -1);
    GXLOG("Generic", kGXLogStatus, "DB: copyVodeduzuZataToLockedCacheNow, allocated database, %s, database, %p\n",
          properties.path.c_str(), static_cast<void*>(this->fCacheDb));
    const int n = this->transferDataToCache(location);
    if (GXLogIsEnabled("Generic", kGXLogStatus))
      GXLogPrint("Generic", true, kGXLogStatus, __PRETTY_FUNCTION__,
                 "DB: copyVodeduzuZataToLockedCacheNow, table, %s, location, %.8lf, %.8lf, unc, %.1lf, "
                 "numTransferred, %d, done\n",
                 this->fName.c_str(), location.coordinate.latitude, location.coordinate.longitude,
                 location.horizontalAccuracy, n);
    this->destroyCacheDatabase();
    return true;
  }

 protected:
  T* backing(const char* operation) {
    T* db = this->activeDatabase();
    if (db == nullptr)
      GXLOG("Generic", kGXLogWarning, "Attempt to call %s without a backing database\n", operation);
    return db;
  }

  GXSqliteDatabase::SqliteProperties fPersistentProperties;
  GXSqliteDatabase::SqliteProperties fCacheProperties;
  GXSqliteDatabase::SqliteProperties fOnDiskCacheProperties;
};
