/*
 * Starts the process, holds its single-instance control socket and runs the main loop to its end.
 * preflight either finishes as a control client or leaves a claimed server in gServer;
 * applicationMain then builds the application and its delegate, installs the commands and signal
 * handlers, queues the launch and enters the loop. Commands find the application through
 * Application::shared(), while a stop signal goes through gTerminateSource to a callback that
 * calls terminate(). After the loop the server and the shared pointers are cleared, but the
 * application object stays alive.
 */
#include "platform/app/ApplicationMain.h"

#include <signal.h>

#include <atomic>
#include <map>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/app/Application.h"
#include "platform/app/ApplicationDelegate.h"
#include "platform/app/ClassRegistry.h"
#include "platform/app/ControlClient.h"
#include "platform/app/ControlServer.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopSource.h"

namespace plat::app {
namespace {

// Filled by preflight, and released by applicationMain after the loop. Being set also tells
// applicationMain that preflight has already run.
std::unique_ptr<ControlServer> gServer;
// Allocated on first use and never freed, so a registration made during static initialisation
// finds a map, and no destructor runs at exit.
std::map<std::string, ControlServer::Handler>& programEvents() {
  static auto& events = *new std::map<std::string, ControlServer::Handler>;
  return events;
}
// What applicationMain ran, kept for the rest of the process.
Application* gApplication = nullptr;
// Read by the signal handler: a plain pointer in a lock-free atomic.
std::atomic<RunLoopSource*> gTerminateSource{nullptr};

// Does no more than load the pointer and signal the source, because little else is allowed inside
// a signal handler; terminate() itself is called from the source's callback. A null pointer, as
// after the loop has returned, makes the signal a no-op.
extern "C" void handleTerminateSignal(int) {
  if (RunLoopSource* source = gTerminateSource.load()) source->signal();
}

// Keeps what follows the last slash: "/opt/app/reader" has it at index 8, so substr(9) gives
// "reader". A name without a slash is kept whole, and a null argv0 becomes "application".
std::string programName(const char* argv0) {
  std::string name = argv0 ? argv0 : "application";
  const size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A missing argument and one that is not a string both come back empty, so callers need a single
// empty() test.
std::string textArgument(const ValueRef& args, size_t index) {
  if (!args || index >= args->size()) return {};
  const ValueRef& v = args->elements()[index];
  return v->is(Kind::String) ? v->str() : std::string();
}

// Turns a phase change into a reply: the error if it failed, otherwise the name of the phase the
// application is in afterwards.
StatusOr<ValueRef> phaseResult(Application& app, Status s) {
  if (!s.ok()) return s;
  return Value::string(Application::phaseName(app.phase()));
}

void registerCommands() {
  ControlServer::registerCommand("status", [](const ValueRef& args, ControlServer::Reply reply) {
    Application* app = Application::shared();
    if (!app) return reply(unavailableError("the application is not running"));
    if (!ControlServer::noArguments(args, "usage: status", reply)) return;
    reply(app->statusDictionary());
  });
  ControlServer::registerCommand("event", [](const ValueRef& args, ControlServer::Reply reply) {
    Application* app = Application::shared();
    if (!app) return reply(unavailableError("the application is not running"));
    const std::string name = textArgument(args, 0);
    // What follows the event's name.
    auto rest = Value::array();
    for (size_t i = 1; args && i < args->size(); ++i) rest->append(args->elements()[i]);
    if (name == "background") {
      if (!ControlServer::noArguments(rest, "usage: event background", reply)) return;
      return reply(phaseResult(*app, app->enterBackground()));
    }
    if (name == "foreground") {
      if (!ControlServer::noArguments(rest, "usage: event foreground", reply)) return;
      return reply(phaseResult(*app, app->enterForeground()));
    }
    if (name == "open-url") {
      const std::string url = textArgument(args, 1);
      if (url.empty()) return reply(invalidArgumentError("open-url needs a URL"));
      if (rest->size() != 1) return reply(invalidArgumentError("usage: event open-url URL"));
      auto opened = app->openURL(url, Value::dictionary());
      if (!opened.ok()) return reply(opened.status());
      return reply(Value::boolean(*opened));
    }
    if (name == "background-url-session") {
      // Answers once the session's events are delivered.
      const std::string identifier = textArgument(args, 1);
      if (identifier.empty()) return reply(invalidArgumentError("background-url-session needs a session identifier"));
      if (rest->size() != 1) return reply(invalidArgumentError("usage: event background-url-session ID"));
      // The handler can outlive this call and must be copyable to fit in a std::function, which a
      // once_flag is not; the shared pointer lets the handler and the code below use the same
      // flag, so one reply is sent whichever comes first.
      auto once = std::make_shared<std::once_flag>();
      auto taken = app->handleEventsForBackgroundURLSession(identifier, [once, reply] {
        std::call_once(*once, [&] { reply(Value::string("delivered")); });
      });
      // An error, or a session nobody took, is answered here. If the handler has already replied,
      // call_once skips this.
      if (!taken.ok()) std::call_once(*once, [&] { reply(taken.status()); });
      else if (!*taken) std::call_once(*once, [&] { reply(notFoundError("no session \"" + identifier + "\"")); });
      return;
    }
    if (name == "background-fetch") {
      if (!ControlServer::noArguments(rest, "usage: event background-fetch", reply)) return;
      // Answers with the delegate's outcome.
      auto once = std::make_shared<std::once_flag>();
      Status started = app->performFetch([once, reply](FetchResult result) {
        const char* text = result == FetchResult::kNewData  ? "new-data"
                           : result == FetchResult::kNoData ? "no-data"
                                                                                 : "failed";
        // The reply is queued on the main queue, whichever thread the outcome arrives on. The
        // inner task copies reply and text because it runs after this handler has returned; text
        // points to a string literal, so the pointer stays valid.
        std::call_once(*once, [&] { SerialQueue::main()->async([reply, text] { reply(Value::string(text)); }); });
      });
      // When the fetch could not start, the error is the answer, unless the handler got there
      // first.
      if (!started.ok()) std::call_once(*once, [&] { reply(started); });
      return;
    }
    if (name == "memory-warning") {
      if (!ControlServer::noArguments(rest, "usage: event memory-warning", reply)) return;
      app->receiveMemoryWarning();
      return reply(Value::boolean(true));
    }
    if (name == "expire-background-tasks") {
      if (!ControlServer::noArguments(rest, "usage: event expire-background-tasks", reply)) return;
      return reply(Value::int64(static_cast<int64_t>(app->expireBackgroundTasks())));
    }
    // Looked up after the built-in names, which is why a program cannot replace one of those. The
    // handler receives the arguments without the event's name.
    if (auto it = programEvents().find(name); it != programEvents().end()) return it->second(rest, reply);
    // The program's own events are named too: they are as much a part of the command.
    std::string known = "background, foreground, open-url URL, background-url-session ID, background-fetch, memory-warning, "
                        "expire-background-tasks";
    for (const auto& [event, handler] : programEvents()) known.append(", ").append(event);
    reply(invalidArgumentError("unknown event \"" + name + "\" (" + known + ")"));
  });
  ControlServer::registerCommand("quit", [](const ValueRef& args, ControlServer::Reply reply) {
    Application* app = Application::shared();
    if (!app) return reply(unavailableError("the application is not running"));
    if (!ControlServer::noArguments(args, "usage: quit", reply)) return;
    reply(Value::string("terminating"));
    // After this task, so the reply is on its way before the loop stops.
    SerialQueue::main()->async([app] { app->terminate(); });
  });
}

}  // namespace

// The map has no lock, so registrations must be finished before the event command starts reading
// it.
void registerEvent(const std::string& name, ControlServer::Handler handler) { programEvents()[name] = std::move(handler); }

// The bundle comes first because the socket's name is made from its identifier, and both the
// client and the server need that name. Failing to load it, or to claim the socket, gives 1.
std::optional<int> preflight(int argc, char** argv) {
  // A reader of the log or of a reply that went away is an error of that
  // write, not the end of the process.
  signal(SIGPIPE, SIG_IGN);
  const std::string program = programName(argc > 0 ? argv[0] : nullptr);
  auto bundle = Bundle::main();
  if (!bundle.ok()) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), bundle.status().message().c_str());
    return 1;
  }
  const std::string socket = ControlServer::socketName((*bundle)->identifier());
  // Decided before the claim: a client talks to the instance that holds the socket and must not
  // try to take it.
  if (ControlClient::isInvocation(argc, argv)) return ControlClient::run(socket, argc, argv);
  auto server = ControlServer::claim(socket);
  if (!server.ok()) {
    if (server.status().code() == StatusCode::kAlreadyExists)
      std::fprintf(stderr, "%s: another instance runs\n", program.c_str());
    else
      std::fprintf(stderr, "%s: %s\n", program.c_str(), server.status().message().c_str());
    return 1;
  }
  // Kept in the global so that the claim lasts beyond this call, through the program's own
  // start-up and into applicationMain.
  gServer = std::move(*server);
  return std::nullopt;
}

