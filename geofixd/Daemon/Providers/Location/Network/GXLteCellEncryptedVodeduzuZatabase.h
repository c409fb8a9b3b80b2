// GXLteCellEncryptedVodeduzuZatabase: the data-protected LTE cell cache
// ("LteCellLocation", "LteCellLocationLocal") over the shared cell wrapper.
//
// Threading: the owner's silo.
//
//   GXLteCellEncryptedVodeduzuZatabase lte("LteCellLocation", true);
//   lte.setLocation(lteCell, fix);
#pragma once

#include <string>

#include "geofixd/Daemon/Providers/Location/Network/GXEncryptedCellVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXLteCellVodeduzuZatabase.h"

class GXLteCellEncryptedVodeduzuZatabase
    : public GXEncryptedCellVodeduzuZatabase<GXLteCellVodeduzuZatabase, GXTelephonyService_Type::LteCell> {
 public:
  GXLteCellEncryptedVodeduzuZatabase(const std::string& tableName, bool countTriggers);

  // Always false (not supported for LTE), the outputs untouched.
  bool getCellByUarfcnPid(double latitude, double longitude, double radius, int32_t uarfcn, int32_t pid,
                          GXTelephonyService_Type::LteCell& cell, GXTypeLocation& location);
};
