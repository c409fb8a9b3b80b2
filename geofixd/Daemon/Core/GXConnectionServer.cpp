/*
 * Listens on a service name and wraps accepted streams in GXConnection objects. The constructor
 * does the whole set-up: it moves both handlers into shared storage, then gives the listener a
 * callback that wraps the stream, arms its invalidation handler and passes the raw pointer on. The
 * destructor touches the listener alone, not the connections.
 */
#include "geofixd/Daemon/Core/GXConnectionServer.h"

#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/StreamConnection.h"
#include "platform/ipc/StreamListener.h"

GXConnectionServer::GXConnectionServer(const std::string& serviceName, std::shared_ptr<plat::SerialQueue> queue,
                                       GXConnectionServerConnectHandler connectHandler,
                                       GXConnectionServerDisconnectHandler disconnectHandler)
    : queue_(std::move(queue)),
      connectHandler_(std::make_shared<GXConnectionServerConnectHandler>(std::move(connectHandler))),
      disconnectHandler_(std::make_shared<GXConnectionServerDisconnectHandler>(std::move(disconnectHandler))) {
  plat::Status why;
  // The listener's handlers hold the server's handler blocks, not the server:
  // a connection queued while the server goes away still finds them.
  auto connect = connectHandler_;
  auto disconnect = disconnectHandler_;
  auto queueRef = queue_;
  if (queue_) {
    auto listener = plat::ipc::StreamListener::create(
        serviceName, queue_,
        [connect, disconnect, queueRef](std::shared_ptr<plat::ipc::StreamConnection> accepted) {
          auto* connection = new GXConnection(std::move(accepted), queueRef);
          // Armed before the connect handler sees the pointer, so an early disconnect already has
          // somewhere to go.
          connection->setInvalidationHandler([disconnect, connection] {
            if (*disconnect) (*disconnect)(connection);
          });
          if (*connect) {
            (*connect)(connection);
          } else {
            // With no connect handler nobody would take over the raw pointer, so it is ended here.
            connection->destroy();
          }
        },
        [](const std::string& description) { GXLOG_ERROR("Got error: %s\n", description.c_str()); });
    if (listener.ok()) {
      listener_ = std::move(*listener);
    } else {
      why = listener.status();
    }
  }
  // A null queue also lands here: no listener was attempted and there is no status text to add.
  if (!listener_) {
    GXLOG_ERROR("Couldn't create NMQ service\n");
    if (!why.ok()) GXLOG_ERROR("%s: %s\n", serviceName.c_str(), why.message().c_str());
  }
}

GXConnectionServer::~GXConnectionServer() {
  if (listener_) listener_->cancel();
  listener_.reset();
}
