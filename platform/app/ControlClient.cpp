/*
 * Sends one command to a running instance over its Unix socket and prints what comes back. run()
 * takes the command name from argv[1], passes the arguments through that command's filter, hands
 * them to send(), and lets a result hook replace the value before it is printed. send() makes one
 * blocking exchange and closes its descriptor on each way out. Filters and hooks sit in two
 * process-wide maps without a lock, so they are to be registered before run() starts.
 */
#include "platform/app/ControlClient.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "platform/app/ControlRequest.h"
#include "platform/ipc/PeerCredentials.h"
#include "platform/ipc/StreamListener.h"
#include "platform/json/Json.h"

namespace plat::app {

namespace {

// Built on first use, so a registration made while other static objects are being constructed
// still finds a live map.
std::map<std::string, ControlClient::ArgumentFilter>& filters() {
  static std::map<std::string, ControlClient::ArgumentFilter> table;
  return table;
}

std::map<std::string, ControlClient::ResultHook>& resultHooks() {
  static std::map<std::string, ControlClient::ResultHook> table;
  return table;
}

}  // namespace

void ControlClient::setResultHook(const std::string& command, ResultHook hook) {
  resultHooks()[command] = std::move(hook);
}

void ControlClient::setArgumentFilter(const std::string& command, ArgumentFilter filter) {
  filters()[command] = std::move(filter);
}

// "--status" is an invocation; "-s" and a bare "--" are not. The argc test comes first because
// argv[1] is null when there are no arguments.
bool ControlClient::isInvocation(int argc, char** argv) {
  return argc >= 2 && std::strncmp(argv[1], "--", 2) == 0 && argv[1][2] != '\0';
}

StatusOr<ValueRef> ControlClient::send(const std::string& socketName, const std::string& command,
                                       const std::vector<std::string>& args) {
  auto socketPath = ipc::StreamListener::socketPath(socketName);
  if (!socketPath.ok()) return std::move(socketPath).status();
  const std::string& path = *socketPath;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errnoStatus(errno, "socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed address supplies the NUL after the path, so the path must be shorter than sun_path.
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Kept before close(), which may set errno itself.
    const int err = errno;
    ::close(fd);
    // ENOENT means there is no socket file, ECONNREFUSED that a file is there but nobody listens
    // on it. Both count as no instance.
    if (err == ENOENT || err == ECONNREFUSED) return unavailableError("no instance is running (" + path + ")");
    return errnoStatus(err, "cannot connect to " + path);
  }
  // Commands and alert answers go only to an instance of our own user: the
  // server serves no one else, so any other peer is not ours.
  auto peer = ipc::PeerCredentials::fromSocket(fd);
  if (!peer.ok() || peer->uid() != ::geteuid()) {
    ::close(fd);
    if (!peer.ok()) return permissionDeniedError(path + ": " + peer.status().message());
    return permissionDeniedError("refusing " + path + ": it is served by uid " + std::to_string(peer->uid()) +
                                 ", not by uid " + std::to_string(::geteuid()));
  }
  ControlRequest request;
  request.id = Value::int64(1);
  request.command = command;
  request.args = Value::array();
  for (const auto& a : args) {
    ValueRef text = Value::string(a);
    // The whole request is built before the first byte is sent, so a refused argument leaves the
    // instance with no partial line.
    if (!text) {
      ::close(fd);
      return invalidArgumentError("an argument is not UTF-8");
    }
    request.args->append(text);
  }
  const std::string line = request.encode();
  for (size_t sent = 0; sent < line.size();) {
    // MSG_NOSIGNAL turns a peer that has gone into an EPIPE error; otherwise SIGPIPE would end the
    // process without a message. A short send goes round the loop again from the first unsent
    // byte.
    ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      return errnoStatus(err, "cannot send the request");
    }
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of stream and read errors are not told apart here: the search for the line end below
    // decides whether a reply arrived.
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
    if (reply.find('\n') != std::string::npos) break;
    // Tested after the append, so the text can pass the cap by at most one buffer, and a line end
    // inside that last block still counts.
    if (reply.size() > kMaxReplyBytes) break;
  }
  ::close(fd);
  const size_t end = reply.find('\n');
  if (end == std::string::npos) return unavailableError("the application ended the connection without a reply");
  StatusOr<ValueRef> parsed = json::parse(std::string_view(reply).substr(0, end));
  if (!parsed.ok()) return dataLossError("unreadable reply: " + parsed.status().message());
  ValueRef root = *std::move(parsed);
  if (!root->is(Kind::Dictionary)) return dataLossError("unreadable reply: ");
  ValueRef ok = root->entry("ok");
  if (!ok || !ok->is(Kind::Boolean)) return dataLossError("unreadable reply");
  if (!ok->boolValue()) {
    ValueRef why = root->entry("error");
    return unknownError(why && why->is(Kind::String) ? why->str() : "failed");
  }
  ValueRef result = root->entry("result");
  // A missing result becomes a Null value, so a successful reply holds an object that run() can
  // dereference.
  return result ? result : Value::null();
}

int ControlClient::run(const std::string& socketName, int argc, char** argv) {
  // Needs isInvocation() to have been true: "--echo" plus 2 gives "echo".
  const std::string command = argv[1] + 2;
  std::vector<std::string> args(argv + 2, argv + argc);
  // The filter may consume or rewrite args, while the result hook is promised what the command
  // line gave.
  const std::vector<std::string> given = args;
  if (auto filter = filters().find(command); filter != filters().end()) {
    auto filtered = filter->second(socketName, std::move(args));
    if (!filtered.ok()) {
      std::fprintf(stderr, "%s\n", filtered.status().message().c_str());
      return 1;
    }
    args = *std::move(filtered);
  }
  auto result = send(socketName, command, args);
  if (!result.ok()) {
    std::fprintf(stderr, "%s\n", result.status().message().c_str());
    return 1;
  }
  ValueRef value = *std::move(result);
  if (auto hook = resultHooks().find(command); hook != resultHooks().end()) {
    auto shown = hook->second(value, given);
    if (!shown.ok()) {
      std::fprintf(stderr, "%s\n", shown.status().message().c_str());
      return 1;
    }
    // A hook may answer a null reference; as a Null value it prints nothing below.
    value = *shown ? *std::move(shown) : Value::null();
  }
  if (value->is(Kind::String)) {
    std::printf("%s\n", value->str().c_str());
  } else if (!value->is(Kind::Null)) {
    std::string text;
    json::write(*value, text, true);
    std::printf("%s\n", text.c_str());
  }
  // A result that did not reach standard output (a full disk, a closed pipe)
  // was not delivered: the command has failed for its caller.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "cannot write the result: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace plat::app
