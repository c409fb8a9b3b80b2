/*
 * Runs in one silo between the location providers, habitd and the clients of the routine monitor.
 * Locations arrive as notifications, pass an authorization check and wait in a queue until a
 * connected habitd has asked for them; while they wait, a timer tries to wake habitd. Visits and
 * scenario triggers flow the other way, from the routine client through this silo to each client's
 * own silo. Callbacks from the connection queue hop into the silo before they touch members, which
 * is why the members need no lock. beginService builds all of this and endService takes it down in
 * an order that matters.
 */
#include "geofixd/Daemon/Providers/Location/GXRoutineMonitorAdapter.h"

#include <sys/stat.h>

#include <cfloat>
#include <mutex>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Core/GXApplicationLifecycleManagerAdapter.h"
#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/GXBatchedLocations.h"
#include "geofixd/Daemon/Providers/Location/GXClientManagerSubscriber.h"
#include "geofixd/Daemon/Providers/Location/GXFilteredLocationControllerAdapter.h"
#include "geofixd/Daemon/Providers/Location/GXServiceLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/GXSimulationScenario.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationUpdateRequest.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPersistentTimer.h"
#include "geofixd/Shared/GXWifiService.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/entitlements/Entitlements.h"
#include "platform/ipc/StreamConnection.h"
#include "platform/ipc/StreamListener.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/routine/RoutineClient.h"
#include "platform/routine/RoutineWire.h"

namespace {

constexpr const char* kCat = "Routine";
using LP = GXLocationProvider_Type::Notification;

// Allocated once and not freed, like the environment below, so both stay usable while other
// statics are destroyed at exit.
std::mutex& environmentMutex() {
  static std::mutex& m = *new std::mutex;
  return m;
}
GXRoutineMonitorAdapter::Environment& pendingEnvironment() {
  static auto& e = *new GXRoutineMonitorAdapter::Environment;
  return e;
}

double now() { return GXCommonGetCurrentReferenceTime(); }

}  // namespace

// A member is null when its service is not vended or the environment asks for no subscriptions, so
// users test both fClients and the member.
struct GXRoutineMonitorAdapter::Clients {
  std::unique_ptr<GXServiceLocationProvider_Type::Client> serviceLocation;
  std::unique_ptr<GXClientManagerSubscriber> clientManager;
  std::unique_ptr<GXFilteredLocationController_Type::Client> filteredLocation;
  std::unique_ptr<GXWifiService_Type::Client> wifiService;
};

// Defaulted here and not in the class because destroying fClients needs the complete Clients type
// above.
GXRoutineMonitorAdapter::GXRoutineMonitorAdapter() = default;
GXRoutineMonitorAdapter::~GXRoutineMonitorAdapter() = default;

// beginService takes a copy, so a change made later does not reach a monitor that is already
// running.
void GXRoutineMonitorAdapter::setEnvironmentForTesting(Environment environment) {
  std::lock_guard<std::mutex> lock(environmentMutex());
  pendingEnvironment() = std::move(environment);
}

const std::string& GXRoutineMonitorAdapter::bundlePath() {
  static const std::string& path = *new std::string(GXServiceLocationProvider::bundlePathFromServiceName("Routine"));
  return path;
}

// The answer is worked out on the first call and kept for the life of the process: a bundle that
// appears or goes later is not noticed here. Any existing path counts, since only the success of
// stat is tested.
bool GXRoutineMonitorAdapter::isSupported() {
  static const bool supported = [] {
    struct stat st{};
    return ::stat(bundlePath().c_str(), &st) == 0;
  }();
  return supported;
}

void GXRoutineMonitorAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXRoutineMonitorServiceProtocol::protocol(), &GXRoutineMonitorClientProtocol::protocol(),
                          silo);
}

