/*
 * Runs one engine session at a time on a thread of its own and turns NMEA lines into request
 * callbacks. run() loads the configuration and starts session(), which sets up the requestor and
 * then polls the kick descriptor and the source; lines pass through relay() and NmeaEpoch to
 * deliverFix(). The request calls change the list and queue started and stopped notices under
 * mutex_. Callbacks run on the session thread with that mutex released, so they may call the
 * engine again. Setting exit_ and kicking ends the loop.
 */
#include "platform/gnssengine/GllEngine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/gnssengine/NmeaEpoch.h"
#include "platform/gnssengine/NmeaSource.h"

namespace {

// Monotonic, so setting the wall clock neither delays nor hurries timers.
int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool isFix(GlctRequestType t) { return t == GLCT_REQ_FIX_PERIODIC || t == GLCT_REQ_FIX_ONESHOT; }

// The handle's operations: the engine uses none of the data.
void applyStartOption(GlEngine*, uint64_t option) {
  GllEngine::instance().countAiding();
  GllEngine::instance().journal().record("applyStartOption", {{"option", std::to_string(option)}});
  GllEngine::log("start option 0x%llx ignored", static_cast<unsigned long long>(option));
}
void injectEphemeris(GlEngine*, const GlUncmprsdEph* eph) {
  GllEngine::instance().countAiding();
  const std::string sv = eph ? std::to_string(eph->sv) : "null";
  GllEngine::instance().journal().record("injectEphemeris", {{"sv", sv}});
  GllEngine::log("ephemeris of sv index %s ignored", sv.c_str());
}
void injectAlmanac(GlEngine*, const GlAlmanac* alm) {
  GllEngine::instance().countAiding();
  const std::string sv = alm ? std::to_string(alm->sv) : "null";
  GllEngine::instance().journal().record("injectAlmanac", {{"sv", sv}});
  GllEngine::log("almanac of sv index %s ignored", sv.c_str());
}
void injectSensorData(GlEngine*, GL_EXT_SENS_DESC desc) {
  GllEngine::instance().countAiding();
  const std::string kind = desc.data ? std::to_string(desc.data->kind) : "null";
  GllEngine::instance().journal().record("injectSensorData",
                                         {{"dimension", std::to_string(desc.dimension)}, {"kind", kind}});
  GllEngine::log("sensor data (%u records) ignored", unsigned(desc.dimension));
}
// Journalled and logged but, unlike the four operations above, not counted as aiding.
void setAirplaneMode(GlEngine*, bool on) {
  GllEngine::instance().journal().record("setAirplaneMode", {{"on", on ? "1" : "0"}});
  GllEngine::log("airplane mode %s", on ? "on" : "off");
}

// Filled by position, so the order must stay that of GlEngineOps.
const GlEngineOps kOps = {applyStartOption, injectEphemeris, injectAlmanac, injectSensorData, setAirplaneMode};

}  // namespace

GllEngine& GllEngine::instance() {
  static GllEngine engine;
  return engine;
}

