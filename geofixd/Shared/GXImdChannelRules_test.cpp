/*
 * Pins the channel rules to worked values. The first test goes through channelsForUplink and
 * checks list, result and log line together, the second feeds inputs that a rule must refuse, and
 * the third calls the LTE rules and the thinning directly.
 */
#include "geofixd/Shared/GXImdChannelRules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

using ::testing::HasSubstr;

std::vector<unsigned> forUplink(float f, float bw, bool* matched = nullptr) {
  // count starts at -1 to show that the callee sets it on every path; the vector's end depends on
  // it.
  unsigned channels[GXImdChannelRules::kMaxChannels] = {};
  int count = -1;
  const bool m = GXImdChannelRules::channelsForUplink(f, bw, channels, count);
  if (matched) *matched = m;
  return std::vector<unsigned>(channels, channels + count);
}

TEST(GXImdChannelRules, BandTableCases) {
  // The frequencies sit where bands meet or a list changes length. At 823.5 the width alone
  // decides: 15 selects band 26, while 10 is below its minimum of 12 and falls through to band 18.
  struct Case {
    float f, bw;
    std::vector<unsigned> channels;
    const char* line;
  } cases[] = {
      {890.0f, 5.0f, {62, 63, 64, 65}, "IMD: IMD mitigation 3G Band 8"},
      {837.0f, 10.0f, {5, 7, 9, 11, 13, 15}, "IMD mitigation LTE Band 5"},  // band 5 wins over band 26
      {840.5f, 5.0f, {12, 13, 14, 15, 16}, "IMD mitigation 3G Band 5"},
      {851.5f, 15.0f, {16, 20, 24, 28, 32}, "IMD mitigation LTE Band 20"},
      {819.0f, 1.25f, {16, 18, 20, 22, 24}, "IMD: IMD mitigation CDMA Band 10"},
      {824.5f, 5.0f, {0}, "IMD mitigation 3G Band 5"},
      {903.5f, 5.0f, {75, 76, 77}, "IMD: IMD mitigation 3G Band 8"},
      {848.0f, 5.0f, {20, 21, 22, 23}, "IMD mitigation 3G Band 5"},
      {849.5f, 5.0f, {21, 22, 23}, "IMD mitigation 3G Band 5"},
      {828.0f, 10.0f, {0, 2, 4, 6}, "IMD mitigation LTE Band 5"},
      // Between the end of band class 10 and the start of band 5.
      {823.5f, 15.0f, {1, 3, 5, 7}, "IMD mitigation LTE Band 26"},
      {823.5f, 10.0f, {1, 3}, "IMD mitigation LTE Band 18"},
  };
  for (const Case& c : cases) {
    // A new capture per case, so that a line logged by an earlier case cannot satisfy this one.
    GXLogCapture log;
    bool matched = false;
    EXPECT_EQ(forUplink(c.f, c.bw, &matched), c.channels) << c.f << "/" << c.bw;
    EXPECT_TRUE(matched);
    EXPECT_THAT(log.text(), HasSubstr(c.line)) << c.f;
  }
  // Preset to true, so the check fails unless the call itself writes false.
  bool matched = true;
  EXPECT_TRUE(forUplink(1950.0f, 5.0f, &matched).empty());
  EXPECT_FALSE(matched);
  matched = true;
  EXPECT_TRUE(forUplink(823.5f, 5.0f, &matched).empty()) << "too narrow for bands 26 and 18";
  EXPECT_FALSE(matched);
}

TEST(GXImdChannelRules, RuleEdgesLogAndYieldNothing) {
  GXLogCapture log;
  bool matched = false;
  // The band reaches to about 850.1, but 849.95 + 0.1 - 824 truncates to 26, one past the table's
  // last index.
  EXPECT_TRUE(forUplink(849.95f, 5.0f, &matched).empty());
  EXPECT_TRUE(matched);  // the band decides; its rule finds nothing
  unsigned channels[GXImdChannelRules::kMaxChannels];
  int count = -1;
  // Gives index -1; the band class 10 call below gives 6, where 5 is the last.
  GXImdChannelRules::band8Lut(878.0f, channels, count);
  EXPECT_EQ(count, 0);
  GXImdChannelRules::bandClass10Lut(823.5f, channels, count);
  EXPECT_EQ(count, 0);
  // A zero width is refused by isImd2, which logs the error and leaves the list empty.
  GXImdChannelRules::band20LTELut(846.0f, 0.0f, channels, count);
  EXPECT_EQ(count, 0);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("IMD: Input frequency out of bounds for band 5 LUT: 849.950012"));
  EXPECT_THAT(text, HasSubstr("IMD: Input frequency out of bounds for band 8 LUT"));
  EXPECT_THAT(text, HasSubstr("IMD: Input frequency out of bounds for band class 10 LUT"));
  EXPECT_THAT(text, HasSubstr("uplinkFreq,846.0,uplinkBw,0.0"));
}

TEST(GXImdChannelRules, LteRulesAndThinning) {
  unsigned channels[GXImdChannelRules::kMaxChannels];
  int count = 0;
  // Called directly because channelsForUplink would give 841.2 to band 5. The ten channels 5 to 23
  // are thinned to every second one.
  GXImdChannelRules::band26LTELut(841.2f, 15.0f, channels, count);
  EXPECT_EQ(std::vector<unsigned>(channels, channels + count), (std::vector<unsigned>{5, 9, 13, 17, 21}));
  GXImdChannelRules::band26LTELut(829.0f, 15.0f, channels, count);  // seven: 0, 2, 3, 4, 6
  EXPECT_EQ(std::vector<unsigned>(channels, channels + count), (std::vector<unsigned>{1, 5, 7, 9, 13}));
  // At or below 822 the list has three channels, too few to be thinned.
  GXImdChannelRules::band26LTELut(821.0f, 15.0f, channels, count);
  EXPECT_EQ(std::vector<unsigned>(channels, channels + count), (std::vector<unsigned>{1, 3, 5}));
  GXImdChannelRules::band18LTELut(823.0f, 10.0f, channels, count);
  EXPECT_EQ(std::vector<unsigned>(channels, channels + count), (std::vector<unsigned>{1, 3}));
  // Eight entries keep positions 0, 2, 4, 6 and 7, so the last channel survives.
  unsigned eight[10] = {10, 11, 12, 13, 14, 15, 16, 17};
  count = 8;
  GXImdChannelRules::reduceToFiveChannels(eight, count);
  EXPECT_EQ(std::vector<unsigned>(eight, eight + count), (std::vector<unsigned>{10, 12, 14, 16, 17}));
  // Just inside and just outside the 0.1 MHz margins: band 8 ends near 906.1, band 5 near 850.1,
  // and band class 10 begins near 816.9.
  EXPECT_TRUE(GXImdChannelRules::isBand8Freq(905.9f));
  EXPECT_FALSE(GXImdChannelRules::isBand5Freq(850.2f));
  EXPECT_TRUE(GXImdChannelRules::isBandClass10Freq(816.95f));
}

}  // namespace