void GXRoutineMonitorAdapter::beginService() {
  silo()->assertInside();
  {
    std::lock_guard<std::mutex> lock(environmentMutex());
    fEnvironment = pendingEnvironment();
  }
  std::weak_ptr<GXIntersiloService> weak = weak_from_this();
  std::shared_ptr<GXSilo> silo = this->silo();
  // Runs `f` on the monitor in its silo, while it is still in service.
  auto hop = [weak, silo](auto f) {
    silo->async([weak, f = std::move(f)]() mutable {
      // Both tests are made when the work runs, not when it is queued. The weak pointer keeps
      // queued work from extending the monitor's life, and valid() turns away work that outlasted
      // the service.
      auto self = std::static_pointer_cast<GXRoutineMonitorAdapter>(weak.lock());
      if (self && self->valid()) f(*self);
    });
  };
  fQueue = plat::SerialQueue::create("GXRoutineMonitor connections");

  fWakeHabitdTimer = silo->newTimer();
  fWakeHabitdTimer->setHandler([weak] {
    auto self = std::static_pointer_cast<GXRoutineMonitorAdapter>(weak.lock());
    if (self && self->valid()) self->onWakeHabitdTimer();
  });

  // Must exist before the service location client, which is given a bare pointer to it, and must
  // outlive that client; endService resets them in the reverse order.
  fServiceLocationProvider = std::make_unique<GXServiceLocationProvider>("Routine", silo);
  fClients = std::make_unique<Clients>();
  if (fEnvironment.subscribe) {
    // Serves both the service location client and the filtered one. It holds a bare this, as do
    // the other subscription callbacks, so the subscriptions must be dropped before the monitor
    // goes.
    auto location = [this](int32_t, const GXLocationProvider_Type::Notification& n,
                           const GXLocationProvider_Type::NotificationData& d, void*) {
      this->silo()->assertInside();
      onLocationNotification(n, d);
    };
    fClients->serviceLocation =
        GXServiceLocationProvider_Type::Client::create(fServiceLocationProvider.get(), location, this, silo);
    if (fClients->serviceLocation) {
      fClients->serviceLocation->registerForNotification(LP::kNotificationLocationBystander);
      fClients->serviceLocation->registerForNotification(LP::kNotificationWifiLocationBatched);
      fClients->serviceLocation->registerForNotification(LP::kNotificationServiceAuthorization);
    }
    if (GXServiceVendor::isServiceEnabled(GXClientManagerSubscriber::kService))
      fClients->clientManager = std::make_unique<GXClientManagerSubscriber>(
        GXClientManagerSubscriber::kService, silo,
        [this](int32_t, const GXClientManager_Type::Notification& n, const GXClientManager_Type::NotificationData&,
               void*) {
          this->silo()->assertInside();
          onClientManagerNotification(static_cast<int32_t>(n));
        },
        this);
    if (fClients->clientManager) {
      fClients->clientManager->registerForNotification(GXClientManager_Type::kNotificationLocationServicesStatus);
      fClients->clientManager->registerForNotification(GXClientManager_Type::kNotificationReset);
    }
    // Services this device does not vend stay without a client.
    if (GXServiceVendor::isServiceEnabled("GXFilteredLocationController"))
      fClients->filteredLocation = GXFilteredLocationController_Type::Client::create(location, this, silo);
    // Neither this client nor the filtered location client registers for anything yet. The
    // filtered one does so in diminished mode, the Wi-Fi one when the first visit client arrives.
    if (GXServiceVendor::isServiceEnabled("GXWifiService"))
      fClients->wifiService = GXWifiService_Type::Client::create(
        [this](int32_t, const GXWifiService_Type::Notification& n, const GXWifiService_Type::NotificationData& d,
               void*) {
          this->silo()->assertInside();
          onWifiServiceNotification(static_cast<int32_t>(n), d.power);
        },
        this, silo);
  }

  // Created before the started notification is posted below, so that a habitd reacting at once has
  // a name to connect to. The connection arrives on fQueue, but accepting it replaces fConnection,
  // so the decision is made in the silo.
  auto listener = plat::ipc::StreamListener::create(
      kListenerName, fQueue,
      [hop](std::shared_ptr<plat::ipc::StreamConnection> connection) {
        hop([connection](GXRoutineMonitorAdapter& self) {
          if (!self.shouldAcceptNewConnection(connection)) connection->cancel();
        });
      },
      [](const std::string& why) { GXLOG(kCat, kGXLogWarning, "listener: %s\n", why.c_str()); });
  // A failed listen is only logged. The rest of the service still starts, and fListener stays
  // null.
  if (listener.ok())
    fListener = std::move(*listener);
  else
    GXLOG_ERROR("could not listen on %s: %s\n", kListenerName, listener.status().toString().c_str());

  // The routine service client exists where the routine bundle does.
  struct stat st{};
  // Without a routine client, visit and trigger clients are still recorded but receive nothing,
  // and fetches are answered at once with mode -1 or no places.
  if (::stat(bundlePath().c_str(), &st) == 0)
    fRoutineManager = plat::routine::RoutineClient::create(fQueue, [](const std::string& warning) {
      GXLOG(kCat, kGXLogWarning, "routine daemon: %s\n", warning.c_str());
    });
  fVisitClients.clear();

  // habitd learns that the listener is up.
  plat::SystemNotificationCenter::shared().post(kStartedNotification);

  // Starts with no fire date. It gets one when visit monitoring is enabled with Wi-Fi on, and
  // accepted locations then move that date.
  fVisitMonitorWakeTimer = std::make_unique<GXPersistentTimer>(
      "VisitMonitor",
      [weak](GXPersistentTimer&, void*) {
        auto self = std::static_pointer_cast<GXRoutineMonitorAdapter>(weak.lock());
        if (self && self->valid()) self->onVisitMonitorWakeTimerExpiry();
      },
      this, silo, true, kGXPersistentTimerNever, kGXPersistentTimerNever, 0.9);
  fScenarioTriggerClients.clear();
  // Makes the first update pass the 30 second limit: the current time minus this value is
  // enormous.
  fLastUpdateVisitMonitorWakeTimerDate = -DBL_MAX;
}

