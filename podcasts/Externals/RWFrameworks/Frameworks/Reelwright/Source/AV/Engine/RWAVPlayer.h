// RWAVPlayer: the audio engine. So far its speed table: the five playback
// speeds by index (the index, not the rate, is what is stored under
// kPlaybackSpeedUserDefaultKey), the index for any requested rate, and the
// faster/slower cycles the remote's rate steps take.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace plat {
class SerialQueue;
}

class RWAVPlayer {
 public:
  // The engine's serial queue "RWAVPlayer.playback_queue" (engine work, play
  // queue loading, library changes applied to play queues); never destroyed.
  static const std::shared_ptr<plat::SerialQueue>& playbackQueue();
  // block on the playback queue: at once when already on it, else queued.
  static void perform(std::function<void()> block);
  // block on the main thread: at once when already there, else queued.
  static void mainThread(std::function<void()> block);

  static constexpr const char* kPlaybackSpeedUserDefaultKey = "RWAVPlayerPlaybackSpeedUserDefaultKey";
  static constexpr double kSleepFadeOutDuration = 2.0;
  static constexpr double kPreviousThreshold = 4.0;
  static constexpr uint64_t kPlaybackSpeedCount = 5;

  // 1.0, 0.5, 1.5, 2.0, 1.25 for indexes 0 to 4; 1.0 for any other index.
  static float rateForPlaybackSpeed(uint64_t speed);
  static uint64_t playbackSpeedForRate(float rate);
  // 0 -> 2 -> 3 -> 1 -> 0 (1.25 goes up to 2.0).
  static uint64_t incrementPlaybackSpeed(uint64_t speed);
  // 0 -> 1 -> 3 -> 2 -> 0 (1.25 goes down to 1.0).
  static uint64_t decrementPlaybackSpeed(uint64_t speed);
};