// Both objects are made before anything is installed, so an unknown class name returns 1 with no
// command, signal handler or shared pointer to undo.
int applicationMain(int argc, char** argv, const std::string& principalClassName,
                    const std::string& delegateClassName) {
  const std::string program = programName(argc > 0 ? argv[0] : nullptr);
  auto app = ClassRegistry::makeApplication(principalClassName);
  if (!app.ok()) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), app.status().message().c_str());
    return 1;
  }
  auto delegate = ClassRegistry::makeDelegate(delegateClassName);
  if (!delegate.ok()) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), delegate.status().message().c_str());
    return 1;
  }
  // For a program that did not call preflight itself; its value then ends the run just as main()
  // would have ended it.
  if (!gServer) {
    if (auto early = preflight(argc, argv)) return *early;
  }
  std::unique_ptr<Application> application = std::move(*app);
  Application* raw = application.get();
  auto terminateSource = RunLoopSource::create([raw] { raw->terminate(); });
  if (!terminateSource) {
    std::fprintf(stderr, "%s: no descriptor to hear a stop with\n", program.c_str());
    return 1;
  }
  // The delegate and the shared pointer are in place before the commands are registered, because
  // the commands go through both.
  application->setDelegate(std::move(*delegate), delegateClassName);
  Application::setShared(application.get());
  registerCommands();

  RunLoop& loop = RunLoop::main();
  loop.addSource(terminateSource);
  // Stored before the handlers are installed, so a signal that arrives right after sigaction
  // already finds the source.
  gTerminateSource.store(terminateSource.get());
  struct sigaction action {};
  action.sa_handler = handleTerminateSignal;
  sigemptyset(&action.sa_mask);
  sigset_t handled;
  sigemptyset(&handled);
  for (int signalNumber : {SIGTERM, SIGINT}) {
    sigaction(signalNumber, &action, nullptr);
    sigaddset(&handled, signalNumber);
  }
  // A blocked mask is inherited across exec: blocked here, a stop would never
  // reach the handler.
  pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);

  gServer->start();
  // Queued rather than called, so the launch runs inside the loop and a terminate() asked for
  // during it has a running loop to stop.
  SerialQueue::main()->async([raw] { raw->launch(Value::dictionary()).ignoreError(); });
  loop.run();

  gServer->stop();
  gServer.reset();
  // The signal handlers stay installed after the loop, so the pointer is cleared before the source
  // is removed and this function's reference to it goes away.
  gTerminateSource.store(nullptr);
  loop.removeSource(terminateSource);
  Application::setShared(nullptr);
  // Never destroyed, nor its delegate: background queues still running at
  // the return (a feed import when the person quit) may end a task through
  // the pointer they took while it ran, and the process ends right after.
  const int status = application->exitStatus();
  // release() stops the unique_ptr from deleting the object at the return, and the global keeps it
  // reachable. The exit status has to be read before this, as application is null afterwards.
  gApplication = application.release();
  return status;
}

}  // namespace plat::app
