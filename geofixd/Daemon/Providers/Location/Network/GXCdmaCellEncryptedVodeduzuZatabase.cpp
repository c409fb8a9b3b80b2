/*
 * Hands the PN-offset search to the cache that backing() supplies and leaves everything else to
 * the shared wrapper.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXCdmaCellEncryptedVodeduzuZatabase.h"

GXCdmaCellEncryptedVodeduzuZatabase::GXCdmaCellEncryptedVodeduzuZatabase(const std::string& tableName,
                                                                         bool countTriggers)
    : GXEncryptedCellVodeduzuZatabase(tableName, countTriggers) {}

void GXCdmaCellEncryptedVodeduzuZatabase::getCellsForPNOffset(double latitude, double longitude, double radius,
                                                              int32_t pnOffset,
                                                              GXCdmaCellVodeduzuZatabase::CdmaCellLocationSet& cells) {
  // With no backing cache the search is a no-op: `cells` keeps what it held, just as when no row
  // matches.
  if (GXCdmaCellVodeduzuZatabase* db = backing("getCellsForPNOffset"))
    db->getCellsForPNOffset(latitude, longitude, radius, pnOffset, cells);
}
