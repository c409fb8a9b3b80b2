/*
 * Adjusts Bluetooth and Wi-Fi to the cellular uplink while an emergency call or a periodic
 * location session is on. Notices from the Wi-Fi, telephony, Bluetooth, daemon status and
 * emergency services update a few flags. Most of them then lead to handleCellularCoex, which sets
 * or clears the Bluetooth channels to avoid, decides whether Wi-Fi must be quiet, and reports to
 * the registered actions. The set of actions controls the subscriptions: they start with the first
 * action and end with the last. All this state is guarded by one mutex, which the methods take
 * again when they call each other.
 */
#include "geofixd/Daemon/Providers/Location/GPS/GXImdHelper.h"

#include <algorithm>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/Emergency/GXEmergencyControllerAdapter.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsUtilities.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/GXWifiService.h"
#include "platform/telephony/TelephonyServer.h"

// The pointer is tested before its first character is read, so a null or empty name falls back to
// "ImdHelper". The mutex has to be recursive: handleCellularCoex, for one, holds it while calling
// updateAfhMap, which locks it again.
GXImdHelper::GXImdHelper(GXSilo* silo, const char* name)
    : fMutex(name && *name ? name : "ImdHelper", true, true), fSilo(silo) {
  fAssociatedAccessPoint.reset();
  GXLOG("Generic", kGXLogStatus, "IMD: helper alive\n");
}

// The lambdas given to the clients and the emergency forwarder hold a bare this pointer, so the
// token and the clients are let go before the helper's own fields are destroyed.
GXImdHelper::~GXImdHelper() {
  GXMutexGuard guard(fMutex);
  fEmergencyToken.reset();
  fWifiClient.reset();
  fTelephonyClient.reset();
  fBluetoothClient.reset();
  fDaemonStatusClient.reset();
  fActions.clear();
}

// Callbacks call this before touching any state, to check that they arrive on the silo the clients
// were created with. Without a silo there is nothing to check.
void GXImdHelper::assertInsideSilo() const {
  if (fSilo) fSilo->assertInside();
}

// ---- registrations and actions ------------------------------------------------------

