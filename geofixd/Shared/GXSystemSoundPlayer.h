// GXSystemSoundPlayer: plays one system sound, never overlapping itself.
//
// Over platform/sound. This Linux daemon has no speaker route: the facility is
// a simulation that records each play and reports its completion once the
// sound's duration has passed.
//
// Contract:
// - Made with identifier 0, the player creates its sound from the built-in
//   alert file kAlertSoundFileName in the daemon's resource folder
//   (kResourceFolder, under the platform root); otherwise it plays the given
//   sound. A sound that cannot be created leaves the identifier 0 and play()
//   plays nothing.
// - play() starts the sound unless it is still playing; the completion
//   callback clears the playing flag. The callback runs on the main thread's
//   run loop; play() runs on the caller's thread.
// - The destructor withdraws the callback (waiting for one that is running)
//   and disposes the sound.
//
//   GXSystemSoundPlayer player(0);
//   player.play();
#pragma once

#include <atomic>
#include <cstdint>

class GXSystemSoundPlayer {
 public:
  static constexpr const char* kResourceFolder = "/usr/share/geofixd";
  static constexpr const char* kAlertSoundFileName = "GXAlert.wav";

  explicit GXSystemSoundPlayer(uint32_t soundId);
  ~GXSystemSoundPlayer();
  GXSystemSoundPlayer(const GXSystemSoundPlayer&) = delete;
  GXSystemSoundPlayer& operator=(const GXSystemSoundPlayer&) = delete;

  void play();

  uint32_t soundId() const { return soundId_; }

 private:
  uint32_t soundId_ = 0;
  std::atomic<bool> playing_{false};
};
