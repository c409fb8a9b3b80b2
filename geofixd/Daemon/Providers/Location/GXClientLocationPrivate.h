// GXClientLocationPrivate (also GXTypeLocationPrivate): the companion record
// of a GXClientLocation, with odometer, GNSS time, error ellipse, map-matching
// result and pressure.
//
// Sent to entitled clients as N x 128 bytes parallel to the location records,
// so its wire form is binding: 128 bytes, natural alignment (doubles on 8-byte
// offsets), little-endian. The in-memory layout is the same (the
// static_asserts pin every offset); the padding is spelled out as
// zero-initialised members so that no stray byte of daemon memory reaches a
// client. GXLocationRecordBytes.h writes and reads the wire form.
//
// A new record is the empty record (odometer, deltaDistanceAccuracy and
// matchCourse -1, isFitnessMatch true, matchQuality None, the rest 0). A plain
// record copied by value; no locking.
//
//   GXClientLocationPrivate extra;        // the empty record
//   extra.odometer = 1250.0;
#pragma once

#include <cstddef>
#include <cstdint>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"

struct GXClientLocationPrivate {
  double odometer = -1;               // metres travelled so far; negative = none
  double deltaDistance = 0;           // metres since the previous fix
  double deltaDistanceAccuracy = -1;  // metres
  double timestampGps = 0;            // GNSS time of the fix; 0 = none
  double spareDouble = 0;             // carried unchanged; not used by the location code
  float horzUncSemiMaj = 0;           // metres; horizontal error ellipse
  float horzUncSemiMin = 0;           // metres
  float horzUncSemiMajAz = 0;         // degrees; azimuth of the semi-major axis
  bool isFitnessMatch = true;         // passed to clients as "IsFitnessMatch"
  uint8_t padding53[3] = {};
  int32_t matchQuality = kGXClientLocationMatchQualityNone;  // GXClientLocationMatchQuality
  uint8_t padding60[4] = {};
  GXClientLocationCoordinate matchCoordinate = {0, 0};  // map-matched position
  double matchCourse = -1;                              // degrees
  int32_t matchFormOfWay = 0;
  int32_t matchRoadClass = 0;
  bool matchShifted = false;
  uint8_t padding97[7] = {};
  double pressure = 0;              // barometric pressure ("value")
  double pressureStdDeviation = 0;  // its standard deviation ("std")
  float spareFloat = 0;             // carried unchanged; not used by the location code
  uint8_t padding124[4] = {};
};

using GXTypeLocationPrivate = GXClientLocationPrivate;

static_assert(sizeof(GXClientLocationPrivate) == 128);
static_assert(offsetof(GXClientLocationPrivate, odometer) == 0);
static_assert(offsetof(GXClientLocationPrivate, deltaDistance) == 8);
static_assert(offsetof(GXClientLocationPrivate, deltaDistanceAccuracy) == 16);
static_assert(offsetof(GXClientLocationPrivate, timestampGps) == 24);
static_assert(offsetof(GXClientLocationPrivate, spareDouble) == 32);
static_assert(offsetof(GXClientLocationPrivate, horzUncSemiMaj) == 40);
static_assert(offsetof(GXClientLocationPrivate, horzUncSemiMin) == 44);
static_assert(offsetof(GXClientLocationPrivate, horzUncSemiMajAz) == 48);
static_assert(offsetof(GXClientLocationPrivate, isFitnessMatch) == 52);
static_assert(offsetof(GXClientLocationPrivate, matchQuality) == 56);
static_assert(offsetof(GXClientLocationPrivate, matchCoordinate) == 64);
static_assert(offsetof(GXClientLocationPrivate, matchCourse) == 80);
static_assert(offsetof(GXClientLocationPrivate, matchFormOfWay) == 88);
static_assert(offsetof(GXClientLocationPrivate, matchRoadClass) == 92);
static_assert(offsetof(GXClientLocationPrivate, matchShifted) == 96);
static_assert(offsetof(GXClientLocationPrivate, pressure) == 104);
static_assert(offsetof(GXClientLocationPrivate, pressureStdDeviation) == 112);
static_assert(offsetof(GXClientLocationPrivate, spareFloat) == 120);
static_assert(sizeof(bool) == 1);
