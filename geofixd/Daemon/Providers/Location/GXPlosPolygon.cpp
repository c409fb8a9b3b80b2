/*
 * Computes plane geometry around polygons: blocked azimuths, nearest points, containment, ray
 * hits, boxes, and enlarged or sampled outlines. A polygon is a ring whose last point repeats its
 * first, so loops take the edges as pairs i - 1 and i, and a triangle has four stored points.
 * polygonBlockage joins the azimuth ranges with the nearest-point search, and sampleExteriorPoints
 * inflates a ring before sampling it. The functions keep no state between calls. The ring-building
 * and sampling ones log bad input and return an empty result.
 */
#include "geofixd/Daemon/Providers/Location/GXPlosPolygon.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <numbers>

#include "geofixd/Shared/GXLogInterface.h"

using GXPlosPolygon::Particle;
using GXPlosPolygon::PointReal2D;
using GXPlosPolygon::PolygonReal2D;

namespace {

// Ten times the single-precision machine epsilon.
constexpr double kEpsilon = 1.1920928955078125e-6;
constexpr double kTwoPi = 2 * std::numbers::pi;

double dot(PointReal2D a, PointReal2D b) { return a.x * b.x + a.y * b.y; }
double squaredNorm(PointReal2D a) { return dot(a, a); }
double norm(PointReal2D a) { return std::sqrt(squaredNorm(a)); }

// The geometry's levelled trace on standard output. Its threshold stays
// below the level of its lines, so it writes nothing unless a developer
// raises the threshold here.
class PlosTrace {
 public:
  static constexpr int kThreshold = 2;
  static constexpr int kLineLevel = 3;

  template <typename Value>
  static void write(const char* function, int line, const char* name, const Value& value) {
    // The condition is settled at compile time: with 2 >= 3 false the output branch is dropped,
    // and the casts to void keep the parameters from being reported as unused.
    if constexpr (kThreshold >= kLineLevel) {
      std::cout << "Verbose" << "," << function << "," << line << ": " << name << "," << value << std::endl;
    } else {
      (void)function, (void)line, (void)name, (void)value;
    }
  }
};

// Has to be a macro so that __func__ and __LINE__ name the place of the call. The value expression
// is still evaluated when nothing is written.
#define PLOS_TRACE(name, value) PlosTrace::write(__func__, __LINE__, name, value)

// Brings an angle into [0, 2*pi). std::fmod keeps the sign, so -7 becomes about -0.717 and then
// 5.566. The order of the two lines matters: -2*pi first becomes 2*pi, and only the second line
// folds that to 0.
double normalizeAngle(double v) {
  if (v < 0) v = std::fmod(v, kTwoPi) + kTwoPi;
  if (v >= kTwoPi) v = std::fmod(v, kTwoPi);
  return v;
}

// The x difference comes first in atan2, so the angle starts at the positive y axis and grows
// towards positive x: a point at (1, 0) from the origin has pi/2 and one at (-1, 0) has 3*pi/2.
double azimuthFrom(PointReal2D origin, PointReal2D p) {
  double az = std::atan2(p.x - origin.x, p.y - origin.y);
  if (az < 0) az += kTwoPi;
  return az;
}

// The successor of the ring's last point is its second, skipping the repeat.
PointReal2D ringSuccessor(const PolygonReal2D& polygon, size_t i) {
  // In a ring of five stored points, index 4 repeats index 0, so its successor is index 1. The
  // ring needs at least two points; both callers refuse fewer than four.
  return i + 1 < polygon.size() ? polygon[i + 1] : polygon[1];
}

}  // namespace

// ---- Angles ------------------------------------------------------------------

double angleDiff(double minuend, double subtrahend) {
  double a = normalizeAngle(minuend);
  const double b = normalizeAngle(subtrahend);
  // Adding a turn keeps the result in [0, 2*pi): 0.1 minus 6.2 gives about 0.183, the way forward
  // across zero, and not -6.1.
  if (a < b) a += kTwoPi;
  PLOS_TRACE("diff", a - b);
  return a - b;
}

