// GXAnchorTable: a process-wide table of up to 10 radio anchors (a
// transmitter's position and the strongest signal received from it) and a
// Monte-Carlo position estimate from them.
//
// Contract:
//  - An anchor ages out 10 s after the measurement that last raised its
//    strength. A full table replaces its weakest anchor (the last of equals)
//    with a measurement at least as strong, else drops the measurement.
//  - The estimate draws 1000 candidates around a prior (the last estimate,
//    or the strongest anchor after a gap of more than 10 s) and scores each
//    with a log-normal distance model per signal strength; all arithmetic is
//    single precision. The candidates come from a std::mt19937 with a fixed
//    seed, so runs repeat. Longitudes are differenced the short way round
//    the 180th meridian, and the estimate's longitude lies within [-180, 180].
//  - No lock: callers serialise the update and the estimate.
//
//   GXAnchorMeasurement m[] = {{37.0, -122.0, -70}, {37.01, -122.0, -80}};
//   GXAnchorTableUpdate(m, 2, now);
//   double lat, lon, accuracy;
//   if (GXAnchorTableEstimate(lat, lon, accuracy, 0) == 0) ...
#pragma once

#include <cstdint>

struct GXAnchorEntry {
  float latitude = 0;
  float longitude = 0;
  int32_t signalStrength = 0;  // dBm
  int64_t time = 0;            // seconds
};

struct GXAnchorMeasurement {
  double latitude = 0;
  double longitude = 0;
  int32_t signalStrength = 0;  // dBm
};

void GXAnchorTableUpdate(const GXAnchorMeasurement* measurements, int32_t count, int64_t now);
// 0 with an estimate, -1 (the last estimate, accuracy 5000 m) when the table
// is empty. gap: seconds since the last estimate; above 10 the last estimate
// is not used as the prior.
int32_t GXAnchorTableEstimate(double& latitude, double& longitude, double& accuracy, int64_t gap);

// The prior spread of the next estimate after one whose best candidate had
// the likelihood L: 1000 m up to 3.0543025, then 2500 * e^(-0.3 L).
float GXAnchorTableSigmaForLikelihood(float likelihood);

// Read-only views for tests and diagnostics.
int32_t GXAnchorTableCount();
const GXAnchorEntry& GXAnchorTableEntry(int32_t index);
float GXAnchorTableSigma();
