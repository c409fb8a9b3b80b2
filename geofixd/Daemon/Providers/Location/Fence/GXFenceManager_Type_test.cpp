// Fence values: the effective radius and accuracy, identity and order, the
// one-line description, and combined fences as members come and go.
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager_Type.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/testing/GXLogCapture.h"

using namespace GXFenceManager_Type;
using ::testing::HasSubstr;

namespace {

// The same value as kKeyFenceCoordinate. Key fences carry it as their centre, and a combined
// fence's sums take it after a removal.
constexpr double kLargest = std::numeric_limits<double>::max();

// The default radius equals kMinimumFenceRadius, so the asked and the effective radius agree
// unless a test passes a smaller one.
Fence at(const std::string& name, double latitude, double longitude, double radius = 100) {
  return Fence("com.example.app", name, latitude, longitude, radius, 0);
}

// The radius is settled first, and the accuracy is then brought into [0, effective radius]. Asked
// 50 and 80, an ordinary bundle gets 100 and keeps 80, because 80 is compared with the raised
// radius; the exempt bundle, asking 10 and 80, keeps 10 and has its accuracy cut to 10.
TEST(GXFenceManagerTypeFence, EffectiveRadiusAndAccuracy) {
  struct Case {
    const char* bundle;
    double radius, accuracy;
    double effectiveRadius, effectiveAccuracy;
  };
  const Case cases[] = {
      {"com.example.app", 10, 5, 100, 5},
      {"com.zarvo.store.Merrow", 10, 5, 10, 5},
      {"com.zarvo.store.Merrow.x", 10, 5, 100, 5},  // exactly that bundle only
      {"com.example.app", 150, 500, 150, 150},
      {"com.example.app", 150, -5, 150, 0},
      {"com.example.app", 50, 80, 100, 80},
      {"com.zarvo.store.Merrow", 10, 80, 10, 10},
      {"com.example.app", 100, 100, 100, 100},
  };
  for (const Case& c : cases) {
    const Fence f(c.bundle, "f", 1, 2, c.radius, c.accuracy);
    SCOPED_TRACE(std::string(c.bundle) + " " + std::to_string(c.radius) + " " + std::to_string(c.accuracy));
    EXPECT_EQ(f.distance, c.radius);
    EXPECT_EQ(f.desiredAccuracy, c.accuracy);
    EXPECT_EQ(f.effectiveDistance, c.effectiveRadius);
    EXPECT_EQ(f.effectiveDesiredAccuracy, c.effectiveAccuracy);
    EXPECT_EQ(f.lastStatus, kFenceStatusUnknown);
    EXPECT_EQ(f.onBehalfBundleId, "");
  }
}

// Two different unset states: the default fence has a centre just outside the valid degrees, while
// a key fence has the largest double. Both leave distances and accuracies at -1, which no clamping
// has touched.
TEST(GXFenceManagerTypeFence, DefaultAndKeyFencesAreRecognisablyUnset) {
  const Fence none;
  EXPECT_EQ(none.latitude, 91.0);
  EXPECT_EQ(none.longitude, -181.0);
  EXPECT_EQ(none.effectiveDistance, -1.0);
  const Fence key("com.example.app", "home", "com.example.proxy");
  EXPECT_EQ(key.latitude, kLargest);
  EXPECT_EQ(key.longitude, kLargest);
  EXPECT_EQ(key.distance, -1.0);
  EXPECT_EQ(key.effectiveDesiredAccuracy, -1.0);
  EXPECT_EQ(key.onBehalfBundleId, "com.example.proxy");
}

// b differs from a in centre, radius and status and still equals it. Changing onBehalfBundleId or
// the name alone makes another fence.
TEST(GXFenceManagerTypeFence, IdentityIsBundleNameAndOnBehalfBundleOnly) {
  Fence a = at("home", 10, 20);
  Fence b = at("home", -30, 40, 900);
  b.lastStatus = kFenceStatusInside;
  EXPECT_EQ(a, b);
  Fence proxied = a;
  proxied.onBehalfBundleId = "com.example.other";
  EXPECT_NE(a, proxied);
  EXPECT_NE(a, at("work", 10, 20));

  // The set uses operator<, so this also checks that the order agrees with operator==: b is
  // dropped as a duplicate of a, and proxied stays.
  std::set<Fence> set{a, b, proxied};
  EXPECT_EQ(set.size(), 2u);
}

// An empty onBehalfBundleId sorts first even with "z" in both other fields, and a prefix sorts
// before the longer string. The last pair needs bytes compared as unsigned: 0x7f comes before
// 0xc3, which as a signed char would be negative and sort first.
TEST(GXFenceManagerTypeFence, OrderIsOnBehalfBundleThenBundleThenNameAsBytes) {
  // Each fence is smaller than the next.
  const Fence ordered[] = {
      Fence("z", "z", ""),         Fence("a", "a", "a"),  Fence("a", "b", "a"),
      Fence("b", "a", "a"),        Fence("a", "a", "ab"), Fence("a", "a", "b"),
      Fence("a", "a", "b\x7f"),    Fence("a", "a", "b\xc3\xa9"),
  };
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
    EXPECT_FALSE(ordered[i + 1] < ordered[i]) << i;
  }
  // Ordered containers need a strict order, in which no fence is smaller than itself.
  EXPECT_FALSE(ordered[0] < ordered[0]);
}

