/*
 * Applies the settings a client sends to its session: a handler takes the session guard, reads the
 * value through readValue, stores it in the session and then sets off whatever depends on it. The
 * handlers keep no state of their own; everything lives in the session they refer to. Activity
 * type, pausing, background updates and map correction stop early when the value is unchanged,
 * while match info and persistent monitoring store it every time. Follow-up registration waits for
 * a subscription: the location one for pausing and map correction, the significant-change one for
 * persistent monitoring.
 */
#include "geofixd/Daemon/Core/GXDaemonClientConfigurationHandlers.h"

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXDaemonClientAutopause.h"
#include "geofixd/Daemon/Core/GXDaemonClientLocationDelivery.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXSignificantChangeManager.h"
#include "geofixd/Daemon/Providers/Location/GXFilteredLocationControllerAdapter.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

constexpr const char* kCategory = "Generic";
constexpr const char* kLocationMessage = "kGXConnectionMessageLocation";
constexpr const char* kSignificantChangeMessage = "kGXConnectionMessageSignificantLocationChange";
constexpr const char* kActivityTypeKey = "kGXConnectionMessageActivityTypeKey";
constexpr const char* kEnabledKey = "kGXConnectionMessageEnabledKey";
constexpr const char* kPausesKey = "kGXConnectionMessagePausesLocationUpdatesAutomaticallyKey";
constexpr const char* kBackgroundKey = "kGXConnectionMessageAllowsBackgroundLocationUpdatesKey";
constexpr const char* kMapCorrectionKey = "kGXConnectionMessageAllowsMapCorrectionKey";
constexpr const char* kDesiredAccuracyKey = "kGXConnectionMessageDesiredAccuracyKey";
constexpr const char* kPrivateInfoEntitlement = "com.zarvo.geofixd.private_info";
// Used for the log line of the map correction handler. The decision itself is made by
// wantsMapMatching, so changing this number changes the text and not the behaviour.
constexpr double kMapMatchingAccuracy = 1000.0;

// The message's value of `key`; false (logged) when it is missing or mistyped.
template <class T>
bool readValue(const GXDaemonClient::MessageRef& message, const char* key, T& value) {
  GXNameValuePair info;
  // A null message leaves `info` empty and so ends up on the same logged path as a missing key.
  if (message) message->getNameValuePair(info);
  if (info.get(key, value, -1)) return true;
  GXLOG_ERROR("Couldn't get value for key %s\n", key);
  return false;
}

}  // namespace

void GXDaemonClientConfigurationHandlers::handleMessageActivityType(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  long long value = 0;
  if (!readValue(message, kActivityTypeKey, value)) return;
  if (value == fSession.activityType) return;
  GXLOG(kCategory, kGXLogStatus, "Client '%s' changed activity type from %ld to %ld\n",
        fSession.clientName.description().c_str(), static_cast<long>(fSession.activityType), static_cast<long>(value));
  fSession.activityType = value;
  // The activity type selects which of the provider's verdicts applies, so a change can alter the
  // outcome without a new notification. Going from 0 to 2, for example, moves the client from the
  // `other` verdict to the vehicle one.
  fSession.checkPauseState();
}

void GXDaemonClientConfigurationHandlers::handleMessageMatchInfoEnabled(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  // The right first: an unentitled client is refused whatever it sent.
  bool entitled = false;
  // Two separate answers: the return value says whether the check could be made, and `entitled`
  // what it found. A check that fails ends the handler before the refusal is logged.
  if (!fSession.checkEntitlement(kPrivateInfoEntitlement, entitled)) return;
  const std::string name = fSession.clientName.description();
  if (!entitled) {
    GXLOG_ERROR("Client %s does not have appropriate entitlement to enable match info\n", name.c_str());
    return;
  }
  bool value = false;
  if (!readValue(message, kEnabledKey, value)) return;
  fSession.matchInfoEnabled = value;
  GXLOG(kCategory, kGXLogStatus, "Client %s is setting match info enabled to %d\n", name.c_str(), value);
}

