// plat::RunLoopObserver: a callback told about the run loop's activities.
//
// Made with a mask of RunLoop::Activity bits; the callback runs on the main
// thread for each reported activity in the mask. A non-repeating observer is
// called once and then removes itself. invalidate() stops further calls.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/runloop/RunLoop.h"

namespace plat {

class RunLoopObserver {
 public:
  using Callback = std::function<void(RunLoop::Activity)>;
  static std::shared_ptr<RunLoopObserver> create(unsigned activities, bool repeats, Callback callback);

  unsigned activities() const { return activities_; }
  bool repeats() const { return repeats_; }
  void invalidate() { valid_ = false; }
  bool isValid() const { return valid_; }

  // Called by the run loop; false when the observer is done.
  bool observe(RunLoop::Activity activity);

  RunLoopObserver(unsigned activities, bool repeats, Callback callback)
      : activities_(activities), repeats_(repeats), callback_(std::move(callback)) {}

 private:
  unsigned activities_;
  bool repeats_;
  Callback callback_;
  std::atomic<bool> valid_{true};
};

}  // namespace plat
