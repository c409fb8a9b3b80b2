#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RWAVPlayer, SpeedTableAndItsCycles) {
  const float rates[] = {1.0f, 0.5f, 1.5f, 2.0f, 1.25f};
  for (uint64_t i = 0; i < 5; ++i) {
    EXPECT_EQ(RWAVPlayer::rateForPlaybackSpeed(i), rates[i]);
    EXPECT_EQ(RWAVPlayer::playbackSpeedForRate(rates[i]), i);  // each rate finds its own index
  }
  EXPECT_EQ(RWAVPlayer::rateForPlaybackSpeed(9), 1.0f);

  struct Case {
    float rate;
    uint64_t speed;
  } cases[] = {
      {-1.0f, 1}, {0.0f, 1}, {0.75f, 1}, {std::nextafter(0.75f, 1.0f), 0}, {1.2f, 0},
      {std::nextafter(std::nextafter(1.25f, 0.0f), 0.0f), 0},
      {std::nextafter(1.25f, 0.0f), 4},  // the threshold itself is 1.25's side
      {1.4f, 4}, {std::nextafter(1.5f, 0.0f), 2}, {1.75f, 2}, {1.76f, 3}, {3.0f, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(RWAVPlayer::playbackSpeedForRate(c.rate), c.speed) << c.rate;

  // Up: 1.0, 1.5, 2.0, 0.5, 1.0; down: 1.0, 0.5, 2.0, 1.5, 1.0; 1.25 joins them.
  const uint64_t up[] = {2, 0, 3, 1, 3}, down[] = {1, 3, 0, 2, 0};
  for (uint64_t i = 0; i < 5; ++i) {
    EXPECT_EQ(RWAVPlayer::incrementPlaybackSpeed(i), up[i]) << i;
    EXPECT_EQ(RWAVPlayer::decrementPlaybackSpeed(i), down[i]) << i;
  }
  EXPECT_STREQ(RWAVPlayer::kPlaybackSpeedUserDefaultKey, "RWAVPlayerPlaybackSpeedUserDefaultKey");
}

}  // namespace
