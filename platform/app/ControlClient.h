// plat::app::ControlClient: the command-line side of the control socket.
//
// `<program> --<command> [args...]` sends {"id":1,"command":...,"args":[...]}
// to the running instance's socket and prints the reply: a text result as it
// is, any other result as indented JSON; an error on standard error. Only a
// socket served by our own uid is spoken to (nothing is sent to another).
// Exit status 0 for a result, 1 for an error reply, no running instance, a
// socket served by another uid, a connection that ended without a reply, or
// a result that could not be written. Blocking I/O: the client is a process
// of its own doing one thing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::app {

class ControlClient {
 public:
  // The longest reply line the client reads.
  static constexpr size_t kMaxReplyBytes = size_t{16} << 20;

  // Whether the arguments ask for the client ("--" and a name as argv[1]).
  static bool isInvocation(int argc, char** argv);
  // Runs the client; the process's exit status.
  static int run(const std::string& socketName, int argc, char** argv);

  // One request; the reply's result, or why there is none.
  static StatusOr<ValueRef> send(const std::string& socketName, const std::string& command,
                                 const std::vector<std::string>& args);

  // A command's own step in the client, before its request is sent: turns
  // the command line's arguments into those sent (it may ask the instance
  // first, or read what must not be on a command line from the terminal).
  // An error is printed and ends the client with status 1.
  using ArgumentFilter =
      std::function<StatusOr<std::vector<std::string>>(const std::string& socketName, std::vector<std::string> args)>;
  static void setArgumentFilter(const std::string& command, ArgumentFilter filter);

  // A command's own step after its reply: takes the result and the
  // arguments the command line gave and answers what is printed (a null
  // value prints nothing), for instance writing bytes the reply carries to
  // a file the person named, so the instance never opens a client's path.
  // An error is printed and ends the client with status 1.
  using ResultHook = std::function<StatusOr<ValueRef>(const ValueRef& result, const std::vector<std::string>& args)>;
  static void setResultHook(const std::string& command, ResultHook hook);
};

}  // namespace plat::app
