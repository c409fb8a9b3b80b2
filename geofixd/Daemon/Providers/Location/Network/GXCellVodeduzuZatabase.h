// GXCellVodeduzuZatabase: the location cache of GSM/UMTS and TD-SCDMA cells
// ("CellLocation", "CellLocationLocal", "ScdmaCellLocation",
// "ScdmaCellLocationLocal").
//
// One row per cell identity (MCC, MNC, LAC, CI, UARFCN, PSC: one composite
// primary key) followed by the location columns; bounding boxes always. A row
// with CI -1 stands for a location area. Nearby results are keyed by a GSM
// GXCell of MCC, MNC, LAC and CI, so rows that differ only in UARFCN or PSC
// share one entry.
//
// Writing a cell is one savepoint: the key row, then its location by ROWID;
// a failed step undoes both and answers false.
//
// Threading: as GXVodeduzuZatabase (the owner's silo).
//
//   GXCellVodeduzuZatabase cache("CellLocation", properties, -1);
//   cache.setLocation(cell, fix);
//   std::map<GXCell, GXTypeLocation> near;
//   cache.getNearbyCells(lat, lon, 2000, near);
#pragma once

#include <map>
#include <string>

#include "geofixd/Daemon/Providers/Location/Network/GXCellLocationTable.h"
#include "geofixd/Shared/GXCell.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"

class GXCellVodeduzuZatabase : public GXCellLocationTable<GXTelephonyService_Type::Cell, GXTelephonyService_Type::kRatGSM> {
 public:

  GXCellVodeduzuZatabase(const std::string& tableName, const GXSqliteDatabase::SqliteProperties& properties,
                         double ageLimit);

  bool getLocation(const GXTelephonyService_Type::Cell& cell, int64_t& rowId);
  bool getLocation(const GXTelephonyService_Type::Cell& cell, GXTypeLocation& location);
  bool setLocation(const GXTelephonyService_Type::Cell& cell, const GXTypeLocation& location);
  bool clearLocation(const GXTelephonyService_Type::Cell& cell);
  bool getCellAndLocation(int64_t rowId, GXTelephonyService_Type::Cell& cell, GXTypeLocation& location) override;

  bool getCellByUarfcnPsc(double latitude, double longitude, double maxDistance, int32_t uarfcn, int32_t psc,
                          GXTelephonyService_Type::Cell& cell, GXTypeLocation& location);

  using GXVodeduzuZatabase::clearLocation;
  using GXVodeduzuZatabase::getLocation;
  using GXVodeduzuZatabase::setLocation;

 private:

  GXDistanceCalc fDistanceCalc;
};
