/*
 * Turns the cells that telephony reports into a location for registered clients. Registrations,
 * wake, reachability, network answers and a timer all lead to refreshCellState, which asks
 * telephony for a fresh cell monitor; when the monitor update arrives, Logic::handleCellRefresh is
 * handed this object to recalculate. Locations are looked up in the network location provider or
 * the tiles manager, weak or old ones are queried, and a centroid step can refine the result. The
 * event handlers run inside fSilo and hold fMutex while they touch the shared state:
 * fCurrentCells, fCell, fLocation and fForceRefresh.
 */
#include "geofixd/Daemon/Providers/Location/Cell/GXUnifiedCellLocationProvider.h"

#include <iomanip>
#include <mutex>
#include <sstream>

#include "geofixd/Daemon/Intersilo/GXServiceInstance.h"
#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/Cell/GXUmtsCellCentroidLocationCalculator.h"
#include "geofixd/Daemon/Providers/Location/GPS/QMI/GXQmiPdsManager.h"
#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerProtocol.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Daemon/Utilities/GXTimeManager.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "geofixd/Shared/GXPersistentTimer.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/GXUserNotice.h"
#include "platform/clock/Clock.h"

namespace {

using Provider = GXUnifiedCellLocationProvider;
using Logic = GXUnifiedCellLocationProviderLogic;
namespace Tel = GXTelephonyService_Type;
using namespace GXLocationProvider_Type;
using GXClientManagerSubscriber =
    GXNotifier<GXClientManager_Type::Notification, GXClientManager_Type::NotificationData, char, char>::Client;

constexpr const char* kCat = "Generic";

// Propagation dates and the age of stored locations are measured on this clock. The age of a PPM
// report is measured on GXTimeManager's Mach time instead, so values from the two must not be
// mixed.
double now() { return plat::Clock::referenceNow(); }

// The telephony notifications a location-related client subscribes to, in order.
const std::vector<Tel::Notification>& telephonyNotifications() {
  // The vector is allocated once and not freed, so no destructor runs at process exit while
  // another thread might still read it. Subscribing and unsubscribing walk this same list, which
  // keeps the two balanced when an entry is added or removed.
  static const std::vector<Tel::Notification>& list = *new std::vector<Tel::Notification>{
      Tel::Notification(GXTelephonyService::kRegistrationCellChangedNotification),
      Tel::Notification(GXTelephonyService::kNewServingNetworkNotification),
      Tel::Notification(GXTelephonyService::kCellMonitorUpdateNotification),
      Tel::Notification(GXTelephonyService::kRegistrationStatusChangedNotification),
  };
  return list;
}

// Fine and coarse notifications are not matched here. registerForNotification folds them into
// kNotificationLocation before it asks, so a caller holding a raw client notification has to do
// the same.
bool isLocationRelated(GXLocationProvider_Type::Notification n) {
  return n == GXLocationProvider_Type::kNotificationLocation || n == GXLocationProvider_Type::kNotificationLocationSpectator ||
         n == GXLocationProvider_Type::kNotificationLocationBystander;
}

// The client-manager records are JSON records of the category "Cell".
void logCell(int level, const char* function, const char* message) {
  GX::Log::writeRecord("Cell", level, function, 0, message);
}

void logCell(int level, const char* function, const char* message, int32_t notification) {
  GX::Log::writeRecord("Cell", level, function, 0, message,
                       [notification](GX::Log::JSON::object_ostream& r) { r.write("notification", notification); });
}

}  // namespace

// ---- construction ----

GXUnifiedCellLocationProvider* GXUnifiedCellLocationProvider::instanceForSilo(const std::shared_ptr<GXSilo>& silo) {
  // The result is null while no provider exists. When there is one, the caller must pass the silo
  // that the provider lives in, as the pointer is meant for use inside that silo.
  GXUnifiedCellLocationProvider* instance = GXServiceInstance<GXUnifiedCellLocationProvider>::get();
  GXASSERT(instance == nullptr || instance->fSilo == silo);
  return instance;
}

void GXUnifiedCellLocationProvider::doSync(const Block& block) {
  // With the service disabled the block still runs, with a null provider, so it must check its
  // argument. If the service is enabled but no proxy is returned, the block does not run at all; a
  // caller that reads a result afterwards has to set its default beforehand.
  if (!GXServiceVendor::isServiceEnabled(kServiceName)) {
    if (block) block(nullptr);
    return;
  }
  if (auto proxy = GXServiceVendor::proxyForService(kServiceName))
    proxy->syncget(&GXUnifiedCellLocationProviderProtocol::syncgetDoSync, GXUnifiedCellLocationProviderProtocol::Block(block));
}

