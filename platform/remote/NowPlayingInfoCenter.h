// plat::remote::NowPlayingInfoCenter: what plays now, as the player last
// published it, for the desktop's media controls to read.
//
// Contract:
// - setNowPlayingInfo() keeps a frozen copy of the values and the artwork
//   and notes the monotonic time; it answers false (and publishes nothing,
//   telling no observer) when the values equal the held ones and the artwork
//   is the same object.
// - elapsedNow(): the published elapsed time advanced by the published rate
//   since publication (plat::Clock, so a manual clock moves it); 0 without
//   one.
// - Observers run after each publication, on the publisher's thread with no
//   lock held.
// - Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/clock/Clock.h"
#include "platform/remote/NowPlayingInfo.h"

namespace plat::remote {

class NowPlayingInfoCenter {
 public:
  static NowPlayingInfoCenter& shared();
  NowPlayingInfoCenter() = default;

  bool setNowPlayingInfo(const NowPlayingInfo& info);
  NowPlayingInfo nowPlayingInfo() const;
  double elapsedNow() const;
  // How many publications there were: a reader's cheap check for news.
  uint64_t generation() const;

  using Observer = std::function<void()>;
  uint64_t addObserver(Observer observer);
  void removeObserver(uint64_t token);

  // Number readings of the values, with `fallback` when absent or no number.
  static double number(const ValueRef& values, const char* key, double fallback);

 private:
  mutable std::mutex mutex_;
  NowPlayingInfo info_;
  Clock::time_point publishedAt_{};
  uint64_t generation_ = 0;
  std::map<uint64_t, std::shared_ptr<const Observer>> observers_;
  uint64_t nextObserver_ = 1;
};

}  // namespace plat::remote
