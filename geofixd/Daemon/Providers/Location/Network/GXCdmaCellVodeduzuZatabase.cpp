/*
 * Stores and finds CDMA cell locations in one SQLite table. Calls that take a cell match all eight
 * key columns, while calls that take a ROWID go through readCell, which rebuilds the cell from the
 * row. The column list, the select list and readKey describe the same eight columns by position,
 * so they must change together. The PN-offset search and print walk rows directly and use the same
 * key reader.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXCdmaCellVodeduzuZatabase.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>

#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXSqlite3StepWithTransaction.h"
#include "geofixd/Shared/GXSqliteStatement.h"

namespace {
// The order here is also the order of the primary key, and it matches kKeySelect and the values
// bound in each WHERE and INSERT. The base constructor creates the table from this list, with the
// location columns after the key.
std::vector<GXSqliteDatabase::ColumnInfo> kColumns() {
  return GXVodeduzuZatabase::locationTableColumns({{"MCC", 1, true, false},
                                                   {"SID", 1, true, false},
                                                   {"NID", 1, true, false},
                                                   {"BSID", 1, true, false},
                                                   {"ZONEID", 1, true, false},
                                                   {"BANDCLASS", 1, true, false},
                                                   {"CHANNEL", 1, true, false},
                                                   {"PNOFFSET", 1, true, false}});
}
// Used for reading and for inserting. A column's place fixes its index in readKey: CHANNEL is
// seventh, so it is read at first + 6.
constexpr const char* kKeySelect = "MCC, SID, NID, BSID, ZONEID, BANDCLASS, CHANNEL, PNOFFSET";

// Text for log messages only. It also carries MNC, which is not a key column, so it shows nine
// numbers rather than eight.
std::string keyText(const GXTelephonyService_Type::CdmaCell& c) {
  char text[200];
  // Nine ints of at most 11 characters, eight spaces and the terminator come to 108 bytes, well
  // within the buffer.
  std::snprintf(text, sizeof text, "%d %d %d %d %d %d %d %d %d", c.MCC, c.MNC, c.SID, c.NID, c.BSID, c.ZONEID,
                c.BANDCLASS, c.CHANNEL, c.PNOFFSET);
  return text;
}

// The key columns in kKeySelect's order, from column `first` on.
void readKey(sqlite3_stmt* s, GXTelephonyService_Type::CdmaCell& cell, int first = 0) {
  // `first` skips columns selected ahead of the key: print selects ROWID first and passes 1, so
  // MCC comes from column 1 and PNOFFSET from column 8.
  cell.MCC = sqlite3_column_int(s, first + 0);
  cell.SID = sqlite3_column_int(s, first + 1);
  cell.NID = sqlite3_column_int(s, first + 2);
  cell.BSID = sqlite3_column_int(s, first + 3);
  cell.ZONEID = sqlite3_column_int(s, first + 4);
  cell.BANDCLASS = sqlite3_column_int(s, first + 5);
  cell.CHANNEL = sqlite3_column_int(s, first + 6);
  cell.PNOFFSET = sqlite3_column_int(s, first + 7);
}
}  // namespace

GXCdmaCellVodeduzuZatabase::GXCdmaCellVodeduzuZatabase(const std::string& tableName,
                                                       const GXSqliteDatabase::SqliteProperties& properties,
                                                       double ageLimit)
    : GXCellLocationTable(tableName, properties, ageLimit, kColumns()) {}

GXCdmaCellVodeduzuZatabase::~GXCdmaCellVodeduzuZatabase() {
  GXLOG("Generic", kGXLogStatus, "Delete GXCdmaCellVodeduzuZatabase\n");
}

// Finds the row by its full key. A cell that differs only in CHANNEL or PNOFFSET is a different
// row and is not found.
bool GXCdmaCellVodeduzuZatabase::getLocation(const GXTelephonyService_Type::CdmaCell& cell, int64_t& rowId) {
  bool bindFailed = false;
  const bool found = findRowId("SELECT ROWID FROM " + fTableName +
                                   " WHERE MCC=? AND SID=? AND NID=? AND BSID=? AND ZONEID=? AND BANDCLASS=? AND "
                                   "CHANNEL=? AND PNOFFSET=?",
                               {cell.MCC, cell.SID, cell.NID, cell.BSID, cell.ZONEID, cell.BANDCLASS, cell.CHANNEL,
                                cell.PNOFFSET},
                               rowId, bindFailed);
  // A failed bind is logged apart from a plain miss, which answers false without a message here.
  if (bindFailed) GXLOG_ERROR("GET could not bind %s\n", keyText(cell).c_str());
  return found;
}

bool GXCdmaCellVodeduzuZatabase::getLocation(const GXTelephonyService_Type::CdmaCell& cell,
                                             GXTypeLocation& location) {
  // The statement is kept in a member between calls. That works because its text depends only on
  // the table name, which stays the same for the object's life; the key values are bound anew.
  if (!readLocationByKey(fSelectLocationStatement,
                         std::string("SELECT ") + kLocationColumnList + " FROM " + fTableName +
                             " WHERE MCC=? AND SID=? AND NID=? AND BSID=? AND ZONEID=? AND BANDCLASS=? AND CHANNEL=? "
                             "AND PNOFFSET=?",
                         {cell.MCC, cell.SID, cell.NID, cell.BSID, cell.ZONEID, cell.BANDCLASS, cell.CHANNEL,
                          cell.PNOFFSET},
                         "GET could not bind " + keyText(cell), location))
    return false;
  // Type and integrity are set here after the read, not taken from the caller's earlier value.
  // BSID -1 gives the area type and any other BSID, 0 included, gives the cell type.
  location.type = cell.BSID == -1 ? kGXLocationTypeLAC : kGXLocationTypeCell;
  location.integrity = kGXLocationIntegrityMedium;
  return true;
}

bool GXCdmaCellVodeduzuZatabase::hasLocation(const GXTelephonyService_Type::CdmaCell& cell) {
  GXTypeLocation scratch;
  // Runs the full location read and drops the result, so a cell counts as present exactly when
  // getLocation would answer true for it.
  return getLocation(cell, scratch);
}

bool GXCdmaCellVodeduzuZatabase::setLocation(const GXTelephonyService_Type::CdmaCell& cell,
                                             const GXTypeLocation& location) {
  // The eight values must follow kKeySelect's order. REPLACE removes a row with the same key and
  // inserts a fresh one, so the cell gets a new ROWID and one remembered from before the write no
  // longer finds it.
  return writeKeyAndLocation(
      fInsertStatement,
      "INSERT OR REPLACE INTO " + fTableName + " (" + kKeySelect + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {cell.MCC, cell.SID, cell.NID, cell.BSID, cell.ZONEID, cell.BANDCLASS, cell.CHANNEL, cell.PNOFFSET},
      "SET could not bind " + keyText(cell), location, false);
}

bool GXCdmaCellVodeduzuZatabase::clearLocation(const GXTelephonyService_Type::CdmaCell& cell) {
  int64_t rowId = 0;
  // The key is turned into a ROWID first, and the base class removes by that. An unknown cell
  // stops at the lookup and answers false with nothing removed.
  return getLocation(cell, rowId) && GXVodeduzuZatabase::clearLocation(rowId);
}

// Shared body of getCell and getCellAndLocation: a null `location` leaves the location columns out
// of both the query and the read.
bool GXCdmaCellVodeduzuZatabase::readCell(int64_t rowId, GXTelephonyService_Type::CdmaCell& cell,
                                          GXTypeLocation* location) {
  std::string sql = std::string("SELECT ") + kKeySelect;
  if (location != nullptr) sql += std::string(", ") + kLocationColumnList;
  auto statement = database().newStatement(sql + " FROM " + fTableName + " WHERE ROWID = ?");
  sqlite3_stmt* s = statement->get();
  if (!GXSqliteDatabase::bind(s, 1, rowId)) {
    GXLOG_ERROR("could not bind\n");
    return false;
  }
  // Cleared before the step, so a ROWID with no row leaves a default cell rather than the caller's
  // old values. A failed bind returns earlier and leaves `cell` as it was.
  cell = GXTelephonyService_Type::CdmaCell{};
  if (GXSqlite3StepWithTransaction(s) != SQLITE_ROW) return false;
  readKey(s, cell);
  // The key takes result columns 0 to 7, so the location starts at 8. Adding a key column moves
  // this index, here and in getCellsForPNOffset.
  if (location != nullptr) readLocationColumns(s, 8, *location);
  GXLOG("Generic", kGXLogStatus, location != nullptr ? "getCellAndLocation SID %d NID %d\n" : "getCell SID %d NID %d\n",
        cell.SID, cell.NID);
  return true;
}

bool GXCdmaCellVodeduzuZatabase::getCell(int64_t rowId, GXTelephonyService_Type::CdmaCell& cell) {
  return readCell(rowId, cell, nullptr);
}

bool GXCdmaCellVodeduzuZatabase::getCellAndLocation(int64_t rowId, GXTelephonyService_Type::CdmaCell& cell,
                                                    GXTypeLocation& location) {
  return readCell(rowId, cell, &location);
}

void GXCdmaCellVodeduzuZatabase::getCellsForPNOffset(double latitude, double longitude, double radius,
                                                     int32_t pnOffset, CdmaCellLocationSet& cells) {
  // The positive tests keep out area rows (BSID -1) and cells without a usable SID or NID. No
  // bounding box is used: each row with this PN offset is read and measured below.
  auto statement = database().newStatement(std::string("SELECT ") + kKeySelect + ", " + kLocationColumnList + " FROM " +
                                           fTableName + " WHERE SID>0 AND NID>0 AND BSID>0 AND PNOFFSET=?");
  sqlite3_stmt* s = statement->get();
  GXLOG("Generic", kGXLogStatus, "CELL_CEN: fSelectCellLocationForPNOffset = %s\n", statement->sql().c_str());
  if (!GXSqliteDatabase::bind(s, 1, pnOffset)) {
    GXLOG_ERROR("CELL_CEN: failed to bind pnoffset %d\n", pnOffset);
    return;
  }
  // The list may already hold cells from an earlier call, so isFound in the last log line compares
  // sizes instead of testing for an empty list.
  const size_t before = cells.size();
  std::pair<GXTelephonyService_Type::CdmaCell, GXTypeLocation> pair;
  while (GXSqlite3StepWithTransaction(s) == SQLITE_ROW) {
    readKey(s, pair.first);
    readLocationColumns(s, 8, pair.second);
    const double distance = GXDistanceCalc::distanceBetween(latitude, longitude, pair.second.coordinate.latitude,
                                                            pair.second.coordinate.longitude);
    // Written as a negated <= so that a NaN distance is skipped as well; `distance > radius` would
    // let it through. A cell exactly at the radius is kept.
    if (!(distance <= radius)) continue;
    GXLOG("Generic", kGXLogStatus, "CELL_CEN: picked, distance, %.1lf, cell, %s, location, %s\n", distance,
          pair.first.toString().c_str(), GXTypeLocationDescription(pair.second).c_str());
    // The list takes a copy, so `pair` can be refilled for the next row.
    cells.push_back(pair);
  }
  GXLOG("Generic", kGXLogStatus, "CELL_CEN: fetched pnoffset, %d, isFound, %d, total_cells, %zu\n", pnOffset,
        cells.size() > before ? 1 : 0, cells.size());
}

void GXCdmaCellVodeduzuZatabase::print() {
  // Rows are gathered first, and the inner block ends the scan's statement before the second loop
  // runs a location query for each ROWID.
  std::vector<std::pair<int64_t, GXTelephonyService_Type::CdmaCell>> rows;
  {
    auto statement = database().newStatement(std::string("SELECT ROWID, ") + kKeySelect + " FROM " + fTableName);
    sqlite3_stmt* s = statement->get();
    while (GXSqlite3StepWithTransaction(s) == SQLITE_ROW) {
      GXTelephonyService_Type::CdmaCell cell;
      readKey(s, cell, 1);
      rows.emplace_back(sqlite3_column_int64(s, 0), cell);
    }
  }
  int i = 0;
  for (const auto& [rowId, c] : rows) {
    GXTypeLocation location;
    if (GXVodeduzuZatabase::getLocation(rowId, location)) {
      GXLOG("Generic", kGXLogStatus,
            "%d,MCC,%d,SID,%d,NID,%d,BSID,%d,ZONEID,%d,BANDCLASS,%d,CHANNEL,%d,PNOFFSET,%d,Timestamp,%.3f,Pos,1,%+.8f,"
            "%+.8f,Accuracy,%.2f,Confidence,%d,\n",
            i, c.MCC, c.SID, c.NID, c.BSID, c.ZONEID, c.BANDCLASS, c.CHANNEL, c.PNOFFSET, location.timestamp,
            location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy,
            location.confidence);
    } else {
      GXLOG_ERROR("could not get location for cell\n");
    }
    // Counts failed rows too, so the printed index is the row's place in the scan and may have
    // gaps.
    ++i;
  }
}