// Must run inside the silo. The base class is initialised before the members, so it takes its copy
// of the pointer before fSilo moves from it; the body then uses fSilo, because the parameter is
// empty by that time.
GXUnifiedCellLocationProvider::GXUnifiedCellLocationProvider(std::shared_ptr<GXSilo> silo)
    : GXLocationProvider("UnifiedCell", silo), fSilo(std::move(silo)), fDpcSource(std::make_shared<DpcSource>()) {
  fSilo->assertInside();
  fDpcSource->provider = this;
  fDpcSource->silo = fSilo;
  GXMutexGuard guard(fMutex);
  // The callbacks capture nothing and get the provider back from the raw context pointer, so a
  // client does not keep the provider alive. The status, telephony and network clients are merely
  // created here; their notifications are registered in subscribe() once somebody wants a
  // location.
  fDaemonStatusClient = GXDaemonStatus_Type::Client::create(
      [](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData& d,
         void* context) { static_cast<Provider*>(context)->onStatusNotification(n, d); },
      this, fSilo);
  fTelephonyClient = Tel::Client::create(
      [](int32_t, const Tel::Notification& n, const Tel::NotificationData&, void* context) {
        static_cast<Provider*>(context)->onTelephonyNotification(n);
      },
      this, fSilo);
  fNetworkLocationProviderClient = GXNetworkLocationProvider_Type::Client::create(
      [](int32_t, const GXNetworkLocationProvider_Type::Notification& n,
         const GXNetworkLocationProvider_Type::NotificationData&,
         void* context) { static_cast<Provider*>(context)->onNetworkLocationNotification(n); },
      this, fSilo);
  // Unlike the clients above, this one subscribes at once and stays subscribed when the last
  // location client leaves. A stored location is therefore cleared on a privacy reset or when
  // location services go off, even if nobody is registered at that moment.
  auto manager = std::make_unique<GXClientManagerSubscriber>(
      "GXClientManager", fSilo,
      [](int32_t, const GXClientManager_Type::Notification& n, const GXClientManager_Type::NotificationData& d,
         void* context) { static_cast<Provider*>(context)->onClientNotification(n, d.locationServicesState); },
      this);
  manager->registerForNotification(GXClientManager_Type::kNotificationLocationServicesStatus);
  manager->registerForNotification(GXClientManager_Type::kNotificationReset);
  fClientManagerClient = std::move(manager);

  checkEnable("cell");
  auto settings = GXDaemonSettings::instance();
  settings->get("CellShowUIUnknownCell", fCellShowUIUnknownCell, -1);
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: fCellShowUIUnknownCell (%d)\n", fCellShowUIUnknownCell);
  settings->get("CellCentroidEnable", fCellCentroidEnabled, -1);
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: fCellCentroidEnabled =%d\n", fCellCentroidEnabled);
  settings->get("CellIsUseNetworkLocationProvider", fIsUseNetworkLocationProvider, -1);
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: fIsUseNetworkLocationProvider, %d\n", fIsUseNetworkLocationProvider);
  settings->get("CellIsUseTilesManager", fIsUseTilesManager, -1);
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: fIsUseTilesManager, %d\n", fIsUseTilesManager);
  GXLOG(kCat, kGXLogStatus, " Location Provider (%s) set to (%d)\n", fName.c_str(), fEnabled);

  // The setting has to be read before this test. With centroids disabled fPpmClient stays null and
  // no PPM report reaches onPPMNotification.
  if (fCellCentroidEnabled) {
    auto ppm = GXQmiPdsManager_Type::Client::create(
        [](int32_t tag, const GXQmiClientManager_Type::Notification& n, const GXQmiClientManager_Type::NotificationData& d,
           void* context) { static_cast<Provider*>(context)->onPPMNotification(tag, n, d.ppmReport); },
        this, fSilo);
    GXLOG(kCat, kGXLogStatus, "CELL_CEN: register for kQmiNotificationPpmData = %p\n", static_cast<void*>(ppm.get()));
    ppm->registerForNotification(GXQmiClientManager_Type::kQmiNotificationPpmData);
    fPpmClient = std::move(ppm);
  }

  // The timer starts out idle; subscribe() gives it its first real date. The date is assigned
  // directly because the timer does not exist yet.
  fNextPropagation = kGXPersistentTimerNever;
  fDelayedCellPropagationTimer = std::make_unique<GXPersistentTimer>(
      "CellLocDelayedCellLocationPropagationTimer",
      [](GXPersistentTimer& timer, void* context) { static_cast<Provider*>(context)->onDelayedCellPropagationTimer(&timer); },
      this, fSilo, false, kGXPersistentTimerNever, kGXPersistentTimerNever, 0.9);
}

GXUnifiedCellLocationProvider::~GXUnifiedCellLocationProvider() {
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: delete GXUnifiedCellLocationProvider\n");
  // A block posted by signalDpcSource shares ownership of the source and can run after this object
  // is gone. Clearing the pointer makes such a block do nothing. The timer is invalidated before
  // it is released because its callback also holds a raw pointer to the provider.
  fDpcSource->provider = nullptr;
  if (fDelayedCellPropagationTimer) fDelayedCellPropagationTimer->invalidate();
  fDelayedCellPropagationTimer.reset();
}

void GXUnifiedCellLocationProvider::shutdown() {
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: shutdown\n");
  GXLocationProvider::shutdown();
  GXMutexGuard guard(fMutex);
  // The source itself stays (a signal from another thread may still read
  // it); its posts find no provider from now on.
  fDpcSource->provider = nullptr;
  // A fix's propagation timer must not fire into a provider that is done.
  setNextPropagation(kGXPersistentTimerNever);
  // subscribe() and unregisterForNotificationInternal() test these pointers before use, so a
  // registration change that comes after this point skips the released clients instead of
  // dereferencing them.
  fDaemonStatusClient.reset();
  fTelephonyClient.reset();
  fNetworkLocationProviderClient.reset();
  fPpmClient.reset();
  fTilesManager.reset();
}

// ---- registrations ----

bool GXUnifiedCellLocationProvider::registerForNotification(int32_t client, const Notification& notification,
                                                            const RegInfo& info) {
  GXMutexGuard guard(fMutex);
  // A registration that the base class refuses leaves the subscriptions as they are. For an
  // accepted one, fine and coarse count as kNotificationLocation; notifications outside the three
  // location kinds, such as kNotificationLocationUnavailable, do not start any cell work.
  const bool result = GXLocationProvider::registerForNotification(client, notification, info);
  // Every location-related registration, not only the first of its kind,
  // renews the subscriptions and asks for a refresh.
  if (result && isLocationRelated(notification == kNotificationLocationFine || notification == kNotificationLocationCoarse
                                      ? kNotificationLocation
                                      : notification)) {
    subscribe();
  }
  return result;
}

bool GXUnifiedCellLocationProvider::registerForNotificationInternal(const Notification& notification) {
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: registerForNotificationInternal, notification, %d\n", notification);
  return GXLocationProvider::registerForNotificationInternal(notification);
}

