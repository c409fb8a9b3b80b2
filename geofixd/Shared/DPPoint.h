// DPPoint and PointList: the points of a polyline that is simplified by the
// functions of PolygonSimplify.h.
//
// Before convertLatLon() x holds the latitude and y the longitude in degrees
// (z 0); after it the three fields are earth-centred Cartesian metres on a
// radius interpolated linearly between the equatorial and polar radii. A
// plain value with no shared state.
//
//   DPPoint p{37.33, -122.03, 0};
//   p.convertLatLon();   // now metres
#pragma once

#include <vector>

struct DPPoint {
  double x = 0;
  double y = 0;
  double z = 0;

  // Converts latitude/longitude degrees to Cartesian metres in place. A
  // latitude beyond +/-90 or a longitude outside [-180, 180] is reported as
  // an error and the point left unchanged.
  void convertLatLon();
};

using PointList = std::vector<DPPoint>;