// Measures counterclockwise from u to w: (1, 0) to (0, 1) gives pi/2 and the other way round
// 3*pi/2. A vector of length zero has no direction, so the result is then 0.
double angleBetween(PointReal2D u, PointReal2D w) {
  if (!(norm(u) * norm(w) > 0)) return 0;
  double result = std::atan2(u.x * w.y - u.y * w.x, u.x * w.x + u.y * w.y);
  if (result < 0) result += kTwoPi;
  return result;
}

double angle(PointReal2D p1, PointReal2D origin, PointReal2D p2, bool reverse) {
  const PointReal2D u = p1 - origin;
  const PointReal2D w = p2 - origin;
  const double result = reverse ? angleBetween(w, u) : angleBetween(u, w);
  PLOS_TRACE("angle", result);
  return result;
}

// ---- Azimuth ranges ----------------------------------------------------------

bool rangesOverlap(const AzimuthRange& a, const AzimuthRange& b) { return !(a.end < b.start || b.end < a.start); }

// Both ends belong to the range. A range does not wrap, so one that spans north has to be held as
// two, as blockedAzimuth does.
bool isInRange(const AzimuthRange& range, double value) { return range.start <= value && value <= range.end; }

bool isInAnyRange(const std::vector<AzimuthRange>& ranges, double value) {
  for (const AzimuthRange& r : ranges) {
    if (isInRange(r, value)) return true;
  }
  return false;
}

// The second part is the span over both inputs even when they are apart: {1, 2} and {3, 4} give
// false with {1, 4}. It is a true union only when the first part is true.
std::pair<bool, AzimuthRange> mergeRanges(const AzimuthRange& a, const AzimuthRange& b) {
  return {rangesOverlap(a, b), AzimuthRange{std::min(a.start, b.start), std::max(a.end, b.end)}};
}

void merge_azimuth_ranges(std::vector<AzimuthRange>& ranges, const AzimuthRange& range) {
  // Each union is merged again from the front, so the loop stands for the
  // recursion and a merged range ends up last.
  AzimuthRange pending = range;
  // If the stored ranges are disjoint on entry, they still are at the end. With {0, 1} and {3, 4}
  // stored, adding {0.5, 3.5} first grows to {0, 3.5}, which then takes in {3, 4}, leaving {0, 4}
  // alone. Each further pass removes one stored range, so the loop ends.
  for (;;) {
    auto it = ranges.begin();
    while (it != ranges.end() && !rangesOverlap(*it, pending)) ++it;
    if (it == ranges.end()) break;
    pending = mergeRanges(*it, pending).second;
    ranges.erase(it);
  }
  ranges.push_back(pending);
  PLOS_TRACE("ranges", ranges);
}

// Collects the azimuths covered by each edge as seen from the origin, merging as it goes. A ring
// of one point has no edges and yields no range.
std::vector<AzimuthRange> blockedAzimuth(PointReal2D origin, const PolygonReal2D& polygon) {
  std::vector<AzimuthRange> ranges;
  if (polygon.empty()) return ranges;
  double previous = azimuthFrom(origin, polygon.front());
  for (size_t i = 1; i < polygon.size(); ++i) {
    const double az = azimuthFrom(origin, polygon[i]);
    PLOS_TRACE("azimuth", az);
    // An edge spans at most half a turn as seen from a point, so a larger jump means the short way
    // leads across north. From 6.1 to 0.2 the jump is 5.9, and the edge becomes {0, 0.2} and {6.1,
    // 2*pi}.
    if (std::fabs(az - previous) > std::numbers::pi) {
      // The edge crosses north: split it at 0 / 2*pi.
      const double s = az <= std::numbers::pi ? az : previous;
      const double t = az >= std::numbers::pi ? az : previous;
      merge_azimuth_ranges(ranges, {0, s});
      merge_azimuth_ranges(ranges, {t, kTwoPi});
    } else {
      merge_azimuth_ranges(ranges, {std::min(az, previous), std::max(az, previous)});
    }
    previous = az;
  }
  return ranges;
}

// ---- Closest points and blockage -----------------------------------------------

