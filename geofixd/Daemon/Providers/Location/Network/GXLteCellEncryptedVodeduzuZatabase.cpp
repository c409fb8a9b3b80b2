/*
 * Adds one lookup to the shared cell wrapper and forwards it to the database that backs the
 * wrapper at the moment of the call.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXLteCellEncryptedVodeduzuZatabase.h"

GXLteCellEncryptedVodeduzuZatabase::GXLteCellEncryptedVodeduzuZatabase(const std::string& tableName,
                                                                       bool countTriggers)
    : GXEncryptedCellVodeduzuZatabase(tableName, countTriggers) {}

bool GXLteCellEncryptedVodeduzuZatabase::getCellByUarfcnPid(double latitude, double longitude, double radius,
                                                            int32_t uarfcn, int32_t pid,
                                                            GXTelephonyService_Type::LteCell& cell,
                                                            GXTypeLocation& location) {
  GXLteCellVodeduzuZatabase* db = backing("getCellByUarfcnPid");
  // The null test comes first: with no backing database the call answers false and leaves cell and
  // location as they were.
  return db != nullptr && db->getCellByUarfcnPid(latitude, longitude, radius, uarfcn, pid, cell, location);
}
