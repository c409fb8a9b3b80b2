#include "geofixd/Shared/GXEncryptedDatabase.h"

#include <sqlite3.h>

#include <climits>

#include "geofixd/Shared/GXDataProtectionManager.h"

namespace GXEncryptedDatabaseSupport {

bool isDataAvailable() {
  auto availability = GXDataProtectionManager_Type::kDataAvailable;
  GXDataProtectionManagerSyncGet([&](GXDataProtectionManager* manager) {
    if (manager != nullptr) availability = manager->getDataAvailability();
  });
  return availability != GXDataProtectionManager_Type::kDataUnavailable;
}

void releaseMemory() { sqlite3_release_memory(INT_MAX); }

}  // namespace GXEncryptedDatabaseSupport
