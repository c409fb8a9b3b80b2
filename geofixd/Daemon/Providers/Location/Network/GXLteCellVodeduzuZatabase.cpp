/*
 * Stores LTE cells with their locations in one table. A cell is written with six columns but
 * looked up by four, and the newest matching row wins; lookups by row id go through readCell.
 * Values are bound and read by position, so a column list, its placeholders and its values have to
 * change together.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXLteCellVodeduzuZatabase.h"

#include <sqlite3.h>

#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"
#include "geofixd/Shared/GXSqliteStatement.h"

namespace {
// A function despite its constant-like name: it builds the list anew for each constructor call.
// The SQL below spells the column names again, so a renamed column must change there too.
std::vector<GXSqliteDatabase::ColumnInfo> kColumns() {
  return GXVodeduzuZatabase::locationTableColumns({{"MCC", 1, true, false},
                                                   {"MNC", 1, true, false},
                                                   {"TAC", 1, true, false},
                                                   {"CI", 1, true, false},
                                                   {"UARFCN", 1, true, false},
                                                   {"PID", 1, true, false}});
}
}  // namespace

GXLteCellVodeduzuZatabase::GXLteCellVodeduzuZatabase(const std::string& tableName,
                                                     const GXSqliteDatabase::SqliteProperties& properties,
                                                     double ageLimit)
    : GXCellLocationTable(tableName, properties, ageLimit, kColumns()) {}

bool GXLteCellVodeduzuZatabase::getLocation(const GXTelephonyService_Type::LteCell& cell, int64_t& rowId) {
  bool bindFailed = false;
  // Rows that differ only in UARFCN or PID: the newest answer counts.
  const bool found = findRowId("SELECT ROWID FROM " + fTableName +
                                   " WHERE MCC=? AND MNC=? AND TAC=? AND CI=? ORDER BY Timestamp DESC LIMIT 1",
                               {cell.MCC, cell.MNC, cell.TAC, cell.CI}, rowId, bindFailed);
  // The separate flag keeps a cell that is merely absent from being logged as an error.
  if (bindFailed) GXLOG_ERROR("CELL_LOC: failed to bind %s\n", cell.toString().c_str());
  return found;
}

bool GXLteCellVodeduzuZatabase::getLocation(const GXTelephonyService_Type::LteCell& cell, GXTypeLocation& location) {
  // Uses the same filter and order as the row id lookup above. Changed alone, it could return a
  // different row from the one clearLocation removes.
  if (!readLocationByKey(fSelectLocationStatement,
                         std::string("SELECT ") + kLocationColumnList + " FROM " + fTableName +
                             " WHERE MCC=? AND MNC=? AND TAC=? AND CI=? ORDER BY Timestamp DESC LIMIT 1",
                         {cell.MCC, cell.MNC, cell.TAC, cell.CI}, "CELL_LOC: failed to bind " + cell.toString(),
                         location))
    return false;
  // Set after the read, so these two fields do not depend on what the read left in them. A CI of
  // -1 names no single cell: TAC 9 with CI -1 is marked kGXLocationTypeLAC, TAC 9 with CI 5
  // kGXLocationTypeCell.
  location.type = cell.CI == -1 ? kGXLocationTypeLAC : kGXLocationTypeCell;
  location.integrity = kGXLocationIntegrityMedium;
  return true;
}

bool GXLteCellVodeduzuZatabase::hasLocation(const GXTelephonyService_Type::LteCell& cell) {
  GXTypeLocation scratch;
  return getLocation(cell, scratch);
}

bool GXLteCellVodeduzuZatabase::setLocation(const GXTelephonyService_Type::LteCell& cell,
                                            const GXTypeLocation& location) {
  // OR REPLACE deletes a row that conflicts on a unique key and inserts a new one, so a row id
  // kept from before the call may no longer exist.
  return writeKeyAndLocation(
      fInsertStatement,
      "INSERT OR REPLACE INTO " + fTableName + " (MCC, MNC, TAC, CI, UARFCN, PID) VALUES (?, ?, ?, ?, ?, ?)",
      {cell.MCC, cell.MNC, cell.TAC, cell.CI, cell.UARFCN, cell.PID}, "CELL_LOC: failed to bind " + cell.toString(),
      location, true, [&](int64_t rowId) {
        // The cast matches %lld, since int64_t is plain long on some platforms.
        GXLOG("Generic", kGXLogStatus, "CELL_CEN: adding cell, %s, rowid, %lld\n", cell.toString().c_str(),
              static_cast<long long>(rowId));
      });
}

bool GXLteCellVodeduzuZatabase::clearLocation(const GXTelephonyService_Type::LteCell& cell) {
  int64_t rowId = 0;
  // The && keeps the initial 0 from being used as a row id when the lookup fails. The qualified
  // name selects the base class's removal by row id.
  return getLocation(cell, rowId) && GXVodeduzuZatabase::clearLocation(rowId);
}

bool GXLteCellVodeduzuZatabase::readCell(int64_t rowId, GXTelephonyService_Type::LteCell& cell,
                                         GXTypeLocation* location) {
  std::string sql = "SELECT MCC, MNC, TAC, CI";
  if (location != nullptr) sql += std::string(", ") + kLocationColumnList;
  auto statement = database().newStatement(sql + " FROM " + fTableName + " WHERE ROWID = ?");
  sqlite3_stmt* s = statement->get();
  if (!GXSqliteDatabase::bind(s, 1, rowId)) {
    GXLOG_ERROR("could not bind\n");
    return false;
  }
  // The outputs are assigned only once a row has been found, so on false both keep the caller's
  // values. UARFCN and PID are not selected and stay as they were in cell.
  if (GXSqlite3StepWithTransaction(s) != SQLITE_ROW) return false;
  cell.MCC = sqlite3_column_int(s, 0);
  cell.MNC = sqlite3_column_int(s, 1);
  cell.TAC = sqlite3_column_int(s, 2);
  cell.CI = sqlite3_column_int(s, 3);
  // Result columns count from 0, while bound parameters count from 1. The four cell columns take 0
  // to 3, so the location list starts at 4; another cell column in the SELECT would shift it.
  if (location != nullptr) readLocationColumns(s, 4, *location);
  return true;
}

bool GXLteCellVodeduzuZatabase::getCell(int64_t rowId, GXTelephonyService_Type::LteCell& cell) {
  // The null pointer leaves the location columns out of the query altogether.
  return readCell(rowId, cell, nullptr);
}

bool GXLteCellVodeduzuZatabase::getCellAndLocation(int64_t rowId, GXTelephonyService_Type::LteCell& cell,
                                                   GXTypeLocation& location) {
  return readCell(rowId, cell, &location);
}

bool GXLteCellVodeduzuZatabase::getCellByUarfcnPid(double, double, double, int32_t, int32_t,
                                                   GXTelephonyService_Type::LteCell&, GXTypeLocation&) {
  // The encrypted wrapper forwards its lookup here, so a caller that tries it on LTE shows up in
  // the log.
  GXLOG_ERROR("why is this function called?\n");
  return false;
}
