// plat::app::applicationMain: the application's main loop.
//
// A program's main() first calls preflight(): as `<program> --<command>` it
// is the control client (ControlClient.h) and exits with the client's
// status; otherwise it claims the instance (the control socket), and a second
// instance on the same root prints "<name>: another instance runs" and exits
// with 1. Then, after the program's own start-up, applicationMain() makes the
// principal application class and the delegate class by name
// (ClassRegistry.h), serves the control socket, launches the application on
// the main queue and runs the main run loop (plat::RunLoop::main()) until the
// application terminates: by the "quit" command or SIGTERM/SIGINT
// (willTerminate, then exit status 0). The application object and its
// delegate are never destroyed, so work still running after the return may
// use them; Application::shared() is null by then.
//
// Control commands served here: "status" (Application::statusDictionary),
// "event <name> [args]" with the names "background", "foreground",
// "open-url <URL>", "background-url-session <identifier>" (answered when the
// session's events are delivered), "background-fetch" (answered with the
// delegate's outcome: "new-data", "no-data" or "failed"), "expire-background-tasks", and "quit".
// A program adds event names of its own with registerEvent (its handler gets
// the arguments after the name).
#pragma once

#include <optional>
#include <string>

#include "platform/app/ControlServer.h"

namespace plat::app {

// nullopt: go on starting. Otherwise main() returns the value.
std::optional<int> preflight(int argc, char** argv);

// Main thread, before applicationMain. A later registration of a name
// replaces the earlier; the built-in names cannot be replaced.
void registerEvent(const std::string& name, ControlServer::Handler handler);

int applicationMain(int argc, char** argv, const std::string& principalClassName,
                    const std::string& delegateClassName);

}  // namespace plat::app
