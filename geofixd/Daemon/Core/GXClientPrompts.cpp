/*
 * Decides whether a client's request for location needs an alert, builds and shows it, and turns
 * the user's answer into stored authorization, an opened settings page or an ended trial. An alert
 * travels from a create method through createAlertRunLoopSource to the run loop, and its answer
 * comes back inside the silo to the handler given with it. The session alerts, the trial reprompt
 * and the radio offers are kept in separate fields under the manager's mutex. Methods that hold
 * this mutex call others that take it again, so it has to be recursive. Dropping the last
 * reference withdraws an alert, so these fields also decide how long it stays on screen.
 */
#include "geofixd/Daemon/Core/GXClientPrompts.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXAppMonitor.h"
#include "geofixd/Daemon/Core/GXClientAuthorizations.h"
#include "geofixd/Daemon/Core/GXClientManagerUsageSyncManager.h"
#include "geofixd/Daemon/Core/GXClientRecords.h"
#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLocalization.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/alert/Alert.h"
#include "platform/apps/AppRegistry.h"
#include "platform/device/DeviceInfo.h"
#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopSource.h"
#include "platform/syslog/Syslog.h"

using GXClientManager_Type::Name;

namespace {

// The longest text an alert shows of what a client declared.
constexpr size_t kMaxAlertText = 1024;

using GXClientManager_Type::AuthorizationRequestType;

double now() { return GXCommonGetCurrentReferenceTime(); }

// English texts for the alert keys, used when the daemon's string table
// has none. "%@" stands for the display name.
const char* defaultAlertText(const std::string& key) {
  // Built once, on the first call, and only read afterwards, so the returned pointers stay valid
  // for the life of the process.
  static const std::map<std::string, const char*> texts = {
      {"LOCATION_CLIENT_PERMISSION_WHENINUSE", "Let \xe2\x80\x9c%@\xe2\x80\x9d use your location while you use it?"},
      {"LOCATION_CLIENT_PERMISSION_ALWAYS",
       "Let \xe2\x80\x9c%@\xe2\x80\x9d use your location, also when you are not using it?"},
      {"LOCATION_CLIENT_PERMISSION_REPROMPT",
       "\xe2\x80\x9c%@\xe2\x80\x9d has used your location in the background. Keep allowing it?"},
      {"LOCATION_CLIENT_PERMISSION_UPGRADE_WHENINUSE_ALWAYS",
       "Let \xe2\x80\x9c%@\xe2\x80\x9d use your location also when you are not using it?"},
      {"LOCATION_DISABLED", "Location services are off. Turn them on so that \xe2\x80\x9c%@\xe2\x80\x9d can find you"},
      {"DONT_ALLOW", "Don\xe2\x80\x99t Allow"},
      {"LOCATION_CLIENT_PERMISSION_OK", "Allow"},
      {"LOCATION_CLIENT_PERMISSION_CANCEL", "Not Now"},
      {"SETTINGS", "Settings"},
      {"CONTINUE", "Continue"},
      {"LOCATION_DISABLED_SETTINGS", "Settings"},
      {"LOCATION_DISABLED_CANCEL", "Cancel"},
      {"LOCATION_ACCURACY", "Location Accuracy"},
      {"IMPROVE_LOCATION_ACCURACY_WIFI", "Turning on Wi-Fi will improve location accuracy."},
      {"IMPROVE_LOCATION_ACCURACY_WLAN", "Turning on WLAN will improve location accuracy."},
      {"IMPROVE_LOCATION_ACCURACY_BLUETOOTH", "Turning on Bluetooth will improve location accuracy."},
      {"OK", "OK"},
  };
  // An unknown key gives null, not an empty text, so that localizedText can tell the difference
  // and show the key itself.
  auto it = texts.find(key);
  return it == texts.end() ? nullptr : it->second;
}

// Settings addresses: a scheme, then printable text without spaces.
bool isValidSettingsAddress(const std::string& address) {
  // Only the first colon ends the scheme; later ones are ordinary text. In "prefs:root=WIFI" it is
  // at index 5, so indexes 0 to 4 are checked as the scheme.
  const size_t colon = address.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  // The first character must be a letter; later ones may also be digits, '+', '-' or '.'. So
  // "a1:x" passes, while "1a:x" fails at index 0.
  for (size_t i = 0; i < colon; ++i) {
    const char c = address[i];
    if (!std::isalpha(static_cast<unsigned char>(c)) &&
        (i == 0 || (!std::isdigit(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.'))) {
      return false;
    }
  }
  // This pass covers the whole address, the scheme included. The cast to unsigned matters: where
  // char is signed, a UTF-8 byte such as 0xC3 would be negative and be refused as a control
  // character, whereas here it passes.
  for (char c : address) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  return true;
}

// Guards only the launcher slot. It is separate from the manager's mutex because the launcher
// belongs to the process and not to one manager.
std::mutex gLauncherMutex;

// The slot is created on first use, so a launcher can be set during static initialization. It
// hands out a plain reference, so callers must hold gLauncherMutex for as long as they use it.
GXClientManager::PreferencesLauncher& launcherSlot() {
  static GXClientManager::PreferencesLauncher launcher;
  return launcher;
}

// One queue serves all launches, which keeps the launcher's work off the thread that handles the
// alert's answer and outside the manager's mutex.
const std::shared_ptr<plat::ConcurrentQueue>& preferencesQueue() {
  static const std::shared_ptr<plat::ConcurrentQueue> queue =
      plat::ConcurrentQueue::create("com.zarvo.geofixd.preferences");
  return queue;
}

}  // namespace

// Does nothing for a session without an alert, so it may be called for any session. The entry is
// erased before the teardown check, because that check returns early while the session is still in
// fPromptClients.
void GXClientPrompts::cancelClientNotification(GXDaemonClient* session) {
  GXMutexGuard guard(fManager.mutex());
  auto it = fPromptClients.find(session);
  if (it == fPromptClients.end()) return;
  GXLOG("Generic", kGXLogStatus, "canceling notification for %s\n", session->getClientName().description().c_str());
  // The last release cancels the alert; it happens on the daemon run loop.
  std::shared_ptr<void> alert = std::move(it->second.alert);
  fPromptClients.erase(it);
  releaseAlertOnRunLoop(std::move(alert));
  considerTearingDownPotentiallyRemoteClient(session);
}

// Compares client keys and not sessions, so a second session of the same client does not bring up
// a second alert. The key is that of the name stored when the alert was shown, even if the session
// has registered under another name since.
bool GXClientPrompts::hasPendingPromptForClient(const Name& name) {
  GXMutexGuard guard(fManager.mutex());
  const std::string key = name.getClientKey();
  for (const auto& [session, shown] : fPromptClients) {
    if (shown.name.getClientKey() == key) return true;
  }
  return false;
}

// The alert serves only as an address to compare and is not dereferenced. Null means that no
// session owns it any longer, for example because cancelClientNotification removed the entry
// before the answer came in.
GXDaemonClient* GXClientPrompts::findSessionForNotification(const void* alert) {
  GXMutexGuard guard(fManager.mutex());
  for (const auto& [session, shown] : fPromptClients) {
    if (shown.alert.get() == alert) return session;
  }
  return nullptr;
}

// Shows at most one reprompt per call and returns true only if it did. A client is eligible when
// its stored mask is exactly "always", its trial is flagged for a reprompt and the trial period
// has passed; a record that lacks one of these fields is passed over.
bool GXClientPrompts::repromptOneEligibleAlwaysApp() {
  GXMutexGuard guard(fManager.mutex());
  if (GXClientManager::kIsWatch) {
    GXLOG_ERROR("Should never be executed in this context\n");
    return false;
  }
  // The promptee doubles as the busy mark: it is set when a reprompt goes up and reset when its
  // answer has been handled, so two reprompts cannot overlap.
  if (fRepromptPromptee) {
    GXLOG("Generic", kGXLogWarning, "Skipping reprompt iteration because one is already underway\n");
    return false;
  }
  std::vector<std::string> keys;
  if (!fManager.clientsStore().getKeys(keys)) {
    GXLOG_ERROR("Couldn't get keys for client dictionary\n");
    return false;
  }
  // One clock reading serves the whole pass, so all clients are measured against the same moment.
  // Were the trial period 100 and the time now 1000, a trial begun at 950 would wait, while those
  // begun at 900 or 1100 would both be due.
  const double current = now();
  for (const std::string& key : keys) {
    GXNameValuePair entry;
    if (!fManager.fRecords->readEntry(key, entry)) continue;
    long long mask = 0;
    bool reprompt = false;
    double begin = 0;
    if (!entry.get("Authorization", mask, -1) || mask != kGXAuthorizationMaskAlways) continue;
    if (!entry.get("TrialPeriodNeedsReprompt", reprompt, -1) || !reprompt) continue;
    if (!entry.get("TrialPeriodBegin", begin, -1)) continue;
    // Measured either way: a trial begun ahead of now (the clock set back
    // since) ends once it lies a trial period away, and a small correction
    // brings no reprompt at once.
    if (std::fabs(current - begin) < fManager.fPeriods.repromptTrial) continue;
    Name name;
    Name::fromClientKey(key, name);
    if (name.isSystemService) {
      GXLOG_ERROR("System Service %s shouldn't be eligible for a reprompt, but is\n", name.description().c_str());
      continue;
    }
    // The manager keeps the alert until its answer: the last reference
    // going away would withdraw it from the screen.
    switch (presentTrialRepromptAlert(name)) {
      case RepromptAlertResult::kShown:
        return true;
      // This continue belongs to the for loop, so a client for which no alert can be built does
      // not keep the next one from its turn. A failed run loop source ends the pass instead, as
      // that trouble is not tied to one client.
      case RepromptAlertResult::kNoAlert:
        continue;
      case RepromptAlertResult::kNoSource:
        return false;
    }
  }
  return false;
}

void GXClientPrompts::onLockStateChanged(uint64_t state) {
  GXMutexGuard guard(fManager.mutex());
  if (state == 0) fRepromptAfterUnlock = true;
}

void GXClientPrompts::onHomeScreenUnlocked(uint64_t state) {
  GXMutexGuard guard(fManager.mutex());
  // Both halves are needed: a lock state of 0 arms the flag and a home screen state of 1 uses it
  // up. The flag is cleared before the search, so one arming gives one pass, even if that pass
  // finds nobody to ask.
  if (state != 1 || !fRepromptAfterUnlock) return;
  fRepromptAfterUnlock = false;
  repromptOneEligibleAlwaysApp();
}

// Offers to turn on a radio only if the offer is due, the radio is off, the session's process is
// in the foreground and no other alert is up for that client or technology. The cheap checks come
// first; the foreground query is made only when they pass.
void GXClientPrompts::ensureTechnologyEnabled(int technology, GXDaemonClient* session) {
  GXMutexGuard guard(fManager.mutex());
  if (GXClientManager::kIsWatch || fManager.fAirplaneMode || !session) return;
  ImproveAccuracyNotification* element = nullptr;
  for (ImproveAccuracyNotification& candidate : fImproveAccuracyNotifications) {
    if (candidate.technology == technology) element = &candidate;
  }
  if (!element) {
    GXLOG_ERROR("ImproveAccuracyNotification object not created for technology, %s\n",
                GXClientManager_Type::technologyName(technology));
    return;
  }
  // Anything other than Wi-Fi is read as Bluetooth here. That is harmless for other values,
  // because createImproveAccuracyAlert returns null for them.
  const bool radioOff = technology == kGXClientManagerTechnologyWifi ? fManager.fWifiOff : fManager.fBluetoothOff;
  if (!element->isDue(now()) || !radioOff) return;
  GXAppMonitor_Type::NotificationData foreground;
  bool known = false;
  // The lambda writes to locals by reference, which relies on doSync having finished before it
  // returns. Without a monitor, known stays false and no offer is made.
  GXAppMonitor::doSync([&](GXAppMonitor* monitor) {
    if (monitor) known = monitor->getForegroundApp(foreground);
  });
  if (!known || foreground.pid != session->getPid()) return;
  if (hasPendingPromptForClient(session->getClientName()) || element->notification) return;
  GXLOG("Generic", kGXLogStatus, "post improve accuracy notification, technology, %s, client, %s\n",
        GXClientManager_Type::technologyName(technology), session->getClientName().description().c_str());
  UserAlert alert = createImproveAccuracyAlert(technology);
  if (!alert) return;
  std::shared_ptr<plat::RunLoopSource> source =
      createAlertRunLoopSource(alert, &GXClientManager::onImproveAccuracyPrefsNotification);
  if (!source) {
    releaseAlertOnRunLoop(alert);
    return;
  }
  // The element takes a reference before the source is added. Without it the alert would go away
  // when this method returns, and onImproveAccuracyPrefsNotification could not match the answer to
  // a technology.
  element->setNotification(alert);
  addAlertSource(source);
}

// Settings sits on the alternate button, which is the answer that
// onImproveAccuracyPrefsNotification takes as the wish to open the radio's settings page. Swapping
// the buttons here means changing that handler too.
GXClientManager::UserAlert GXClientPrompts::createImproveAccuracyAlert(int technology) {
  GXMutexGuard guard(fManager.mutex());
  plat::alert::Alert::Options options;
  if (technology != kGXClientManagerTechnologyWifi && technology != kGXClientManagerTechnologyBluetooth) return nullptr;
  options.header = localizedText("LOCATION_ACCURACY", nullptr);
  const char* message = "IMPROVE_LOCATION_ACCURACY_BLUETOOTH";
  if (technology == kGXClientManagerTechnologyWifi) {
    // A device that names its wireless LAN "WLAN" says so in its answers.
    const plat::ValueRef wapi = plat::device::copyAnswer("wapi");
    // The kind is checked before the value is read. A missing answer, or one that is not a
    // boolean, falls back to the Wi-Fi wording.
    message = wapi && wapi->is(plat::Kind::Boolean) && wapi->boolValue() ? "IMPROVE_LOCATION_ACCURACY_WLAN"
                                                                         : "IMPROVE_LOCATION_ACCURACY_WIFI";
  }
  options.message = localizedText(message, nullptr);
  options.defaultButton = localizedText("OK", nullptr);
  options.alternateButton = localizedText("SETTINGS", nullptr);
  options.pendingDuringSetup = true;
  return plat::alert::Alert::create(options);
}

// The radio came on: its offer to turn it on is moot.
void GXClientPrompts::clearImproveAccuracyNotification(int technology) {
  for (ImproveAccuracyNotification& element : fImproveAccuracyNotifications) {
    if (element.technology != technology) continue;
    element.clear();
    break;
  }
}

// Looks in the daemon's string table, then in the built-in English texts, and at last shows the
// key itself, so a missing translation does not stop an alert. With a null argument the text is
// returned as it is, placeholder included.
std::string GXClientPrompts::localizedText(const char* key, const std::string* argument) {
  std::optional<std::string> text = GXLocalization::instance()->copyString(key);
  if (!text) {
    const char* fallback = defaultAlertText(key);
    text = fallback ? std::string(fallback) : std::string(key);
  }
  if (!argument) return *text;
  // The display name is data: it replaces the one placeholder and is never
  // read as a format itself.
  for (const char* placeholder : {"%@", "%1$@", "%s"}) {
    // Returns at the first placeholder kind found and replaces one occurrence. With the argument
    // "Trails", "Let %@ in?" becomes "Let Trails in?", and a name that itself contains "%@" is not
    // searched again.
    const size_t at = text->find(placeholder);
    if (at != std::string::npos) return text->substr(0, at) + *argument + text->substr(at + std::strlen(placeholder));
  }
  // A translation without a placeholder still names the client: "Location is off" with "Trails"
  // becomes "Location is off Trails".
  return *text + " " + *argument;
}

// The two kinds of missing name differ for callers: nullopt makes the alert builders give up,
// while an empty string lets the alert appear without a name.
std::optional<std::string> GXClientPrompts::copyClientDisplayName(const Name& name) {
  auto fromBundle = [](const std::string& path) -> std::optional<std::string> {
    auto bundle = GXLocalization::Bundle::open(path);
    if (!bundle) return std::nullopt;
    std::optional<std::string> text = GXLocalization::instance()->copyStringFromBundle(bundle, "DisplayName");
    if (!text) GXLOG("Generic", kGXLogWarning, "could not get localized string '%s'!\n", "DisplayName");
    return text;
  };
  if (!name.bundleId.empty()) {
    if (auto app = plat::apps::findApplication(name.bundleId); app && !app->displayName.empty())
      return app->displayName;
    if (std::optional<std::string> path = GXAppMonitor::getBundlePath(name.bundleId)) return fromBundle(*path);
    // A client with a bundle identifier that can be neither looked up nor located gets no alert at
    // all, even if its name also carries a bundle path.
    return std::nullopt;
  }
  if (!name.bundlePath.empty()) {
    if (std::optional<std::string> text = fromBundle(name.bundlePath)) return text;
  }
  return std::string();
}

// Searches the client's bundle first and the "Purpose" stored in its record second. Results other
// than the two allowed ones have no purpose text and give nullopt, which the alert builders
// accept: they show the alert without a purpose.
std::optional<std::string> GXClientPrompts::copyClientPurposeForRegistrationResult(const Name& name, int32_t result) {
  if (result != kGXClientRegistrationResultAllowedAlways && result != kGXClientRegistrationResultAllowedWhenInUse) {
    GXLOG_ERROR("Requesting client (%s) purpose for unsupported registration type %d\n", name.description().c_str(),
                result);
    return std::nullopt;
  }
  std::shared_ptr<const GXLocalization::Bundle> bundle;
  if (!name.bundleId.empty()) {
    if (std::optional<std::string> path = GXAppMonitor::getBundlePath(name.bundleId)) {
      bundle = GXLocalization::Bundle::open(*path);
    }
  }
  // The path in the name is tried only if the bundle identifier led to no bundle that could be
  // opened.
  if (!bundle && !name.bundlePath.empty()) bundle = GXLocalization::Bundle::open(name.bundlePath);
  if (bundle) {
    // Order matters for "always": the specific key is tried first and the general one only when it
    // is missing. When-in-use has a single key, so a client that declares only the general text
    // falls through to its record.
    const std::vector<const char*> keys =
        result == kGXClientRegistrationResultAllowedWhenInUse
            ? std::vector<const char*>{"GXLocationWhenInUseUsageDescription"}
            : std::vector<const char*>{"GXLocationAlwaysUsageDescription", "GXLocationUsageDescription"};
    for (const char* key : keys) {
      if (std::optional<std::string> text = GXLocalization::instance()->copyStringFromBundle(bundle, key)) {
        GXLOG("Generic", kGXLogStatus, "purpose string from %s's bundle: '%s'\n", name.description().c_str(),
              GXLogBounded(*text).c_str());
        return text;
      }
    }
  }
  // The mutex covers just the record read. A client without a record leaves the entry empty, so
  // the lookup of "Purpose" below fails and the result is nullopt.
  GXNameValuePair entry;
  {
    GXMutexGuard guard(fManager.mutex());
    fManager.fRecords->readEntry(name.getClientKey(), entry);
  }
  std::string purpose;
  if (entry.get("Purpose", purpose, -1)) {
    GXLOG("Generic", kGXLogStatus, "purpose string from %s's property: '%s'\n", name.description().c_str(),
          GXLogBounded(purpose).c_str());
    return purpose;
  }
  GXLOG("Generic", kGXLogStatus, "unable to copy purpose string from client '%s'\n", name.description().c_str());
  return std::nullopt;
}

// For the permission types the refusal is on the alternate button and consent on the other one,
// which is the layout onClientUserNotification decodes. The reprompt uses the same positions for
// Settings and Continue and is answered by its own handler.
GXClientManager::UserAlert GXClientPrompts::createAuthorizationAlert(const Name& name, int32_t type) {
  GXASSERT(fManager.mutex().isLockedByCurrentThread());
  const char* header = nullptr;
  const char* alternate = nullptr;
  const char* other = nullptr;
  int32_t purposeFor = kGXClientRegistrationResultAllowedAlways;
  switch (type) {
    case GXClientManager_Type::kAuthorizationRequestWhenInUse:
      header = "LOCATION_CLIENT_PERMISSION_WHENINUSE", alternate = "DONT_ALLOW",
      other = "LOCATION_CLIENT_PERMISSION_OK";
      purposeFor = kGXClientRegistrationResultAllowedWhenInUse;
      break;
    case GXClientManager_Type::kAuthorizationRequestAlways:
    case GXClientManager_Type::kAuthorizationRequestOnDemand:
      header = "LOCATION_CLIENT_PERMISSION_ALWAYS", alternate = "DONT_ALLOW", other = "LOCATION_CLIENT_PERMISSION_OK";
      break;
    case GXClientManager_Type::kAuthorizationRequestTrialReprompt:
      header = "LOCATION_CLIENT_PERMISSION_REPROMPT", alternate = "SETTINGS", other = "CONTINUE";
      break;
    case GXClientManager_Type::kAuthorizationRequestUpgradeToAlways:
      header = "LOCATION_CLIENT_PERMISSION_UPGRADE_WHENINUSE_ALWAYS", alternate = "LOCATION_CLIENT_PERMISSION_CANCEL",
      other = "LOCATION_CLIENT_PERMISSION_OK";
      break;
    // Types without a wording of their own, such as the request to enable location services, give
    // null. showAuthorizationAlert then stops before it records anything.
    default:
      return nullptr;
  }
  std::optional<std::string> displayName = copyClientDisplayName(name);
  if (!displayName) return nullptr;
  // The bundle's maker chose the name: bounded like the purpose below.
  const std::string shownName = GXLogBounded(*displayName, kMaxAlertText);
  plat::alert::Alert::Options options;
  options.header = localizedText(header, &shownName);
  options.message = GXLogBounded(copyClientPurposeForRegistrationResult(name, purposeFor).value_or(""), kMaxAlertText);
  options.alternateButton = localizedText(alternate);
  options.otherButton = localizedText(other);
  // Without a default button the user has to pick one of the two labelled ones, so a default
  // answer cannot be mistaken for consent.
  options.noDefaultButton = true;
  options.pendingDuringSetup = true;
  return plat::alert::Alert::create(options);
}

GXClientManager::UserAlert GXClientPrompts::createReenablePromptAlert(const Name& name) {
  GXASSERT(fManager.mutex().isLockedByCurrentThread());
  std::optional<std::string> displayName = copyClientDisplayName(name);
  if (!displayName) return nullptr;
  const std::string shownName = GXLogBounded(*displayName, kMaxAlertText);
  plat::alert::Alert::Options options;
  options.header = localizedText("LOCATION_DISABLED", &shownName);
  options.message = GXLogBounded(
      copyClientPurposeForRegistrationResult(name, fManager.getClientStaticRegistrationResult(name)).value_or(""),
      kMaxAlertText);
  // Here Cancel is the default button and Settings the alternate one, unlike the permission
  // alerts. onClientPrefsNotification opens the settings page on the alternate answer only.
  options.defaultButton = localizedText("LOCATION_DISABLED_CANCEL");
  options.alternateButton = localizedText("LOCATION_DISABLED_SETTINGS");
  options.pendingDuringSetup = true;
  return plat::alert::Alert::create(options);
}

std::shared_ptr<plat::RunLoopSource> GXClientPrompts::createAlertRunLoopSource(const UserAlert& alert,
                                                                               AlertAnswerHandler handler) {
  if (!alert || !handler) return nullptr;
  // The source may outlive the manager, so it holds only a weak pointer. The silo is held
  // strongly, because the hop into it must work before anyone can tell whether the manager is
  // still there.
  const GXWeakPtr<GXClientManager> alive = fManager.fWeak.weak();
  std::shared_ptr<GXSilo> silo = fManager.clientsStore().getSilo();
  // The trampoline: on the main thread, hop synchronously into the silo and
  // answer there while this manager (and, when vended, its service) lives.
  return alert->createRunLoopSource([alive, silo, handler](plat::alert::Alert& shown, unsigned long flags) {
    // A synchronous hop from inside the silo would wait for itself, hence the check. As the hop
    // returns only after the handler has run, capturing locals by reference is sound and the raw
    // alert pointer stays valid throughout.
    silo->assertOutside();
    plat::alert::Alert* raw = &shown;
    silo->sync([&] {
      GXClientManager* self = alive.get();
      if (!self) return;
      if (self->isVendedInstance() && !GXServiceVendor::isServiceRunning("GXClientManager")) return;
      (self->*handler)(raw, flags);
    });
  });
}

void GXClientPrompts::addAlertSource(const std::shared_ptr<plat::RunLoopSource>& source) {
  if (!source) return;
  // Falls back to the main run loop when the daemon has not set up one of its own.
  plat::RunLoop* loop = GXCommonHasRunLoop() ? GXCommonGetRunLoop() : &plat::RunLoop::main();
  loop->addSource(source);
}

// Takes the reference by value: callers that move theirs in give it up at once, so their field is
// already empty while the release is still waiting its turn.
void GXClientPrompts::releaseAlertOnRunLoop(std::shared_ptr<void> alert) {
  if (!alert) return;
  // The main queue runs on the daemon run loop, after the handler in progress.
  plat::SerialQueue::main()->async([alert = std::move(alert)]() mutable { alert.reset(); });
}

// Creates the source first, so a failure leaves neither a recorded type nor a map entry behind.
// The caller must hold the manager's mutex and must have ruled out a pending alert, since an
// existing entry for this session would be overwritten and its alert lost.
void GXClientPrompts::showAuthorizationAlert(GXDaemonClient* session, AuthorizationRequestType type,
                                             const UserAlert& alert, AlertAnswerHandler handler) {
  std::shared_ptr<plat::RunLoopSource> source = createAlertRunLoopSource(alert, handler);
  if (!source) return;  // no alert, or no source: nothing is recorded
  session->setAuthorizationRequested(type);
  // The source goes live before the map entry exists. An answer arriving in between still finds
  // its session, because the handler needs the mutex that the caller holds until the entry is in
  // place.
  addAlertSource(source);
  fPromptClients[session] = {alert, session->getClientName()};
  fManager.publish(GXClientManager_Type::kNotificationAuthorization, session->getClientName());
}

// Returns the result that holds now and not the user's answer, which arrives later through a
// handler and is stored there. The checks run from the strongest ground to the weakest: an
// existing denial, settings frozen by restrictions, location services switched off, a result no
// prompt can change, and last the prompt itself.
int32_t GXClientPrompts::requestClientAuthorization(GXDaemonClient* session, AuthorizationRequestType type) {
  GXMutexGuard guard(fManager.mutex());
  GXASSERT(session != nullptr);
  const Name name = session->getClientName();
  const int32_t staticResult = fManager.getClientStaticRegistrationResult(name);
  // Reading the flag also clears it, so a single wish to show the prompt serves one request, even
  // if that request returns early below.
  const bool showPrompt = session->getAndClearShowLocationPrompt();
  const bool promptsAllowed = session->locationPromptsAllowed();
  // A session keeps its alert when it registers as another client meanwhile:
  // its own request is still in flight, and a second alert cannot be its.
  const bool promptPending = fPromptClients.count(session) > 0 || hasPendingPromptForClient(name);

  // A denied client goes on only if its session may prompt and has just asked to; it can then
  // reach the alerts further down. On a watch the denial is final here.
  if (staticResult == kGXClientRegistrationResultFailedUserDenied &&
      (GXClientManager::kIsWatch || !(promptsAllowed && showPrompt))) {
    return kGXClientRegistrationResultFailedUserDenied;
  }
  // While settings are frozen an answer could not be put into effect, so nothing is asked: an
  // allowed client keeps its effective result and all others are denied.
  if (fManager.fAuthorizations->settingsFrozenByRestrictions()) {
    const int32_t effective = fManager.getClientEffectiveRegistrationResult(name);
    if (effective == kGXClientRegistrationResultAllowedAlways ||
        effective == kGXClientRegistrationResultAllowedWhenInUse) {
      return effective;
    }
    GXLOG("Generic", kGXLogStatus, "location services settings are frozen by restrictions - denying %s\n",
          name.description().c_str());
    return kGXClientRegistrationResultFailedUserDenied;
  }
  if (fManager.fAuthorizations->locationServicesState() == kGXLocationServicesDisabled) {
    if (GXClientManager::kIsWatch || !promptsAllowed) return kGXClientRegistrationResultFailedUserDenied;
    // The allowance is used up only if showPrompt did not already settle the matter. With a limit
    // of 2, clients with a count of 0 or 1 are asked and a count of 2 ends it;
    // onClientPrefsNotification raises the count when a button was pressed.
    const bool wanted = showPrompt || (session->getAndClearEnablePromptAllowance() &&
                                       fManager.getPromptedSettingsCount(name) < fNumEnablePromptsPerApplication);
    if (!wanted) return kGXClientRegistrationResultFailedUserDenied;
    // The type is recorded on the session while the alert is up; a type
    // that is not one of ours cannot be.
    if (type < GXClientManager_Type::kAuthorizationRequestWhenInUse ||
        type > GXClientManager_Type::kAuthorizationRequestEnableLocationServices) {
      GXLOG_ERROR("Unrecognized/invalid request type: %d\n", static_cast<int>(type));
      return kGXClientRegistrationResultFailedUserDenied;
    }
    if (promptPending) {
      GXLOG("Generic", kGXLogStatus, "already presenting re-enable prompt for %s\n", name.description().c_str());
      return kGXClientRegistrationResultFailedUserDenied;
    }
    GXLOG("Generic", kGXLogStatus, "presenting re-enable prompt for %s\n", name.getClientKey().c_str());
    // Whether or not the alert could be shown, the result for now is a denial, as on the other
    // paths of this branch: services are still off until the user acts.
    showAuthorizationAlert(session, type, createReenablePromptAlert(name), &GXClientManager::onClientPrefsNotification);
    return kGXClientRegistrationResultFailedUserDenied;
  }

  // Only these three results can be improved by asking: when-in-use may become "always", and a
  // denied or unavailable client may be allowed. Anything else, such as "always", is returned
  // without an alert.
  if (staticResult != kGXClientRegistrationResultAllowedWhenInUse &&
      staticResult != kGXClientRegistrationResultFailedUserDenied &&
      staticResult != kGXClientRegistrationResultFailedUnavailable) {
    return staticResult;
  }
  if (GXClientManager::kIsWatch) return kGXClientRegistrationResultFailedUserDenied;
  if (promptPending) {
    GXLOG("Generic", kGXLogStatus, "%s authorization in progress\n", name.description().c_str());
    return staticResult;
  }
  // A coupled application and daemon share one fate: if either is denied, the one asking is denied
  // too and this is stored, so the user is not asked again through the other half. The checks for
  // empty fields keep a client without an identifier or path from matching a coupling that lacks
  // the same one.
  for (const DaemonAppCoupling& coupling : fManager.fAuthorizations->daemonAppCouplings()) {
    const bool matches = (!name.bundleId.empty() && coupling.applicationBundleId == name.bundleId) ||
                         (!name.bundlePath.empty() && coupling.serviceBundlePath == name.bundlePath);
    if (!matches) continue;
    const bool appDenied = fManager.getClientStaticRegistrationResult(Name("", coupling.applicationBundleId, "")) ==
                           kGXClientRegistrationResultFailedUserDenied;
    const bool daemonDenied = fManager.getClientStaticRegistrationResult(Name("", "", coupling.serviceBundlePath)) ==
                              kGXClientRegistrationResultFailedUserDenied;
    if (appDenied || daemonDenied) {
      GXLOG("Generic", kGXLogWarning, "Auto-denying %s because %s is already denied: app denied %d daemon denied %d\n",
            name.getClientKey().c_str(), coupling.displayName.c_str(), appDenied ? 1 : 0, daemonDenied ? 1 : 0);
      fManager.setClientAuthorization(name, kGXClientAuthorizationStatusDenied, nullptr);
      return kGXClientRegistrationResultFailedUserDenied;
    }
  }
  // Disabled was handled above, so this catches a state that is neither enabled nor disabled. No
  // alert goes up until the state is clear.
  if (fManager.fAuthorizations->locationServicesState() != kGXLocationServicesEnabled) return staticResult;
  switch (type) {
    case GXClientManager_Type::kAuthorizationRequestWhenInUse:
    case GXClientManager_Type::kAuthorizationRequestAlways:
    case GXClientManager_Type::kAuthorizationRequestUpgradeToAlways:
      GXLOG("Generic", kGXLogStatus, "request type %d for %s\n", static_cast<int>(type), name.getClientKey().c_str());
      showAuthorizationAlert(session, type, createAuthorizationAlert(name, type),
                             &GXClientManager::onClientUserNotification);
      break;
    // Only logged, both to the system log and the daemon's own; no alert is shown and the client
    // keeps its static result.
    case GXClientManager_Type::kAuthorizationRequestOnDemand: {
      const std::string description = name.description();
      plat::syslog::write(plat::syslog::kNotice,
                          "ERROR: " + description +
                              " is depending on legacy on-demand authorization, which is not supported for new apps\n");
      GXLOG("Generic", kGXLogStatus,
            "ERROR: %s is depending on legacy on-demand authorization, which is not supported for new apps\n",
            description.c_str());
      break;
    }
    case GXClientManager_Type::kAuthorizationRequestEnableLocationServices:
      GXLOG("Generic", kGXLogStatus, "Client %s requested a big switch prompt, but the big switch is already on\n",
            name.description().c_str());
      break;
    default:
      GXLOG_ERROR("Unrecognized/invalid request type: %d\n", static_cast<int>(type));
      break;
  }
  return staticResult;
}

void GXClientPrompts::onClientUserNotification(plat::alert::Alert* alert, unsigned long responseFlags) {
  GXMutexGuard guard(fManager.mutex());
  GXDaemonClient* session = findSessionForNotification(alert);
  if (!session) {
    GXLOG_ERROR("received notification for unknown client\n");
    return;
  }
  auto shown = fPromptClients.find(session);
  // A copy and not a reference, since the entry that holds the name is erased two statements later
  // while the name is still needed for storing the answer.
  const Name name = shown->second.name;
  releaseAlertOnRunLoop(std::move(shown->second.alert));
  fPromptClients.erase(shown);
  // Read before a remote proxy may be torn down. Also cleared when the alert
  // went away unanswered: the session's next request must be able to prompt
  // again instead of finding this one still in flight.
  const int32_t type = session->getAndClearAuthorizationRequested();
  // Comes after the erase, because the teardown check leaves a session alone while it still has an
  // entry in fPromptClients.
  considerTearingDownPotentiallyRemoteClient(session);
  const unsigned long answer = responseFlags & plat::alert::kResponseMask;
  // No answer is not a refusal: nothing is stored and a later request can ask again. This has to
  // come before the yes or no test below, which would otherwise read the cancel value as one of
  // the two.
  if (answer == plat::alert::kResponseCancel) {
    GXLOG("Generic", kGXLogWarning, "no user response to client %s (flags 0x%lx)\n", name.description().c_str(),
          responseFlags);
    return;
  }
  const bool refused = (answer & 1) != 0;
  switch (type) {
    case GXClientManager_Type::kAuthorizationRequestAlways:
    case GXClientManager_Type::kAuthorizationRequestOnDemand:
    case GXClientManager_Type::kAuthorizationRequestTrialReprompt:
      fManager.setClientAuthorization(
          name, refused ? kGXClientAuthorizationStatusDenied : kGXClientAuthorizationStatusAuthorizedAlways, nullptr);
      break;
    // Declining the upgrade stores nothing, so the client keeps the when-in-use access it had.
    // Declining one of the other types stores a denial.
    case GXClientManager_Type::kAuthorizationRequestUpgradeToAlways:
      if (!refused) fManager.setClientAuthorization(name, kGXClientAuthorizationStatusAuthorizedAlways, nullptr);
      break;
    case GXClientManager_Type::kAuthorizationRequestWhenInUse:
      fManager.setClientAuthorization(
          name, refused ? kGXClientAuthorizationStatusDenied : kGXClientAuthorizationStatusAuthorizedWhenInUse,
          nullptr);
      break;
    default:
      GXLOG_ERROR("Received response (%s) for invalid/unrecognized response type (%d)\n", refused ? "NO" : "YES",
                  static_cast<int>(type));
      break;
  }
}

void GXClientPrompts::onClientPrefsNotification(plat::alert::Alert* alert, unsigned long responseFlags) {
  GXMutexGuard guard(fManager.mutex());
  GXDaemonClient* session = findSessionForNotification(alert);
  if (!session) {
    GXLOG_ERROR("received notification for unknown client\n");
    return;
  }
  (void)session->getAndClearAuthorizationRequested();
  // Copied because the entry is erased before the method ends. The lookup cannot fail: the session
  // was found in the same map under the same mutex.
  const Name name = fPromptClients.find(session)->second.name;
  switch (responseFlags & plat::alert::kResponseMask) {
    case plat::alert::kResponseAlternate:
      openPreferences(GXClientManager::kLocationPrivacySettingsAddress);
      fManager.incrementPromptedSettingsCount(name);
      break;
    // Closing the alert with a button counts as having been asked, just like going to the
    // settings. An unanswered alert is not counted and so does not use up the client's limited
    // number of re-enable prompts.
    case plat::alert::kResponseDefault:
    case plat::alert::kResponseOther:
      fManager.incrementPromptedSettingsCount(name);
      break;
    default:
      GXLOG("Generic", kGXLogWarning, "no user response to client %s (flags 0x%lx)\n", name.description().c_str(),
            responseFlags);
      break;
  }
  // Looked up afresh and checked, not kept from the first lookup, so a removal by one of the calls
  // in between would do no harm.
  auto shown = fPromptClients.find(session);
  if (shown != fPromptClients.end()) {
    releaseAlertOnRunLoop(std::move(shown->second.alert));
    fPromptClients.erase(shown);
  }
  considerTearingDownPotentiallyRemoteClient(session);
}

// Must be called with the mutex held and no reprompt under way, since it overwrites the promptee
// and its alert. The distinct failure results tell the caller whether trying the next client makes
// sense.
GXClientManager::RepromptAlertResult GXClientPrompts::presentTrialRepromptAlert(const Name& name) {
  GXASSERT(fManager.mutex().isLockedByCurrentThread());
  UserAlert alert = createAuthorizationAlert(name, GXClientManager_Type::kAuthorizationRequestTrialReprompt);
  if (!alert) {
    GXLOG_ERROR("Could not create trial period reprompt notification for %s\n", name.description().c_str());
    return RepromptAlertResult::kNoAlert;
  }
  std::shared_ptr<plat::RunLoopSource> source =
      createAlertRunLoopSource(alert, &GXClientManager::onClientTrialRepromptNotification);
  if (!source) {
    GXLOG_ERROR("Could not create runloop source for trial period reprompt notification for %s\n",
                name.description().c_str());
    releaseAlertOnRunLoop(std::move(alert));
    return RepromptAlertResult::kNoSource;
  }
  GXLOG("Generic", kGXLogStatus, "Creating trial period reprompt notification for %s\n", name.description().c_str());
  // Both fields are set before the source is added: the handler finds its client through the
  // promptee alone, and the alert field keeps the alert on screen.
  fRepromptPromptee = name;
  fRepromptAlert = alert;
  addAlertSource(source);
  return RepromptAlertResult::kShown;
}

void GXClientPrompts::onClientTrialRepromptNotification(plat::alert::Alert*, unsigned long responseFlags) {
  // The store and the promptee are the manager's: taken under its mutex too.
  GXMutexGuard guard(fManager.mutex());
  if (!fRepromptPromptee) {
    GXLOG_ERROR("Received trial reprompt notification without a designated promptee\n");
    return;
  }
  const Name promptee = *fRepromptPromptee;
  const unsigned long answer = responseFlags & plat::alert::kResponseMask;
  // An unanswered reprompt leaves the trial fields in the record as they are, so the client is
  // found due again in a later pass.
  if (answer == plat::alert::kResponseCancel) {
    GXLOG("Generic", kGXLogWarning, "No user response to client %s (flags 0x%lx)\n", promptee.description().c_str(),
          responseFlags);
  } else {
    if (answer == plat::alert::kResponseAlternate) {
      GXLOG("Generic", kGXLogStatus, "User has selected 'settings' on reprompt for %s... taking them there\n",
            promptee.description().c_str());
      // The fragment adds the client's key to the address of the location settings. The temporary
      // string lasts until the call returns, and openPreferences has made its own copy by then.
      openPreferences(
          (std::string(GXClientManager::kLocationPrivacySettingsAddress) + "#" + promptee.getClientKey()).c_str());
    } else {
      GXLOG("Generic", kGXLogStatus, "User has authorized continued access for %s at reprompt\n",
            promptee.description().c_str());
    }
    const std::string key = promptee.getClientKey();
    GXNameValuePair entry;
    // A client forgotten while the alert was up (uninstalled) gets no record
    // back: one holding only the ended trial would deny the application,
    // installed again, the trial of its next "always".
    if (fManager.fRecords->readEntry(key, entry)) {
      // Either answer ends the trial but leaves the stored authorization untouched; a user who
      // chose Settings can change it there. Without the flag and the begin time,
      // repromptOneEligibleAlwaysApp passes this client over from now on.
      entry.remove("TrialPeriodBegin", -1);
      entry.set("TrialPeriodNeedsReprompt", false);
      fManager.fRecords->writeEntry(key, entry);
      fManager.fRecords->storeNow();
    }
  }
  releaseAlertOnRunLoop(std::move(fRepromptAlert));
  fRepromptAlert.reset();
  // Reached for cancelled alerts too. If the promptee stayed set, later reprompt passes would all
  // be skipped as already under way.
  fRepromptPromptee.reset();
}

void GXClientPrompts::onImproveAccuracyPrefsNotification(plat::alert::Alert* alert, unsigned long responseFlags) {
  GXMutexGuard guard(fManager.mutex());
  ImproveAccuracyNotification* element = nullptr;
  for (ImproveAccuracyNotification& candidate : fImproveAccuracyNotifications) {
    // Elements without an alert are skipped first, so a null address cannot match an idle
    // technology.
    if (candidate.notification && candidate.notification.get() == static_cast<const void*>(alert)) element = &candidate;
  }
  if (!element) {
    GXLOG_ERROR("ImproveAccuracyNotification object not created for notification, %p\n", static_cast<void*>(alert));
    return;
  }
  const bool wifi = element->technology == kGXClientManagerTechnologyWifi;
  const unsigned long answer = responseFlags & plat::alert::kResponseMask;
  if (answer == plat::alert::kResponseCancel) {
    GXLOG("Generic", kGXLogWarning, "no user response for improve accuracy prefs notification %s (flags 0x%lx)\n",
          wifi ? "Wifi" : "Bluetooth", responseFlags);
  } else {
    if (answer == plat::alert::kResponseAlternate) openPreferences(wifi ? "prefs:root=WIFI" : "prefs:root=Bluetooth");
    // Pressing either button marks the offer as shown at this time, which isDue can then take into
    // account. An unanswered offer is not marked.
    element->markShown(now());
  }
  releaseAlertOnRunLoop(std::move(element->notification));
  element->notification.reset();
}

// Applies to later calls of openPreferences; launches already queued carry their own copy of the
// previous launcher.
void GXClientPrompts::setPreferencesLauncher(PreferencesLauncher launcher) {
  std::lock_guard<std::mutex> guard(gLauncherMutex);
  launcherSlot() = std::move(launcher);
}

// Returns before anything has opened, and a failed launch is not reported to the caller. An
// address that isValidSettingsAddress refuses is logged and dropped.
void GXClientPrompts::openPreferences(const char* address) {
  GXLOG("Generic", kGXLogStatus, "open preferences with url, %s\n", address ? address : "");
  const std::string text = address ? address : "";
  if (!isValidSettingsAddress(text)) {
    GXLOG_ERROR("Couldn't create Preferences URL, %s\n", text.c_str());
    return;
  }
  PreferencesLauncher launcher;
  {
    std::lock_guard<std::mutex> guard(gLauncherMutex);
    // Copied under the lock and called later without it, so a slow launcher does not block
    // setPreferencesLauncher.
    launcher = launcherSlot();
  }
  // The address is one argument of a vector; it never reaches a shell.
  preferencesQueue()->async([launcher, text] {
    if (launcher) {
      launcher({text});
    } else {
      GXLOG("Generic", kGXLogStatus, "no settings application on this device; address %s\n", text.c_str());
    }
  });
}

// Call this after the session's entry has been removed, as it does nothing while an alert is up.
// Null sessions and local clients are ignored too, so callers need not check what kind of session
// they have.
void GXClientPrompts::considerTearingDownPotentiallyRemoteClient(GXDaemonClient* session) {
  GXMutexGuard guard(fManager.mutex());
  if (!session || !session->isRemoteClientProxy() || fPromptClients.count(session) > 0) return;
  const std::string key = session->getClientName().getClientKey();
  // The prompt is over: the provider that asked for the watch's client is no
  // longer needed, and keeping one per key would grow with every prompt.
  if (fManager.fUsageSync && fManager.fUsageSync->releasePromptProvider(key)) return;
  // Reached when there is no usage sync or when it held no prompt provider for this key. It is
  // only logged, and the session itself is left as it is.
  GXLOG_ERROR("PROMPTSYNC: Found a client that appears remote, but they aren't in fPromptClients, client, %s\n",
              key.c_str());
}
