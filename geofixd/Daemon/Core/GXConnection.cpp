#include "geofixd/Daemon/Core/GXConnection.h"

#include <atomic>
#include <chrono>

#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/StreamConnection.h"

// The handler table and blocks, shared with the event handler: events that
// are still queued after destroy() find them (and the cleared "active" flag)
// even once the GXConnection itself is gone.
struct GXConnection::Handlers {
  std::mutex mutex;
  std::map<std::string, GXConnectionMessageHandler> byName;
  GXConnectionMessageHandler defaultHandler;
  std::function<void()> interruption;
  std::function<void()> invalidation;
  std::atomic<bool> active{true};
  // Invalidation is a state: a handler installed after it happened (the
  // owner sets its handlers on another queue) still learns of it.
  bool invalidated = false;

  void dispatch(const std::shared_ptr<GXConnectionMessage>& message) {
    GXConnectionMessageHandler handler;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = byName.find(message->getName());
      handler = it != byName.end() ? it->second : defaultHandler;
    }
    if (!handler) {
      GXLOG("Generic", kGXLogWarning, "Unhandled message %s\n", message->getName().c_str());
      return;
    }
    handler(message);
  }
};

GXConnection::GXConnection(const std::string& serviceName, std::shared_ptr<plat::SerialQueue> queue)
    : GXConnection(plat::ipc::StreamConnection::connect(serviceName), std::move(queue)) {}

GXConnection::GXConnection(std::shared_ptr<plat::ipc::StreamConnection> accepted,
                           std::shared_ptr<plat::SerialQueue> queue)
    : connection_(std::move(accepted)), queue_(std::move(queue)), handlers_(std::make_shared<Handlers>()) {
  GXASSERT(connection_ && queue_);
  setEventHandler();
}

GXConnection::~GXConnection() { GXASSERT(!connection_ && !queue_ && !deactivate_); }

void GXConnection::setEventHandler() {
  auto handlers = handlers_;
  std::weak_ptr<plat::ipc::StreamConnection> weak = connection_;
  deactivate_ = [handlers] { handlers->active = false; };
  connection_->activate(queue_, [handlers, weak](plat::ipc::StreamConnection::Event& event) {
    if (!handlers->active) return;
    // Which peer sent what was refused.
    auto peerPid = [&weak] {
      std::shared_ptr<plat::ipc::StreamConnection> connection = weak.lock();
      return connection && connection->peer() ? static_cast<int>(connection->peer()->pid()) : -1;
    };
    switch (event.type) {
      case plat::ipc::StreamConnection::Event::Type::kMessage: {
        // The frame is ours: its info moves into the message. Only a message
        // that asks for a reply keeps the connection.
        const bool wantsReply = event.frame.kind == plat::ipc::FrameKind::kMessageWantsReply;
        handlers->dispatch(std::make_shared<GXConnectionMessage>(std::move(event.frame),
                                                                 wantsReply ? weak.lock() : nullptr));
        break;
      }
      case plat::ipc::StreamConnection::Event::Type::kProtocolError:
        // The reason may quote the frame (a stray reply's name): peer text.
        GXLOG_ERROR("Dropped a frame from the peer, pid %d: %s\n", peerPid(), GXLogBounded(event.error).c_str());
        break;
      case plat::ipc::StreamConnection::Event::Type::kInvalidated: {
        if (!event.error.empty())
          GXLOG_ERROR("Closed the connection of pid %d: %s\n", peerPid(), GXLogBounded(event.error).c_str());
        GXLOG("Generic", kGXLogWarning, "Location connection invalid!\n");
        std::function<void()> h;
        {
          std::lock_guard<std::mutex> lock(handlers->mutex);
          handlers->invalidated = true;
          h = handlers->invalidation;
        }
        if (h) h();
        break;
      }
    }
  });
}

void GXConnection::setHandlerForMessage(const std::string& name, GXConnectionMessageHandler handler) {
  std::lock_guard<std::mutex> lock(handlers_->mutex);
  handlers_->byName.erase(name);
  if (handler) handlers_->byName.emplace(name, std::move(handler));
}

void GXConnection::setDefaultMessageHandler(GXConnectionMessageHandler handler) {
  std::lock_guard<std::mutex> lock(handlers_->mutex);
  handlers_->defaultHandler = std::move(handler);
}

void GXConnection::setInterruptionHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(handlers_->mutex);
  handlers_->interruption = std::move(handler);
}

void GXConnection::setInvalidationHandler(std::function<void()> handler) {
  bool late = false;
  {
    std::lock_guard<std::mutex> lock(handlers_->mutex);
    handlers_->invalidation = handler;
    late = handlers_->invalidated && handler;
  }
  if (late && queue_) {
    auto handlers = handlers_;
    queue_->async([handlers, handler] {
      if (handlers->active) handler();
    });
  }
}

