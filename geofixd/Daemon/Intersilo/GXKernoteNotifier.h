// GXKernoteNotifier: the bridge from system-wide notifications to services.
//
// A vended notifier service ("GXKernoteNotifier", in the silo
// "GXKernoteNotifierSilo") that turns a small fixed set of system-wide names
// (plat::SystemNotificationCenter) into ordinary notifier notifications:
//
//   DaemonSettings        "com.zarvo.geofixd/Prefs" and the platform's
//                         profile-list change; the daemon settings are
//                         re-read (GXDaemonSettings::instance()->synchronize())
//                         before any client is told
//   KeepAppsUpToDate      "kKeepAppsUpToDateEnabledChangedNotification"
//   SuggestedActionNudge  "com.zarvo.geofixd.suggested-action-nudge"
//
// Contract:
// - A kind's system-wide names are observed only while at least one client is
//   registered for it (one observation per name however many clients), and
//   withdrawn when its last client leaves. The bridge posts nothing.
// - The platform calls back on the main thread; the callback crosses into the
//   notifier's silo synchronously (the main thread waits), so a settings
//   reload has finished before the callback returns. Clients are then called
//   in their own silos, with no data.
// - After shutdown (endService) no client is told anything.
// - The notifier is one per process, made by the first beginService and
//   never deleted.
//
// Listening, from a service's silo:
//   fKernote = GXKernoteNotifier_Type::Client::create(&onKernote, this, silo);
//   fKernote->registerForNotification(GXKernoteNotifier_Type::DaemonSettings);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"

namespace GXKernoteNotifier_Type {
enum Notification : int32_t {
  DaemonSettings = 0,
  KeepAppsUpToDate = 1,
  SuggestedActionNudge = 2,
};

using NotificationData = GXNotifier_Type::NotificationData;

class Client;
}  // namespace GXKernoteNotifier_Type

class GXKernoteNotifier
    : public GXNotifier<GXKernoteNotifier_Type::Notification, GXNotifier_Type::NotificationData, char, char> {
 public:
  // The system-wide names of each kind.
  static constexpr const char* kDaemonSettingsNotification = "com.zarvo.geofixd/Prefs";
  static constexpr const char* kKeepAppsUpToDateNotification = "kKeepAppsUpToDateEnabledChangedNotification";
  static constexpr const char* kSuggestedActionNudgeNotification = "com.zarvo.geofixd.suggested-action-nudge";

  using Block = std::function<void(GXKernoteNotifier*)>;

  // Runs inside `silo`.
  explicit GXKernoteNotifier(std::shared_ptr<GXSilo> silo);
  // Runs the shutdown first.
  ~GXKernoteNotifier() override;

  // The running service's notifier (its adapter owns it), or null while the
  // service is not running. `silo` is the caller's view of where it lives.
  static GXKernoteNotifier* instance(const std::shared_ptr<GXSilo>& silo);
  // Runs `block` on the notifier in its silo and waits (through the vendor's
  // proxy; nothing happens when the service is not available). Never from
  // inside the notifier's silo.
  static void doSync(const Block& block);

  void shutdown() override;
  // The decimal value, e.g. "2".
  std::string notificationName(const GXKernoteNotifier_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXKernoteNotifier_Type::Notification& notification) override;
  bool unregisterForNotificationInternal(const GXKernoteNotifier_Type::Notification& notification) override;

  // Add (true) or withdraw (false) the system-wide observations of one kind.
  void registerForDaemonSettings(bool enable);
  void registerForKeepAppsUpToDate(bool enable);
  void registerForSuggestedActionNudge(bool enable);

  // In the silo: whether each kind's observations are in place.
  bool isRegisteredForDaemonSettings() const { return registeredForDaemonSettings; }
  bool isRegisteredForKeepAppsUpToDate() const { return registeredForKeepAppsUpToDate; }
  bool isRegisteredForSuggestedActionNudge() const { return registeredForSuggestedActionNudge; }

 private:
  // Main thread: carries one system-wide notification of `kind` into the silo,
  // to a notifier that may have been destroyed there meanwhile.
  static void platformCallback(const GXWeakPtr<GXKernoteNotifier>& weak, GXKernoteNotifier_Type::Notification kind);
  // In the silo.
  void handle(GXKernoteNotifier_Type::Notification kind);
  // Adds or withdraws the observations of a known kind; false for any other
  // value (each caller logs its own refusal).
  bool observe(GXKernoteNotifier_Type::Notification kind, bool enable);

  bool registeredForDaemonSettings = false;
  bool registeredForKeepAppsUpToDate = false;
  bool registeredForSuggestedActionNudge = false;
  // Observation tokens of the system-wide centre (0: none).
  uint64_t fSettingsToken = 0;
  uint64_t fProfilesToken = 0;
  uint64_t fKeepAppsToken = 0;
  uint64_t fNudgeToken = 0;
  GXWeakFactory<GXKernoteNotifier> fWeak{this, fSilo};  // last member
};

namespace GXKernoteNotifier_Type {
class Client : public GXKernoteNotifier::Client {
 public:
  using GXKernoteNotifier::Client::Client;

  // A client of the vended "GXKernoteNotifier" whose callback runs in `silo`.
  // Make and destroy it in `silo`.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};
}  // namespace GXKernoteNotifier_Type

class GXKernoteNotifierProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXKernoteNotifier::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXKernoteNotifierClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};
