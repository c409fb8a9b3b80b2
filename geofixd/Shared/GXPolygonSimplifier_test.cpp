/*
 * Tests polyline simplification from the bottom up: degrees to Earth-centred metres, the distance
 * of points from a chord, the two reduction methods, the length of the result, and the entry that
 * takes locations. Many expectations are indexes of kept points, which indexesOf recovers by
 * matching output against input. On random walks the unrolled Douglas-Peucker is held to a
 * recursive version written here, and both methods to rules on end points, distances and length.
 */
#include "geofixd/Shared/GXPolygonSimplifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Shared/DPPoint.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/PolygonSimplify.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr const char kNoVertex[] = "Input to Douglas-Peucker algorithm must have at least one vertex.";
constexpr const char kNeverAchieved[] = "Never achieved the desired simplification. Using the original curve.\n";
constexpr const char kAreaMissing[] = "DynamicProgramArea distance is not implemented";
constexpr const char kOutOfRange[] = "Lat/lon is out of range for conversion.";

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool same(const DPPoint& a, const DPPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Indexes of `out` in `in` (each output point must be an input point, in
// input order).
std::vector<int> indexesOf(const PointList& out, const PointList& in) {
  std::vector<int> indexes;
  // `from` only moves forward and steps past each match, so reordered output is caught and one
  // input point cannot serve twice. An output point that is not found turns the whole result into
  // a single -1.
  size_t from = 0;
  for (const auto& p : out) {
    while (from < in.size() && !same(in[from], p)) ++from;
    if (from == in.size()) return {-1};
    indexes.push_back(static_cast<int>(from++));
  }
  return indexes;
}

double pathLength(const PointList& points) {
  double length = 0;
  for (size_t i = 1; i < points.size(); ++i)
    length += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y, points[i].z - points[i - 1].z);
  return length;
}

// Peaks at x = 10 and zig-zags after it: Douglas-Peucker with 5 m keeps 0, 1,
// 2 and 4; so does the dynamic programme.
const PointList kZigZag = {{0, 0, 0}, {10, 20, 0}, {20, 0, 0}, {30, 1, 0}, {40, 0, 0}};

// The seed makes a walk repeatable, but std::normal_distribution may give other numbers in another
// standard library. Tests should therefore check properties of these paths, not fixed values.
PointList randomWalk(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> step(0, 5);
  PointList points;
  DPPoint p{0, 0, 0};
  for (int i = 0; i < n; ++i) {
    p.x += 4 + step(gen);
    p.y += step(gen);
    p.z += step(gen) / 4;
    points.push_back(p);
  }
  return points;
}

TEST(DPPointTest, ConvertsToEarthCentredMetres) {
  // The checks below compare doubles exactly, so this rounded constant and the order of the
  // arithmetic must stay in step with convertLatLon.
  const double kDeg = 57.295779513;
  const struct {
    double lat, lon;
  } cases[] = {{0, 0}, {90, 0}, {-90, 45}, {45, -180}, {37.33, -122.03}, {-12.5, 180}};
  for (const auto& c : cases) {
    DPPoint p{c.lat, c.lon, 0};
    p.convertLatLon();
    // The radius is blended linearly by latitude between the polar and equatorial values: at 45
    // degrees q is 0.5 and r is about 6367444.657 m. theta is measured from the north pole, so it
    // is 0 at latitude 90.
    const double q = std::fabs(c.lat) / 90;
    const double r = q * 6356752.314245 + (1 - q) * 6378137;
    const double theta = (90 - c.lat) / kDeg, lambda = c.lon / kDeg;
    EXPECT_EQ(p.x, r * std::sin(theta) * std::cos(lambda)) << c.lat << " " << c.lon;
    EXPECT_EQ(p.y, r * std::sin(theta) * std::sin(lambda)) << c.lat << " " << c.lon;
    EXPECT_EQ(p.z, r * std::cos(theta)) << c.lat << " " << c.lon;
    EXPECT_NEAR(std::hypot(p.x, p.y, p.z), r, 1e-6);
  }
  // x is exact because the sine is flat near 90 degrees and rounds to 1. The rounded constant
  // leaves z slightly off zero, so z is not compared here.
  DPPoint equator{0, 0, 0};
  equator.convertLatLon();
  EXPECT_EQ(equator.x, 6378137.0);
  DPPoint pole{90, 0, 0};
  pole.convertLatLon();
  EXPECT_EQ(pole.z, 6356752.314245);
}

TEST(DPPointTest, OutOfRangePointsStayAsTheyAre) {
  // The limits themselves are valid, as latitude 90 and longitude 180 convert in the test above;
  // these values lie just or well beyond them.
  const struct {
    double lat, lon;
  } cases[] = {{95, 0}, {-90.001, 0}, {0, 180.5}, {0, -181}};
  for (const auto& c : cases) {
    GXLogCapture log;
    DPPoint p{c.lat, c.lon, 0};
    p.convertLatLon();
    EXPECT_EQ(p.x, c.lat);
    EXPECT_EQ(p.y, c.lon);
    EXPECT_EQ(p.z, 0);
    EXPECT_THAT(log.text(), HasSubstr("ERROR,Generic,")) << c.lat << " " << c.lon;
  }
  GXLogCapture log;
  DPPoint p{95, 0, 0};
  p.convertLatLon();
  EXPECT_THAT(log.text(), HasSubstr(kOutOfRange));
}

TEST(PolygonSimplifyTest, SegmentComparison) {
  // Distance is measured to the segment, not to the endless line through it. (12, 1) lies past the
  // end (10, 0), so its distance is the square root of 2*2 + 1*1; (-3, 4) lies before the start
  // and is 5 away from it. Among equal distances the first index is reported, and -1 means that no
  // point between the ends lies off the chord.
  const struct {
    const char* name;
    PointList points;
    double distance;
    int farthest;
  } cases[] = {
      {"above the chord", {{0, 0, 0}, {5, 3, 0}, {10, 0, 0}}, 3, 1},
      {"beyond the end", {{0, 0, 0}, {12, 1, 0}, {10, 0, 0}}, std::sqrt(5.0), 1},
      {"before the start", {{0, 0, 0}, {-3, 4, 0}, {10, 0, 0}}, 5, 1},
      {"chord of no length", {{1, 1, 1}, {4, 5, 1}, {1, 1, 1}}, 5, 1},
      {"on the chord", {{0, 0, 0}, {2, 0, 0}, {7, 0, 0}, {10, 0, 0}}, 0, -1},
      {"first of equals", {{0, 0, 0}, {2, 0, 4}, {5, -4, 0}, {8, 4, 0}, {10, 0, 0}}, 4, 1},
      {"largest wins", {{0, 0, 0}, {2, 1, 0}, {5, 0, -6}, {8, 2, 0}, {10, 0, 0}}, 6, 2},
      {"no point between", {{0, 0, 0}, {10, 7, 0}}, 0, -1},
  };
  for (const auto& c : cases) {
    int farthest = 99;
    const int last = static_cast<int>(c.points.size()) - 1;
    EXPECT_DOUBLE_EQ(curveSegmentCompare(c.points, 0, last, DynamicProgram, farthest), c.distance) << c.name;
    EXPECT_EQ(farthest, c.farthest) << c.name;
    farthest = 99;
    EXPECT_DOUBLE_EQ(curveSegmentCompare(c.points, 0, last, DouglasPeucker, farthest), c.distance) << c.name;
    EXPECT_EQ(farthest, c.farthest) << c.name;
  }

  GXLogCapture log;
  int farthest = 99;
  // The area kind has no distance: the call logs an error, returns 0 and leaves `farthest` alone,
  // so callers cannot rely on it being written.
  EXPECT_EQ(curveSegmentCompare(kZigZag, 0, 4, DynamicProgramArea, farthest), 0);
  EXPECT_EQ(farthest, 99);
  EXPECT_THAT(log.text(), HasSubstr("ERROR,Generic,"));
}

TEST(PolygonSimplifyTest, DouglasPeucker) {
  const struct {
    const char* name;
    PointList points;
    double threshold;
    // A `first` of -1 selects the whole list and `last` is then ignored: rows here pass 0 with it,
    // the random test passes -1.
    int first, last;
    // The threshold is inclusive: a point 6.7 off is dropped at 6.7, one 6.8 off is kept. Points
    // exactly on the chord are all kept, since there is no farthest point to judge by. In the
    // sub-range 1 to 3 of the zig-zag, point 2 is about 7.6 from its chord, so it stays at
    // threshold 5 and goes at 8.
    std::vector<int> kept;
  } cases[] = {
      {"collinear", {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}, 6.7, -1, 0, {0, 1, 2}},
      {"one metre off", {{0, 0, 0}, {5, 1, 0}, {10, 0, 0}}, 6.7, -1, 0, {0, 2}},
      {"at the threshold", {{0, 0, 0}, {5, 6.7, 0}, {10, 0, 0}}, 6.7, -1, 0, {0, 2}},
      {"beyond the threshold", {{0, 0, 0}, {5, 6.8, 0}, {10, 0, 0}}, 6.7, -1, 0, {0, 1, 2}},
      {"zig-zag", kZigZag, 5, -1, 0, {0, 1, 2, 4}},
      {"zig-zag, fine", kZigZag, 0.5, -1, 0, {0, 1, 2, 3, 4}},
      {"zig-zag, coarse", kZigZag, 25, -1, 0, {0, 4}},
      {"a sub-range", kZigZag, 5, 1, 3, {1, 2, 3}},
      {"a sub-range, coarse", kZigZag, 8, 1, 3, {1, 3}},
      {"one point", {{3, 4, 5}}, 1, -1, 0, {0}},
      {"two points", {{3, 4, 5}, {6, 8, 10}}, 1, -1, 0, {0, 1}},
  };
  for (const auto& c : cases) {
    // The foreign point must be gone afterwards; if it stayed, indexesOf would return -1.
    PointList out = {{99, 99, 99}};
    DouglasPeuckerPolygonSimplify(out, c.points, c.threshold, c.first, c.last);
    EXPECT_EQ(indexesOf(out, c.points), c.kept) << c.name;
  }

  GXLogCapture log;
  PointList out = {{1, 2, 3}};
  // An empty list and a range that ends before it starts are both refused with the same message.
  DouglasPeuckerPolygonSimplify(out, {}, 1, -1, -1);
  DouglasPeuckerPolygonSimplify(out, kZigZag, 1, 3, 2);
  ASSERT_EQ(out.size(), 1u);  // untouched
  EXPECT_TRUE(same(out[0], DPPoint{1, 2, 3}));
  EXPECT_EQ(count(log.text(), kNoVertex), 2u);
}

TEST(PolygonSimplifyDeathTest, IndexesBeyondTheListAreAssertions) {
  PointList out;
  EXPECT_DEATH(DouglasPeuckerPolygonSimplify(out, kZigZag, 1, 0, 5), "");
  int farthest = -1;
  EXPECT_DEATH(curveSegmentCompare(kZigZag, -1, 3, DynamicProgram, farthest), "");
}

// The recursion exactly as written down for the method, to hold the
// unrolled implementation to it.
void referenceDouglasPeucker(PointList& out, const PointList& in, double threshold, int first, int last) {
  int k = -1;
  const double d = curveSegmentCompare(in, first, last, DouglasPeucker, k);
  // Ranges of two points, and ranges with nothing off the chord, are copied whole, so collinear
  // points survive whatever the threshold.
  if (last - first + 1 < 3 || k < 0) {
    out.assign(in.begin() + first, in.begin() + last + 1);
  } else if (d <= threshold) {
    out = {in[static_cast<size_t>(first)], in[static_cast<size_t>(last)]};
  } else {
    PointList left, right;
    referenceDouglasPeucker(left, in, threshold, first, k);
    referenceDouglasPeucker(right, in, threshold, k, last);
    out = left;
    // Point k ends the left half and starts the right one, so the right half is added without its
    // first point.
    out.insert(out.end(), right.begin() + 1, right.end());
  }
}

TEST(PolygonSimplifyTest, RandomPathsKeepTheSignificantPoints) {
  for (int n : {3, 4, 10, 37, 100}) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      const PointList path = randomWalk(n, seed * 31 + static_cast<unsigned>(n));
      for (double threshold : {0.5, 3.0, 6.7, 20.0}) {
        const std::string label = std::to_string(n) + "/" + std::to_string(seed) + "/" + std::to_string(threshold);
        PointList dp;
        DouglasPeuckerPolygonSimplify(dp, path, threshold, -1, -1);
        PointList reference;
        referenceDouglasPeucker(reference, path, threshold, 0, n - 1);
        EXPECT_EQ(indexesOf(dp, path), indexesOf(reference, path)) << label;

        PointList optimal;
        DynamicProgramPolygonSimplify(optimal, path, threshold, DynamicProgram);
        for (const PointList* out : {&dp, &optimal}) {
          const std::vector<int> kept = indexesOf(*out, path);
          ASSERT_GE(kept.size(), 2u) << label;
          ASSERT_NE(kept[0], -1) << label;
          EXPECT_EQ(kept.front(), 0) << label;
          EXPECT_EQ(kept.back(), n - 1) << label;
          // Every dropped point lies within the threshold of its segment.
          for (size_t i = 1; i < kept.size(); ++i) {
            int k = -1;
            EXPECT_LE(curveSegmentCompare(path, kept[i - 1], kept[i], DynamicProgram, k), threshold) << label;
          }
          // Dropping points cannot lengthen a path; the small factor allows for rounding when the
          // two lengths are nearly equal.
          EXPECT_LE(pathLength(*out), pathLength(path) * (1 + 1e-12)) << label;
        }
        // The programme's path error is below the threshold, and no fewer
        // segments than it uses (at least two) would do.
        if (optimal.size() >= 4) {
          // A result of three points is left out because it may be the forced minimum of two
          // segments, where Douglas-Peucker can answer with the chord alone. From four points on,
          // the programme must not use more than Douglas-Peucker.
          EXPECT_LE(optimal.size(), dp.size()) << label;
        }
      }
    }
  }
}

