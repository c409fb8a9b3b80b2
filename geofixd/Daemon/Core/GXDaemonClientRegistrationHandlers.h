// GXDaemonClientRegistrationHandlers: the session's answers to the
// registration family of messages (registration, identity, prompts
// behaviour, authorization requests, in-use assertions, the watchdog).
//
// Owned by its GXDaemonClient; each handler runs on the manager's silo as
// the session's message table dispatches it, and takes the session lock
// where it touches session state. Claims a client makes about itself (an
// effective bundle, a remote proxy, an extension, prompt behaviour, usage
// oracle) count only with the pinned peer's entitlement.
#pragma once

#include "geofixd/Daemon/Core/GXDaemonClient.h"

class GXDaemonClientRegistrationHandlers {
 public:
  using MessageRef = GXDaemonClient::MessageRef;

  explicit GXDaemonClientRegistrationHandlers(GXDaemonClient& session) : fSession(session) {}
  GXDaemonClientRegistrationHandlers(const GXDaemonClientRegistrationHandlers&) = delete;
  GXDaemonClientRegistrationHandlers& operator=(const GXDaemonClientRegistrationHandlers&) = delete;

  void handleMessageRegistration(const MessageRef& message);
  void handleMessageAllowsLocationPrompts(const MessageRef& message);
  void handleMessageShowLocationPrompt(const MessageRef& message);
  void handleMessageWatchdog();
  void handleMessagePurpose(const MessageRef& message);
  void handleMessageIsActuallyAWristkitExtension(const MessageRef& message);
  void handleMessageProxyForRemoteClient(const MessageRef& message);
  void handleMessageRequestAuthorization(const MessageRef& message);
  void handleMessageMarkAsHavingReceivedLocation();
  void handleMessageRegisterAsLocationClient();
  void handleMessageInUseAssertion(const MessageRef& message);
  void handleMessageRegisterSpawndManagedClients();

 private:
  // Whether the pinned peer may change prompt behaviour (logged when not).
  bool mayChangePromptBehaviour();

  GXDaemonClient& fSession;
};
