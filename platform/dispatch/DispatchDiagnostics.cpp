#include "platform/dispatch/DispatchDiagnostics.h"

#include <cstdio>
#include <mutex>

#include "platform/dispatch/internal/WorkerPool.h"

namespace plat {
namespace {

std::mutex& handlerMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::function<void(const std::string&)>& handlerSlot() {
  static auto* h = new std::function<void(const std::string&)>;
  return *h;
}

}  // namespace

void setDispatchDiagnosticHandler(std::function<void(const std::string& line)> handler) {
  std::lock_guard<std::mutex> lock(handlerMutex());
  handlerSlot() = std::move(handler);
}

void reportDispatchDiagnostic(const std::string& line) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard<std::mutex> lock(handlerMutex());
    handler = handlerSlot();
  }
  if (handler) {
    handler(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void reportDispatchFatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard<std::mutex> lock(handlerMutex());
    handler = handlerSlot();
  }
  if (handler) handler(line);
}

DispatchPoolStats dispatchDefaultPoolStats() { return dispatch_internal::WorkerPool::defaultPool().stats(); }

bool waitForDispatchIdle(std::chrono::milliseconds limit) {
  using dispatch_internal::WorkerPool;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Work on one pool can queue work on the other: ask until both are idle at once.
  for (;;) {
    if (!WorkerPool::defaultPool().waitUntilIdle(deadline)) return false;
    if (!WorkerPool::backgroundPool().waitUntilIdle(deadline)) return false;
    if (WorkerPool::defaultPool().waitUntilIdle(std::chrono::steady_clock::now())) return true;
  }
}

}  // namespace plat
