// GXPlosPolygon: the plane geometry of the signal-blockage model. Building
// footprints are closed rings (the last point repeats the first) in a local
// metric plane; these functions tell which azimuth ranges a footprint blocks
// from a point and how high its top stands, find closest points and
// containment, build offset outlines, sample candidate positions (particles)
// along them, sample ellipses, intersect rays with edges and handle boxes.
//
// Contract:
//  - Coordinates are doubles in the caller's unit (metres east/north when x
//    is east and y north); angles are radians. Counterclockwise means with x
//    to the right and y up. Azimuths run from +y towards +x (clockwise from
//    north) in [0, 2*pi].
//  - Pure functions: nothing is kept between calls, nothing throws, any
//    thread may call. Degenerate input gives fixed answers (0 for a zero
//    vector, the start for a degenerate segment, kind 0 for a missed ray, the
//    all-zero box). The four polygon operations log invalid input at ERROR
//    and answer an empty result.
//  - Closest points and blockage start from the first point: an empty
//    polygon gives the point (0, 0), an infinite distance and a blockage
//    with no ranges and elevation 0.
//
//   GXPlosPolygon::PolygonReal2D square = boxToPolygon({0, 0, 2, 2});
//   bool inside = isPointInPolygon(square, {1, 1});               // true
//   auto outline = GXPlosPolygon::inflatePolygon(square, 4.f);   // corners move by 2
//   auto particles = GXPlosPolygon::sampleParticlesOnPolygon(outline, 0.25f);
#pragma once

#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

namespace GXPlosPolygon {

struct PointReal2D {
  double x = 0;
  double y = 0;
};

inline PointReal2D operator+(PointReal2D a, PointReal2D b) { return {a.x + b.x, a.y + b.y}; }
inline PointReal2D operator-(PointReal2D a, PointReal2D b) { return {a.x - b.x, a.y - b.y}; }
inline PointReal2D operator-(PointReal2D a) { return {-a.x, -a.y}; }
inline PointReal2D operator*(double k, PointReal2D a) { return {k * a.x, k * a.y}; }
inline PointReal2D operator/(PointReal2D a, double k) { return {a.x / k, a.y / k}; }
inline bool operator==(PointReal2D a, PointReal2D b) { return a.x == b.x && a.y == b.y; }

// A closed ring; the polygon operations need three corners and the repeat.
using PolygonReal2D = std::vector<PointReal2D>;

// A candidate position on an outline with a unit direction along it.
struct Particle {
  Particle(PointReal2D position, PointReal2D direction)
      : positionX(position.x), positionY(position.y), directionX(direction.x), directionY(direction.y) {}
  double positionX;
  double positionY;
  double directionX;
  double directionY;
};

// Offsets every corner along its bisector by the square root of distance
// (outward for a counterclockwise ring). Empty for a negative distance, fewer
// than four points, or an edge beside a corner shorter than the tolerance.
PolygonReal2D inflatePolygon(const PolygonReal2D& polygon, float distance);
// Samples each edge every step (in units of the edge's length fraction
// step / length, kept in single precision) with two particles heading both
// ways along it. Empty for a step of 0 or less; short edges are skipped.
std::vector<Particle> sampleParticlesOnPolygon(const PolygonReal2D& polygon, float step);
// Particles on the polygon inflated by outsideOffset.
std::vector<Particle> sampleExteriorPoints(const PolygonReal2D& polygon, float& outsideOffset, float& step);
// Every point moved away from the mean of the ring's corners by factor.
PolygonReal2D scalePolygon(const PolygonReal2D& polygon, float factor);

}  // namespace GXPlosPolygon

// Closed interval of azimuths, start <= end.
struct AzimuthRange {
  double start = 0;
  double end = 0;
};

// Axis-aligned box, bounds inclusive.
struct BoundingBox {
  double minX = 0;
  double minY = 0;
  double maxX = 0;
  double maxY = 0;
};

struct RaySegmentIntersection {
  static constexpr int32_t kNone = 0;
  static constexpr int32_t kCrossing = 1;
  static constexpr int32_t kParallelEndPoint = 2;

  int32_t kind = kNone;
  GXPlosPolygon::PointReal2D point;
  float distance = -1.f;
};

// What a footprint blocks as seen from a point.
struct PolygonBlockage {
  std::vector<AzimuthRange> ranges;
  double elevation = 0;
};

// ---- Angles ------------------------------------------------------------------

// Both operands brought into [0, 2*pi), then minuend - subtrahend in [0, 2*pi).
double angleDiff(double minuend, double subtrahend);
// Counterclockwise angle from u to w in [0, 2*pi); 0 for a zero vector.
double angleBetween(GXPlosPolygon::PointReal2D u, GXPlosPolygon::PointReal2D w);
// angleBetween(p1 - origin, p2 - origin), or the reverse.
double angle(GXPlosPolygon::PointReal2D p1, GXPlosPolygon::PointReal2D origin, GXPlosPolygon::PointReal2D p2,
             bool reverse);

// ---- Azimuth ranges ----------------------------------------------------------

