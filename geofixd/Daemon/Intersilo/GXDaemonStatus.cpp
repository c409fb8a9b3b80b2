/*
 * Turns platform events about the whole device into notifications for registered clients, and
 * delays the answer to "will sleep" while clients hold keep-alives. An event enters the notifier's
 * silo through a weak pointer or, for power messages, through the vendor; a handler there takes
 * fMutex, works out the new state and publishes it. The constructor sets up the observations
 * before it takes their first readings, and the destructor cuts the weak pointers before it
 * withdraws them. The power handler and the keep-alive registration share aboutToSleep, the client
 * set and the pending power change, which together decide which of the two acknowledges a sleep.
 */
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"

#include <atomic>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXServiceInstance.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusBatteryObservation.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusInternal.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXPushServiceState.h"
#include "geofixd/Shared/GXWifiService.h"
#include "platform/clock/Clock.h"
#include "platform/filewatch/WatchedFile.h"
#include "platform/netlink/NetworkReachability.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/power/ProcessTransaction.h"
#include "platform/sleep/SystemPower.h"

using Type = GXDaemonStatus_Type;

namespace {

constexpr const char* kCategory = "Generic";

// aboutToSleep of the one running notifier.
std::atomic<bool> gSleepAnnounced{false};

// Seconds since 2001-01-01 00:00:00 UTC, from the clock every timer reads
// (a test's manual clock moves it).
double referenceNow() { return plat::Clock::referenceNow(); }

// The power messages find the service through the vendor and reach it only
// while it runs; every other observation carries its notifier as context.
void carryPowerMessage(void* context, plat::SystemPower::Message kind, int64_t identifier) {
  // The silo is looked up on the calling thread, but whether the service runs is asked inside it,
  // because the service may stop between the lookup and the moment the block gets its turn.
  std::shared_ptr<GXSilo> silo = GXServiceVendor::getSiloForService(GXDaemonStatus::kServiceName);
  if (!silo) return;
  silo->assertOutside();
  silo->sync([&] {
    if (!GXServiceVendor::isServiceRunning(GXDaemonStatus::kServiceName)) return;
    if (GXDaemonStatus* status = GXDaemonStatus::instance(silo))
      status->onPowerNotification(context, 0, static_cast<int>(kind), identifier);
  });
}

// From an observer's thread: runs `f` on the notifier in its silo, unless the
// notifier was destroyed while the observation was on its way.
template <typename F>
void carryToNotifier(const GXWeakPtr<GXDaemonStatus>& weak, F&& f) {
  // The weak pointer is resolved only inside the silo. The destructor runs in the same silo, so a
  // notifier found there cannot go away while `f` uses it.
  std::shared_ptr<GXSilo> silo = weak.silo();
  if (!silo) return;
  silo->assertOutside();
  silo->sync([&] {
    if (GXDaemonStatus* self = weak.get()) f(*self);
  });
}

}  // namespace

