#include "geofixd/Shared/GXDataProtectionManager.h"

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXDataProtectionManagerAdapter.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXSqliteDatabase.h"
#include "geofixd/Shared/GXSqliteDatabaseManager.h"
#include "platform/keybag/Keybag.h"
#include "platform/keybag/ProtectedSqlite.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/power/ProcessTransaction.h"

namespace Type = GXDataProtectionManager_Type;

namespace {

constexpr const char* kCategory = "Generic";
constexpr const char* kLockedTransactionName = "GXDataProtectionManager::fLockedTransaction";
constexpr const char* kInMemoryTransactionName = "GXDataProtectionManager::fInMemoryTransaction";

GXSqliteDatabase::SqliteProperties lockCacheProperties() {
  GXSqliteDatabase::SqliteProperties p;
  p.protectionType = GXSqliteDatabase::kProtectionComplete;
  p.persistenceType = GXSqliteDatabase::kPersistenceLockCache;
  p.maintainsCounts = true;
  return p;
}

GXSqliteDatabase::SqliteProperties memoryProperties(bool counts) {
  GXSqliteDatabase::SqliteProperties p;
  p.protectionType = GXSqliteDatabase::kProtectionNone;
  p.persistenceType = GXSqliteDatabase::kPersistenceMemory;
  p.maintainsCounts = counts;
  return p;
}

std::mutex gSourceMutex;
GXDataProtectionManager::LastLocationSource& source() {
  static GXDataProtectionManager::LastLocationSource s;
  return s;
}

bool lockedTransactionAllowed() {
  bool allowed = true;
  GXDaemonSettings::instance()->get(GXDataProtectionManager::kLockedTransactionSetting, allowed, -1);
  return allowed;
}

}  // namespace

GXDataProtectionManager::GXDataProtectionManager(std::shared_ptr<GXSilo> silo)
    : GXNotifier("DataProtectionManager", std::move(silo)) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  bool unlockedSinceBoot = true;
  if (plat::Keybag::isContentProtectionFormatted()) {
    auto& centre = plat::SystemNotificationCenter::shared();
    // The observers reach the manager through a weak handle: a call the main
    // thread has begun when the manager goes still runs, after it is gone.
    fLockStatusToken = centre.addObserver(plat::Keybag::kLockStatusNotification,
                                          [weak = fWeak.weak()](const std::string&) {
                                            carry(weak, &GXDataProtectionManager::onKeybagStateChange);
                                          });
    const int state = plat::Keybag::lockState();
    if (state < 0) {
      GXLOG_ERROR("Failed to determine lock state: %d\n", state);
    } else if (state == plat::Keybag::kLocked || state == plat::Keybag::kLocking) {
      fDataAvailability = Type::kDataUnavailable;
      fDeviceUnlocked = 0;
      fLockCacheInMemory = false;
      replaceLockedTransaction();
    }
    fFirstUnlockToken = centre.addObserver(plat::Keybag::kFirstUnlockNotification,
                                           [weak = fWeak.weak()](const std::string&) {
                                             carry(weak, &GXDataProtectionManager::onFirstUnlock);
                                           });
    unlockedSinceBoot = deviceUnlockedSinceBoot();
    if (unlockedSinceBoot) {
      centre.removeObserver(fFirstUnlockToken);
      fFirstUnlockToken = 0;
    }
  }
  publishUnlockedSinceBoot(unlockedSinceBoot);
}

GXDataProtectionManager::~GXDataProtectionManager() {
  auto& centre = plat::SystemNotificationCenter::shared();
  centre.removeObserver(fLockStatusToken);
  centre.removeObserver(fFirstUnlockToken);
  GXMutexGuard guard(fMutex);
  fInMemoryTransaction.reset();
  fLockedTransaction.reset();
  if (fInMemoryDatabase != nullptr) {
    GXSqliteDatabaseManager::instance().closeDatabase(fInMemoryDatabase);
    fInMemoryDatabase = nullptr;
  }
}

void GXDataProtectionManager::carry(const GXWeakPtr<GXDataProtectionManager>& weak,
                                    void (GXDataProtectionManager::*handler)()) {
  std::shared_ptr<GXSilo> silo = weak.silo();
  if (!silo) return;
  silo->assertOutside();
  silo->sync([&] {
    if (GXDataProtectionManager* self = weak.get()) (self->*handler)();
  });
}

