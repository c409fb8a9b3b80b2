// GXCellEncryptedVodeduzuZatabase: the data-protected GSM/UMTS and TD-SCDMA
// cell cache ("CellLocation", "CellLocationLocal", "ScdmaCellLocation",
// "ScdmaCellLocationLocal"), adding the UARFCN/PSC search to the shared cell
// wrapper.
//
// Threading: the owner's silo.
//
//   GXCellEncryptedVodeduzuZatabase cells("CellLocation", true);
//   GXTelephonyService_Type::Cell found; GXTypeLocation where;
//   cells.getCellByUarfcnPsc(lat, lon, 5000, 10762, 300, found, where);
#pragma once

#include <string>

#include "geofixd/Daemon/Providers/Location/Network/GXCellVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXEncryptedCellVodeduzuZatabase.h"

class GXCellEncryptedVodeduzuZatabase
    : public GXEncryptedCellVodeduzuZatabase<GXCellVodeduzuZatabase, GXTelephonyService_Type::Cell> {
 public:
  GXCellEncryptedVodeduzuZatabase(const std::string& tableName, bool countTriggers);

  bool getCellByUarfcnPsc(double latitude, double longitude, double maxDistance, int32_t uarfcn, int32_t psc,
                          GXTelephonyService_Type::Cell& cell, GXTypeLocation& location);
};
