// BWLibraryMigrationUtil: the migration state in the user defaults and the
// store tests of the migrator.
//
// "BWLibraryMigrationVersion" holds the library's data version (0 when never
// written; this release's is 24), "BWDetectedCorruptDB" whether a store
// reported a damaged file. The compatibility test (isMomCompatible) opens the
// store read-only and sets no journal mode: it writes nothing, so the file
// and its companions stay byte-identical.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/objectgraph/ObjectModel.h"
#include "platform/status/Status.h"

class BWLibraryMigrationUtil {
 public:
  static constexpr int64_t kCurrentDataVersion = 24;
  static constexpr const char* kMigrationVersionKey = "BWLibraryMigrationVersion";

  static bool isNewInstall();
  static bool hasCorruptDB();
  static void setHasCorruptDB(bool corrupt);
  static bool needsGraphstoreMigration();
  static bool needsDataMigration();
  static int64_t dataVersion();
  // Stores the version and writes the user defaults to disk at once.
  static void setDataVersion(int64_t version);
  static bool isMomCompatible(const std::shared_ptr<const plat::objectgraph::ObjectModel>& model);
  // Ok when the store could be added; else why not (a busy store is
  // kUnavailable, see plat::objectgraph::StoreCoordinator).
  static plat::Status createPersistentStoreForModel(const std::shared_ptr<const plat::objectgraph::ObjectModel>& model,
                                                    bool attemptMigration);
};
