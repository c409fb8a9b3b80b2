// GXGeoidModel: the geoid's height above the WGS84 ellipsoid (the undulation)
// at a coordinate, which turns an ellipsoidal altitude into one above sea
// level.
//
// Only the interface the positioning providers call exists so far: no geoid
// grid is shipped, so every query answers that it knows none (false, the
// undulation untouched). The GPS subsystem brings the 10-by-10-degree grid.
//
//   float undulation = 0;
//   if (GXGeoidModel::getUndulationFromDefenseMappingAgency10by10Geoid(lat, lon, undulation)) use(undulation);
#pragma once

class GXGeoidModel {
 public:
  // True with the undulation (metres) at the coordinate (degrees); false when
  // no model answers for it.
  static bool getUndulationFromDefenseMappingAgency10by10Geoid(double latitude, double longitude,
                                                                float& undulation);
};
