// GXEncryptedHarvestDatabase<T, Data, Callback, HarvestData>: the harvest
// form of GXEncryptedDatabase. A harvest store has no cache copy: while data
// is unavailable it has no database at all, its operations fail with a
// warning and clears are stored until the unlock. All three factories build
// T with its own default properties, so they name the same file.
//
// T additionally offers getLocations(callback, context), which calls the
// callback for every stored row.
//
// Threading: as GXEncryptedDatabase (one silo per instance).
//
//   GXEncryptedHarvestDatabase<AppTable, std::string, AppTable::Callback, Extra> store;
//   store.getLocations(&onRow, this);
#pragma once

#include "geofixd/Shared/GXEncryptedDatabase.h"

template <class T, class Data, class Callback, class HarvestData>
class GXEncryptedHarvestDatabase : public GXEncryptedDatabase<T> {
 public:
  GXEncryptedHarvestDatabase() : GXEncryptedDatabase<T>("Harvest", false) { this->init(); }

  T* newCacheDatabase() override { return new T(); }
  T* newPersistentDatabase() override { return new T(); }
  T* newOnDiskCacheDatabase() override { return new T(); }
  int transferDataToCache(const GXTypeLocation&) override { return -1; }

  bool getLocations(Callback callback, void* context) {
    T* db = this->activeDatabase();
    if (db == nullptr) {
      GXLOG("Generic", kGXLogWarning, "Attempt to call %s without a backing database\n", "getLocations");
      return false;
    }
    return db->getLocations(callback, context);
  }
};
