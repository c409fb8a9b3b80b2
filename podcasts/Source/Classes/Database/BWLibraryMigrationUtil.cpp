#include "podcasts/Source/Classes/Database/BWLibraryMigrationUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/objectgraph/StoreCoordinator.h"
#include "platform/prefs/Preferences.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWDB.h"

namespace {
constexpr const char* kUser = "mobile";

// The store opens with its log and index beside the file, and the trial
// openings read the file alone: a companion that cannot be opened for writing
// (a folder in its place, no permission) would pass the test and leave the
// launch with a library that does not open, or opens unable to save. Missing
// ones are made by the opening. Asked without opening them: closing a
// descriptor of the index would drop the locks the open library holds on it
// for the whole process.
plat::Status companionsOpenForWriting(const std::string& library) {
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string path = library + suffix;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) continue;
    int error = 0;
    if (::stat(path.c_str(), &st) != 0) error = errno;
    else if (!S_ISREG(st.st_mode)) error = EINVAL;
    else if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) error = errno;
    if (error != 0) return plat::failedPreconditionError(path + " cannot be opened for writing: " + std::strerror(error));
  }
  return plat::Status();
}

void flush() {
  if (!plat::prefs::synchronize(BWConstants::kApplicationIdentifier, kUser)) RW_LOG("Failed to write the library's migration state");
}
}  // namespace

bool BWLibraryMigrationUtil::isNewInstall() {
  struct stat st {};
  return ::lstat(BWDB::libraryPath().c_str(), &st) != 0;
}

bool BWLibraryMigrationUtil::hasCorruptDB() {
  auto v = plat::prefs::copyValue(BWConstants::kApplicationIdentifier, BWConstants::kDetectedCorruptDB, kUser);
  if (!v) return false;
  if (v->is(plat::Kind::Boolean)) return v->boolValue();
  int64_t n = 0;
  return v->is(plat::Kind::Number) && v->numberAs(n) && n != 0;
}

void BWLibraryMigrationUtil::setHasCorruptDB(bool corrupt) {
  plat::prefs::setValue(BWConstants::kApplicationIdentifier, BWConstants::kDetectedCorruptDB, plat::Value::boolean(corrupt), kUser);
  flush();
}

bool BWLibraryMigrationUtil::needsGraphstoreMigration() {
  auto model = BWDB::fetchManagedObjectModelFromDisk();
  if (!model.ok()) {
    RW_LOG("Cannot read the library model: %@", model.status().toString());
    return true;
  }
  return !isMomCompatible(*model);
}

bool BWLibraryMigrationUtil::needsDataMigration() { return dataVersion() != kCurrentDataVersion; }

int64_t BWLibraryMigrationUtil::dataVersion() {
  auto v = plat::prefs::copyValue(BWConstants::kApplicationIdentifier, kMigrationVersionKey, kUser);
  int64_t n = 0;
  if (v && v->is(plat::Kind::Number)) v->numberAs(n);
  return n;
}

void BWLibraryMigrationUtil::setDataVersion(int64_t version) {
  plat::prefs::setValue(BWConstants::kApplicationIdentifier, kMigrationVersionKey, plat::Value::int64(version), kUser);
  flush();
}

bool BWLibraryMigrationUtil::isMomCompatible(const std::shared_ptr<const plat::objectgraph::ObjectModel>& model) {
  if (isNewInstall()) return true;
  return createPersistentStoreForModel(model, false).ok();
}

plat::Status BWLibraryMigrationUtil::createPersistentStoreForModel(
    const std::shared_ptr<const plat::objectgraph::ObjectModel>& model, bool attemptMigration) {
  if (!model) return plat::invalidArgumentError("no model");
  if (plat::Status usable = companionsOpenForWriting(BWDB::libraryPath()); !usable.ok()) {
    RW_LOG("The library does not open with model %@: %@", model->name(), usable.toString());
    return usable;
  }
  plat::objectgraph::StoreOptions options;
  options.migrate = attemptMigration;
  if (attemptMigration) {
    // A file that is no store of ours is not opened for writing: SQLite would
    // drop a log it cannot read, and the damaged-library path keeps them all.
    auto metadata = plat::objectgraph::StoreCoordinator::readMetadata(BWDB::libraryPath());
    if (!metadata.ok()) {
      RW_LOG("The library is not a store that can be migrated: %@", metadata.status().toString());
      return metadata.status();
    }
    // Only an older form of our own model migrates: inferred from another
    // model's store, the migration would drop every table that store holds.
    if (metadata->modelName != model->name()) {
      RW_LOG("The library is a store of the model %@, not %@; it is not migrated", metadata->modelName, model->name());
      return plat::failedPreconditionError("the store was written with the model \"" + metadata->modelName + "\"");
    }
  }
  if (!attemptMigration) {
    // The test only reads: no journal mode, no log file, no change.
    options.readOnly = true;
    options.journalMode.clear();
  }
  auto coordinator = plat::objectgraph::StoreCoordinator::open(model, BWDB::libraryPath(), options);
  if (!coordinator.ok()) RW_LOG("The library does not open with model %@: %@", model->name(), coordinator.status().toString());
  return coordinator.status();
}
