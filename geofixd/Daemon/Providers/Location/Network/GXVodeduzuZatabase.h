// GXVodeduzuZatabase: the base of every SQLite table whose rows pair a key with
// a location (the Wi-Fi and cell location caches, the harvest tables).
//
// A derived class names its table T and its key columns, creates T (key
// columns followed by kLocationColumns) when isValid(), maps its key to a
// ROWID and then calls prepareStatements. The base reads and writes the nine
// location columns by ROWID, keeps the optional R*Tree T+"Boxes" (one box per
// row, same ROWID, removed with the row by the trigger T+"DeleteBoundingBoxes";
// recursive triggers make an insert-or-replace take the old box along), reads
// the row count from T+"Counts" and purges rows by age.
//
// Contract:
// - Nothing throws; failures are false, 0 or an empty result and an ERROR
//   record. A read-only database never has boxes and refuses every clear.
// - Spatial lookups are two-stage: getNearbyRows gives the ROWIDs whose box
//   overlaps the circle's box (edges inclusive); isNearby confirms one by
//   distance (strictly below radius plus the row's own accuracy).
// - No lock of its own: use an instance from its owner's silo. Statements run
//   under the file mutex of GXSqliteDatabase.
//
//   class MyCache : public GXVodeduzuZatabase {
//     MyCache(props) : GXVodeduzuZatabase(props, -1, true) {
//       if (isValid()) { database().createTableIfNecessary("My", kColumns, nullptr, false); prepareStatements(); }
//     }
//     std::string getTableName() const override { return "My"; }
//   };
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Shared/GXCell.h"
#include "geofixd/Shared/GXSqliteCachedStatement.h"
#include "geofixd/Shared/GXSqliteDatabase.h"

struct sqlite3_stmt;

class GXVodeduzuZatabase {
 public:
  // "Timestamp" ... "Confidence", in column order, then a null.
  static const char* const kLocationColumnNames[10];
  // The same nine joined by ", ", for SELECT lists.
  static const char* const kLocationColumnList;
  // A derived table's column list: `before`, the nine location columns,
  // `after`, then the list end.
  static std::vector<GXSqliteDatabase::ColumnInfo> locationTableColumns(
      std::initializer_list<GXSqliteDatabase::ColumnInfo> before,
      std::initializer_list<GXSqliteDatabase::ColumnInfo> after = {});
  // Rows above which prepareStatements purges by age.
  static constexpr int kMaxRowsBeforePurge = 200000;
  // Rows whose accuracy is this or more are never near.
  static constexpr double kMaxNearbyAccuracy = 100000.0;

  GXVodeduzuZatabase(const GXSqliteDatabase::SqliteProperties& properties, double ageLimit,
                     bool enableBoundingBoxes);
  virtual ~GXVodeduzuZatabase();
  GXVodeduzuZatabase(const GXVodeduzuZatabase&) = delete;
  GXVodeduzuZatabase& operator=(const GXVodeduzuZatabase&) = delete;

  virtual std::string getTableName() const = 0;

  void prepareStatements();

  int getNumLocations();
  static int readCount(GXSqliteDatabase& database, const std::string& tableName);

  bool setLocation(int64_t rowId, const GXTypeLocation& location);
  bool getLocation(int64_t rowId, GXTypeLocation& location);
  // A box replaced in one savepoint: a refused write keeps the old box.
  bool setBoundingBox(int64_t rowId, const GXTypeLocation& location);
  // False when some row's box could not be written (it keeps its old one).
  bool resetBoundingBoxes();
  void getNearbyRows(double latitude, double longitude, double radius, std::vector<int64_t>& rows);
  static bool isNearby(double latitude, double longitude, double radius, const GXTypeLocation& location);
  static void getBoundingBox(double latitude, double longitude, double radius, double& minLatitude,
                             double& minLongitude, double& maxLatitude, double& maxLongitude);

  bool clearLocation(int64_t rowId);
  // The clears: false when refused (a read-only database) or when a delete
  // failed; a failed full clear leaves rows and boxes as they were.
  static bool clearLocations(GXSqliteDatabase& database, const GXSqliteDatabase::SqliteProperties& properties,
                             const std::string& tableName, bool hasBoundingBoxes);
  bool clearTable();
  static bool clearLocationsByAge(double age, GXSqliteDatabase& database,
                                  const GXSqliteDatabase::SqliteProperties& properties, const std::string& tableName);
  bool clearTableByAge(double age);

  void beginTransaction();
  void endTransaction();
  bool isValid() const { return fDatabase.isOpen(); }
  bool hasBoundingBoxes() const { return fBoundingBoxesEnabled; }
  GXSqliteDatabase& database() { return fDatabase; }
  const GXSqliteDatabase::SqliteProperties& properties() const { return fProperties; }

 protected:
  // Boxes keep the longitudes of their row's side of the 180th meridian, and
  // a row's box or the search box may reach past it: a box search is made
  // at each of these shifts of its longitudes, taking a row met twice once.
  static constexpr double kLongitudeTurns[] = {0.0, 360.0, -360.0};
  // Fills the nine location fields from columns first..first+8 and sets the
  // reference frame to WGS-84; the other fields stay as they were.
  static void readLocationColumns(sqlite3_stmt* statement, int first, GXTypeLocation& location);
  // A column read as a real and truncated toward zero, held to the int range:
  // a damaged file may keep any real in an integer column.
  static int32_t readTruncatedInt(sqlite3_stmt* statement, int column);
  // Runs `body` inside one savepoint with the file mutex held: kept when it
  // returns true, rolled back otherwise. A key write followed by the location
  // update by ROWID must land together or not at all.
  bool writeInSavepoint(const std::function<bool()>& body);
  // Binds the key values as ints to 1..n of `statement`.
  static bool bindInts(sqlite3_stmt* statement, std::initializer_list<int32_t> values);

  // The keyed write of the cell caches: the cached insert-or-replace of the
  // key columns (`insertSql`, prepared into `insert` on first use), then the
  // location by the new ROWID, both in one savepoint. `bindFailure` is the
  // ERROR text when a key value cannot be bound; `logsInsertSql` logs the
  // insert's text when it is prepared (the GSM and LTE caches do, the CDMA
  // cache does not); `inserted`, when given, is told the new ROWID before the
  // location is written.
  bool writeKeyAndLocation(GXSqliteCachedStatement& insert, const std::string& insertSql,
                           std::initializer_list<int32_t> key, const std::string& bindFailure,
                           const GXTypeLocation& location, bool logsInsertSql,
                           const std::function<void(int64_t)>& inserted = {});
  // The first ROWID `selectSql` yields with `key` bound; false when none or
  // when a bind fails (then `bindFailed` is set).
  bool findRowId(const std::string& selectSql, std::initializer_list<int32_t> key, int64_t& rowId,
                 bool& bindFailed);

  // The location of the first row `selectSql` (the nine location columns,
  // with `key` bound) yields, through the cached statement `select` (prepared
  // on first use): the keyed read every positioning query makes.
  bool readLocationByKey(GXSqliteCachedStatement& select, const std::string& selectSql,
                         std::initializer_list<int32_t> key, const std::string& bindFailure,
                         GXTypeLocation& location);

 private:
  void prepareBoundingBoxTable();

  GXSqliteDatabase::SqliteProperties fProperties;
  bool fBoundingBoxesEnabled;
  double fAgeLimit;
  GXSqliteDatabase fDatabase;
  GXSqliteCachedStatement fUpdateStatement;
};