TEST(GXFenceManagerTypeFence, DescriptionIsTheOneLineText) {
  Fence f("com.example.app", "home", 37.3318, -122.0312, 200, 50);
  // Replaces the construction time, which would differ on each run. The .25 is exact in binary, so
  // one decimal rounds the tie to the even digit and prints .2.
  f.timestamp = 789012345.25;
  f.monitorFlags = kMonitorFlagNotifyOnEntry | kMonitorFlagNotifyOnExit;
  EXPECT_EQ(f.description(),
            "Fence, []/com.example.app/home, latitude,   37.33180000, longitude, -122.03120000, refFrame, 0, "
            "distance, 200.0, eFistance, 200.0, lStatus, (Unknown), lDown, -1.0, time, 789012345.2, ctime, -1.0, "
            "flags, EX");

  f.onBehalfBundleId = "com.example.proxy";
  f.referenceFrame = 2;
  // 5 is no FenceStatus value, so the text falls back to "---".
  f.lastStatus = 5;
  f.lastDownloadTime = 12.25;
  f.changeTime = 3;
  f.monitorFlags = 0;
  EXPECT_EQ(f.description(),
            "Fence, [com.example.proxy]/com.example.app/home, latitude,   37.33180000, longitude, -122.03120000, "
            "refFrame, 2, distance, 200.0, eFistance, 200.0, lStatus, ---, lDown, 12.2, time, 789012345.2, ctime, "
            "3.0, flags, --");
}

TEST(GXFenceManagerTypeFence, FlagsAndStatusTexts) {
  struct Case {
    uint64_t flags;
    const char* tail;
  };
  // Only bits 1 and 2 show in the text: 4 alone prints "--", and 7 prints the same "EX" as 3.
  for (const Case& c : {Case{3, ", flags, EX"}, Case{0, ", flags, --"}, Case{4, ", flags, --"},
                        Case{1, ", flags, E-"}, Case{2, ", flags, -X"}, Case{7, ", flags, EX"}}) {
    Fence f = at("f", 0, 0);
    f.monitorFlags = c.flags;
    const std::string d = f.description();
    // Each expected tail, from the comma to the second flag letter, is 11 characters long.
    EXPECT_EQ(d.substr(d.size() - 11), c.tail) << c.flags;
  }
  EXPECT_STREQ(statusName(-1), "(Unknown)");
  EXPECT_STREQ(statusName(0), "(Inside)");
  EXPECT_STREQ(statusName(1), "(Outside)");
  EXPECT_STREQ(statusName(2), "(Invalid)");
  EXPECT_STREQ(statusName(3), "---");
  EXPECT_STREQ(statusName(-2), "---");
}

// The cut name still tells its full length, 5000 bytes, and the whole record stays under 600
// characters.
TEST(GXFenceManagerTypeFence, ClientStringsAreBoundedInTheDescription) {
  const std::string longName(5000, 'n');
  Fence f("com.example.app", longName, 1, 2, 200, 0);
  const std::string d = f.description();
  EXPECT_THAT(d, HasSubstr(GXLogBounded(longName)));
  EXPECT_THAT(d, HasSubstr("...(5000 bytes)"));
  EXPECT_LT(d.size(), 600u);
  EXPECT_EQ(f.label(), "com.example.app/" + GXLogBounded(longName));
}

