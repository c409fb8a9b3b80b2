#include "geofixd/Daemon/Core/GXConnectionClient.h"

#include <cstdio>
#include <vector>

#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/SystemNotificationCenter.h"

namespace {

std::string queueLabel(const char* format, const void* client) {
  char label[128];
  std::snprintf(label, sizeof label, format, client);
  return label;
}

}  // namespace

GXConnectionClient::GXConnectionClient(const std::string& serviceName, std::shared_ptr<plat::SerialQueue> callerQueue,
                                       const std::string& registrationMessageName)
    : serviceName_(serviceName),
      callerQueue_(std::move(callerQueue)),
      clientQueue_(plat::SerialQueue::create(queueLabel("com.zarvo.Geofixer.ConnectionClient.%p", this))),
      registrationMessageName_(registrationMessageName),
      valid_(std::make_shared<std::atomic<bool>>(true)) {
  GXASSERT(callerQueue_ != nullptr);
  // The observer outlives nothing: it reaches the client only through a
  // client-queue task that checks the valid flag first.
  auto valid = valid_;
  auto queue = clientQueue_;
  notificationToken_ = plat::SystemNotificationCenter::shared().addObserver(
      serviceName_, [this, valid, queue](const std::string& name) {
        if (!*valid) return;
        GXLOG("Generic", kGXLogStatus, "received daemon start notification for service %s\n", name.c_str());
        queue->async([this, valid] {
          if (*valid) handleDaemonStart(serviceName_);
        });
      });
  interruptionHandler_ = [this, valid, queue] {
    if (!*valid) return;
    std::function<void()> owner;
    queue->sync([&] {
      if (*valid) owner = ownerInterruptionHandler_;
    });
    if (owner) owner();
    queue->sync([this, valid] {
      if (!*valid) return;
      std::lock_guard<std::mutex> lock(stateMutex_);
      sendCachedMessages();
    });
  };
  onQueue([this] { createConnection(); });
}

GXConnectionClient::~GXConnectionClient() {
  plat::SystemNotificationCenter::shared().removeObserver(notificationToken_);
  onQueue([this] {
    destroyConnection();
    handlers_.clear();
    defaultHandler_ = nullptr;
    ownerInterruptionHandler_ = nullptr;
    *valid_ = false;
    interruptionHandler_ = nullptr;
  });
}

void GXConnectionClient::onQueue(const std::function<void()>& work) {
  if (clientQueue_->isCurrent()) {
    work();
  } else {
    clientQueue_->sync(work);
  }
}

GXConnectionMessageHandler GXConnectionClient::wrap(GXConnectionMessageHandler handler) {
  auto valid = valid_;
  auto received = received_;
  return [valid, received, handler](std::shared_ptr<GXConnectionMessage> message) {
    if (!*valid) return;
    recordMessage(*received, message);
    if (*valid) handler(message);
  };
}

void GXConnectionClient::recordMessage(Received& received, const std::shared_ptr<GXConnectionMessage>& message) {
  if (!message) return;
  GXNameValuePair pair;
  message->getNameValuePair(pair);
  std::lock_guard<std::mutex> lock(received.mutex);
  received.messages.set(message->getName(), pair);
}

void GXConnectionClient::createConnection() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (connection_) return;
  GXLOG("Generic", kGXLogStatus, "Creating connection\n");
  connection_ = new GXConnection(serviceName_, callerQueue_);
  for (const auto& [name, handler] : handlers_) connection_->setHandlerForMessage(name, handler);
  if (defaultHandler_) connection_->setDefaultMessageHandler(defaultHandler_);
  connection_->setInterruptionHandler(interruptionHandler_);
  auto valid = valid_;
  auto queue = clientQueue_;
  GXConnection* made = connection_;
  connection_->setInvalidationHandler([this, valid, queue, made] {
    if (!*valid) return;
    queue->sync([this, valid, made] {
      if (!*valid) return;
      bool current;
      {
        std::lock_guard<std::mutex> lock(stateMutex_);
        current = connection_ == made;
      }
      if (current) destroyConnection();
    });
  });
  sendCachedMessages();
}

void GXConnectionClient::destroyConnection() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (!connection_) return;
  GXLOG("Generic", kGXLogStatus, "Destroying connection\n");
  connection_->destroy();
  connection_ = nullptr;
}

void GXConnectionClient::handleDaemonStart(const std::string&) { createConnection(); }