GXDaemonStatus::GXDaemonStatus(std::shared_ptr<GXSilo> silo) : GXNotifier(kServiceName, std::move(silo)) {
  fSilo->assertInside();
  // The on...() handlers called further down lock fMutex again on this thread, so the mutex has to
  // allow nested locking by its holder. The same nesting occurs when onRestrictedPowerMode calls
  // isRestrictedPowerModeEnabled.
  GXMutexGuard guard(fMutex);

  // System power. The context is the callback's own copy of the connection:
  // a message already on its way when this notifier goes reaches the one
  // running then, and must not read this one's fields.
  auto connection = std::make_shared<uint32_t>(0);
  powerNotifier = plat::SystemPower::shared().registerForMessages(
      [connection](plat::SystemPower::Message kind, int64_t identifier) {
        carryPowerMessage(connection.get(), kind, identifier);
      });
  powerConnection = static_cast<uint32_t>(powerNotifier);
  *connection = powerConnection;
  // A zero registration means no power messages. Construction continues: aboutToSleep then stays
  // false, so keep-alives are still accepted and counted but never delay a sleep.
  if (powerConnection == 0) {
    GXLOG(kCategory, kGXLogStatus, "no system power messages; going on without sleep and wake\n");
  }

  // Network reachability; without it none of the later observations is set up.
  reachabilityMonitor = plat::NetworkReachability::create();
  // Leaving early here, or at the two returns below, keeps radioPreferences, pushServiceState and
  // restrictedPowerPreferences null and the observer tokens 0. The queries and the destructor
  // therefore test these pointers before using them.
  if (!reachabilityMonitor) {
    GXLOG_ERROR("could not create network reachability\n");
    return;
  }
  plat::NetworkReachability* monitor = reachabilityMonitor.get();
  if (!reachabilityMonitor->setCallback([weak = fWeak.weak(), monitor](uint32_t flags) {
        carryToNotifier(weak, [&](GXDaemonStatus& self) { self.onNetworkReachabilityNotification(monitor, flags); });
      })) {
    GXLOG_ERROR("could not set client callback for network reachability\n");
    return;
  }
  // Scheduling comes before the first read of the flags, so a change between the two steps is
  // still reported. Its callback waits for the silo, which this constructor occupies, and so is
  // handled after the value read here.
  if (!reachabilityMonitor->schedule()) {
    GXLOG_ERROR("could not schedule network reachability on run loop\n");
    return;
  }
  if (std::optional<uint32_t> flags = reachabilityMonitor->currentFlags()) {
    reachability = reachabilityForFlags(*flags);
    GXLOG(kCategory, kGXLogStatus, "reachability is %d\n", reachability);
    // The first value is published even when it is Unavailable, with Unavailable as the previous
    // one, and is stored for clients that register later. A device that starts on Wi-Fi gives
    // {Unavailable, Large, false, false}.
    Type::NotificationData data;
    data.reachabilityChange = {Type::kReachabilityUnavailable, reachability, false, false};
    notifyClientsWithData(Type::kNotificationReachability, data, true, -1, false);
  }

  auto& centre = plat::SystemNotificationCenter::shared();
  // Answers the observer's token, or 0 after logging a failure. One name that cannot be observed
  // does not stop the others from being set up.
  auto observe = [this, &centre](const char* name) {
    plat::SystemNotificationCenter::Token token =
        centre.addObserver(name, [weak = fWeak.weak()](const std::string& posted) {
          carryToNotifier(weak, [&](GXDaemonStatus& self) { self.onSystemNotification(posted); });
        });
    if (token == 0) GXLOG_ERROR("Could not register for notification %s\n", name);
    return token;
  };

  // Tethering: followed, then read once (a count posted in between is
  // heard; one heard twice is published again, unchanged).
  dynamicStoreToken = observe(kTetheringNotification);
  onDynamicStore();

  // As with tethering, these four are observed first and read afterwards, so a change during
  // start-up is not lost; the reads also give later clients a stored value before anything is
  // posted.
  displayToken = observe(kDisplayNotification);
  lockStateToken = observe(kLockStateNotification);
  batterySaverToken = observe(kBatterySaverNotification);
  thermalToken = observe(kThermalLevelNotification);

  onDisplayNotification();
  onLockNotification();
  onBatterySaverModeNotification();
  onThermalNotification();

  radioPreferences = std::make_unique<GXDaemonStatusInternal>();
  // Unlike the other observations this one enters the silo with async, so the reporter does not
  // wait. The weak pointer is resolved again in the queued block, since the notifier may be
  // destroyed before the block runs.
  pushServiceState = std::make_unique<GXPushServiceState>([weak = fWeak.weak()](bool connected) {
    if (std::shared_ptr<GXSilo> s = weak.silo())
      s->async([weak, connected] {
        if (GXDaemonStatus* self = weak.get()) self->onPushServiceState(connected);
      });
  });
  // The initial connection state is only recorded, not published; clients hear of it from the
  // first callback on.
  pushServiceConnected = pushServiceState->isConnected();

  registerForRestrictedPowerModeNotifications();
  // Publishes the setting as it stands now. If the preferences file could not be opened just
  // before, the published value is false.
  onRestrictedPowerMode(kPreferencesNotificationApply);
}