void GXImdHelper::registerForNotifications() {
  // May run again while already registered, since SetControllerAction calls it whenever exactly
  // one action is left. Each client is therefore created only if it is missing, and one that could
  // not be created is tried again on the next call. fSilo must not be null and must be owned by a
  // shared_ptr, because shared_from_this is called on it.
  GXMutexGuard guard(fMutex);
  GXLOG("Generic", kGXLogStatus, "IMD: registerForNotifications\n");
  std::shared_ptr<GXSilo> silo = fSilo->shared_from_this();
  if (!fEmergencyHandler && GXServiceVendor::isServiceEnabled(GXEmergencyController::kServiceName)) {
    if (auto proxy = GXServiceVendor::proxyForService(GXEmergencyController::kServiceName)) {
      fEmergencyToken = std::make_shared<int>(0);
      // The forwarder delivers the state as a plain integer, which is cast back to the enum here.
      // The handler is kept in a field because unregisterForNotifications must pass the same
      // object to stop the monitoring.
      fEmergencyHandler = std::make_shared<GXEmergencyStateForwarder>(fEmergencyToken, [this](int32_t state) {
        handleEmergencyStateChange(static_cast<GXEmergencyController::EmergencyState_t>(state));
      });
      proxy->async(&GXEmergencyControllerProtocol::startMonitoringEmergencyState, fEmergencyHandler, silo);
    }
  }
  if (!fWifiClient) {
    fWifiClient = GXWifiService_Type::Client::create(
        [this](int32_t, const GXWifiService_Type::Notification& n, const GXWifiService_Type::NotificationData&, void*) {
          assertInsideSilo();
          onWifiNotification(n);
        },
        this, silo);
  }
  if (fWifiClient) {
    GXLOG("Generic", kGXLogStatus, "IMD: added wifi client [%p]\n", static_cast<void*>(fWifiClient.get()));
    fWifiClient->registerForNotification(GXWifiService_Type::kNotificationRoam);
    fWifiClient->registerForNotification(GXWifiService_Type::kNotificationLinkStatus);
    // Notices report only later changes, so the present association is read once at this point.
    refreshWifiAssociatedState();
  }
  if (!fTelephonyClient) {
    fTelephonyClient = GXTelephonyService_Type::Client::create(
        [this](int32_t, const GXTelephonyService_Type::Notification& n, const GXTelephonyService_Type::NotificationData&,
               void*) {
          assertInsideSilo();
          onTelephonyNotification(n);
        },
        this, silo);
  }
  if (fTelephonyClient) {
    GXLOG("Generic", kGXLogStatus, "IMD: added VK client [%p]\n", static_cast<void*>(fTelephonyClient.get()));
    // onTelephonyNotification lets through just these four names. A name added here must be added
    // there too, or its notices are dropped.
    for (const char* name : {GXTelephonyService::kCallStatusChangedNotification, plat::telephony::kRadioTransmitNotification,
                             plat::telephony::kCellMonitorUpdateNotification,
                             GXTelephonyService::kRegistrationCellChangedNotification}) {
      fTelephonyClient->registerForNotification(GXTelephonyService_Type::Notification(name), 0);
    }
    // Until this is set, handleCellularCoex does not ask telephony about the cell and leaves the
    // Bluetooth channels as they are.
    fTelephonyRegistered = true;
  }
  if (!fBluetoothClient) {
    fBluetoothClient = GXBluetoothService_Type::Client::create(
        [this](int32_t, const GXBluetoothService_Type::Notification& n, const GXBluetoothService_Type::NotificationData&,
               void*) {
          assertInsideSilo();
          onBluetoothNotification(n);
        },
        this, silo);
  }
  if (fBluetoothClient) {
    fBluetoothClient->registerForNotification(GXBluetoothService_Type::kNotificationConnect);
    fBluetoothClient->registerForNotification(GXBluetoothService_Type::kNotificationDisconnect);
  }
  if (!fDaemonStatusClient) {
    fDaemonStatusClient = GXDaemonStatus_Type::Client::create(
        [this](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData& data,
               void*) {
          assertInsideSilo();
          onDaemonStatusNotification(n, data);
        },
        this, silo);
  }
  if (fDaemonStatusClient) {
    fDaemonStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationWirelessModem);
    GXLOG("Generic", kGXLogStatus, "IMD: registering for hotspot notificaitons with client [%p]\n",
          static_cast<void*>(fDaemonStatusClient.get()));
    // Starts as not hosted, so the first modem notice that finds a hosted network counts as a
    // change and triggers a new evaluation.
    fHosted = false;
  }
}

void GXImdHelper::unregisterForNotifications() {
  GXLOG("Generic", kGXLogStatus, "IMD: unregisterForNotifications\n");
  GXMutexGuard guard(fMutex);
  // The stop request goes out only if the emergency service is running, and it must be sent before
  // the handler is released below.
  if (fEmergencyHandler && GXServiceVendor::isServiceRunning(GXEmergencyController::kServiceName))
    if (auto proxy = GXServiceVendor::proxyForService(GXEmergencyController::kServiceName))
      proxy->async(&GXEmergencyControllerProtocol::stopMonitoringEmergencyState, fEmergencyHandler);
  fEmergencyHandler.reset();
  fEmergencyToken.reset();
  fWifiClient.reset();
  fTelephonyClient.reset();
  fTelephonyRegistered = false;
  fBluetoothClient.reset();
  fDaemonStatusClient.reset();
  // Passing true drops any channel avoidance whatever the call or session state, as no notice will
  // arrive later to lift it. The actions still in the map are called from here too if a periodic
  // session is on.
  handleCellularCoex(true);
}