PointReal2D getClosestPointOnSegment(PointReal2D point, PointReal2D start, PointReal2D end) {
  const PointReal2D toPoint = point - start;
  const PointReal2D edge = end - start;
  const double projection = dot(toPoint, edge);
  // Returns early before dividing by the squared edge length, which may be close to zero. The
  // first two tests compare squared lengths, so they apply to lengths below roughly 0.0011.
  if (squaredNorm(toPoint) < kEpsilon || squaredNorm(edge) < kEpsilon || std::fabs(projection) <= kEpsilon) {
    return start;
  }
  // t is the position along the edge, 0 at start and 1 at end. For the point (2, 3) and an edge
  // from (0, 0) to (4, 0) it is 8 / 16 = 0.5, giving (2, 0); values outside 0..1 are held at the
  // nearer end.
  const double t = projection / squaredNorm(edge);
  if (t < 0) return start;
  if (t > 1) return end;
  return start + t * edge;
}

double distanceToSegment(PointReal2D point, PointReal2D start, PointReal2D end) {
  return norm(point - getClosestPointOnSegment(point, start, end));
}

PointReal2D getClosestPointOnPolygon(PointReal2D point, const PolygonReal2D& polygon) {
  if (polygon.empty()) return {};
  PointReal2D best = polygon.front();
  // Starting at infinity lets the first edge win, and the strict comparison keeps the earlier edge
  // on a tie. A ring of one point skips the loop and returns that point.
  double bestSquared = std::numeric_limits<double>::infinity();
  for (size_t i = 1; i < polygon.size(); ++i) {
    const PointReal2D candidate = getClosestPointOnSegment(point, polygon[i - 1], polygon[i]);
    const double d = squaredNorm(candidate - point);
    if (d < bestSquared) {
      bestSquared = d;
      best = candidate;
    }
  }
  PLOS_TRACE("closest", best);
  return best;
}

// The distance is to the outline, so a point inside the polygon gets its distance to the nearest
// edge and not 0. An empty polygon is handled here, because the nearest-point search would return
// a default point that looks like a real one.
std::pair<double, PointReal2D> distanceToPolygon(PointReal2D point, const PolygonReal2D& polygon) {
  if (polygon.empty()) return {std::numeric_limits<double>::infinity(), PointReal2D{}};
  const PointReal2D closest = getClosestPointOnPolygon(point, polygon);
  return {norm(closest - point), closest};
}

PolygonBlockage polygonBlockage(PointReal2D origin, const PolygonReal2D& polygon, double height) {
  PolygonBlockage blockage;
  if (polygon.empty()) return blockage;
  blockage.ranges = blockedAzimuth(origin, polygon);
  // Uses the nearest outline point, where a given height appears steepest, and applies that one
  // elevation to all ranges. Height 10 at distance 10 gives pi/4; atan2 also copes with distance
  // 0, where a positive height gives pi/2.
  blockage.elevation = std::atan2(height, norm(getClosestPointOnPolygon(origin, polygon) - origin));
  return blockage;
}

// ---- Containment and orientation --------------------------------------------------

bool rayCrossesEdge(PointReal2D point, PointReal2D start, PointReal2D end) {
  // Moves an end point that is almost level in x with the point slightly to the right before the
  // comparisons. The parameters are copies, so the caller's ring stays as it is.
  if (std::fabs(start.x - point.x) < kEpsilon) start.x += kEpsilon;
  if (std::fabs(end.x - point.x) < kEpsilon) end.x += kEpsilon;
  if (std::min(start.y, end.y) > point.y || std::max(start.y, end.y) < point.y || std::max(start.x, end.x) < point.x ||
      std::fabs(end.y - start.y) < kEpsilon) {
    return false;
  }
  // Finds where the edge meets the horizontal line through the point and asks whether that lies to
  // the right. For the point (0, 0) and an edge from (1, -1) to (3, 1) it is at x = 2, a crossing.
  // Nearly flat edges have returned above, which keeps the divisor away from zero.
  return start.x + (end.x - start.x) * (point.y - start.y) / (end.y - start.y) > point.x;
}

// Counts the edges crossed by a ray towards positive x; an odd count means inside. For (1, 1) in a
// square from 0 to 2 only the right side counts, so the result is true.
bool isPointInPolygon(const PolygonReal2D& polygon, PointReal2D point) {
  size_t crossings = 0;
  for (size_t i = 1; i < polygon.size(); ++i) {
    if (rayCrossesEdge(point, polygon[i - 1], polygon[i])) ++crossings;
  }
  return crossings % 2 == 1;
}

