/*
 * Installs a manual clock process-wide and fires the alarms armed on it. The constructor publishes
 * the starting readings and its State; schedule() finds that State through gInstalled and files
 * the callable in an ordered map. advance() then takes due alarms out one by one, moves the clock
 * to each and calls them on its own thread. Callables run and are destroyed with the State mutex
 * released, so they may arm or cancel alarms themselves.
 */
#include "platform/clock/ManualClock.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "platform/clock/internal/ManualTime.h"

namespace plat {

namespace clock_internal {

ManualTime& manualTime() {
  static ManualTime* time = new ManualTime;  // read by threads that may outlive statics
  return *time;
}

}  // namespace clock_internal

namespace {

std::mutex gInstallMutex;
std::shared_ptr<ManualClock::State> gInstalled;  // guarded by gInstallMutex

}  // namespace

struct ManualClock::State {
  std::mutex mutex;
  // Keyed by (deadline, arming order): the order in which alarms fire.
  std::map<std::pair<int64_t, uint64_t>, std::function<void()>> alarms;
  uint64_t nextId = 1;
  bool advancing = false;
};

namespace {
std::atomic<uint64_t> gInstallation{0};
uint64_t gInstallationsMade = 0;
}  // namespace

ManualClock::ManualClock() : state_(std::make_shared<State>()) {
  std::lock_guard<std::mutex> lock(gInstallMutex);
  if (gInstalled) {
    std::fprintf(stderr, "ManualClock: a manual clock is already installed\n");
    std::abort();
  }
  // The count of clocks made is not reset on destruction, so a second clock gets 2 even though the
  // number read 0 in between.
  gInstallation.store(++gInstallationsMade);
  clock_internal::ManualTime& m = clock_internal::manualTime();
  m.monotonicBase = Clock::realNow().time_since_epoch().count();
  m.referenceBase = Clock::realReferenceNow();
  m.bootBase = Clock::realBootNanoseconds();
  m.referenceStep.store(0, std::memory_order_release);
  // Starting at the base makes the distance moved 0, so the other two readings begin exactly at
  // their own bases.
  m.monotonicNs.store(m.monotonicBase, std::memory_order_release);
  m.installed.store(true, std::memory_order_release);
  gInstalled = state_;
}

ManualClock::~ManualClock() {
  // Declared ahead of the lock so that it is destroyed after the unlock. A captured object whose
  // destructor cancels an alarm would otherwise lock the same mutex twice.
  std::map<std::pair<int64_t, uint64_t>, std::function<void()>> dropped;  // released unlocked
  {
    std::lock_guard<std::mutex> lock(gInstallMutex);
    gInstalled.reset();
    gInstallation.store(0);
    clock_internal::manualTime().installed.store(false, std::memory_order_release);
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  dropped.swap(state_->alarms);
}

uint64_t ManualClock::installation() { return gInstallation.load(); }

bool ManualClock::installed() { return clock_internal::manualTime().installed.load(std::memory_order_acquire); }

ManualClock::Alarm ManualClock::schedule(Clock::time_point deadline, std::function<void()> fire) {
  std::shared_ptr<State> state;
  {
    std::lock_guard<std::mutex> lock(gInstallMutex);
    state = gInstalled;
  }
  Alarm alarm;
  if (!state) return alarm;
  std::lock_guard<std::mutex> lock(state->mutex);
  alarm.state_ = state;
  // Ids start at 1 because 0 marks an unarmed Alarm; their rising order also breaks ties between
  // equal deadlines.
  alarm.id_ = state->nextId++;
  state->alarms.emplace(std::make_pair(deadline.time_since_epoch().count(), alarm.id_), std::move(fire));
  return alarm;
}

void ManualClock::Alarm::cancel() {
  std::function<void()> dropped;
  if (std::shared_ptr<State> state = state_.lock()) {
    std::lock_guard<std::mutex> lock(state->mutex);
    // The map is sorted by deadline but the handle knows only its id, hence the full walk. An
    // alarm that has fired is no longer found, and only the handle is cleared.
    for (auto it = state->alarms.begin(); it != state->alarms.end(); ++it) {
      if (it->first.second != id_) continue;
      dropped = std::move(it->second);
      state->alarms.erase(it);
      break;
    }
  }
  state_.reset();
  id_ = 0;
}

void ManualClock::stepReference(double seconds) {
  clock_internal::ManualTime& m = clock_internal::manualTime();
  m.referenceStep.store(m.referenceStep.load(std::memory_order_acquire) + seconds, std::memory_order_release);
}

size_t ManualClock::pendingAlarms() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->alarms.size();
}

void ManualClock::advance(double seconds) {
  // Written negated so that NaN returns too. Zero does nothing here, while the nanoseconds
  // overload given zero still fires alarms already due.
  if (!(seconds > 0)) return;
  advance(std::chrono::nanoseconds(static_cast<int64_t>(std::llround(seconds * 1e9))));
}

void ManualClock::advance(std::chrono::nanoseconds by) {
  clock_internal::ManualTime& m = clock_internal::manualTime();
  // Fixed before anything fires, so alarms armed by handlers are measured against the same end. A
  // negative amount counts as 0.
  const int64_t target = m.monotonicNs.load(std::memory_order_acquire) + std::max<int64_t>(by.count(), 0);
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->advancing) {
      std::fprintf(stderr, "ManualClock: advance called from inside a timer it fired\n");
      std::abort();
    }
    // The flag stands in for the mutex, which has to be free while handlers run; it catches a
    // nested advance, which would move the time under this loop.
    state_->advancing = true;
  }
  for (;;) {
    std::function<void()> fire;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      // Looked up afresh on each pass, since the last handler may have added or removed alarms.
      auto first = state_->alarms.begin();
      if (first == state_->alarms.end() || first->first.first > target) break;
      // An alarm armed for a time already passed fires at the present reading; the clock is not
      // turned back to it.
      if (first->first.first > m.monotonicNs.load(std::memory_order_relaxed))
        m.monotonicNs.store(first->first.first, std::memory_order_release);
      fire = std::move(first->second);
      // Erased before the call, so a handler that cancels its own alarm finds nothing and
      // pendingAlarms() no longer counts it.
      state_->alarms.erase(first);
    }
    if (fire) fire();
  }
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Covers the rest of the span after the last alarm: advance(10s) with one alarm at 4 s stops at
  // 4, then ends at 10.
  m.monotonicNs.store(target, std::memory_order_release);
  state_->advancing = false;
}

}  // namespace plat