// Keeps at most one action per context. A null action only removes the existing one; any other
// replaces it.
void GXImdHelper::SetControllerAction(void* context, ActionBlock action) {
  GXMutexGuard guard(fMutex);
  auto it = fActions.find(context);
  if (it == fActions.end()) {
    GXLOG("Generic", kGXLogStatus, "IMD: no associated action for context [0x%p]. %s \n", context,
          action ? "" : "Already removed?");
  } else {
    GXLOG("Generic", kGXLogStatus, "IMD: removing existing action for context [0x%p]\n", context);
    // The old entry has to go first: emplace leaves an existing key untouched, so the new action
    // would otherwise be lost.
    fActions.erase(it);
  }
  if (action) {
    GXLOG("Generic", kGXLogStatus, "IMD: adding action [0x%p] for context [0x%p]\n", static_cast<void*>(&action),
          context);
    fActions.emplace(context, std::move(action));
  }
  // Judged by the size after the change. Going from no actions to one subscribes, but so does
  // replacing the only action or dropping from two to one, which is why registerForNotifications
  // must bear repeated calls. A second or third action changes nothing in the subscriptions.
  if (fActions.empty()) {
    unregisterForNotifications();
  } else if (fActions.size() == 1) {
    registerForNotifications();
  }
}

// Empties the map without ending the subscriptions; shutdown does that beforehand.
void GXImdHelper::ClearControllerActions() {
  GXMutexGuard guard(fMutex);
  for (auto& [context, action] : fActions) {
    GXLOG("Generic", kGXLogStatus, "IMD: releasing action block for context [0x%p]\n", context);
  }
  fActions.clear();
}

void GXImdHelper::shutdown() {
  GXMutexGuard guard(fMutex);
  // Unregistering comes first, while the actions are still in the map. During a periodic session
  // they thus get a last call saying that channel avoidance is off.
  unregisterForNotifications();
  ClearControllerActions();
}

// ---- evaluation ----------------------------------------------------------------------

void GXImdHelper::refreshWifiAssociatedState() {
  // Looks up the hosted network while this device is hosting, and the joined one otherwise. If
  // none is found, fAssociatedAccessPoint keeps its former content, so its channel means something
  // only while fWifiAssociated is true.
  GXMutexGuard guard(fMutex);
  fWifiAssociated = false;
  const bool hosted = fHosted;
  GXWifiService_Type::AccessPoint ap;
  bool found = false;
  GXWifiService::doSync([&](GXWifiService* wifi) {
    if (wifi) found = hosted ? wifi->getHostedNetwork(ap) : wifi->getAssociatedNetwork(ap);
  });
  if (found) {
    fWifiAssociated = true;
    fAssociatedAccessPoint = ap;
  }
  GXLOG("Generic", kGXLogStatus, "IMD: hosted,%d,associated,%d,mac,%s,channel,%d\n", fHosted ? 1 : 0,
        fWifiAssociated ? 1 : 0, fAssociatedAccessPoint.mac.c_str(), fAssociatedAccessPoint.channel);
}

// The central evaluation, run after most events. Outside a call or session, or with clear set, it
// ends in clearing the channels; otherwise the current uplink decides. The Wi-Fi decision and the
// report to the actions follow in every case, so that a finished call can also lift what it had
// requested.
void GXImdHelper::handleCellularCoex(bool clear) {
  GXMutexGuard guard(fMutex);
  const bool active = fInEmergencyCall || fPeriodicLocation == 1;
  // True means the channels now in force stay or have just been replaced; false means they are
  // cleared further down. The paths for no registration, no uplink data and no affected channel
  // leave it false.
  bool keep = false;
  if (!clear && active) {
    // Without a telephony client nothing is known about the uplink, so the present setting is
    // neither extended nor dropped.
    if (!fTelephonyRegistered) {
      keep = true;
    } else {
      bool registered = false;
      bool haveUplink = false;
      float frequency = -1.0f;
      float bandwidth = -1.0f;
      GXTelephonyService::doSync([&](GXTelephonyService* telephony) {
        if (!telephony) return;
        registered = telephony->getIsRegisteredOnCell();
        if (registered) haveUplink = telephony->getUplinkFreqencyInfo(frequency, bandwidth);
      });
      if (!registered) {
        GXLOG("Generic", kGXLogStatus, "IMD: Registration state not-registered.\n");
      } else if (!haveUplink) {
        GXLOG("Generic", kGXLogStatus, "IMD: Unable to get uplink frequency disabling AFH.\n");
      } else {
        // Scales to megahertz, the unit the band checks work in: 847000000 becomes 847.
        fUplinkFreqMhz = static_cast<float>(frequency * 1e-6);
        fUplinkBwMhz = static_cast<float>(bandwidth * 1e-6);
        GXLOG("Generic", kGXLogStatus, "IMD: registered, uplink frequency info %f bw %f\n", fUplinkFreqMhz,
              fUplinkBwMhz);
        unsigned channels[kMaxChannels] = {};
        int count = 0;
        // A false result means the uplink does not disturb any channel, and the setting is
        // cleared. A true result with an empty list only logs a warning and leaves the old setting
        // alone.
        if (channelsForUplink(fUplinkFreqMhz, fUplinkBwMhz, channels, count)) {
          keep = true;
          if (count < 1) {
            GXLOG("Generic", kGXLogWarning, "IMD: Unexpected to get here.\n");
          } else if (!std::equal(channels, channels + count, fAfhChannels.begin(), fAfhChannels.end())) {
            updateAfhMap(channels, count);
          }
        } else {
          GXLOG("Generic", kGXLogStatus, "IMD: IMD not jammed.\n");
        }
      }
    }
  }
  // This empties fAfhChannels as well, so if the same list is computed later it differs from the
  // stored one and is sent again.
  if (!keep) updateAfhMap(nullptr, 0);
  // The actions are told last because they receive fAfhSet, which has to be up to date by then.
  updateWifiQuiesence();
  updateImdState();
}

