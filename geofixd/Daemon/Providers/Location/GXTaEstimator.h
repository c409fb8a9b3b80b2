// GXTaEstimator: a position from up to 20 cells of known position with their
// signal strengths, timing advances (TA) and path-loss coefficients.
//
// The cells are placed in a local east-north plane about the strongest one.
// A search box comes from the smallest timing advance (550 m per step), else
// from a TA remembered in the caller's state, else from the signal
// strengths; a grid search of a power-law path-loss cost inside the box
// gives the position, with the signal-weighted centroid as the fallback.
//
// Contract:
//  - Reentrant; the only memory is the caller's GXTaEstimatorState, written
//    whenever a measured timing advance is used. Nothing is logged.
//  - No estimate (cost and uncertainty -1, nothing read past the cells
//    given) for 0 or more than 20 cells, or when no cell's two positions lie
//    within the maximum position spread.
//  - A grid of more than one million points, a grid step of 0 or less, an
//    empty grid or an unknown mode gives the weighted centroid (used
//    centroid 1), so a large TA cannot keep the search running for hours.
//
//   GXTaEstimatorConfig config;
//   GXTaEstimatorConfigInitDefaults(config);
//   GXTaObservationSet set;   // count, time, cells
//   GXTaEstimatorState state{-1, 0, {}};
//   GXTaEstimate estimate;
//   double cost = GXTaEstimatePosition(set, estimate, state, config);
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "geofixd/Daemon/Providers/Location/GXGeodesy.h"

struct GXTaEstimatorConfig {
  int32_t mode = 1;                        // 0: weighted centroid only; 1: grid search
  double gridStep = 100;                   // m
  double signalRadiusScale = 1;            // on the signal-strength box's radius
  double pathLossExponent = 3;             // n of the log-distance model
  double referencePower = 0.5;             // linear P0 of the log-distance model
  double distanceOffset = 0.01;            // m, added before a logarithm or a power
  double quadraticA0 = 159.856023013;      // strength = a0 + a1 e + a2 e^2, e = log10(d + offset)
  double quadraticA1 = -133.808110274;
  double quadraticA2 = 16.9641455808;
  double unused = 1.5;                     // carried, not read
  double maxLogDistance = 3.93;            // upper clamp of e
  double noRootDistance = 8600;            // m, for a strength the quadratic model cannot reach
  double maxDistanceFromCentroid = 1000000;  // m
  double maxPositionSpread = 20000;        // m, between a cell's two positions
  double metersPerTimingAdvance = 550;     // m
  double timingAdvanceRadiusScale = 1;
  double timingAdvanceMemory = 15;         // a remembered TA lasts 100 x this many time units
  double uncertaintyScale = 1.5;           // from the search box's radius to the uncertainty
};

struct GXTaCellObservation {
  GXGeodeticPoint position;
  GXGeodeticPoint checkPosition;
  double signalStrength = 0;  // dBm
  int32_t timingAdvance = -1;  // >= 0 measured, -1 none, other negatives invalid
  double pathLossExponent = 0;
  double powerCoefficient = 0;  // linear
  double thirdCoefficient = 0;  // carried, not used
};

constexpr int32_t kGXTaMaxCells = 20;

struct GXTaObservationSet {
  int32_t count = 0;  // 1 ... 20
  uint64_t time = 0;  // in the caller's unit
  std::array<GXTaCellObservation, kGXTaMaxCells> cells{};
};

// Kept by the caller between calls.
struct GXTaEstimatorState {
  int32_t timingAdvance = -1;
  uint64_t time = 0;
  GXGeodeticPoint position;  // of the cell that gave the timing advance
};

struct GXTaEstimate {
  double latitude = 0;
  double longitude = 0;
  double altitude = 0;
  double cost = 0;         // mean squared error of the chosen grid point; 0 without a grid search
  double uncertainty = 0;  // m
  int32_t usedCentroid = 0;
  double timingAdvanceRadius = -1;  // m; -1 when no TA was used
  double reserved = -1;             // always set to -1
  int32_t timingAdvanceUsed = -1;
  uint64_t time = 0;
};

// One usable cell in the local plane about the reference.
struct GXTaEntry {
  double east = 0;
  double north = 0;
  double signalStrength = 0;
  int32_t timingAdvance = -1;
  double pathLossExponent = 0;
  double powerCoefficient = 0;
  double thirdCoefficient = 0;
  int32_t cell = 0;  // index of the observation that gave it
};

struct GXTaPoint {
  double east = 0;
  double north = 0;
};

struct GXTaSearchBox {
  double eastMin = 0;
  double eastMax = 0;
  double northMin = 0;
  double northMax = 0;
};

GXTaEstimatorConfig& GXTaEstimatorConfigInitDefaults(GXTaEstimatorConfig& config);

// The estimate; answers its cost (also in the result).
double GXTaEstimatePosition(const GXTaObservationSet& set, GXTaEstimate& result, GXTaEstimatorState& state,
                            const GXTaEstimatorConfig& config);

// Radius and box about the entry with the smallest TA (a TA of 0 counts as
// 1); without one, prints "You should not be here with zero TAs!" and uses
// 2000 m about the reference.
double GXTaSearchBoxFromTimingAdvance(std::span<const GXTaEntry> entries, const GXTaEstimatorConfig& config,
                                      GXTaSearchBox& box);
// Radius from the weakest strength, about the amplitude-weighted centroid
// (about entry 0 when there is one entry; 0 about the reference with none).
double GXTaSearchBoxFromSignalStrength(std::span<const GXTaEntry> entries, const GXTaEstimatorConfig& config,
                                       GXTaSearchBox& box);
// Columns and rows of the grid search over the box.
void GXTaGridDimensions(const GXTaSearchBox& box, const GXTaEstimatorConfig& config, double& columns, double& rows);

// Mean over the entries of (measured linear power - B / (d + offset)^A)^2.
double GXTaPowerLawGridCost(std::span<const GXTaEntry> entries, const GXTaEstimatorConfig& config, double east,
                            double north);
double GXTaQuadraticModelDistance(const GXTaEstimatorConfig& config, double signalStrength);
double GXTaQuadraticModelRssi(const GXTaEstimatorConfig& config, double& distance, GXTaPoint a, GXTaPoint b);
double GXTaLogDistanceModelDistance(const GXTaEstimatorConfig& config, double signalStrength);
double GXTaLogDistanceModelRssi(const GXTaEstimatorConfig& config, GXTaPoint a, GXTaPoint b, double exponent,
                                double power);
double GXTaLogDistanceMeanSquaredError(std::span<const GXTaEntry> entries, const GXTaEstimatorConfig& config,
                                       double east, double north);
// sqrt(sum of g^2) with g = 10^sqrt((variance + r^2) / (10 A)^2), r the
// residual of the log-distance model (no offset); 0 for no entries.
double GXTaLogDistanceSpread(GXTaPoint point, std::span<const GXTaEntry> entries, std::span<const double> variances);
double GXTaPowerLawModelPower(const GXTaEstimatorConfig& config, double& distance, GXTaPoint a, GXTaPoint b,
                              double exponent, double powerCoefficient);
// Over the shorter of the two; 0 for none.
double GXTaVectorDistance(std::span<const double> a, std::span<const double> b);
// Over the shorter of the two; not a number for none.
double GXTaMeanAbsoluteDifference(std::span<const double> a, std::span<const double> b);
