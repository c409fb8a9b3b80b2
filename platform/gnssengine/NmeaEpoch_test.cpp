#include "platform/gnssengine/NmeaEpoch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

NmeaSentence parsed(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= uint8_t(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  NmeaSentence s;
  EXPECT_EQ(NmeaParser::parse("$" + body + tail, s), NmeaParser::kOk) << body;
  return s;
}

// GPS week and milliseconds of week by the C library's calendar.
void gpsTime(int year, int month, int day, int h, int m, int s, int leap, long& week, long& towMs) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  const long gps = long(timegm(&tm)) - 315964800L + leap;
  week = gps / 604800;
  towMs = (gps % 604800) * 1000;
}

TEST(NmeaEpoch, ANewTimeClosesTheEpochIntoAFix) {
  NmeaEpoch epoch({18, 5.0});
  GL_FIX_STATUS fix;
  EXPECT_FALSE(epoch.add(parsed("GPGGA,101500.00,4807.038,N,01131.000,E,1,07,1.0,500.0,M,47.0,M,,"), fix));
  EXPECT_FALSE(epoch.add(parsed("GPGSA,A,3,04,05,09,,,,,,,,,,2.0,1.2,1.6"), fix));
  EXPECT_FALSE(epoch.add(parsed("GPGSV,1,1,03,04,40,083,46,05,17,308,31,07,07,344,"), fix));
  EXPECT_FALSE(epoch.add(parsed("GPRMC,101500.00,A,4807.038,N,01131.000,E,2.0,90.0,040127,,,A"), fix));
  ASSERT_TRUE(epoch.add(parsed("GPGGA,101501.00,4807.038,N,01131.000,E,1,07,1.0,500.0,M,47.0,M,,"), fix));

  EXPECT_EQ(fix.valid, 1);
  EXPECT_EQ(fix.source, 1);
  EXPECT_EQ(fix.leapSeconds, 18);
  EXPECT_NEAR(fix.latitude, 48 + 7.038 / 60, 1e-9);
  EXPECT_DOUBLE_EQ(fix.altitude, 547.0);
  EXPECT_DOUBLE_EQ(fix.altitudeMsl, 500.0);
  EXPECT_EQ(fix.utcYear, 2027);
  EXPECT_EQ(fix.utcHour, 10);
  EXPECT_EQ(fix.utcMinute, 15);
  long week = 0, tow = 0;
  gpsTime(2027, 1, 4, 10, 15, 0, 18, week, tow);
  EXPECT_EQ(fix.gpsWeek, week);
  EXPECT_EQ(long(fix.gpsTowMs), tow);
  EXPECT_NEAR(fix.speed, 2.0 * 1852 / 3600, 1e-9);
  EXPECT_DOUBLE_EQ(fix.course, 90.0);
  // No GST: DOP × uere.
  EXPECT_DOUBLE_EQ(fix.horizontalAcc, 1.2 * 5.0);
  EXPECT_DOUBLE_EQ(fix.verticalAcc, 1.6 * 5.0);
  ASSERT_EQ(fix.svCount, 3u);
  EXPECT_EQ(fix.svs[0].svid, 4);
  EXPECT_EQ(fix.svs[0].cn0, 46);
  EXPECT_EQ(fix.svs[0].flags, 1);
  EXPECT_EQ(fix.svs[2].flags, 0);
  EXPECT_EQ(fix.svs[2].cn0, 0);
  EXPECT_EQ(fix.svsUsed, 7);
}

TEST(NmeaEpoch, GstGivesTheAccuraciesAndTheDateCarriesOver) {
  NmeaEpoch epoch({18, 5.0});
  GL_FIX_STATUS fix;
  epoch.add(parsed("GPRMC,235959.00,A,4807.038,N,01131.000,E,,,311226,,,A"), fix);
  ASSERT_TRUE(epoch.add(parsed("GPGGA,000000.00,4807.038,N,01131.000,E,1,07,1.0,500.0,M,47.0,M,,"), fix));
  epoch.add(parsed("GPGST,000000.00,1.0,3.0,2.0,10.0,3.0,4.0,6.0"), fix);
  ASSERT_TRUE(epoch.flush(fix));
  EXPECT_DOUBLE_EQ(fix.horizontalAcc, 5.0);
  EXPECT_DOUBLE_EQ(fix.verticalAcc, 6.0);
  EXPECT_EQ(fix.speedValid, 0);
  // The date came from the last RMC (no RMC in this epoch).
  EXPECT_EQ(fix.utcDay, 31);
  EXPECT_FALSE(epoch.flush(fix));
}

TEST(NmeaEpoch, AVoidRmcIsNoValidFix) {
  NmeaEpoch epoch({18, 5.0});
  GL_FIX_STATUS fix;
  epoch.add(parsed("GPGGA,101500.00,,,,,0,00,,,M,,M,,"), fix);
  epoch.add(parsed("GPRMC,101500.00,V,,,,,,,040127,,,N"), fix);
  ASSERT_TRUE(epoch.flush(fix));
  EXPECT_EQ(fix.valid, 0);
}

}  // namespace
