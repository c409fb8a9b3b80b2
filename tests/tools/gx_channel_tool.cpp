// Both ends of the named client channel, for the process-level channel test.
//
//   gx_channel_tool serve    serves "com.zarvo.geofixd.registration" under
//                            PLATFORM_ROOT until standard input closes
//   gx_channel_tool client   keeps a client end connected to it until
//                            standard input closes
//
// Events are printed to standard output, one line each; log records go to
// standard error.
//
// Server handlers:
//   "Echo"        the payload back: as the reply when one is asked for, else
//                 as a message of the same name. Admits archived objects of
//                 class "GXTestPoint" only.
//   "SendMe"      sends the message named by "Name" with the payload "Payload"
//   "Ask"         sends "Question" {"v": 1} asking for a reply; prints
//                 "ANSWER <name> <a>" or "ANSWER-EMPTY"
//   "ReplyTwice"  replies twice; prints "SECOND-REPLY true|false"
//   "Close"       ends the connection from the server side
//
// Client: caches "kGXConnectionMessageOther" and then the registration
// message "kGXConnectionMessageRegistration"; prints "GOT Ping <n> last=<n>"
// for each "Ping" (the last-message store already holding it).
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Daemon/Core/GXConnectionClient.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXConnectionServer.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopFdWatch.h"

namespace {

constexpr const char* kService = "com.zarvo.geofixd.registration";

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void waitForStdinToClose() {
  char buffer[256];
  while (::read(0, buffer, sizeof buffer) > 0) {
  }
}

void installServerHandlers(GXConnection* c) {
  c->setHandlerForMessage("Echo", [c](std::shared_ptr<GXConnectionMessage> m) {
    GXNameValuePair payload;
    if (!m->getNameValuePair(payload, {"GXTestPoint"})) {
      say("DROPPED Echo");
      return;
    }
    if (m->expectsReply()) {
      m->sendReply(payload);
    } else {
      c->sendMessage(std::make_shared<GXConnectionMessage>("Echo", payload));
    }
    say("ECHO");
  });
  c->setHandlerForMessage("SendMe", [c](std::shared_ptr<GXConnectionMessage> m) {
    GXNameValuePair request;
    std::string name;
    GXNameValuePair payload;
    if (!m->getNameValuePair(request) || !request.get("Name", name, -1)) return;
    request.get("Payload", payload, -1);
    c->sendMessage(std::make_shared<GXConnectionMessage>(name, payload));
  });
  c->setHandlerForMessage("Ask", [c](std::shared_ptr<GXConnectionMessage>) {
    GXNameValuePair question;
    question.set("v", 1);
    c->sendMessageWithReply(std::make_shared<GXConnectionMessage>("Question", question),
                            [](std::shared_ptr<GXConnectionMessage> answer) {
                              GXNameValuePair payload;
                              int a = 0;
                              if (!answer) {
                                say("ANSWER-EMPTY");
                              } else {
                                answer->getNameValuePair(payload);
                                payload.get("a", a, -1);
                                say("ANSWER %s %d", answer->getName().c_str(), a);
                              }
                            });
  });
  c->setHandlerForMessage("ReplyTwice", [](std::shared_ptr<GXConnectionMessage> m) {
    GXNameValuePair payload;
    payload.set("n", 1);
    m->sendReply(payload);
    say("SECOND-REPLY %s", m->sendReply(payload) ? "true" : "false");
  });
}

int serve() {
  auto queue = plat::SerialQueue::create("gx_channel_tool.server");
  // Live connections, touched only on the queue.
  auto live = std::make_shared<std::set<GXConnection*>>();
  auto end = [live](GXConnection* c) {
    if (live->erase(c)) c->destroy();
  };
  auto server = std::make_unique<GXConnectionServer>(
      kService, queue,
      [live, end](GXConnection* c) {
        const GXAuditToken peer = c->getAuditToken();
        say("CONNECT pid=%d uid=%u exe=%s", static_cast<int>(c->getPid()), static_cast<unsigned>(peer.uid()),
            peer.executablePath().c_str());
        live->insert(c);
        installServerHandlers(c);
        c->setHandlerForMessage("Close", [c, end](std::shared_ptr<GXConnectionMessage>) {
          say("CLOSING");
          end(c);
        });
      },
      [end](GXConnection* c) {
        say("DISCONNECT pid=%d", static_cast<int>(c->getPid()));
        end(c);
      });
  if (!server->isListening()) {
    say("FAILED");
    return 1;
  }
  say("LISTENING");
  waitForStdinToClose();
  server.reset();
  queue->sync([live] {
    for (auto* c : *live) c->destroy();
    live->clear();
  });
  return 0;
}

int client() {
  auto& loop = plat::RunLoop::main();
  auto queue = plat::SerialQueue::create("gx_channel_tool.client");
  auto client = std::make_unique<GXConnectionClient>(kService, queue, "kGXConnectionMessageRegistration");
  GXConnectionClient* raw = client.get();
  client->setHandlerForMessage("Ping", [raw](std::shared_ptr<GXConnectionMessage> m) {
    GXNameValuePair payload;
    GXNameValuePair last;
    int n = -1;
    int lastN = -1;
    m->getNameValuePair(payload);
    payload.get("n", n, -1);
    if (raw->getLastMessage("Ping", last)) last.get("n", lastN, -1);
    say("GOT Ping %d last=%d", n, lastN);
  });
  GXNameValuePair other;
  other.set("k", std::string("other"));
  client->sendMessage(std::make_shared<GXConnectionMessage>("kGXConnectionMessageOther", other), true);
  GXNameValuePair registration;
  registration.set("client", std::string("gx_channel_tool"));
  client->sendMessage(std::make_shared<GXConnectionMessage>("kGXConnectionMessageRegistration", registration), true);
  say("READY");
  auto watch = plat::RunLoopFdWatch::create(0, plat::RunLoopFdWatch::kRead, [&loop] {
    char buffer[256];
    if (::read(0, buffer, sizeof buffer) <= 0) loop.stop();
  });
  loop.addFdWatch(watch);
  loop.run();
  loop.removeFdWatch(watch);
  client.reset();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  GXLogEnableStandardError(nullptr);
  if (argc == 2 && std::strcmp(argv[1], "serve") == 0) return serve();
  if (argc == 2 && std::strcmp(argv[1], "client") == 0) return client();
  std::fprintf(stderr, "usage: gx_channel_tool serve|client\n");
  return 2;
}