namespace {
// Positive for a left turn at b, negative for a right turn, zero when the points are in line. The
// points (0, 0), (1, 0), (1, 1) give 1.
double turn(PointReal2D a, PointReal2D b, PointReal2D c) {
  const PointReal2D u = a - b;
  const PointReal2D w = c - b;
  return u.y * w.x - u.x * w.y;
}
}  // namespace

bool isLeftTurn(PointReal2D a, PointReal2D b, PointReal2D c) { return turn(a, b, c) > 0; }

bool isConvexPolygon(const PolygonReal2D& polygon, bool counterclockwise) {
  if (polygon.size() < 4) return false;
  for (size_t i = 1; i < polygon.size(); ++i) {
    const double t = turn(polygon[i - 1], polygon[i], ringSuccessor(polygon, i));
    // The negated comparisons refuse a zero turn in either orientation, so a ring with a point in
    // the middle of a straight side does not count as convex.
    if (counterclockwise ? !(t > 0) : !(t < 0)) return false;
  }
  return true;
}

// ---- Ellipse and ray -------------------------------------------------------------

std::vector<PointReal2D> sampleEllipse(PointReal2D centre, double a, double b, double rotation, int32_t count) {
  std::vector<PointReal2D> points;
  // Must come before the cast below, which would turn a negative count into a huge size.
  if (count <= 0) return points;
  points.reserve(static_cast<size_t>(count));
  const double c = std::cos(rotation);
  const double s = std::sin(rotation);
  for (int32_t k = 0; k < count; ++k) {
    // The last sample lies one step short of the full turn, so the first point is not repeated and
    // the result is not a closed ring. With a = 2, b = 1, no rotation and count 4 around the
    // origin, the points are (2, 0), (0, 1), (-2, 0) and (0, -1).
    const double theta = (kTwoPi / count) * k;
    const double x = a * std::cos(theta);
    const double y = b * std::sin(theta);
    points.push_back(PointReal2D{c * x - s * y, s * x + c * y} + centre);
  }
  return points;
}

RaySegmentIntersection intersectRayWithSegment(PointReal2D origin, PointReal2D direction, PointReal2D start,
                                               PointReal2D end) {
  RaySegmentIntersection result;
  const PointReal2D edge = end - start;
  const double den = direction.x * edge.y - edge.x * direction.y;
  if (std::fabs(den) < kEpsilon) {
    const double along = dot(edge, direction);
    const double k = along * along;
    if (std::fabs(k - squaredNorm(end - origin)) < kEpsilon) {
      result.kind = RaySegmentIntersection::kParallelEndPoint;
      result.point = end;
      result.distance = static_cast<float>(norm(end - origin));
    } else if (std::fabs(k - squaredNorm(start - origin)) < kEpsilon) {
      result.kind = RaySegmentIntersection::kParallelEndPoint;
      result.point = start;
      result.distance = static_cast<float>(norm(start - origin));
    }
    return result;
  }
  const PointReal2D fromStart = origin - start;
  // Solves origin + t * direction = start + s * edge. For a ray from (0, 0) along (1, 0) and a
  // segment from (2, -1) to (2, 1), t is 2 and s is 0.5. A negative t lies behind the origin, and
  // s outside 0..1 lies beyond an end of the segment.
  const double t = (edge.x * fromStart.y - edge.y * fromStart.x) / den;
  const double s = (direction.x * fromStart.y - direction.y * fromStart.x) / den;
  if (t < 0 || s < 0 || s > 1) return result;
  result.kind = RaySegmentIntersection::kCrossing;
  result.point = origin + t * direction;
  // t counts in lengths of direction, so it is a distance when direction has length one.
  result.distance = static_cast<float>(t);
  return result;
}

// ---- Bounding boxes ------------------------------------------------------------

bool boxContainsPoint(const BoundingBox& box, PointReal2D point) {
  return box.minX <= point.x && point.x <= box.maxX && box.minY <= point.y && point.y <= box.maxY;
}

// Boxes that share only an edge or a corner count as intersecting, which matches the closed bounds
// of boxContainsPoint.
bool boxesIntersect(const BoundingBox& a, const BoundingBox& b) {
  return !(b.minX > a.maxX || a.minX > b.maxX || b.minY > a.maxY || a.minY > b.maxY);
}