void GXConnectionClient::sendCachedMessages() {
  GXLOG("Generic", kGXLogStatus, "Sending cached messages to daemon\n");
  if (!connection_) return;
  if (!registrationMessageName_.empty()) {
    GXNameValuePair registration;
    if (cachedMessages_.get(registrationMessageName_, registration, -1)) {
      connection_->sendMessage(std::make_shared<GXConnectionMessage>(registrationMessageName_, registration));
    } else {
      GXLOG("Generic", kGXLogWarning, "No cached registration message\n");
    }
  }
  std::vector<std::string> names;
  cachedMessages_.getKeys(names);
  for (const auto& name : names) {
    if (name == registrationMessageName_) continue;
    GXNameValuePair pair;
    if (cachedMessages_.get(name, pair, -1))
      connection_->sendMessage(std::make_shared<GXConnectionMessage>(name, pair));
  }
}

void GXConnectionClient::setHandlerForMessage(const std::string& name, GXConnectionMessageHandler handler) {
  onQueue([&] { setHandlerForMessage_onQueue(name, std::move(handler)); });
}

void GXConnectionClient::setHandlerForMessage_onQueue(const std::string& name, GXConnectionMessageHandler handler) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (!handler) {
    handlers_.erase(name);
    if (connection_) connection_->setHandlerForMessage(name, nullptr);
    return;
  }
  GXLOG("Generic", kGXLogStatus, "Setting handler for message %s\n", name.c_str());
  GXConnectionMessageHandler wrapped = wrap(std::move(handler));
  handlers_[name] = wrapped;
  if (connection_) connection_->setHandlerForMessage(name, wrapped);
}

void GXConnectionClient::setDefaultMessageHandler(GXConnectionMessageHandler handler) {
  onQueue([&] {
    std::lock_guard<std::mutex> lock(stateMutex_);
    defaultHandler_ = handler ? wrap(std::move(handler)) : nullptr;
    if (connection_) connection_->setDefaultMessageHandler(defaultHandler_);
  });
}

void GXConnectionClient::setInterruptionHandler(std::function<void()> handler) {
  onQueue([&] { ownerInterruptionHandler_ = std::move(handler); });
}

bool GXConnectionClient::sendMessage(const std::shared_ptr<GXConnectionMessage>& message, bool cache) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return sendMessage_onQueue(message, cache);
}

bool GXConnectionClient::sendMessage_onQueue(const std::shared_ptr<GXConnectionMessage>& message, bool cache) {
  if (!message) return false;
  const std::string& name = message->getName();
  if (cache) {
    GXNameValuePair pair;
    message->getNameValuePair(pair);
    cachedMessages_.set(name, pair);
  } else if (cachedMessages_.hasKey(name)) {
    cachedMessages_.remove(name, -1);
    GXLOG_ERROR("Sending an un-cached message without first clearing the previously cached value\n");
  }
  // Handed over only when the connection took it (not when it cannot be
  // framed, or the connection is already closing).
  return connection_ && connection_->sendMessage(message);
}

bool GXConnectionClient::sendMessageWithReply(const std::shared_ptr<GXConnectionMessage>& message,
                                              GXConnectionMessageHandler reply) {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (connection_) return connection_->sendMessageWithReply(message, std::move(reply));
  }
  if (reply) reply(nullptr);
  return false;
}

std::optional<std::shared_ptr<GXConnectionMessage>> GXConnectionClient::sendMessageWithReplyAndWait(
    const std::shared_ptr<GXConnectionMessage>& message, double seconds) {
  std::unique_ptr<plat::ipc::StreamConnection::ReplyWait> wait;
  {
    // Sent under the lock, in order with every other send; waited for
    // without it.
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (connection_) wait = connection_->sendMessageWithReplyForWait(message);
  }
  if (!wait) return std::shared_ptr<GXConnectionMessage>();
  return GXConnection::waitForReply(*wait, seconds);
}

bool GXConnectionClient::getLastMessage(const std::string& name, GXNameValuePair& out) {
  bool found = false;
  std::lock_guard<std::mutex> lock(received_->mutex);
  found = received_->messages.get(name, out, -1);
  return found;
}

void GXConnectionClient::clearLastMessage(const std::string& name) {
  std::lock_guard<std::mutex> lock(received_->mutex);
  received_->messages.remove(name, -1);
}

bool GXConnectionClient::isConnected() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return connection_ != nullptr;
}
