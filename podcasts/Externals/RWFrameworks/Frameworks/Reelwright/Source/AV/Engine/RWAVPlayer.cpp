#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"

#include <cmath>

#include "platform/dispatch/SerialQueue.h"

const std::shared_ptr<plat::SerialQueue>& RWAVPlayer::playbackQueue() {
  // Immortal: work queued at exit may still reach it.
  static const auto& queue = *new std::shared_ptr<plat::SerialQueue>(plat::SerialQueue::create("RWAVPlayer.playback_queue"));
  return queue;
}

void RWAVPlayer::perform(std::function<void()> block) {
  const auto& queue = playbackQueue();
  if (queue->isCurrent()) block();
  else queue->async(std::move(block));
}

void RWAVPlayer::mainThread(std::function<void()> block) {
  auto main = plat::SerialQueue::main();
  if (main->isCurrent()) block();
  else main->async(std::move(block));
}

float RWAVPlayer::rateForPlaybackSpeed(uint64_t speed) {
  static const float rates[kPlaybackSpeedCount] = {1.0f, 0.5f, 1.5f, 2.0f, 1.25f};
  return speed < kPlaybackSpeedCount ? rates[speed] : 1.0f;
}

uint64_t RWAVPlayer::playbackSpeedForRate(float rate) {
  // The thresholds are the largest floats below 1.25 and 1.5.
  static const float belowQuarter = std::nextafter(1.25f, 0.0f);
  static const float belowHalf = std::nextafter(1.5f, 0.0f);
  if (rate <= 0.75f) return 1;
  if (rate < belowQuarter) return 0;
  if (rate < belowHalf) return 4;
  if (rate <= 1.75f) return 2;
  return 3;
}

uint64_t RWAVPlayer::incrementPlaybackSpeed(uint64_t speed) {
  static const uint64_t next[kPlaybackSpeedCount] = {2, 0, 3, 1, 3};
  return speed < kPlaybackSpeedCount ? next[speed] : 0;
}

uint64_t RWAVPlayer::decrementPlaybackSpeed(uint64_t speed) {
  static const uint64_t next[kPlaybackSpeedCount] = {1, 3, 0, 2, 0};
  return speed < kPlaybackSpeedCount ? next[speed] : 0;
}
