// GXDataProtectionManager: follows the device's lock state and keeps
// protected data usable across locks.
//
// A vended notifier service ("GXDataProtectionManager", silo
// "GXDataProtectionManagerSilo", adapter GXDataProtectionManagerAdapter),
// made once per process and never deleted by the vendor. It watches the
// keybag (plat::Keybag) and:
// - on "locking" copies the lock cache file (lockCache_encryptedA.db) into the
//   process's shared in-memory database ":memory:", holds that database open
//   and then publishes kNotificationEncryptedDataAvailability with
//   kDataUnavailable, so that the data-protected stores (GXEncryptedDatabase)
//   switch to their cache copies; a repeated "locking" before the unlock
//   keeps what memory holds, and one while that copy still runs leaves the
//   publishing to the copy's end;
// - on "unlocked" publishes kDataAvailable at once and copies the in-memory
//   database back into the lock cache file; the in-memory database is
//   released when that copy has finished. When the lock cache was not read
//   into memory at the lock (the manager started locked, or saw the lock
//   only once the file was closed to it), the file is kept as it is rather
//   than replaced with the little memory holds;
// - publishes kNotificationUnlockedSinceBoot (kept: a later client receives
//   the last value at registration).
// Every unlock report counts as an unlock: an unlock that arrives while the
// copy into memory still runs leaves the data available when that copy ends.
//
// Threading: all state is touched in the manager's silo with the notifier's
// recursive mutex held; the keybag callbacks arrive on the main thread and
// run their handlers synchronously in the silo. The copies run on the
// background pool; their completions come back to the silo. The four
// operations marked (H) must be called with the mutex held (asserted).
//
// The last location handed out with an availability notification comes from
// the location source installed with setLastLocationSource (the location
// controller's last location); without one it is the default record
// (horizontal accuracy -1).
//
//   auto client = GXDataProtectionManager_Type::Client::create(&onDP, this, silo);
//   client->registerForNotification(
//       GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability);
//   GXDataProtectionManagerSyncGet([&](GXDataProtectionManager* m) {
//     if (m) availability = m->getDataAvailability();
//   });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"

struct sqlite3;

namespace plat {
class ProcessTransaction;
}

namespace GXDataProtectionManager_Type {
enum Notification : int32_t {
  kNotificationEncryptedDataAvailability = 0,
  kNotificationUnlockedSinceBoot = 1,
};

enum DataAvailability : int32_t {
  kDataUnavailable = 0,
  kDataAvailable = 1,
};

struct NotificationData {
  DataAvailability availability = kDataAvailable;
  GXClientLocation lastLocation;
  bool unlockedSinceBoot = false;
};

class Client;
}  // namespace GXDataProtectionManager_Type

using GXDataProtectionDatabaseCompletionHandler = std::function<void()>;

class GXDataProtectionManager
    : public GXNotifier<GXDataProtectionManager_Type::Notification, GXDataProtectionManager_Type::NotificationData,
                        char, char> {
 public:
  static constexpr const char* kServiceName = "GXDataProtectionManager";
  static constexpr const char* kLockedTransactionSetting = "GXDataProtectionManager.LockedTransaction";

  using Block = std::function<void(GXDataProtectionManager*)>;
  // Fills the record with the last known location; false when there is none.
  using LastLocationSource = std::function<bool(GXClientLocation&)>;

  // Runs inside `silo`.
  explicit GXDataProtectionManager(std::shared_ptr<GXSilo> silo);
  ~GXDataProtectionManager() override;

  GXDataProtectionManager_Type::DataAvailability getDataAvailability();
  // Asks the keybag; true only for its answer 1.
  static bool deviceUnlockedSinceBoot();

  // In the silo (the keybag callbacks hand over to it).
  void onKeybagStateChange();
  void onFirstUnlock();

  void takeUnavailableAssertion();                                                   // (H)
  void releaseUnavailableAssertion();                                                // (H)
  void prepareForUnavailableWithCompletionHandler(GXDataProtectionDatabaseCompletionHandler completion);  // (H)
  void prepareForAvailableWithCompletionHandler(GXDataProtectionDatabaseCompletionHandler completion);    // (H)
  void postDataAvailability();
  // Writes the in-memory database to a new file in the cache directory.
  void dumpInMemoryDatabase();

  // The decimal value ("0", "1").
  std::string notificationName(const GXDataProtectionManager_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXDataProtectionManager_Type::Notification& notification) override;
  bool unregisterForNotificationInternal(const GXDataProtectionManager_Type::Notification& notification) override;

  // Installed by the location controller; any thread.
  static void setLastLocationSource(LastLocationSource source);
  // The installed source's answer; false without a source or a location.
  // Never from a silo the source waits for.
  static bool copyLastLocation(GXClientLocation& location);

  // In the silo, for diagnostics and tests.
  bool isPreparingDatabase() const { return fPreparingDatabase; }
  bool holdsInMemoryDatabase() const { return fInMemoryDatabase != nullptr; }
  bool holdsInMemoryTransaction() const;
  bool holdsLockedTransaction() const;
  // The path of the last dump (empty before one).
  const std::string& lastDumpPath() const { return fLastDumpPath; }

 private:
  void replaceLockedTransaction();
  void prepare(bool towardsUnavailable, GXDataProtectionDatabaseCompletionHandler completion);
  void publishUnlockedSinceBoot(bool unlocked);
  // Main thread: carries a keybag notification into the silo, to the
  // manager if it still lives there.
  static void carry(const GXWeakPtr<GXDataProtectionManager>& weak, void (GXDataProtectionManager::*handler)());

  GXDataProtectionManager_Type::DataAvailability fDataAvailability = GXDataProtectionManager_Type::kDataAvailable;
  int32_t fDeviceUnlocked = 1;
  bool fPreparingDatabase = false;
  bool fLockCacheInMemory = true;  // the last copy into memory read the lock cache
  bool fCopyingIntoMemory = false;  // the running copy is the one into memory
  sqlite3* fInMemoryDatabase = nullptr;
  std::unique_ptr<plat::ProcessTransaction> fInMemoryTransaction;
  std::unique_ptr<plat::ProcessTransaction> fLockedTransaction;
  uint64_t fLockStatusToken = 0;
  uint64_t fFirstUnlockToken = 0;
  std::string fLastDumpPath;
  GXWeakFactory<GXDataProtectionManager> fWeak{this, fSilo};  // last member
};

namespace GXDataProtectionManager_Type {
class Client : public GXDataProtectionManager::Client {
 public:
  using GXDataProtectionManager::Client::Client;

  // A client of the vended "GXDataProtectionManager" whose callback runs in
  // `silo`. Make and destroy it in `silo`.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};
}  // namespace GXDataProtectionManager_Type

// Runs `block` with the vended manager in its silo and waits (null when the
// service is not available). Never from inside the manager's silo.
void GXDataProtectionManagerSyncGet(const GXDataProtectionManager::Block& block);

class GXDataProtectionManagerProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXDataProtectionManager::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;
  virtual void fetchDataAvailabilityWithReply(std::function<void(GXDataProtectionManager_Type::DataAvailability)> reply) = 0;
  virtual void postDataAvailability() = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXDataProtectionManagerClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};
