#include "platform/bgtasks/BackgroundTaskScheduler.h"

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/netlink/NetworkReachability.h"
#include "platform/powersupply/PowerSupply.h"

namespace plat {

namespace {

std::optional<bool> boolEntry(const ValueRef& dict, const char* key) {
  ValueRef v = dict->entry(key);
  if (!v || !v->is(Kind::Boolean)) return std::nullopt;
  return v->boolValue();
}

std::optional<double> numberEntry(const ValueRef& dict, const char* key) {
  ValueRef v = dict->entry(key);
  double out = 0;
  if (!v || !v->is(Kind::Number)) return std::nullopt;
  v->numberAs(out);
  if (!std::isfinite(out)) return std::nullopt;
  return out;
}

}  // namespace

struct BackgroundTaskScheduler::State : std::enable_shared_from_this<State> {
  struct Criteria {
    bool requiresNetwork = false;
    std::optional<double> batteryLevel;
    double windowStart = 0;
    double windowEnd = 0;
  };
  // A job's windows are judged on the monotonic clock from its addition on: the time then, moved on by the
  // monotonic time since. On the reference clock itself, one set back after the job came would hold its window shut
  // for as long as the clock went back (and an owner arms its job again only once it has expired); one set forward
  // would end it early.
  struct Added {
    double reference = 0;
    plat::Clock::time_point monotonic{};
  };
  struct Job {
    ValueRef criteria;
    std::optional<Criteria> parsed;
    uint64_t generation = 0;
    bool reported = false;  // status 2 given since the criteria last held
    Added added;
  };

  Clock clock;
  std::shared_ptr<SerialQueue> queue = SerialQueue::create("plat.bgtasks");
  std::mutex mutex;
  std::string processName;
  std::shared_ptr<DispatchQueue> processQueue;
  JobCallback callback;
  std::map<std::string, Job> jobs;
  // The generation last added under each name, until the caller removes it
  // (a job the scheduler drops, expired or failed, keeps its entry): a
  // callback is delivered only while it still names that job.
  std::map<std::string, uint64_t> current;
  uint64_t nextGeneration = 1;
  // Made on the scheduler's queue with the first job; one that could not be
  // made is tried again at each evaluation.
  std::unique_ptr<NetworkReachability> network;
  std::unique_ptr<PowerSupply::Watch> power;

  Added added() const { return {clock ? clock() : plat::Clock::referenceNow(), plat::Clock::now()}; }
  // A test's own clock is taken as it is.
  double now(const Added& since) const {
    if (clock) return clock();
    return since.reference + std::chrono::duration<double>(plat::Clock::now() - since.monotonic).count();
  }

  static std::optional<Criteria> parse(const ValueRef& dict) {
    Criteria c;
    auto network = boolEntry(dict, kRequiresNetwork);
    auto cellular = boolEntry(dict, kAllowsCellular);
    auto start = numberEntry(dict, kWindowStart);
    auto end = numberEntry(dict, kWindowEnd);
    if (!network || !cellular || !start || !end) return std::nullopt;
    if (dict->entry(kRequiredBatteryLevel)) {
      c.batteryLevel = numberEntry(dict, kRequiredBatteryLevel);
      if (!c.batteryLevel) return std::nullopt;
    }
    c.requiresNetwork = *network;
    c.windowStart = *start;
    c.windowEnd = *end;
    return c;
  }

  void schedule(std::function<void(State&)> task) {
    std::weak_ptr<State> weak = weak_from_this();
    queue->async([weak, task = std::move(task)] {
      if (auto self = weak.lock()) task(*self);
    });
  }

  void scheduleEvaluationAt(double when, const Added& since) {
    const double delay = when - now(since);
    if (delay <= 0) {
      schedule([](State& s) { s.evaluate(); });
      return;
    }
    std::weak_ptr<State> weak = weak_from_this();
    const auto nanos = std::chrono::nanoseconds(static_cast<int64_t>(std::min(delay, 1e9) * 1e9));
    // One that fires before the job's time has reached `when` (a wait cut
    // to the longest, a truncated nanosecond) waits again.
    queue->after(nanos, [weak, when, since] {
      auto self = weak.lock();
      if (!self) return;
      if (self->now(since) < when) {
        self->scheduleEvaluationAt(when, since);
      } else {
        self->evaluate();
      }
    });
  }

  // On the queue. A failure to make one (no descriptor free, the namespace
  // not there yet) must not fail every later job that needs the network.
  void startObserving() {
    if (network && power) return;
    std::weak_ptr<State> weak = weak_from_this();
    auto changed = [weak] {
      if (auto self = weak.lock()) self->schedule([](State& s) { s.evaluate(); });
    };
    if (!network) {
      network = NetworkReachability::create();
      if (network && (!network->setCallback([changed](uint32_t) { changed(); }) || !network->schedule())) {
        network.reset();
      }
    }
    if (!power) power = PowerSupply::Watch::create(changed);
  }

  std::optional<bool> networkReachable() {
    if (!network) return std::nullopt;
    std::optional<uint32_t> flags = network->currentFlags();
    if (!flags) return std::nullopt;
    return (*flags & NetworkReachability::kReachable) != 0;
  }