// A null pointer or a count of zero or less means clear; anything else replaces the whole list.
void GXImdHelper::updateAfhMap(const unsigned* channels, int count) {
  GXMutexGuard guard(fMutex);
  fAfhChannels.clear();
  if (channels && count > 0) {
    fAfhChannels.assign(channels, channels + count);
    const std::vector<uint32_t> list = fAfhChannels;
    GXBluetoothService::doSync([&](GXBluetoothService* bluetooth) {
      if (bluetooth) bluetooth->setAFHChannelAvoidance(list.data(), list.size());
    });
    fAfhSet = true;
    return;
  }
  // Inactive evaluations come through here each time. The flag keeps them from asking Bluetooth to
  // clear what was never set.
  if (!fAfhSet) return;
  GXLOG("Generic", kGXLogStatus, "IMD: Clearing AFH settings.\n");
  GXBluetoothService::doSync([](GXBluetoothService* bluetooth) {
    if (bluetooth) bluetooth->clearAFHSettings();
  });
  fAfhSet = false;
}

void GXImdHelper::updateWifiQuiesence() {
  GXMutexGuard guard(fMutex);
  float frequency = -1.0f;
  float bandwidth = -1.0f;
  bool answered = false;
  GXTelephonyService::doSync([&](GXTelephonyService* telephony) {
    if (telephony) answered = telephony->getUplinkFreqencyInfo(frequency, bandwidth);
  });
  // The values are reset because a failed call may have changed them. A negative frequency then
  // stands for no known uplink in the band checks below.
  if (!answered) {
    GXLOG("Generic", kGXLogStatus, "IMD: couldn't get uplink freq and bw\n");
    frequency = -1.0f;
    bandwidth = -1.0f;
  }
  const float uplinkMhz = static_cast<float>(frequency * 1e-6);
  const bool band5 = isBand5Freq(uplinkMhz);
  const bool band8 = isBand8Freq(uplinkMhz);
  const bool bandClass10 = isBandClass10Freq(uplinkMhz);
  bool quiesce = false;
  // Wi-Fi is a candidate for quiet only in an emergency call on one of these three bands, and the
  // carrier setting is read only then. If that setting enables CPI in emergencies, Wi-Fi stays on.
  if (fInEmergencyCall && (band5 || band8 || bandClass10)) {
    const GXGpsUtilities::LocationSettings settings = GXGpsUtilities::getLocationSettingsFromCarrierBundle();
    GXLOG("Generic", kGXLogStatus, "IMD: enableCpiDuringEmergencyMode,%d\n", settings.enableE911CPI ? 1 : 0);
    quiesce = !settings.enableE911CPI;
  }
  GXLOG("Generic", kGXLogStatus,
        "IMD: quiesceWifi,%d,fInEmergencyCall,%d,uplinkFreq (MHz),%f,isBand5Freq,%d,isBand8Freq,%d,"
        "isBandClass10FreqMhz,%d,fQuiesceRequested,%d\n",
        quiesce ? 1 : 0, fInEmergencyCall ? 1 : 0, uplinkMhz, band5 ? 1 : 0, band8 ? 1 : 0, bandClass10 ? 1 : 0,
        fQuiesceRequested ? 1 : 0);
  // A request is sent once and lifted only after the call has ended. If the phone moves from band
  // 5 to another band during the call, quiesce turns false but neither branch runs, so Wi-Fi stays
  // quiet until the emergency flag drops. A later evaluation then sends the release.
  if (quiesce && !fQuiesceRequested) {
    GXWifiService::doSync([](GXWifiService* wifi) {
      if (wifi) wifi->quiesceWifi(true);
    });
    fQuiesceRequested = true;
  } else if (!quiesce && fQuiesceRequested && !fInEmergencyCall) {
    GXWifiService::doSync([](GXWifiService* wifi) {
      if (wifi) wifi->quiesceWifi(false);
    });
    fQuiesceRequested = false;
  }
}

