// GXElevationGradeEstimator: the terrain grade of the elevation input, fitted
// online. Each new elevation entry (already appended to the input's samples)
// adds a point (seconds, metres) to a 120-s window; a weighted least-squares
// line (weight 0.98^k for the k-th newest point) gives the vertical speed,
// and the altitude change over the window grades the stored entry: above 2 m
// uphill (1), below -2 m downhill (3), else level (2), or downhill while a
// steep descent was seen less than 15 s before. A gap of more than 30 s
// restarts the estimator and leaves the entry ungraded (0); a point more than
// sqrt(2) m off the previous line re-bases the origins on the entry before it
// and restarts the line through the two oldest points. Where equal times make
// a fit undefined (no spread in x), the previous line is kept.
//
//   GXElevationGradeEstimator grade;
//   samples.push_back(entry);
//   grade.add(samples, loggingEnabled);   // samples.back() is graded
#pragma once

#include <cstdint>
#include <deque>

#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerEntry.h"

class GXElevationGradeEstimator {
 public:
  static constexpr int kWindowPoints = 120;
  static constexpr float kWeightBase = 0.98f;
  static constexpr double kWindowSpan = 120.0;    // s
  static constexpr double kResetGap = 30.0;       // s
  static constexpr double kDescentHold = 15.0;    // s
  static constexpr double kGradeChange = 2.0;     // m over the window
  static constexpr double kRegimeError = 2.0;     // m², squared prediction error

  enum GradeType : int32_t { kUngraded = 0, kUphill = 1, kLevel = 2, kDownhill = 3 };

  GXElevationGradeEstimator();

  // Altitude of an entry in metres: the centimetre counts' difference, in
  // single precision.
  static float altitudeOf(const GXElevationChangeEntry& e);

  // samples.back() is the entry just stored; its gradeType and verticalSpeed
  // are written.
  void add(std::deque<GXElevationChangeEntry>& samples, bool loggingEnabled);

  GXElevationChangeEntry previous;
  double timeOrigin = 0;
  float altitudeOrigin = 0;
  bool descending = false;
  double lastDescentTime = -1;
  int32_t windowPoints = kWindowPoints;
  float m = 0;  // metres per second
  float b = 0;  // metres
  std::deque<float> weights;  // oldest first: 0.98^119 ... 0.98^0
  std::deque<float> xs;
  std::deque<float> ys;
};