void GXRoutineMonitorAdapter::endService() {
  silo()->assertInside();
  // Forgotten right after the cancel, so an event that still arrives from this connection no
  // longer matches fConnection.
  if (fConnection) fConnection->cancel();
  fConnection.reset();
  if (fListener) fListener->cancel();
  fListener.reset();
  fClients.reset();
  fServiceLocationProvider.reset();
  if (fRoutineManager) {
    fRoutineManager->stopVisits();
    // The map is the only record of which types are running, so it is walked before it is cleared
    // below.
    for (const auto& [type, clients] : fScenarioTriggerClients) fRoutineManager->stopScenarioTrigger(type);
  }
  fVisitClients.clear();
  fScenarioTriggerClients.clear();
  if (fVisitMonitorWakeTimer) fVisitMonitorWakeTimer->invalidate();
  fVisitMonitorWakeTimer.reset();
  if (fWakeHabitdTimer) fWakeHabitdTimer->invalidate();
  fWakeHabitdTimer.reset();
  fLocations.clear();
  fRoutineManager.reset();
}

size_t GXRoutineMonitorAdapter::scenarioTriggerClientCount(int32_t type) const {
  auto it = fScenarioTriggerClients.find(type);
  return it == fScenarioTriggerClients.end() ? 0 : it->second.size();
}

// ---- the connection habitd opens ----

bool GXRoutineMonitorAdapter::shouldAcceptNewConnection(const std::shared_ptr<plat::ipc::StreamConnection>& connection) {
  GXLOG(kCat, kGXLogStatus, "LocationServer received incoming connection\n");
  if (!connection) {
    GXLOG_ERROR("Why didn't we get a connection?\n");
    return false;
  }
  const auto& peer = connection->peer();
  bool entitled = false;
  // Without a known peer, or when the lookup fails, entitled stays false and the connection is
  // refused.
  if (peer) {
    plat::StatusOr<bool> granted = plat::entitlements::boolean(peer->uid(), peer->executablePath(), kEntitlement);
    entitled = granted.ok() && *granted;
  }
  if (!entitled) {
    GXLOG_ERROR("process is not entitled to use GXLocationManagerRoutine, pid, %d, executable, %s\n",
                peer ? static_cast<int>(peer->pid()) : -1, peer ? peer->executablePath().c_str() : "");
    return false;
  }
  // There is one connection at a time and the newest wins. fConnection is set before activate so
  // that the first message already finds a match in onConnectionMessage.
  if (fConnection) fConnection->cancel();
  fConnection = connection;
  std::weak_ptr<GXIntersiloService> weak = weak_from_this();
  std::shared_ptr<GXSilo> silo = this->silo();
  // Used only to compare identity, not dereferenced. Holding the shared pointer in the
  // connection's own handler would make the connection keep itself alive.
  const plat::ipc::StreamConnection* raw = connection.get();
  connection->activate(fQueue, [weak, silo, raw](plat::ipc::StreamConnection::Event& event) {
    const bool invalidated = event.type == plat::ipc::StreamConnection::Event::Type::kInvalidated;
    if (!invalidated && event.type != plat::ipc::StreamConnection::Event::Type::kMessage) return;
    // Copied because the event is only a reference lent to this callback, while the work below
    // runs later in the silo. Just the name crosses over; a message body is ignored.
    std::string name = invalidated ? std::string() : event.frame.name;
    silo->async([weak, raw, invalidated, name = std::move(name)] {
      auto self = std::static_pointer_cast<GXRoutineMonitorAdapter>(weak.lock());
      if (!self || !self->valid()) return;
      if (invalidated)
        self->onConnectionInvalidated(raw);
      else
        self->onConnectionMessage(raw, name);
    });
  });
  return true;
}

void GXRoutineMonitorAdapter::onConnectionMessage(const plat::ipc::StreamConnection* connection,
                                                  const std::string& name) {
  // Events of a replaced connection can still be queued in the silo. Without this test, here and
  // in onConnectionInvalidated, an old connection could start or stop updates, or clear the one
  // that took its place.
  if (connection != fConnection.get()) return;
  if (name == kStartUpdatingLocation) {
    GXLOG(kCat, kGXLogStatus, "start updating location\n");
    // Set before sending, since sendLocations clears it again when the send fails. In the other
    // order a failed send would leave the flag true.
    fUpdating = true;
    sendLocations();
  } else if (name == kStopUpdatingLocation) {
    GXLOG(kCat, kGXLogStatus, "stop updating location\n");
    fUpdating = false;
  } else {
    GXLOG(kCat, kGXLogWarning, "unknown message from habitd dropped\n");
  }
}

