/*
 * Tests the conversions by round trips, by geometric properties of the local frame, and through
 * the self-test with both correct and altered reference values. Most expectations compare an
 * output with the input that produced it, so they need few stored numbers.
 */
#include "geofixd/Daemon/Providers/Location/GXGeodesy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

using ::testing::HasSubstr;

namespace {

TEST(GXGeodesyTest, EcefRoundTripKeepsThePointForEveryHeight) {
  // The fixed seed makes a failure repeatable. Latitudes stop at 89.5 degrees because longitude
  // loses its meaning at the poles, which have their own test.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> latitude(-89.5, 89.5), longitude(-180, 180), height(-1000, 10000);
  for (int i = 0; i < 2000; ++i) {
    const GXGeodeticPoint p{latitude(random), longitude(random), height(random)};
    const GXGeodeticPoint back = GXGeodesyEcefToLla(GXGeodesyLlaToEcef(p));
    ASSERT_NEAR(back.latitude, p.latitude, 1e-9) << p.latitude << " " << p.longitude << " " << p.altitude;
    ASSERT_NEAR(back.longitude, p.longitude, 1e-9);
    ASSERT_NEAR(back.altitude, p.altitude, 1e-3);
  }
  for (double h : {-1000.0, 0.0, 10000.0}) {
    const GXGeodeticPoint back = GXGeodesyEcefToLla(GXGeodesyLlaToEcef({0, 0, h}));
    EXPECT_NEAR(back.altitude, h, 1e-3);
  }
}

TEST(GXGeodesyTest, PointsOnThePolarAxisKeepTheirHeight) {
  for (double h : {-1000.0, 0.0, 10000.0}) {
    for (double sign : {1.0, -1.0}) {
      // The literal is the semi-minor axis, the distance from the centre to a pole, so h is the
      // expected height. With x and y zero this takes the branch that avoids dividing by cos(phi).
      const GXGeodeticPoint back = GXGeodesyEcefToLla({0, 0, sign * (6356752.31425 + h)});
      EXPECT_NEAR(back.latitude, sign * 90, 1e-9) << h;
      EXPECT_NEAR(back.altitude, h, 1e-3) << sign;
    }
  }
}

TEST(GXGeodesyTest, EnuAboutAnOriginAndBack) {
  const GXGeodeticPoint origin{46.2, 6.15, 400};
  const GXVector3d<double> self = GXGeodesyLlaToEnu(origin, origin);
  EXPECT_NEAR(self.x, 0, 1e-9);
  EXPECT_NEAR(self.y, 0, 1e-9);
  EXPECT_NEAR(self.z, 0, 1e-9);

  // One metre up is one metre up; north and east axes are orthogonal to it.
  const GXVector3d<double> up = GXGeodesyLlaToEnu({46.2, 6.15, 401}, origin);
  EXPECT_NEAR(up.z, 1, 1e-6);
  EXPECT_NEAR(up.x, 0, 1e-6);

  const GXVector3d<double> enu{1234.5, -678.25, 12};
  const GXGeodeticPoint p = GXGeodesyEnuToLla(enu, origin);
  const GXVector3d<double> again = GXGeodesyLlaToEnu(p, origin);
  EXPECT_NEAR(again.x, enu.x, 1e-4);
  EXPECT_NEAR(again.y, enu.y, 1e-4);
  EXPECT_NEAR(again.z, enu.z, 1e-4);
  // Compared at 1e-4 because GXGeodesyEcefToEnu passes through the approximate inverse; a pure
  // rotation there and back would be much closer.
  const GXVector3d<double> viaEcef = GXGeodesyEcefToEnu(GXGeodesyEnuToEcef(enu, origin), origin);
  EXPECT_NEAR(viaEcef.x, enu.x, 1e-4);
  EXPECT_NEAR(viaEcef.y, enu.y, 1e-4);

  GXMatrix3d<double> rows;
  GXVector3d<double> originEcef;
  GXGeodesyEnuFrame(origin, rows, originEcef);
  // East cross north must give up. A swapped row or a flipped sign would produce a left-handed
  // frame and fail here.
  const GXVector3d<double> u = rows.row[0].cross(rows.row[1]);
  EXPECT_NEAR(u.x, rows.row[2].x, 1e-15);
  EXPECT_NEAR(u.z, rows.row[2].z, 1e-15);
}

TEST(GXGeodesyTest, SelfTestPassesAndReportsAFailureWithoutEndingTheProcess) {
  EXPECT_EQ(GXGeodesySelfTest(), 0);

  GXGeodesyReference wrong = GXGeodesyStoredReference();
  // An offset of 0.01 in one of three components gives a mean error of 0.01 / 3 = 0.00333, well
  // above 1e-5. The distance checks do not read the reference ENU values, so this alteration
  // leaves them unaffected.
  wrong.enu2A.x += 0.01;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(GXGeodesySelfTest(wrong), 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("lla2 -> enu2 (origin A) : Average abs(error) = 0.00333"));
  EXPECT_THAT(out, HasSubstr("Error too big!\n"));
  // Only the first failing check is printed.
  EXPECT_THAT(out, ::testing::Not(HasSubstr("Distance error")));
}

}  // namespace
