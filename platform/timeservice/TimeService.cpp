#include "platform/timeservice/TimeService.h"

#include <sys/timex.h>

#include <mutex>

#include "platform/clock/Clock.h"
#include "platform/notify/SystemNotificationCenter.h"

namespace plat::timeservice {
namespace {

struct State {
  std::mutex mutex;
  bool fixed = false;
  std::optional<Reference> fixedReference;
  int unreliable = 0;
  std::vector<Submission> submissions;
};

State& state() {
  static State* s = new State();
  return *s;
}

}  // namespace

std::optional<Reference> referenceTime() {
  {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fixed) return s.fixedReference;
  }
  struct timex tx {};
  const int clockState = ::adjtimex(&tx);  // modes 0: read only
  if (clockState < 0 || clockState == TIME_ERROR || (tx.status & STA_UNSYNC) != 0) return std::nullopt;
  return Reference{Clock::referenceNow(), static_cast<double>(tx.esterror) / 1e6};
}

bool basebandTimeActive() {
  std::optional<uint64_t> word = SystemNotificationCenter::shared().state(kBasebandTimeActiveNotification);
  return word && *word != 0;
}

uint64_t observeBasebandTimeActive(std::function<void()> changed) {
  return SystemNotificationCenter::shared().addObserver(
      kBasebandTimeActiveNotification, [changed = std::move(changed)](const std::string&) {
        if (changed) changed();
      });
}

void stopObserving(uint64_t token) { SystemNotificationCenter::shared().removeObserver(token); }

void setReferenceUnreliable() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.unreliable;
}

void submitSourceTime(Source source, double time, double uncertainty) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.submissions.push_back({source, time, uncertainty});
  // Kept for tests to read: the latest only, as a daemon submits for good.
  if (s.submissions.size() > kKeptSubmissions) s.submissions.erase(s.submissions.begin());
}

int unreliableMarks() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.unreliable;
}

std::vector<Submission> submissions() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.submissions;
}

void fixReferenceTimeForTesting(std::optional<Reference> fixed) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fixed = true;
  s.fixedReference = fixed;
}

void unfixReferenceTimeForTesting() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fixed = false;
  s.fixedReference.reset();
}

void clearRecordsForTesting() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.unreliable = 0;
  s.submissions.clear();
}

}  // namespace plat::timeservice
