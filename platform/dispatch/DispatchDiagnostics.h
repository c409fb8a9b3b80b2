// Diagnostics of the dispatch layer: where its warnings go.
//
// The layer reports rare conditions (a pool nearly all blocked in sync waits,
// a pool grown to its limit) as one text line each. By default a line goes to
// standard error; a program installs its own handler to route lines into its
// log. The handler may be called from any thread and must not block on a
// queue.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace plat {

void setDispatchDiagnosticHandler(std::function<void(const std::string& line)> handler);
void reportDispatchDiagnostic(const std::string& line);
// The line that explains an abort: always on standard error (the process is
// about to end), and to the handler when one is installed.
void reportDispatchFatal(const std::string& line);

// Threads of a pool and how many of them wait in sync() right now.
struct DispatchPoolStats {
  int threads = 0;
  int blocked = 0;
};
DispatchPoolStats dispatchDefaultPoolStats();

// Waits until the worker pools run and hold no queue work, at most `limit`.
// A program calls it before it returns from main, so that no task still runs
// while the globals it reads are destroyed.
bool waitForDispatchIdle(std::chrono::milliseconds limit);

}  // namespace plat
