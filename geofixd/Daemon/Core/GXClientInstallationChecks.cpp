/*
 * Compares the bundle identifiers among the stored clients with the installed applications and
 * forgets clients whose application has stayed away too long. The timer that start arms calls the
 * manager, which leads back into checkAppInstallationStatus; registration changes from the app
 * monitor arrive by the same route. A pass holds the manager's mutex and keeps its state in the
 * records: a missing mark per client and the list of identifiers last found installed. That list
 * has to be read before it is overwritten near the end, after which the records are saved and the
 * app status is reported.
 */
#include "geofixd/Daemon/Core/GXClientInstallationChecks.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXAppMonitor.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXClientRecords.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

using GXClientManager_Type::Name;

namespace {

// Keys that begin with either prefix are counted as clients but are not treated as bundle
// identifiers, so the app monitor is not asked about them. What follows the prefix is not looked
// at.
constexpr const char* kExecutablePrefixNoDash = "com.zarvo.geofixd.executable";
constexpr const char* kBundlePrefixNoDash = "com.zarvo.geofixd.bundle";

double now() { return GXCommonGetCurrentReferenceTime(); }

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

void GXClientInstallationChecks::start() {
  fAppInstallationCheckTimer = fManager.clientsStore().getSilo()->newTimer();
  fAppInstallationCheckTimer->setHandler([this] { fManager.checkAppInstallationStatus(); });
  fAppInstallationCheckTimer->setNextFireAfterDelay(fManager.fPeriods.installationCheck);
}

double GXClientInstallationChecks::appInstallationCheckFireTime() const {
  return fAppInstallationCheckTimer ? fAppInstallationCheckTimer->nextFireTime() : GXTimer::kNever;
}

void GXClientInstallationChecks::checkAppInstallationStatus() {
  GXMutexGuard guard(fManager.mutex());
  if (GXClientManager::kIsWatch) return;
  std::vector<std::string> keys;
  if (!fManager.clientsStore().getKeys(keys)) {
    GXLOG_ERROR("could not retrieve bundle IDs\n");
    keys.clear();
  }
  std::vector<std::string> identifiers;
  for (const std::string& key : keys) {
    if (!startsWith(key, kExecutablePrefixNoDash) && !startsWith(key, kBundlePrefixNoDash)) identifiers.push_back(key);
  }
  std::vector<std::string> missing;
  std::vector<std::string> installed;
  if (!GXAppMonitor::partitionByInstallation(identifiers, missing, installed)) {
    // An application that could not be looked for is not an uninstalled one:
    // forgetting it would drop its authorization. Nothing changes, and the
    // check runs again after its start-up delay.
    GXLOG_ERROR("installation check could not read the installed applications; nothing changed\n");
    const double retry = fManager.fPeriods.installationCheck;
    // The timer is only pulled forward. With a retry of 10 s and a timer due in 4 s, the 4 s
    // stand.
    if (fAppInstallationCheckTimer && now() + retry < fAppInstallationCheckTimer->nextFireTime())
      fAppInstallationCheckTimer->setNextFireAfterDelay(retry);
    return;
  }
  GXLOG("Generic", kGXLogStatus,
        "installation check found %ld uninstalled apps (amongst %ld total clients and %ld bundle IDs)\n",
        static_cast<long>(missing.size()), static_cast<long>(keys.size()), static_cast<long>(identifiers.size()));
  const double current = now();
  const double harbour = fManager.fPeriods.safeHarbour;
  std::optional<double> next;
  auto nameOf = [](const std::string& key) {
    Name name;
    Name::fromClientKey(key, name);
    return name;
  };
  for (const std::string& identifier : missing) {
    GXLOG("Generic", kGXLogStatus, "%s is missing\n", identifier.c_str());
    // The previous pass left in this list the identifiers it found installed. One that is in it
    // and missing now went away between two passes, so its client is forgotten at once, without a
    // harbour.
    const bool explicitly = std::find(fManager.fRecords->newlyRegisteredBundles().begin(),
                                      fManager.fRecords->newlyRegisteredBundles().end(),
                                      identifier) != fManager.fRecords->newlyRegisteredBundles().end();
    if (explicitly) GXLOG("Generic", kGXLogStatus, "%s was explicitly uninstalled\n", identifier.c_str());
    double since = 0;
    const bool hadTime = fManager.getClientMissingTime(identifier, since);
    // A mark ahead of now was made before the clock was set back: its harbour runs from now, or the application
    // would keep its authorization for as long again as the clock went back.
    if (hadTime && since > current) {
      GXLOG("Generic", kGXLogStatus, "%s was marked missing %.3fs ahead of now; its harbour runs from now\n",
            identifier.c_str(), since - current);
      fManager.setClientMissingTime(identifier, current);
      since = current;
    }
    double elapsed = hadTime ? current - since : 0;
    bool remove = explicitly;
    // With a harbour of 100 s and a mark at 1000, a pass at 1040 finds 40 s elapsed and leaves 60
    // s to wait; a pass at 1100 finds 100 s and clears. The test includes equality so that a timer
    // firing right at the end of the harbour is enough.
    if (hadTime && elapsed >= harbour) {
      GXLOG("Generic", kGXLogStatus, "%s has been missing for %.3fs (safe harbor threshold: %.3fs) - clearing\n",
            identifier.c_str(), elapsed, harbour);
      remove = true;
    }
    if (remove) {
      GXLOG("Generic", kGXLogStatus, "Deleting entry for %s\n", identifier.c_str());
      fManager.forgetClient(identifier);
      // Its sessions still hold what they were told while it had an entry.
      fManager.markClientsAsAuthorized(nameOf(identifier));
      fManager.publish(GXClientManager_Type::kNotificationUninstallation, nameOf(identifier));
      // A forgotten client must not go on to the code below, which would mark it missing and count
      // it towards the next fire time.
      continue;
    }
    if (!hadTime) {
      fManager.setClientMissingTime(identifier, current);
      fManager.publish(GXClientManager_Type::kNotificationAuthorization, nameOf(identifier));
      elapsed = 0;
    }
    const double remaining = harbour - elapsed;
    // The earliest harbour end wins: with 60 s and 25 s remaining for two applications, the next
    // pass is wanted in 25 s.
    if (!next || remaining < *next) next = remaining;
    GXLOG("Generic", kGXLogStatus, "%s has been missing for %.3fs (safe harbor thershold: %.3fs)\n", identifier.c_str(),
          elapsed, harbour);
  }
  for (const std::string& identifier : installed) {
    double since = 0;
    // An installed application without a mark was not away, so there is nothing to undo or
    // announce.
    if (!fManager.getClientMissingTime(identifier, since)) continue;
    const double elapsed = current - since;
    if (elapsed > harbour) {
      GXLOG("Generic", kGXLogStatus, "%s was missing for %.3fs (safe harbor threshold: %.3fs) - clearing\n",
            identifier.c_str(), elapsed, harbour);
      fManager.forgetClient(identifier);
      // Sessions that registered while it was missing hold "missing".
      fManager.markClientsAsAuthorized(nameOf(identifier));
    } else {
      GXLOG("Generic", kGXLogStatus, "%s restored within safe harbor time of %.3fs - keeping\n", identifier.c_str(),
            harbour);
      fManager.clearClientMissingTime(identifier);
    }
    fManager.publish(GXClientManager_Type::kNotificationAuthorization, nameOf(identifier));
  }
  // No value here means that no missing application is still inside its harbour, so there is no
  // end to wait for.
  if (!next) {
    if (fAppInstallationCheckTimer) {
      fAppInstallationCheckTimer->invalidate();
      // Released after the handler that may be running returns.
      std::shared_ptr<GXTimer> timer = std::move(fAppInstallationCheckTimer);
      fManager.clientsStore().getSilo()->async([timer] {});
    }
  } else if (fAppInstallationCheckTimer && current + *next < fAppInstallationCheckTimer->nextFireTime()) {
    GXLOG("Generic", kGXLogStatus, "updated AppUninstallTimer; next timer will fire in %.3fs\n", *next);
    fAppInstallationCheckTimer->setNextFireAfterDelay(*next);
  }
  // The next pass tells an uninstalled application from one it has not seen before by this list,
  // so it is replaced only after the loop over the missing ones has read it.
  fManager.fRecords->newlyRegisteredBundles() = installed;
  fManager.fRecords->storeNow();
  fManager.scheduleAppStatusEvent();
  fManager.sendAppStatusNotification();
}
