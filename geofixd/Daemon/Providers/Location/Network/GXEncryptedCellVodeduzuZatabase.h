// GXEncryptedCellVodeduzuZatabase<T, Data>: what the three data-protected cell
// caches share over GXEncryptedVodeduzuZatabase: the persistent copy in
// "cache_encryptedA.db" (protection class 1), the in-memory copy while
// protected data is unavailable, the lock cache file; the area searches
// forwarded to the copy in use; and transferDataToCache, which copies the
// cells near a location (within its accuracy plus each cell's own) from the
// persistent copy into the cache copy in one transaction.
//
// T is a cell cache (GXCellVodeduzuZatabase, GXCdmaCellVodeduzuZatabase,
// GXLteCellVodeduzuZatabase); Data its key record, taken back from a GXCell
// key by recordOf.
//
// Threading: as GXEncryptedDatabase (one silo per instance).
//
//   GXCellEncryptedVodeduzuZatabase cells("CellLocation", true);
//   cells.setLastLocation(fix);
//   cells.setCacheEnabled(true);   // locked: the cells near fix move to memory
#pragma once

#include <map>
#include <string>

#include "geofixd/Shared/GXCell.h"
#include "geofixd/Shared/GXEncryptedVodeduzuZatabase.h"
#include "geofixd/Shared/GXSqliteDatabase.h"

namespace GXEncryptedCellSupport {
inline const GXTelephonyService_Type::Cell& recordOf(const GXCell& cell, const GXTelephonyService_Type::Cell*) {
  return cell.gsmCell();
}
inline const GXTelephonyService_Type::CdmaCell& recordOf(const GXCell& cell,
                                                         const GXTelephonyService_Type::CdmaCell*) {
  return cell.cdmaCell();
}
inline const GXTelephonyService_Type::LteCell& recordOf(const GXCell& cell, const GXTelephonyService_Type::LteCell*) {
  return cell.lteCell();
}
}  // namespace GXEncryptedCellSupport

template <class T, class Data>
class GXEncryptedCellVodeduzuZatabase : public GXEncryptedVodeduzuZatabase<T, Data> {
 public:
  using CellMap = std::map<GXCell, GXTypeLocation>;

  GXEncryptedCellVodeduzuZatabase(const std::string& tableName, bool countTriggers)
      : GXEncryptedVodeduzuZatabase<T, Data>(tableName, countTriggers, true, std::string(),
                                             GXSqliteDatabase::kProtectionComplete) {}

  void getNearbyCells(double latitude, double longitude, double radius, CellMap& cells) {
    if (T* db = this->backing("getNearbyCells")) db->getNearbyCells(latitude, longitude, radius, cells);
  }
  void getNearbyLacs(double latitude, double longitude, double radius, CellMap& cells) {
    if (T* db = this->backing("getNearbyLacs")) db->getNearbyLacs(latitude, longitude, radius, cells);
  }
  void getNearbyCellsForLac(double latitude, double longitude, double radius, const GXCell& lacCell, CellMap& cells) {
    if (T* db = this->backing("getNearbyCellsForLac"))
      db->getNearbyCellsForLac(latitude, longitude, radius, lacCell, cells);
  }

  int transferDataToCache(const GXTypeLocation& location) override {
    T* from = this->fPersistentDb;
    T* to = this->fCacheDb;
    if (from == nullptr || to == nullptr) return 0;
    CellMap cells;
    from->getNearbyCells(location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy,
                         cells);
    const int count = static_cast<int>(cells.size());
    const bool ownTransaction = !this->cacheHoldsTransaction();
    if (ownTransaction) to->beginTransaction();
    for (const auto& [cell, cellLocation] : cells)
      to->setLocation(GXEncryptedCellSupport::recordOf(cell, static_cast<const Data*>(nullptr)), cellLocation);
    if (ownTransaction) to->endTransaction();
    return count;
  }

  // For tests and diagnostics: the copy in use, or null.
  T* databaseInUse() { return this->activeDatabase(); }
};
