// BWLibraryMigrator: brings an older library up to date before the
// application opens it.
//
// What start-up asks of it: migrateDatabaseToSharedContainerIfNeeded moves a
// library file ("BWLibrary.sqlite" with its "-shm" and "-wal" files) from the
// application's own documents folder into the shared documents folder when
// only the former has one; needsMigration says whether the migration
// delegate must run. Until the library stack exists every library counts as
// current: needsMigration records the current data version for a new install
// and answers false.
#pragma once

class BWLibraryMigrator {
 public:
  // The data version of this release's library.
  static constexpr int kCurrentDataVersion = 24;
  static constexpr const char* kMigrationVersionKey = "BWLibraryMigrationVersion";

  static void migrateDatabaseToSharedContainerIfNeeded();
  static bool needsMigration();
};
