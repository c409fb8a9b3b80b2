// plat::app::ControlServer: the application's control socket.
//
// A Unix stream socket <root>/run/<bundle identifier>.control, mode 0600,
// through which a person or a test drives the running application (the
// wire is ControlRequest.h). One instance per root: claim() refuses while a
// live socket answers ("another instance runs") and replaces the dead socket
// of an instance that was killed.
//
// Guarantees:
// - Every connection is served by the process's reactor (Reactor.h): reads
//   and writes run on its I/O thread, no thread per connection.
// - Only peers of the uid the application runs as are served; any other peer
//   is closed at once (the socket can subscribe, play and answer alerts).
// - Requests of one connection are handled one at a time, in order: the next
//   line is read once the reply to the previous one is written. A line that
//   is not a request gets an error reply and the connection stays; a line
//   longer than ControlRequest::kMaxLineBytes closes it.
// - Command handlers run on the main queue; they answer through their Reply
//   (once; later calls are ignored; a reply never given leaves the
//   connection waiting).
//
//   auto server = plat::app::ControlServer::claim("com.zarvo.podcasts.control");
//   plat::app::ControlServer::registerCommand("status", [](const ValueRef& args, Reply reply) { ... });
//   (*server)->start();
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::app {

class ControlServer {
 public:
  using Reply = std::function<void(StatusOr<ValueRef> result)>;
  using Handler = std::function<void(const ValueRef& args, Reply reply)>;

  // "<identifier>.control".
  static std::string socketName(const std::string& bundleIdentifier);

  // Claims the socket without serving it yet. AlreadyExists when another
  // instance runs.
  static StatusOr<std::unique_ptr<ControlServer>> claim(const std::string& socketName);

  // Adds a command for every server of the process; a later registration of
  // the same name replaces the earlier one. Thread-safe.
  static void registerCommand(const std::string& name, Handler handler);

  // For a command that takes no arguments: true when `args` holds none,
  // otherwise false with `usage` replied as an invalid argument (a mistyped
  // call does nothing).
  static bool noArguments(const ValueRef& args, const char* usage, const Reply& reply);

  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Starts accepting on the reactor.
  void start();
  // Stops accepting, lets replies already being written finish (for a short
  // while), closes every connection and removes the socket.
  void stop();
  const std::string& path() const;

  struct Impl;
  explicit ControlServer(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace plat::app