void GXRoutineMonitorAdapter::onConnectionInvalidated(const plat::ipc::StreamConnection* connection) {
  if (connection != fConnection.get()) return;
  GXLOG(kCat, kGXLogStatus, "Connection Invalidated\n");
  // The queue is kept. Fixes that come in from here on are queued behind what is there and arm the
  // wake timer, until a new connection asks for updates.
  fUpdating = false;
  fConnection.reset();
}

// ---- the location queue ----

void GXRoutineMonitorAdapter::onLocationNotification(LP notification,
                                                     const GXLocationProvider_Type::NotificationData& data) {
  silo()->assertInside();
  switch (notification) {
    case LP::kNotificationLocation:
    case LP::kNotificationLocationBystander:
      addLocation(data.location);
      return;
    case LP::kNotificationWifiLocationBatched:
      // A batch may be missing. Its fixes are added one by one, so while habitd is updating, a
      // batch of three goes out as three messages of one fix each.
      if (data.batchedLocations)
        for (int32_t i = 0; i < data.batchedLocations->count(); ++i)
          addLocation(data.batchedLocations->locations()[i]);
      return;
    case LP::kNotificationServiceAuthorization:
      checkAuthorization();
      return;
    default:
      GXLOG_ERROR("received unhandled notification, %d\n", static_cast<int>(notification));
      return;
  }
}

void GXRoutineMonitorAdapter::addLocation(const GXClientLocation& location) {
  silo()->assertInside();
  // Only what the routine service may collect is kept for habitd.
  if (!fAuthorized && !fDiminishedMode) return;
  if (GXLogIsEnabled(kCat, kGXLogStatus))
    GXLogPrint(kCat, true, kGXLogStatus, __PRETTY_FUNCTION__, "received location, %s\n",
               GXTypeLocationDescription(location).c_str());
  // Queued even when habitd is updating, because sendLocations sends the queue and takes no
  // location of its own. A failed send therefore leaves the fix in place.
  fLocations.push_back(location);
  if (fUpdating) {
    sendLocations();
  } else {
    // Has to follow the push: setArmed does nothing for an empty queue.
    setArmed(true);
    // Tested after the push, so the queue is at most one over. The oldest fix goes and the new one
    // stays.
    if (fLocations.size() > kMaxQueuedLocations) {
      GXLOG(kCat, kGXLogWarning, "in memory cache has exceeded threshold of %lu.  removing oldest fix\n",
            static_cast<unsigned long>(kMaxQueuedLocations));
      fLocations.pop_front();
    }
  }
  // A location has just arrived, so the moment to ask for a Wi-Fi position is put off.
  updateVisitMonitorWakeTimer();
}

void GXRoutineMonitorAdapter::sendLocations() {
  // Returns before the connection is looked at, so a start message with nothing queued leaves
  // fUpdating true and the next fix goes out directly.
  if (fLocations.empty()) return;
  plat::ValueRef list = plat::Value::array();
  // The whole queue goes into one message, oldest first, under the single key "Locations".
  for (const GXClientLocation& l : fLocations) list->append(GXSimulationLocationToArchiveValue(l));
  const std::vector<uint8_t> bytes = plat::routine::wire::encode(plat::Value::dictionary({{"Locations", list}}));
  if (!fConnection || !fConnection->send(kDidUpdateLocations, &bytes)) {
    // Kept for the next connection, the oldest beyond the limit dropped.
    GXLOG(kCat, kGXLogWarning, "Locations not delivered %p\n", static_cast<void*>(fConnection.get()));
    while (fLocations.size() > kMaxQueuedLocations) fLocations.pop_front();
    // Falls back to waiting. Later fixes are only queued until habitd sends another start message,
    // and the armed timer tries to wake it if its connection is gone.
    fUpdating = false;
    setArmed(true);
    return;
  }
  // Cleared only after send has reported success; no answer from habitd is awaited. With nothing
  // left to deliver, the wake timer is stopped.
  fLocations.clear();
  setArmed(false);
}

void GXRoutineMonitorAdapter::flush() {
  GXLOG(kCat, kGXLogStatus, "flushing routine data\n");
  fLocations.clear();
  setArmed(false);
}

// ---- arming and the wake-habitd timer ----

void GXRoutineMonitorAdapter::setArmed(bool armed) {
  // Arming twice does not restart the timer, so a steady flow of fixes cannot keep pushing the
  // wake-up back.
  if (armed == fArmed) return;
  // Arming needs both a waiting fix and leave to collect. A request with an empty queue is
  // ignored: setAuthorized(true) at that point starts no timer, and the next addLocation does.
  if (armed && !fLocations.empty() && (fAuthorized || fDiminishedMode)) {
    fArmed = true;
    startWakeHabitdTimer();
  } else if (fArmed) {
    fArmed = false;
    stopWakeHabitdTimer();
  }
}

void GXRoutineMonitorAdapter::startWakeHabitdTimer() {
  GXLOG(kCat, kGXLogStatus, "start wakeHabitdTimer\n");
  if (fWakeHabitdTimer) fWakeHabitdTimer->setNextFireAfterDelay(kWakeHabitdInterval, kWakeHabitdInterval);
}