GXDaemonStatus::~GXDaemonStatus() {
  // Must come first: from here on a callback already under way finds a null pointer in
  // carryToNotifier and does nothing, while the members it would have used are taken down below.
  fWeak.invalidate();
  // The process-wide copy outlives this object. Without this reset, sleepAnnounced() would go on
  // answering true after a notifier that was destroyed between "will sleep" and the wake.
  if (aboutToSleep) gSleepAnnounced.store(false, std::memory_order_release);
  keepAliveTransaction.reset();
  sleepTransaction.reset();
  if (powerNotifier != 0) plat::SystemPower::shared().unregister(powerNotifier);
  powerNotifier = 0;
  powerConnection = 0;
  if (reachabilityMonitor) {
    if (reachabilityMonitor->unschedule()) reachabilityMonitor.reset();
  }
  auto& centre = plat::SystemNotificationCenter::shared();
  centre.removeObserver(dynamicStoreToken);
  radioPreferences.reset();
  pushServiceState.reset();
  // Only asks for the stop: the observation ends later on the main silo, possibly after this
  // object is gone, which works because the posted block captures nothing.
  if (registeredForBatteryStatus) unregisterForBatteryStatusChanges();
  for (uint64_t token : {displayToken, lockStateToken, batterySaverToken, thermalToken}) centre.removeObserver(token);
  unregisterForRestrictedPowerModeNotifications();
}

GXDaemonStatus* GXDaemonStatus::instance(const std::shared_ptr<GXSilo>& silo) {
  (void)silo;
  return GXServiceInstance<GXDaemonStatus>::get();
}

void GXDaemonStatus::doSync(const Block& block) {
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(kServiceName);
  if (!proxy) return;
  proxy->syncget(&GXDaemonStatusProtocol::syncgetDoSync, block);
}

std::string GXDaemonStatus::notificationName(const Type::Notification& notification) {
  char text[32];
  std::snprintf(text, sizeof(text), "%d", static_cast<int>(notification));
  return text;
}

bool GXDaemonStatus::registerForNotificationInternal(const Type::Notification& notification) {
  // The switch is on the plain integer because Client casts a Request to a Notification before
  // registering, so values of both enumerations arrive here.
  switch (static_cast<int32_t>(notification)) {
    case Type::kNotificationBattery:
      // The flag is never cleared, in step with unregistration leaving the observation running, so
      // when Battery loses its last client and gains a new one no second start is posted.
      if (!registeredForBatteryStatus) {
        registerForBatteryStatusChanges();
        registeredForBatteryStatus = true;
      }
      break;
    case Type::kRequestLinger:
      // Linger is passed on without being stored, while PenaltyFree below is stored; a client that
      // registers later therefore gets only the latter.
      notifyClientsWithoutData(Type::kNotificationLinger, false, -1);
      break;
    case Type::kRequestPenaltyFree:
      notifyClientsWithoutData(Type::kNotificationPenaltyFree, true, -1);
      break;
    default:
      break;
  }
  return true;
}

// Giving up a request publishes the same notification as making it, so a listener learns that
// something changed but not in which direction.
bool GXDaemonStatus::unregisterForNotificationInternal(const Type::Notification& notification) {
  switch (static_cast<int32_t>(notification)) {
    case Type::kRequestLinger:
      notifyClientsWithoutData(Type::kNotificationLinger, false, -1);
      break;
    case Type::kRequestPenaltyFree:
      notifyClientsWithoutData(Type::kNotificationPenaltyFree, true, -1);
      break;
    default:
      // The power-source observation stays once started.
      break;
  }
  return true;
}

// ---- queries ----

int32_t GXDaemonStatus::getReachability() {
  GXMutexGuard guard(fMutex);
  return reachability;
}

bool GXDaemonStatus::getAirplaneMode(bool& enabled) {
  GXMutexGuard guard(fMutex);
  // radioPreferences is null when the constructor stopped early at reachability; airplane mode
  // then reads as off.
  enabled = radioPreferences ? radioPreferences->airplaneMode() : false;
  return true;
}

bool GXDaemonStatus::isSleeping() {
  GXMutexGuard guard(fMutex);
  // True from "will sleep" until "will not sleep" or "will power on", so it turns false before the
  // sleep transaction is released at "has powered on".
  return aboutToSleep;
}

bool GXDaemonStatus::sleepAnnounced() { return gSleepAnnounced.load(std::memory_order_acquire); }

void GXDaemonStatus::setAboutToSleep(bool sleeping) {
  // Both copies change together: the member is for code that holds fMutex, the atomic for
  // sleepAnnounced(), which takes no lock. A write to only one of them would let the two answers
  // differ.
  aboutToSleep = sleeping;
  gSleepAnnounced.store(sleeping, std::memory_order_release);
}