TEST(GXFenceManagerTypeFence, RegionOfTheSessionBecomesItsFenceRecord) {
  GXFenceManager::Fence region;
  region.clientKey = "com.example.app";
  region.identifier = "home";
  region.onBehalfOf = "com.example.proxy";
  region.latitude = 37.5;
  region.longitude = -122.25;
  region.radius = 10;
  region.desiredAccuracy = 300;
  region.referenceFrame = 2;
  region.options = 1 | 4;
  const Fence f = GXFenceManager::fenceRecord(region);
  // Compares identity only, so the remaining fields need their own checks below.
  EXPECT_EQ(f, Fence("com.example.app", "home", "com.example.proxy"));
  EXPECT_EQ(f.latitude, 37.5);
  EXPECT_EQ(f.longitude, -122.25);
  EXPECT_EQ(f.distance, 10);
  EXPECT_EQ(f.effectiveDistance, 100);
  // The asked accuracy of 300 is limited by the raised radius of 100, not by the asked radius of
  // 10.
  EXPECT_EQ(f.effectiveDesiredAccuracy, 100);
  EXPECT_EQ(f.referenceFrame, 2);
  EXPECT_EQ(f.monitorFlags, kMonitorFlagNotifyOnEntry | kMonitorFlagConservativeEntry);
}

TEST(GXFenceManagerTypeCombinedFence, NewGroupIsTheCombinedKeyFence) {
  const CombinedFence c;
  EXPECT_EQ(c.bundleId, "CombinedFence");
  EXPECT_EQ(c.name, "");
  EXPECT_EQ(c.latitude, kLargest);
  EXPECT_EQ(c.effectiveDistance, -1.0);
  EXPECT_TRUE(c.fences.empty());
  EXPECT_FALSE(c.isExit);
  EXPECT_EQ(c.radius, 0);
  EXPECT_EQ(c.distanceFromCurrentLocation, -1.0);
  EXPECT_EQ(c.queryTag, -1);
}

// Longitudes are summed in [0, 360) so that neighbours across the 180th meridian stay together:
// -170 counts as 190, and 360 / 2 gives 180, where the raw values would average 0.
TEST(GXFenceManagerTypeCombinedFence, MembersSumTheirCoordinatesAndTheFirstNamesTheGroup) {
  CombinedFence c;
  Fence west = at("west", 10, -170, 150);
  west.lastDownloadTime = 500;
  Fence east = at("east", 12, 170, 300);
  east.lastDownloadTime = 400;
  c.addFence(west);
  EXPECT_EQ(c.name, "west");
  EXPECT_EQ(c.latitude, 10);
  EXPECT_EQ(c.longitude, -170);
  EXPECT_EQ(c.lastDownloadTime, 500);
  c.addFence(east);
  EXPECT_EQ(c.fences.size(), 2u);
  EXPECT_DOUBLE_EQ(c.longitudeSum, 360);  // 190 + 170
  EXPECT_DOUBLE_EQ(c.latitudeSum, 22);
  // "east" sorts before "west" in the set, yet adding it does not rename the group; the first
  // fence added to the empty group named it.
  EXPECT_EQ(c.name, "west");
  EXPECT_EQ(c.radius, 300);
  EXPECT_EQ(c.distance, 300);
  EXPECT_EQ(c.effectiveDistance, 300);
  EXPECT_EQ(c.lastDownloadTime, 400);  // the oldest

  // The sums now cover three additions, 22 + 10 and 360 + 190, while the set still holds two
  // members.
  c.addFence(west);  // counted again, kept once
  EXPECT_EQ(c.fences.size(), 2u);
  EXPECT_DOUBLE_EQ(c.latitudeSum, 32);
  EXPECT_DOUBLE_EQ(c.longitudeSum, 550);
}

