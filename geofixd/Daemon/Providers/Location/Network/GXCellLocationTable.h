// GXCellLocationTable<Record, Rat>: what the GSM/UMTS, CDMA and LTE cell
// caches share over GXVodeduzuZatabase: the table name, creating the table
// (key columns, then the location columns) when the connection is open, the
// cached statements of the keyed write and read, and the three area searches,
// whose results are keyed by a GXCell of technology Rat built from the
// columns each cache reads back.
//
// Threading: as GXVodeduzuZatabase (the owner's silo).
//
//   class GXLteCellVodeduzuZatabase
//       : public GXCellLocationTable<GXTelephonyService_Type::LteCell, GXTelephonyService_Type::kRatLTE> { ... };
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Network/GXVodeduzuZatabase.h"
#include "geofixd/Shared/GXCell.h"
#include "geofixd/Shared/GXLogInterface.h"

template <class Record, int32_t Rat>
class GXCellLocationTable : public GXVodeduzuZatabase {
 public:
  using CellMap = std::map<GXCell, GXTypeLocation>;

  std::string getTableName() const override { return fTableName; }

  // Reads the row's key columns into `cell` (the cache's own choice of
  // columns) and its location.
  virtual bool getCellAndLocation(int64_t rowId, Record& cell, GXTypeLocation& location) = 0;

  void getNearbyCellsForLac(double latitude, double longitude, double radius, const GXCell& lacCell, CellMap& cells) {
    collect(latitude, longitude, radius,
            [&](const GXCell& cell) { return !lacCell.isValid() || lacCell.lacMatches(cell); }, cells);
  }
  // Every row near the point, areas included.
  void getNearbyCells(double latitude, double longitude, double radius, CellMap& cells) {
    getNearbyCellsForLac(latitude, longitude, radius, GXCell(), cells);
  }
  // The area rows near the point (no cell identity of their own).
  void getNearbyLacs(double latitude, double longitude, double radius, CellMap& cells) {
    collect(latitude, longitude, radius, [](const GXCell& cell) { return cell.hasUnknownCellId(); }, cells);
  }

 protected:
  GXCellLocationTable(const std::string& tableName, const GXSqliteDatabase::SqliteProperties& properties,
                      double ageLimit, const std::vector<GXSqliteDatabase::ColumnInfo>& columns)
      : GXVodeduzuZatabase(properties, ageLimit, true), fTableName(tableName) {
    if (!isValid()) {
      GXLOG("Generic", kGXLogWarning, "Database is not valid; not initializing\n");
      return;
    }
    database().createTableIfNecessary(fTableName.c_str(), columns.data(), nullptr, false);
    prepareStatements();
  }

  std::string fTableName;
  GXSqliteCachedStatement fInsertStatement;
  GXSqliteCachedStatement fSelectLocationStatement;

 private:
  // Reads each candidate of getNearbyRows into one scratch cell and location,
  // keeps it when isNearby and `keep` accept it; a later row with an equal
  // cell replaces an earlier one.
  void collect(double latitude, double longitude, double radius, const std::function<bool(const GXCell&)>& keep,
               CellMap& cells) {
    cells.clear();
    std::vector<int64_t> rows;
    getNearbyRows(latitude, longitude, radius, rows);
    Record scratch{};
    GXTypeLocation location;
    for (int64_t rowId : rows) {
      if (!getCellAndLocation(rowId, scratch, location)) continue;
      if (!isNearby(latitude, longitude, radius, location)) continue;
      const GXCell cell(scratch, Rat);
      if (keep(cell)) cells[cell] = location;
    }
  }
};
