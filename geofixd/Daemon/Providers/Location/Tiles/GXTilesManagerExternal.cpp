/*
 * Ties a tiles manager to the daemon services it depends on and answers its questions about their
 * state. The constructor subscribes to each source in turn and arms the cleanup timer last; the
 * destructor cuts the same ties, beginning with the storefront, whose callbacks can come from
 * other threads. Notification callbacks carry the manager as a bare context pointer and go
 * straight to it, so the manager must outlive this object. Queries that enter another service's
 * silo share one shape: a local holds the fallback answer, a doSync block overwrites it when the
 * service has an instance, and the local is returned.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerExternal.h"

#include <cmath>

#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/GXClientManagerSubscriber.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManager.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXDataProtectionManager.h"
#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXWifiService.h"
#include "platform/storefront/Storefront.h"

namespace {

// The cast is right because every client below registers &fManager, a GXTilesManager*, as its
// context. The silo is asserted first, before the manager is touched.
GXTilesManager& managerOf(void* context, GXSilo& silo) {
  silo.assertInside();
  return *static_cast<GXTilesManager*>(context);
}

}  // namespace

std::unique_ptr<GXITilesManagerExternal> GXTilesManagerExternal::create(GXTilesManager& manager,
                                                                        std::shared_ptr<GXSilo> silo) {
  return std::make_unique<GXTilesManagerExternal>(manager, std::move(silo));
}

// The parameter silo is moved from in the initializer list and empty afterwards, so the body has
// to use fSilo.
GXTilesManagerExternal::GXTilesManagerExternal(GXTilesManager& manager, std::shared_ptr<GXSilo> silo)
    : fManager(manager), fSilo(std::move(silo)) {
  // NaN already fails interval > 0, as any ordered comparison with NaN is false, so isfinite is
  // left to turn away positive infinity. A stored 60 replaces the default; 0, -60, NaN and
  // infinity leave it at 21600.
  double interval = 0;
  // The timer takes no delay of 0 or less (nor NaN, nor infinity) as a date:
  // such a setting would stop the cleanup for good.
  if (GXDaemonSettings::instance()->get("CleanupInterval", interval, -1) && interval > 0 && std::isfinite(interval))
    fCleanupInterval = interval;
  GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Defaults write: fCleanupInterval.",
                       [&](GX::Log::JSON::object_ostream& record) { record.write("cleanupInterval", fCleanupInterval); });

  // The change may be made in any thread, this silo's included.
  fStoreFrontObserver =
      plat::storefront::addChangeObserver([silo = fSilo, alive = fStoreFrontAlive, manager = &fManager] {
        // The flag is shared by value and can still be read after this object is gone; the bare
        // manager pointer is used only while it is true. Test and call both run inside the silo,
        // where the destructor runs too, so the flag cannot change between them.
        auto change = [alive, manager] {
          if (*alive) manager->storeFrontDidChange();
        };
        // A change made inside the silo is handled directly; from any other thread sync makes the
        // notifier wait until the manager has handled it.
        if (silo->isInside())
          change();
        else
          silo->sync(change);
      });

  // The service is given the address of a member of this object, so the destructor has to take it
  // out again before that member is destroyed.
  GXNetworkLocationProvider::doSync([this](GXNetworkLocationProvider* p) {
    if (p != nullptr) p->addServerResponseListener(&fWifiServerResponseListener);
  });

  // The callbacks hold the silo as a bare pointer. It stays valid because the destructor releases
  // the clients in its body, before the member fSilo lets go of the silo.
  GXSilo* const own = fSilo.get();
  auto manager_client = std::make_unique<GXClientManagerSubscriber>(
      GXClientManagerSubscriber::kService, fSilo,
      [own](int32_t, const GXClientManager_Type::Notification& n, const GXClientManager_Type::NotificationData& d,
             void* context) { managerOf(context, *own).onClientNotification(n, d); },
      &fManager);
  manager_client->registerForNotification(GXClientManager_Type::kNotificationLocationServicesStatus);
  manager_client->registerForNotification(GXClientManager_Type::kNotificationReset);
  fClientManagerClient = std::move(manager_client);

  auto protection = GXDataProtectionManager_Type::Client::create(
      [own](int32_t, const GXDataProtectionManager_Type::Notification& n,
             const GXDataProtectionManager_Type::NotificationData& d,
             void* context) { managerOf(context, *own).onDataProtectionNotification(n, d); },
      &fManager, fSilo);
  protection->registerForNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability);
  fDataProtectionClient = std::move(protection);

  auto status = GXDaemonStatus_Type::Client::create(
      [own](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData& d,
             void* context) { managerOf(context, *own).onStatusNotification(n, d); },
      &fManager, fSilo);
  status->registerForNotification(GXDaemonStatus_Type::kNotificationReachability);
  fDaemonStatusClient = std::move(status);

  auto location = GXLocationController_Type::Client::create(
      [own](int32_t, const GXLocationProvider_Type::Notification& n,
             const GXLocationProvider_Type::NotificationData& d,
             void* context) { managerOf(context, *own).onLocationNotification(n, d); },
      &fManager, fSilo);
  location->registerForNotification(GXLocationProvider_Type::kNotificationLocationLeech,
                                    GXLocationProvider_Type::RegInfo{});
  fLocationClient = std::move(location);

  fCleanupTimer = fSilo->newTimer();
  // Without a timer the object still answers queries and forwards notifications; just the periodic
  // cleanup is missing. The destructor therefore checks the pointer too.
  if (!fCleanupTimer) {
    GX::Log::writeRecord("TILES", kGXLogError, __PRETTY_FUNCTION__, 0, "Failed to allocate run loop timer.",
                         [](GX::Log::JSON::object_ostream&) {});
    return;
  }
  // The bare pointer serves as an identity to compare in onCleanupAgedTiles. Capturing the shared
  // pointer would make the timer keep itself alive through its own handler.
  const GXTimer* timer = fCleanupTimer.get();
  fCleanupTimer->setHandler([this, timer] { onCleanupAgedTiles(timer); });
  fCleanupTimer->setNextFireAfterDelay(fCleanupInterval, fCleanupInterval);
}

GXTilesManagerExternal::~GXTilesManagerExternal() {
  *fStoreFrontAlive = false;
  // The flag is cleared before this call because removing the observer does not recall a change
  // that is already waiting for the silo.
  plat::storefront::removeChangeObserver(fStoreFrontObserver);
  GXNetworkLocationProvider::doSync([this](GXNetworkLocationProvider* p) {
    if (p != nullptr) p->removeServerResponseListener(&fWifiServerResponseListener);
  });
  // The handler holds a bare this, so the timer is invalidated and not merely released: another
  // holder of the shared timer could keep it alive.
  if (fCleanupTimer) fCleanupTimer->invalidate();
  fCleanupTimer.reset();
  fDataProtectionClient.reset();
  fClientManagerClient.reset();
  fLocationClient.reset();
  fDaemonStatusClient.reset();
}

// The null test matters when fCleanupTimer is empty: a null argument would otherwise compare equal
// to it and start a cleanup.
void GXTilesManagerExternal::onCleanupAgedTiles(const GXTimer* timer) {
  if (timer == nullptr || timer != fCleanupTimer.get()) {
    GX::Log::writeRecord("TILES", kGXLogWarning, __PRETTY_FUNCTION__, 0, "Timer ref mismatch.",
                         [](GX::Log::JSON::object_ostream&) {});
    return;
  }
  fManager.onCleanupAgedTiles();
  // Armed again after the manager has finished, so the next interval counts from the end of this
  // cleanup.
  if (fCleanupTimer) fCleanupTimer->setNextFireAfterDelay(fCleanupInterval, fCleanupInterval);
}

// Two flags keep "no answer" apart from "off": if the service is absent or getPower reports
// failure, the result is false whatever was written to powered.
bool GXTilesManagerExternal::isWifiPowered() {
  bool answered = false;
  bool powered = false;
  GXWifiService::doSync([&](GXWifiService* service) {
    if (service != nullptr) answered = service->getPower(powered);
  });
  return answered && powered;
}

std::optional<std::string> GXTilesManagerExternal::getStoreFrontIdentifier() {
  return plat::storefront::currentIdentifier();
}

// Answers 0 when there is no status instance. The cast keeps the bits, so a reachability of -1
// would come out as 4294967295.
uint32_t GXTilesManagerExternal::getReachability() {
  int32_t reachability = 0;
  GXDaemonStatus::doSync([&](GXDaemonStatus* status) {
    if (status != nullptr) reachability = status->getReachability();
  });
  return static_cast<uint32_t>(reachability);
}

bool GXTilesManagerExternal::isEncryptedDataUnavailable() {
  // Without a data protection manager nothing says the data is readable.
  int32_t availability = GXDataProtectionManager_Type::kDataUnavailable;
  GXDataProtectionManagerSyncGet([&](GXDataProtectionManager* manager) {
    if (manager != nullptr) availability = manager->getDataAvailability();
  });
  return isUnavailable(availability);
}

bool GXTilesManagerExternal::isBroadConnection() {
  bool broad = false;
  GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* p) {
    if (p != nullptr) broad = p->isBroadConnection();
  });
  return broad;
}

bool GXTilesManagerExternal::isSuggestedActionManagerEnabled() {
  return GXServiceVendor::isServiceEnabled("GXSuggestedActionManager");
}

// The provider pointer is ignored: doSync is used for the silo it runs the block in, and a null
// provider makes no difference.
void GXTilesManagerExternal::resetWifiServerResponseListener() {
  // The counts belong to the network location service's silo.
  GXNetworkLocationProvider::doSync([this](GXNetworkLocationProvider*) { fWifiServerResponseListener.reset(); });
}

bool GXTilesManagerExternal::areLocationServicesEnabled() {
  return GXCommonGetLocationServicesState() == kGXLocationServicesEnabled;
}