bool GXDaemonStatus::isPushServiceConnected(bool& connected) {
  GXMutexGuard guard(fMutex);
  connected = pushServiceConnected;
  return true;
}

void GXDaemonStatus::copyBatteryProperties(plat::ValueRef& properties) {
  GXMutexGuard guard(fMutex);
  properties = batteryProperties;
}

bool GXDaemonStatus::isRestrictedPowerModeEnabled() {
  GXMutexGuard guard(fMutex);
  // Every failure counts as "off": no watched file, an unreadable one, a root that is not a
  // dictionary, a missing entry or one of another type. An integer 1 under "LowPowerMode" is thus
  // not "on"; only the boolean true is.
  if (!restrictedPowerPreferences) return false;
  plat::ValueRef root = plat::plist::readFile(restrictedPowerPreferences->path());
  if (!root || !root->is(plat::Kind::Dictionary)) return false;
  plat::ValueRef value = root->entry("LowPowerMode");
  return value && value->is(plat::Kind::Boolean) && value->boolValue();
}

Type::Reachability GXDaemonStatus::getMaxReachability() {
  bool hasWifi = false;
  if (std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService("GXWifiService")) {
    // Capturing the local by reference relies on syncget waiting for the block to finish. With no
    // Wi-Fi service to ask, hasWifi stays false and the cell provider decides.
    proxy->syncget(&GXWifiServiceProtocol::syncgetDoSync, GXWifiServiceProtocol::Block([&hasWifi](GXWifiService* s) {
                     if (s) hasWifi = s->hasWifiInterface();
                   }));
  }
  if (hasWifi) return Type::kReachabilityLarge;
  if (GXPlatformInfo::instance().getProviders() & GXPlatformInfo::kProviderCell) return Type::kReachabilitySmall;
  return Type::kReachabilityUnavailable;
}

// Keep-alives are a set of client ids, not a count: a client that adds twice holds one entry, and
// a single removal drops it. Removing an id that is not in a non-empty set changes nothing but
// still answers true.
bool GXDaemonStatus::registerPowerKeepAlive(bool add, uint64_t client, const char* text) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "keepalive client: client, 0x%lx, dbgMessage, %s, add, %d\n",
        static_cast<unsigned long>(client), text ? text : "", add);
  bool result = false;
  if (add) {
    // Refusing adds once sleep is announced means the set can only shrink from then on, so the
    // delayed acknowledgement cannot be put off by newcomers.
    if (!aboutToSleep) {
      keepAliveClients.insert(client);
      result = true;
    }
  } else if (!keepAliveClients.empty()) {
    keepAliveClients.erase(client);
    // Gives the answer that onPowerNotification held back. With clients {7, 9} at "will sleep",
    // removing 7 leaves {9} and sends nothing; removing 9 empties the set and acknowledges the
    // stored power change. Outside an announced sleep nothing is pending, so the flag is tested as
    // well.
    if (aboutToSleep && keepAliveClients.empty()) acknowledgePowerChange(pendingPowerChange);
    result = true;
  }
  // Brings the transaction in line with the set after either kind of call. It is created when the
  // first client arrives and released when the last one leaves; in between, neither branch
  // applies.
  if (!keepAliveClients.empty() && !keepAliveTransaction) {
    keepAliveTransaction = plat::ProcessTransaction::create("GXDaemonStatus.keepalive");
  } else if (keepAliveClients.empty() && keepAliveTransaction) {
    keepAliveTransaction.reset();
  }
  return result;
}

void GXDaemonStatus::migrationPerformed() {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "Notifying clients that migration is being performed\n");
  notifyClientsWithoutData(Type::kNotificationMigration, false, -1);
}

Type::Reachability GXDaemonStatus::reachabilityForFlags(uint32_t flags) {
  // The reachable bit is tested first, so the WWAN bit alone still gives Unavailable. Reachable
  // with WWAN gives Small, reachable without it Large.
  if ((flags & plat::NetworkReachability::kReachable) == 0) return Type::kReachabilityUnavailable;
  if (flags & plat::NetworkReachability::kIsWWAN) return Type::kReachabilitySmall;
  return Type::kReachabilityLarge;
}

// ---- handlers ----

void GXDaemonStatus::acknowledgePowerChange(int64_t identifier) {
  plat::SystemPower::shared().acknowledge(identifier);
}

