// GXClientPrompts: the alerts the client manager puts in front of the user
// (authorization requests, the "location services are off" prompt, the
// trial reprompt of "always" clients, the improve-accuracy offers) and what
// their answers do.
//
// Owned by GXClientManager and used only in its silo under its mutex (the
// operations that lock take that mutex; the others require it). Alerts are
// plat::alert::Alert objects shared by the maps that wait for them; dropping
// the last reference withdraws an alert still on screen, always on the
// daemon run loop after the handler in progress. Answers reach one of the
// manager's answer handlers in the silo, only while the manager lives (and,
// when it is the vended one, while "GXClientManager" runs).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManager.h"

class GXDaemonClient;
namespace plat {
class RunLoopSource;
namespace alert {
class Alert;
}  // namespace alert
}  // namespace plat

class GXClientPrompts {
 public:
  using Name = GXClientManager_Type::Name;
  using AuthorizationRequestType = GXClientManager_Type::AuthorizationRequestType;
  using UserAlert = GXClientManager::UserAlert;
  using AlertAnswerHandler = GXClientManager::AlertAnswerHandler;
  using PreferencesLauncher = GXClientManager::PreferencesLauncher;
  using RepromptAlertResult = GXClientManager::RepromptAlertResult;
  using ImproveAccuracyNotification = GXClientManager::ImproveAccuracyNotification;
  using DaemonAppCoupling = GXClientManager::DaemonAppCoupling;

  explicit GXClientPrompts(GXClientManager& manager) : fManager(manager) {}
  GXClientPrompts(const GXClientPrompts&) = delete;
  GXClientPrompts& operator=(const GXClientPrompts&) = delete;

  // Authorization requests (lock).
  int32_t requestClientAuthorization(GXDaemonClient* session, AuthorizationRequestType type);
  void cancelClientNotification(GXDaemonClient* session);
  bool hasPendingPromptForClient(const Name& name);
  GXDaemonClient* findSessionForNotification(const void* alert);
  void considerTearingDownPotentiallyRemoteClient(GXDaemonClient* session);

  // The trial reprompt (presentTrialRepromptAlert requires the mutex).
  bool repromptOneEligibleAlwaysApp();
  RepromptAlertResult presentTrialRepromptAlert(const Name& name);
  void onLockStateChanged(uint64_t state);
  void onHomeScreenUnlocked(uint64_t state);
  bool isRepromptAfterUnlock() const { return fRepromptAfterUnlock; }
  const std::optional<Name>& repromptPromptee() const { return fRepromptPromptee; }
  void clearRepromptPromptee() { fRepromptPromptee.reset(); }
  bool hasRepromptAlert() const { return fRepromptAlert != nullptr; }

  // Improve-accuracy offers.
  void ensureTechnologyEnabled(int technology, GXDaemonClient* session);
  UserAlert createImproveAccuracyAlert(int technology);
  // The radio came on: its offer is moot (requires the mutex).
  void clearImproveAccuracyNotification(int technology);
  std::vector<ImproveAccuracyNotification>& improveAccuracyNotifications() { return fImproveAccuracyNotifications; }

  // Alerts (the two creators require the mutex).
  UserAlert createAuthorizationAlert(const Name& name, int32_t type);
  UserAlert createReenablePromptAlert(const Name& name);
  std::optional<std::string> copyClientDisplayName(const Name& name);
  std::optional<std::string> copyClientPurposeForRegistrationResult(const Name& name, int32_t result);
  std::shared_ptr<plat::RunLoopSource> createAlertRunLoopSource(const UserAlert& alert, AlertAnswerHandler handler);
  static void addAlertSource(const std::shared_ptr<plat::RunLoopSource>& source);
  static void releaseAlertOnRunLoop(std::shared_ptr<void> alert);

  // Answers (run in the silo).
  void onClientUserNotification(plat::alert::Alert* alert, unsigned long responseFlags);
  void onClientPrefsNotification(plat::alert::Alert* alert, unsigned long responseFlags);
  void onClientTrialRepromptNotification(plat::alert::Alert* alert, unsigned long responseFlags);
  void onImproveAccuracyPrefsNotification(plat::alert::Alert* alert, unsigned long responseFlags);
  static void setPreferencesLauncher(PreferencesLauncher launcher);
  void openPreferences(const char* address);

 private:
  friend class GXClientManager;
  void showAuthorizationAlert(GXDaemonClient* session, AuthorizationRequestType type, const UserAlert& alert,
                              AlertAnswerHandler handler);
  // Formats a localized header with the display name as its one argument.
  static std::string localizedText(const char* key, const std::string* argument = nullptr);

  GXClientManager& fManager;
  // Sessions with an authorization alert on screen; releasing the alert
  // cancels it (it is given a cancelling deleter). The answer belongs to the
  // client the alert named, also when the session registers as another
  // client while it is up.
  struct ShownPrompt {
    std::shared_ptr<void> alert;
    Name name;
  };
  std::map<GXDaemonClient*, ShownPrompt> fPromptClients;
  std::vector<ImproveAccuracyNotification> fImproveAccuracyNotifications;
  bool fRepromptAfterUnlock = false;
  std::optional<Name> fRepromptPromptee;
  // The trial-reprompt alert on screen (with fRepromptPromptee).
  UserAlert fRepromptAlert;
  int fNumEnablePromptsPerApplication = 2;
};
