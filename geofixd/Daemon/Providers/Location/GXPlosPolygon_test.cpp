/*
 * Checks the plane geometry functions against small shapes whose answers can be worked out by
 * hand. Most tests feed a table of cases or a box from boxToPolygon to one group of functions and
 * compare the result, either within a tolerance or as text made by the stream operators, which
 * checks values and order in one string. The tests share no fixture, and the geometry keeps no
 * state between calls. The process-wide log and the notice observer do keep state, so the
 * invalid-input test installs its own settings and observer and must replace both before it ends.
 */
#include "geofixd/Daemon/Providers/Location/GXPlosPolygon.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/notice/UserNotice.h"
#include "platform/testing/ScopedPlatformRoot.h"

using ::testing::HasSubstr;
using GXPlosPolygon::PointReal2D;
using GXPlosPolygon::PolygonReal2D;

namespace {

constexpr double kPi = std::numbers::pi;
// Radians per degree, so azimuths below can be written as 350 * kDeg.
constexpr double kDeg = kPi / 180;

// Relies on boxToPolygon giving a closed counterclockwise ring: the inflation tests expect corners
// to move outward, and a clockwise ring would move them inward.
PolygonReal2D unitSquare() { return boxToPolygon({0, 0, 1, 1}); }

// The tolerance is absolute and applied to each coordinate separately. EXPECT rather than ASSERT
// lets a table loop carry on after a mismatch.
void expectNear(PointReal2D actual, PointReal2D expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// The stream operators live in the global namespace while points and pairs belong to other
// namespaces, so argument-dependent lookup would not find them; the header must be included above
// this template. Default stream formatting keeps six significant digits, so this suits short
// values such as 1.5 and not fine comparisons.
template <typename T>
std::string text(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// The result range is half-open: 0 minus 2*pi must give 0, and an answer just below 2*pi would
// fail the tolerance. For 0.1 - 0.2 the raw -0.1 wraps to 2*pi - 0.1.
TEST(GXPlosPolygonTest, AngleDiffNormalisesBothOperands) {
  struct Case {
    double a, b, expected;
  } cases[] = {
      {0.1, 0.2, 2 * kPi - 0.1},
      {-kPi / 2, 0, 3 * kPi / 2},
      {0, 2 * kPi, 0},
      {-2 * kPi, 0, 0},
      {0.5, 0.25, 0.25},
  };
  for (const Case& c : cases) EXPECT_NEAR(angleDiff(c.a, c.b), c.expected, 1e-12) << c.a << " - " << c.b;
}

// Operand order matters: swapping the two vectors turns a quarter turn into three quarters.
TEST(GXPlosPolygonTest, AnglesAreCounterclockwiseAndZeroForDegenerateVectors) {
  EXPECT_NEAR(angleBetween({1, 0}, {0, 1}), kPi / 2, 1e-12);
  EXPECT_NEAR(angleBetween({0, 1}, {1, 0}), 3 * kPi / 2, 1e-12);
  EXPECT_EQ(angleBetween({0, 0}, {1, 0}), 0);
  // A NaN coordinate takes the same answer as a zero vector, so it does not spread into later
  // angle sums.
  EXPECT_EQ(angleBetween({NAN, 0}, {1, 0}), 0);
  // Subtracting the origin (1, 1) leaves (1, 0) and (0, 1), hence pi/2; the reverse flag swaps
  // them and gives 3*pi/2.
  EXPECT_NEAR(angle({2, 1}, {1, 1}, {1, 2}, false), kPi / 2, 1e-12);
  EXPECT_NEAR(angle({2, 1}, {1, 1}, {1, 2}, true), 3 * kPi / 2, 1e-12);
}

// The first case needs repeated merging: {0.5, 3.5} absorbs {0, 1} to become {0, 3.5}, which now
// overlaps {3, 4} and ends as {0, 4}.
TEST(GXPlosPolygonTest, RangesMergeWhenTheyOverlapOrTouch) {
  struct Case {
    std::vector<AzimuthRange> list;
    AzimuthRange added;
    std::string expected;
  } cases[] = {
      {{{0, 1}, {3, 4}}, {0.5, 3.5}, "0,4"},
      {{{0, 1}}, {1, 2}, "0,2"},
      {{{0, 1}}, {5, 6}, "0,1,5,6"},
      {{{0, 1}, {2, 3}, {5, 6}}, {2.5, 2.7}, "0,1,5,6,2,3"},  // a merged range moves to the end
      {{}, {1, 2}, "1,2"},
  };
  // The reference is not const because the merge edits the case's list in place.
  for (Case& c : cases) {
    merge_azimuth_ranges(c.list, c.added);
    EXPECT_EQ(text(c.list), c.expected);
  }
  EXPECT_TRUE(rangesOverlap({0, 1}, {1, 2}));
  EXPECT_FALSE(rangesOverlap({0, 1}, {1.5, 2}));
  // For disjoint ranges the second value still spans both, here 0 to 3 including the gap from 1 to
  // 2, so it means a real union only when the flag is true.
  const auto [overlap, both] = mergeRanges({0, 1}, {2, 3});
  EXPECT_FALSE(overlap);
  EXPECT_EQ(both.start, 0);
  EXPECT_EQ(both.end, 3);
  EXPECT_TRUE(isInAnyRange({{0, 1}, {2, 3}}, 3));
  EXPECT_FALSE(isInAnyRange({{0, 1}, {2, 3}}, 1.5));
  EXPECT_FALSE(isInAnyRange({}, 0));
}

// Azimuth runs clockwise from +y, so the unit point at azimuth a is (sin a, cos a). The edge from
// 350 to 10 degrees becomes 0 to 10 and 350 to 360; the upper piece ends at 2*pi rather than 0 to
// keep start <= end.
TEST(GXPlosPolygonTest, BlockedAzimuthSplitsAnEdgeAcrossNorth) {
  const PointReal2D at350{std::sin(350 * kDeg), std::cos(350 * kDeg)};
  const PointReal2D at10{std::sin(10 * kDeg), std::cos(10 * kDeg)};
  const auto ranges = blockedAzimuth({0, 0}, {at350, at10});
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_NEAR(ranges[0].start, 0, 1e-12);
  EXPECT_NEAR(ranges[0].end, 10 * kDeg, 1e-12);
  EXPECT_NEAR(ranges[1].start, 350 * kDeg, 1e-12);
  EXPECT_NEAR(ranges[1].end, 2 * kPi, 1e-12);

  // One point forms no edge, so nothing is blocked.
  EXPECT_TRUE(blockedAzimuth({0, 0}, {{1, 1}}).empty());
  EXPECT_TRUE(blockedAzimuth({0, 0}, {}).empty());

  // A box north-east of the origin blocks one range from its two outer corners.
  const auto box = blockedAzimuth({0, 0}, boxToPolygon({1, 1, 2, 2}));
  // Azimuth is atan2(x, y), east first. Corner (1, 2) lies at about 26.6 degrees and (2, 1) at
  // about 63.4; the other two lie at 45, inside that span, so the edges' ranges merge into one.
  ASSERT_EQ(box.size(), 1u);
  EXPECT_NEAR(box[0].start, std::atan2(1, 2), 1e-12);
  EXPECT_NEAR(box[0].end, std::atan2(2, 1), 1e-12);
}

TEST(GXPlosPolygonTest, ClosestPoints) {
  struct Case {
    PointReal2D p, a, b, expected;
  } cases[] = {
      {{5, 5}, {1, 1}, {1, 1}, {1, 1}},   // zero-length segment
      {{0, 0}, {0, 0}, {4, 0}, {0, 0}},   // p at the start
      {{9, 1}, {0, 0}, {4, 0}, {4, 0}},   // beyond the end
      {{-3, 1}, {0, 0}, {4, 0}, {0, 0}},  // before the start
      {{2, 3}, {0, 0}, {4, 0}, {2, 0}},
      {{0, 3}, {0, 0}, {4, 0}, {0, 0}},  // perpendicular at the start
  };
  for (const Case& c : cases) expectNear(getClosestPointOnSegment(c.p, c.a, c.b), c.expected);
  EXPECT_DOUBLE_EQ(distanceToSegment({2, 3}, {0, 0}, {4, 0}), 3);

  const PolygonReal2D square = boxToPolygon({0, 0, 2, 2});
  const auto [distance, closest] = distanceToPolygon({3, 1}, square);
  EXPECT_DOUBLE_EQ(distance, 1);
  expectNear(closest, {2, 1});
  // Equally near edges: the first one found wins (the bottom edge's corner).
  expectNear(getClosestPointOnPolygon({3, -1}, square), {2, 0});
  // The fallback point (0, 0) is also a valid position; the infinite distance is what tells an
  // empty polygon apart.
  expectNear(getClosestPointOnPolygon({1, 1}, {}), {0, 0});
  EXPECT_TRUE(std::isinf(distanceToPolygon({1, 1}, {}).first));

  // Elevation comes from the nearest distance: the square is 1 away and the top 1 high, so atan(1
  // / 1) is pi/4. Seen from (3, 1) the square spans azimuths 225 to 315 degrees, clear of north,
  // hence a single range.
  const PolygonBlockage blockage = polygonBlockage({3, 1}, square, 1);
  EXPECT_NEAR(blockage.elevation, kPi / 4, 1e-12);
  EXPECT_EQ(blockage.ranges.size(), 1u);
}

TEST(GXPlosPolygonTest, ContainmentAndConvexity) {
  const PolygonReal2D square = boxToPolygon({0, 0, 2, 2});
  // Counting edges crossed towards +x: (1, 1) meets one and is inside, (3, 1) meets none, and (-1,
  // 1) meets two, which is even and so outside.
  EXPECT_TRUE(isPointInPolygon(square, {1, 1}));
  EXPECT_FALSE(isPointInPolygon(square, {3, 1}));
  EXPECT_FALSE(isPointInPolygon(square, {-1, 1}));
  // Level with the bottom edge: only the vertical edges decide.
  EXPECT_TRUE(isPointInPolygon(square, {1, 0}));
  EXPECT_FALSE(isPointInPolygon(square, {3, 0}));
  EXPECT_FALSE(isPointInPolygon({}, {0, 0}));
  EXPECT_FALSE(rayCrossesEdge({0, 0}, {1, 0}, {2, 0}));  // horizontal
  EXPECT_TRUE(rayCrossesEdge({0, 0}, {1, -1}, {1, 1}));

  EXPECT_TRUE(isConvexPolygon(square, true));
  EXPECT_FALSE(isConvexPolygon(square, false));
  // Reversing a closed ring leaves it closed, since the first and last points are equal.
  PolygonReal2D clockwise(square.rbegin(), square.rend());
  EXPECT_TRUE(isConvexPolygon(clockwise, false));
  // This triangle turns left throughout but lacks the closing repeat, so it has three points and
  // is refused.
  EXPECT_FALSE(isConvexPolygon({{0, 0}, {1, 0}, {0, 1}}, true));
  // A straight corner fails both ways.
  const PolygonReal2D straight{{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
  EXPECT_FALSE(isConvexPolygon(straight, true));
  EXPECT_FALSE(isConvexPolygon(straight, false));
  // A reflex corner.
  const PolygonReal2D notch{{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {0, 0}};
  // At (1, 1) the ring turns clockwise while its other corners turn counterclockwise; one wrong
  // turn is enough.
  EXPECT_FALSE(isConvexPolygon(notch, true));
  EXPECT_TRUE(isLeftTurn({0, 0}, {1, 0}, {1, 1}));
  EXPECT_FALSE(isLeftTurn({0, 0}, {1, 0}, {1, -1}));
}

TEST(GXPlosPolygonTest, EllipseSamples) {
  // The parameter steps by a quarter turn from 0, giving (2 cos t, sin t); the start is not
  // repeated at the end.
  const auto points = sampleEllipse({0, 0}, 2, 1, 0, 4);
  const PointReal2D expected[] = {{2, 0}, {0, 1}, {-2, 0}, {0, -1}};
  ASSERT_EQ(points.size(), 4u);
  for (int i = 0; i < 4; ++i) expectNear(points[i], expected[i], 1e-12);
  // Rotated a quarter turn and moved.
  const auto turned = sampleEllipse({10, 20}, 2, 1, kPi / 2, 2);
  ASSERT_EQ(turned.size(), 2u);
  // Rotation is about the ellipse's own centre and comes before the move: (2, 0) turns to (0, 2),
  // then shifts to (10, 22).
  expectNear(turned[0], {10, 22}, 1e-12);
  expectNear(turned[1], {10, 18}, 1e-12);
  EXPECT_TRUE(sampleEllipse({0, 0}, 2, 1, 0, 0).empty());
}

TEST(GXPlosPolygonTest, RayIntersections) {
  struct Case {
    PointReal2D origin, direction, a, b;
    int32_t kind;
    PointReal2D point;
    float distance;
  } cases[] = {
      {{0, 0}, {1, 0}, {2, -1}, {2, 1}, 1, {2, 0}, 2.f},
      {{0, 0}, {1, 0}, {2, 1}, {2, -1}, 1, {2, 0}, 2.f},
      {{0, 0}, {2, 0}, {2, -1}, {2, 1}, 1, {2, 0}, 1.f},  // in units of |d|
      {{0, 0}, {1, 0}, {2, 1}, {2, 3}, 0, {0, 0}, -1.f},
      {{0, 0}, {1, 0}, {-2, -1}, {-2, 1}, 0, {0, 0}, -1.f},
      {{1, 1}, {1, 0}, {1, 1}, {4, 1}, 2, {4, 1}, 3.f},  // parallel, starting at a
      {{0, 5}, {1, 0}, {1, 1}, {4, 1}, 0, {0, 0}, -1.f},  // parallel, apart
  };
  // The first two cases show that the edge's direction does not matter. On a miss the point stays
  // (0, 0), which could also be a real hit, so kind has to be read first. The parallel hit reports
  // the far end, not the shared start.
  for (const Case& c : cases) {
    const RaySegmentIntersection r = intersectRayWithSegment(c.origin, c.direction, c.a, c.b);
    EXPECT_EQ(r.kind, c.kind);
    expectNear(r.point, c.point);
    EXPECT_FLOAT_EQ(r.distance, c.distance);
  }
}

TEST(GXPlosPolygonTest, BoundingBoxes) {
  const BoundingBox a{0, 0, 2, 2};
  EXPECT_TRUE(boxContainsPoint(a, {2, 0}));
  EXPECT_FALSE(boxContainsPoint(a, {2.1, 0}));
  EXPECT_TRUE(boxesIntersect(a, {2, 2, 3, 3}));  // touching
  EXPECT_FALSE(boxesIntersect(a, {2.5, 0, 3, 1}));

  // The nines are a marker: a miss that wrote to the output would change them.
  BoundingBox out{9, 9, 9, 9};
  EXPECT_FALSE(intersectBoxes(a, out, {5, 5, 6, 6}));
  EXPECT_EQ(text(out), "9,9,9,9");
  EXPECT_TRUE(intersectBoxes(a, out, {1, -1, 3, 1}));
  EXPECT_EQ(text(out), "1,0,2,1");
  // Boxes touching at the origin would give this same all-zero box; the flag from intersectBoxes
  // separates the two outcomes.
  EXPECT_EQ(text(boxIntersection(a, {5, 5, 6, 6})), "0,0,0,0");

  BoundingBox moved = a;
  // Comparing addresses proves that the same box is returned, so calls can be chained.
  EXPECT_EQ(&translateBox(moved, 1, -1), &moved);
  EXPECT_EQ(text(moved), "1,-1,3,1");
  EXPECT_EQ(text(boundingBoxOf({})), "0,0,0,0");
  EXPECT_EQ(text(boundingBoxOf({{1, 5}, {-2, 3}, {4, -1}})), "-2,-1,4,5");

  const PolygonReal2D ring = boxToPolygon({0, 0, 2, 3});
  ASSERT_EQ(ring.size(), 5u);
  EXPECT_EQ(text(ring[1]), "2,0");
  EXPECT_EQ(text(ring[2]), "2,3");
  EXPECT_EQ(ring.front(), ring.back());
  // Streamed directly, a uint8_t prints as a character; the identifier has to come out as the
  // digits 200.
  EXPECT_EQ(text(std::pair<uint8_t, float>{200, 1.5f}), "200,1.5");
}

TEST(GXPlosPolygonTest, InflateMovesEachCornerByTheSquareRootOfTheDistance) {
  const PolygonReal2D inflated = GXPlosPolygon::inflatePolygon(unitSquare(), 4.f);
  ASSERT_EQ(inflated.size(), 5u);
  // The square root of 4 is 2, and a 2 long diagonal move is sqrt(2) on each axis.
  const double d = std::sqrt(2.0);  // 2 along the diagonal
  const PointReal2D expected[] = {{-d, -d}, {1 + d, -d}, {1 + d, 1 + d}, {-d, 1 + d}, {-d, -d}};
  for (int i = 0; i < 5; ++i) expectNear(inflated[i], expected[i]);

  EXPECT_EQ(GXPlosPolygon::inflatePolygon(unitSquare(), 0.f), unitSquare());

  // A straight corner moves along the edge's normal; a clockwise ring shrinks.
  const PolygonReal2D straight{{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
  expectNear(GXPlosPolygon::inflatePolygon(straight, 1.f)[1], {1, -1});
  PolygonReal2D clockwise = unitSquare();
  std::reverse(clockwise.begin(), clockwise.end());
  // Index 2 is corner (1, 1) in both directions of travel. The move is sqrt(0.02), about 0.1414,
  // or 0.1 per axis; 0.02f is rounded to single precision, hence the looser tolerance.
  expectNear(GXPlosPolygon::inflatePolygon(clockwise, 0.02f)[2], {1 - 0.1, 1 - 0.1}, 1e-6);
}

// Each text also reaches the user notice exactly as it stands, without a
// line break of its own (the log adds one to the record; a notice shows it).
TEST(GXPlosPolygonTest, InvalidInputIsLoggedAndAnsweredEmpty) {
  plat::testing::ScopedPlatformRoot root;
  auto settings = std::make_shared<GXSettings>("com.zarvo.geofixd", false);
  settings->defaults().set("ShowError", true);
  settings->defaults().set("LogShowUI", true);
  GXLog::instance()->setSettings(settings);
  std::vector<std::string> notices;
  // The observer holds a reference to the local vector, so it must be removed before this test
  // returns.
  plat::notice::setObserverForTesting(
      [&](int, std::string_view, std::string_view message) { notices.emplace_back(message); });

  const PolygonReal2D doubled{{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 0}};
  // sampleExteriorPoints takes its offset and step by non-const reference, so literals cannot be
  // passed.
  float negative = -1.f;
  float step = 0.5f;
  float offset = 1.f;
  struct Case {
    std::function<size_t()> run;
    const char* message;
  } cases[] = {
      {[&] { return GXPlosPolygon::inflatePolygon(unitSquare(), -1.f).size(); }, "PLOS: invalid distance -1.000000"},
      {[&] { return GXPlosPolygon::inflatePolygon({{0, 0}, {1, 0}, {0, 0}}, 1.f).size(); },
       "PLOS: invalid polygon size 3"},
      {[&] { return GXPlosPolygon::inflatePolygon(doubled, 1.f).size(); }, "PLOS: edge too small!"},
      {[&] { return GXPlosPolygon::sampleParticlesOnPolygon(unitSquare(), 0.f).size(); },
       "PLOS: invalid step size 0.000000"},
      {[&] { return GXPlosPolygon::sampleParticlesOnPolygon({{0, 0}, {0, 0}}, 1.f).size(); }, "PLOS: miniscule edge!"},
      {[&] { return GXPlosPolygon::sampleExteriorPoints(unitSquare(), negative, step).size(); },
       "PLOS: invalid outside offset -1.000000"},
      {[&] { return GXPlosPolygon::sampleExteriorPoints({{0, 0}}, offset, step).size(); }, "PLOS: bad poly, bad!"},
      {[&] { return GXPlosPolygon::scalePolygon({{0, 0}, {1, 1}}, 2.f).size(); }, "PLOS: invalid poly!"},
  };
  for (const Case& c : cases) {
    GXLogCapture log;
    // The check below wants exactly one notice, so any left from the previous case would fail it.
    notices.clear();
    EXPECT_EQ(c.run(), 0u) << c.message;
    const std::string records = log.text();
    EXPECT_THAT(records, HasSubstr(c.message));
    EXPECT_THAT(records, HasSubstr("ERROR"));
    EXPECT_EQ(notices, std::vector<std::string>{c.message});
  }
  // A failed inflation passes no particles on, with no message of its own.
  GXLogCapture log;
  // The ring has five points and passes the size check; the failure comes from its zero-length
  // edge during inflation.
  EXPECT_TRUE(GXPlosPolygon::sampleExteriorPoints(doubled, offset, step).empty());
  const std::string records = log.text();
  EXPECT_THAT(records, HasSubstr("PLOS: edge too small!"));
  EXPECT_THAT(records, ::testing::Not(HasSubstr("bad poly")));

  // This test uses EXPECT throughout, so a failed check still reaches this clean-up. An ASSERT
  // added above would return early and leave the observer referring to a destroyed vector.
  plat::notice::setObserverForTesting(nullptr);
  GXLog::instance()->setSettings(std::make_shared<GXSettings>("com.zarvo.geofixd", false));
}

TEST(GXPlosPolygonTest, ParticlesHeadBothWaysAlongEachEdge) {
  // Two points make one edge, with no implied closing edge. Samples fall at 0, 0.25, 0.5 and 0.75;
  // the end point is left out, as a following edge would start there.
  const auto particles = GXPlosPolygon::sampleParticlesOnPolygon({{0, 0}, {1, 0}}, 0.25f);
  ASSERT_EQ(particles.size(), 8u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_DOUBLE_EQ(particles[2 * k].positionX, 0.25 * k);
    EXPECT_EQ(particles[2 * k].directionX, 1);
    EXPECT_EQ(particles[2 * k + 1].positionX, particles[2 * k].positionX);
    EXPECT_EQ(particles[2 * k + 1].directionX, -1);
  }

  // A zero-length edge is skipped and the next edge starts at the same point.
  GXLogCapture log;
  const auto skipped = GXPlosPolygon::sampleParticlesOnPolygon({{0, 0}, {0, 0}, {0, 2}}, 1.f);
  EXPECT_THAT(log.text(), HasSubstr("PLOS: miniscule edge!"));
  // Step 1 on an edge 2 long is a fraction of 0.5, so positions 0 and 1 carry two particles each,
  // and index 2 is the first at the second position.
  ASSERT_EQ(skipped.size(), 4u);
  EXPECT_EQ(skipped[2].positionY, 1);
  EXPECT_EQ(skipped[0].directionY, 1);

  // Exterior points: the unit square inflated by 1 has edges of 1 + sqrt(2),
  // sampled at 0, 1 and 2 with step 1.
  float offset = 1.f, step = 1.f;
  // A fourth sample at 3 would lie past the edge length of about 2.414, so there are three per
  // edge and 24 particles in all.
  EXPECT_EQ(GXPlosPolygon::sampleExteriorPoints(unitSquare(), offset, step).size(), 4u * 3 * 2);
}

TEST(GXPlosPolygonTest, AStepBelowTheFloatResolutionEndsTheEdge) {
  // 1e-30 / 1e20 rounds to a float 0: t would stay at 0 for ever.
  GXLogCapture log;
  // Both edges are 1e20 long and both stall, leaving one position with two headings on each. A
  // loop without the stall check would hang here rather than fail.
  const auto particles = GXPlosPolygon::sampleParticlesOnPolygon({{0, 0}, {1e20, 0}, {1e20, 1e20}}, 1e-30f);
  EXPECT_THAT(log.text(), HasSubstr("too small for an edge"));
  // The stalled edge keeps its first sample and the next edge is still sampled.
  ASSERT_EQ(particles.size(), 4u);
  EXPECT_EQ(particles[0].positionX, 0);
  EXPECT_EQ(particles[2].positionX, 1e20);
}

TEST(GXPlosPolygonTest, ScaleAboutTheMeanOfTheCorners) {
  const PolygonReal2D square = boxToPolygon({0, 0, 2, 2});
  EXPECT_EQ(GXPlosPolygon::scalePolygon(square, 1.f), square);
  // The closing repeat must not count towards the mean: four corners average to (1, 1) and send
  // (0, 0) to (-1, -1), while five points would average to 0.8 and give -0.8.
  const PolygonReal2D scaled = GXPlosPolygon::scalePolygon(square, 2.f);
  const PointReal2D expected[] = {{-1, -1}, {3, -1}, {3, 3}, {-1, 3}, {-1, -1}};
  ASSERT_EQ(scaled.size(), 5u);
  for (int i = 0; i < 5; ++i) expectNear(scaled[i], expected[i]);
}

}  // namespace
