#include "geofixd/Daemon/Providers/Location/Network/GXCellVodeduzuZatabase.h"

#include <sqlite3.h>

#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"
#include "geofixd/Shared/GXSqliteStatement.h"

namespace {
std::vector<GXSqliteDatabase::ColumnInfo> kColumns() {
  return GXVodeduzuZatabase::locationTableColumns({{"MCC", 1, true, false},
                                                   {"MNC", 1, true, false},
                                                   {"LAC", 1, true, false},
                                                   {"CI", 1, true, false},
                                                   {"UARFCN", 1, true, false},
                                                   {"PSC", 1, true, false}});
}
}  // namespace

GXCellVodeduzuZatabase::GXCellVodeduzuZatabase(const std::string& tableName,
                                               const GXSqliteDatabase::SqliteProperties& properties, double ageLimit)
    : GXCellLocationTable(tableName, properties, ageLimit, kColumns()) {}

bool GXCellVodeduzuZatabase::getLocation(const GXTelephonyService_Type::Cell& cell, int64_t& rowId) {
  bool bindFailed = false;
  const bool found = findRowId(
      "SELECT ROWID FROM " + fTableName + " WHERE MCC = ? AND MNC = ? AND LAC = ? AND CI = ? AND UARFCN = ? AND PSC = ?",
      {cell.MCC, cell.MNC, cell.LAC, cell.CI, cell.UARFCN, cell.PSC}, rowId, bindFailed);
  if (bindFailed) GXLOG_ERROR("failed to bind %s\n", cell.toString().c_str());
  return found;
}

bool GXCellVodeduzuZatabase::getLocation(const GXTelephonyService_Type::Cell& cell, GXTypeLocation& location) {
  // One cached statement from key to location: the ROWID is not needed here.
  if (!readLocationByKey(fSelectLocationStatement,
                         std::string("SELECT ") + kLocationColumnList + " FROM " + fTableName +
                             " WHERE MCC = ? AND MNC = ? AND LAC = ? AND CI = ? AND UARFCN = ? AND PSC = ?",
                         {cell.MCC, cell.MNC, cell.LAC, cell.CI, cell.UARFCN, cell.PSC},
                         "failed to bind " + cell.toString(), location))
    return false;
  location.type = cell.CI == -1 ? kGXLocationTypeLAC : kGXLocationTypeCell;
  location.integrity = kGXLocationIntegrityMedium;
  return true;
}

bool GXCellVodeduzuZatabase::setLocation(const GXTelephonyService_Type::Cell& cell, const GXTypeLocation& location) {
  return writeKeyAndLocation(fInsertStatement,
                             "INSERT OR REPLACE INTO " + fTableName +
                                 " (MCC, MNC, LAC, CI, UARFCN, PSC) VALUES (?, ?, ?, ?, ?, ?)",
                             {cell.MCC, cell.MNC, cell.LAC, cell.CI, cell.UARFCN, cell.PSC}, "failed to bind " + cell.toString(),
                             location, true);
}

bool GXCellVodeduzuZatabase::clearLocation(const GXTelephonyService_Type::Cell& cell) {
  int64_t rowId = 0;
  return getLocation(cell, rowId) && GXVodeduzuZatabase::clearLocation(rowId);
}

bool GXCellVodeduzuZatabase::getCellAndLocation(int64_t rowId, GXTelephonyService_Type::Cell& cell,
                                                GXTypeLocation& location) {
  auto statement = database().newStatement(std::string("SELECT MCC, MNC, LAC, CI, ") + kLocationColumnList + " FROM " +
                                           fTableName + " WHERE ROWID = ?");
  sqlite3_stmt* s = statement->get();
  if (!GXSqliteDatabase::bind(s, 1, rowId)) {
    GXLOG_ERROR("could not bind\n");
    return false;
  }
  if (GXSqlite3StepWithTransaction(s) != SQLITE_ROW) return false;
  cell.MCC = sqlite3_column_int(s, 0);
  cell.MNC = sqlite3_column_int(s, 1);
  cell.LAC = sqlite3_column_int(s, 2);
  cell.CI = sqlite3_column_int(s, 3);
  readLocationColumns(s, 4, location);
  return true;
}

bool GXCellVodeduzuZatabase::getCellByUarfcnPsc(double latitude, double longitude, double maxDistance,
                                                int32_t uarfcn, int32_t psc, GXTelephonyService_Type::Cell& cell,
                                                GXTypeLocation& location) {
  auto statement = database().newStatement(std::string("SELECT MCC, MNC, LAC, CI, UARFCN, PSC, ") + kLocationColumnList +
                                           " FROM " + fTableName +
                                           " WHERE MCC > 0 AND MNC > 0 AND LAC > 0 AND CI > 0 AND UARFCN = ? AND PSC = ?");
  sqlite3_stmt* s = statement->get();
  GXLOG("Generic", kGXLogStatus, "CELL_CEN: fSelectByUarfcnPsc = %s\n", statement->sql().c_str());
  if (s == nullptr) {
    GXLOG_ERROR("CELL_CEN: where is my fSelectByUarfcnPsc %p\n", static_cast<void*>(s));
    return false;
  }
  const bool uarfcnBound = GXSqliteDatabase::bind(s, 1, uarfcn);
  const bool pscBound = GXSqliteDatabase::bind(s, 2, psc);
  if (!uarfcnBound || !pscBound) {
    GXLOG_ERROR("CELL_CEN: failed to bind uarfcn / psc %d %d\n", uarfcn, psc);
    return false;
  }
  double bestDistance = -1;
  GXTelephonyService_Type::Cell bestCell;
  GXTypeLocation bestLocation;
  while (GXSqlite3StepWithTransaction(s) == SQLITE_ROW) {
    const double distance = fDistanceCalc.calculateHorizontalDistance(latitude, longitude, sqlite3_column_double(s, 7),
                                                                      sqlite3_column_double(s, 8), 0);
    if (bestDistance >= 0 && !(distance <= bestDistance)) continue;
    bestDistance = distance;
    bestCell.MCC = sqlite3_column_int(s, 0);
    bestCell.MNC = sqlite3_column_int(s, 1);
    bestCell.LAC = sqlite3_column_int(s, 2);
    bestCell.CI = sqlite3_column_int(s, 3);
    bestCell.UARFCN = sqlite3_column_int(s, 4);
    bestCell.PSC = sqlite3_column_int(s, 5);
    bestCell.RSCP = -1;
    bestCell.ECN0 = -1;
    bestLocation = GXTypeLocation{};
    readLocationColumns(s, 6, bestLocation);
  }
  const bool found = bestDistance >= 0 && bestDistance < maxDistance;
  if (found) {
    GXLOG("Generic", kGXLogStatus, "CELL_CEN: picked, distance, %.1lf, cell, %s, location, %s\n", bestDistance,
          bestCell.toString().c_str(), GXTypeLocationDescription(bestLocation).c_str());
    cell = bestCell;
    location = bestLocation;
  } else {
    GXLOG("Generic", kGXLogStatus, "CELL_CEN: unfound uarfcn, distance, %.1lf, cell, %s, location, %s\n", bestDistance,
          bestCell.toString().c_str(), GXTypeLocationDescription(bestLocation).c_str());
  }
  GXLOG("Generic", kGXLogStatus, "CELL_CEN: fetched uarfcn, %d, psc, %d, isFound, %d\n", uarfcn, psc, found ? 1 : 0);
  return found;
}
