/*
 * Stores values of several kinds under one key and checks that integerForKey converts each without
 * overflow or error.
 */
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

constexpr const char* kKey = "BWUserDefaultsTestKey";

TEST(BWUserDefaultsTest, IntegersReadFromTextAndNumbersAlike) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // 1e300 lies far beyond the int64 range of about 9.2e18, so it is held at the nearest limit;
  // "nan" and text that is no number give 0, and "-7.9" loses its fraction toward zero.
  struct Case {
    plat::ValueRef stored;
    int64_t expected;
  } cases[] = {
      {plat::Value::string("42"), 42},
      {plat::Value::string("-7.9"), -7},
      {plat::Value::string("1e300"), kMax},
      {plat::Value::string("-1e300"), kMin},
      {plat::Value::string("nan"), 0},
      {plat::Value::string("many"), 0},
      {plat::Value::float64(1e300), kMax},
      {plat::Value::boolean(true), 1},
  };
  for (const Case& c : cases) {
    BWUserDefaults::setObject(kKey, c.stored);
    EXPECT_EQ(BWUserDefaults::integerForKey(kKey), c.expected) << c.stored->str();
  }
  // Clears the key for later tests and covers the missing-key case.
  BWUserDefaults::removeObject(kKey);
  EXPECT_EQ(BWUserDefaults::integerForKey(kKey), 0);
}

}  // namespace