TEST(PolygonSimplifyTest, DynamicProgram) {
  PointList out;
  DynamicProgramPolygonSimplify(out, kZigZag, 5, DynamicProgram);
  EXPECT_EQ(indexesOf(out, kZigZag), (std::vector<int>{0, 1, 2, 4}));

  // Two segments at least, even where the chord alone would do.
  const PointList straight = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  DynamicProgramPolygonSimplify(out, straight, 5, DynamicProgram);
  EXPECT_EQ(indexesOf(out, straight), (std::vector<int>{0, 1, 3}));

  // Equal path errors keep the earliest split.
  const PointList bump = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}};
  // Splitting at 1 or at 3 leaves an error of about 0.63, splitting at 2 leaves 1; of the two
  // equal splits, 1 wins.
  DynamicProgramPolygonSimplify(out, bump, 2, DynamicProgram);
  EXPECT_EQ(indexesOf(out, bump), (std::vector<int>{0, 1, 4}));

  {
    GXLogCapture log;
    // The path error must be strictly below the threshold, so at 0 even the full curve with no
    // error does not qualify, and it comes back with a warning.
    DynamicProgramPolygonSimplify(out, kZigZag, 0, DynamicProgram);
    EXPECT_EQ(indexesOf(out, kZigZag), (std::vector<int>{0, 1, 2, 3, 4}));
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("WARNING,Generic,"));
    EXPECT_EQ(count(text, kNeverAchieved), 1u);
  }
  for (const PointList& small : {PointList{}, PointList{{1, 2, 3}}, PointList{{1, 2, 3}, {4, 5, 6}}}) {
    GXLogCapture log;
    out = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    // Two segments need three points, so these shorter lists come back unchanged with the warning
    // even at a threshold of 100.
    DynamicProgramPolygonSimplify(out, small, 100, DynamicProgram);
    EXPECT_EQ(indexesOf(out, small).size(), small.size());
    EXPECT_EQ(out.size(), small.size());
    EXPECT_EQ(count(log.text(), kNeverAchieved), 1u) << small.size();
  }
  {
    // Every segment error of the summed kind is missing and counts as 0.
    GXLogCapture log;
    DynamicProgramPolygonSimplify(out, kZigZag, 5, DynamicProgramArea);
    // With no error to tell the splits apart, the two-segment minimum and the earliest-split rule
    // decide, as on the straight line above.
    EXPECT_EQ(indexesOf(out, kZigZag), (std::vector<int>{0, 1, 4}));
    const std::string text = log.text();
    EXPECT_EQ(count(text, kAreaMissing), 15u);  // one per pair i <= j of 5 points
    EXPECT_THAT(text, Not(HasSubstr("Programming error")));
  }
}

