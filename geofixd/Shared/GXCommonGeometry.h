// Common geometry, location-record and text helpers.
//
// Pure functions of their arguments (degrees unless stated; latitude north
// and longitude east positive; WGS-84 constants), safe on any thread, except:
// GXCommonProjectAlongCourse shares one GXDistanceCalc created on first use,
// whose cached reference latitude concurrent callers may see move; and the
// two Bluetooth LE values, which ask GXPlatformInfo for the hardware.
// Functions with a bool result report whether they could produce an answer;
// the others always return a value.
//
//   double d = GXCommonAngleDifference(350, 10);                  // 20
//   char text[16];
//   GXCommonFormatCompassPoint(text, sizeof text, 100);           // "E"
//   double lat, lon;
//   GXCommonDestinationPoint(lat, lon, 0, 0, 90, 1000);
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Shared/GXMatrix3d.h"
#include "geofixd/Shared/GXVector3d.h"

// ---- Angles and coordinates ---------------------------------------------------

// Both |latitude| and |longitude| below 1e-7.
bool GXCommonIsNullIsland(double latitude, double longitude);
// a, b in [0, 360) -> their difference in [0, 180].
double GXCommonAngleDifference(double a, double b);
// a + b brought back by one turn when it leaves [0, 360).
double GXCommonAddAngle(double a, double b);
double GXCommonDegreesToRadians(double degrees);
double GXCommonRadiansToDegrees(double radians);
double GXCommonMetersPerDegreeLatitude(double latitude);
double GXCommonMetersPerDegreeLongitude(double latitude);
// Moves the position to the south-west corner of its grid cell.
void GXCommonSnapToGrid(double& latitude, double& longitude, double cellSizeMeters);
void GXCommonProjectAlongCourse(double& outLatitude, double& outLongitude, double latitude, double longitude,
                                double interval, double speed, double course);
// The flat bearing from point 2 towards point 1, in [0, 360).
double GXCommonBearingBetween(double latitude1, double longitude1, double latitude2, double longitude2);
bool GXCommonIsValidLatLon(double latitude, double longitude);
// Strictly between -500 and 1000000 metres.
bool GXCommonIsValidAltitude(double altitude);
// On the sphere of radius 6378137 m; the longitude is not wrapped.
void GXCommonDestinationPoint(double& outLatitude, double& outLongitude, double latitude, double longitude,
                              double bearing, double distanceMeters);
// A box that holds the circle of the radius (on the sphere of
// GXCommonDestinationPoint), every longitude when the circle holds a pole.
// Does nothing unless all four outputs are given; the box is not clamped.
void GXCommonBoundingBoxForRadius(double* minLatitude, double* minLongitude, double* maxLatitude,
                                  double* maxLongitude, double latitude, double longitude, double radiusMeters);
// The centre of a box, across the 180th meridian when west > east.
bool GXCommonBoundingBoxCenter(double* latitude, double* longitude, double south, double north, double west,
                               double east);

// ---- Location records -----------------------------------------------------------

// The type is GPS (1) or GPS-coarse (9).
bool GXCommonIsGpsLocationType(const GXClientLocation& location);
// Null equals null; otherwise the position, accuracies, altitude, speed,
// course, timestamp, type, floor and reference frame compare exactly.
bool GXCommonLocationsEqual(const GXClientLocation* a, const GXClientLocation* b);
// Back to the raw (unshifted) coordinate and course, reference frame 1.
void GXCommonRestoreRawCoordinate(GXClientLocation& location);
// The course accuracy (degrees) a speed (m/s) supports.
double GXCommonCourseAccuracyForSpeed(double speed);

// ---- Text -------------------------------------------------------------------------
// The formatters follow snprintf: they return the characters the full text
// needs and never write more than size bytes (always terminated when size > 0).

int GXCommonFormatCompassPoint(char* buffer, size_t size, double heading);
// "mcc,mnc,0xarea,0xcell"; without the cell when it is negative.
int GXCommonFormatCellId(int mcc, int mnc, int areaCode, int32_t cellId, char* buffer, size_t size);
// All four fields of "mcc,mnc,0xarea,0xcell"; outputs are written only on success.
bool GXCommonParseCellId(const char* text, int& mcc, int& mnc, int& areaCode, int32_t& cellId);
void GXCommonDegreesToDegMin(double degrees, int& wholeDegrees, int& wholeMinutes, double& minuteFraction);
// ddmm.mmmm of |degrees|.
double GXCommonDegreesToNmea(double degrees);
// Only ASCII digits and dots, exactly three dots.
bool GXCommonIsDottedQuad(const char* text);
// UTF-16 in host byte order, no byte-order mark, as many whole code units as
// fit; returns the bytes used.
size_t GXCommonStringToUtf16Bytes(const std::string& text, void* buffer, size_t capacity);
// The reverse; an odd last byte is ignored and unpaired surrogates become
// U+FFFD.
std::string GXCommonStringFromUtf16Bytes(const void* bytes, size_t length);
// seed XOR each 4-byte host-order word of the text (last word zero-padded).
uint32_t GXCommonXorFoldString(uint32_t seed, const char* text);
int GXCommonCountBits(uint32_t value);
// 1 << (n mod 32).
uint32_t GXCommonBit(int n);
const char* GXCommonRegistrationResultName(int code);
const char* GXCommonAuthorizationStatusName(int status);

// ---- Per-hardware Bluetooth LE values ------------------------------------------------

// dB added to measured RSSI values; 0 for hardware without a value.
int GXCommonGetHardwareRssiOffset();
// dBm at one metre; -59 for hardware without a value.
int GXCommonGetHardwareRssiReference();

// ---- Slope fits through the origin (x = real part, y = imaginary part) ---------------

float GXCommonSlopeThroughOrigin(const std::vector<std::complex<float>>& pairs);
// Iteratively reweighted by 1 / |residual|.
float GXCommonRobustSlopeThroughOrigin(const std::vector<std::complex<float>>& pairs, int iterations);

// ---- Rotation-matrix angles (radians or degrees as stated) -----------------------------

// Rows E = a x b, N = b x E, U = -b, each normalised when not zero.
GXMatrix3d<float> GXMatrix3dFromTwoVectors(const GXVector3d<float>& a, const GXVector3d<float>& b);
// Euler angles in radians; false when they are not defined.
bool GXMatrix3dEulerAngles(const GXMatrix3d<float>& matrix, float& alpha, float& beta, float& gamma);
// Degrees in [0, 360).
bool GXMatrix3dHeading(const GXMatrix3d<float>& matrix, float& heading);
bool GXMatrix3dVectorHeading(const GXMatrix3d<float>& matrix, const GXVector3d<float>& vector, float& heading);
// Degrees in (-180, 180].
bool GXMatrix3dPitchRoll(const GXMatrix3d<float>& matrix, float& pitch, float& roll);
