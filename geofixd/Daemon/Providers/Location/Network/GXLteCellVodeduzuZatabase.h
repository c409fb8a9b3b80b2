// GXLteCellVodeduzuZatabase: the location cache of LTE cells
// ("LteCellLocation", "LteCellLocationLocal").
//
// One row per identity (MCC, MNC, TAC, CI, UARFCN, PID: one composite
// primary key) followed by the location columns; bounding boxes always. CI -1
// stands for a tracking area. Lookups by cell use MCC, MNC, TAC and CI only;
// when several rows share them (other UARFCN or PID) the newest Timestamp
// answers. Nearby results are keyed by an LTE GXCell.
//
// Writing a cell is one savepoint (key row, then location by ROWID); a
// failed step undoes both and answers false.
//
// Threading: as GXVodeduzuZatabase (the owner's silo).
//
//   GXLteCellVodeduzuZatabase cache("LteCellLocation", properties, -1);
//   cache.setLocation(lteCell, fix);
#pragma once

#include <map>
#include <string>

#include "geofixd/Daemon/Providers/Location/Network/GXCellLocationTable.h"
#include "geofixd/Shared/GXCell.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"

class GXLteCellVodeduzuZatabase : public GXCellLocationTable<GXTelephonyService_Type::LteCell, GXTelephonyService_Type::kRatLTE> {
 public:

  GXLteCellVodeduzuZatabase(const std::string& tableName, const GXSqliteDatabase::SqliteProperties& properties,
                            double ageLimit);

  bool getLocation(const GXTelephonyService_Type::LteCell& cell, int64_t& rowId);
  bool getLocation(const GXTelephonyService_Type::LteCell& cell, GXTypeLocation& location);
  bool hasLocation(const GXTelephonyService_Type::LteCell& cell);
  bool setLocation(const GXTelephonyService_Type::LteCell& cell, const GXTypeLocation& location);
  bool clearLocation(const GXTelephonyService_Type::LteCell& cell);
  // Only MCC, MNC, TAC and CI are read; the caller's other fields stay.
  bool getCell(int64_t rowId, GXTelephonyService_Type::LteCell& cell);
  bool getCellAndLocation(int64_t rowId, GXTelephonyService_Type::LteCell& cell, GXTypeLocation& location) override;

  // Not supported for LTE: always false, the outputs untouched.
  bool getCellByUarfcnPid(double latitude, double longitude, double radius, int32_t uarfcn, int32_t pid,
                          GXTelephonyService_Type::LteCell& cell, GXTypeLocation& location);

  using GXVodeduzuZatabase::clearLocation;
  using GXVodeduzuZatabase::getLocation;
  using GXVodeduzuZatabase::setLocation;

 private:
  bool readCell(int64_t rowId, GXTelephonyService_Type::LteCell& cell, GXTypeLocation* location);

};