void GXImdHelper::updateImdState() {
  GXMutexGuard guard(fMutex);
  // Actions hear about changes only during a periodic session; an emergency call alone does not
  // reach them.
  if (fPeriodicLocation != 1) return;
  GXLOG("Generic", kGXLogStatus, "IMD: sending wifiJammer,%d,associated,%d,channel,%d,periodic location,%d\n",
        fWifiAssociated ? 1 : 0, fWifiAssociated ? 1 : 0, fAssociatedAccessPoint.channel, fPeriodicLocation);
  // An action may add or remove actions, its own among them: each is called
  // from a copy, and only while its context still has one.
  std::vector<void*> contexts;
  contexts.reserve(fActions.size());
  for (const auto& entry : fActions) contexts.push_back(entry.first);
  for (void* context : contexts) {
    // Looked up again for each context, because an earlier action in this round may have removed
    // it. Actions added during the round are not in the list and wait for the next report.
    auto it = fActions.find(context);
    if (it == fActions.end()) continue;
    GXLOG("Generic", kGXLogStatus, "IMD: calling action [0x%p] for context [0x%p]\n", static_cast<void*>(&it->second),
          context);
    const ActionBlock action = it->second;
    // Runs with the mutex held. The action may call back into this object on the same thread, but
    // a slow one holds up every other user of the helper. An error is logged and the remaining
    // actions still run.
    const int error = action(context, fWifiAssociated, fAssociatedAccessPoint.channel, fAfhSet);
    if (error != 0) GXLOG("Generic", kGXLogWarning, "IMD: action failed with error [%d] \n", error);
  }
}

// ---- handlers ------------------------------------------------------------------------

void GXImdHelper::onWifiNotification(const GXWifiService_Type::Notification& notification) {
  GXLOG("Generic", kGXLogStatus, "IMD: received wifi notificaiton, %d\n", static_cast<int>(notification));
  GXMutexGuard guard(fMutex);
  // Both notices can change the access point or its channel. The Bluetooth channels depend on the
  // cell uplink alone, so they are not worked out again here.
  if (notification == GXWifiService_Type::kNotificationLinkStatus || notification == GXWifiService_Type::kNotificationRoam) {
    refreshWifiAssociatedState();
    updateImdState();
  } else {
    GXLOG("Generic", kGXLogStatus, "IMD: unhandled wifi notification [%d] \n", static_cast<int>(notification));
  }
}

void GXImdHelper::onTelephonyNotification(const GXTelephonyService_Type::Notification& notification) {
  // Other notices are dropped before the mutex is taken. The four accepted ones all lead to the
  // same full evaluation, which asks telephony for fresh values and takes nothing from the notice.
  const std::string name = notification.name();
  if (name != GXTelephonyService::kCallStatusChangedNotification && name != plat::telephony::kRadioTransmitNotification &&
      name != plat::telephony::kCellMonitorUpdateNotification &&
      name != GXTelephonyService::kRegistrationCellChangedNotification) {
    return;
  }
  GXLOG("Generic", kGXLogStatus, "IMD: received VK notification %s\n", name.c_str());
  GXMutexGuard guard(fMutex);
  handleCellularCoex(false);
}