Type::DataAvailability GXDataProtectionManager::getDataAvailability() {
  GXMutexGuard guard(fMutex);
  return fDataAvailability;
}

bool GXDataProtectionManager::deviceUnlockedSinceBoot() {
  const int answer = plat::Keybag::unlockedSinceBoot();
  GXLOG(kCategory, kGXLogStatus, "device unlocked since boot, %d\n", answer);
  return answer == 1;
}

bool GXDataProtectionManager::holdsInMemoryTransaction() const {
  return fInMemoryTransaction != nullptr && fInMemoryTransaction->isHeld();
}

bool GXDataProtectionManager::holdsLockedTransaction() const {
  return fLockedTransaction != nullptr && fLockedTransaction->isHeld();
}

void GXDataProtectionManager::replaceLockedTransaction() {
  fLockedTransaction.reset();
  if (lockedTransactionAllowed()) fLockedTransaction = plat::ProcessTransaction::create(kLockedTransactionName);
}

void GXDataProtectionManager::publishUnlockedSinceBoot(bool unlocked) {
  GXMutexGuard guard(fMutex);
  Type::NotificationData data;
  data.availability = fDataAvailability;
  data.unlockedSinceBoot = unlocked;
  notifyClientsWithData(Type::kNotificationUnlockedSinceBoot, data, true, -1, false);
}

void GXDataProtectionManager::onKeybagStateChange() {
  GXMutexGuard guard(fMutex);
  const int state = plat::Keybag::lockState();
  GXLOG(kCategory, kGXLogStatus, "Got lock state change notification to %d (our data availability is %d)\n", state,
        static_cast<int>(fDataAvailability));
  if (state == plat::Keybag::kUnlocked) {
    // Released ten seconds after the unlock.
    std::shared_ptr<plat::ProcessTransaction> held(std::move(fLockedTransaction));
    fSilo->afterIntervalAsync(10.0, [held] {});
    // Every unlock counts, also one that comes while the copy into memory
    // runs: that copy's completion then leaves the data available.
    fDeviceUnlocked = 1;
    if (fDataAvailability == Type::kDataUnavailable) {
      fDataAvailability = Type::kDataAvailable;
      prepareForAvailableWithCompletionHandler([this] {
        GXMutexGuard inner(fMutex);
        GXLOG(kCategory, kGXLogStatus, "Save in-memory database complete\n");
        if (fDeviceUnlocked == 1) releaseUnavailableAssertion();
      });
      postDataAvailability();
    }
  } else if (state == plat::Keybag::kLocking || (state == plat::Keybag::kLocked && fDeviceUnlocked != 0)) {
    // "locking" and "locked" posted close together are read as one change
    // to "locked": a lock we have not seen begin is a lock all the same.
    if (state == plat::Keybag::kLocked) GXLOG(kCategory, kGXLogStatus, "Locked without locking first, locking now\n");
    // The stores write into memory once this lock's copy is there: a second
    // "locking" must not copy the lock cache over what they wrote. A lock
    // whose copy could not read the lock cache is still copied again.
    const bool copiedIn = fDeviceUnlocked == 0 && fLockCacheInMemory;
    replaceLockedTransaction();
    fDeviceUnlocked = 0;
    takeUnavailableAssertion();
    if (fPreparingDatabase && fCopyingIntoMemory) {
      // That copy's end tells the clients (it reads fDeviceUnlocked then):
      // told now, the stores would write into memory the copy then replaces.
      GXLOG(kCategory, kGXLogStatus, "The copy into memory is still running; its end tells the clients\n");
      return;
    }
    auto completion = [this] {
      GXMutexGuard inner(fMutex);
      GXLOG(kCategory, kGXLogStatus, "Preparing in-memory database complete\n");
      if (fDeviceUnlocked != 0) {
        releaseUnavailableAssertion();
      } else {
        fDataAvailability = Type::kDataUnavailable;
        postDataAvailability();
      }
    };
    if (copiedIn) {
      GXLOG(kCategory, kGXLogStatus, "Already locked; the in-memory database is kept as it is\n");
      completion();
    } else {
      prepareForUnavailableWithCompletionHandler(completion);
    }
  }
}

void GXDataProtectionManager::onFirstUnlock() {
  GXMutexGuard guard(fMutex);
  const bool unlocked = deviceUnlockedSinceBoot();
  if (unlocked && fFirstUnlockToken != 0) {
    plat::SystemNotificationCenter::shared().removeObserver(fFirstUnlockToken);
    fFirstUnlockToken = 0;
  }
  publishUnlockedSinceBoot(unlocked);
}