// Called with fMutex held. The subscriptions come before the refresh at the end, so that the cell
// monitor update which follows it finds a registered listener. It can run many times, once for
// each accepted location registration.
void GXUnifiedCellLocationProvider::subscribe() {
  GXNetworkLocationProvider::doSync([](GXNetworkLocationProvider* p) {
    if (p) p->resetRetryCounters("GXUnifiedCellLocationProvider");
  });
  if (auto* status = static_cast<GXDaemonStatus_Type::Client*>(fDaemonStatusClient.get())) {
    status->registerForNotification(GXDaemonStatus_Type::kNotificationReachability);
    status->registerForNotification(GXDaemonStatus_Type::kNotificationWake);
  }
  if (auto* telephony = static_cast<Tel::Client*>(fTelephonyClient.get())) {
    for (const Tel::Notification& n : telephonyNotifications()) telephony->registerForNotification(n);
  }
  // Posts a refresh to the silo in addition to the direct one below. The posted one looks at the
  // clients when it runs, not now.
  signalDpcSource();
  if (auto* network = static_cast<GXNetworkLocationProvider_Type::Client*>(fNetworkLocationProviderClient.get())) {
    network->registerForNotification(GXNetworkLocationProvider_Type::kNotificationQueryResponseError);
    network->registerForNotification(GXNetworkLocationProvider_Type::kNotificationQueryResponseFinishedCells);
  }
  // Each new registration moves the timer to kFirstPropagation from now, replacing whatever date
  // was pending, including a longer periodic one.
  setNextPropagation(now() + kFirstPropagation);
  // Lets the next CDMA centroid pass ask for a PPM session again, even if an earlier request was
  // not answered by a report.
  fIsPpmSessionStarted = false;
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: refresh cell monitor\n");
  refreshCellState(false);
}

bool GXUnifiedCellLocationProvider::unregisterForNotificationInternal(const Notification& notification) {
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: unregisterForNotificationInternal, notification, %d\n", notification);
  GXLocationProvider::unregisterForNotificationInternal(notification);
  // The three location kinds share one set of subscriptions, so these are dropped when none of the
  // kinds has a client left. If a spectator is still registered, for example, the end of
  // kNotificationLocation changes nothing here.
  if (!isLocationRelated(notification) || hasLocationRelatedClients()) return true;
  GXLOG(kCat, kGXLogStatus, "no more location-related clients - stopping telephony notifications\n");
  if (auto* status = static_cast<GXDaemonStatus_Type::Client*>(fDaemonStatusClient.get())) {
    status->unregisterForNotification(GXDaemonStatus_Type::kNotificationReachability);
    status->unregisterForNotification(GXDaemonStatus_Type::kNotificationWake);
  }
  if (auto* telephony = static_cast<Tel::Client*>(fTelephonyClient.get())) {
    for (const Tel::Notification& n : telephonyNotifications()) telephony->unregisterForNotification(n);
  }
  if (auto* network = static_cast<GXNetworkLocationProvider_Type::Client*>(fNetworkLocationProviderClient.get())) {
    network->unregisterForNotification(GXNetworkLocationProvider_Type::kNotificationQueryResponseError);
    network->unregisterForNotification(GXNetworkLocationProvider_Type::kNotificationQueryResponseFinishedCells);
  }
  // Without this the timer would wake the process and refresh cells for nobody. The next
  // subscribe() arms it again.
  setNextPropagation(kGXPersistentTimerNever);
  return true;
}

bool GXUnifiedCellLocationProvider::hasLocationClients() {
  const Notification n = kNotificationLocation;
  return countClientsForNotifications(&n, 1) > 0;
}

// Spectators are counted apart from bystanders because onDpcSource refreshes for location and
// spectator clients but not for bystanders alone.
bool GXUnifiedCellLocationProvider::hasSpectatorClients() {
  const Notification n = kNotificationLocationSpectator;
  return countClientsForNotifications(&n, 1) > 0;
}

// The broad test, which takes in bystanders too. Telephony, wake, reachability and network events
// use it to decide whether a recalculation is worth doing.
bool GXUnifiedCellLocationProvider::hasLocationRelatedClients() {
  const Notification n[] = {kNotificationLocation, kNotificationLocationBystander, kNotificationLocationSpectator};
  return countClientsForNotifications(n, 3) > 0;
}

// ---- the refresh trigger and the timer ----

void GXUnifiedCellLocationProvider::signalDpcSource() {
  // The block keeps its own reference to the source, not to the provider, so it stays valid if the
  // provider is destroyed before the silo gets to it.
  const std::shared_ptr<DpcSource> source = fDpcSource;
  // Merges signals: the first sets the flag and posts a block, and later ones return here until
  // that block has started. Three signals in quick succession thus lead to one refresh.
  if (source->pending.exchange(true)) return;
  std::shared_ptr<GXSilo> silo = source->silo.lock();
  if (!silo) return;
  silo->async([source] {
    // The flag is lowered before the handler runs. A signal that arrives during the refresh then
    // posts another block; lowering it afterwards would lose that signal.
    source->pending.store(false);
    if (source->provider) source->provider->onDpcSource();
  });
}

void GXUnifiedCellLocationProvider::onDpcSource() {
  fSilo->assertInside();
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: onDpcSource\n");
  GXMutexGuard guard(fMutex);
  if (hasLocationClients() || hasSpectatorClients()) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: calling onDpcSource, refreshCellMonitor\n");
    refreshCellState(false);
  }
}

void GXUnifiedCellLocationProvider::setNextPropagation(double date) {
  // The stored date and the timer are changed together here, so other code should not set either
  // one directly. kGXPersistentTimerNever stops the firing without destroying the timer.
  fNextPropagation = date;
  if (fDelayedCellPropagationTimer) fDelayedCellPropagationTimer->setNextFireDate(date);
}

