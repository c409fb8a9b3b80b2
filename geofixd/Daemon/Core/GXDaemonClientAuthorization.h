// GXDaemonClientAuthorization: what a session's client is allowed now and
// how it asks for more.
//
// Owned by its GXDaemonClient and used under the session lock. The mask of
// usable authorization types follows from the registration result the
// client manager gives the session: "always" covers every type (an
// extension only the location and ranging ones), "when in use" covers
// those only while the client is visible, shows the status indicator or
// benefits from an in-use assertion. Entitlements are read for the peer
// pinned at accept, never from what the client sends; answers are cached
// for the life of the session.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "geofixd/Daemon/Core/GXDaemonClient.h"

class GXDaemonClientAuthorization {
 public:
  explicit GXDaemonClientAuthorization(GXDaemonClient& session) : fSession(session) {}
  GXDaemonClientAuthorization(const GXDaemonClientAuthorization&) = delete;
  GXDaemonClientAuthorization& operator=(const GXDaemonClientAuthorization&) = delete;

  // The mask a registration result gives this session as it stands.
  uint64_t authorizationMaskFor(int32_t result) const;
  uint64_t getAuthorizationMask() const;
  bool hasAuthorizationMaskBit(int n) const;
  bool hasAuthorizationMaskBits(uint64_t bits) const;
  uint64_t authorizationTypeForMessage(const std::string& name) const;
  uint64_t authorizationTypeForMessage_nl(const std::string& name) const;
  // The type of the location and location-unavailable messages.
  uint64_t locationAuthorizationType_nl() const;
  // The same for a session whose visibility is `visible`.
  static uint64_t locationAuthorizationTypeFor(bool visible);
  bool isAuthorizedForService(GXClientServiceType type) const;
  void noteAlwaysAuthorizationUse(uint64_t neededBits);

  // The verdict of the client manager and what follows from it.
  void setRegistrationResult(int32_t result);
  int32_t getRegistrationResult() const;
  void handleAuthorizationStatusChange();
  void onManagerNotification(int32_t clientNumber, const GXClientManager_Type::Notification& notification,
                             const GXClientManager_Type::NotificationData& data);
  void setInUseAssertion(bool held);
  bool hasInUseAssertion() const;

  // Requests and prompts.
  void requestAuthorization(int32_t status);
  void sendDeniedErrorMessage();
  void setAuthorizationRequested(GXClientManager_Type::AuthorizationRequestType type);
  GXClientManager_Type::AuthorizationRequestType getAndClearAuthorizationRequested();
  bool isAuthorizationRequestInFlight() const { return authorizationRequestInFlight; }
  bool locationPromptsAllowed() const;
  bool getAndClearShowLocationPrompt();
  bool getAndClearEnablePromptAllowance();

  // Entitlements of the pinned peer. A peer pinned as this very process,
  // once the program has said it is the daemon, holds the daemon's own
  // "com.zarvo.geofixd.effective_bundle" (its bundle and service location
  // providers act for their bundles); no other process can be pinned as it.
  bool checkEntitlement(const char* entitlement, bool& value) const;
  static void setThisProcessIsTheDaemon(bool daemon);
  bool isEntitledForRegionProxyService() const;

 private:
  friend class GXDaemonClient;

  GXDaemonClient& fSession;
  bool authorizationRequestInFlight = false;
  int32_t authorizationRequestType = 0;
  bool reEnablePromptAllowed = true;
  mutable std::map<std::string, bool> entitlementCache;
};
