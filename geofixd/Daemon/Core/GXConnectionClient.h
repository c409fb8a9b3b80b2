// GXConnectionClient: the client end of the daemon's named channel, kept
// alive across daemon restarts.
//
// Contract:
// - Connecting, reconnecting and the handler table change on the client's
//   own serial queue ("com.zarvo.Geofixer.ConnectionClient.%p"); handler
//   setters may be called from any thread and hop onto it synchronously.
//   Sends, the cached and the last-received stores are guarded by locks
//   instead, so a send goes straight to the channel from the calling thread
//   (no hop), in the order the calls return.
// - Messages, replies and the owner's handlers run on the caller queue, in
//   arrival order. A received message is recorded (getLastMessage) before
//   the owner's handler sees it. The synchronous form
//   (sendMessageWithReplyAndWait) is the exception: its reply goes only to
//   the waiting thread, which reads it from the socket itself.
// - Handlers survive reconnection. Messages sent with cache = true are kept
//   (one per name, the last one) and sent again after every reconnection,
//   the registration message first, then the others in name order.
// - Reconnect rule: when the connection becomes invalid (the daemon went
//   away) it is dropped; a new one is made only when the daemon posts the
//   system-wide notification named after the service. That notification is
//   delivered by the main run loop, which must run for reconnection.
// - The destructor stops all deliveries: no owner handler starts after it.
//   Never destroy the client from its own client queue.
//
//   GXConnectionClient client("com.zarvo.geofixd.registration", queue, "kGXConnectionMessageRegistration");
//   client.setHandlerForMessage("kGXConnectionMessageLocation", [](auto m) { ... });
//   client.sendMessage(std::make_shared<GXConnectionMessage>("kGXConnectionMessageRegistration", info), true);
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>

#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Shared/GXNameValuePair.h"

class GXConnectionMessage;

namespace plat {
class SerialQueue;
}

class GXConnectionClient {
 public:
  GXConnectionClient(const std::string& serviceName, std::shared_ptr<plat::SerialQueue> callerQueue,
                     const std::string& registrationMessageName);
  ~GXConnectionClient();
  GXConnectionClient(const GXConnectionClient&) = delete;
  GXConnectionClient& operator=(const GXConnectionClient&) = delete;

  // An empty handler removes the name.
  void setHandlerForMessage(const std::string& name, GXConnectionMessageHandler handler);
  void setDefaultMessageHandler(GXConnectionMessageHandler handler);
  void setInterruptionHandler(std::function<void()> handler);

  // True when the message was handed to a live connection.
  bool sendMessage(const std::shared_ptr<GXConnectionMessage>& message, bool cache);
  // Disconnected: the reply handler runs at once with an empty pointer and
  // the result is false.
  bool sendMessageWithReply(const std::shared_ptr<GXConnectionMessage>& message, GXConnectionMessageHandler reply);
  // Sends with a reply request and waits for the reply on the calling
  // thread, at most `seconds`: nullopt on time-out; else the reply, or an
  // empty pointer for an error reply, a connection that ended, or at once
  // when disconnected. Never on the caller queue.
  std::optional<std::shared_ptr<GXConnectionMessage>> sendMessageWithReplyAndWait(
      const std::shared_ptr<GXConnectionMessage>& message, double seconds);

  bool getLastMessage(const std::string& name, GXNameValuePair& out);
  void clearLastMessage(const std::string& name);

  // True while a connection exists (it may still turn out invalid).
  bool isConnected();

 private:
  void onQueue(const std::function<void()>& work);
  GXConnectionMessageHandler wrap(GXConnectionMessageHandler handler);
  void createConnection();
  void destroyConnection();
  void handleDaemonStart(const std::string& name);
  void sendCachedMessages();
  void setHandlerForMessage_onQueue(const std::string& name, GXConnectionMessageHandler handler);
  bool sendMessage_onQueue(const std::shared_ptr<GXConnectionMessage>& message, bool cache);
  struct Received;
  static void recordMessage(Received& received, const std::shared_ptr<GXConnectionMessage>& message);

  std::string serviceName_;
  std::shared_ptr<plat::SerialQueue> callerQueue_;
  std::shared_ptr<plat::SerialQueue> clientQueue_;
  // Guards connection_ and cachedMessages_; held while a connection is made,
  // so a send never slips between a reconnection and its cached messages.
  std::mutex stateMutex_;
  GXConnection* connection_ = nullptr;
  GXNameValuePair cachedMessages_;
  // Shared with the wrapped handlers, which may still run while the client
  // goes away.
  struct Received {
    std::mutex mutex;
    GXNameValuePair messages;
  };
  std::shared_ptr<Received> received_ = std::make_shared<Received>();
  std::string registrationMessageName_;
  std::shared_ptr<std::atomic<bool>> valid_;
  std::map<std::string, GXConnectionMessageHandler> handlers_;
  GXConnectionMessageHandler defaultHandler_;
  std::function<void()> interruptionHandler_;
  std::function<void()> ownerInterruptionHandler_;
  uint64_t notificationToken_ = 0;
};
