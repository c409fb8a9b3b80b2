#include "podcasts/Source/Classes/Utility/BWDateParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// The converters read the device's zone and language once, when first made.
const bool kEnvironment = [] {
  setenv("TZ", "America/New_York", 1);
  setenv("LC_ALL", "fr_FR.UTF-8", 1);
  setenv("LANG", "fr_FR.UTF-8", 1);
  return true;
}();

constexpr double kJun10_2003_0400Z = 1055217600.0 - 978307200.0;
constexpr double kHour = 3600;

TEST(BWDateParser, PatternsInOrder) {
  ASSERT_TRUE(kEnvironment);
  BWDateParser parser;
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {
      {"Tue, 10 Jun 2003 04:00:00 GMT", kJun10_2003_0400Z},
      {"Tue, 10 Jun 2003 04:00 GMT", kJun10_2003_0400Z},
      {"10 Jun 2003 04:00:00 GMT", kJun10_2003_0400Z},
      {"10 Jun 2003 04:00 GMT", kJun10_2003_0400Z},
      {"Tue, 10 Jun 2003 06:00:00 GMT+02:00", kJun10_2003_0400Z},
      {"Tue, 10 Jun 2003 00:00:00 EDT", kJun10_2003_0400Z},
      // No zone: the device's (New York, summer time).
      {"Tue, 10 Jun 2003 00:00:00", kJun10_2003_0400Z},
      {"Tue, 10 Jun 2003 00:00", kJun10_2003_0400Z},
      {"10 Jun 2003 00:00:00", kJun10_2003_0400Z},
      {"10 Jun 2003 00:00", kJun10_2003_0400Z},
      {"10 Dec 2003 00:00", kJun10_2003_0400Z + 183 * 24 * kHour + kHour},
      // Blanks around the text and one-digit days.
      {"\n  Tue, 10 Jun 2003 04:00:00 GMT \n", kJun10_2003_0400Z},
      {"1 Jun 2003 04:00 GMT", kJun10_2003_0400Z - 9 * 24 * kHour},
      {"2003-06-10T04:00:00Z", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"32 Jun 2003 04:00 GMT", std::nullopt},
      {"10 Jun 2003 25:00 GMT", std::nullopt},
      {"mar., 10 juin 2003 04:00:00 GMT", std::nullopt},
      {"Tue, 10 Jun 2003 04:00:00 GMT trailing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parser.dateFromRSSDateString(c.text), c.want) << c.text;
  EXPECT_EQ(BWDateParser::dateFormatters().size(), 8u);
}

TEST(BWDateParser, SeveralThreadsAtOnce) {
  const char* texts[] = {"Tue, 10 Jun 2003 04:00:00 GMT", "10 Jun 2003 04:00 GMT", "10 Jun 2003 00:00",
                         "Tue, 10 Jun 2003 00:00"};
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      BWDateParser parser;
      for (int i = 0; i < 500; ++i)
        if (parser.dateFromRSSDateString(texts[(i + t) % 4]) != kJun10_2003_0400Z) ++wrong[t];
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << t;
}

}  // namespace
