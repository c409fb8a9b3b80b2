// GXKalmanFilter: the four-state location Kalman filter that smooths non-GNSS
// fixes (Wi-Fi, cell, coarse GPS), rejects outliers and turns motion activity
// into process noise.
//
// State: latitude and longitude (radians; their variance in m²) and north and
// east velocity (m/s) over a local tangent plane, with a first-order
// Gauss-Markov velocity model, a scalar single-precision altitude filter, the
// inputs rejected since the last acceptance and a corroboration flag that
// decides when outliers may be rejected at all. GNSS-class fixes (GPS, NMEA,
// Accessory, Crowfoot) pass through unchanged and re-seed the filter.
//
// Contract:
//  - Pure computation: no thread, timer, lock or service. Every operation runs
//    synchronously in the owner's silo; an instance is not thread safe.
//  - Times are absolute seconds (double), distances metres, speeds m/s,
//    angles degrees at the record interface.
//  - An update that fails numerically (gain, innovation, covariance, result)
//    fully resets the filter and returns false; the filter never continues
//    with a non-symmetric or non-positive covariance or an out-of-range
//    position. A failing propagation returns false without a reset.
//  - The published accuracy of a filtered fix is never below 65 m (200 m for
//    a coarse GPS input).
//  - Copying a filter copies all of its state.
//
//   GXKalmanFilter filter;
//   filter.updateMotion(now, GXMotionActivity::kTypeWalking, GXMotionActivity::kConfidenceHigh);
//   GXClientLocation out;
//   bool rejected = false;
//   if (filter.update(wifiFix, out, rejected, false) && !rejected) publish(out);
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Shared/GXDistanceCalc.h"

class GXDualModeKalmanFilter;

class GXKalmanFilter {
 public:
  // The velocity process of one motion class.
  class KalmanTuningInfo {
   public:
    KalmanTuningInfo() = default;
    KalmanTuningInfo(const KalmanTuningInfo&) = default;
    KalmanTuningInfo& operator=(const KalmanTuningInfo&) = default;
    virtual ~KalmanTuningInfo() = default;

    // tau is raised to at least 0.001 s, beta = 1/tau; with sigma != 0:
    // q = 2 sigma² beta, valid, true. With sigma == 0: q = 2 beta, not valid,
    // false. altitudeRate takes the rate while its current value is > 0,
    // else 6.25.
    bool set(double newSigma, double newTau, float rate);

    double sigma = 0;           // m/s
    double tau = 0;             // s
    double beta = 0;            // 1/s
    double q = 0;               // spectral density of the velocity noise
    bool valid = false;
    float altitudeRate = 6.25f;  // m²/s of altitude variance growth
  };

  // The filter's whole numeric state.
  class KalmanParameters {
   public:
    KalmanParameters();
    KalmanParameters(const KalmanParameters&) = default;
    KalmanParameters& operator=(const KalmanParameters&) = default;
    virtual ~KalmanParameters() = default;

    KalmanTuningInfo tuning;
    std::vector<double> Q;    // 16, row-major 4x4
    std::vector<double> P;    // 16, row-major 4x4; m² and (m/s)²
    std::vector<double> x;    // lat (rad), lon (rad), vN, vE (m/s)
    std::vector<double> k;    // 4, gain of the last scalar update
    std::vector<double> Pht;  // 4, column of P of the last measured state
    // Scalar state (lastUpdateTime .. rejectsAllowed).
    double lastUpdateTime = 0;
    double dT = 0;
    double dE = 0;  // metres per radian of longitude
    double dN = 0;  // metres per radian of latitude
    double phi12 = 0;
    double phi22 = 0;
    double lastCourse = 0;  // degrees; -1 = none
    bool staticMode = false;
    bool initialized = false;
    double rejectionCount = 0;
    GXClientLocation lastAccepted;
    GXClientLocation input;
    bool activeCell = false;
    bool staticMotionApplied = false;
    int32_t coarseGpsCount = 0;
    float altitude = 0;
    float altitudeVariance = -1;  // <= 0: no altitude
    bool rejectsAllowed = false;
    std::vector<GXClientLocation> rejectedLocations;  // oldest first
  };

  GXKalmanFilter();
  GXKalmanFilter(const GXKalmanFilter&) = default;
  GXKalmanFilter& operator=(const GXKalmanFilter&) = default;
  virtual ~GXKalmanFilter() = default;

  // One measurement update. output is written when the input is accepted or
  // seeds the filter; rejected is set when it was refused as an outlier. An
  // input with a negative accuracy, a non-finite time, a <0,0> position or a
  // coordinate that is not a number or beyond a pole is refused (false) with
  // the filter as it was. An altitude beyond single precision is not measured.
  bool update(const GXClientLocation& inputLocation, GXClientLocation& output, bool& rejected,
              bool isActiveCellUpdate);
  // Propagates to the time and selects the tuning of the motion type;
  // zero-velocity update on a confident static motion. A long-term-static
  // filter first catches up with one static motion 60 s after its last
  // accepted fix; a failed catch-up is tried again by the next call.
  bool updateMotion(double time, int32_t type, int32_t confidence);
  // The output record from the state; raw false gives the published form.
  bool getResult(GXClientLocation& output, bool raw);
  // While the serving cell of the last accepted Cell fix stays the same, its
  // position keeps pulling the estimate.
  bool activeCellUpdate(double time);
  bool activeCellLost(double time);
  // The estimate carried forward to the time without changing the filter.
  bool predict(double time, GXClientLocation& output);
  // False while not initialised; else lastUpdateTime and the published result.
  bool getLastResult(double& time, GXClientLocation& output);
  bool updateDeltaTime(double time);

