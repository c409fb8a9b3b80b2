// GXConnectionServer: serves a named client channel and turns each accepted
// connection into a GXConnection.
//
// The connect handler runs on the server's queue with every new
// GXConnection; its receiver owns it and ends it with
// GXConnection::destroy(). When that connection becomes invalid (the peer
// closed or reset it) the disconnect handler runs on the queue with the same
// pointer. A server that cannot listen (another instance serves the name, a
// refused name) logs "Couldn't create NMQ service\n" and accepts nothing.
// Lives as long as its owner; the destructor stops listening and removes the
// socket; connections already handed out stay the owner's.
//
//   GXConnectionServer server("com.zarvo.geofixd.registration", silo->queue(),
//       [](GXConnection* c) { sessions.add(c); },
//       [](GXConnection* c) { sessions.remove(c); c->destroy(); });
#pragma once

#include <functional>
#include <memory>
#include <string>

class GXConnection;

namespace plat {
class SerialQueue;
}
namespace plat::ipc {
class StreamListener;
}

using GXConnectionServerConnectHandler = std::function<void(GXConnection*)>;
using GXConnectionServerDisconnectHandler = std::function<void(GXConnection*)>;

class GXConnectionServer {
 public:
  GXConnectionServer(const std::string& serviceName, std::shared_ptr<plat::SerialQueue> queue,
                     GXConnectionServerConnectHandler connectHandler,
                     GXConnectionServerDisconnectHandler disconnectHandler);
  ~GXConnectionServer();
  GXConnectionServer(const GXConnectionServer&) = delete;
  GXConnectionServer& operator=(const GXConnectionServer&) = delete;

  // True while the listener serves the name.
  bool isListening() const { return listener_ != nullptr; }

 private:

  std::shared_ptr<plat::SerialQueue> queue_;
  std::shared_ptr<plat::ipc::StreamListener> listener_;
  std::shared_ptr<GXConnectionServerConnectHandler> connectHandler_;
  std::shared_ptr<GXConnectionServerDisconnectHandler> disconnectHandler_;
};