void GXRoutineMonitorAdapter::stopWakeHabitdTimer() {
  GXLOG(kCat, kGXLogStatus, "stop wakeHabitdTimer\n");
  // The same timer object is scheduled again at the next arming, so it is kept and not reset here.
  if (fWakeHabitdTimer) fWakeHabitdTimer->invalidate();
}

void GXRoutineMonitorAdapter::onWakeHabitdTimer() {
  silo()->assertInside();
  // With a connection open there is nobody to wake. The fixes then wait for habitd's start
  // message.
  if (fConnection) return;
  GXLOG(kCat, kGXLogStatus, "wake habitd\n");
  if (fEnvironment.launchDaemon) {
    fEnvironment.launchDaemon(bundlePath());
    return;
  }
  if (auto proxy = GXServiceVendor::proxyForService("GXApplicationLifecycleManager"))
    proxy->async(&GXApplicationLifecycleManagerProtocol::launchDaemon, bundlePath());
}

// ---- authorization and diminished mode ----

void GXRoutineMonitorAdapter::checkAuthorization() {
  // The system-wide switch is tested first, so routine's own status cannot authorize collection
  // while location services are off.
  if (GXCommonGetLocationServicesState() != kGXLocationServicesEnabled) {
    GXLOG(kCat, kGXLogStatus, "Location services are disabled; stopping routine data collection\n");
    setAuthorized(false);
    return;
  }
  const int32_t status = fEnvironment.authorizationStatus ? fEnvironment.authorizationStatus()
                                                          : fServiceLocationProvider->authorizationStatus();
  // Only this value counts as authorized; every other status ends up in setAuthorized(false).
  if (status == 3) {
    setAuthorized(true);
    return;
  }
  GXLOG(kCat, kGXLogStatus, "Routine system service disabled; stopping routine data collection\n");
  setAuthorized(false);
}

void GXRoutineMonitorAdapter::setAuthorized(bool authorized) {
  if (authorized == fAuthorized) return;
  // Assigned before the calls below because both read it. If authorization ends while a visit
  // client exists, setArmed(false) stops the timer, checkDiminishedMode enters diminished mode,
  // and that arms again if fixes are waiting; the queue is kept. Without visit clients the mode
  // stays off and the queue is flushed.
  fAuthorized = authorized;
  setArmed(authorized);
  checkDiminishedMode();
  // What was queued under an authorization that ended is not sent.
  if (!fAuthorized && !fDiminishedMode) flush();
}

// On only while authorization is missing and somebody still wants visits. It must be called again
// whenever either input changes, as setAuthorized and the starting and stopping of visits do.
void GXRoutineMonitorAdapter::checkDiminishedMode() { setDiminishedMode(!fAuthorized && !fVisitClients.empty()); }

void GXRoutineMonitorAdapter::setDiminishedMode(bool diminished) {
  if (diminished == fDiminishedMode) return;
  fDiminishedMode = diminished;
  if (diminished) {
    GXLOG(kCat, kGXLogStatus, "entering diminished mode; starting data collection\n");
    // The mode changes even without this client. fDiminishedMode alone lets addLocation accept
    // fixes; the registration only adds a source for them.
    if (fClients && fClients->filteredLocation) {
      fClients->filteredLocation->registerForNotification(LP::kNotificationLocationBystander);
      fClients->filteredLocation->registerForNotification(LP::kNotificationWifiLocationBatched);
    }
  } else {
    GXLOG(kCat, kGXLogStatus, "exiting diminished mode; stopping data collection\n");
    if (fClients && fClients->filteredLocation) {
      fClients->filteredLocation->unregisterForNotification(LP::kNotificationLocationBystander);
      fClients->filteredLocation->unregisterForNotification(LP::kNotificationWifiLocationBatched);
    }
  }
  // Reads fDiminishedMode through setArmed, so the flag has to be set first. On entry the timer
  // starts only if fixes are already queued.
  setArmed(diminished);
}

void GXRoutineMonitorAdapter::onClientManagerNotification(int32_t notification) {
  silo()->assertInside();
  if (notification == GXClientManager_Type::kNotificationLocationServicesStatus)
    checkAuthorization();
  else if (notification == GXClientManager_Type::kNotificationReset)
    flush();
  else
    GXLOG_ERROR("received unhandled notification, %d\n", static_cast<int>(notification));
}

// ---- visits ----

bool GXRoutineMonitorAdapter::readWifiPower() {
  bool power = false;
  // A failed read counts as Wi-Fi off, both here and with the real service, so an unknown state
  // does not enable the wake timer.
  if (fEnvironment.wifiPower) return fEnvironment.wifiPower(power) && power;
  bool read = false;
  GXWifiService::doSync([&](GXWifiService* service) {
    if (service) read = service->getPower(power);
  });
  return read && power;
}

