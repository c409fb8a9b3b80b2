// GXCdmaCellVodeduzuZatabase: the location cache of CDMA cells
// ("CdmaCellLocation", "CdmaCellLocationLocal").
//
// One row per identity (MCC, SID, NID, BSID, ZONEID, BANDCLASS, CHANNEL,
// PNOFFSET: one composite primary key) followed by the location columns;
// bounding boxes always. BSID -1 stands for a whole area. Nearby results are
// keyed by a CDMA1x GXCell. getCellsForPNOffset lists every base station
// with a PN offset within a distance, for the CDMA centroid.
//
// Writing a cell is one savepoint (key row, then location by ROWID); a
// failed step undoes both and answers false.
//
// Threading: as GXVodeduzuZatabase (the owner's silo).
//
//   GXCdmaCellVodeduzuZatabase cache("CdmaCellLocation", properties, -1);
//   GXCdmaCellVodeduzuZatabase::CdmaCellLocationSet found;
//   cache.getCellsForPNOffset(lat, lon, 20000, 112, found);
#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>

#include "geofixd/Daemon/Providers/Location/Network/GXCellLocationTable.h"
#include "geofixd/Shared/GXCell.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"

class GXCdmaCellVodeduzuZatabase : public GXCellLocationTable<GXTelephonyService_Type::CdmaCell, GXTelephonyService_Type::kRatCDMA1x> {
 public:
  // Appended in order; one cell may appear twice when filled twice.
  using CdmaCellLocationSet = std::list<std::pair<GXTelephonyService_Type::CdmaCell, GXTypeLocation>>;

  GXCdmaCellVodeduzuZatabase(const std::string& tableName, const GXSqliteDatabase::SqliteProperties& properties,
                             double ageLimit);
  ~GXCdmaCellVodeduzuZatabase() override;

  bool getLocation(const GXTelephonyService_Type::CdmaCell& cell, int64_t& rowId);
  bool getLocation(const GXTelephonyService_Type::CdmaCell& cell, GXTypeLocation& location);
  bool hasLocation(const GXTelephonyService_Type::CdmaCell& cell);
  bool setLocation(const GXTelephonyService_Type::CdmaCell& cell, const GXTypeLocation& location);
  bool clearLocation(const GXTelephonyService_Type::CdmaCell& cell);
  bool getCell(int64_t rowId, GXTelephonyService_Type::CdmaCell& cell);
  bool getCellAndLocation(int64_t rowId, GXTelephonyService_Type::CdmaCell& cell, GXTypeLocation& location) override;

  void getCellsForPNOffset(double latitude, double longitude, double radius, int32_t pnOffset,
                           CdmaCellLocationSet& cells);
  void print();

  using GXVodeduzuZatabase::clearLocation;
  using GXVodeduzuZatabase::getLocation;
  using GXVodeduzuZatabase::setLocation;

 private:
  bool readCell(int64_t rowId, GXTelephonyService_Type::CdmaCell& cell, GXTypeLocation* location);

};
