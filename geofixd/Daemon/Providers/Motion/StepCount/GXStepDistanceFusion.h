// GXStepDistanceFusion: unified step records from the pedometer and the GPS
// odometer. Each extended step report is buffered and fused in arrival order
// once the odometer data for its time has arrived: while the user walks (3
// of the last 5 reports with steps, or a pedestrian workout), good GPS
// (quality class 1, or 2 when running) replaces the pedometer's distance
// since the last fused report, and a pace hysteresis chooses between the
// fused pedometer/GPS pace and the pedometer's. A vehicle hysteresis drops
// GPS distance and pace when the GPS runs far ahead of the steps, unless a
// pedestrian workout is in force. A walking report whose GPS data is not
// ready holds back every later one. Runs in the step count notifier's silo.
//
//   GXStepDistanceFusion fusion(pedestrianOdometer);
//   for (const GXStepCountEntry& record : fusion.feedStepCountEntry(ext)) store(record);
//   fusion.feedSession(override);
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "geofixd/Daemon/Providers/Motion/Fitness/GXKestrelInput.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionStateMediator_Type.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerQuality.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXExtendedStepCountEntry.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXPedometerPaceFusion.h"

class GXStepDistanceFusion {
 public:
  // Paces below this run faster than 2.2352 m/s.
  static constexpr double kRunningPace = 0.4473879933357239;
  static constexpr double kMinReportedPace = 0.08;  // s/m
  static constexpr double kVehicleRatio = 2.5;
  static constexpr double kVehicleRatioAtOnce = 6;
  static constexpr double kVehicleSpeed = 13;  // m/s

  explicit GXStepDistanceFusion(GXKestrelInput<GXOdometerEntry>& odometerSource);

  std::vector<GXStepCountEntry> feedStepCountEntry(const GXExtendedStepCountEntry& ext);
  void feedSession(const GXMotionStateMediator_Type::MotionOverride& override);
  bool isOdometerQualityUsable(double t, bool running);
  bool getOdometerDistance(double t1, double t2, double& distance) const;
  bool shouldUseOdometerPace(double t, bool running, double& odometerStdError, double& pedometerStdError);
  bool isPedestrianOverride() const;
  // The tolerance of the pace comparison at a GPS speed (m/s).
  static double paceTolerance(double odometerSpeed);
  // The two hysteresis machines, one step each.
  bool paceHysteresis(bool status, bool havePace);
  bool vehicleHysteresis(double pedDistance, double gpsDistance, double dt);

  GXOdometerQuality quality;
  GXMotionStateMediator_Type::MotionOverride override;
  std::deque<double> pendingTimes;
  GXKestrelInput<GXExtendedStepCountEntry> stepBuffer;
  GXKestrelInput<GXOdometerEntry>& odometerSource;
  int32_t lastQuality = 0;
  GXPedometerPaceFusion paceFusion;
  double lastFusedTime;
  int32_t paceState = 0;
  int64_t paceCounter = 8;
  double lastClassifiedTime;
  double lastUnusableTime;
  int32_t vehicleState = 0;
  int32_t vehicleCounter = 3;
  double totalFusedDistance = 0;
  double totalPedometerDistance = 0;
  double activeTimeBase = -1;
  double lastActiveTime = 0;

 private:
  bool qualityPasses(int32_t cls, bool running) const { return cls == 1 || (cls == 2 && running); }
};
