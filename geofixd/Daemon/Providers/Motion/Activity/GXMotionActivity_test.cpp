/*
 * Pins down the activity record: its initial values, the mapping between types and table indices,
 * the log names, the group predicates and the similarity test. Most tests run a table of cases
 * through the static functions, and the predicate test also compares the member forms with them.
 * The expected numbers are written as literals, so renumbering an enumerator or reordering the
 * table shows up here.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using A = GXMotionActivity;

TEST(GXMotionActivity, InitAndGetInitGiveTheInitialValues) {
  // The fields are set to values other than their initial ones, so a field that init left alone
  // would show.
  A a = A::getInit();
  a.type = A::kTypeWalking;
  a.confidence = A::kConfidenceHigh;
  a.mountedState = A::kMounted;
  a.mountedConfidence = 2;
  a.isStanding = true;
  a.isVehicleConnected = true;
  a.exitState = 2;
  a.timestamp = 12;
  a.tilt = 0.5f;
  a.startTime = 3;
  a.estExitTime = 4;
  // The list holds copies: the changed record after init, and a fresh one from getInit.
  for (const A& r : {a.init(), A::getInit()}) {
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.confidence, 0);
    EXPECT_EQ(r.mountedState, 0);
    EXPECT_EQ(r.mountedConfidence, 0);
    EXPECT_FALSE(r.isStanding);
    EXPECT_EQ(r.tilt, 0.0f);
    EXPECT_EQ(r.timestamp, -1.0);
    EXPECT_FALSE(r.isVehicleConnected);
    EXPECT_EQ(r.exitState, 0);
    EXPECT_EQ(r.estExitTime, -1.0);
    EXPECT_EQ(r.startTime, -1.0);
  }
}

TEST(GXMotionActivity, TableIndices) {
  struct Case {
    int32_t type;
    int32_t index;
  };
  for (const Case& c : {Case{0, -1}, Case{1, 0}, Case{11, 10}, Case{41, 11}, Case{100, 14}, Case{2010, 21},
                        Case{17150, 23}, Case{42, -1}, Case{-1, -1}})
    EXPECT_EQ(A::activityTypeToIndex(c.type), c.index) << c.type;
  EXPECT_EQ(A::indexToActivityType(-1), 0);
  EXPECT_EQ(A::indexToActivityType(24), 0);
  EXPECT_EQ(A::indexToActivityType(21), 2010);
  // The scan returns the first match, so this round trip fails if a number stands in the table
  // twice.
  for (int32_t i = 0; i < A::kTableSize; ++i) EXPECT_EQ(A::activityTypeToIndex(A::indexToActivityType(i)), i);
}

TEST(GXMotionActivity, LogNames) {
  struct Case {
    int32_t type;
    const char* name;
  };
  for (const Case& c : {Case{0, "unknown"}, Case{7, "semi-stationary"}, Case{10, "in vehicle frozen"},
                        Case{41, "walking slow"}, Case{100, "cycling leg"}, Case{2048, "unknown"},
                        Case{2010, "Stationary Cycling"}, Case{17150, "unknown"}, Case{12, "unknown"}})
    EXPECT_STREQ(A::activityTypeToString(c.type), c.name) << c.type;
  EXPECT_STREQ(A::activityConfidenceToString(2), "high");
  EXPECT_STREQ(A::activityConfidenceToString(3), "unknown");
  EXPECT_STREQ(A::activityConfidenceToString(-1), "unknown");
  EXPECT_STREQ(A::typeEnumeratorName(0x4000), "kTypeDrivingMounted");
  EXPECT_STREQ(A::typeEnumeratorName(0xE000C), "kTypeSemiStationaryArm");
  EXPECT_STREQ(A::typeEnumeratorName(3), "ERROR");
}

TEST(GXMotionActivity, Predicates) {
  // type: moving, static, walking, running, driving, in vehicle, cycling, unclassified moving, pedestrian
  struct Case {
    int32_t type;
    const char* groups;
  };
  // One character for each predicate, in the order given above, with an underscore for false. Type
  // 10 reads "_s___v___": static and in a vehicle, nothing else.
  const Case cases[] = {
      {0, "_______u_"},    {1, "_s_______"},    {2, "_s_______"},    {3, "m______u_"},   {4, "m_w_____p"},
      {5, "m___dv___"},    {6, "m_____c__"},    {7, "m______u_"},    {8, "m__r____p"},   {9, "m______u_"},
      {10, "_s___v___"},   {11, "_s___v___"},   {41, "m_w_____p"},   {52, "m___dv___"},  {56, "m___dv___"},
      {100, "m________"},  {2048, "m________"},  {12, "m________"},
  };
  for (const Case& c : cases) {
    A a = A::getInit();
    a.type = c.type;
    // The order here has to follow the columns of the groups strings, and both have nine entries;
    // the loop below indexes this array by the length of the string.
    const bool got[] = {a.isMoving(),  a.isStatic(),   a.isWalking(),
                        a.isRunning(), a.isDriving(),  a.isInVehicle(),
                        a.isCycling(), a.isUnclassifiedMoving(), A::isTypePedestrian(c.type)};
    for (size_t i = 0; i < std::strlen(c.groups); ++i) EXPECT_EQ(got[i], c.groups[i] != '_') << c.type << " " << i;
    EXPECT_EQ(A::isTypeMoving(c.type), a.isMoving());
    EXPECT_EQ(A::isTypeInVehicle(c.type), a.isInVehicle());
  }
  EXPECT_TRUE(A::isTypeIndoorPedestrian(12150));
  EXPECT_TRUE(A::isTypeIndoorPedestrian(17150));
  EXPECT_FALSE(A::isTypeIndoorPedestrian(4));
  EXPECT_TRUE(A::isTypeStationaryCycling(2010));
  EXPECT_TRUE(A::isTypeElliptical(2048));
  EXPECT_TRUE(A::isTypeRowing(2071));
  EXPECT_TRUE(A::isTypeStairClimbing(2065));
  EXPECT_FALSE(A::isTypeRowing(2065));
  A m = A::getInit();
  m.mountedState = A::kMounted;
  EXPECT_TRUE(m.isMounted());
  EXPECT_FALSE(A::isMounted(A::kNotMounted));
}

TEST(GXMotionActivity, SimilarityIgnoresTimesAndTiltOnly) {
  A a = A::getInit();
  a.type = A::kTypeDriving;
  A b = a;
  b.startTime = 100;
  b.timestamp = 200;
  b.estExitTime = 300;
  b.tilt = 1.5f;
  EXPECT_TRUE(A::isSimilar(a, b));
  // Starting again from a before each change leaves one differing field, so each check shows that
  // this field alone breaks similarity.
  b = a;
  b.isVehicleConnected = true;
  EXPECT_FALSE(A::isSimilar(a, b));
  b = a;
  b.isStanding = true;
  EXPECT_FALSE(A::isSimilar(a, b));
  b = a;
  b.exitState = A::kExitPreheat;
  EXPECT_FALSE(A::isSimilar(a, b));
  b = a;
  b.mountedConfidence = 1;
  EXPECT_FALSE(A::isSimilar(a, b));
}

}  // namespace