void GXRoutineMonitorAdapter::startMonitoringVisitsForClient(Client client) {
  if (!client) return;
  // Only the first client starts the monitoring; later ones just join the map. The test has to
  // come before the insertion below, which makes the map non-empty.
  if (fVisitClients.empty()) {
    GXLOG(kCat, kGXLogStatus, "SLV: Telling habitd to start visit monitoring\n");
    if (fRoutineManager) {
      std::weak_ptr<GXIntersiloService> weak = weak_from_this();
      std::shared_ptr<GXSilo> silo = this->silo();
      // Called on fQueue, so the result is copied and handed to the silo. An absent visit means an
      // error, which is logged and reaches no client.
      fRoutineManager->startVisits([weak, silo](std::optional<GXRoutineMonitor::Visit> visit, const std::string& error) {
        silo->async([weak, visit, error] {
          auto self = std::static_pointer_cast<GXRoutineMonitorAdapter>(weak.lock());
          if (!self || !self->valid()) return;
          if (!visit) {
            GXLOG_ERROR("SLV: Got error from habitd: %s\n", error.c_str());
            return;
          }
          GXLOG(kCat, kGXLogStatus, "SLV: Received visit from habitd\n");
          self->onVisit(*visit);
        });
      });
    }
    // Gives the starting value; from here on kNotificationPower keeps it current.
    fWifiPowerEnabled = readWifiPower();
    if (fClients && fClients->wifiService) {
      fClients->wifiService->registerForNotification(GXWifiService_Type::kNotificationPower);
      // onWifiServiceNotification drops the scan cache notifications this registration brings,
      // since it reads only power changes.
      GXWifiService_Type::RegInfo info;
      info.rate = 3600;
      info.active = true;
      fClients->wifiService->registerForNotification(GXWifiService_Type::kNotificationScanCache, info);
    }
  }
  fVisitClients[client.get()] = client;
  // This check and the next read fVisitClients, so they follow the insertion. For a first client
  // with Wi-Fi on, the wake timer is now set to fire one interval ahead.
  checkDiminishedMode();
  checkVisitMonitorWakeTimerEnabled();
}

void GXRoutineMonitorAdapter::stopMonitoringVisitsForClient(Client client) {
  // erase returns 0 for a client that is not registered, so a repeated or stray stop cannot reach
  // the last-client branch.
  if (!client || !fVisitClients.erase(client.get())) return;
  if (fVisitClients.empty()) {
    GXLOG(kCat, kGXLogStatus, "SLV: Telling habitd to stop visit monitoring\n");
    if (fRoutineManager) fRoutineManager->stopVisits();
    // Power changes are no longer reported after the unregistering below, so the old value must
    // not be relied on; the next first client reads it afresh.
    fWifiPowerEnabled = false;
    if (fClients && fClients->wifiService) {
      fClients->wifiService->unregisterForNotification(GXWifiService_Type::kNotificationPower);
      fClients->wifiService->unregisterForNotification(GXWifiService_Type::kNotificationScanCache);
    }
  }
  checkDiminishedMode();
  checkVisitMonitorWakeTimerEnabled();
}

void GXRoutineMonitorAdapter::onVisit(const GXRoutineMonitor::Visit& visit) {
  for (const auto& [key, client] : fVisitClients) {
    // Only the weak delegate and the visit travel on, and the delegate is locked in its own silo:
    // one destroyed in the meantime is skipped. A client without a silo gets no visits at all,
    // whereas its fetch replies do run.
    std::weak_ptr<GXRoutineMonitor::Delegate> delegate = client->delegate;
    if (client->silo)
      client->silo->async([delegate, visit] {
        if (auto d = delegate.lock()) d->onVisit(visit);
      });
  }
}

void GXRoutineMonitorAdapter::onWifiServiceNotification(int32_t notification, bool power) {
  silo()->assertInside();
  if (notification != GXWifiService_Type::kNotificationPower) return;
  fWifiPowerEnabled = power;
  GXLOG(kCat, kGXLogStatus, "SLV: wifi power enabled, %s\n", power ? "YES" : "NO");
  checkVisitMonitorWakeTimerEnabled();
}

// ---- the visit monitor wake timer ----

void GXRoutineMonitorAdapter::checkVisitMonitorWakeTimerEnabled() {
  // The timer's purpose is to request a Wi-Fi position, so it is of use only while Wi-Fi is on and
  // somebody is waiting for visits.
  setVisitMonitorWakeTimerEnabled(!fVisitClients.empty() && fWifiPowerEnabled);
}