bool GXConnection::sendMessage(const std::shared_ptr<GXConnectionMessage>& message) {
  // The frame is the message's own, encoded once for every connection it
  // goes to.
  const std::vector<uint8_t>* frame = message ? message->frame() : nullptr;
  if (!frame) {
    GXLOG_ERROR("Couldn't create NMQ message\n");
    return false;
  }
  return connection_ && connection_->sendFrame(*frame);
}

bool GXConnection::sendMessageWithReply(const std::shared_ptr<GXConnectionMessage>& message,
                                        GXConnectionMessageHandler reply) {
  return sendMessageInternal(message, std::move(reply));
}

namespace {

// The info bytes of a message the frame encoder takes (null: no info), or
// false with the record when it would refuse it; checked without encoding
// twice.
bool frameable(const std::shared_ptr<GXConnectionMessage>& message, const std::vector<uint8_t>*& bytes) {
  bytes = message ? message->infoBytes() : nullptr;
  const std::string* name = message ? &message->getName() : nullptr;
  const bool encodable = name && name->find('\0') == std::string::npos && plat::Value::isValidUtf8(*name) &&
                         name->size() <= plat::ipc::kMaxFrameBody &&
                         (!bytes || bytes->size() <= plat::ipc::kMaxFrameBody - name->size());
  if (!encodable) GXLOG_ERROR("Couldn't create NMQ message\n");
  return encodable;
}

}  // namespace

std::unique_ptr<plat::ipc::StreamConnection::ReplyWait> GXConnection::sendMessageWithReplyForWait(
    const std::shared_ptr<GXConnectionMessage>& message) {
  const std::vector<uint8_t>* bytes = nullptr;
  if (!frameable(message, bytes) || !connection_) return nullptr;
  return connection_->sendWithReplyForWait(message->getName(), bytes);
}

std::optional<std::shared_ptr<GXConnectionMessage>> GXConnection::waitForReply(
    plat::ipc::StreamConnection::ReplyWait& wait, double seconds) {
  // Beyond a few years is forever (and would overflow the clock).
  const auto deadline =
      !(seconds < 1e8) ? std::chrono::steady_clock::time_point::max()
                       : std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                std::chrono::duration<double>(seconds));
  std::optional<plat::ipc::StreamConnection::Reply> answer = wait.wait(deadline);
  if (!answer) return std::nullopt;
  if (!answer->ok) {
    GXLOG_ERROR("Error on message reply (%s)\n", answer->error.c_str());
    return std::shared_ptr<GXConnectionMessage>();
  }
  return std::make_shared<GXConnectionMessage>(std::move(answer->frame), nullptr);
}

bool GXConnection::sendMessageInternal(const std::shared_ptr<GXConnectionMessage>& message,
                                       GXConnectionMessageHandler reply) {
  if (!reply) return sendMessage(message);
  if (!connection_) return false;  // destroyed: no queue to answer on

  auto wrapper = [reply](plat::ipc::StreamConnection::Reply& answer) {
    if (!answer.ok) {
      GXLOG_ERROR("Error on message reply (%s)\n", answer.error.c_str());
      reply(nullptr);
      return;
    }
    // The reply is ours: its info moves into the message.
    reply(std::make_shared<GXConnectionMessage>(std::move(answer.frame), nullptr));
  };
  const std::vector<uint8_t>* bytes = nullptr;
  const bool framed = frameable(message, bytes);
  if (framed && connection_->sendWithReply(message->getName(), bytes, wrapper)) return true;
  // Refused, or the channel is closed: the reply can never come, so answer
  // it empty, on the queue like any reply (a caller waiting for it would
  // otherwise wait for ever).
  queue_->async([wrapper, framed] {
    plat::ipc::StreamConnection::Reply refused;
    refused.error = framed ? "connection closed" : "message not sent";
    wrapper(refused);
  });
  return false;
}

pid_t GXConnection::getPid() const {
  return connection_ && connection_->peer() ? connection_->peer()->pid() : -1;
}

GXAuditToken GXConnection::getAuditToken() const {
  return connection_ && connection_->peer() ? *connection_->peer() : GXAuditToken();
}

void GXConnection::destroy() {
  if (deactivate_) {
    deactivate_();
    deactivate_ = nullptr;
  }
  if (!connection_) {
    if (queue_) {
      auto queue = std::move(queue_);
      queue->async([this] { delete this; });
    } else {
      delete this;
    }
    return;
  }
  // The barrier: what was sent is written first, then the socket closes and
  // the object goes on its queue.
  auto connection = connection_;
  connection->closeWhenFlushed([this] {
    connection_.reset();
    queue_.reset();
    delete this;
  });
}