void GXUnifiedCellLocationProvider::scheduleDelayedCellPropagation(double at) {
  setNextPropagation(at + kPropagationInterval);
}

void GXUnifiedCellLocationProvider::onDelayedCellPropagationTimer(GXPersistentTimer* timer) {
  fSilo->assertInside();
  // A firing that was already under way when the timer was replaced or released carries another
  // pointer, or meets a null member, and is dropped here.
  if (timer == nullptr || timer != fDelayedCellPropagationTimer.get()) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: ignoring, onDelayedCellPropagationTimer, timer, %p, %p\n",
          static_cast<void*>(timer), static_cast<void*>(fDelayedCellPropagationTimer.get()));
    return;
  }
  const double t = now();
  // A negative value means that the timer has not fired before. Using the present time makes the
  // first logged interval 0 instead of a huge number.
  if (fLastPropagationFiring < 0) fLastPropagationFiring = t;
  GXMutexGuard guard(fMutex);
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: call refreshCellState\n");
  // A forced refresh raises fForceRefresh, which stays up until storeCellLocation takes a new
  // location.
  refreshCellState(true);
  const Notification passive[] = {kNotificationLocationBystander, kNotificationLocationSpectator};
  const bool passiveClients = countClientsForNotifications(passive, 2) > 0;
  // The periodic firing goes on only for bystanders and spectators; with plain location clients
  // alone the timer stops after this and later refreshes come from events. The date counts from
  // the time read at the start, so a slow refresh does not stretch the interval.
  const double next = passiveClients ? t + kPropagationInterval : kGXPersistentTimerNever;
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: onDelayedCellPropagationTimer,since last trigger,%.1lf,nextWakeDate,%.1lf\n",
        t - fLastPropagationFiring, passiveClients ? next : -1.0);
  // Comes after refreshCellState so that this date replaces any that was set while the refresh
  // ran.
  setNextPropagation(next);
  fLastPropagationFiring = t;
}

// ---- events ----

bool GXUnifiedCellLocationProvider::isRegisteredOnNetwork() {
  // Starts as false so that a telephony service that cannot be reached counts as not registered.
  bool registered = false;
  GXTelephonyService::doSync([&registered](GXTelephonyService* s) { registered = s && s->getIsRegisteredOnCell(); });
  if (registered) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: TelephonyService is ready\n");
  } else {
    GXLOG(kCat, kGXLogWarning, "not registered, cannot deduce cell fix\n");
  }
  return registered;
}

void GXUnifiedCellLocationProvider::refreshCellState(bool force) {
  // Most callers already hold fMutex, and clearCellLocation below takes it once more, so the mutex
  // must allow repeated locking by the same thread.
  GXMutexGuard guard(fMutex);
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: refresh cell state\n");
  // The flag is raised but not lowered here: an ordinary refresh that follows a forced one does
  // not cancel the force.
  if (force) fForceRefresh = true;
  // No location is computed at this point. Recalculation waits for kCellMonitorUpdateNotification,
  // which brings control back through onTelephonyNotification. Without a network registration
  // there is no serving cell to rely on, so clients are told that the location is unavailable.
  if (isRegisteredOnNetwork()) {
    GXTelephonyService::doSync([](GXTelephonyService* s) {
      if (s) s->refreshCellMonitor();
    });
  } else {
    clearCellLocation();
  }
}

void GXUnifiedCellLocationProvider::onTelephonyNotification(const Tel::Notification& notification) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  const std::string name = notification.name();
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: received %s\n", name.c_str());
  if (GXPowerEventLogIsEnabled()) {
    GXNameValuePair event;
    event.set("telNotification", plat::Value::string(name));
    GXPowerEventLogRegisteredEvent(event, "telNotification");
  }
  // This check stands before every action, so while location services are not enabled even a
  // telephony disconnect is ignored.
  if (GXCommonGetLocationServicesState() != kGXLocationServicesEnabled) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: location services are disabled, ignore scan result\n");
    return;
  }
  // Sorts the event names into two kinds of work. A change of registration or serving cell asks
  // telephony for a new monitor, while a monitor update is itself the answer and goes straight to
  // the calculation. Treating the update as a refresh would request yet another monitor instead of
  // using the one that just arrived.
  enum { kNothing, kRefresh, kRecalculate } action = kNothing;
  if (name == GXTelephonyService::kConnectedNotification) {
    action = kRefresh;
  } else if (name == GXTelephonyService::kDisconnectedNotification) {
    GXLOG(kCat, kGXLogWarning, "CELL_LOC: telephony server disconnected, cannot deduce cell fix\n");
    // A lost connection acts at once, ahead of the client check below, because the stored cell can
    // no longer be confirmed.
    clearCellLocation();
    return;
  } else if (name == GXTelephonyService::kOperatorNameChangedNotification) {
    action = kNothing;
  } else if (name == GXTelephonyService::kCellMonitorUpdateNotification) {
    action = kRecalculate;
  } else if (name == GXTelephonyService::kRegistrationStatusChangedNotification ||
             name == GXTelephonyService::kRegistrationCellChangedNotification ||
             name == GXTelephonyService::kNewServingNetworkNotification) {
    action = kRefresh;
  } else {
    GXLOG(kCat, kGXLogWarning, "CELL_LOC: unrecognized telephony notification, %s\n", GXLogBounded(name).c_str());
    return;
  }
  if (action == kNothing || !hasLocationRelatedClients()) return;
  if (action == kRefresh) {
    GXLOG(kCat, kGXLogStatus, "refresh cell monitor\n");
    refreshCellState(false);
  } else {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: recalculating current cell location, handleCellRefresh\n");
    // A copy is needed: the calculation gets this provider and can replace fLocation through
    // storeCellLocation or clearCellLocation, which would change the previous location under its
    // hands if it were passed by reference.
    const GXTypeLocation last = fLocation;
    Logic::handleCellRefresh(*this, fCurrentCells, last);
  }
}