void GXRoutineMonitorAdapter::setVisitMonitorWakeTimerEnabled(bool enabled) {
  // Acts on changes only, so a second visit client or a repeated power notification does not move
  // the fire date.
  if (enabled == fVisitMonitorWakeTimerEnabled) return;
  fVisitMonitorWakeTimerEnabled = enabled;
  GXLOG(kCat, kGXLogStatus, "SLV: visit monitor wake timer enabled, %s\n", enabled ? "YES" : "NO");
  if (!fVisitMonitorWakeTimer) return;
  if (enabled)
    fVisitMonitorWakeTimer->setNextFireDate(now() + kVisitMonitorWakeInterval);
  else
    fVisitMonitorWakeTimer->invalidate();
}

void GXRoutineMonitorAdapter::updateVisitMonitorWakeTimer() {
  if (!fVisitMonitorWakeTimerEnabled || !fVisitMonitorWakeTimer) return;
  const double t = now();
  // Limits rescheduling to once in just over 30 seconds. After an update at 1000, fixes at 1020
  // and 1030 change nothing, and one at 1031 moves the date to 1031 plus the interval. The date
  // thus lags the latest fix by 30 seconds at most.
  if (t - fLastUpdateVisitMonitorWakeTimerDate <= 30) return;
  fVisitMonitorWakeTimer->setNextFireDate(t + kVisitMonitorWakeInterval);
  fLastUpdateVisitMonitorWakeTimerDate = t;
}

void GXRoutineMonitorAdapter::onVisitMonitorWakeTimerExpiry() {
  silo()->assertInside();
  GXLOG(kCat, kGXLogStatus, "SLV: wake timer expiry, request wifi position");
  if (fEnvironment.requestWifiLocation) {
    fEnvironment.requestWifiLocation();
  } else {
    const double t = now();
    GXWifiLocationProvider::doSync([t](GXWifiLocationProvider* provider) {
      if (provider) provider->requestLocationUpdate(GXWifiLocationUpdateRequest(3, true, t));
    });
  }
  // Sets the next date here, within the same 30 second limit, so that repeating the request does
  // not depend on a fix coming back.
  updateVisitMonitorWakeTimer();
}

// ---- scenario triggers ----

void GXRoutineMonitorAdapter::startMonitoringScenarioTriggerOfType(int32_t type, Client client) {
  if (!client) return;
  ClientSet& clients = fScenarioTriggerClients[type];
  // Indexing has just created an empty set for a new type, so empty means this is the first
  // client. For type 128 the first client starts the trigger, and a second is only added to the
  // set.
  if (clients.empty()) {
    GXLOG(kCat, kGXLogStatus,
          "SCENARIO TRIGGER: Telling habitd to start monitoring scenario trigger of type, %lu\n",
          static_cast<unsigned long>(type));
    if (fRoutineManager) {
      std::weak_ptr<GXIntersiloService> weak = weak_from_this();
      std::shared_ptr<GXSilo> silo = this->silo();
      fRoutineManager->startScenarioTrigger(type, [weak, silo](std::optional<int32_t> received,
                                                               const std::string& error) {
        silo->async([weak, received, error] {
          auto self = std::static_pointer_cast<GXRoutineMonitorAdapter>(weak.lock());
          if (!self || !self->valid()) return;
          // Error and type are tested separately, so a callback carrying both is logged and also
          // delivered.
          if (!error.empty())
            GXLOG_ERROR("SCENARIO TRIGGER: Got error from habitd, %s\n", error.c_str());
          // Only a trigger names its type; an error reaches no client of any type.
          if (received) self->onScenarioTrigger(*received);
        });
      });
    }
  }
  // Keyed by address: the same client starting a type twice holds one entry, and one stop removes
  // it.
  clients[client.get()] = client;
}

void GXRoutineMonitorAdapter::stopMonitoringScenarioTriggerOfType(int32_t type, Client client) {
  auto it = fScenarioTriggerClients.find(type);
  // Takes away this client, then returns if others remain. With two clients on type 128, the first
  // stop ends there; the second empties the set, erases the entry and tells the routine client. An
  // entry left empty would still show up as a running type in endService.
  if (it != fScenarioTriggerClients.end() && client) it->second.erase(client.get());
  if (it != fScenarioTriggerClients.end() && !it->second.empty()) return;
  if (it != fScenarioTriggerClients.end()) fScenarioTriggerClients.erase(it);
  GXLOG(kCat, kGXLogStatus, "SCENARIO TRIGGER: Telling habitd to stop monitoring scenario trigger of type, %lu\n",
        static_cast<unsigned long>(type));
  // Also reached for a type with no entry, so a stray stop is passed on. A null client cannot end
  // a type that others still use.
  if (fRoutineManager) fRoutineManager->stopScenarioTrigger(type);
}

