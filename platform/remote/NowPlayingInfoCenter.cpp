/*
 * Holds the last published media record under one mutex, with its publication time, a generation
 * count and the observers. A publication compares first, copies outside the lock, then replaces
 * values, artwork, time and count in one critical section, so elapsedNow() never pairs one record
 * with another's time. Observers are called afterwards from a snapshot, so they may call back into
 * the center.
 */
#include "platform/remote/NowPlayingInfoCenter.h"

#include <utility>
#include <vector>

namespace plat::remote {

NowPlayingInfoCenter& NowPlayingInfoCenter::shared() {
  static NowPlayingInfoCenter* center = new NowPlayingInfoCenter();  // lives until the process ends
  return *center;
}

bool NowPlayingInfoCenter::setNowPlayingInfo(const NowPlayingInfo& info) {
  // A null dictionary counts as an empty one, so the held values stay usable for the comparisons
  // below.
  const ValueRef given = info.values ? info.values : Value::dictionary();
  {
    // Equal information, the common case, costs one comparison and no copy.
    std::lock_guard<std::mutex> lock(mutex_);
    if (info_.values->equals(*given) && info_.artwork == info.artwork) return false;
  }
  ValueRef values = given->deepCopy();
  values->freeze();
  std::vector<std::shared_ptr<const Observer>> observers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Compared again because another thread may have published the same values while the lock was
    // free for the copy.
    if (info_.values->equals(*values) && info_.artwork == info.artwork) return false;
    info_.values = std::move(values);
    info_.artwork = info.artwork;
    publishedAt_ = Clock::now();
    ++generation_;
    // The shared pointers keep the observers alive, so one removed after this point still runs for
    // this publication.
    for (const auto& [token, observer] : observers_) observers.push_back(observer);
  }
  for (const auto& observer : observers) (*observer)();
  return true;
}

NowPlayingInfo NowPlayingInfoCenter::nowPlayingInfo() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return info_;
}

double NowPlayingInfoCenter::number(const ValueRef& values, const char* key, double fallback) {
  ValueRef entry = values ? values->entry(key) : nullptr;
  double out = fallback;
  if (!entry || !entry->is(Kind::Number)) return fallback;
  entry->numberAs(out);
  return out;
}

double NowPlayingInfoCenter::elapsedNow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const double elapsed = number(info_.values, NowPlayingInfo::kElapsedPlaybackTime, 0);
  const double rate = number(info_.values, NowPlayingInfo::kPlaybackRate, 0);
  const double since = std::chrono::duration<double>(Clock::now() - publishedAt_).count();
  // 100 s published at rate 1.5 and read 20 s later gives 130; a duration of 120 then caps it at
  // 120. A negative rate stops at 0, and a missing duration reads as -1, which means no cap.
  double now = elapsed + rate * (since > 0 ? since : 0);
  if (now < 0) now = 0;
  const double duration = number(info_.values, NowPlayingInfo::kPlaybackDuration, -1);
  if (duration >= 0 && now > duration) now = duration;
  return now;
}

uint64_t NowPlayingInfoCenter::generation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generation_;
}

uint64_t NowPlayingInfoCenter::addObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint64_t token = nextObserver_++;
  observers_.emplace(token, std::make_shared<const Observer>(std::move(observer)));
  return token;
}

void NowPlayingInfoCenter::removeObserver(uint64_t token) {
  std::lock_guard<std::mutex> lock(mutex_);
  observers_.erase(token);
}

}  // namespace plat::remote