void GXDaemonStatus::onPowerNotification(void* context, uint32_t /*service*/, int messageType, int64_t argument) {
  GXMutexGuard guard(fMutex);
  // A message whose connection differs is logged and then handled like any other, since it may
  // have been registered by an earlier notifier.
  if (context == nullptr || *static_cast<const uint32_t*>(context) != powerConnection) {
    GXLOG_ERROR("PM Connection not the same as in the instance class.\n");
  }
  switch (messageType) {
    case plat::SystemPower::kCanSleep:
      GXLOG(kCategory, kGXLogStatus, "system can sleep request\n");
      // The question whether the system may sleep is answered yes at once, even while keep-alives
      // are held; they delay only "will sleep".
      acknowledgePowerChange(argument);
      break;
    case plat::SystemPower::kWillSleep:
      GXLOG(kCategory, kGXLogStatus, "system entering sleep\n");
      notifyClientsWithoutData(Type::kNotificationSleep, false, -1);
      // Set before the client set is examined: from here registerPowerKeepAlive refuses adds, and
      // a removal that empties the set sends the acknowledgement.
      setAboutToSleep(true);
      // Reached when a second "will sleep" arrives without a "will not sleep" or "has powered on"
      // in between. The old transaction is released before a new one is taken, so one at most is
      // held.
      if (sleepTransaction) {
        GXLOG_ERROR("Already holding sleep state transaction on will sleep\n");
        sleepTransaction.reset();
      }
      sleepTransaction = plat::ProcessTransaction::create("GXDaemonStatus.sleeping");
      // Kept for registerPowerKeepAlive. If "will sleep" brings identifier 42 while client 7 holds
      // a keep-alive, nothing is acknowledged here, and 42 is acknowledged when 7 is removed.
      pendingPowerChange = argument;
      if (!keepAliveClients.empty()) {
        GXLOG(kCategory, kGXLogStatus, "Not allowing power change: %lu\n",
              static_cast<unsigned long>(keepAliveClients.size()));
      } else {
        GXLOG(kCategory, kGXLogStatus, "Allowing power change\n");
        acknowledgePowerChange(argument);
      }
      break;
    case plat::SystemPower::kWillNotSleep:
      GXLOG(kCategory, kGXLogStatus, "system exiting sleep\n");
      notifyClientsWithoutData(Type::kNotificationWake, false, -1);
      // With the flag cleared, later keep-alive removals acknowledge nothing, so the identifier
      // left in pendingPowerChange has no effect until the next "will sleep" replaces it.
      setAboutToSleep(false);
      if (!sleepTransaction) GXLOG(kCategory, kGXLogWarning, "No sleep state tranaction on will not sleep\n");
      sleepTransaction.reset();
      break;
    case plat::SystemPower::kHasPoweredOn:
      GXLOG(kCategory, kGXLogStatus, "system has powered on\n");
      if (!sleepTransaction) GXLOG(kCategory, kGXLogWarning, "No sleep state tranaction on has powered on\n");
      // Only the transaction ends here; Wake was published and the flag cleared at "will power
      // on", the earlier step of the same wake.
      sleepTransaction.reset();
      break;
    case plat::SystemPower::kWillPowerOn:
      // Starts the window in which onNetworkReachabilityNotification marks a change as
      // recentlyWoke. The sleep transaction stays held until "has powered on".
      lastWakeTime = referenceNow();
      GXLOG(kCategory, kGXLogStatus, "system will power on\n");
      GXLOG(kCategory, kGXLogStatus, "system exiting sleep\n");
      notifyClientsWithoutData(Type::kNotificationWake, false, -1);
      setAboutToSleep(false);
      break;
    default:
      break;
  }
}

void GXDaemonStatus::onNetworkReachabilityNotification(plat::NetworkReachability* /*monitor*/, uint32_t flags) {
  GXMutexGuard guard(fMutex);
  const double elapsed = referenceNow() - lastWakeTime;
  // The window is 3 seconds, end excluded: after a wake at 1000.0 a change at 1002.5 counts, one
  // at 1003.0 does not. A clock set back gives a negative time, which does not count either.
  // Before the first wake lastWakeTime is 0, so the elapsed time is far too large.
  const bool recentlyWoke = elapsed >= 0 && elapsed < 3.0;
  const int32_t previous = reachability;
  const int32_t current = reachabilityForFlags(flags);
  reachability = current;
  GXLOG(kCategory, kGXLogStatus,
        "reachability is %d (from previous %d, flags 0x%x), aboutToSleep, %d, recentlyWoke, %d, timeSinceWake, %.3fs,\n",
        current, previous, flags, aboutToSleep, recentlyWoke, elapsed);
  // Classes are compared, not raw flags: a flag change that leaves the class at Large is logged
  // but not published.
  if (previous == current) return;
  Type::NotificationData data;
  data.reachabilityChange = {previous, current, aboutToSleep, recentlyWoke};
  notifyClientsWithData(Type::kNotificationReachability, data, true, -1, false);
}

