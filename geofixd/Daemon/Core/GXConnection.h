// GXConnection: one connection of the named client channel, with one
// handler per message name.
//
// Contract:
// - Every event, message and reply handler of a connection runs on its
//   serial queue, one at a time, in arrival order. Handlers are looked up
//   by name; names without one go to the default handler, else they are
//   dropped with "Unhandled message %s\n".
// - The peer closing or resetting the socket, a framing fault or a size
//   limit invalidate the connection: pending reply handlers get an empty
//   message first, then the invalidation handler runs. A stream channel has
//   no interruption; the interruption handler is kept for the channel's
//   interface and called only if one is ever reported.
// - The peer's identity (pid, uid, gid, pinned process, executable) is read
//   when the connection is made and never looked up again; nothing a peer
//   sends can change it.
// - Made with new; destroy() is the only way to end one: no handler runs
//   after it, frames sent before it are still written, then the socket is
//   closed and the object deleted on its queue. Deleting it otherwise is a
//   broken invariant (assertion).
// - Handler setters and sends may be called from any thread.
// - A thread that waits for a reply uses the synchronous form
//   (sendMessageWithReplyForWait, then waitForReply): it reads the reply from
//   the socket itself, so nothing runs on the queue for it and no thread
//   hands it over. Never wait on the connection's own queue.
//
//   auto* c = new GXConnection("com.zarvo.geofixd.registration", queue);
//   c->setHandlerForMessage("kGXConnectionMessageLocation", [](auto m) { ... });
//   c->setInvalidationHandler([] { ... });
//   c->sendMessage(std::make_shared<GXConnectionMessage>("kGXConnectionMessageRegistration", info));
//   c->destroy();
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ipc/PeerCredentials.h"
#include "platform/ipc/StreamConnection.h"

class GXConnectionMessage;

namespace plat {
class SerialQueue;
}
using GXConnectionMessageHandler = std::function<void(std::shared_ptr<GXConnectionMessage>)>;

// The peer's identity as pinned when the connection was made.
using GXAuditToken = plat::ipc::PeerCredentials;

class GXConnection {
 public:
  GXConnection(const std::string& serviceName, std::shared_ptr<plat::SerialQueue> queue);
  GXConnection(std::shared_ptr<plat::ipc::StreamConnection> accepted, std::shared_ptr<plat::SerialQueue> queue);
  ~GXConnection();
  GXConnection(const GXConnection&) = delete;
  GXConnection& operator=(const GXConnection&) = delete;

  // Replaces the handler of `name`; an empty handler removes it.
  void setHandlerForMessage(const std::string& name, GXConnectionMessageHandler handler);
  void setDefaultMessageHandler(GXConnectionMessageHandler handler);
  void setInterruptionHandler(std::function<void()> handler);
  void setInvalidationHandler(std::function<void()> handler);

  // True when the message was handed to the channel.
  bool sendMessage(const std::shared_ptr<GXConnectionMessage>& message);
  // The reply handler runs on the queue once: with the reply, or with an
  // empty pointer for an error reply, a message that cannot be sent, or
  // when the connection ends first.
  bool sendMessageWithReply(const std::shared_ptr<GXConnectionMessage>& message, GXConnectionMessageHandler reply);
  // The synchronous form: sends with a reply request whose reply the calling
  // thread then waits for (waitForReply). Null when the message was not
  // handed to the channel.
  std::unique_ptr<plat::ipc::StreamConnection::ReplyWait> sendMessageWithReplyForWait(
      const std::shared_ptr<GXConnectionMessage>& message);
  // nullopt when `seconds` pass first; else the reply, or an empty pointer
  // for an error reply or when the connection ended (as the reply handler
  // of sendMessageWithReply would get it). The connection may be destroyed
  // meanwhile.
  static std::optional<std::shared_ptr<GXConnectionMessage>> waitForReply(
      plat::ipc::StreamConnection::ReplyWait& wait, double seconds);

  // -1 when the peer is unknown (failed connect).
  pid_t getPid() const;
  // The default token (pid -1, no pidfd) when the peer is unknown.
  GXAuditToken getAuditToken() const;

  void destroy();

 private:
  struct Handlers;
  bool sendMessageInternal(const std::shared_ptr<GXConnectionMessage>& message, GXConnectionMessageHandler reply);
  void setEventHandler();
  void handleMessage(const std::shared_ptr<GXConnectionMessage>& message);

  std::shared_ptr<plat::ipc::StreamConnection> connection_;
  std::shared_ptr<plat::SerialQueue> queue_;
  std::shared_ptr<Handlers> handlers_;
  std::function<void()> deactivate_;
};
