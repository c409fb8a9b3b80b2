// GXDaemonClient: one connected client process as the client registry sees
// it: its client name, its kernel-given peer identity, the registration
// result its connection enforces and its in-use assertion.
//
// Entitlements are never taken from what the client sends: checkEntitlement
// asks the entitlement registry (plat::entitlements) for the peer uid and
// executable pinned when the connection was made. The client manager owns
// each GXDaemonClient and uses it only in its silo under its mutex.
//
//   GXDaemonClient client(name, peer);
//   bool pre = false;
//   if (client.checkEntitlement("com.zarvo.geofixd.preauthorized", pre) && pre) ...
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "geofixd/Daemon/Core/GXClientManager_Type.h"

class GXDaemonClient {
 public:
  GXDaemonClient(GXClientManager_Type::Name name, pid_t pid, uid_t uid, std::string executablePath);

  pid_t getPid() const { return pid_; }
  const GXClientManager_Type::Name& getClientName() const { return name_; }

  // A boolean entitlement granted to the peer; false when there is none.
  bool checkEntitlement(const char* entitlement, bool& value) const;

  // Foreground unless the application-state stand-in (plat::apps) last
  // recorded the client's application as background, suspended or ended.
  bool isInForeground() const;

  void setRegistrationResult(int32_t result) { registrationResult_ = result; }
  int32_t getRegistrationResult() const { return registrationResult_; }
  void setInUseAssertion(bool held) { inUseAssertion_ = held; }
  bool hasInUseAssertion() const { return inUseAssertion_; }

 private:
  GXClientManager_Type::Name name_;
  pid_t pid_;
  uid_t uid_;
  std::string executablePath_;
  int32_t registrationResult_ = 4;
  bool inUseAssertion_ = false;
};