// Only the name arrives here; the handler reads the state itself. After several quick posts each
// handler call therefore publishes the value current at that time, not the one that caused the
// post.
void GXDaemonStatus::onSystemNotification(const std::string& name) {
  fSilo->assertInside();
  if (name == kDisplayNotification) {
    onDisplayNotification();
  } else if (name == kLockStateNotification) {
    onLockNotification();
  } else if (name == kBatterySaverNotification) {
    onBatterySaverModeNotification();
  } else if (name == kThermalLevelNotification) {
    onThermalNotification();
  } else if (name == kTetheringNotification) {
    onDynamicStore();
  }
}

bool GXDaemonStatus::readState(const char* name, uint64_t& state) {
  std::optional<uint64_t> word = plat::SystemNotificationCenter::shared().state(name);
  if (!word) {
    GXLOG_ERROR("Could not get state for %s\n", name);
    return false;
  }
  // Written only on success; after a failure the caller's variable keeps its value, and the
  // handlers return without publishing.
  state = *word;
  return true;
}

void GXDaemonStatus::publishBool(Type::Notification notification, bool value, bool store) {
  Type::NotificationData data;
  data.boolean = value;
  notifyClientsWithData(notification, data, store, -1, false);
}

void GXDaemonStatus::publishInt(Type::Notification notification, int32_t value, bool store) {
  Type::NotificationData data;
  data.integer = value;
  notifyClientsWithData(notification, data, store, -1, false);
}

void GXDaemonStatus::onDisplayNotification() {
  GXMutexGuard guard(fMutex);
  uint64_t state = 0;
  if (!readState(kDisplayNotification, state)) return;
  // Here zero is the positive case, the reverse of the lock and battery saver words: state 0
  // publishes true (display on), state 1 publishes false.
  const bool on = state == 0;
  publishBool(Type::kNotificationDisplay, on, true);
  GXLOG(kCategory, kGXLogStatus, "display is %d\n", on);
}

void GXDaemonStatus::onLockNotification() {
  GXMutexGuard guard(fMutex);
  uint64_t state = 0;
  if (!readState(kLockStateNotification, state)) return;
  const bool locked = state != 0;
  publishBool(Type::kNotificationLockScreen, locked, true);
  GXLOG(kCategory, kGXLogStatus, "lock screen is %d\n", locked);
}

void GXDaemonStatus::onBatterySaverModeNotification() {
  GXMutexGuard guard(fMutex);
  uint64_t state = 0;
  if (!readState(kBatterySaverNotification, state)) return;
  const bool on = state != 0;
  publishBool(Type::kNotificationBatterySaverMode, on, true);
  GXLOG(kCategory, kGXLogStatus, "isBatterySaverModeEnabled,%d\n", on);
}

void GXDaemonStatus::onThermalNotification() {
  GXMutexGuard guard(fMutex);
  uint64_t state = 0;
  if (!readState(kThermalLevelNotification, state)) return;
  // Checked before narrowing to 32 bits. A word of 4294967295 would otherwise turn into -1, the
  // value thermalLevel starts with, and be dropped as unchanged.
  if (state > static_cast<uint64_t>(INT32_MAX)) {
    GXLOG_ERROR("thermal level %" PRIu64 " out of range\n", state);
    return;
  }
  const int32_t level = static_cast<int32_t>(state);
  // Repeated levels are not published again, unlike the display, lock and battery saver states. As
  // the starting value is -1 and accepted levels are 0 or more, the first reading gets through
  // even when it is 0.
  if (level == thermalLevel) return;
  publishInt(Type::kNotificationThermal, level, true);
  thermalLevel = level;
  GXLOG(kCategory, kGXLogStatus, "current thermal level is %d\n", level);
}