TEST(PolygonSimplifyTest, MeasuresTheSimplifiedPath) {
  PointList out;
  double length = -1;
  simplifyPolygonAndMeasure(out, length, kZigZag, DouglasPeucker, 5);
  const double expected = std::hypot(10, 20) + std::hypot(10, 20) + 20;
  EXPECT_DOUBLE_EQ(length, expected);
  simplifyPolygonAndMeasure(out, length, kZigZag, DynamicProgram, 5);
  EXPECT_DOUBLE_EQ(length, expected);
  simplifyPolygonAndMeasure(out, length, {{1, 2, 3}}, DynamicProgram, 5);
  EXPECT_EQ(length, 0);
  GXLogCapture log;
  // Unlike DouglasPeuckerPolygonSimplify on its own, which leaves `out` untouched on empty input,
  // the measuring call empties it.
  out = {{1, 1, 1}, {5, 5, 5}};
  simplifyPolygonAndMeasure(out, length, {}, DouglasPeucker, 5);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(out.empty());
}

std::vector<GXClientLocation> track(const std::vector<std::pair<double, double>>& coordinates) {
  std::vector<GXClientLocation> locations;
  for (const auto& [lat, lon] : coordinates) {
    GXClientLocation l = GXClientLocation();
    l.coordinate = {lat, lon};
    locations.push_back(l);
  }
  return locations;
}

