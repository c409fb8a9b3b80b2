// GXPolygonSimplifier: the services' entry to polyline simplification. It
// takes a track of locations and a threshold in metres and returns the
// length of the track reduced to its significant points (PolygonSimplify.h).
//
// No state; the class operations may run in any silo or thread at once.
//
//   double metres = GXPolygonSimplifier::simplifiedLengthThreshold(track, 6.7);
#pragma once

#include <vector>

struct GXClientLocation;

class GXPolygonSimplifier {
 public:
  // `type` is a SimplifyType (PolygonSimplify.h).
  static double simplifiedLengthThresholdType(const std::vector<GXClientLocation>& locations, double threshold,
                                              int type);
  // The same with DouglasPeucker.
  static double simplifiedLengthThreshold(const std::vector<GXClientLocation>& locations, double threshold);
};