void GXDataProtectionManager::takeUnavailableAssertion() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXLOG(kCategory, kGXLogStatus, "takeUnavailableAssertion, %p\n", static_cast<void*>(fInMemoryDatabase));
  fInMemoryTransaction.reset();
  fInMemoryTransaction = plat::ProcessTransaction::create(kInMemoryTransactionName);
  if (fInMemoryDatabase != nullptr) return;
  GXSqliteDatabaseManager::ConnectionInfo info;
  const int rc = GXSqliteDatabaseManager::instance().openDatabase(memoryProperties(false), info);
  if (rc == 0) {
    fInMemoryDatabase = info.connection;
  } else {
    GXLOG_ERROR("Failde to open fInMemoryDatabase, rc, %d\n", rc);
  }
}

void GXDataProtectionManager::releaseUnavailableAssertion() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXLOG(kCategory, kGXLogStatus, "releaseUnavailableAssertion, %p\n", static_cast<void*>(fInMemoryDatabase));
  fInMemoryTransaction.reset();
  if (fInMemoryDatabase != nullptr) {
    GXSqliteDatabaseManager::instance().closeDatabase(fInMemoryDatabase);
    fInMemoryDatabase = nullptr;
  }
}

void GXDataProtectionManager::prepareForUnavailableWithCompletionHandler(
    GXDataProtectionDatabaseCompletionHandler completion) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  prepare(true, std::move(completion));
}

void GXDataProtectionManager::prepareForAvailableWithCompletionHandler(
    GXDataProtectionDatabaseCompletionHandler completion) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  prepare(false, std::move(completion));
}

void GXDataProtectionManager::prepare(bool towardsUnavailable, GXDataProtectionDatabaseCompletionHandler completion) {
  if (fPreparingDatabase) {
    if (completion) completion();
    return;
  }
  auto* lockCache = new GXSqliteDatabase(lockCacheProperties());
  if (towardsUnavailable) {
    // Already locked, the lock cache cannot be read into memory.
    fLockCacheInMemory = lockCache->isOpen();
  } else if (!fLockCacheInMemory) {
    // Memory holds only what came while locked: copying it back would
    // replace the lock cache with less than it holds.
    GXLOG_ERROR("The lock cache was not read at the lock; it is kept as it is\n");
    delete lockCache;
    if (completion) completion();
    return;
  }
  auto* memory = new GXSqliteDatabase(memoryProperties(true));
  fPreparingDatabase = true;
  fCopyingIntoMemory = towardsUnavailable;
  GXSqliteDatabase* target = towardsUnavailable ? memory : lockCache;
  GXSqliteDatabase* from = towardsUnavailable ? lockCache : memory;
  // The handler may be copied on its way; the databases are deleted once.
  auto owned = std::make_shared<std::pair<GXSqliteDatabase*, GXSqliteDatabase*>>(lockCache, memory);
  // The copy ends on a queue of its own, after the manager may have gone: its
  // completion (which holds the manager too) runs only while it lives.
  target->replaceSelfWithContentsOfDatabase(fSilo, from, [weak = fWeak.weak(), owned, completion](GXSqliteDatabase*,
                                                                                                  GXSqliteDatabase*) {
    if (GXDataProtectionManager* self = weak.get()) {
      GXMutexGuard guard(self->fMutex);
      self->fPreparingDatabase = false;
      self->fCopyingIntoMemory = false;
      if (completion) completion();
    }
    delete owned->first;
    delete owned->second;
    owned->first = nullptr;
    owned->second = nullptr;
  });
}

void GXDataProtectionManager::postDataAvailability() {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "Data availability is now %d\n", static_cast<int>(fDataAvailability));
  Type::NotificationData data;
  data.availability = fDataAvailability;
  GXClientLocation last;
  if (copyLastLocation(last)) data.lastLocation = last;
  notifyClientsWithData(Type::kNotificationEncryptedDataAvailability, data, false, -1, false);
}

void GXDataProtectionManager::setLastLocationSource(LastLocationSource s) {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  source() = std::move(s);
}

bool GXDataProtectionManager::copyLastLocation(GXClientLocation& location) {
  LastLocationSource read;
  {
    std::lock_guard<std::mutex> lock(gSourceMutex);
    read = source();
  }
  return read && read(location);
}