TEST(GXFenceManagerTypeCombinedFence, DownloadTimeOfTheGroupIsItsOldest) {
  struct Case {
    double first, second, group;
  };
  // The order of adding matters when a time is -1: 500 then -1 gives -1, but a group starting at
  // -1 takes the later 300.
  for (const Case& c : {Case{500, 400, 400}, Case{400, 500, 400}, Case{500, -1, -1}, Case{-1, 300, 300}}) {
    CombinedFence g;
    Fence a = at("a", 0, 0);
    a.lastDownloadTime = c.first;
    Fence b = at("b", 0, 0);
    b.lastDownloadTime = c.second;
    g.addFence(a);
    g.addFence(b);
    EXPECT_EQ(g.lastDownloadTime, c.group) << c.first << " " << c.second;
  }
}

TEST(GXFenceManagerTypeCombinedFence, RemovingTheOnlyMemberEmptiesTheGroup) {
  CombinedFence c;
  c.addFence(at("only", 1, 2, 250));
  GXLogCapture log;
  EXPECT_TRUE(c.removeFence("com.example.app", "only", ""));
  EXPECT_THAT(log.text(), HasSubstr("Fence: fence, only, became empty"));
  EXPECT_TRUE(c.fences.empty());
  // An emptied group has radii of 0, unlike a new one, whose distance and effectiveDistance are
  // -1.
  EXPECT_EQ(c.radius, 0);
  EXPECT_EQ(c.distance, 0);
  EXPECT_EQ(c.effectiveDistance, 0);
  EXPECT_EQ(c.latitudeSum, kLargest);
}

TEST(GXFenceManagerTypeCombinedFence, RemovingRecomputesRadiusAndTheFirstMember) {
  CombinedFence c;
  c.addFence(at("b", 1, 2, 150));
  c.addFence(at("c", 3, 4, 300));
  c.addFence(at("d", 5, 6, 200));
  EXPECT_FALSE(c.removeFence("com.example.app", "missing", ""));
  EXPECT_EQ(c.radius, 300);
  // 1 + 3 + 5, the latitudes of the three members.
  EXPECT_EQ(c.latitudeSum, 9);  // untouched by a miss
  // The bundle and name match a member, but the on-behalf bundle does not, so this is a miss too.
  EXPECT_FALSE(c.removeFence("com.example.app", "b", "com.example.proxy"));

  // Removes the widest member, so the radius must be found again among the remaining 150 and 200.
  // The sums are not reduced by the member's share; both become the largest double.
  EXPECT_TRUE(c.removeFence("com.example.app", "c", ""));
  EXPECT_EQ(c.radius, 200);
  EXPECT_EQ(c.effectiveDistance, 200);
  EXPECT_EQ(c.latitudeSum, kLargest);
  EXPECT_EQ(c.longitudeSum, kLargest);
  // With "b" gone, the group takes its name and centre from "d", now first in fence order.
  EXPECT_TRUE(c.removeFence("com.example.app", "b", ""));
  EXPECT_EQ(c.name, "d");
  EXPECT_EQ(c.latitude, 5);
  EXPECT_EQ(c.longitude, 6);
}

// "a" is added second but sorts first, so the distance is measured from 10.02 to 10.01 degrees,
// not to "b" at 10.
TEST(GXFenceManagerTypeCombinedFence, DistanceIsToTheFirstMemberNotTheGroupCentre) {
  CombinedFence c;
  c.addFence(at("b", 10, 20));
  c.addFence(at("a", 10.01, 20));  // first in fence order
  c.latitude = -45;                 // the group's own centre plays no part
  GXDistanceCalc calc;
  EXPECT_DOUBLE_EQ(c.distanceTo(10.02, 20), calc.calculateHorizontalDistance(10.02, 20, 10.01, 20, 0));

  CombinedFence empty;
  // A new group's centre is the largest double, so the fallback to the group's own centre needs
  // real coordinates set here.
  empty.latitude = 10;
  empty.longitude = 20;
  GXLogCapture log;
  EXPECT_NEAR(empty.distanceTo(10.01, 20), calc.calculateHorizontalDistance(10.01, 20, 10, 20, 0), 1e-6);
  EXPECT_THAT(log.text(), HasSubstr("Fence: why is this used?, Fence, []/CombinedFence/, latitude,   10.00000000"));
}

}  // namespace