// Touching ranges overlap.
bool rangesOverlap(const AzimuthRange& a, const AzimuthRange& b);
bool isInRange(const AzimuthRange& range, double value);
bool isInAnyRange(const std::vector<AzimuthRange>& ranges, double value);
// The overlap flag and the union (computed either way).
std::pair<bool, AzimuthRange> mergeRanges(const AzimuthRange& a, const AzimuthRange& b);
// Merges range into the list: an overlapping element is removed and the union
// merged again; a range that overlaps nothing is appended.
void merge_azimuth_ranges(std::vector<AzimuthRange>& ranges, const AzimuthRange& range);
// The azimuth ranges covered by the polygon's edges seen from origin.
std::vector<AzimuthRange> blockedAzimuth(GXPlosPolygon::PointReal2D origin,
                                         const GXPlosPolygon::PolygonReal2D& polygon);

// ---- Closest points and blockage -----------------------------------------------

GXPlosPolygon::PointReal2D getClosestPointOnSegment(GXPlosPolygon::PointReal2D point, GXPlosPolygon::PointReal2D start,
                                                    GXPlosPolygon::PointReal2D end);
double distanceToSegment(GXPlosPolygon::PointReal2D point, GXPlosPolygon::PointReal2D start,
                         GXPlosPolygon::PointReal2D end);
// The first of equally near edges wins.
GXPlosPolygon::PointReal2D getClosestPointOnPolygon(GXPlosPolygon::PointReal2D point,
                                                    const GXPlosPolygon::PolygonReal2D& polygon);
std::pair<double, GXPlosPolygon::PointReal2D> distanceToPolygon(GXPlosPolygon::PointReal2D point,
                                                               const GXPlosPolygon::PolygonReal2D& polygon);
// Blocked azimuths and the elevation angle of a top at height above origin.
PolygonBlockage polygonBlockage(GXPlosPolygon::PointReal2D origin, const GXPlosPolygon::PolygonReal2D& polygon,
                                double height);

// ---- Containment and orientation --------------------------------------------------

// Even-odd rule over the ring's consecutive pairs.
bool isPointInPolygon(const GXPlosPolygon::PolygonReal2D& polygon, GXPlosPolygon::PointReal2D point);
// Whether the ray from point towards +x crosses the edge; ends level with the
// point in x are nudged by the tolerance, horizontal edges never count.
bool rayCrossesEdge(GXPlosPolygon::PointReal2D point, GXPlosPolygon::PointReal2D start, GXPlosPolygon::PointReal2D end);
// Every corner turns the given way, strictly; fewer than four points never.
bool isConvexPolygon(const GXPlosPolygon::PolygonReal2D& polygon, bool counterclockwise);
// a -> b -> c turns counterclockwise.
bool isLeftTurn(GXPlosPolygon::PointReal2D a, GXPlosPolygon::PointReal2D b, GXPlosPolygon::PointReal2D c);

// ---- Ellipse and ray -------------------------------------------------------------

// count points at equal parameter steps, rotated counterclockwise and moved
// to centre; the ring is not closed. A count of 0 or less gives none.
std::vector<GXPlosPolygon::PointReal2D> sampleEllipse(GXPlosPolygon::PointReal2D centre, double a, double b,
                                                      double rotation, int32_t count);
// The distance is in units of |direction|.
RaySegmentIntersection intersectRayWithSegment(GXPlosPolygon::PointReal2D origin, GXPlosPolygon::PointReal2D direction,
                                               GXPlosPolygon::PointReal2D start, GXPlosPolygon::PointReal2D end);

// ---- Bounding boxes ------------------------------------------------------------

bool boxContainsPoint(const BoundingBox& box, GXPlosPolygon::PointReal2D point);
// Touching boxes intersect.
bool boxesIntersect(const BoundingBox& a, const BoundingBox& b);
// When they intersect, out becomes the intersection and the answer is true;
// otherwise out is left alone.
bool intersectBoxes(const BoundingBox& a, BoundingBox& out, const BoundingBox& b);
// The intersection, or the all-zero box for disjoint boxes.
BoundingBox boxIntersection(const BoundingBox& a, const BoundingBox& b);
BoundingBox& translateBox(BoundingBox& box, double dx, double dy);
BoundingBox boundingBoxOf(const GXPlosPolygon::PolygonReal2D& polygon);
// The closed counterclockwise ring of five points.
GXPlosPolygon::PolygonReal2D boxToPolygon(const BoundingBox& box);

// ---- Text --------------------------------------------------------------------

// "x,y"
std::ostream& operator<<(std::ostream& out, const GXPlosPolygon::PointReal2D& point);
// "minX,minY,maxX,maxY"
std::ostream& operator<<(std::ostream& out, const BoundingBox& box);
// "start,end,start,end"
std::ostream& operator<<(std::ostream& out, const std::vector<AzimuthRange>& ranges);
// An 8-bit identifier as an unsigned number, ",", the value: the modem's
// blockage assistance entries.
std::ostream& operator<<(std::ostream& out, const std::pair<uint8_t, float>& entry);
