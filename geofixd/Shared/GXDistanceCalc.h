// GXDistanceCalc: distances, local offsets and projections on the WGS-84
// ellipsoid.
//
// Near positions (within about two degrees) use a flat local approximation
// scaled by the ellipsoid's radii of curvature at a reference latitude;
// farther ones use Vincenty's inverse formula, falling back to a spherical
// formula where the iteration cannot proceed. Angles are degrees, distances
// and altitudes metres, headings and courses degrees clockwise from north.
//
// An instance caches the radii at its reference latitude and moves the
// reference whenever an operation's test latitude lies more than 0.005
// degrees away (or none is set), so repeated work around one place costs no
// trigonometry. Queries therefore change the instance: each instance belongs
// to one thread or silo. The static operations keep no state and may run
// anywhere. Out-of-range inputs are reported as error records, never thrown.
//
//   GXDistanceCalc calc;
//   double metres = calc.calculateHorizontalDistance(lat1, lon1, lat2, lon2, 0);
//   double d = GXDistanceCalc::distanceBetween(0, 0, 0, 1);   // 111319.49
#pragma once

struct GXClientLocation;
using GXTypeLocation = GXClientLocation;

class GXDistanceCalc {
 public:
  // Starts with the radii of the equator (no reference latitude set).
  GXDistanceCalc();
  // Clears every cached field; the next cached operation sets the reference.
  void reset();

  // Metres per radian of latitude (north) and of longitude (east) at the
  // latitude and altitude (bounded to [-450, 1000000]); false for a latitude
  // outside [-90, 90] that would become the reference.
  bool calc_dNdE(double latitude, double referenceAltitude, double& northScale, double& eastScale);
  // Offsets of the second position from the first; false (outputs untouched)
  // when the latitudes are more than 2 degrees apart.
  bool calc_dNdEdU(double lat1, double lon1, double alt1, double lat2, double lon2, double alt2, double& dN,
                   double& dE, double& dU);
  double calculateHorizontalDistance(double lat1, double lon1, double lat2, double lon2, double referenceAltitude);
  double calculateDistance(const GXTypeLocation& a, const GXTypeLocation& b);
  double calculateDistanceTo(const GXTypeLocation& location, double latitude, double longitude);
  double calculateDistance3d(double lat1, double lon1, double alt1, double lat2, double lon2, double alt2);
  // The position shifted sideways from the heading (right for a positive
  // offset); false for a negative heading or an offset above 50 km.
  bool calculateNewPosUsingAcrossTrack(double latitude, double longitude, double altitude, double heading,
                                       double acrossTrack, double& outLatitude, double& outLongitude);
  void latLonToRotatedOffset(double originLatitude, double originLongitude, double altitude, double rotation,
                             double latitude, double longitude, double& across, double& along);
  // Moves for the interval at the speed along the course; the input position
  // when the inputs do not describe a movement.
  void projectAlongCourse(double& outLatitude, double& outLongitude, double latitude, double longitude,
                          double altitude, double interval, double speed, double course);

  static double distanceBetween(double lat1, double lon1, double lat2, double lon2);
  static double vincentyDistance(double lat1, double lon1, double lat2, double lon2);
  static double vincentyDistance(const GXTypeLocation& a, const GXTypeLocation& b);
  static double sphericalDistance(double lat1, double lon1, double lat2, double lon2);
  static double boundLatitude(double latitude);
  static double boundLongitude(double longitude);
  // The longitude, moved by 360 where that brings it within 180 of the
  // reference: sums and differences of points either side of the 180th
  // meridian then take the short way.
  static double longitudeNear(double longitude, double reference);

  // The cached reference (for inspection).
  double referenceLatitude() const { return referenceLatitude_; }
  double meridianRadius() const { return meridianRadius_; }
  double normalRadius() const { return normalRadius_; }

 private:
  void useReferenceNear(double testLatitude, double referenceLatitude);
  void setReferenceLatitude(double latitude);

  double meridianRadius_;
  double normalRadius_;
  double referenceLatitudeRadians_;
  double referenceLatitude_;
  double cosReferenceLatitude_;
};
