// plat::media::MusicPlayerController: the system music player's controller
// as far as anything here reaches it: a playback speed that is only kept
// (nothing plays through it). Main thread.
#pragma once

#include <cstdint>

namespace plat::media {

class MusicPlayerController {
 public:
  static MusicPlayerController& systemMusicPlayer();

  int64_t playbackSpeed() const { return playbackSpeed_; }
  void setPlaybackSpeed(int64_t speed) { playbackSpeed_ = speed; }

 private:
  int64_t playbackSpeed_ = 0;
};

}  // namespace plat::media