bool intersectBoxes(const BoundingBox& a, BoundingBox& out, const BoundingBox& b) {
  if (!boxesIntersect(a, b)) return false;
  // The boxes {0, 0, 4, 4} and {2, 1, 6, 3} give {2, 1, 4, 3}. The new box is complete before it
  // is assigned, so out may be the same object as a or b. When the boxes are apart, out is not
  // written.
  out = BoundingBox{std::max(a.minX, b.minX), std::max(a.minY, b.minY), std::min(a.maxX, b.maxX),
                    std::min(a.maxY, b.maxY)};
  return true;
}

// Drops the success flag: boxes that are apart yield a default box, so a caller who must tell the
// cases apart needs intersectBoxes.
BoundingBox boxIntersection(const BoundingBox& a, const BoundingBox& b) {
  BoundingBox out;
  intersectBoxes(a, out, b);
  return out;
}

BoundingBox& translateBox(BoundingBox& box, double dx, double dy) {
  box.minX += dx;
  box.maxX += dx;
  box.minY += dy;
  box.maxY += dy;
  return box;
}

BoundingBox boundingBoxOf(const PolygonReal2D& polygon) {
  if (polygon.empty()) return {};
  // Starting from the first point, and not from zeros, keeps the origin out of the box when all
  // points lie far from it.
  BoundingBox box{polygon[0].x, polygon[0].y, polygon[0].x, polygon[0].y};
  for (const PointReal2D& p : polygon) {
    box.minX = std::min(box.minX, p.x);
    box.minY = std::min(box.minY, p.y);
    box.maxX = std::max(box.maxX, p.x);
    box.maxY = std::max(box.maxY, p.y);
  }
  return box;
}

PolygonReal2D boxToPolygon(const BoundingBox& box) {
  // Runs counterclockwise from the lower corner and repeats it at the end, as the ring functions
  // expect.
  return {{box.minX, box.minY}, {box.maxX, box.minY}, {box.maxX, box.maxY}, {box.minX, box.maxY}, {box.minX, box.minY}};
}

// ---- Polygon operations ------------------------------------------------------

