// GXClientInstallationChecks: forgets the clients whose application was
// uninstalled, after a safe harbour in which a reinstall keeps them.
//
// Owned by GXClientManager and used only in its silo under its mutex. The
// check runs installationCheck seconds after the manager is made, whenever
// the app monitor reports a registration change, and again when the next
// missing application's safe harbour ends; with nothing missing its timer
// is dropped. "DisableAppInstallationChecks" leaves the timer unarmed.
#pragma once

#include <memory>

class GXClientManager;
class GXTimer;

class GXClientInstallationChecks {
 public:
  explicit GXClientInstallationChecks(GXClientManager& manager) : fManager(manager) {}
  GXClientInstallationChecks(const GXClientInstallationChecks&) = delete;
  GXClientInstallationChecks& operator=(const GXClientInstallationChecks&) = delete;

  // Arms the first check.
  void start();
  void checkAppInstallationStatus();
  double appInstallationCheckFireTime() const;
  bool hasAppInstallationCheckTimer() const { return fAppInstallationCheckTimer != nullptr; }

 private:
  friend class GXClientManager;

  GXClientManager& fManager;
  std::shared_ptr<GXTimer> fAppInstallationCheckTimer;
};