  static bool batteryAllows(double required) {
    const std::vector<std::string> batteries = PowerSupply::batteries();
    if (batteries.empty()) return true;
    std::optional<ValueRef> props = PowerSupply::copyProperties(batteries.front());
    if (!props || !*props) return true;
    if (ValueRef external = (*props)->entry("ExternalConnected"); external && external->boolValue()) return true;
    ValueRef current = (*props)->entry("CurrentCapacity");
    ValueRef maximum = (*props)->entry("MaxCapacity");
    int64_t cur = 0, max = 0;
    if (!current || !maximum || !current->numberAs(cur) || !maximum->numberAs(max) || max <= 0) return true;
    return static_cast<double>(cur) * 100.0 / static_cast<double>(max) >= required;
  }

  void deliver(const std::string& name, const Job& source, int64_t status, bool expired) {
    ValueRef job = source.criteria->copy();
    job->setEntry(kJobStatus, Value::int64(status));
    job->setEntry(kExpired, Value::boolean(expired));
    job->freeze();
    JobCallback cb = callback;
    std::shared_ptr<DispatchQueue> target = processQueue;
    if (!cb || !target) return;
    // The process may replace or remove the job before its queue runs this.
    std::weak_ptr<State> weak = weak_from_this();
    target->async([weak, cb, name, job, generation = source.generation] {
      auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard<std::mutex> lock(self->mutex);
        auto known = self->current.find(name);
        if (known == self->current.end() || known->second != generation) return;
      }
      cb(name, job);
    });
  }

  // On the queue: every job against the observations now.
  void evaluate() {
    std::lock_guard<std::mutex> lock(mutex);
    if (jobs.empty()) return;
    startObserving();
    std::optional<bool> reachable;
    bool reachableRead = false;
    for (auto it = jobs.begin(); it != jobs.end();) {
      Job& job = it->second;
      if (!job.parsed) {
        deliver(it->first, job, kStatusFailed, false);
        it = jobs.erase(it);
        continue;
      }
      const Criteria& c = *job.parsed;
      const double t = now(job.added);
      if (t >= c.windowEnd) {
        deliver(it->first, job, kStatusExpired, true);
        it = jobs.erase(it);
        continue;
      }
      bool holds = true;
      if (c.requiresNetwork) {
        if (!reachableRead) {
          reachable = networkReachable();
          reachableRead = true;
        }
        // Not observable now (its namespace not there yet, no descriptor
        // free): the job waits for a later evaluation. Failed, it would be
        // gone for good, as its owner arms a job again only once it expires.
        holds = reachable.value_or(false);
      }
      if (holds && c.batteryLevel) holds = batteryAllows(*c.batteryLevel);
      if (t < c.windowStart) holds = false;
      if (holds && !job.reported) deliver(it->first, job, kStatusSatisfied, false);
      job.reported = holds;
      ++it;
    }
  }
};

BackgroundTaskScheduler& BackgroundTaskScheduler::shared() {
  static BackgroundTaskScheduler* const scheduler = new BackgroundTaskScheduler();
  return *scheduler;
}

BackgroundTaskScheduler::BackgroundTaskScheduler(Clock clock) : state_(std::make_shared<State>()) {
  state_->clock = std::move(clock);
}

BackgroundTaskScheduler::~BackgroundTaskScheduler() {
  // The observations go on the scheduler's queue, where they were made; the
  // state itself lives until the last queued task has seen it gone.
  std::shared_ptr<State> state = std::move(state_);
  std::lock_guard<std::mutex> lock(state->mutex);
  state->jobs.clear();
  state->callback = nullptr;
  if (state->network) state->network->unschedule();
}

Status BackgroundTaskScheduler::registerProcess(std::string name, std::shared_ptr<DispatchQueue> queue,
                                                JobCallback callback) {
  if (name.empty() || !queue || !callback) return invalidArgumentError("a process needs a name, a queue and a callback");
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (!state_->processName.empty()) return alreadyExistsError("process already registered as " + state_->processName);
  state_->processName = std::move(name);
  state_->processQueue = std::move(queue);
  state_->callback = std::move(callback);
  return Status();
}

const std::string& BackgroundTaskScheduler::processName() const { return state_->processName; }

Status BackgroundTaskScheduler::addJob(const std::string& name, const ValueRef& criteria) {
  if (name.empty()) return invalidArgumentError("a job needs a name");
  if (!criteria || !criteria->is(Kind::Dictionary)) return invalidArgumentError("job criteria must be a dictionary");
  std::optional<State::Criteria> parsed;
  const State::Added added = state_->added();
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->processName.empty()) return failedPreconditionError("no process registered");
    State::Job job;
    job.criteria = criteria->deepCopy();
    job.parsed = State::parse(job.criteria);
    job.generation = state_->nextGeneration++;
    job.added = added;
    parsed = job.parsed;
    state_->current[name] = job.generation;
    state_->jobs[name] = std::move(job);
  }
  if (parsed) {
    state_->scheduleEvaluationAt(parsed->windowStart, added);
    state_->scheduleEvaluationAt(parsed->windowEnd, added);
  }
  state_->schedule([](State& s) { s.evaluate(); });
  return Status();
}

StatusOr<ValueRef> BackgroundTaskScheduler::copyJob(const std::string& name) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto found = state_->jobs.find(name);
  if (found == state_->jobs.end()) return notFoundError("no job " + name);
  return found->second.criteria->deepCopy();
}

Status BackgroundTaskScheduler::removeJob(const std::string& name) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->current.erase(name);
  if (state_->jobs.erase(name) == 0) return notFoundError("no job " + name);
  return Status();
}

}  // namespace plat
