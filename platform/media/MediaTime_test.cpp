#include "platform/media/MediaTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace plat::media {
namespace {

TEST(MediaTime, FromSecondsKeepsTheTimeAtTheAskedScaleWhereItFits) {
  MediaTime t = MediaTime::fromSeconds(1.5, 600);
  EXPECT_TRUE(t.valid());
  EXPECT_EQ(t.value, 900);
  EXPECT_EQ(t.timescale, 600);
  EXPECT_FALSE(MediaTime::fromSeconds(NAN, 600).valid());
  EXPECT_FALSE(MediaTime::fromSeconds(1, 0).valid());
}

// A time too long for 64 bits at the asked scale (a chapter track of one
// unit a second read at microseconds) keeps its sign, size and order.
TEST(MediaTime, FromSecondsBeyondSixtyFourBitsAtTheScaleKeepsSignAndOrder) {
  const MediaTime zero = MediaTime::fromSeconds(0, 1000000);
  for (double seconds : {1.7e13, -1.7e13, 3e10, 1e300, -1e300}) {
    for (int32_t scale : {1000000, 1000000000}) {
      MediaTime t = MediaTime::fromSeconds(seconds, scale);
      SCOPED_TRACE(::testing::Message() << seconds << " at " << scale << ": " << t.description());
      ASSERT_TRUE(t.valid());
      EXPECT_EQ(t.compare(zero), seconds > 0 ? 1 : -1);
      if (std::fabs(seconds) < 1e18) {
        EXPECT_NEAR(t.seconds(), seconds, std::fabs(seconds) * 1e-9);
      }
    }
  }
  EXPECT_LT(MediaTime::fromSeconds(1.7e13, 1000000).compare(MediaTime::fromSeconds(1e300, 1000000)), 0);
  EXPECT_GT(MediaTime::fromSeconds(1.7e13, 1000000).compare(MediaTime::fromSeconds(1.6e13, 1000000)), 0);
}

}  // namespace
}  // namespace plat::media