void GXUnifiedCellLocationProvider::onStatusNotification(int32_t notification,
                                                         const GXDaemonStatus_Type::NotificationData& data) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  const bool clients = hasLocationRelatedClients();
  if (notification == GXDaemonStatus_Type::kNotificationWake) {
    GXLOG(kCat, kGXLogStatus, "Fence: GXDaemonStatus_Type::kNotificationWake, hasLocationClients, %d\n", clients);
    if (!clients) return;
  } else if (notification == GXDaemonStatus_Type::kNotificationReachability) {
    GXLOG(kCat, kGXLogStatus,
          "Fence: GXDaemonStatus_Type::kNotificationReachability, reachability, %d, %d, clients, %d\n",
          data.reachabilityChange.previous, data.reachabilityChange.current, clients);
    // Only the new state counts. A change from 0 to 1 refreshes if there are clients, since
    // queries that were skipped for want of data access may now go out; a change from 1 to 0 does
    // nothing, and the location already held is kept.
    if (data.reachabilityChange.current == 0 || !clients) return;
  } else {
    return;
  }
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: refresh cell monitor on wake / reachability\n");
  refreshCellState(false);
}

void GXUnifiedCellLocationProvider::onNetworkLocationNotification(int32_t notification) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  if (notification == GXNetworkLocationProvider_Type::kNotificationQueryResponseFinishedCells) {
    if (!hasLocationRelatedClients()) return;
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: recalculating current cell location, by waking the DPC, %p\n",
          static_cast<void*>(this));
    // The answers are not used directly. The refresh leads to a new monitor update, and the
    // calculation that follows finds the fresh locations in the network location provider.
    refreshCellState(false);
  } else if (notification == GXNetworkLocationProvider_Type::kNotificationQueryResponseError) {
    // A failed query does not spoil a location that still fits. With fCell equal to the first
    // current cell and an accuracy of 500, the location stays, even if the failure concerned
    // another cell in the list. It is cleared when there is no valid location, no current cell, or
    // the first cell has changed.
    if (fLocation.horizontalAccuracy < 0 || fCurrentCells.empty() || fCurrentCells.front() != fCell) {
      GXLOG(kCat, kGXLogWarning, "CELL_LOC: cell queries failed\n");
      clearCellLocation();
    }
  }
}

void GXUnifiedCellLocationProvider::onClientNotification(int32_t notification, int32_t locationServicesState) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  logCell(kGXLogStatus, __PRETTY_FUNCTION__, "ClientManager notification received.", notification);
  if (notification == GXClientManager_Type::kNotificationLocationServicesStatus) {
    // Switching services on needs no action here. Any other state drops the stored location but
    // leaves fCell as it is and sends no notice to clients, unlike clearCellLocation.
    if (locationServicesState == kGXLocationServicesEnabled) return;
    logCell(kGXLogStatus, __PRETTY_FUNCTION__, "Location services disabled, clearing location data.");
    fLocation = GXTypeLocation();
  } else if (notification == GXClientManager_Type::kNotificationReset) {
    logCell(kGXLogStatus, __PRETTY_FUNCTION__, "Location privacy reset, clearing location data.");
    fLocation = GXTypeLocation();
  } else {
    logCell(kGXLogError, __PRETTY_FUNCTION__, "Unhandled ClientManagerNotification.", notification);
  }
}

// ---- the interface ----

GXUnifiedCellLocationProvider::BestMatchLevel GXUnifiedCellLocationProvider::getCellFromNetworkLocationProvider(
    const GXCell& cell, GXTypeLocation& location) {
  BestMatchLevel level = Logic::kMatchNone;
  GXTypeLocation found;
  GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* p) {
    if (p) level = p->getBestMatchLocation(cell, found);
  });
  // Assigned even when nothing matched, so the caller's earlier value is replaced by an empty
  // location. getCellFromTilesManager differs: it leaves the argument alone when the cell is not
  // found.
  location = found;
  return level;
}

GXUnifiedCellLocationProvider::BestMatchLevel GXUnifiedCellLocationProvider::getCellFromTilesManager(
    const GXCell& cell, GXTypeLocation& location) {
  if (!fIsUseTilesManager) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: getCellFromTilesManager, fIsUseTilesManager, is false");
    return Logic::kMatchNone;
  }
  if (!fTilesManager) {
    // Reached by name only; until the tiles manager exists every lookup is 0.
    if (!GXServiceVendor::isServiceEnabled(GXTilesManagerProtocol::kServiceName)) return Logic::kMatchNone;
    // The proxy is fetched on first use and kept. A failed attempt is not remembered, so a later
    // lookup tries again.
    fTilesManager = GXServiceVendor::proxyForService(GXTilesManagerProtocol::kServiceName);
    if (!fTilesManager) return Logic::kMatchNone;
  }
  const GXTilesManagerProtocol::CellLocation answer =
      fTilesManager->syncget(&GXTilesManagerProtocol::syncgetLocationByCell, cell, GXTypeLocation());
  if (answer.found) location = answer.location;
  // The type of the location decides the level: a location of a single cell gives kMatchCell, any
  // other type that was found gives kMatchArea. No answer from the tiles manager ranks above
  // kMatchCell, the bound that queryCellLocations uses for a full match.
  const BestMatchLevel level =
      !answer.found ? Logic::kMatchNone : location.type == kGXLocationTypeCell ? Logic::kMatchCell : Logic::kMatchArea;
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: getCellFromTilesManager, isFound, %d, cell, %s, location, %s\n", answer.found,
        cell.toString().c_str(), GXTypeLocationDescription(location).c_str());
  return level;
}