void GXDaemonStatus::onDynamicStore() {
  GXMutexGuard guard(fMutex);
  // The whole record is read instead of using readState, because postCount tells a real count of 0
  // from a name without a value: state 0 with postCount 1 is published, state 0 with postCount 0
  // is not.
  std::optional<plat::SystemNotificationCenter::Record> record =
      plat::SystemNotificationCenter::shared().record(kTetheringNotification);
  if (!record) {
    GXLOG_ERROR("Could not get state for %s\n", kTetheringNotification);
    return;
  }
  // A name that was never posted or set holds no value.
  if (record->postCount == 0 && record->state == 0) return;
  if (record->state > static_cast<uint64_t>(INT32_MAX)) {
    GXLOG_ERROR("tethered host count %" PRIu64 " out of range\n", record->state);
    return;
  }
  publishInt(Type::kNotificationWirelessModem, static_cast<int32_t>(record->state), true);
}

void GXDaemonStatus::airplaneModeChanged() {
  GXMutexGuard guard(fMutex);
  const bool on = radioPreferences ? radioPreferences->airplaneMode() : false;
  GXLOG(kCategory, kGXLogStatus, "airplane mode %d\n", on);
  // Not stored, so a client that registers later receives no past value; getAirplaneMode reads the
  // preferences afresh instead.
  publishBool(Type::kNotificationAirplaneMode, on, false);
}

void GXDaemonStatus::onPushServiceState(bool connected) {
  GXMutexGuard guard(fMutex);
  const bool previous = pushServiceConnected;
  pushServiceConnected = connected;
  GXLOG(kCategory, kGXLogStatus, "push service connection state is %d (from previous %d)\n", connected, previous);
  publishBool(Type::kNotificationPushService, connected, true);
}

void GXDaemonStatus::onBatteryNotification(const plat::ValueRef& properties) {
  GXMutexGuard guard(fMutex);
  // Kept before any check, so copyBatteryProperties hands out the latest properties even when they
  // are rejected below and `battery` stays as it was.
  batteryProperties = properties;
  if (!properties || !properties->is(plat::Kind::Dictionary)) {
    GXLOG_ERROR("cannot find current or maximum capacity\n");
    return;
  }
  GXNameValuePair store(*properties);
  int current = 0;
  int maximum = 0;
  if (!store.get("CurrentCapacity", current, -1) || !store.get("MaxCapacity", maximum, -1)) {
    GXLOG_ERROR("cannot find current or maximum capacity\n");
    return;
  }
  // Avoids a division by zero by treating the current capacity as a percentage: 50 of 0 becomes 50
  // %. The clamps below hold the result within 0 to 100, so 4100 of 4000 gives 100 rather than
  // 102.5.
  if (maximum == 0) maximum = 100;
  double level = static_cast<double>(static_cast<float>(current)) * 100.0 /
                 static_cast<double>(static_cast<float>(maximum));
  if (level > 100.0) level = 100.0;
  if (level < 0.0) level = 0.0;
  bool connected = false;
  if (!store.get("ExternalConnected", connected, -1)) {
    GXLOG_ERROR("cannot find connected status\n");
    return;
  }
  bool charged = false;
  // A missing charged status only counts as "not charged", whereas a missing capacity or
  // connection status ends the update.
  if (!store.get("FullyCharged", charged, -1)) {
    GXLOG_ERROR("cannot find charged status\n");
    charged = false;
  }
  // The comparison is with the last published level, so slow drift adds up: after 80.0, a reading
  // of 79.5 is held back and 79.0 is published. The starting level of -1 lets the first reading
  // through, even one of 0.
  const bool different =
      connected != battery.connected || charged != battery.charged || std::fabs(battery.level - level) >= 1.0;
  if (!different) {
    GXLOG(kCategory, kGXLogStatus,
          "new battery level is %.2f%c (curr %d, max %d) - connected %d / charged %d, not different enough from old "
          "battery level %.2f%c, connected %d / charged %d\n",
          level, '%', current, maximum, connected, charged, battery.level, '%', battery.connected, battery.charged);
    return;
  }
  // Taken before `battery` is overwritten, it is the connection state of the previous publication.
  // Unplugging publishes connected false with wasConnected true; the next level change while
  // unplugged has both false.
  const bool wasConnected = battery.connected;
  battery = {level, charged, connected, wasConnected};
  GXLOG(kCategory, kGXLogStatus,
        "battery level is %.2f%c (curr %d, max %d) - connected %d / charged %d / wasConnected %d\n", level, '%',
        current, maximum, connected, charged, wasConnected);
  Type::NotificationData data;
  data.battery = battery;
  notifyClientsWithData(Type::kNotificationBattery, data, true, -1, false);
}

