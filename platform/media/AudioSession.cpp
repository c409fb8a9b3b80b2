/*
 * Keeps the category, mode, active flag and output devices under one mutex, and reports route
 * changes, interruptions and resets on the local notification centre. Setters only record what
 * they are given. updateOutputDevices compares the new list with the stored one under the lock,
 * then posts after releasing it. The interruption and reset calls touch no stored state.
 */
#include "platform/media/AudioSession.h"

#include <algorithm>

#include "platform/notify/LocalNotificationCenter.h"

namespace plat::media {

AudioSession& AudioSession::shared() {
  // The object is never deleted, so no destructor runs at exit while another thread may still use
  // it. Initialising the static is thread-safe and happens once.
  static AudioSession& session = *new AudioSession;
  return session;
}

// Returns a copy, since a reference would be read after the lock is gone, while setCategory may be
// writing.
std::string AudioSession::category() const {
  std::lock_guard lock(mutex_);
  return category_;
}

std::string AudioSession::mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

bool AudioSession::isActive() const {
  std::lock_guard lock(mutex_);
  return active_;
}

Status AudioSession::setCategory(std::string_view category) {
  // Refused before anything changes, so the earlier category stays. Any other name is accepted,
  // not only the constants of the class.
  if (category.empty()) return invalidArgumentError("an audio session category is a name");
  std::lock_guard lock(mutex_);
  category_ = category;
  return Status::okStatus();
}

Status AudioSession::setMode(std::string_view mode) {
  if (mode.empty()) return invalidArgumentError("an audio session mode is a name");
  std::lock_guard lock(mutex_);
  mode_ = mode;
  return Status::okStatus();
}

Status AudioSession::setActive(bool active) {
  std::lock_guard lock(mutex_);
  active_ = active;
  return Status::okStatus();
}

ValueRef AudioSession::statusValue() const {
  std::lock_guard lock(mutex_);
  auto out = Value::dictionary();
  out->setEntry("category", Value::string(category_));
  out->setEntry("mode", Value::string(mode_));
  out->setEntry("active", Value::boolean(active_));
  if (!device_.empty()) out->setEntry("outputDevice", Value::string(device_));
  return out;
}

void AudioSession::updateOutputDevices(const std::vector<std::string>& devices) {
  int64_t reason = -1;
  {
    std::lock_guard lock(mutex_);
    auto has = [&](const std::vector<std::string>& list, const std::string& d) {
      return std::find(list.begin(), list.end(), d) != list.end();
    };
    // Must be worked out before devices_ is overwritten below.
    bool joined = std::any_of(devices.begin(), devices.end(), [&](const std::string& d) { return !has(devices_, d); });
    // Also the state after an empty list, so the next device is taken up without a notice.
    if (device_.empty()) {
      if (!devices.empty()) device_ = devices.front();
    } else if (!has(devices, device_)) {
      // Losing the device in use outranks a join: {"a"} followed by {"b"} posts reason 2 alone,
      // and "b" is then in use.
      reason = kRouteChangeOldDeviceUnavailable;
      device_ = devices.empty() ? std::string() : devices.front();
    } else if (joined && !devices_.empty()) {
      // The new device is only announced; device_ stays as it was.
      reason = kRouteChangeNewDeviceAvailable;
    }
    devices_ = devices;
  }
  // From here the lock is released: an observer that reads the session during the post would
  // otherwise block on the mutex.
  if (reason < 0) return;
  auto info = Value::dictionary();
  info->setEntry("reason", Value::int64(reason));
  LocalNotificationCenter::shared().post(kRouteChangeNotification, info);
}

void AudioSession::beginInterruption() {
  auto info = Value::dictionary();
  info->setEntry("type", Value::int64(kInterruptionBegan));
  LocalNotificationCenter::shared().post(kInterruptionNotification, info);
}

void AudioSession::endInterruption(bool shouldResume) {
  auto info = Value::dictionary();
  info->setEntry("type", Value::int64(kInterruptionEnded));
  info->setEntry("options", Value::int64(shouldResume ? kInterruptionOptionShouldResume : 0));
  LocalNotificationCenter::shared().post(kInterruptionNotification, info);
}

void AudioSession::resetMediaServices() { LocalNotificationCenter::shared().post(kMediaServicesWereResetNotification); }

}  // namespace plat::media
