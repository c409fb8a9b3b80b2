// GXDaemonClientConfigurationHandlers: the session's answers to the messages
// that configure its location session: activity type, match info,
// persistent monitoring, automatic pausing, background updates, deferred
// updates (handed to GXDaemonClientDeferral) and map correction.
//
// Owned by its GXDaemonClient; every handler is gated on registration by the
// message table and runs under the session lock. A missing key is logged
// and ends the handler; only Batch answers the client.
#pragma once

#include "geofixd/Daemon/Core/GXDaemonClient.h"

class GXDaemonClientConfigurationHandlers {
 public:
  using MessageRef = GXDaemonClient::MessageRef;

  explicit GXDaemonClientConfigurationHandlers(GXDaemonClient& session) : fSession(session) {}
  GXDaemonClientConfigurationHandlers(const GXDaemonClientConfigurationHandlers&) = delete;
  GXDaemonClientConfigurationHandlers& operator=(const GXDaemonClientConfigurationHandlers&) = delete;

  void handleMessageActivityType(const MessageRef& message);
  void handleMessageMatchInfoEnabled(const MessageRef& message);
  void handleMessagePersistentMonitoringEnabled(const MessageRef& message);
  void handleMessagePausesLocationUpdatesAutomatically(const MessageRef& message);
  void handleMessageAllowsBackgroundLocationUpdates(const MessageRef& message);
  void handleMessageAllowsMapCorrection(const MessageRef& message);

 private:
  GXDaemonClient& fSession;
};
