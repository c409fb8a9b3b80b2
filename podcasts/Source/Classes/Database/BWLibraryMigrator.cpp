#include "podcasts/Source/Classes/Database/BWLibraryMigrator.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/prefs/Preferences.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/BWConstants.h"

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

void BWLibraryMigrator::migrateDatabaseToSharedContainerIfNeeded() {
  auto own = BWConstants::documentsDirectory();
  auto shared = BWConstants::sharedDocumentsDirectory();
  if (!own || !shared) return;
  if (!exists(*own + BWConstants::kLibraryFileName) || exists(*shared + BWConstants::kLibraryFileName)) return;
  for (const char* name :
       {BWConstants::kLibraryFileName, BWConstants::kLibraryShmFileName, BWConstants::kLibraryWalFileName}) {
    const std::string from = *own + name;
    if (!exists(from)) continue;
    const std::string to = *shared + name;
    // A failed move is logged and does not stop the launch.
    if (std::rename(from.c_str(), to.c_str()) != 0)
      RW_LOG("Failed to move %@ to %@: %@", from, to, std::strerror(errno));
  }
}

bool BWLibraryMigrator::needsMigration() {
  const char* domain = BWConstants::kApplicationIdentifier;
  if (!plat::prefs::copyValue(domain, kMigrationVersionKey, "mobile")) {
    plat::prefs::setValue(domain, kMigrationVersionKey, plat::Value::int64(kCurrentDataVersion), "mobile");
    if (!plat::prefs::synchronize(domain, "mobile")) RW_LOG("Failed to record the library's data version");
  }
  return false;
}
