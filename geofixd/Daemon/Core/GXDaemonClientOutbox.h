// GXDaemonClientOutbox: everything a session sends to its client.
//
// Owned by its GXDaemonClient and used under the session lock. A message
// the client has not subscribed to is dropped; one its authorization does
// not cover is held back (at most kMaxPendingMessages, the oldest dropped
// first) until a verdict authorizes the client, then sent if it is still
// wanted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "geofixd/Daemon/Core/GXDaemonClient.h"

class GXDaemonClientOutbox {
 public:
  using MessageRef = GXDaemonClient::MessageRef;
  static constexpr size_t kMaxPendingMessages = GXDaemonClient::kMaxPendingMessages;

  explicit GXDaemonClientOutbox(GXDaemonClient& session) : fSession(session) {}
  GXDaemonClientOutbox(const GXDaemonClientOutbox&) = delete;
  GXDaemonClientOutbox& operator=(const GXDaemonClientOutbox&) = delete;

  void sendMessage(const MessageRef& message);
  void sendMessage_nl(const MessageRef& message);
  // sendMessage_nl for a message named "kGXConnectionMessageLocation" whose
  // subscription the caller has read: a fix skips the name checks.
  void sendLocationMessage_nl(const MessageRef& message, bool subscribed);
  void sendMessageWithPayload(const std::string& name, const GXNameValuePair& payload);
  void sendMessageWithObjects(const std::string& name, const plat::ValueRef& objects);
  size_t pendingMessageCount() const;
  std::deque<MessageRef> takePendingMessages_nl();
  // Sends out or discards the held-back messages once the client is authorized.
  void flushPendingMessages_nl();
  // Discards the held-back messages (logged by name): a refused client never
  // gets what was held for it, not even after a later verdict allows it.
  void dropPendingMessages_nl();

 private:
  friend class GXDaemonClient;
  void queuePendingMessage_nl(const MessageRef& message);
  void deliver_nl(const MessageRef& message, bool subscribed, uint64_t type);

  GXDaemonClient& fSession;
  std::deque<MessageRef> pendingMessages;
};
