// AudioSession: the process's audio session as the player sees it. Linux has
// no such service, so this is a stand-in: the category and mode asked for are
// recorded (and shown), activation always succeeds, and three notices reach
// observers on the process's local notification centre:
//  - kRouteChangeNotification {"reason": 2} when the output device in use
//    leaves the media core's list of devices (updateOutputDevices);
//  - kInterruptionNotification {"type": 1} when an interruption begins,
//    {"type": 0, "options": 1 or 0} when it ends (with or without the
//    should-resume option);
//  - kMediaServicesWereResetNotification.
// Interruptions and the reset come only from the application's control
// socket (a test's hook); nothing on Linux produces them.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/Status.h"
#include "platform/value/Value.h"

namespace plat::media {

class AudioSession {
 public:
  static constexpr std::string_view kCategoryAmbient = "ambient";
  static constexpr std::string_view kCategoryPlayback = "playback";
  static constexpr std::string_view kModeDefault = "default";
  static constexpr std::string_view kModeSpokenAudio = "spoken-audio";

  static constexpr std::string_view kInterruptionNotification = "AudioSessionInterruptionNotification";
  static constexpr std::string_view kRouteChangeNotification = "AudioSessionRouteChangeNotification";
  static constexpr std::string_view kMediaServicesWereResetNotification = "AudioSessionMediaServicesWereResetNotification";
  static constexpr int64_t kInterruptionBegan = 1;
  static constexpr int64_t kInterruptionEnded = 0;
  static constexpr int64_t kInterruptionOptionShouldResume = 1;
  static constexpr int64_t kRouteChangeOldDeviceUnavailable = 2;
  static constexpr int64_t kRouteChangeNewDeviceAvailable = 1;

  // The one session of the process (never destroyed).
  static AudioSession& shared();

  // Any thread.
  std::string category() const;
  std::string mode() const;
  bool isActive() const;
  Status setCategory(std::string_view category);
  Status setMode(std::string_view mode);
  Status setActive(bool active);
  // The category, mode and activity for a status view.
  ValueRef statusValue() const;

  // The core's device list as it now stands. The first list names the device
  // in use (its first entry, "auto" when the core picks); when a later list
  // lacks it the route changes with reason 2 and the device in use becomes
  // the new list's first; a device that joins gives reason 1.
  void updateOutputDevices(const std::vector<std::string>& devices);

  // The test hooks (posted on the calling thread).
  void beginInterruption();
  void endInterruption(bool shouldResume);
  void resetMediaServices();

 private:
  mutable std::mutex mutex_;
  std::string category_{kCategoryAmbient};
  std::string mode_{kModeDefault};
  bool active_ = false;
  std::vector<std::string> devices_;
  std::string device_;
};

}  // namespace plat::media