// An eventfd adds up its writes: several kicks before the loop wakes are read as one.
GllEngine::GllEngine() : handle_{&kOps} { kickFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

// A std::thread destroyed while joinable terminates the process, so a session still running is
// told to end and waited for. exit_ is set before the kick so that the woken loop sees it.
GllEngine::~GllEngine() {
  if (thread_.joinable()) {
    exit_ = true;
    kick();
    thread_.join();
  }
  if (kickFd_ >= 0) ::close(kickFd_);
}

void GllEngine::log(const char* format, ...) {
  // Longer messages are cut to 511 characters.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "gll: %s\n", text);
}

int64_t GllEngine::nowMs() const { return steadyMs(); }

unsigned long GllEngine::timerMs() const { return static_cast<unsigned long>(steadyMs() - startMs_); }

void GllEngine::kick() {
  const uint64_t one = 1;
  if (kickFd_ >= 0) {
    [[maybe_unused]] ssize_t n = ::write(kickFd_, &one, sizeof one);
  }
}

int GllEngine::run(const std::string& configPath) {
  // The exchange lets one caller through; while a session lives, the others get -1.
  if (running_.exchange(true)) return -1;
  // A session that ended by itself leaves its thread joinable, and assigning a new thread over it
  // would terminate the process.
  if (thread_.joinable()) thread_.join();
  GllConfig config = GllConfig::load(configPath.empty() ? GllConfig::defaultPath() : configPath);
  exit_ = false;
  {
    std::lock_guard lock(mutex_);
    // Frees the records of the previous session, so pointers from createRequest() do not outlive
    // this point.
    requests_.clear();
    pending_.clear();
    counts_ = {};
  }
  aiding_ = 0;
  startMs_ = steadyMs();
  thread_ = std::thread([this, c = std::move(config)]() mutable { session(std::move(c)); });
  return 0;
}

void GllEngine::join() {
  // Called from the engine thread, for instance in a callback, this returns at once, since a
  // thread cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::array<uint64_t, NmeaParser::kResultCount> GllEngine::sentenceCounts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

GlctRequest* GllEngine::createRequest(GlctRequestType type, GlEngine*) {
  journal_.record("GlctReqCreateDefault", {{"type", std::to_string(type)}});
  switch (type) {
    case GLCT_REQ_FIX_PERIODIC:
    case GLCT_REQ_FIX_ONESHOT:
    case GLCT_REQ_MEAS_ONESHOT:
    case GLCT_REQ_MEAS_PERIODIC:
    case GLCT_REQ_CNTIN:
    case GLCT_REQ_TIMER:
    case GLCT_REQ_AIDING_DATA:
    case GLCT_REQ_GPS_DATA: break;
    default: return nullptr;
  }
  auto record = std::make_unique<GlctRequest>();
  // Leaves every callback null, which the delivery code takes as not wanted.
  std::memset(record.get(), 0, sizeof(GlctRequest));
  record->type = type;
  // mainParam is an accuracy for a one-shot fix and an interval in milliseconds for periodic fixes
  // and timers.
  record->mainParam = type == GLCT_REQ_FIX_ONESHOT ? 50 : 1000;
  record->maxCount = -1;
  record->accuracy = 50;
  record->maxValidFixes = -1;
  // deliverFix() applies this limit only when it is above 0, so -1 means no limit.
  record->maxTotalFixes = -1;
  record->timeout = -1;
  // Stays valid while requests_ grows: the vector moves the unique_ptr, not the record it points
  // to.
  GlctRequest* raw = record.get();
  std::lock_guard lock(mutex_);
  Request r;
  r.record = std::move(record);
  requests_.push_back(std::move(r));
  return raw;
}

// Returns 1 when the request goes from stopped to started, and 0 when it already runs or is not in
// the list.
int GllEngine::startRequest(GlEngine*, GlctRequest* request) {
  journal_.record("GlctReqStart", {{"type", request ? std::to_string(request->type) : "null"}});
  std::lock_guard lock(mutex_);
  for (auto& r : requests_) {
    if (r.record.get() != request) continue;
    if (r.started) return 0;
    r.started = true;
    r.fixes = 0;
    // Marks that no fix has been given yet, so the first one passes the interval test in
    // deliverFix().
    r.lastFixMs = -1;
    r.nextTickMs = steadyMs() + std::max<int64_t>(request->mainParam, 1);
    // Queued, not called, because the lock is held here; runPending() makes the call on the engine
    // thread.
    pending_.emplace_back(request, Op::kStarted);
    return 1;
  }
  return 0;
}

void GllEngine::stopRequest(GlEngine*, GlctRequest* request) {
  journal_.record("GlctReqStop", {{"type", request ? std::to_string(request->type) : "null"}});
  std::lock_guard lock(mutex_);
  for (auto& r : requests_) {
    // A request that is not running gets no stopped notice, so stopping twice reports once.
    if (r.record.get() != request || !r.started) continue;
    r.started = false;
    pending_.emplace_back(request, Op::kStopped);
  }
}

void GllEngine::stopAllRequests(GlEngine* engine) {
  // stopRequest() takes mutex_ itself, so the pointers are gathered first and the lock let go.
  std::vector<GlctRequest*> all;
  {
    std::lock_guard lock(mutex_);
    for (auto& r : requests_) all.push_back(r.record.get());
  }
  for (GlctRequest* r : all) stopRequest(engine, r);
}

// Only asks for the end and returns without waiting; the requestor's destroy runs later, on the
// engine thread, once the loop has left.
void GllEngine::exit(GlEngine*, const char* how, unsigned long reason) {
  journal_.record(how, {{"reason", std::to_string(reason)}});
  log("%s (0x%lx): the session ends", how, reason);
  exit_ = true;
  kick();
}

// Started and stopped callbacks, outside the lock; none once the session ends
// (the requestor frees its requests as it exits).
void GllEngine::runPending() {
  // Goes round again because a callback may start or stop requests and so queue more notices.
  // Swapping the batch out keeps those additions away from the list being walked.
  while (!exit_) {
    std::vector<std::pair<GlctRequest*, Op>> now;
    {
      std::lock_guard lock(mutex_);
      now.swap(pending_);
    }
    if (now.empty()) return;
    for (auto [record, op] : now) {
      if (exit_) return;
      if (op == Op::kStarted && record->onStarted) record->onStarted(record->context);
      if (op == Op::kStopped && record->onStopped) record->onStopped(record->context);
      if (op == Op::kStarted && record->type == GLCT_REQ_GPS_DATA && record->onGpsData) {
        // The UTC model, for its leap seconds; the rest is unknown here.
        GL_UTC_MODEL utc{};
        utc.deltaTls = int8_t(leapSeconds_);
        utc.deltaTlsf = utc.deltaTls;
        record->onGpsData(record->context, GL_GPS_DATA_UTC_MODEL, &utc);
      }
    }
  }
}

void GllEngine::deliverFix(const GL_FIX_STATUS& fix) {
  // Weeks and time of week become one count of milliseconds, so intervals hold across a week's
  // end: from 604799000 in one week to 0 in the next is 1000.
  const int64_t epochMs = int64_t(fix.gpsWeek) * 604800000 + int64_t(fix.gpsTowMs);
  // Walks by index and takes the lock anew each turn, since onFix may create requests and make the
  // vector move its elements. One added that way is reached in the same pass.
  for (size_t i = 0;; ++i) {
    GlctRequest* record = nullptr;
    bool stopNow = false;
    {
      std::lock_guard lock(mutex_);
      if (i >= requests_.size()) return;
      Request& r = requests_[i];
      if (!r.started || !isFix(r.record->type) || !r.record->onFix) continue;
      // Within the interval of the last fix; a time that went back (a
      // recording played again) starts over.
      const int64_t since = epochMs - r.lastFixMs;
      // Periodic requests get 100 ms of slack: with an interval of 1000, a fix 950 after the last
      // goes out and one 500 after it is skipped. At intervals of 100 or less nothing is skipped.
      if (r.record->type == GLCT_REQ_FIX_PERIODIC && r.lastFixMs >= 0 && since >= 0 &&
          since < std::max<int64_t>(r.record->mainParam, 1) - 100)
        continue;
      r.lastFixMs = epochMs;
      ++r.fixes;
      record = r.record.get();
      // A one-shot request also receives invalid fixes and ends with the first valid one. With
      // maxTotalFixes at 3, the third fix is still delivered and the request then stops; invalid
      // fixes count too.
      stopNow = (record->type == GLCT_REQ_FIX_ONESHOT && fix.valid) ||
                (record->maxTotalFixes > 0 && r.fixes >= record->maxTotalFixes);
      if (stopNow) {
        // Marked stopped before onFix runs, so a GlctReqStop from inside that callback adds no
        // second notice. onStopped follows later, from runPending().
        r.started = false;
        pending_.emplace_back(record, Op::kStopped);
      }
    }
    if (exit_) return;
    record->onFix(record->context, &fix);
  }
}

void GllEngine::relay(const std::string& line, NmeaEpoch& epoch) {
  NmeaSentence s;
  const NmeaParser::Result result = NmeaParser::parse(line, s);
  {
    std::lock_guard lock(mutex_);
    ++counts_[result];
  }
  if (result != NmeaParser::kOk) {
    // Sentences of an unknown kind are counted but kept out of the journal.
    if (result != NmeaParser::kUnknown) journal_.record("dropped", {{"reason", NmeaParser::resultName(result)}});
    return;
  }
  // The sentence itself to every started request that takes them.
  for (size_t i = 0;; ++i) {
    GlctRequest* record = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (i >= requests_.size()) break;
      if (requests_[i].started && requests_[i].record->onNmea) record = requests_[i].record.get();
    }
    if (exit_) return;
    if (record) record->onNmea(record->context, line.c_str(), uint16_t(line.size()));
  }
  GL_FIX_STATUS fix;
  // The raw sentence has gone out by now, so a listener sees it before the fix it completes.
  if (epoch.add(s, fix)) {
    fix.timeValue = timerMs();
    deliverFix(fix);
  }
}

void GllEngine::session(GllConfig config) {
  const long tid = ::syscall(SYS_gettid);
  journal_.setEngineThread(tid);
  if (!config.journal.empty() && !journal_.open(config.journal))
    log("journal %s not opened: %s", config.journal.c_str(), std::strerror(errno));
  journal_.record("GpsRun_104550", {{"pairs", std::to_string(config.pairs.size())}});
  for (const std::string& e : config.errors) log("%s", e.c_str());
  leapSeconds_ = config.leapSeconds;

  GlcReqMgrHandler table{};
  GlAppReqHdlr* handler = nullptr;
  if (GllRequestorRegistration registration = registration_.load()) {
    journal_.record("registration", {{"flag", "0"}});
    registration(&hal_, &table, 0);
  }
  // Without create there is no handler to run or destroy. Clearing running_ lets a later run() try
  // again once a requestor is registered.
  if (!table.create) {
    log("no requestor registered: the session ends");
    journal_.close();
    running_ = false;
    return;
  }
  handler = table.create(&hal_);
  // The pairs reach the requestor between create and start, so start can rely on them.
  for (const auto& [key, value] : config.pairs) {
    journal_.record("config", {{"key", key}, {"value", value}});
    if (table.config) table.config(handler, key.c_str(), value.c_str());
  }
  // A null source is allowed: the session still serves kicks, timers and notices.
  std::unique_ptr<NmeaSource> source = NmeaSource::create(config);
  if (!source) log("no source configured: no fixes");
  journal_.record("start");
  if (table.start) table.start(handler, &handle_);
  // Reports requests started inside table.start before the first poll can sleep.
  runPending();

  NmeaEpoch epoch({config.leapSeconds, config.uere});
  bool flushed = false;
  std::vector<std::string> lines;
  while (!exit_) {
    const int64_t now = steadyMs();
    // The poll sleeps until the source or the earliest timer needs service; -1 means until a
    // descriptor wakes it. With a source wait of 1000 and a timer due in 300, it waits 300.
    int wait = source ? source->waitMs(now) : -1;
    {
      std::lock_guard lock(mutex_);
      for (const Request& r : requests_)
        if (r.started && r.record->type == GLCT_REQ_TIMER) {
          const int64_t left = std::max<int64_t>(0, r.nextTickMs - now);
          wait = wait < 0 ? int(left) : std::min<int>(wait, int(left));
        }
    }
    // poll skips a negative descriptor and leaves its revents at 0, so one array serves with or
    // without a source.
    pollfd fds[2] = {{kickFd_, POLLIN, 0}, {source ? source->fd() : -1, POLLIN, 0}};
    ::poll(fds, 2, wait);
    if (fds[0].revents & POLLIN) {
      uint64_t n = 0;
      // Reading resets the counter; otherwise the descriptor would stay readable and poll would
      // return at once each time.
      [[maybe_unused]] ssize_t got = ::read(kickFd_, &n, sizeof n);
      if (exit_) break;
      GPSCTRL_EVENT event{1, nullptr};
      if (table.event) table.event(handler, nullptr, &event);
      runPending();
      if (exit_) break;
    }
    if (source) {
      lines.clear();
      source->service(steadyMs(), lines);
      if (std::string note = source->takeNote(); !note.empty()) {
        journal_.record("source", {{"note", note}});
        log("%s", note.c_str());
      }
      for (const std::string& line : lines) {
        relay(line, epoch);
        if (exit_) break;
      }
      // When the source ends, a last epoch may still be held back, and flush() hands it out.
      // flushed keeps later turns from repeating this; the session itself goes on.
      if (source->ended() && !flushed && !exit_) {
        flushed = true;
        GL_FIX_STATUS fix;
        if (epoch.flush(fix)) {
          fix.timeValue = timerMs();
          deliverFix(fix);
        }
        journal_.record("source", {{"note", "recording ended"}});
      }
    }
    // Timer ticks.
    for (size_t i = 0; !exit_; ++i) {
      GlctRequest* record = nullptr;
      {
        std::lock_guard lock(mutex_);
        if (i >= requests_.size()) break;
        Request& r = requests_[i];
        if (r.started && r.record->type == GLCT_REQ_TIMER && r.nextTickMs <= steadyMs()) {
          // Set again before the callback and counted from now, so late ticks are not made up: a
          // 1000 ms timer due at 5000 but served at 5050 is next due at 6050.
          r.nextTickMs = steadyMs() + std::max<int64_t>(r.record->mainParam, 1);
          if (r.record->onTimer) record = r.record.get();
        }
      }
      if (record) record->onTimer(record->context);
    }
    // Delivers the notices queued during this turn, such as the stop of a finished one-shot,
    // before the loop sleeps again.
    runPending();
  }
  const auto counts = sentenceCounts();
  uint64_t dropped = 0;
  // Index 0 counts the sentences that were relayed; all other results add up to the dropped ones.
  for (size_t k = 1; k < counts.size(); ++k) dropped += counts[k];
  log("session ended: %llu sentences relayed, %llu dropped, %llu aiding calls",
      static_cast<unsigned long long>(counts[0]), static_cast<unsigned long long>(dropped),
      static_cast<unsigned long long>(aiding_.load()));
  journal_.record("destroy");
  if (table.destroy) table.destroy(handler, nullptr);
  journal_.close();
  // Comes last, after destroy and the closing of the journal, because from here on run() may start
  // another session.
  running_ = false;
}
