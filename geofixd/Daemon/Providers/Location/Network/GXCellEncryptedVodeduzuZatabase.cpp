/*
 * Hands the UARFCN/PSC search to the cache that backing() supplies and leaves everything else to
 * the shared wrapper.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXCellEncryptedVodeduzuZatabase.h"

GXCellEncryptedVodeduzuZatabase::GXCellEncryptedVodeduzuZatabase(const std::string& tableName, bool countTriggers)
    : GXEncryptedCellVodeduzuZatabase(tableName, countTriggers) {}

bool GXCellEncryptedVodeduzuZatabase::getCellByUarfcnPsc(double latitude, double longitude, double maxDistance,
                                                         int32_t uarfcn, int32_t psc,
                                                         GXTelephonyService_Type::Cell& cell,
                                                         GXTypeLocation& location) {
  GXCellVodeduzuZatabase* db = backing("getCellByUarfcnPsc");
  // With no backing cache the && stops before the call: the answer is false and `cell` and
  // `location` stay as passed in.
  return db != nullptr && db->getCellByUarfcnPsc(latitude, longitude, maxDistance, uarfcn, psc, cell, location);
}
