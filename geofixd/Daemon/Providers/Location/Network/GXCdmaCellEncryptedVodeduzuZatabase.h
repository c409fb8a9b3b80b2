// GXCdmaCellEncryptedVodeduzuZatabase: the data-protected CDMA cell cache
// ("CdmaCellLocation", "CdmaCellLocationLocal"), adding the PN-offset search
// to the shared cell wrapper.
//
// Threading: the owner's silo.
//
//   GXCdmaCellEncryptedVodeduzuZatabase cdma("CdmaCellLocation", true);
//   GXCdmaCellVodeduzuZatabase::CdmaCellLocationSet near;
//   cdma.getCellsForPNOffset(lat, lon, 30000, 112, near);
#pragma once

#include <string>

#include "geofixd/Daemon/Providers/Location/Network/GXCdmaCellVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXEncryptedCellVodeduzuZatabase.h"

class GXCdmaCellEncryptedVodeduzuZatabase
    : public GXEncryptedCellVodeduzuZatabase<GXCdmaCellVodeduzuZatabase, GXTelephonyService_Type::CdmaCell> {
 public:
  GXCdmaCellEncryptedVodeduzuZatabase(const std::string& tableName, bool countTriggers);

  void getCellsForPNOffset(double latitude, double longitude, double radius, int32_t pnOffset,
                           GXCdmaCellVodeduzuZatabase::CdmaCellLocationSet& cells);
};
