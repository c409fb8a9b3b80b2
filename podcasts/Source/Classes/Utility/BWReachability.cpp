/*
 * Turns the link status of a notifier, the airplane mode state and the cellular setting into one
 * reachable flag and a numeric reason for having no internet. Route notifications recompute the
 * flag at once, while start-up and a return to the foreground queue a full refresh on the main
 * queue. The flag is stored and handed to observers, but the reason is worked out afresh on each
 * request from the stored status and settings. Reason texts, alerts and the status dictionary all
 * build on that number: 0 for none, 1 airplane mode, 2 cellular data off, 3 no internet.
 */
#include "podcasts/Source/Classes/Utility/BWReachability.h"

#include "platform/device/DeviceInfo.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/prefs/Preferences.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWMReachability.h"
#include "podcasts/Source/BWConstants.h"

BWReachability& BWReachability::sharedInstance() {
  // Never deleted, so the `this` captured by the notification handlers and queued blocks stays
  // valid until the process ends.
  static BWReachability* instance = new BWReachability();
  return *instance;
}

BWReachability::BWReachability() {
  reachability_ = RWMReachability::reachabilityForInternetConnection();
  if (reachability_) {
    const int64_t identity = reachability_->identity();
    reachabilityToken_ = plat::LocalNotificationCenter::shared().addObserver(
        kReachabilityChangedNotification, [this, identity](const std::string&, const plat::ValueRef& info) {
          int64_t from = 0;
          // The notification name is shared by all reachability objects, so only a post carrying
          // this one's identity counts; a post without an object is ignored.
          if (!info || !info->entry("object") || !info->entry("object")->numberAs(from) || from != identity) return;
          RW_DEBUG_LOG("%@", kReachabilityChangedNotification);
          _updateReachability();
        });
    if (!reachability_->startNotifier()) RW_LOG("Could not start the reachability notifier");
  } else {
    RW_LOG("No reachability for the internet connection");
  }
  // Gives callers a status as soon as the first sharedInstance() returns. The cellular flag is
  // still false here, so a status of 2 counts as unreachable until the queued refresh has run.
  _updateReachability();
  radiosToken_ = plat::SystemNotificationCenter::shared().addObserver(
      kAirplaneModeStateName, [this](const std::string&) { airplaneModeChanged(); });
  queueUpdates();
}

// The order matters: the reachable flag is derived from the cellular flag, and the reason logged
// with it also uses airplane mode, so both are refreshed before _updateReachability().
void BWReachability::queueUpdates() {
  plat::SerialQueue::main()->async([this] {
    _updateAirplaneMode();
    _updateGlobalCellular();
    _updateReachability();
  });
}

void BWReachability::_applicationWillForeground() { queueUpdates(); }

bool BWReachability::reachableFor(int64_t status, bool globalCellularEnabled) {
  if (status == 0) return false;
  if (status == 2) return globalCellularEnabled;
  return true;
}

// Airplane mode counts only when there is no connection at all: status 1 with airplane mode on
// still gives 0. With status 0, airplane mode off and cellular data off, a device with a radio
// gives 2, as switching data on may help, and one without gives 3.
uint64_t BWReachability::reasonFor(int64_t status, bool airplaneMode, bool globalCellularEnabled,
                                   bool deviceSupportsCellular) {
  switch (status) {
    case 1:
      return 0;
    case 2:
      return globalCellularEnabled ? 0 : 2;
    case 0:
      if (airplaneMode) return 1;
      return (globalCellularEnabled || !deviceSupportsCellular) ? 3 : 2;
    default:
      return 0;
  }
}

// Without a reachability object the status is "not reachable". Observers get the old and new flag
// even when the two are equal, so they must compare them if only changes matter.
void BWReachability::_updateReachability() {
  const bool before = reachable_;
  networkStatus_ = reachability_ ? reachability_->currentReachabilityStatus() : RWMNotReachable;
  reachable_ = reachableFor(networkStatus_, globalCellularEnabled_);
  RW_DEBUG_LOG("Network status %lld reachable %d reason %lu", static_cast<long long>(networkStatus_), reachable_ ? 1 : 0,
         static_cast<unsigned long>(reasonForNoInternet()));
  // Strong references are collected under the lock and called after it is released. An observer
  // can thus add or remove observers from its callback without deadlocking on the non-recursive
  // mutex, and stays alive during the call. One removed meanwhile may still get this round's call.
  std::vector<std::shared_ptr<BWReachabilityObserver>> observers;
  {
    std::lock_guard<std::mutex> lock(observersMutex_);
    std::erase_if(callbacks_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : callbacks_)
      if (auto strong = weak.lock()) observers.push_back(std::move(strong));
  }
  for (const auto& observer : observers) observer->reachabilityChangedFrom(before, reachable_);
}

void BWReachability::_updateAirplaneMode() {
  // A state that cannot be read counts as off.
  const auto state = plat::SystemNotificationCenter::shared().state(kAirplaneModeStateName);
  const bool on = state && *state != 0;
  // Posts only on a real change. The flag starts as false, so a start with airplane mode off posts
  // nothing.
  if (on == airplaneModeEnabled_) return;
  airplaneModeEnabled_ = on;
  RW_DEBUG_LOG("Airplane mode %d, posting %@", on ? 1 : 0, kAirplaneModeChangedNotification);
  plat::LocalNotificationCenter::shared().post(kAirplaneModeChangedNotification, plat::Value::boolean(on));
}

