#include "platform/gnssengine/NmeaParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string withChecksum(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= uint8_t(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail;
}

TEST(NmeaParser, DecodesEachRelayedSentence) {
  NmeaSentence s;
  ASSERT_EQ(NmeaParser::parse(withChecksum("GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), s),
            NmeaParser::kOk);
  EXPECT_EQ(s.kind, NmeaSentence::kGga);
  EXPECT_DOUBLE_EQ(s.time, 12 * 3600 + 35 * 60 + 19);
  EXPECT_NEAR(s.latitude, 48 + 7.038 / 60, 1e-12);
  EXPECT_NEAR(s.longitude, 11 + 31.0 / 60, 1e-12);
  EXPECT_EQ(s.quality, 1);
  EXPECT_EQ(s.satellitesUsed, 8);
  EXPECT_DOUBLE_EQ(s.altitudeMsl, 545.4);
  EXPECT_DOUBLE_EQ(s.geoidSeparation, 46.9);

  ASSERT_EQ(NmeaParser::parse(withChecksum("GNRMC,235959.50,A,3345.000,S,07030.000,W,10.0,271.5,311226,,,A"), s),
            NmeaParser::kOk);
  EXPECT_EQ(s.kind, NmeaSentence::kRmc);
  EXPECT_TRUE(s.active);
  EXPECT_NEAR(s.latitude, -33.75, 1e-12);
  EXPECT_NEAR(s.longitude, -70.5, 1e-12);
  EXPECT_EQ(s.year, 2026);
  EXPECT_EQ(s.month, 12);
  EXPECT_EQ(s.day, 31);
  EXPECT_DOUBLE_EQ(s.speedKnots, 10.0);
  EXPECT_DOUBLE_EQ(s.course, 271.5);

  ASSERT_EQ(NmeaParser::parse(withChecksum("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"), s), NmeaParser::kOk);
  EXPECT_EQ(s.usedCount, 5);
  EXPECT_EQ(s.usedPrns[2], 9);
  EXPECT_DOUBLE_EQ(s.vdop, 2.1);

  ASSERT_EQ(NmeaParser::parse(withChecksum("GPGSV,2,1,08,01,40,083,46,02,17,308,,12,07,344,39,14,22,228,45"), s),
            NmeaParser::kOk);
  EXPECT_EQ(s.satelliteCount, 4);
  EXPECT_EQ(s.satellites[1].snr, 0);  // tracked, no signal
  EXPECT_EQ(s.satellites[3].azimuth, 228);

  ASSERT_EQ(NmeaParser::parse(withChecksum("GPGST,123519.00,1.2,3.0,2.0,45.0,2.5,1.5,4.0"), s), NmeaParser::kOk);
  EXPECT_DOUBLE_EQ(s.latitudeSigma, 2.5);
  EXPECT_DOUBLE_EQ(s.altitudeSigma, 4.0);

  ASSERT_EQ(NmeaParser::parse(withChecksum("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"), s), NmeaParser::kOk);
  EXPECT_DOUBLE_EQ(s.speedKnots, 5.5);
  EXPECT_DOUBLE_EQ(s.course, 54.7);

  // No fix yet: a GGA without position is still a sentence, with no position.
  ASSERT_EQ(NmeaParser::parse(withChecksum("GPGGA,000001.00,,,,,0,00,,,M,,M,,"), s), NmeaParser::kOk);
  EXPECT_FALSE(s.hasPosition);
}

TEST(NmeaParser, RefusesBadInputWithItsReason) {
  const std::string good = withChecksum("GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  std::string wrongSum = good;
  wrongSum.back() = wrongSum.back() == '0' ? '1' : '0';
  std::string lower = good;
  for (size_t i = lower.size() - 2; i < lower.size(); ++i) lower[i] = char(std::tolower(lower[i]));
  const struct {
    std::string line;
    NmeaParser::Result want;
  } cases[] = {
      {lower, NmeaParser::kOk},
      {wrongSum, NmeaParser::kBadChecksum},
      {good.substr(0, good.size() - 3), NmeaParser::kBadChecksum},
      {good.substr(0, good.size() - 1), NmeaParser::kBadChecksum},
      {"$GPGGA,1*zz", NmeaParser::kBadChecksum},
      {withChecksum("GPGGA," + std::string(75, '0')), NmeaParser::kTooLong},
      {withChecksum("GPTXT," + std::string(70, 'a')), NmeaParser::kUnknown},  // 80 characters: the limit
      {"garbage line", NmeaParser::kNoise},
      {"", NmeaParser::kNoise},
      {std::string("$GPGGA\x01,1*00"), NmeaParser::kNoise},
      {withChecksum(""), NmeaParser::kNoise},
      {withChecksum("GPZDA,123519.00,31,12,2026,00,00"), NmeaParser::kUnknown},
      {withChecksum("GPGGA,,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), NmeaParser::kEmptyField},
      {withChecksum("GPGGA,123519.00,4807.038,N,01131.000,E,1,08,,545.4,M,46.9,M,,"), NmeaParser::kEmptyField},
      {withChecksum("GPGGA,123519.00,48x7.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), NmeaParser::kBadField},
      {withChecksum("GPGGA,123519.00,4807.038,Q,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), NmeaParser::kBadField},
      {withChecksum("GPGGA,253519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), NmeaParser::kBadField},
      {withChecksum("GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,nan,M,46.9,M,,"), NmeaParser::kBadField},
      {withChecksum("GPGGA,123519.00,9907.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), NmeaParser::kBadField},
      {withChecksum("GPRMC,235959.50,A,3345.000,S,07030.000,W,10.0,271.5,331326,,,A"), NmeaParser::kBadField},
      {withChecksum("GPRMC,235959.50,X,3345.000,S,07030.000,W,10.0,271.5,311226,,,A"), NmeaParser::kBadField},
      {withChecksum("GPGSV,1,2,01,01,40,083,46"), NmeaParser::kBadField},
      {withChecksum("GPGSV,1,1,01,01,40,083,1e3"), NmeaParser::kBadField},
      {withChecksum("GPGST,123519.00,1.2,3.0,2.0,45.0,,1.5,4.0"), NmeaParser::kEmptyField},
  };
  for (const auto& c : cases) {
    NmeaSentence s;
    EXPECT_EQ(NmeaParser::parse(c.line, s), c.want) << c.line;
    if (c.want != NmeaParser::kOk) {
      EXPECT_EQ(s.kind, NmeaSentence::kNone) << c.line;
    }
  }
}

}  // namespace
