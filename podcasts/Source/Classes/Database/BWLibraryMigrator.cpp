#include "podcasts/Source/Classes/Database/BWLibraryMigrator.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWLibraryMigrationUtil.h"

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// rename(2) within one file system; the folders are siblings under the root.
bool move(const std::string& from, const std::string& to, const char* failure) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  int err = errno;
  RW_LOG(failure, to, from);
  RW_LOG("[%d %@] %@", err, "NSPOSIXErrorDomain", std::strerror(err));
  return false;
}

}  // namespace

std::string BWLibraryMigrator::legacyLibraryPath() {
  auto own = BWConstants::documentsDirectory();
  return (own ? *own : std::string()) + "BWLibrary.sqlite";
}

bool BWLibraryMigrator::needToMigrateDataToSharedContainer() {
  auto own = BWConstants::documentsDirectory();
  const std::string shared = BWDB::libraryPath();
  bool required = own && !shared.empty() && exists(legacyLibraryPath()) && !exists(shared);
  RW_LOG("Migrate data to shared container is %@", required ? "required" : "not required");
  return required;
}

bool BWLibraryMigrator::moveSQLiteFilesFromDocumentsToSharedContainer() {
  const std::string from = legacyLibraryPath();
  const std::string to = BWDB::libraryPath();
  // The log goes first and the database file last: a move cut off part-way
  // must leave the older database file in place, so the next launch moves
  // the rest. With the file moved first, that launch would find the shared
  // library and open it without the log's committed transactions.
  // A log that cannot move keeps the file with it: moved alone, the file
  // would open without the log's transactions.
  const bool wal = exists(from + "-wal");
  if (wal && !move(from + "-wal", to + "-wal", "Error moving database wal to %@ from %@")) return false;
  const bool shm = exists(from + "-shm") && move(from + "-shm", to + "-shm", "Error moving database shm to %@ from %@");
  if (move(from, to, "Error moving database to %@ from %@")) return true;
  // The companions go back to the file: SQLite deletes a log it finds
  // beside the new install's empty store.
  if (wal) move(to + "-wal", from + "-wal", "Error moving database wal to %@ from %@");
  if (shm) move(to + "-shm", from + "-shm", "Error moving database shm to %@ from %@");
  return false;
}

void BWLibraryMigrator::migrateDatabaseToSharedContainerIfNeeded() {
  if (needToMigrateDataToSharedContainer()) moveSQLiteFilesFromDocumentsToSharedContainer();
}

void BWLibraryMigrator::touchMigrationVersion() { BWLibraryMigrationUtil::setDataVersion(BWLibraryMigrationUtil::kCurrentDataVersion); }

void BWLibraryMigrator::fixupDataMigrationVersion() {
  if (BWLibraryMigrationUtil::dataVersion() != 0) return;
  auto model19 = BWDB::fetchModelVersion19FromDisk();
  if (!model19.ok()) {
    RW_LOG("Cannot read library model 19: %@", model19.status().toString());
    return;
  }
  if (BWLibraryMigrationUtil::isMomCompatible(*model19) && BWLibraryMigrationUtil::dataVersion() == 0)
    BWLibraryMigrationUtil::setDataVersion(6);
}

bool BWLibraryMigrator::needsMigration() {
  // Without the shared folder no library can be looked at, so none is new:
  // recording a new install would stamp the current data version over the
  // version of the library the next launch finds, and its data steps would
  // never run. The store does not open in this launch either way.
  if (BWDB::libraryPath().empty()) {
    RW_LOG("The library has no path; its migration state is left as it is");
    return false;
  }
  if (BWLibraryMigrationUtil::isNewInstall()) {
    RWMetrics::recordUserAction("is_new_install", nullptr);
    touchMigrationVersion();
    // A damaged-store flag is about a file that is gone (a launch ended
    // after setting it aside, before clearing the flag). Kept, it would send
    // the library started now to the backup folder at the next launch.
    if (BWLibraryMigrationUtil::hasCorruptDB()) {
      RW_LOG("Forgetting the damaged-library flag: there is no library");
      BWLibraryMigrationUtil::setHasCorruptDB(false);
    }
    return false;
  }
  fixupDataMigrationVersion();
  if (BWLibraryMigrationUtil::needsGraphstoreMigration() || BWLibraryMigrationUtil::needsDataMigration()) return true;
  return BWLibraryMigrationUtil::hasCorruptDB();
}

BWLibraryMigrator::GraphstoreResult BWLibraryMigrator::runGraphstoreMigration() {
  if (BWLibraryMigrationUtil::hasCorruptDB()) return GraphstoreResult::kIncompatible;
  auto model = BWDB::fetchManagedObjectModelFromDisk();
  if (!model.ok()) {
    RW_LOG("Cannot read the library model: %@", model.status().toString());
    return GraphstoreResult::kIncompatible;
  }
  plat::Status opened = BWLibraryMigrationUtil::createPersistentStoreForModel(*model, true);
  if (opened.ok()) return GraphstoreResult::kMigrated;
  return opened.code() == plat::StatusCode::kUnavailable ? GraphstoreResult::kBusy : GraphstoreResult::kIncompatible;
}

void BWLibraryMigrator::runDataMigration() {
  RW_LOG("Library data version %ld: no data steps in this build", static_cast<long>(BWLibraryMigrationUtil::dataVersion()));
}