void GXRoutineMonitorAdapter::onScenarioTrigger(int32_t type) {
  GXLOG(kCat, kGXLogStatus, "SCENARIO TRIGGER: Received scenario trigger of type %lu from habitd\n",
        static_cast<unsigned long>(type));
  // A trigger already on its way when the last client stopped finds no entry and is dropped.
  auto it = fScenarioTriggerClients.find(type);
  if (it == fScenarioTriggerClients.end()) return;
  GXRoutineMonitor::ScenarioTrigger trigger;
  trigger.type = type;
  for (const auto& [key, client] : it->second) {
    // Handed on as in onVisit: locked in the delegate's silo, and skipped for a client without
    // one.
    std::weak_ptr<GXRoutineMonitor::Delegate> delegate = client->delegate;
    if (client->silo)
      client->silo->async([delegate, trigger] {
        if (auto d = delegate.lock()) d->onScenarioTrigger(trigger);
      });
  }
}

// ---- fetches ----

template <typename Reply, typename... Args>
void GXRoutineMonitorAdapter::replyTo(const Client& client, Reply reply, Args... args) {
  // A caller may pass no reply. The arguments are taken by value because the reply may run after
  // the caller has returned. Without a silo it runs at once on the calling thread, which is the
  // routine client's queue when called from its callback.
  if (!reply) return;
  if (client && client->silo)
    client->silo->async([reply = std::move(reply), args...] { reply(args...); });
  else
    reply(args...);
}

namespace {
// The routine client's replies come on its queue; they are handed on to the
// caller's silo as they are.
template <typename Reply>
auto placesRelay(const GXRoutineMonitorServiceProtocol::Client& client, Reply reply) {
  // Captures the client itself, so its silo stays reachable until the answer comes, even if the
  // handle that asked is gone by then. The list is moved into the silo's work, sparing a copy of
  // every place.
  return [client, reply = std::move(reply)](std::vector<GXRoutineMonitor::Place> places, const std::string& error) {
    if (!reply) return;
    if (client && client->silo)
      client->silo->async([reply, places = std::move(places), error] { reply(places, error); });
    else
      reply(places, error);
  };
}
}  // namespace

void GXRoutineMonitorAdapter::fetchRoutineModeFromLocation(double latitude, double longitude, Client client,
                                                           GXRoutineMonitor::ModeReply reply) {
  // Here the error is empty although nothing was looked up, so a caller has to go by the mode of
  // -1 and not by the error text.
  if (!fRoutineManager) return replyTo(client, std::move(reply), int32_t{-1}, std::string());
  fRoutineManager->fetchRoutineMode(latitude, longitude,
                                    [client, reply = std::move(reply)](int32_t mode, const std::string& error) {
                                      replyTo(client, reply, mode, error);
                                    });
}

void GXRoutineMonitorAdapter::fetchLocationsOfInterestWithinDistance(double distance, double latitude,
                                                                     double longitude, Client client,
                                                                     GXRoutineMonitor::PlacesReply reply) {
  // As in the other place fetches, the reply is an empty list with an empty error, which looks the
  // same as a search that found nothing.
  if (!fRoutineManager)
    return replyTo(client, std::move(reply), std::vector<GXRoutineMonitor::Place>(), std::string());
  // The distance comes first in this method and last in the routine client's call. All three are
  // doubles, so a mix-up would compile without complaint.
  fRoutineManager->fetchPlacesNear(latitude, longitude, distance, placesRelay(client, std::move(reply)));
}

void GXRoutineMonitorAdapter::fetchLocationsOfInterestOfType(int32_t type, Client client,
                                                             GXRoutineMonitor::PlacesReply reply) {
  if (!fRoutineManager)
    return replyTo(client, std::move(reply), std::vector<GXRoutineMonitor::Place>(), std::string());
  fRoutineManager->fetchPlacesOfType(type, placesRelay(client, std::move(reply)));
}

void GXRoutineMonitorAdapter::fetchAllLocationsOfInterest(Client client, GXRoutineMonitor::PlacesReply reply) {
  if (!fRoutineManager)
    return replyTo(client, std::move(reply), std::vector<GXRoutineMonitor::Place>(), std::string());
  fRoutineManager->fetchAllPlaces(placesRelay(client, std::move(reply)));
}

void GXRoutineMonitorAdapter::fetchNextPredictedLocationsOfInterestFromLocation(double latitude, double longitude,
                                                                                double startDate,
                                                                                double timeInterval, Client client,
                                                                                GXRoutineMonitor::PlacesReply reply) {
  if (!fRoutineManager)
    return replyTo(client, std::move(reply), std::vector<GXRoutineMonitor::Place>(), std::string());
  // Position, start and interval are four doubles in a row, passed in the order received; the
  // compiler would not catch a swap.
  fRoutineManager->fetchNextPredictedPlaces(latitude, longitude, startDate, timeInterval,
                                            placesRelay(client, std::move(reply)));
}

void GXRoutineMonitorAdapter::fetchPredictedLocationsOfInterestOnDate(double date, Client client,
                                                                      GXRoutineMonitor::PlacesReply reply) {
  if (!fRoutineManager)
    return replyTo(client, std::move(reply), std::vector<GXRoutineMonitor::Place>(), std::string());
  fRoutineManager->fetchPredictedPlaces(date, placesRelay(client, std::move(reply)));
}
