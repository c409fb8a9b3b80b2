// GXGeodesy: WGS-84 conversions between geodetic coordinates (latitude and
// longitude in degrees, height in metres), earth-centred earth-fixed (ECEF)
// coordinates and local east-north-up (ENU) coordinates about an origin.
//
// Contract:
//  - Geodetic to ECEF is the closed form; ECEF to geodetic is one step of
//    Bowring's formula, within 1e-9 degrees and 1 mm for heights from
//    -1000 m to 10000 m.
//  - Pure functions, safe on any thread. GXGeodesySelfTest checks them
//    against stored reference values and prints the first failing check.
//
//   GXGeodeticPoint origin{51.5, -0.12, 0};
//   GXVector3d<double> enu = GXGeodesyLlaToEnu({51.5007, -0.1246, 0}, origin);  // about (-319, 78, 0)
//   GXGeodeticPoint back = GXGeodesyEnuToLla(enu, origin);
#pragma once

#include "geofixd/Shared/GXMatrix3d.h"
#include "geofixd/Shared/GXVector3d.h"

struct GXGeodeticPoint {
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees
  double altitude = 0;   // metres above the ellipsoid
};

GXVector3d<double> GXGeodesyLlaToEcef(const GXGeodeticPoint& point);
// The rows east, north and up of the local frame at origin, and the origin
// in ECEF.
void GXGeodesyEnuFrame(const GXGeodeticPoint& origin, GXMatrix3d<double>& rows, GXVector3d<double>& originEcef);
GXVector3d<double> GXGeodesyLlaToEnu(const GXGeodeticPoint& point, const GXGeodeticPoint& origin);
GXVector3d<double> GXGeodesyEnuToEcef(const GXVector3d<double>& enu, const GXGeodeticPoint& origin);
GXGeodeticPoint GXGeodesyEcefToLla(const GXVector3d<double>& ecef);
GXGeodeticPoint GXGeodesyEnuToLla(const GXVector3d<double>& enu, const GXGeodeticPoint& origin);
GXVector3d<double> GXGeodesyEcefToEnu(const GXVector3d<double>& ecef, const GXGeodeticPoint& origin);

// Reference values of the self-test: two points, their ECEF positions, and
// the ENU of each about two origins A and B.
struct GXGeodesyReference {
  GXGeodeticPoint point1, point2, originA, originB;
  GXVector3d<double> ecef1, ecef2;
  GXVector3d<double> enu1A, enu1B, enu2A, enu2B;
};

// The stored reference values (at height 0).
const GXGeodesyReference& GXGeodesyStoredReference();

// Checks the conversions against the stored reference values: 0 when every
// check is within 1e-5, otherwise 1 after printing the failing check's line
// and "Error too big!" to standard output.
int GXGeodesySelfTest();
// The same checks against the given values.
int GXGeodesySelfTest(const GXGeodesyReference& reference);
