/*
 * Decides what happens to a message bound for the client: dropped when not subscribed, held back
 * when the authorization falls short, otherwise handed to the connection. The public senders end
 * in deliver_nl, which makes that choice under the session lock. Held messages wait in
 * pendingMessages until flushPendingMessages_nl sends them through the same path again or
 * dropPendingMessages_nl discards them.
 */
#include "geofixd/Daemon/Core/GXDaemonClientOutbox.h"

#include <memory>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXDaemonClientAuthorization.h"
#include "geofixd/Daemon/Core/GXDaemonClientLocationDelivery.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

constexpr const char* kCategory = "Generic";

}  // namespace

void GXDaemonClientOutbox::sendMessage(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  sendMessage_nl(message);
}

// Both callers of deliver_nl filter out null messages, so it and the queue behind it can
// dereference a message without a check.
void GXDaemonClientOutbox::sendMessage_nl(const MessageRef& message) {
  GXASSERT(fSession.isLockedByCurrentThread());
  if (!message) return;
  const std::string& name = message->getName();
  deliver_nl(message, fSession.fLocation->isSubscribed_nl(name),
             fSession.fAuthorization->authorizationTypeForMessage_nl(name));
}

void GXDaemonClientOutbox::sendLocationMessage_nl(const MessageRef& message, bool subscribed) {
  // Its one caller, a session's delivery, holds the session lock in the same
  // scope: a check a session, once per fix, that only a debug build pays.
#ifndef NDEBUG
  GXASSERT(fSession.isLockedByCurrentThread());
#endif
  if (!message) return;
  deliver_nl(message, subscribed, GXDaemonClientAuthorization::locationAuthorizationTypeFor(fSession.visible));
}

void GXDaemonClientOutbox::deliver_nl(const MessageRef& message, bool subscribed, uint64_t type) {
  if (!subscribed) {
    GXLOG(kCategory, kGXLogWarning, "Client '%s' is not interested in %s\n", fSession.clientName.description().c_str(),
          message->getName().c_str());
    return;
  }
  // All bits of type must be in the mask, not just one: with type 6 and mask 2 the result is 2,
  // not 6, and the message is held back.
  if ((fSession.fAuthorization->authorizationMaskFor(fSession.fRegistrationResult) & type) != type) {
    GXLOG(kCategory, kGXLogStatus, "Client not authorized for message %s\n", message->getName().c_str());
    // Held back only until a verdict: what comes while the client is refused
    // (a publication on its way when location stopped) is never its to have.
    if (fSession.fRegistrationResult == kGXClientRegistrationResultFailedUserDenied ||
        fSession.fRegistrationResult == kGXClientRegistrationResultFailedBlacklisted) {
      return;
    }
    queuePendingMessage_nl(message);
    return;
  }
  // Without a connection an authorized message is lost here; the queue is for missing
  // authorization, not for a missing connection.
  if (fSession.connection) fSession.connection->sendMessage(message);
}

void GXDaemonClientOutbox::queuePendingMessage_nl(const MessageRef& message) {
  GXASSERT(fSession.isLockedByCurrentThread());
  // A client that stays unauthorized while a provider keeps publishing would
  // otherwise grow the queue without end.
  while (pendingMessages.size() >= kMaxPendingMessages) {
    // Room is made before the push, so the queue ends at kMaxPendingMessages at most. The name is
    // logged before pop_front, which may release the message.
    GXLOG(kCategory, kGXLogWarning, "Client '%s' has too many held-back messages; dropping the oldest, %s\n",
          fSession.clientName.description().c_str(), pendingMessages.front()->getName().c_str());
    pendingMessages.pop_front();
  }
  pendingMessages.push_back(message);
}

size_t GXDaemonClientOutbox::pendingMessageCount() const {
  GXMutexGuard guard(fSession);
  return pendingMessages.size();
}

// The swap leaves the member empty, so the caller owns the messages and later ones start a new
// queue.
std::deque<GXDaemonClient::MessageRef> GXDaemonClientOutbox::takePendingMessages_nl() {
  GXASSERT(fSession.isLockedByCurrentThread());
  std::deque<MessageRef> out;
  out.swap(pendingMessages);
  return out;
}

void GXDaemonClientOutbox::sendMessageWithPayload(const std::string& name, const GXNameValuePair& payload) {
  sendMessage(std::make_shared<GXConnectionMessage>(name, payload));
}

void GXDaemonClientOutbox::sendMessageWithObjects(const std::string& name, const plat::ValueRef& objects) {
  sendMessage(std::make_shared<GXConnectionMessage>(name, objects));
}

// The queue is emptied into a local first because sendMessage can put a message back into
// pendingMessages, which would invalidate a loop over the member. sendMessage also takes the
// session lock already held here, so that lock must allow re-entry by its owner.
void GXDaemonClientOutbox::flushPendingMessages_nl() {
  GXASSERT(fSession.isLockedByCurrentThread());
  std::deque<MessageRef> queued = takePendingMessages_nl();
  for (const MessageRef& message : queued) {
    if (fSession.isSubscribed(message->getName())) {
      GXLOG(kCategory, kGXLogStatus, "client authorized; sending out cached message %s\n", message->getName().c_str());
      sendMessage(message);
    } else {
      GXLOG(kCategory, kGXLogStatus,
            "client authorized but no longer interested in cached message %s; discarding cache\n",
            message->getName().c_str());
    }
  }
  // Whatever is in the queue now was held back again during the loop, as its type is still not
  // covered; it is discarded, not kept for another verdict.
  dropPendingMessages_nl();
}

void GXDaemonClientOutbox::dropPendingMessages_nl() {
  GXASSERT(fSession.isLockedByCurrentThread());
  if (pendingMessages.empty()) return;
  std::string names = "{ ";
  for (const MessageRef& message : pendingMessages) names += message->getName() + " ";
  names += "}";
  GXLOG(kCategory, kGXLogWarning, "%s is still not authorized for %s, dropping\n",
        fSession.clientName.description().c_str(), names.c_str());
  pendingMessages.clear();
}
