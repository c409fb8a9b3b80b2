/*
 * Passes an activity to the callback and tells RunLoop::notify() whether to keep the observer.
 */
#include "platform/runloop/RunLoopObserver.h"

namespace plat {

std::shared_ptr<RunLoopObserver> RunLoopObserver::create(unsigned activities, bool repeats, Callback callback) {
  return std::make_shared<RunLoopObserver>(activities, repeats, std::move(callback));
}

bool RunLoopObserver::observe(RunLoop::Activity activity) {
  if (!valid_) return false;
  if (callback_) callback_(activity);
  if (!repeats_) valid_ = false;
  // Read after the callback, which may have invalidated the observer.
  return valid_;
}

}  // namespace plat