void GXDataProtectionManager::dumpInMemoryDatabase() {
  GXLOG(kCategory, kGXLogStatus, "dump in memory database...\n");
  GXMutexGuard guard(fMutex);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const double reference = static_cast<double>(now.tv_sec) - 978307200.0 + static_cast<double>(now.tv_nsec) / 1e9;
  tm local{};
  localtime_r(&now.tv_sec, &local);
  const std::string directory = GXDaemonCache::getCacheDirectory();
  const char* format = "%sinmemory_db_%.0lf_%ld_%ld_%ld_%ld_%ld.db";
  const int length = std::snprintf(nullptr, 0, format, directory.c_str(), reference, static_cast<long>(local.tm_mon + 1),
                                   static_cast<long>(local.tm_mday), static_cast<long>(local.tm_hour),
                                   static_cast<long>(local.tm_min), static_cast<long>(local.tm_sec));
  if (length < 0) return;
  std::string name(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(name.data(), name.size(), format, directory.c_str(), reference, static_cast<long>(local.tm_mon + 1),
                static_cast<long>(local.tm_mday), static_cast<long>(local.tm_hour), static_cast<long>(local.tm_min),
                static_cast<long>(local.tm_sec));
  name.resize(static_cast<size_t>(length));
  fLastDumpPath = name;

  // Location data: never readable by others.
  plat::protectedSqlite::createPrivateFile(name.c_str());
  sqlite3* file = nullptr;
  int rc = sqlite3_open(name.c_str(), &file);
  GXLOG(kCategory, kGXLogStatus, "dump in memory db into, %p, filename, %s, rc, %d\n", static_cast<void*>(fInMemoryDatabase),
        name.c_str(), rc);
  if (fInMemoryDatabase != nullptr) {
    if (rc != SQLITE_OK) {
      GXLOG_ERROR("from error, %s\n", sqlite3_errmsg(fInMemoryDatabase));
      GXLOG_ERROR("to error, %s\n", file ? sqlite3_errmsg(file) : "out of memory");
    } else {
      sqlite3_backup* backup = sqlite3_backup_init(file, "main", fInMemoryDatabase, "main");
      if (backup != nullptr) {
        sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
      }
      rc = sqlite3_errcode(file);
    }
  }
  if (file != nullptr) sqlite3_close(file);
  GXLOG(kCategory, kGXLogStatus, "dump in memory db into, %p, filename, %s, done, rc , %d\n",
        static_cast<void*>(fInMemoryDatabase), name.c_str(), rc);
}

std::string GXDataProtectionManager::notificationName(const Type::Notification& notification) {
  return std::to_string(static_cast<int>(notification));
}

bool GXDataProtectionManager::registerForNotificationInternal(const Type::Notification&) { return true; }
bool GXDataProtectionManager::unregisterForNotificationInternal(const Type::Notification&) { return true; }

namespace GXDataProtectionManager_Type {
std::unique_ptr<Client> Client::create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>(GXDataProtectionManager::kServiceName, std::move(silo), std::move(callback), context);
}
}  // namespace GXDataProtectionManager_Type

void GXDataProtectionManagerSyncGet(const GXDataProtectionManager::Block& block) {
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(GXDataProtectionManager::kServiceName);
  if (!proxy) {
    block(nullptr);
    return;
  }
  proxy->syncget(&GXDataProtectionManagerProtocol::syncgetDoSync, block);
}

const GXIntersiloProtocol& GXDataProtectionManagerProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXDataProtectionManagerProtocol")
          .adopts(GXNotifierServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXDataProtectionManagerProtocol, doAsync)
          .GX_INTERSILO_OP(GXDataProtectionManagerProtocol, doAsyncWithReply)
          .GX_INTERSILO_OP(GXDataProtectionManagerProtocol, syncgetDoSync)
          .GX_INTERSILO_OP(GXDataProtectionManagerProtocol, fetchDataAvailabilityWithReply)
          .GX_INTERSILO_OP(GXDataProtectionManagerProtocol, postDataAvailability)
          .build());
  return p;
}

const GXIntersiloProtocol& GXDataProtectionManagerClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXDataProtectionManagerClientProtocol")
                                           .adopts(GXNotifierServiceClientProtocol::protocol())
                                           .build());
  return p;
}