void GXImdHelper::onBluetoothNotification(const GXBluetoothService_Type::Notification& notification) {
  GXLOG("Generic", kGXLogStatus, "IMD: notification, %d\n", static_cast<int>(notification));
  GXMutexGuard guard(fMutex);
  // A disconnect clears the avoided channels even during a call. That also empties the stored
  // list, so the evaluation after the next connect sends the channels again.
  handleCellularCoex(notification == GXBluetoothService_Type::kNotificationDisconnect);
}

void GXImdHelper::onDaemonStatusNotification(const GXDaemonStatus_Type::Notification& notification,
                                             const GXDaemonStatus_Type::NotificationData& data) {
  GXLOG("Generic", kGXLogStatus, "IMD: daemon status notification received \n");
  if (notification != GXDaemonStatus_Type::kNotificationWirelessModem) return;
  GXMutexGuard guard(fMutex);
  const int32_t clients = data.integer;
  GXLOG("Generic", kGXLogStatus, "IMD: num hosted wireless modem clients,%d\n", clients);
  const bool wasHosted = fHosted;
  GXWifiService_Type::AccessPoint ap;
  bool hosted = false;
  // Hosting needs both at least one client and a hosted network that can be read; with no clients
  // the Wi-Fi service is not asked.
  if (clients > 0) {
    GXWifiService::doSync([&](GXWifiService* wifi) {
      if (wifi) hosted = wifi->getHostedNetwork(ap);
    });
  }
  if (hosted) {
    GXLOG("Generic", kGXLogStatus, "IMD: hosted Channel,%d,Mode,%d,Age,%.3f,\n", ap.channel, ap.mode, ap.age);
  } else {
    GXLOG("Generic", kGXLogStatus, "IMD: no hosted networks.\n");
  }
  // Set before the refresh, which uses this flag to choose between the hosted and the joined
  // network. Going from 2 clients to 3 on the same hosted network leaves the flag as it was, and
  // nothing is evaluated again.
  fHosted = hosted;
  if (fHosted != wasHosted) {
    refreshWifiAssociatedState();
    handleCellularCoex(false);
  }
}

void GXImdHelper::handleEmergencyStateChange(GXEmergencyController::EmergencyState_t state) {
  // Under the mutex: every other path reads the flag under it.
  GXMutexGuard guard(fMutex);
  const bool was = fInEmergencyCall;
  // Three states count as being in a call, and any other ends it. A step from kEmergencyState1 to
  // kEmergencyState2 keeps the flag true, so only entering or leaving this group starts an
  // evaluation.
  fInEmergencyCall = state == GXEmergencyController::kEmergencyState1 ||
                     state == GXEmergencyController::kEmergencyState2 ||
                     state == GXEmergencyController::kEmergencyState3;
  GXLOG("Generic", kGXLogStatus, "EMERGENCY: state,%d,wasInEmergency,%d,fInEmergencyCall,%d\n",
        static_cast<int>(state), was ? 1 : 0, fInEmergencyCall ? 1 : 0);
  if (fInEmergencyCall != was) handleCellularCoex(false);
}

void GXImdHelper::periodicLocation(LocationSessionState state) {
  GXMutexGuard guard(fMutex);
  GXLOG("Generic", kGXLogStatus, "IMD: periodic location state,%d\n", state);
  // Only 0 and 1 are stored, and 1 is the value that marks an active session. Any other state
  // leaves the stored one in place but still causes an evaluation. The association is refreshed
  // first so that the actions called from that evaluation get the current channel.
  if (state == 0 || state == 1) {
    fPeriodicLocation = state;
    refreshWifiAssociatedState();
  }
  handleCellularCoex(false);
}

bool GXImdHelper::afhSet() {
  GXMutexGuard guard(fMutex);
  return fAfhSet;
}

// Returns a copy made under the mutex, so the caller can use it while later events change the
// list.
std::vector<uint32_t> GXImdHelper::afhChannels() {
  GXMutexGuard guard(fMutex);
  return fAfhChannels;
}

bool GXImdHelper::quiesceRequested() {
  GXMutexGuard guard(fMutex);
  return fQuiesceRequested;
}
