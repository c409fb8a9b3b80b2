/*
 * Sends values through the three calls and reads them back from the platform's statistics, which
 * are reset at both ends so that no value crosses into another test.
 */
#include "geofixd/Shared/GXAnalytics.h"

#include <gtest/gtest.h>

#include "platform/analytics/Analytics.h"

namespace {

TEST(GXAnalyticsTest, KeysArePrefixDotName) {
  plat::analytics::reset();
  std::string text = "com.zarvo.geofixd.Test";
  GXAnalyticsKeyPrefix prefix(text);
  text = "changed";  // the holder keeps its own copy

  GXAnalyticsAddValueForScalarKey(prefix, "Count", 2);
  GXAnalyticsAddValueForScalarKey(prefix, "Count", 3);
  // The adds accumulate: 2 + 3 = 5.
  EXPECT_EQ(plat::analytics::scalarValue("com.zarvo.geofixd.Test.Count"), 5);

  GXAnalyticsSetValueForScalarKey("com.zarvo.geofixd.Test", "Count", -7);
  // Set replaces the 5; adding would have given -2.
  EXPECT_EQ(plat::analytics::scalarValue("com.zarvo.geofixd.Test.Count"), -7);

  GXAnalyticsPushValueForDistributionKey(prefix, "Residual", 0.25);
  GXAnalyticsPushValueForDistributionKey(prefix, "Residual", 4.0);
  // Both values are kept, in the order pushed.
  EXPECT_EQ(plat::analytics::distributionValues("com.zarvo.geofixd.Test.Residual"), (std::vector<double>{0.25, 4.0}));
  plat::analytics::reset();
}

}  // namespace
