// GXClientLocation (also GXTypeLocation): the location record that providers
// publish, the controllers arbitrate and filter, and clients receive.
//
// Its bytes travel to client processes (an array of N records is one byte
// string of N x 136 bytes), so the wire form is binding: 136 bytes,
// little-endian, packed to 4-byte boundaries (a double may start at any
// multiple of 4), no padding. In memory the record keeps natural alignment, so
// that code may bind references to its doubles; GXLocationRecordBytes.h is
// the one place that turns records into wire bytes and back, field by field
// at the offsets pinned in GXClientLocationWire below.
//
// A new record is the empty record: every field holds its "none" value
// (suitability Any, accuracies, speed, course, timestamp and lifespan -1,
// floor 0x7FFFFFFF, the rest 0). A plain value that owns nothing; no locking.
//
//   GXClientLocation loc;                 // the empty record
//   loc.coordinate = {37.3, -122.0};
//   loc.horizontalAccuracy = 65;
//   uint8_t wire[GXClientLocationWire::kSize];
//   GXClientLocationToBytes(loc, wire);   // GXLocationRecordBytes.h
#pragma once

#include <cstddef>
#include <cstdint>

#include "geofixd/Daemon/Providers/Location/GXLocationType.h"

enum GXClientLocationSuitability : int32_t {
  kGXClientLocationSuitabilityRouteGuidance = 1,
  kGXClientLocationSuitabilityOther = 2,
  kGXClientLocationSuitabilityAny = 0xFFFF,
};

enum GXLocationIntegrity : uint32_t {
  kGXLocationIntegrityNone = 0,
  kGXLocationIntegrityLow = 25,
  kGXLocationIntegrityMedium = 50,
  kGXLocationIntegrityHigh = 75,
};

enum GXClientLocationReferenceFrame : int32_t {
  kGXClientLocationReferenceFrameUnknown = 0,
  kGXClientLocationReferenceFrameWGS84 = 1,
  kGXClientLocationReferenceFrameChinaShifted = 2,
};

enum GXClientLocationMatchQuality : int32_t {
  kGXClientLocationMatchQualityNone = 1,
  kGXClientLocationMatchQualityStrong = 2,
  kGXClientLocationMatchQualityAmbiguous = 3,
};

struct GXClientLocationCoordinate {
  double latitude;   // degrees
  double longitude;  // degrees
};

struct GXClientLocation {
  int32_t suitability = kGXClientLocationSuitabilityAny;  // GXClientLocationSuitability
  GXClientLocationCoordinate coordinate = {0, 0};         // <0,0> is never published
  double horizontalAccuracy = -1;                         // metres; negative = invalid
  double altitude = 0;                                    // metres
  double verticalAccuracy = -1;                           // metres; negative = altitude invalid
  double speed = -1;                                      // metres per second; negative = invalid
  double speedAccuracy = -1;                              // negative = invalid
  double course = -1;                                     // degrees; negative = invalid
  double courseAccuracy = -1;                             // negative = invalid
  double timestamp = -1;                                  // reference time (s since 2001-01-01 UTC)
  int32_t confidence = 0;                                 // higher is better
  double lifespan = -1;                                   // seconds after timestamp; negative = no expiry known
  int32_t type = kGXLocationTypeUnknown;                  // GXLocationType
  GXClientLocationCoordinate rawCoordinate = {0, 0};      // before filtering or map matching
  double rawCourse = -1;                                  // degrees; before filtering or map matching
  int32_t floor = 0x7FFFFFFF;                             // 0x7FFFFFFF = none
  uint32_t integrity = kGXLocationIntegrityNone;          // GXLocationIntegrity
  int32_t referenceFrame = kGXClientLocationReferenceFrameUnknown;  // GXClientLocationReferenceFrame
};

// The second name of the same record.
using GXTypeLocation = GXClientLocation;

// The wire layout: byte offset of each field in the 136-byte form.
namespace GXClientLocationWire {
constexpr size_t kSuitability = 0;         // int32
constexpr size_t kLatitude = 4;            // double
constexpr size_t kLongitude = 12;          // double
constexpr size_t kHorizontalAccuracy = 20;
constexpr size_t kAltitude = 28;
constexpr size_t kVerticalAccuracy = 36;
constexpr size_t kSpeed = 44;
constexpr size_t kSpeedAccuracy = 52;
constexpr size_t kCourse = 60;
constexpr size_t kCourseAccuracy = 68;
constexpr size_t kTimestamp = 76;
constexpr size_t kConfidence = 84;         // int32
constexpr size_t kLifespan = 88;           // double
constexpr size_t kType = 96;               // int32
constexpr size_t kRawLatitude = 100;       // double
constexpr size_t kRawLongitude = 108;      // double
constexpr size_t kRawCourse = 116;         // double
constexpr size_t kFloor = 124;             // int32
constexpr size_t kIntegrity = 128;         // uint32
constexpr size_t kReferenceFrame = 132;    // int32
constexpr size_t kSize = 136;

// Each field starts where the previous one ends, on a multiple of 4.
static_assert(kLatitude == kSuitability + 4 && kLongitude == kLatitude + 8);
static_assert(kHorizontalAccuracy == kLongitude + 8 && kAltitude == kHorizontalAccuracy + 8);
static_assert(kVerticalAccuracy == kAltitude + 8 && kSpeed == kVerticalAccuracy + 8);
static_assert(kSpeedAccuracy == kSpeed + 8 && kCourse == kSpeedAccuracy + 8);
static_assert(kCourseAccuracy == kCourse + 8 && kTimestamp == kCourseAccuracy + 8);
static_assert(kConfidence == kTimestamp + 8 && kLifespan == kConfidence + 4);
static_assert(kType == kLifespan + 8 && kRawLatitude == kType + 4 && kRawLongitude == kRawLatitude + 8);
static_assert(kRawCourse == kRawLongitude + 8 && kFloor == kRawCourse + 8 && kIntegrity == kFloor + 4);
static_assert(kReferenceFrame == kIntegrity + 4 && kSize == kReferenceFrame + 4);
static_assert(kSize % 4 == 0);
}  // namespace GXClientLocationWire

static_assert(sizeof(GXClientLocationCoordinate) == 16);
