// GXFenceDatabase: the client fences of region monitoring across restarts,
// the table "Fences" of the shared "consolidated.db".
//
// One row per registered fence, keyed by (BundleId, Name, OnBehalfBundleId).
// Statuses are never stored: every row holds LastStatus -1, so after a
// restart each fence starts Unknown. "SetupComplete" holds the last download
// time of nearby data (-1 never, 0 invalidated), read and bound as a double.
//
// Construction runs the three column migrations of older tables (flags 3,
// frame 0, on-behalf "" for old rows), then creates the table if necessary;
// it may throw as the wrapper's open does. The file is made 0600: it holds
// every client's fence centres.
//
// Every statement is prepared per call and finalized when the call ends; all
// values are bound. Writers answer false when a bind or the step failed (so
// a refused insert of an identity already stored answers false and leaves
// the stored row). Used only from the fence manager's silo under the
// authorization manager's lock.
//
//   GXFenceDatabase db;
//   db.addFence(fence);
//   GXFenceManager_Type::FencesVector fences;
//   db.getFencesForBundle("com.example.app", fences);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager_Type.h"
#include "geofixd/Shared/GXSqliteDatabase.h"

class GXFenceDatabase : public GXSqliteDatabase {
 public:
  GXFenceDatabase();
  // For tests and tools: another file.
  explicit GXFenceDatabase(const SqliteProperties& properties);

  // The properties of the store's file: no protection, the consolidated
  // database.
  static SqliteProperties defaultProperties();

  bool addFence(const GXFenceManager_Type::Fence& fence);
  bool removeFence(const GXFenceManager_Type::Fence& fence);
  bool removeAllFencesForBundleIncludingOnBehalf(const std::string& bundleId);
  bool getAllFences(GXFenceManager_Type::FencesVector& fences);
  bool getFencesForBundle(const std::string& bundleId, GXFenceManager_Type::FencesVector& fences);
  bool getFencesForBundleIncludingOnBehalf(const std::string& bundleId, GXFenceManager_Type::FencesVector& fences);
  // True only when a row matches; `fence` is then filled from the arguments
  // and the row, and left untouched otherwise.
  bool getFenceWithBundleAndOnBehalf(const std::string& bundleId, const std::string& onBehalfBundleId,
                                     const std::string& name, GXFenceManager_Type::Fence& fence);
  // Rows the bundle owns (not those registered on its behalf); -1 on failure.
  int32_t numFencesForBundle(const std::string& bundleId);
  // Rows owned by the bundle or registered on its behalf: the limit counts
  // both.
  int32_t numFencesForBundleIncludingOnBehalf(const std::string& bundleId);
  void clearAllFenceStatus();
  void lastDownloadTimeChanged(const std::string& bundleId, const std::string& onBehalfBundleId,
                               const std::string& name, double time);
  void markDataDownloadInvalid();
  void markDataDownloadInvalidForBundleIncludingOnBehalf(const std::string& bundleId);
  bool getBundleIds(std::vector<std::string>& bundleIds);

 private:
  void setUp();
  void addMonitoredFlagsColumnIfNotExists();
  void addReferenceFrameColumnIfNotExists();
  void addOnBehalfBundleIdColumnIfNotExists();
  // Adds `column` with `value` in every old row, for the two simple
  // migrations; `name` is the migration's name in its records.
  void addColumnIfNotExists(const char* name, const char* column, int32_t value);
  // The three list readers: `sql` with one bound bundle id, `binds` times
  // (0, 1 or 2).
  bool readFences(const std::string& sql, const std::string* bundleId, int binds, bool bundleRecords,
                  GXFenceManager_Type::FencesVector& fences);
  int32_t count(const char* sql, const std::string& bundleId, int binds);
};