bool GXUnifiedCellLocationProvider::getCurrentCells() {
  // Emptied first, so that a failure leaves no cells of an earlier moment behind for the later
  // steps to locate.
  fCurrentCells.clear();
  const bool registered = isRegisteredOnNetwork();
  bool ok = false;
  GXCellVector cells;
  GXTelephonyService::doSync([&](GXTelephonyService* s) {
    if (!s) return;
    if (registered) ok = s->getServingCells(cells, false);
    // Detected cells are the fallback, used when the phone is not registered or when the serving
    // cells could not be read. Its result replaces the earlier one, so a failed first attempt does
    // not count against a successful second.
    if (!registered || !ok) ok = s->getDetectedCells(cells);
  });
  if (!ok) {
    GXLOG(kCat, kGXLogWarning, "CELL_LOC: Failed to get current cells\n");
    return false;
  }
  fCurrentCells = std::move(cells);
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: current cell, size, %zu\n", fCurrentCells.size());
  for (size_t i = 0; i < fCurrentCells.size(); ++i) {
    GXCell& c = fCurrentCells[i];
    // An invalid technology reports its ERROR here, before the refresh skips the cell.
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: current cell, isUse, %d, index, %zu, %s\n",
          Logic::shouldBeQueried(c.getRat()), i, c.toString().c_str());
    // Later lookups use the cell's identity only.
    c.overrideUarfcnPsc(-1, -1, -1, -1);
  }
  // A successful read that returned no cells is also reported as false.
  return !fCurrentCells.empty();
}

void GXUnifiedCellLocationProvider::clearCellLocation() {
  GXMutexGuard guard(fMutex);
  // Clients get a notice without data. fCell and fLocation are then reset together, so that a
  // later comparison with fCell cannot match a cell whose location is gone.
  notifyClientsWithoutData(kNotificationLocationUnavailable, true, -1);
  fCell = GXCell();
  fLocation = GXTypeLocation();
  fForceRefresh = true;
}

void GXUnifiedCellLocationProvider::notifyLocation(const GXLocationProvider_Type::NotificationData& data) {
  GXMutexGuard guard(fMutex);
  notifyClientsWithData(kNotificationLocation, data, false, -1, false);
}

void GXUnifiedCellLocationProvider::storeCellLocation(const GXCell& cell, const GXTypeLocation& location) {
  // Counterpart of clearCellLocation, and the place where fForceRefresh is lowered. It takes no
  // lock of its own, so the caller must hold fMutex. Cell and location have to be stored as a
  // pair, because the handling of failed queries trusts fLocation as long as fCell is still the
  // first current cell.
  fCell = cell;
  fLocation = location;
  fForceRefresh = false;
}

// Returns true when an answer is on its way, and false when there is nothing to ask, no data
// access, or nothing to wait for. The caller can use the result to tell waiting from giving up.
bool GXUnifiedCellLocationProvider::queryCellLocations() {
  if (fCurrentCells.empty()) return false;
  const double t = now();
  std::vector<Tel::Cell> gsm;
  std::vector<Tel::ScdmaCell> scdma;
  std::vector<Tel::CdmaCell> cdma;
  std::vector<Tel::LteCell> lte;
  // Holds the same cells as the four typed lists, in their common form, because isQueryPending is
  // asked about a GXCell.
  GXCellVector asked;
  for (const GXCell& cell : fCurrentCells) {
    const int32_t rat = cell.getRat();
    // An unknown technology is logged as an error, whereas a known one that is not to be queried
    // is merely noted. Either way the remaining cells are still handled.
    if (!Logic::isValidRat(rat)) {
      GXLOG_ERROR("CELL_LOC: Invalid cell, %s\n", cell.toString().c_str());
      continue;
    }
    if (!Logic::shouldBeQueried(rat)) {
      GXLOG(kCat, kGXLogStatus, "CELL_LOC: ignoring cell, %s\n", cell.toString().c_str());
      continue;
    }
    BestMatchLevel level = Logic::kMatchNone;
    GXTypeLocation stored;
    GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* p) {
      if (p) level = p->getBestMatchLocation(cell, stored);
    });
    // A weaker match than full whose stored location is older than 8 hours
    // (no match carries the timestamp -1). One stamped ahead of now (the
    // clock set back since) is asked too, not held for as long as it went back.
    const double age = t - stored.timestamp;
    // A match above kMatchCell is skipped whatever its age. For a weaker one, a location stored
    // one hour ago is skipped, one from nine hours ago is asked again, and so is one stamped a
    // minute in the future, whose age is negative.
    if (level > Logic::kMatchCell || (age >= 0 && age <= kRequeryAge)) continue;
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: query cell, %s\n", cell.toString().c_str());
    asked.push_back(cell);
    if (Tel::isGsmFamily(rat)) {
      gsm.push_back(cell.gsmCell());
    } else if (rat == Tel::kRatSCDMA) {
      scdma.push_back(cell.scdmaCell());
    } else if (Tel::isCdma(rat)) {
      cdma.push_back(cell.cdmaCell());
    } else {
      // LTE is what should remain after the other families. The assertion catches a technology
      // that shouldBeQueried lets through without a list of its own here.
      GXASSERT(rat == Tel::kRatLTE);
      lte.push_back(cell.lteCell());
    }
  }
  const unsigned long n = gsm.size() + scdma.size() + cdma.size() + lte.size();
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: need to query cells, %lu\n", n);
  if (n == 0) return false;
  // Starts as unavailable, so a status service that cannot be reached also prevents the query.
  int32_t reachability = GXDaemonStatus_Type::kReachabilityUnavailable;
  GXDaemonStatus::doSync([&reachability](GXDaemonStatus* s) {
    if (s) reachability = s->getReachability();
  });
  if (reachability == GXDaemonStatus_Type::kReachabilityUnavailable) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: data access is unavailable; not attempting query\n");
    return false;
  }
  int32_t tag = -1;
  bool pending = false;
  GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* p) {
    if (!p) return;
    tag = p->queryLocations(gsm, scdma, cdma, lte, {}, true, false, false);
    // Even if this call started no query, an earlier one for the same cell may still be running.
    // One pending cell is enough, and the check stops asking after the first.
    for (const GXCell& cell : asked) pending = pending || p->isQueryPending(cell);
  });
  // Only an answer still to come is waited for: a cell the service will not
  // ask again (answered unknown within 8 hours) must not hold the refresh in
  // "Querying" with nothing on its way.
  GXLOG(kCat, kGXLogStatus, "CELL_LOC: query tag, %d, pending, %d\n", tag, pending);
  return tag >= 0 || pending;
}