// Uses a plain square root of squares, not std::hypot, which may round differently: the tests
// compare this value exactly with the measured length.
double chord(double lat1, double lon1, double lat2, double lon2) {
  DPPoint a{lat1, lon1, 0}, b{lat2, lon2, 0};
  a.convertLatLon();
  b.convertLatLon();
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST(GXPolygonSimplifierTest, LengthsOfTracks) {
  {
    GXLogCapture log;
    EXPECT_EQ(GXPolygonSimplifier::simplifiedLengthThreshold({}, 6.7), 0);
    EXPECT_THAT(log.text(), HasSubstr(kNoVertex));
  }
  {
    GXLogCapture log;
    EXPECT_EQ(GXPolygonSimplifier::simplifiedLengthThresholdType({}, 6.7, DynamicProgram), 0);
    EXPECT_THAT(log.text(), Not(HasSubstr(kNoVertex)));
  }

  const auto two = track({{37.0, -122.0}, {37.001, -122.001}});
  const double twoChord = chord(37.0, -122.0, 37.001, -122.001);
  for (int type : {DouglasPeucker, DynamicProgram, DynamicProgramArea}) {
    GXLogCapture log;
    EXPECT_EQ(GXPolygonSimplifier::simplifiedLengthThresholdType(two, 6.7, type), twoChord) << type;
    EXPECT_EQ(count(log.text(), kNeverAchieved), type == DouglasPeucker ? 0u : 1u) << type;
  }
  EXPECT_NEAR(twoChord, 142.3, 0.5);  // about 111 m north and 89 m west

  // A straight walk north with sideways noise under the threshold measures
  // as its end-to-end chord; larger detours are kept.
  std::vector<std::pair<double, double>> walk;
  // The offset of 2e-5 degrees is about 1.8 m at this latitude, under the 6.7 m threshold. Points
  // 0 and 50 are even and carry no offset, so the end-to-end chord runs due north.
  for (int i = 0; i <= 50; ++i) walk.push_back({37.0 + i * 1e-4, -122.0 + ((i % 2) ? 2e-5 : 0)});
  const double straight = chord(37.0, -122.0, 37.0 + 50 * 1e-4, -122.0);
  EXPECT_EQ(GXPolygonSimplifier::simplifiedLengthThreshold(track(walk), 6.7), straight);
  walk[25].second += 3e-4;  // about 27 m east
  // Points 24 and 26 are kept along with the peak, because the chords from the ends to point 25
  // pass about 27 m east of them. The path therefore goes out and back.
  const double detour = GXPolygonSimplifier::simplifiedLengthThreshold(track(walk), 6.7);
  EXPECT_GT(detour, straight + 1);
  PointList raw;
  for (const auto& [lat, lon] : walk) raw.push_back({lat, lon, 0});
  EXPECT_EQ(polygonSimplifiedLength(raw, DouglasPeucker, 6.7), detour);
  EXPECT_EQ(raw[0].x, 37.0);  // the caller's list is copied before conversion

  // A point out of range keeps its degrees and distorts the length.
  GXLogCapture log;
  // The second point stays at (95, 0, 0) and is then read as metres, almost at the Earth's centre,
  // so the length is about one Earth radius, some 6369 km.
  const double distorted = GXPolygonSimplifier::simplifiedLengthThreshold(track({{37, -122}, {95, 0}}), 6.7);
  EXPECT_THAT(log.text(), HasSubstr(kOutOfRange));
  DPPoint start{37, -122, 0};
  start.convertLatLon();
  EXPECT_EQ(distorted, std::sqrt((start.x - 95) * (start.x - 95) + start.y * start.y + start.z * start.z));
}

}  // namespace
