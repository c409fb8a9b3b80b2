#include "geofixd/Daemon/Utilities/GXPersistentStore.h"

#include <unistd.h>

#include <utility>

#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonFiles.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/files/Files.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"

namespace {

GXNVPDataProtection protectionClass(GXPersistentStoreDataProtection protection) {
  if (protection == 0) return kGXNVPDataProtectionComplete;
  if (protection == 1) return kGXNVPDataProtectionCompleteUntilFirstUserAuthentication;
  return kGXNVPDataProtectionNone;
}

// The daemon run loop, as the entry recorded it; outside the daemon (tools,
// tests) the main thread's, which is the same loop.
plat::RunLoop& daemonRunLoop() {
  return GXCommonHasRunLoop() ? *GXCommonGetRunLoop() : plat::RunLoop::main();
}

}  // namespace

GXPersistentStore::GXPersistentStore(std::shared_ptr<GXSilo> silo, const char* name, Domain domain,
                                     GXPersistentStoreType /*type*/, GXPersistentStoreDataProtection protection)
    : silo_(std::move(silo)),
      changeable_(domain == kDomainCache || domain == kDomainMobile),
      name_(name != nullptr ? name : ""),
      protection_(protection) {
  switch (domain) {
    case kDomainFramework:
      directory_ = GXDaemonCache::getFrameworkSupportDirectory();
      break;
    case kDomainCache:
      directory_ = GXDaemonCache::getCacheDirectory();
      break;
    case kDomainMobile:
      directory_ = GXDaemonCache::getMobileDataDirectory();
      break;
    default:
      GXLOG_ERROR("Unknown persistent domain: %d\n", static_cast<int>(domain));
      break;
  }
  // Without a directory the bare name would be a file in whatever folder the
  // process runs in: such a store neither loads nor stores.
  knownDomain_ = !directory_.empty();
  if (!knownDomain_) {
    changeable_ = false;
    return;
  }
  if (!GXCommonCreateDirectoryPath(directory_.c_str(), getuid(), getgid()))
    GXLOG_ERROR("could not create path %s\n", directory_.c_str());
  path_ = directory_ + name_ + ".plist";
  // Half-written copies of a process that died mid-write.
  if (changeable_) plat::files::removeLeftoverTemporaries(path_);
  // The base class's load: a subclass's replacement is not in force yet.
  GXNameValuePair::loadFromFile(path_.c_str());
  dirty_ = false;
}

GXPersistentStore::~GXPersistentStore() {
  if (changeable_) GXPersistentStore::store();
  GXPersistentStore::stop();
}

void GXPersistentStore::dataChanged() {
  dirty_ = true;
  // A load that fails clears the store before the file is known unreadable:
  // written through, the empty store would replace the file.
  if (storeInterval_ == 0 && !loading_) store();
}

bool GXPersistentStore::refresh() {
  if (!knownDomain_) return false;
  if (dirty_)
    GXLOG("Generic", kGXLogWarning, "persistent store %s has been modified - refreshing will lose changes\n",
          name_.c_str());
  loading_ = true;
  const bool loaded = loadFromFile(path_.c_str());
  loading_ = false;
  dirty_ = false;
  return loaded;
}

bool GXPersistentStore::store() {
  if (!changeable_) {
    GXLOG("Generic", kGXLogWarning, "data set %s is not changeable - not storing\n", name_.c_str());
    return false;
  }
  if (!dirty_) return true;
  if (!saveToBinaryFile(path_.c_str(), protectionClass(protection_))) {
    plat::files::removeLeftoverTemporaries(path_);
    return false;
  }
  GXLOG("Generic", kGXLogStatus, "%s stored to disk %s\n", name_.c_str(), path_.c_str());
  dirty_ = false;
  return true;
}

void GXPersistentStore::setStoreInterval(const double& interval, TimerCallback callback, void* info) {
  const double seconds = interval;  // the caller's reference may be our own field
  storeInterval_ = seconds;
  if (seconds > 0) {
    GXASSERT(callback != nullptr);
    if (!storeTimer_) {
      void* handed = info != nullptr ? info : this;
      // Armed only by the re-arming below: it never fires on its own.
      auto fire = [callback, handed](plat::RunLoopTimer& timer) { callback(timer, handed); };
      storeTimer_ = plat::RunLoopTimer::create(plat::RunLoopTimer::kNever, 0, std::move(fire));
      storeRunLoop_ = &daemonRunLoop();
      storeRunLoop_->addTimer(storeTimer_);
    }
    GXLOG("Generic", kGXLogStatus, "scheduling to auto-store %s every %.3fs\n", name_.c_str(), seconds);
    GXCommonSetTimerNowPlusDelay(storeTimer_, seconds);
  } else if (storeTimer_) {
    GXLOG("Generic", kGXLogStatus, "disabling auto-store for %s\n", name_.c_str());
    storeRunLoop_->removeTimer(storeTimer_);
    storeTimer_->invalidate();
    storeTimer_.reset();
  }
}

void GXPersistentStore::stop() { setStoreInterval(0, nullptr, nullptr); }

void GXPersistentStore::storeAndRearm() {
  store();
  if (storeTimer_) GXCommonSetTimerNowPlusDelay(storeTimer_, storeInterval_);
}