void GXUnifiedCellLocationProvider::showCellUIDialog(const GXCell& cell, const GXTypeLocation& location,
                                                     bool isKnown) {
  if (!fCellShowUIUnknownCell) return;
  std::ostringstream text;
  if (isKnown) {
    // The fixed format stays in force for the accuracy as well: a latitude of 37.5 is printed as
    // 37.50000000 and an accuracy of 1200 as 1200.00. The comparison below works on this text, so
    // a location that moves by less than the printed digits counts as unchanged.
    text << "Cell " << cell.toString() << "\n"
         << std::fixed << std::setprecision(8) << "<" << location.coordinate.latitude << ","
         << location.coordinate.longitude << ">\n"
         << std::setprecision(2) << "acc " << location.horizontalAccuracy;
  } else {
    text << "Unknown Cell " << cell.toString();
  }
  const std::string message = text.str();
  // Suppresses a repeat of the last message alone: the sequence A, A, B, A gives three notices.
  // Invalid cells return before the text is remembered, so they do not disturb this.
  if (message == fCellUIText) return;
  if (isKnown) {
    if (!cell.isValid()) return;
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: SHOW CELL UI : (%s) <%lf, %lf> acc %lf\n", cell.toString().c_str(),
          location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy);
    if (GXLogIsShowUIEnabled()) GXDisplayUserNotice("CELL_LOC", message);
  } else {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: SHOW UNKNOWN CELL UI : (%s)\n", message.c_str());
    if (!cell.isValid()) return;
    if (GXLogIsShowUIEnabled()) GXDisplayUserNotice("Unknown Cell", message);
  }
  fCellUIText = message;
}

// ---- centroid and PPM reports ----

bool GXUnifiedCellLocationProvider::calculateCellCentroidLocation(const GXCell& cell, GXTypeLocation& location) {
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: fCellCentroidEnabled, %d, acc, %.2lf, valid, %d\n", fCellCentroidEnabled,
        location.horizontalAccuracy, cell.isValid());
  // The location argument is both input and output. It must hold the valid location of the serving
  // cell on entry, and it is changed only when the method returns true, so a caller can keep using
  // it after a false.
  if (!fCellCentroidEnabled || location.horizontalAccuracy < 0 || !cell.isValid()) return false;
  GXTypeLocation result;
  bool refined = false;
  const int32_t rat = cell.getRat();
  if (Tel::isCdma(rat)) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: calculate CDMA cell centroid\n");
    // Both ends of this age come from Mach time, so setting the wall clock does not make a report
    // look older or newer than it is.
    const double age = GXTimeManager::getCurrentMachTime() - fCellCentroidCalculator.fPpmReportTime;
    GXLOG(kCat, kGXLogStatus, "CELL_CEN: ppmReportAgeSeconds, %lf, %lf, store cell, %s, %s\n", age, kPpmFreshAge,
          cell.cdmaCell().toString().c_str(), GXTypeLocationDescription(location).c_str());
    // Stored even when the report is too old to use, so the calculator knows the serving cell
    // before its next pass.
    fCellCentroidCalculator.fServingCell = cell.cdmaCell();
    fCellCentroidCalculator.fServingCellLocation = location;
    if (age <= kPpmFreshAge) {
      GXLOG(kCat, kGXLogStatus, "CELL_CEN: ppmReportAgeSeconds, %8.1lf, calculateCdmaCellCentroid, %s, %s\n", age,
            cell.toString().c_str(), GXTypeLocationDescription(location).c_str());
      GXCdmaCellVodeduzuZatabase::CdmaCellLocationSet set;
      fCellCentroidCalculator.queryCellLocationSet(set);
      fCellCentroidCalculator.calculateCdmaCellCentroid(set, result);
      refined = true;
    }
    // Tested independently of the freshness check above. The flag limits requests to one until a
    // report arrives or a new registration lowers it; otherwise each recalculation with an old
    // report would ask again.
    if (age > kPpmRequestAge && !fIsPpmSessionStarted) {
      GXLOG(kCat, kGXLogStatus, "CELL_CEN: request a PPM session, age, %.2lf, seconds\n", age);
      fIsPpmSessionStarted = true;
      if (hasLocationClients()) {
        GXQmiPdsManager::doSync([](GXQmiPdsManager* m) {
          if (m) m->sendSetPpmReportingState(true, kPpmPeriod);
        });
      }
    }
  } else if (Tel::isGsmFamily(rat)) {
    // Passes true where getCurrentCells passes false, and treats the result as the neighbourhood
    // of the serving cell rather than as cells to be located.
    GXCellVector cells;
    bool ok = false;
    GXTelephonyService::doSync([&](GXTelephonyService* s) { ok = s && s->getServingCells(cells, true); });
    if (!ok || cells.empty()) {
      GXLOG(kCat, kGXLogStatus, "CELL_CEN: no neighbour cells\n");
    } else {
      CellsSet neighbours;
      for (const GXCell& c : cells) {
        GXLOG(kCat, kGXLogStatus, "CELL_CEN: neighbour cell, %s\n", c.toString().c_str());
        // Cells of other technologies are left out because the calculator works on GSM family
        // cells. The set can end up empty although telephony returned cells, and the calculation
        // still runs.
        if (Tel::isGsmFamily(c.getRat())) neighbours.push_back(c.gsmCell());
      }
      GXLOG(kCat, kGXLogStatus, "CELL_CEN: neighbourCellsSet, %zu, servingCell, %s, %s\n", neighbours.size(),
            cell.toString().c_str(), GXTypeLocationDescription(location).c_str());
      GXUmtsCellCentroidLocationCalculator calculator;
      calculator.calculateUmtsCellCentroid(cell.gsmCell(), location, neighbours, result);
      refined = true;
    }
  } else if (rat == Tel::kRatLTE) {
    GXLOG(kCat, kGXLogStatus, "CELL_LOC: calculate LTE cell centroid - not supported\n");
    return false;
  }
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: cell, %s, isLocationUpdated, %d, serLoc, %s, cenLoc, %s\n",
        cell.toString().c_str(), refined, GXTypeLocationDescription(location).c_str(),
        GXTypeLocationDescription(result).c_str());
  // Reached without a refinement when the CDMA report was too old, no neighbours were found, or
  // the technology has no branch above, as with SCDMA. The serving cell location then stands.
  if (!refined) return false;
  location = result;
  return true;
}

