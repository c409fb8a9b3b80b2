// BWLibraryMigrator: brings an older library up to date before the
// application opens it.
//
// Start-up (main thread, before the UI): migrateDatabaseToSharedContainerIfNeeded
// moves an older library from the application's own documents folder into the
// shared one; needsMigration says whether the migration delegate must run (a
// model that no longer opens the store, a data version other than 24, or the
// damaged-store flag). The delegate then runs runGraphstoreMigration (the
// store migrated in place to the current model by inference) and
// runDataMigration on a background queue.
#pragma once

#include <string>

class BWLibraryMigrator {
 public:
  static void migrateDatabaseToSharedContainerIfNeeded();
  static bool needToMigrateDataToSharedContainer();
  // Whether the database file itself moved.
  static bool moveSQLiteFilesFromDocumentsToSharedContainer();
  static std::string legacyLibraryPath();
  static bool needsMigration();
  // An unversioned library that model 19 opens holds the data of version 6.
  static void fixupDataMigrationVersion();
  // What the model migration found: the store opened (migrated in place when
  // it had to); it could not be opened or migrated (flagged damaged, damaged,
  // foreign), which sets it aside; or another connection held its lock past
  // the wait, which says nothing of the file, so it is left as it is.
  enum class GraphstoreResult { kMigrated, kIncompatible, kBusy };
  static GraphstoreResult runGraphstoreMigration();
  // The versioned data steps land with their own work; until then a data
  // version below 24 stays as it is, so that work still migrates it.
  static void runDataMigration();
  static void touchMigrationVersion();
};