bool BWReachability::deviceSupportsCellularData() {
  plat::ValueRef answer = plat::device::copyAnswer("contains-cellular-radio");
  return answer && answer->is(plat::Kind::Boolean) && answer->boolValue();
}

// Without a radio the setting is not read at all. With one, a missing or non-boolean setting
// leaves cellular data allowed. This does not recompute the reachable flag; _updateReachability()
// has to follow.
void BWReachability::_updateGlobalCellular() {
  bool allowed = deviceSupportsCellularData();
  if (allowed) {
    plat::ValueRef setting =
        plat::prefs::copyValue(BWConstants::kApplicationIdentifier, kCellularDataSettingKey, "mobile");
    if (setting && setting->is(plat::Kind::Boolean)) allowed = setting->boolValue();
  }
  globalCellularEnabled_ = allowed;
}

// Adding the same observer twice keeps one entry, so it is called once per update. Null is refused
// first, because it would compare equal to the result of locking an expired entry.
void BWReachability::addObserver(const std::shared_ptr<BWReachabilityObserver>& observer) {
  if (!observer) return;
  std::lock_guard<std::mutex> lock(observersMutex_);
  for (const auto& weak : callbacks_)
    if (weak.lock() == observer) return;
  callbacks_.push_back(observer);
}

void BWReachability::removeObserver(const std::shared_ptr<BWReachabilityObserver>& observer) {
  std::lock_guard<std::mutex> lock(observersMutex_);
  // Also drops entries whose observer has already been destroyed.
  std::erase_if(callbacks_, [&](const auto& weak) {
    auto strong = weak.lock();
    return !strong || strong == observer;
  });
}

uint64_t BWReachability::reasonForNoInternet() const {
  return reasonFor(networkStatus_, airplaneModeEnabled_, globalCellularEnabled_, deviceSupportsCellularData());
}

std::optional<std::string> BWReachability::reasonTextForNoInternet() const {
  switch (reasonForNoInternet()) {
    case 1:
      return RWLocalization::string("Airplane Mode");
    case 2:
      return RWLocalization::string("No Wi-Fi");
    case 3:
      return RWLocalization::string("No Internet");
    default:
      return std::nullopt;
  }
}

bool BWReachability::showInternetUnreachableDialogWithAcknowledmentBlock(std::function<void()> completion) {
  const uint64_t reason = reasonForNoInternet();
  // Both checks are needed, since the flag is stored and the reason is live. If cellular data has
  // just been allowed with status 2, the flag can still be false while the reason is already 0,
  // and no alert is due.
  if (reachable_ || reason == 0) return false;
  _showAlertForInternetUnavailableReason(reason, std::move(completion));
  return true;
}

void BWReachability::_showAlertForInternetUnavailableReason(uint64_t reason, std::function<void()> completion) {
  const char* title = nullptr;
  const char* message = nullptr;
  const char* settingsPage = nullptr;
  // The page name also decides whether there is a "Settings" button, which then comes before "OK".
  // Reason 3 has no page and so only "OK"; reason 1 has a title but no message.
  switch (reason) {
    case 1:
      title = "ALERT_TITLE_AIRPLANE_MODE";
      settingsPage = "airplane-mode";
      break;
    case 2:
      title = "ALERT_TITLE_GLOBAL_CELLULAR_DISABLED";
      message = "ALERT_MESSAGE_GLOBAL_CELLULAR_DISABLED";
      settingsPage = "cellular-data";
      break;
    case 3:
      title = "ALERT_TITLE_NO_INTERNET_QTV";
      message = "ALERT_MESSAGE_NO_INTERNET_QTV";
      break;
    default:
      return;
  }
  auto alert = plat::Value::dictionary();
  alert->setEntry("title", plat::Value::string(RWLocalization::string(title)));
  if (message) alert->setEntry("message", plat::Value::string(RWLocalization::string(message)));
  auto buttons = plat::Value::array();
  if (settingsPage) buttons->append(plat::Value::string(RWLocalization::string("Settings")));
  buttons->append(plat::Value::string(RWLocalization::string("OK")));
  alert->setEntry("buttons", buttons);
  if (settingsPage) alert->setEntry("settingsPage", plat::Value::string(settingsPage));
  RW_LOG("Alert: %@ (%@) buttons %@%@", alert->entry("title"), message ? alert->entry("message") : nullptr, buttons,
         settingsPage ? std::string(" settings page ") + settingsPage : std::string());
  {
    std::lock_guard<std::mutex> lock(alertMutex_);
    lastAlert_ = alert;
  }
  // No alert model to answer it yet: the completion waits for a button that cannot be pressed.
  (void)completion;
}

plat::ValueRef BWReachability::lastAlert() const {
  std::lock_guard<std::mutex> lock(alertMutex_);
  return lastAlert_;
}

plat::ValueRef BWReachability::statusValue() const {
  auto v = plat::Value::dictionary();
  v->setEntry("reachable", plat::Value::boolean(reachable_));
  v->setEntry("status", plat::Value::int64(networkStatus_));
  v->setEntry("reason", plat::Value::int64(static_cast<int64_t>(reasonForNoInternet())));
  // The "reasonText" key is left out when the reason is 0.
  if (auto text = reasonTextForNoInternet()) v->setEntry("reasonText", plat::Value::string(*text));
  v->setEntry("airplaneMode", plat::Value::boolean(airplaneModeEnabled_));
  v->setEntry("cellularEnabled", plat::Value::boolean(globalCellularEnabled_));
  return v;
}