void GXUnifiedCellLocationProvider::onPPMNotification(int32_t tag, GXQmiClientManager_Type::Notification notification,
                                                      const GXQmiClientManager_Type::GXQmiPpmReport& report) {
  fSilo->assertInside();
  GXLOG(kCat, kGXLogStatus, "CELL_CEN: notification,%d,fIsPpmSessionStarted,%d,client,%d\n", notification,
        fIsPpmSessionStarted, tag);
  if (notification != GXQmiClientManager_Type::kQmiNotificationPpmData) {
    GXLOG(kCat, kGXLogStatus, "CELL_CEN: ignoring notification %d\n", notification);
    return;
  }
  GXMutexGuard guard(fMutex);
  // The report is copied because it is const and the pilot count has to be capped. Its time is
  // stored along with it, and calculateCellCentroidLocation judges its freshness by that time.
  fCellCentroidCalculator.fPpmReport = report;
  // The reader's cap: never more pilots than the report holds.
  if (fCellCentroidCalculator.fPpmReport.measurement.fNumPilots > GXQmiClientManager_Type::kMaxPilots)
    fCellCentroidCalculator.fPpmReport.measurement.fNumPilots = GXQmiClientManager_Type::kMaxPilots;
  fCellCentroidCalculator.fPpmReportTime = GXTimeManager::getCurrentMachTime();
  GXCellCentroidLocationCalculator::logPpmMeasurementReport(fCellCentroidCalculator.fPpmReport);
  // One report is enough for a calculation, so reporting is switched off again. With the flag
  // lowered as well, a later pass can request a new session once this report has aged.
  GXQmiPdsManager::doSync([](GXQmiPdsManager* m) {
    if (m) m->sendSetPpmReportingState(false, kPpmPeriod);
  });
  fIsPpmSessionStarted = false;
  if (hasLocationRelatedClients()) {
    GXLOG(kCat, kGXLogStatus, "CELL_CEN: calculate cell centroid location (waking up DPC)\n");
    // Posts the refresh instead of running it here. By the time the silo runs it, the report and
    // its time are in place, so the calculation that follows can use them.
    signalDpcSource();
  }
}

// ---- client, protocol and adapter ----

std::unique_ptr<GXUnifiedCellLocationProvider_Type::Client> GXUnifiedCellLocationProvider_Type::Client::create(
    Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>(GXUnifiedCellLocationProvider::kServiceName, std::move(silo), std::move(callback),
                                  context);
}

const GXIntersiloProtocol& GXUnifiedCellLocationProviderProtocol::protocol() {
  // Operations called through a proxy must be listed here; doSync relies on syncgetDoSync.
  // Adopting the base protocol adds the operations common to location providers. The object is
  // created on first use and kept for the life of the process, so the returned reference stays
  // valid.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXUnifiedCellLocationProviderProtocol")
                                   .adopts(GXLocationProviderProtocol::protocol())
                                   .GX_INTERSILO_OP(GXUnifiedCellLocationProviderProtocol, doAsync)
                                   .GX_INTERSILO_OP(GXUnifiedCellLocationProviderProtocol, doAsyncWithReply)
                                   .GX_INTERSILO_OP(GXUnifiedCellLocationProviderProtocol, syncgetDoSync)
                                   .build());
  return p;
}

const GXIntersiloProtocol& GXUnifiedCellLocationProviderClientProtocol::protocol() {
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXUnifiedCellLocationProviderClientProtocol")
                                   .adopts(GXNotifierServiceClientProtocol::protocol())
                                   .build());
  return p;
}

bool GXUnifiedCellLocationProviderAdapter::isSupported() {
  // The provider mask is read once, on the first call, and the answer is kept. A nonzero result of
  // the bit test means that the platform offers the cell provider.
  static const bool supported = (GXPlatformInfo::instance().getProviders() & GXPlatformInfo::kProviderCell) != 0;
  return supported;
}

void GXUnifiedCellLocationProviderAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXUnifiedCellLocationProviderProtocol::protocol(),
                          &GXUnifiedCellLocationProviderClientProtocol::protocol(), silo);
}

void GXUnifiedCellLocationProviderAdapter::beginService() {
  // The provider's constructor makes the same demand on the silo, so the service must be started
  // from inside it. Ownership of the new provider passes to the adapter.
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXUnifiedCellLocationProvider>(silo()));
  GXASSERT(notifier() != nullptr);
}

GXUnifiedCellLocationProvider* GXUnifiedCellLocationProviderAdapter::adaptee() const {
  // Gives null if no notifier has been adopted or if it is of another type, so the result needs a
  // check before beginService has run.
  return dynamic_cast<GXUnifiedCellLocationProvider*>(notifier());
}
