// Polyline simplification: reduces a path to the points that describe its
// shape within a threshold in metres, and measures the reduced path.
//
// Two methods: Douglas-Peucker, and an optimal segmentation by dynamic
// programming that looks for the fewest segments (at least two) whose path
// error is below the threshold. A segment's error is the largest distance of
// the points it skips from its chord.
//
// Contract:
// - Outputs hold input points only, in input order; the first and the last
//   input point are in every output of an input with at least two points.
// - Failures are log records (errors with the error notice), never raised:
//   the dynamic programme falls back to the input, Douglas-Peucker over an
//   empty range leaves its output as it was.
// - No state; every function may run on any thread. The dynamic programme
//   takes time and memory proportional to n^2 (n^3 for the segment errors):
//   it is meant for paths of tens of points.
//
//   PointList points = ...;                 // latitude/longitude degrees
//   for (auto& p : points) p.convertLatLon();
//   PointList kept;
//   double metres = 0;
//   simplifyPolygonAndMeasure(kept, metres, points, DouglasPeucker, 6.7);
#pragma once

#include "geofixd/Shared/DPPoint.h"

enum SimplifyType : int {
  DouglasPeucker = 0,
  // A path's error is the largest error of its segments.
  DynamicProgram = 1,
  // A path's error is the sum of its segments' errors; the segment error of
  // this kind is not available (reported, counted as 0).
  DynamicProgramArea = 2,
};

// The length in metres of the simplified path of `latLonPoints` (degrees),
// which are copied and converted first.
double polygonSimplifiedLength(const PointList& latLonPoints, SimplifyType type, double threshold);

// Simplifies the converted `points` (DouglasPeucker over the whole list, the
// dynamic programme for the other types) into `simplified` and sets `length`
// to the sum of the distances between its consecutive points (0 for fewer
// than two).
void simplifyPolygonAndMeasure(PointList& simplified, double& length, const PointList& points, SimplifyType type,
                               double threshold);

// Douglas-Peucker over the points first ... last inclusive; a negative first
// means the whole list. An empty range is reported and leaves `out` as it
// was; otherwise `out` is replaced.
void DouglasPeuckerPolygonSimplify(PointList& out, const PointList& in, double threshold, int first, int last);

// The dynamic-programming segmentation; `out` is replaced.
void DynamicProgramPolygonSimplify(PointList& out, const PointList& in, double threshold, SimplifyType type);

// The largest distance of the points strictly between `start` and `end` from
// the segment joining them; `farthest` becomes the first index that reaches
// it, or -1 when no distance is above 0. For DynamicProgramArea: reported,
// 0, and `farthest` untouched.
double curveSegmentCompare(const PointList& points, int start, int end, SimplifyType type, int& farthest);
