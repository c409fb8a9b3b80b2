/*
 * Holds shared references in a list guarded by a mutex, one entry per retain, and matches them by
 * address. A timed release puts a closure with its own reference on the serial queue, which later
 * calls releaseObject. That call removes every entry of the object, not just the one added with
 * the timer.
 */
#include "podcasts/Source/Classes/Utility/BWObjectRetainer.h"

#include <algorithm>
#include <chrono>

#include "platform/dispatch/SerialQueue.h"

BWObjectRetainer::BWObjectRetainer() : queue_(plat::SerialQueue::create("com.zarvo.podcasts.objectretainer.")) {}

void BWObjectRetainer::retainObject(std::shared_ptr<const void> object) {
  if (!object) return;
  std::lock_guard<std::mutex> lock(mutex_);
  objects_.push_back(std::move(object));
}

void BWObjectRetainer::releaseObject(const void* object) {
  std::vector<std::shared_ptr<const void>> released;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moves the matching entries to the end, keeping the others in order, so they can be handed to
    // the local vector before the erase.
    auto keep = std::stable_partition(objects_.begin(), objects_.end(),
                                      [object](const std::shared_ptr<const void>& o) { return o.get() != object; });
    released.assign(std::make_move_iterator(keep), std::make_move_iterator(objects_.end()));
    objects_.erase(keep, objects_.end());
  }
  // Freed outside the lock: a destructor may use the retainer.
}

void BWObjectRetainer::releaseObjectAfterDuration(std::shared_ptr<const void> object, double seconds) {
  if (!object) return;
  const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  queue_->after(delay, [this, object]() mutable {
    releaseObject(object.get());
    object.reset();
  });
}

// Kept for 1 and for 5 seconds, an object loses both entries at 1, yet the second closure still
// holds it until 5.
void BWObjectRetainer::retainObjectForDuration(std::shared_ptr<const void> object, double seconds) {
  retainObject(object);
  releaseObjectAfterDuration(std::move(object), seconds);
}

size_t BWObjectRetainer::retainCount(const void* object) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(std::count_if(objects_.begin(), objects_.end(),
                                           [object](const auto& o) { return o.get() == object; }));
}