  void reset();      // soft
  void fullReset();  // soft, then default tuning and no motion context
  void hardReset();  // soft, then no input, zero state and altitude

  // P[0][0] = P[1][1] = sigma²/2, every position cross term 0.
  bool setPositionUncertainty(double sigma);

  static bool isLocationTypeNotFiltered(int32_t type);
  static bool isCellClassType(int32_t type);

  const KalmanParameters& kalman() const { return fKalman; }
  int32_t getMotionType() const { return motionType; }
  int32_t getPreviousMotionType() const { return previousMotionType; }
  bool isLongTermStatic() const { return fIsLongTermStatic; }
  void setLongTermStatic(bool value) { fIsLongTermStatic = value; }
  const KalmanTuningInfo& tuningStatic() const { return fTuningStatic; }
  const KalmanTuningInfo& tuningPedestrian() const { return fTuningPedestrian; }
  const KalmanTuningInfo& tuningRunning() const { return fTuningRunning; }
  const KalmanTuningInfo& tuningDefault() const { return fTuningDefault; }

 private:
  friend class GXDualModeKalmanFilter;

  // A snapshot is the whole parameter block: tuning, vectors, scalar state
  // and the rejected list.
  struct Snapshot {
    KalmanParameters kalman;
  };
  class SnapshotHold;
  void saveSnapshot(Snapshot& s) const;
  void restoreSnapshot(const Snapshot& s);

  // The steps of update, in order. A step that answers kDone or kFailed ends
  // the update with true or false.
  enum class UpdateStep { kContinue, kDone, kFailed };
  struct InnovationGate {
    double gate;              // on the normalized innovation
    bool halfStep;            // a rejection counts half
    double measurementSigma;  // of the position, m
  };
  bool conditionInput(GXClientLocation& in);
  UpdateStep applyLongTermStaticSilence(const GXClientLocation& in, bool& rejected);
  void followActiveCell(const GXClientLocation& in, bool isActiveCellUpdate);
  InnovationGate innovationGateFor(const GXClientLocation& in) const;
  void updateElapsedTime(const GXClientLocation& in);
  bool handleUnfilteredTypes(const GXClientLocation& in, const Snapshot& entry);
  void resetIfDivergedFromWifi(const GXClientLocation& in);
  bool propagateToInput(const GXClientLocation& in);
  void bumpUncertaintyAfterCoarseGps(const GXClientLocation& in, double predictedVariance);
  UpdateStep updatePosition(const GXClientLocation& in, const InnovationGate& gate, const Snapshot& entry,
                            GXClientLocation& output, bool& rejected);
  UpdateStep reseed(GXClientLocation& output);
  bool applyScalarUpdate(int h, double innovation, const char* innovationFailure, const char* label,
                         double normalized);
  bool updateVelocity(const GXClientLocation& in, double gate);
  void applyUncertaintyFloors(const GXClientLocation& in, double predictedVariance);
  void updateAltitude(const GXClientLocation& in);
  bool acceptInput(const GXClientLocation& in, GXClientLocation& output);
  void allowRejectsOnceCorroborated(const GXClientLocation& in);

  bool predictAhead(double time);
  bool calcTPTQ(std::vector<double>& P, std::vector<double>& Q, double delta, bool largeGap, double& phi12,
                double& phi22);
  bool setQ(std::vector<double>& Q, double delta, double e1, double e2);
  bool initP(double hunc, double speedUnc);
  bool seedTheFilter(GXClientLocation& output);
  bool computePht_and_hPht(const std::vector<double>& P, int hIndex, std::vector<double>& Pht, double& hPht);
  bool applyInnovation(double innovation, const std::vector<double>& gain, double dN, double dE,
                       std::vector<double>& state);
  bool updateP(std::vector<double>& P, const std::vector<double>& gain, int hIndex);
  bool sanityTestP();
  bool zupt();
  bool boundLatitude(double& latitude);
  bool boundLongitude(double& longitude);
  void computeCourseUncertainty(double vN, double vE, double Pnn, double Pee, double Pne, double& course,
                                double& courseAccuracy);
  bool areRejectedLocationsConsistentAndIndependent();
  void debugPrint(const char* label, double standardizedInnovation);
  const char* tag() const { return fIsLongTermStatic ? "lts" : "ltn"; }

  KalmanParameters fKalman;
  int32_t previousMotionType = 0;
  int32_t motionType = 0;
  KalmanTuningInfo fTuningStatic;
  KalmanTuningInfo fTuningPedestrian;
  KalmanTuningInfo fTuningRunning;
  KalmanTuningInfo fTuningDefault;
  bool fIsLongTermStatic = false;
  bool fInMotionCatchUp = false;  // recursion guard of updateMotion's catch-up
  GXDistanceCalc fDistanceCalc;
  // The storage of the snapshots an update takes, kept so that the next
  // update copies into it instead of allocating; nested updates (an active
  // cell's) use the next one. A deque keeps held ones in place as it grows.
  std::deque<Snapshot> fSnapshots;
  size_t fSnapshotsHeld = 0;
};