void GXDaemonStatus::onRestrictedPowerMode(unsigned changeKinds) {
  GXMutexGuard guard(fMutex);
  // changeKinds is a set of bits, so the apply bit may come together with others; a change without
  // it is ignored.
  if ((changeKinds & kPreferencesNotificationApply) == 0) return;
  const bool on = isRestrictedPowerModeEnabled();
  publishBool(Type::kNotificationRestrictedPowerMode, on, true);
  GXLOG(kCategory, kGXLogStatus, "Restricted mode is %d\n", on);
}

// ---- observations with a life of their own ----

void GXDaemonStatus::registerForBatteryStatusChanges() {
  GXLOG(kCategory, kGXLogStatus, "registering for battery status changed\n");
  // Posted without waiting: the main thread may itself be waiting for this silo in
  // carryToNotifier, and a wait in the other direction would deadlock.
  GXSilo::main()->async([] { GXDaemonStatusBatteryObservation::start(); });
}

void GXDaemonStatus::unregisterForBatteryStatusChanges() {
  GXLOG(kCategory, kGXLogStatus, "unregistering for battery status changed\n");
  GXSilo::main()->async([] { GXDaemonStatusBatteryObservation::stop(); });
}

void GXDaemonStatus::registerForRestrictedPowerModeNotifications() {
  GXLOG(kCategory, kGXLogStatus, "registering for restricted mode notification\n");
  const std::string path = plat::paths::map(kRadioPreferencesPath);
  restrictedPowerPreferences = plat::WatchedFile::create(path, [weak = fWeak.weak()] {
    carryToNotifier(weak, [](GXDaemonStatus& self) { self.onRestrictedPowerMode(kPreferencesNotificationApply); });
  });
  // Without the file object isRestrictedPowerModeEnabled answers false. If only the scheduling
  // below fails, the object is kept, so its path can still be read on request.
  if (!restrictedPowerPreferences) {
    GXLOG_ERROR("could not open preferences file %s\n", path.c_str());
    return;
  }
  if (!restrictedPowerPreferences->schedule()) {
    GXLOG_ERROR("could not schedule preferences file %s on run loop\n", path.c_str());
  }
}

void GXDaemonStatus::unregisterForRestrictedPowerModeNotifications() {
  // Nothing to withdraw when the file could not be opened or the constructor returned before
  // registering.
  if (!restrictedPowerPreferences) return;
  restrictedPowerPreferences->unschedule();
  restrictedPowerPreferences.reset();
}

// ---- protocols ----

const GXIntersiloProtocol& GXDaemonStatusProtocol::protocol() {
  // Built once on first use and deliberately never deleted, so the reference stays valid for code
  // that still runs while the process shuts down.
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXDaemonStatusProtocol")
          .adopts(GXNotifierServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXDaemonStatusProtocol, doAsync)
          .GX_INTERSILO_OP(GXDaemonStatusProtocol, doAsyncWithReply)
          .GX_INTERSILO_OP(GXDaemonStatusProtocol, syncgetDoSync)
          .GX_INTERSILO_OP(GXDaemonStatusProtocol, fetchIsAirplaneModeEnabledWithReply)
          .GX_INTERSILO_OP(GXDaemonStatusProtocol, fetchReachabilityWithReply)
          .GX_INTERSILO_OP(GXDaemonStatusProtocol, fetchIsBatteryConnectedWithReply)
          .GX_INTERSILO_OP(GXDaemonStatusProtocol, fetchWirelessModemClientCountWithReply)
          .build());
  return p;
}

const GXIntersiloProtocol& GXDaemonStatusClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXDaemonStatusClientProtocol")
                                           .adopts(GXNotifierServiceClientProtocol::protocol())
                                           .build());
  return p;
}

std::unique_ptr<GXDaemonStatus_Type::Client> GXDaemonStatus_Type::Client::create(Callback callback, void* context,
                                                                                  std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>(GXDaemonStatus::kServiceName, std::move(silo), std::move(callback), context);
}