namespace GXPlosPolygon {

PolygonReal2D inflatePolygon(const PolygonReal2D& polygon, float distance) {
  if (distance < 0) {
    GXLOG_ERROR("PLOS: invalid distance %F", static_cast<double>(distance));
    return {};
  }
  const size_t n = polygon.size();
  if (n < 4) {
    GXLOG_ERROR("PLOS: invalid polygon size %d", static_cast<int>(n));
    return {};
  }
  const double offset = std::sqrt(static_cast<double>(distance));
  PolygonReal2D result(n);
  for (size_t i = 1; i < n; ++i) {
    const PointReal2D c = polygon[i];
    const PointReal2D p = polygon[i - 1];
    const PointReal2D q = ringSuccessor(polygon, i);
    const double toPrevious = norm(p - c);
    const double toNext = norm(q - c);
    // Guards the two divisions below. One edge that is too short discards the whole ring, and
    // sampleExteriorPoints then returns no particles.
    if (toPrevious < kEpsilon || toNext < kEpsilon) {
      GXLOG_ERROR("PLOS: edge too small!");
      return {};
    }
    const PointReal2D u1 = (p - c) / toPrevious;
    const PointReal2D u2 = (q - c) / toNext;
    const PointReal2D bisector = -(u1 + u2) / 2;
    const double bisectorLength = norm(bisector);
    PointReal2D direction;
    if (bisectorLength < kEpsilon) {
      direction = {-u1.y, u1.x};  // a straight corner: the edge's normal
    } else {
      // The sign follows the turn at the corner, so that both convex and reflex corners move
      // outwards on a counterclockwise ring. At (2, 0) between (0, 0) and (2, 2) the turn is
      // positive and the direction is about (0.71, -0.71), away from the square.
      const double sign = (p.y - c.y) * (q.x - c.x) - (p.x - c.x) * (q.y - c.y) > 0 ? 1.0 : -1.0;
      direction = (sign / bisectorLength) * bisector;
    }
    result[i] = c + offset * direction;
  }
  // The loop fills 1 to n - 1, and the last entry is the moved first corner, so copying it closes
  // the ring.
  result[0] = result[n - 1];
  return result;
}

std::vector<Particle> sampleParticlesOnPolygon(const PolygonReal2D& polygon, float step) {
  std::vector<Particle> particles;
  if (step <= 0) {
    GXLOG_ERROR("PLOS: invalid step size %f", static_cast<double>(step));
    return particles;
  }
  if (polygon.empty()) return particles;
  PointReal2D start = polygon.front();
  for (size_t i = 1; i < polygon.size(); ++i) {
    const PointReal2D edge = polygon[i] - start;
    const double length = norm(edge);
    if (length < kEpsilon) {
      GXLOG_ERROR("PLOS: miniscule edge!");
      continue;
    }
    const PointReal2D unit = edge / length;
    float t = 0;
    // t is a fraction of the edge while step is a length: an edge of 10 with step 2.5 is sampled
    // at 0, 0.25, 0.5 and 0.75. Each position gives two particles facing opposite ways along the
    // edge, eight here. The end point is left to the next edge, which starts there.
    while (t < 1) {
      const PointReal2D position = start + static_cast<double>(t) * edge;
      particles.emplace_back(position, unit);
      particles.emplace_back(position, -unit);
      const float next = static_cast<float>(static_cast<double>(t) + static_cast<double>(step) / length);
      if (!(next > t)) {
        // The step is below the float resolution at t: t would never reach 1.
        GXLOG_ERROR("PLOS: step %f too small for an edge of length %f", static_cast<double>(step), length);
        break;
      }
      t = next;
    }
    start = polygon[i];
  }
  return particles;
}

// Both reference parameters are only read. The step is checked later, by sampleParticlesOnPolygon.
std::vector<Particle> sampleExteriorPoints(const PolygonReal2D& polygon, float& outsideOffset, float& step) {
  if (outsideOffset < 0) {
    GXLOG_ERROR("PLOS: invalid outside offset %f", static_cast<double>(outsideOffset));
    return {};
  }
  if (polygon.size() < 4) {
    GXLOG_ERROR("PLOS: bad poly, bad!");
    return {};
  }
  return sampleParticlesOnPolygon(inflatePolygon(polygon, outsideOffset), step);
}

PolygonReal2D scalePolygon(const PolygonReal2D& polygon, float factor) {
  const size_t n = polygon.size();
  if (n < 4) {
    GXLOG_ERROR("PLOS: invalid poly!");
    return {};
  }
  PointReal2D sum;
  for (const PointReal2D& p : polygon) sum = sum + p;
  // The repeated first point is taken out of the sum and the count, otherwise the centre would be
  // drawn towards that corner.
  const PointReal2D centre = (sum - polygon.front()) / static_cast<double>(n - 1);
  const double shrink = static_cast<double>(factor - 1.f);
  PolygonReal2D result;
  result.reserve(n);
  // Equals centre + factor * (p - centre). With centre (1, 1) and factor 2, (0, 0) moves to (-1,
  // -1) and (2, 2) to (3, 3). Equal points stay equal, so the ring remains closed.
  for (const PointReal2D& p : polygon) result.push_back(static_cast<double>(factor) * p - shrink * centre);
  return result;
}

}  // namespace GXPlosPolygon

// ---- Text --------------------------------------------------------------------

std::ostream& operator<<(std::ostream& out, const PointReal2D& point) { return out << point.x << "," << point.y; }

std::ostream& operator<<(std::ostream& out, const BoundingBox& box) {
  return out << PointReal2D{box.minX, box.minY} << "," << PointReal2D{box.maxX, box.maxY};
}

std::ostream& operator<<(std::ostream& out, const std::vector<AzimuthRange>& ranges) {
  // Empty before the first range and a comma afterwards, so an empty list writes nothing and there
  // is no trailing comma.
  const char* separator = "";
  for (const AzimuthRange& r : ranges) {
    out << separator << r.start << "," << r.end;
    separator = ",";
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const std::pair<uint8_t, float>& entry) {
  // Without the cast the stream would print the uint8_t as a character and not as a number.
  return out << static_cast<unsigned>(entry.first) << "," << entry.second;
}
