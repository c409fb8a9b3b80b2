/*
 * Copies the coordinates of a track into DPPoints, converts them from degrees to Earth-centred
 * metres and returns the length that simplifyPolygonAndMeasure reports; the simplified points
 * themselves are dropped.
 */
#include "geofixd/Shared/GXPolygonSimplifier.h"

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Shared/PolygonSimplify.h"

double GXPolygonSimplifier::simplifiedLengthThresholdType(const std::vector<GXClientLocation>& locations,
                                                          double threshold, int type) {
  PointList points;
  points.reserve(locations.size());
  for (const auto& location : locations) points.push_back(DPPoint{location.coordinate.latitude,
                                                                  location.coordinate.longitude, 0});
  // The conversion has to come before simplifying, because the threshold is compared with
  // distances in metres.
  for (auto& p : points) p.convertLatLon();
  PointList simplified;
  double length = 0;
  simplifyPolygonAndMeasure(simplified, length, points, static_cast<SimplifyType>(type), threshold);
  return length;
}

double GXPolygonSimplifier::simplifiedLengthThreshold(const std::vector<GXClientLocation>& locations,
                                                      double threshold) {
  return simplifiedLengthThresholdType(locations, threshold, DouglasPeucker);
}