void GXDaemonClientConfigurationHandlers::handleMessagePersistentMonitoringEnabled(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  bool value = false;
  if (!readValue(message, kEnabledKey, value)) return;
  fSession.persistentMonitoringEnabled = value;
  GXLOG(kCategory, kGXLogStatus, "Setting persistent monitoring enabled to %d\n", value);
  // The flag is stored even without this subscription; just the change of the manager's client
  // list depends on it.
  if (!fSession.isSubscribed(kSignificantChangeMessage)) return;
  const std::string name = fSession.clientName.description();
  if (value) {
    GXLOG(kCategory, kGXLogStatus,
          "Client now interested in persistent monitoring; adding as a significant change client\n");
    // The name is captured by copy because the work may run after this handler has returned and
    // released the guard. The manager can be null by then, hence the test inside.
    GXSignificantChangeManager::doAsync([name](GXSignificantChangeManager* manager) {
      if (manager) manager->addSignificantLocationChangeClient(name);
    });
  } else {
    GXLOG(kCategory, kGXLogStatus,
          "Client no longer interested in persistent monitoring; removing as a significant change client\n");
    GXSignificantChangeManager::doAsync([name](GXSignificantChangeManager* manager) {
      if (manager) manager->removeSignificantLocationChangeClient(name);
    });
  }
}

void GXDaemonClientConfigurationHandlers::handleMessagePausesLocationUpdatesAutomatically(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  int value = 0;
  if (!readValue(message, kPausesKey, value)) return;
  if (value == fSession.autoPauseMode) return;
  fSession.autoPauseMode = value;
  GXLOG(kCategory, kGXLogStatus, "Client %s is setting AutoPause to %d\n", fSession.clientName.description().c_str(),
        value);
  // Runs with the new mode already stored, and before the subscription test, so the pause state is
  // looked at for an unsubscribed client too.
  fSession.checkPauseState();
  if (!fSession.isSubscribed(kLocationMessage)) return;
  // Judged from the mode just stored together with the override. Going from mode 5 to 0 with
  // override 0 unregisters, but with override 2 pausing still applies at mode 0 and the client is
  // registered.
  if (fSession.isAutopauseApplicable()) {
    fSession.registerForAutopause();
  } else {
    fSession.unregisterForAutopause();
  }
}

void GXDaemonClientConfigurationHandlers::handleMessageAllowsBackgroundLocationUpdates(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  bool value = false;
  if (!readValue(message, kBackgroundKey, value)) return;
  if (value == fSession.continuousBackgroundLocationRequested) return;
  fSession.continuousBackgroundLocationRequested = value;
  GXLOG(kCategory, kGXLogStatus, "Client %s is setting ContinuousBackgroundLocationRequested to %d\n",
        fSession.clientName.description().c_str(), value);
  // Both calls come after the flag is stored, so that they work from the new value.
  fSession.updateStatusBarAssertion();
  fSession.performProcessAssertion(0);
}

void GXDaemonClientConfigurationHandlers::handleMessageAllowsMapCorrection(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  double accuracy = -1;
  // The accuracy comes from the client's stored location request, not from this message. The
  // starting value of -1 counts as below the limit, so it does not prevent map matching.
  fSession.fLocation->locationSubscriptionInfo.get(kDesiredAccuracyKey, accuracy, -1);
  bool value = false;
  if (!readValue(message, kMapCorrectionKey, value)) return;
  if (value == fSession.allowsMapCorrection) return;
  fSession.allowsMapCorrection = value;
  if (fSession.isSubscribed(kLocationMessage)) {
    // Has to come first: the client pointer taken next is used without a null check.
    fSession.fLocation->ensureLocationClients_nl();
    auto& client = fSession.fLocation->filteredLocationControllerClient;
    // Turning correction off does not always unregister. With forceMapMatching set and an accuracy
    // of 10 the answer is still yes, so the client is registered.
    if (GXDaemonClientLocationDelivery::wantsMapMatching(fSession.allowsMapCorrection, fSession.forceMapMatching,
                                                         accuracy)) {
      client->registerForNotification(GXLocationProvider_Type::kNotificationMapMatching);
    } else {
      client->unregisterForNotification(GXLocationProvider_Type::kNotificationMapMatching);
    }
  }
  GXLOG(kCategory, kGXLogStatus, "GXMM, Client '%s' (pid %u) allowsMapCorrection = %d && desiredAccuracy = %lf < %lf\n",
        fSession.clientName.description().c_str(), static_cast<unsigned>(fSession.pid), value, accuracy,
        kMapMatchingAccuracy);
}
