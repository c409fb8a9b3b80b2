/*
 * Forwards launch timers, user actions and events to one process-wide controller. Each recording
 * call first asks recorder() for that controller and returns without effect when it gets null,
 * which happens until a controller is installed and enable() has run. The state lock is held to
 * copy the pointer or touch the timer map, never during controller->record(), so a slow write does
 * not hold up other users of the state.
 */
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"

#include <chrono>
#include <map>
#include <mutex>

namespace {

struct State {
  std::mutex mutex;
  std::shared_ptr<RWMetricsController> controller;
  bool enabled = false;
  std::map<std::string, std::chrono::steady_clock::time_point> timers;
};

// Allocated once and never deleted, so calls made while static objects are being destroyed at exit
// still find a live mutex and map.
State& state() {
  static auto* s = new State;
  return *s;
}

// The controller to record with, when metrics are on.
std::shared_ptr<RWMetricsController> recorder() {
  // The returned copy shares ownership, so the controller outlives the recording even if another
  // thread replaces it meanwhile.
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().enabled ? state().controller : nullptr;
}

}  // namespace

void RWMetrics::setMetricsController(std::shared_ptr<RWMetricsController> controller) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().controller = std::move(controller);
}

std::shared_ptr<RWMetricsController> RWMetrics::metricsController() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().controller;
}

void RWMetrics::enable() {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().enabled = true;
}

bool RWMetrics::isEnabled() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().enabled;
}

void RWMetrics::startTimer(const std::string& name) {
  auto controller = recorder();
  if (!controller) return;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    // Starting a running name again overwrites its start, so the duration counts from the latest
    // call.
    state().timers[name] = std::chrono::steady_clock::now();
  }
  controller->record("timer-start", plat::Value::dictionary({{"name", plat::Value::string(name)}}));
}

void RWMetrics::endTimer(const std::string& name) {
  auto controller = recorder();
  if (!controller) return;
  double seconds = 0;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    auto it = state().timers.find(name);
    if (it == state().timers.end()) return;
    // A start at 10.0 s and an end at 12.5 s give 2.5. Finding and erasing under one lock lets
    // just one of two simultaneous ends record.
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - it->second).count();
    state().timers.erase(it);
  }
  controller->record("timer-end", plat::Value::dictionary({{"name", plat::Value::string(name)},
                                                           {"duration", plat::Value::float64(seconds)}}));
}

bool RWMetrics::isTimerRunning(const std::string& name) {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().timers.count(name) != 0;
}

void RWMetrics::recordUserAction(const std::string& action, const plat::ValueRef& data) {
  auto controller = recorder();
  if (!controller) return;
  auto fields = plat::Value::dictionary({{"action", plat::Value::string(action)}});
  // Null data leaves the key out of the record.
  if (data) fields->setEntry("data", data);
  controller->record("user-action", fields);
}

void RWMetrics::recordEvent(const std::string& eventType, const std::string& pageType,
                            const plat::ValueRef& properties) {
  auto controller = recorder();
  if (!controller) return;
  auto fields = plat::Value::dictionary(
      {{"eventType", plat::Value::string(eventType)}, {"pageType", plat::Value::string(pageType)}});
  if (properties) fields->setEntry("properties", properties);
  controller->record("event", fields);
}
