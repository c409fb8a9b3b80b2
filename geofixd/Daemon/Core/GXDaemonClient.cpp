#include "geofixd/Daemon/Core/GXDaemonClient.h"

#include <utility>

#include "geofixd/Shared/GXLogInterface.h"
#include "platform/apps/AppRegistry.h"
#include "platform/entitlements/Entitlements.h"

GXDaemonClient::GXDaemonClient(GXClientManager_Type::Name name, pid_t pid, uid_t uid, std::string executablePath)
    : name_(std::move(name)), pid_(pid), uid_(uid), executablePath_(std::move(executablePath)) {}

bool GXDaemonClient::checkEntitlement(const char* entitlement, bool& value) const {
  std::string error;
  plat::ValueRef granted = plat::entitlements::copyValue(uid_, executablePath_, entitlement, &error);
  if (!error.empty()) GXLOG_ERROR("%s\n", error.c_str());
  if (!granted || !granted->is(plat::Kind::Boolean)) return false;
  value = granted->boolValue();
  return true;
}

bool GXDaemonClient::isInForeground() const {
  if (name_.bundleId.empty()) return true;
  std::optional<int> state = plat::apps::recordedState(name_.bundleId);
  if (!state) return true;
  return *state != plat::apps::kRawStateTerminated && *state != plat::apps::kRawStateBackgroundTaskSuspended &&
         *state != plat::apps::kRawStateBackgroundRunning;
}
