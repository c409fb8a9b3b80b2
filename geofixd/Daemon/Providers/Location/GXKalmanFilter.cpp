/*
 * Fuses location fixes into one estimate of latitude, longitude and north and east velocity with a
 * four-state Kalman filter, and keeps altitude in a separate scalar filter. update() takes a fix
 * through conditioning, the long-term-static and active-cell rules, the GNSS rules and propagation
 * to its time, then measures one scalar at a time, or seeds the filter when it holds no state.
 * updateMotion() carries the same state forward and switches the process tuning, while predict()
 * extrapolates into its output. The steps share fKalman, so the order in update() matters, and a
 * rejected outlier is undone by restoring a snapshot taken on entry. calc_dNdE has to set dN and
 * dE before predictAhead or a measurement uses them.
 */
#include "geofixd/Daemon/Providers/Location/GXKalmanFilter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

constexpr const char* kCategory = "Location";
constexpr double kPi = M_PI;
constexpr double kDegToRad = M_PI / 180.0;
constexpr double kRadToDeg = 180.0 / M_PI;
constexpr int kStates = 4;
constexpr size_t kPSize = 16;

// Larger than kUncertaintyGrowthLimit, so a filter seeded with it counts as lost at its next
// propagation and starts over.
constexpr double kZeroAccuracyReplacement = 9999000.0;  // m, for an input that claims no accuracy
constexpr double kUncertaintyGrowthLimit = 900000.0;    // m; a filter less sure than this starts over
constexpr double kReinitAge = 172800.0;                 // s since the last accepted fix; older starts over
// The same window makes updateAltitude give other altitudes almost no weight and lets
// applyUncertaintyFloors skip the minimum.
constexpr double kGnssShadow = 4.0;                     // s after a GNSS fix in which others are ignored
// A gap between fixes longer than this (s) adds position variance for each
// second of it, more in a vehicle than on foot.
constexpr double kLargeGap = 600.0;
// In m² per second and per axis, multiplied by the propagated time. A step of 601 s adds about
// 1.5e8 m² on foot (a sigma near 12 km) and 1.2e9 m² otherwise (near 35 km).
constexpr double kLargeGapOnFootNoise = 250000.0;
constexpr double kLargeGapVehicleNoise = 2000000.0;

// Measurement update. Input conditioning:
constexpr double kLowestAltitude = -450.0;         // m; lower altitudes are raised to it
constexpr double kClampedAltitudeAccuracy = 300.0;  // m, at least, for a raised altitude
// Long-term-static silence:
constexpr double kLongTermStaticSilence = 60.0;         // s after the last accepted fix
constexpr double kLongTermStaticCellDistance = 9000.0;  // m, for a cell-class fix
constexpr double kLongTermStaticAccuracyMultiple = 6.0;  // of the input's accuracy, for other fixes
constexpr double kLongTermStaticUncertaintyShare = 0.75;  // of the input's accuracy
constexpr double kLongTermStaticCellAccuracy = 500.0;    // m; coarser cells keep their own
// A cell-class fix is never taken as better than this.
constexpr double kCellClassSigma = 1500.0;  // m
// Rejections:
constexpr double kTooManyRejections = 3.9;  // consecutive rejections at which the filter resets
// Four full rejections reach kTooManyRejections, as do eight halves, or three full ones and two
// halves.
constexpr double kFullRejection = 1.0;      // counted for a fix rejected outright
constexpr double kHalfRejection = 0.5;      // counted for a rejected low-confidence Wi-Fi fix
// The active cell:
constexpr double kSameCellDistance = 50.0;  // m
constexpr double kSameCellInterval = 30.0;  // s
constexpr double kConsistencySigmas = 3.0;  // sum of accuracies within which two fixes agree
// Gates on the normalized innovation:
constexpr double kDefaultGate = 42.25;              // 6.5 sigma
constexpr double kLowConfidenceWifiGate = 26.2;     // for a Wi-Fi fix of low confidence
// Equal to 100 sigma; the low-confidence gate is about 5.1 sigma.
constexpr double kHighConfidenceWifiGate = 10000.0;  // a confident Wi-Fi fix is all but never gated
constexpr double kLongTermStaticCellGate = 225.0;   // 15 sigma, for a cell while long-term static
constexpr int32_t kLowWifiConfidence = 66;          // at most this is low confidence
constexpr int32_t kHighWifiConfidence = 77;         // at least this is high confidence
// A confident Wi-Fi fix this far (in its accuracies) from the estimate resets it.
constexpr int32_t kDivergenceWifiConfidence = 72;
constexpr double kWifiDivergenceMultiple = 5.0;
// From coarse GPS to Wi-Fi:
constexpr double kPreciseWifiAccuracy = 100.0;  // m
constexpr int32_t kWifiTransitionConfidence = 66;
constexpr int32_t kCoarseGpsRun = 11;  // consecutive coarse GPS fixes
// Velocity:
constexpr double kMinimumSpeedAccuracy = 0.5;  // m/s
// Floors of the horizontal uncertainty:
constexpr double kMinimumUncertainty = 35.0;             // m
constexpr double kCoarseGpsMinimumUncertainty = 100.0;  // m
constexpr double kPreciseGnssAccuracy = 50.0;           // m; no floor just after such a fix
// Altitude, in single precision:
constexpr double kSeedAltitudeVarianceScale = 4.0;  // of the first vertical accuracy squared
constexpr float kMinimumAltitudeVariance = 1.0f;      // m²
constexpr float kMaximumAltitudeVariance = 9000000.0f;  // m²
constexpr float kGnssShadowAltitudeSigma = 3000.0f;     // m, just after a GNSS fix
constexpr float kAltitudeGate = 81.0f;  // 9 sigma on the altitude innovation

// Matrices are stored row by row with the states in the order latitude, longitude, north velocity,
// east velocity, so idx(1, 3) is 7. The two positions are radians in x, but P holds them in
// metres; dN and dE convert between the two.
inline int idx(int row, int col) { return row * kStates + col; }

// The altitude filter runs in single precision. An altitude or variance that
// is not a number there would stay the filter's own (a NaN altitude also
// fails every later propagation), so such a fix is taken as one without.
bool hasUsableAltitude(const GXClientLocation& in) {
  // NaN fails each of these comparisons, so it needs no test of its own. The last term bounds the
  // product that is cast to float when the altitude is seeded, not just the accuracy itself.
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  return in.verticalAccuracy > 0 && std::fabs(in.altitude) <= kFloatMax &&
         kSeedAltitudeVarianceScale * in.verticalAccuracy * in.verticalAccuracy <= kFloatMax;
}

// A new record is the empty record.
GXClientLocation emptyLocation() { return GXClientLocation(); }

bool isWeakForCorroboration(int32_t type) {
  return type == kGXLocationTypeUnknown || type == kGXLocationTypeLAC || type == kGXLocationTypeMCC;
}

bool isStaticType(int32_t type) {
  return type == GXMotionActivity::kTypeStatic || type == GXMotionActivity::kTypeInVehicleStatic;
}
bool isFrozenType(int32_t type) {
  return type == GXMotionActivity::kTypeFrozen || type == GXMotionActivity::kTypeInVehicleFrozen;
}

// One flag for the whole process: the exchange lets a single caller print the header, however many
// filters are logging.
std::atomic<bool> gDebugHeaderPrinted{false};

}  // namespace

// ---------------------------------------------------------------------------
// Tuning and parameters

bool GXKalmanFilter::KalmanTuningInfo::set(double newSigma, double newTau, float rate) {
  altitudeRate = altitudeRate > 0 ? rate : 6.25f;
  // The lower bound on tau keeps beta finite, at most 1000 per second.
  tau = std::max(newTau, 0.001);
  beta = 1.0 / tau;
  if (newSigma != 0) {
    sigma = newSigma;
    // This is the noise density at which a velocity that decays with time constant tau settles at
    // a variance of sigma². For sigma 28 and tau 64 it is 2 x 784 / 64 = 24.5.
    q = 2.0 * newSigma * newSigma * beta;
    valid = true;
    return true;
  }
  // A zero sigma marks the tuning as invalid, and calcTPTQ then refuses to propagate with it.
  sigma = 0;
  q = 2.0 * beta;
  valid = false;
  return false;
}

// The matrices and vectors get their sizes here. Later steps check them, and conditionInput
// refuses a fix while P or x has another size.
GXKalmanFilter::KalmanParameters::KalmanParameters()
    : Q(kPSize, 0.0),
      P(kPSize, 0.0),
      x(kStates, 0.0),
      k(kStates, 0.0),
      Pht(kStates, 0.0),
      lastAccepted(emptyLocation()),
      input(emptyLocation()) {
  tuning.set(28, 64, 6.25f);
}

// A snapshot covers all of fKalman, including the tuning, static mode, last input and list of
// rejected fixes. The motion types and the long-term-static flag live outside it and are not
// rolled back.
void GXKalmanFilter::saveSnapshot(Snapshot& s) const { s.kalman = fKalman; }
void GXKalmanFilter::restoreSnapshot(const Snapshot& s) { fKalman = s.kalman; }

// A snapshot of the filter as it is now, in kept storage, for one scope.
class GXKalmanFilter::SnapshotHold {
 public:
  explicit SnapshotHold(GXKalmanFilter& filter) : fFilter(filter) {
    // fSnapshotsHeld is the nesting depth. update can run inside itself through activeCellUpdate,
    // and updateVelocity takes a second hold, so each holder uses the next slot, and freed slots
    // are used again. Nested holders may append while an outer one keeps its pointer, so the
    // container has to leave its elements in place.
    if (filter.fSnapshotsHeld == filter.fSnapshots.size()) filter.fSnapshots.emplace_back();
    fSnapshot = &filter.fSnapshots[filter.fSnapshotsHeld++];
    filter.saveSnapshot(*fSnapshot);
  }
  // Holders are scoped objects and end in reverse order, so lowering the count frees exactly this
  // holder's slot. A copy would lower it twice.
  ~SnapshotHold() { --fFilter.fSnapshotsHeld; }
  SnapshotHold(const SnapshotHold&) = delete;
  SnapshotHold& operator=(const SnapshotHold&) = delete;
  const Snapshot& snapshot() const { return *fSnapshot; }

 private:
  GXKalmanFilter& fFilter;
  Snapshot* fSnapshot;
};

GXKalmanFilter::GXKalmanFilter() {
  // The arguments are the settled velocity spread in m/s, its correlation time in s and the
  // altitude variance rate in m² per s. While static, the velocity is held within about 0.01 m/s,
  // so the position barely gains uncertainty.
  fTuningStatic.set(0.01, 2048, 0.0001f);
  fTuningPedestrian.set(6, 64, 0.64f);
  fTuningRunning.set(8, 64, 0.64f);
  fTuningDefault.set(28, 64, 6.25f);
  fKalman.tuning = fTuningDefault;
}

// ---------------------------------------------------------------------------
// Resets

void GXKalmanFilter::reset() {
  // Clearing this flag makes the next step seed the filter. kf.input is left alone on purpose of
  // the re-seed paths, which call seedTheFilter right after a reset and read the fix from there.
  // Tuning, static mode and the coarse GPS count also stay.
  fKalman.initialized = false;
  fKalman.lastUpdateTime = 0;
  fKalman.dT = 0;
  fKalman.lastAccepted = emptyLocation();
  fKalman.rejectionCount = 0;
  fKalman.activeCell = false;
  fKalman.rejectsAllowed = false;
  // A negative variance means that no altitude is known; updateAltitude then takes the next usable
  // one as it is.
  fKalman.altitudeVariance = -1;
  fKalman.rejectedLocations.clear();
}

// Drops the motion state as well, but still not kf.input, so update can go on to seed from the fix
// in hand after calling this.
void GXKalmanFilter::fullReset() {
  reset();
  fKalman.tuning = fTuningDefault;
  fKalman.staticMode = false;
  previousMotionType = 0;
  motionType = 0;
}

// Unlike the other resets it also forgets the last input and the state vector. Tuning and static
// mode are kept.
void GXKalmanFilter::hardReset() {
  reset();
  fKalman.input = emptyLocation();
  fKalman.x.assign(kStates, 0.0);
  fKalman.altitude = 0;
}

// sigma is the horizontal accuracy over both axes, so its variance is split evenly: 100 m gives
// 5000 m² per axis, and the root of their sum is 100 m again. The links between position and
// velocity are cleared because they belonged to the old variances and could leave P invalid beside
// the new ones. The velocity block stays.
bool GXKalmanFilter::setPositionUncertainty(double sigma) {
  std::vector<double>& P = fKalman.P;
  if (P.size() != kPSize) return false;
  P[idx(0, 0)] = P[idx(1, 1)] = sigma * sigma / 2.0;
  P[idx(0, 1)] = P[idx(1, 0)] = 0;
  P[idx(0, 2)] = P[idx(0, 3)] = P[idx(1, 2)] = P[idx(1, 3)] = 0;
  P[idx(2, 0)] = P[idx(2, 1)] = P[idx(3, 0)] = P[idx(3, 1)] = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Classification

bool GXKalmanFilter::isLocationTypeNotFiltered(int32_t type) {
  // The types that return true restart the filter with their own fix and are published unchanged
  // by getResult. Coarse GPS is filtered like Wi-Fi and cell. A type not listed, the unknown type
  // among them, logs an error and is filtered.
  switch (type) {
    case kGXLocationTypeGPS:
    case kGXLocationTypeNMEA:
    case kGXLocationTypeAccessory:
    case kGXLocationTypeCrowfoot:
      return true;
    case kGXLocationTypeWiFi:
    case kGXLocationTypeSkyhook:
    case kGXLocationTypeCell:
    case kGXLocationTypeLAC:
    case kGXLocationTypeMCC:
    case kGXLocationTypeGPSCoarse:
      return false;
    default:
      GXLOG_ERROR("Unknown or unhandled location type");
      return false;
  }
}

// An unknown type counts as cell class, so innovationGateFor takes it as no better than
// kCellClassSigma.
bool GXKalmanFilter::isCellClassType(int32_t type) {
  return type == kGXLocationTypeUnknown || type == kGXLocationTypeCell || type == kGXLocationTypeLAC ||
         type == kGXLocationTypeMCC;
}

// ---------------------------------------------------------------------------
// Process model

bool GXKalmanFilter::setQ(std::vector<double>& Q, double delta, double e1, double e2) {
  if (Q.size() != kPSize) {
    GXLOG(kCategory, kGXLogWarning, "Q is not dimensioned");
    Q.assign(kPSize, 0.0);
  }
  const double beta = fKalman.tuning.beta;
  const double q = fKalman.tuning.q;
  if (beta == 0) {
    GXLOG_ERROR("KF:tuning invalid, beta == 0");
    return false;
  }
  // These are the integrals of the velocity noise over delta, with e1 and e2 the decay over one
  // and two time constants' worth of delta. For short steps they approach q delta³/3, q delta²/2
  // and q delta; for long ones qvv settles at sigma². With the default tuning and 10 s, qvv is 784
  // x (1 - 0.732), about 210 m²/s², or 14.5 m/s per axis.
  const double qpp = q / (beta * beta) * (delta - 2.0 * (1.0 - e1) / beta + (1.0 - e2) / (2.0 * beta));
  const double qpv = q / beta * ((1.0 - e1) / beta - (1.0 - e2) / (2.0 * beta));
  const double qvv = q * (1.0 - e2) / (2.0 * beta);
  std::fill(Q.begin(), Q.end(), 0.0);
  Q[idx(0, 0)] = Q[idx(1, 1)] = qpp;
  Q[idx(0, 2)] = Q[idx(2, 0)] = Q[idx(1, 3)] = Q[idx(3, 1)] = qpv;
  Q[idx(2, 2)] = Q[idx(3, 3)] = qvv;
  return true;
}

// Replaces P by Phi P Phi^T + Q and hands phi12 and phi22 back, so that the caller can move the
// state with the same factors. Both callers pass copies of P and Q, so a failure here does not
// damage the filter's own matrices.
bool GXKalmanFilter::calcTPTQ(std::vector<double>& P, std::vector<double>& Q, double delta, bool largeGap,
                              double& phi12, double& phi22) {
  if (delta < 0) {
    GXLOG_ERROR("KF:dT < 0");
    return false;
  }
  if (P.size() != kPSize) {
    GXLOG_ERROR("KF:P is not dimensioned");
    P.assign(kPSize, 0.0);
    return false;
  }
  const double beta = fKalman.tuning.beta;
  if (beta == 0) {
    GXLOG_ERROR("KF:beta is zero");
    return false;
  }
  if (!fKalman.tuning.valid) {
    GXLOG_ERROR("KF:tuning invalid");
    return false;
  }
  if (Q.size() != kPSize) {
    GXLOG(kCategory, kGXLogWarning, "KF:Q was not dimensioned");
    Q.assign(kPSize, 0.0);
  }
  const double e1 = std::exp(-beta * delta);
  const double e2 = std::exp(-2.0 * beta * delta);
  // phi12 is the time for which the present velocity effectively acts, shorter than delta because
  // the velocity decays. With tau 64 and 10 s, phi22 is 0.855 and phi12 9.26 s: a speed of 10 m/s
  // moves the position 92.6 m and drops to 8.55 m/s.
  phi12 = (1.0 - e1) / beta;
  phi22 = e1;
  if (!setQ(Q, delta, e1, e2)) {
    GXLOG_ERROR("KF:setQ failed");
    return false;
  }
  if (largeGap) {
    // Every motion other than walking and running takes the larger noise.
    const bool onFoot = motionType == GXMotionActivity::kTypeWalking || motionType == GXMotionActivity::kTypeRunning;
    const double h = onFoot ? kLargeGapOnFootNoise : kLargeGapVehicleNoise;
    Q[idx(0, 0)] += delta * h;
    Q[idx(1, 1)] += delta * h;
  }
  // A = Phi P: positions pick up phi12 times the velocity rows.
  double A[16];
  for (int j = 0; j < kStates; ++j) {
    A[idx(0, j)] = P[idx(0, j)] + phi12 * P[idx(2, j)];
    A[idx(1, j)] = P[idx(1, j)] + phi12 * P[idx(3, j)];
    A[idx(2, j)] = phi22 * P[idx(2, j)];
    A[idx(3, j)] = phi22 * P[idx(3, j)];
  }
  // P = A Phi^T + Q.
  for (int i = 0; i < kStates; ++i) {
    const double a0 = A[idx(i, 0)], a1 = A[idx(i, 1)], a2 = A[idx(i, 2)], a3 = A[idx(i, 3)];
    P[idx(i, 0)] = a0 + phi12 * a2 + Q[idx(i, 0)];
    P[idx(i, 1)] = a1 + phi12 * a3 + Q[idx(i, 1)];
    P[idx(i, 2)] = phi22 * a2 + Q[idx(i, 2)];
    P[idx(i, 3)] = phi22 * a3 + Q[idx(i, 3)];
  }
  for (int i = 0; i < kStates; ++i) {
    for (int j = i + 1; j < kStates; ++j) {
      // If the halves differ, P no longer describes one covariance. Although P is the caller's
      // copy, the filter itself is fully reset, so a call of predict() can end in a reset too.
      if (std::fabs(P[idx(i, j)] - P[idx(j, i)]) > 1e-8) {
        GXLOG(kCategory, kGXLogWarning, "KF:P is not symmetric");
        fullReset();
        return false;
      }
    }
  }
  return true;
}

bool GXKalmanFilter::boundLatitude(double& latitude) {
  // Folds a latitude back over the pole once: pi/2 + 0.01 becomes pi/2 - 0.01. Values more than
  // half a turn past the pole are still out of range afterwards and fail.
  if (latitude > kPi / 2) {
    latitude = kPi - latitude;
  } else if (latitude < -kPi / 2) {
    latitude = -kPi - latitude;
  }
  if (latitude > kPi / 2 || latitude < -kPi / 2 || std::isnan(latitude)) {
    GXLOG_ERROR("KF:latitude, %.7f rads, is out of bounds", latitude);
    return false;
  }
  return true;
}

bool GXKalmanFilter::boundLongitude(double& longitude) {
  // 181 degrees becomes -179. The limit of 20 turns ends the loop for an infinite value, which
  // subtraction does not change; the check below then refuses it.
  for (int i = 0; i < 20 && longitude > kPi; ++i) longitude -= 2 * kPi;
  for (int i = 0; i < 20 && longitude < -kPi; ++i) longitude += 2 * kPi;
  if (longitude > kPi || longitude < -kPi || std::isnan(longitude)) {
    GXLOG_ERROR("KF:longitude, %.7f rads, is out of bounds", longitude);
    return false;
  }
  return true;
}

// The new state is committed only once the whole step has succeeded, so a
// failed step leaves the filter as it was (never with a NaN position).
bool GXKalmanFilter::predictAhead(double time) {
  KalmanParameters& kf = fKalman;
  if (!kf.initialized) return true;
  // A time before the state gives 0, so an older fix is measured against the present estimate.
  const double dT = std::max(0.0, time - kf.lastUpdateTime);
  // Metres per radian north and east at the present position. updateMotion and propagateToInput
  // set them just before calling this; zero would make the steps below divide by zero.
  if (kf.dN == 0.0 || kf.dE == 0.0) {
    GXLOG_ERROR("KF:fKalman.dN == 0.0 || fKalman.dE == 0.0");
    return false;
  }
  // The gap is counted from the last accepted fix, not from the last propagation, so motion
  // updates during a long gap do not hide it. The noise added is for this step's dT alone, so
  // several steps do not count the same seconds twice.
  const bool largeGap = !kf.staticMode && kf.lastAccepted.horizontalAccuracy >= 0 &&
                        time - kf.lastAccepted.timestamp > kLargeGap && !fIsLongTermStatic;
  std::vector<double> P = kf.P;
  std::vector<double> Q = kf.Q;
  double phi12 = 0, phi22 = 0;
  if (!calcTPTQ(P, Q, dT, largeGap, phi12, phi22)) {
    GXLOG_ERROR("KF:calcTPTQ failed");
    return false;
  }
  double latitude = kf.x[0] + phi12 * kf.x[2] / kf.dN;
  if (!boundLatitude(latitude)) {
    GXLOG_ERROR("KF:boundLatitude failed");
    return false;
  }
  double longitude = kf.x[1] + phi12 * kf.x[3] / kf.dE;
  if (!boundLongitude(longitude)) {
    GXLOG_ERROR("KF:boundLongitude failed");
    return false;
  }
  kf.dT = dT;
  kf.P = std::move(P);
  kf.Q = std::move(Q);
  kf.phi12 = phi12;
  kf.phi22 = phi22;
  kf.x[0] = latitude;
  kf.x[1] = longitude;
  kf.x[2] *= phi22;
  kf.x[3] *= phi22;
  // An older fix propagates by nothing and does not move the time back.
  kf.lastUpdateTime = std::max(kf.lastUpdateTime, time);
  // The variance grows by altitudeRate for each second, provided an altitude is known and the
  // latest input carried one. The altitude itself has no rate and stays.
  if (kf.input.verticalAccuracy > 0 && kf.altitudeVariance > 0) {
    kf.altitudeVariance = static_cast<float>(kf.altitudeVariance + kf.tuning.altitudeRate * kf.dT);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Scalar measurement update

bool GXKalmanFilter::computePht_and_hPht(const std::vector<double>& P, int hIndex, std::vector<double>& Pht,
                                         double& hPht) {
  // A measurement sees exactly one state, so P H^T is column hIndex of P and H P H^T its diagonal
  // element. Treating the components one after the other avoids inverting a matrix.
  if (hIndex < 0 || hIndex >= kStates) {
    GXLOG_ERROR("KF:h_index exceeds bounds");
    return false;
  }
  if (P.size() != kPSize) {
    GXLOG_ERROR("KF:P is not dimensioned");
    return false;
  }
  if (Pht.size() != static_cast<size_t>(kStates)) {
    GXLOG(kCategory, kGXLogWarning, "KF:Pht is not dimensioned");
    Pht.assign(kStates, 0.0);
  }
  for (int i = 0; i < kStates; ++i) Pht[i] = P[idx(i, hIndex)];
  hPht = P[idx(hIndex, hIndex)];
  return true;
}

// Position innovations are in metres, so the correction is divided by dN or dE to fit the radians
// in the state: a gain of 0.5 on 100 m north with dN 6.37 million adds 7.85e-6 rad, which is 50 m.
// The state is changed in place, and a failure at longitude leaves the latitude already moved; the
// callers answer a failure with a full reset.
bool GXKalmanFilter::applyInnovation(double innovation, const std::vector<double>& gain, double dN, double dE,
                                     std::vector<double>& state) {
  if (dN == 0 || dE == 0) {
    GXLOG_ERROR("KF:dN == 0");
    return false;
  }
  if (state.size() != static_cast<size_t>(kStates)) {
    GXLOG_ERROR("KF:x is not dimensioned, innovation not applied");
    return false;
  }
  if (gain.size() != static_cast<size_t>(kStates)) {
    GXLOG_ERROR("KF:k is not dimensioned, innovation not applied");
    return false;
  }
  state[0] += gain[0] * innovation / dN;
  if (!boundLatitude(state[0])) return false;
  state[1] += gain[1] * innovation / dE;
  if (!boundLongitude(state[1])) return false;
  state[2] += gain[2] * innovation;
  state[3] += gain[3] * innovation;
  return true;
}

// Shrinks the covariance by what the measurement told. If state h has variance 5000 and the
// measurement 5000 as well, the gain is 0.5 and 2500 remains.
bool GXKalmanFilter::updateP(std::vector<double>& P, const std::vector<double>& gain, int hIndex) {
  if (P.size() != kPSize) {
    GXLOG_ERROR("KF:P is not dimensioned");
    return false;
  }
  if (gain.size() != static_cast<size_t>(kStates)) {
    GXLOG_ERROR("KF:k is not dimensioned");
    return false;
  }
  if (hIndex < 0 || hIndex >= kStates) {
    GXLOG_ERROR("KF:h_index exceeds bounds");
    return false;
  }
  // Row h as it was before this update: P -= k (h P).
  double row[kStates];
  for (int j = 0; j < kStates; ++j) row[j] = P[idx(hIndex, j)];
  for (int i = 0; i < kStates; ++i) {
    for (int j = 0; j < kStates; ++j) P[idx(i, j)] -= gain[i] * row[j];
  }
  return true;
}

bool GXKalmanFilter::sanityTestP() {
  for (int i = 0; i < kStates; ++i) {
    // Written as a negated comparison so that NaN fails as well as zero and negative values. The
    // reset happens here, so a caller that gets false no longer has a usable state.
    if (!(fKalman.P[idx(i, i)] > 0)) {
      GXLOG_ERROR("KF:diagonal element of P < 0");
      fullReset();
      return false;
    }
  }
  return true;
}

// Feeds in a measured velocity of zero, north then east, with a variance of 0.0001 (0.01 m/s). A
// velocity of 2 m/s with variance 1 drops to about 0.0002 m/s. The links in P correct the position
// too, so the state must already be at the time of the stop and dN and dE must be set.
bool GXKalmanFilter::zupt() {
  KalmanParameters& kf = fKalman;
  const char* labels[2] = {"zupt, vn update", "ZUPT, ve update"};
  for (int h = 2; h <= 3; ++h) {
    double hPht = 0;
    if (!computePht_and_hPht(kf.P, h, kf.Pht, hPht)) {
      GXLOG_ERROR("KF:ZUPT failed");
      return false;
    }
    const double s = 0.0001 + hPht;
    for (int i = 0; i < kStates; ++i) kf.k[i] = kf.Pht[i] / s;
    const double innovation = -kf.x[h];
    if (!applyInnovation(innovation, kf.k, kf.dN, kf.dE, kf.x)) {
      GXLOG_ERROR("KF:ZUPT innovation update failed");
      return false;
    }
    if (!updateP(kf.P, kf.k, h)) {
      GXLOG_ERROR("KF:updateP failed");
      return false;
    }
    if (!sanityTestP()) {
      GXLOG_ERROR("KF:ZUPT failed");
      return false;
    }
    debugPrint(labels[h - 2], innovation * innovation / s);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Seeding and results

bool GXKalmanFilter::initP(double hunc, double speedUnc) {
  // A zero accuracy would put zeros on the diagonal of P, which sanityTestP refuses at the first
  // measurement.
  if (hunc == 0) {
    GXLOG_ERROR("KF:hunc == 0");
    return false;
  }
  if (speedUnc == 0) {
    GXLOG_ERROR("KF:speedUnc == 0");
    return false;
  }
  fKalman.P.assign(kPSize, 0.0);
  fKalman.P[idx(0, 0)] = fKalman.P[idx(1, 1)] = hunc * hunc / 2.0;
  fKalman.P[idx(2, 2)] = fKalman.P[idx(3, 3)] = speedUnc * speedUnc / 2.0;
  return true;
}

// Starts from kf.input rather than from an argument, so the caller must have stored the fix there
// first. On failure the filter is left fully reset.
bool GXKalmanFilter::seedTheFilter(GXClientLocation& output) {
  KalmanParameters& kf = fKalman;
  const GXClientLocation in = kf.input;
  double speedUnc;
  if (in.speedAccuracy > 0) {
    speedUnc = in.speedAccuracy;
    if (in.speed >= 0) {
      // A measured speed above 1.5 m/s contradicts static mode, whose tuning would hold the
      // velocity near zero. Otherwise, a GNSS-class fix above 10 m/s with a good speed accuracy
      // replaces a pedestrian or running tuning.
      if (in.speed > 1.5 && kf.staticMode) {
        kf.staticMode = false;
        kf.tuning = fTuningDefault;
      } else if (isLocationTypeNotFiltered(in.type) && in.speedAccuracy < 5 && in.speed > 10) {
        kf.tuning = fTuningDefault;
      }
      // Remembered because getResult falls back on it when the velocity is too small to give a
      // direction.
      if (in.course >= 0 && std::isfinite(in.course)) kf.lastCourse = in.course;
    }
  } else {
    // Without a speed accuracy the velocity starts almost unknown, right at the limit above which
    // getResult withholds the speed. In static mode it is pinned near zero.
    speedUnc = kf.staticMode ? 0.001 : 30.0;
  }
  if (!initP(in.horizontalAccuracy, speedUnc)) {
    GXLOG_ERROR("KF:init P failed");
    fullReset();
    return false;
  }
  kf.lastAccepted = in;
  kf.lastUpdateTime = in.timestamp;
  // Clearing the whole state leaves the velocity at zero when the fix has no usable speed and
  // course.
  kf.x.assign(kStates, 0.0);
  kf.x[0] = in.coordinate.latitude * kDegToRad;
  kf.x[1] = in.coordinate.longitude * kDegToRad;
  // An infinite speed or course would make the velocity NaN.
  if (in.speed >= 0 && in.course >= 0 && std::isfinite(in.speed) && std::isfinite(in.course)) {
    kf.x[2] = in.speed * std::cos(in.course * kDegToRad);
    kf.x[3] = in.speed * std::sin(in.course * kDegToRad);
  }
  if (hasUsableAltitude(in)) {
    kf.altitude = static_cast<float>(in.altitude);
    // Twice the stated sigma: a vertical accuracy of 10 m starts at 400 m². The first altitude has
    // nothing to be checked against, so later ones can still move it easily.
    kf.altitudeVariance =
        std::max(static_cast<float>(4.0 * in.verticalAccuracy * in.verticalAccuracy), 1.0f);
  }
  kf.initialized = true;
  kf.rejectionCount = 0;
  if (in.type == kGXLocationTypeCell) kf.activeCell = true;
  // A GNSS-class or confident Wi-Fi seed may turn away outliers at once. After any other seed an
  // outlier re-seeds the filter, until allowRejectsOnceCorroborated sees support for it.
  kf.rejectsAllowed =
      isLocationTypeNotFiltered(in.type) || (in.type == kGXLocationTypeWiFi && in.confidence > 72);
  kf.rejectedLocations.clear();
  if (!getResult(output, false)) {
    GXLOG_ERROR("KF:getResult failed");
    fullReset();
    return false;
  }
  debugPrint("init", -1);
  return true;
}

void GXKalmanFilter::computeCourseUncertainty(double vN, double vE, double Pnn, double Pee, double Pne,
                                              double& course, double& courseAccuracy) {
  // A negative course means unknown and stays so, with an accuracy of -1.
  if (course < 0) {
    course = -1;
    courseAccuracy = -1;
    return;
  }
  double variance;
  if (std::fabs(vN) < 1e-6) {
    if (std::fabs(vE) < 1e-6) {
      course = -1;
      courseAccuracy = -1;
      return;
    }
    // Heading due east, a north error turns the course by that error divided by the speed: with vE
    // 10 m/s and a north variance of 1 the result is 0.1 rad, or 5.7 degrees. The branch exists
    // because the general form divides by vN.
    variance = Pnn / (vE * vE);
  } else if (std::fabs(vE) < 1e-6) {
    variance = Pee / (vN * vN);
  } else {
    // First-order error of atan2(vE, vN): h works out as vE / v² and gv as vN / v², the slopes for
    // north and east errors. With both velocities 10 m/s, both variances 1 and no link, the
    // variance is 0.005 and the accuracy about 4 degrees.
    const double vN2 = vN * vN;
    const double g = 1.0 / (vE * vE / vN2 + 1.0);
    const double h = g * vE / vN2;
    const double gv = g / vN;
    variance = h * h * Pnn - 2.0 * h * gv * Pne + gv * gv * Pee;
  }
  // Also catches NaN. Here, and above 60 degrees below, the course is withdrawn together with its
  // accuracy, so the two are valid or -1 together.
  if (!(variance > 0)) {
    course = -1;
    courseAccuracy = -1;
    return;
  }
  courseAccuracy = std::sqrt(variance) * kRadToDeg;
  if (courseAccuracy > 60.0) {
    course = -1;
    courseAccuracy = -1;
  }
}

bool GXKalmanFilter::getResult(GXClientLocation& output, bool raw) {
  // Not a pure read: it updates kf.lastCourse. With raw set, the floor on the horizontal accuracy
  // and the hiding of speed and course by type are skipped; debugPrint uses it that way.
  KalmanParameters& kf = fKalman;
  output = emptyLocation();
  if (kf.P.size() != kPSize) {
    GXLOG_ERROR("KF:P is not dimensioned");
    return false;
  }
  if (kf.x.size() != static_cast<size_t>(kStates)) {
    GXLOG_ERROR("KF:x is not dimensioned");
    return false;
  }
  double su = std::sqrt(kf.P[idx(2, 2)] + kf.P[idx(3, 3)]);
  if (su >= 0 && su < 0.001) su = 0.001;
  double speed;
  double course;
  // A velocity this uncertain is published as unknown, and the remembered course is dropped with
  // it, since it could no longer stand for the present direction.
  if (su > 30.0) {
    speed = -1;
    course = -1;
    kf.lastCourse = -1;
  } else {
    speed = std::sqrt(kf.x[2] * kf.x[2] + kf.x[3] * kf.x[3]);
    // Below about 0.1 m/s the direction of the velocity is mostly noise, so the last good course
    // is repeated.
    if (std::fabs(kf.x[2]) + std::fabs(kf.x[3]) < 0.1) {
      course = kf.lastCourse;
    } else {
      course = std::atan2(kf.x[3], kf.x[2]) * kRadToDeg;
      if (course < 0) course += 360.0;
      kf.lastCourse = course;
    }
  }
  const GXClientLocation& in = kf.input;
  // A GNSS-class input is published exactly as it came. The check comes after the course step
  // above so that the remembered course is kept current for such fixes too.
  if (isLocationTypeNotFiltered(in.type)) {
    output = in;
    return true;
  }
  output.type = in.type;
  output.suitability = in.suitability;
  output.confidence = in.confidence;
  output.lifespan = in.lifespan;
  // The filter's own time, which for a fix older than the state is later than the fix.
  output.timestamp = kf.lastUpdateTime;
  output.coordinate.latitude = kf.x[0] * kRadToDeg;
  output.coordinate.longitude = kf.x[1] * kRadToDeg;
  output.referenceFrame = 1;  // WGS84
  output.horizontalAccuracy = std::sqrt(kf.P[idx(0, 0)] + kf.P[idx(1, 1)]);
  output.speed = speed;
  output.speedAccuracy = su;
  double courseAccuracy = -1;
  computeCourseUncertainty(kf.x[2], kf.x[3], kf.P[idx(2, 2)], kf.P[idx(3, 3)], kf.P[idx(2, 3)], course,
                           courseAccuracy);
  output.course = course;
  output.courseAccuracy = courseAccuracy;
  if (!raw) {
    // For cell-class inputs just the position is published; the velocity in the state remains and
    // is used for propagation.
    if (in.type != kGXLocationTypeWiFi && in.type != kGXLocationTypeGPSCoarse) {
      output.speed = -1;
      output.speedAccuracy = -1;
      output.course = -1;
      output.courseAccuracy = -1;
    }
    const double floor = in.type == kGXLocationTypeGPSCoarse ? 200.0 : 65.0;
    // Raises the published accuracy only; P keeps its value, so the weight of the next fix is not
    // affected. The negated comparison replaces NaN as well.
    if (!(output.horizontalAccuracy >= floor)) output.horizontalAccuracy = floor;
  }
  if (kf.altitudeVariance > 0) {
    output.altitude = kf.altitude;
    output.verticalAccuracy = std::max(std::sqrt(kf.altitudeVariance), 10.0f);
  }
  output.integrity = in.integrity;
  return true;
}

bool GXKalmanFilter::getLastResult(double& time, GXClientLocation& output) {
  if (!fKalman.initialized) return false;
  time = fKalman.lastUpdateTime;
  return getResult(output, false);
}

bool GXKalmanFilter::updateDeltaTime(double time) {
  const double diff = time - fKalman.lastUpdateTime;
  fKalman.dT = (fKalman.initialized && diff >= 0) ? diff : 0;
  return true;
}

// ---------------------------------------------------------------------------
// Prediction

bool GXKalmanFilter::predict(double time, GXClientLocation& output) {
  // Extrapolates the state to the given time and writes it to output. P and Q are copies and dN
  // and dE are locals, so a normal call commits nothing, and repeated calls start from the same
  // state.
  const KalmanParameters& kf = fKalman;
  output = emptyLocation();
  if (!kf.initialized || kf.lastUpdateTime <= 0) return false;
  if (kf.P.size() != kPSize) {
    GXLOG(kCategory, kGXLogWarning, "KF:fKalman.P.size() != %d", 16);
    return false;
  }
  if (kf.x.size() != static_cast<size_t>(kStates)) {
    GXLOG(kCategory, kGXLogWarning, "KF:fKalman.x.size() != %d", 4);
    return false;
  }
  const double delta = std::max(0.0, time - kf.lastUpdateTime);
  // Counted from the last propagation here, whereas predictAhead counts from the last accepted
  // fix.
  const bool largeGap = delta > kLargeGap && !kf.staticMode && !fIsLongTermStatic;
  std::vector<double> P = kf.P;
  std::vector<double> Q(kPSize, 0.0);
  double phi12 = 0, phi22 = 0;
  if (!calcTPTQ(P, Q, delta, largeGap, phi12, phi22)) {
    GXLOG_ERROR("KF:calcTPTQ failed");
    return false;
  }
  double dN = 0, dE = 0;
  if (!fDistanceCalc.calc_dNdE(kf.x[0] * kRadToDeg, kf.altitude, dN, dE)) {
    GXLOG_ERROR("KF:calc_dNdE failed");
    return false;
  }
  double latitude = kf.x[0] + phi12 * kf.x[2] / dN;
  if (!boundLatitude(latitude)) {
    GXLOG_ERROR("KF:boundLatitude failed");
    return false;
  }
  double longitude = kf.x[1] + phi12 * kf.x[3] / dE;
  if (!boundLongitude(longitude)) {
    GXLOG_ERROR("KF:boundLongitude failed");
    return false;
  }
  const double vN = phi22 * kf.x[2];
  const double vE = phi22 * kf.x[3];

  output.coordinate.latitude = latitude * kRadToDeg;
  output.coordinate.longitude = longitude * kRadToDeg;
  output.horizontalAccuracy = std::sqrt(P[idx(0, 0)] + P[idx(1, 1)]);
  double su = std::sqrt(P[idx(2, 2)] + P[idx(3, 3)]);
  if (su >= 0 && su < 0.001) su = 0.001;
  output.speedAccuracy = su;
  double course;
  if (su > 30.0) {
    output.speed = -1;
    course = -1;
  } else {
    output.speed = std::sqrt(vN * vN + vE * vE);
    // Needs more speed than getResult before it trusts the direction, and leaves the remembered
    // course as it is.
    if (std::fabs(vN) + std::fabs(vE) < 0.3) {
      course = kf.lastCourse;
    } else {
      course = std::atan2(vE, vN) * kRadToDeg;
      if (course < 0) course += 360.0;
    }
  }
  double courseAccuracy = -1;
  computeCourseUncertainty(vN, vE, P[idx(2, 2)], P[idx(3, 3)], P[idx(2, 3)], course, courseAccuracy);
  output.course = course;
  output.courseAccuracy = courseAccuracy;
  // The requested time is stamped even when it lies before the state; delta is then 0 and the
  // position is the present one.
  output.timestamp = time;
  output.suitability = kf.lastAccepted.suitability;
  output.confidence = kf.lastAccepted.confidence;
  output.lifespan = kf.lastAccepted.lifespan;
  output.type = kf.lastAccepted.type;
  output.referenceFrame = kf.lastAccepted.referenceFrame;
  // The altitude comes from the last accepted fix, not from the altitude filter.
  if (kf.lastAccepted.verticalAccuracy > 0) {
    output.altitude = kf.lastAccepted.altitude;
    output.verticalAccuracy = kf.lastAccepted.verticalAccuracy;
  } else {
    output.altitude = 0;
    output.verticalAccuracy = -1;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Motion

bool GXKalmanFilter::updateMotion(double time, int32_t type, int32_t confidence) {
  KalmanParameters& kf = fKalman;
  // Catch-up while long-term static: more than 60 s after the last accepted fix, the motion is
  // applied once at the 60 s mark, followed by a static one, and further reports return at once
  // until acceptInput clears staticMotionApplied. With the last fix at 1000 s and a report at 1500
  // s, both nested calls run at 1060 s, so the other 440 s add no uncertainty. fInMotionCatchUp
  // keeps the nested calls out of this block.
  if (fIsLongTermStatic && kf.initialized && !fInMotionCatchUp &&
      time - kf.lastAccepted.timestamp > kLongTermStaticSilence) {
    if (kf.staticMotionApplied) return true;
    const double t0 = kf.lastAccepted.timestamp + kLongTermStaticSilence;
    // Cleared on every way out, so that one failed catch-up does not disable
    // catch-up for the life of the filter.
    struct GuardReset {
      bool& flag;
      ~GuardReset() { flag = false; }
    } guardReset{fInMotionCatchUp};
    fInMotionCatchUp = true;
    if (updateMotion(t0, type, confidence) && updateMotion(t0, GXMotionActivity::kTypeStatic, confidence)) {
      kf.staticMotionApplied = true;
      return true;
    }
    GXLOG_ERROR("KF:updateMotion failed unexpectedly");
    return false;
  }

  // Runs before motionType changes, so the repeated cell fix is propagated under the motion that
  // held until now.
  activeCellUpdate(time);
  previousMotionType = motionType;
  motionType = type;

  // A frozen type is believed at any confidence, a static one from medium upwards. The difference
  // matters because a believed stop forces the velocity to zero.
  const bool confidentStatic = isStaticType(type) && confidence >= GXMotionActivity::kConfidenceMedium;
  // There is no state to carry forward, so the motion just selects the static mode and the tuning
  // from which the next seed starts.
  if (!kf.initialized) {
    kf.staticMode = false;
    if (isFrozenType(type) || confidentStatic) {
      kf.staticMode = true;
      kf.tuning = fTuningStatic;
    } else if (isStaticType(type)) {
      // a doubtful static motion keeps the tuning
    } else if (type == GXMotionActivity::kTypeWalking || type == GXMotionActivity::kTypeWalkingSlow) {
      kf.tuning = fTuningPedestrian;
    } else if (type == GXMotionActivity::kTypeRunning) {
      kf.tuning = fTuningRunning;
    } else {
      kf.tuning = fTuningDefault;
    }
    return true;
  }

  if (!fDistanceCalc.calc_dNdE(kf.x[0] * kRadToDeg, kf.altitude, kf.dN, kf.dE)) {
    GXLOG_ERROR("KF:calc_dNdE failed");
    return false;
  }
  // The elapsed time belongs to the motion that has just ended, so it has to be propagated before
  // the tuning is replaced below.
  if (!predictAhead(time)) {
    GXLOG_ERROR("KF:Prediction failed");
    return false;
  }
  debugPrint("propagation for motion", -1);
  kf.staticMode = false;
  if (isFrozenType(type) || confidentStatic) {
    kf.staticMode = true;
    // Comes after the propagation, since the velocity is zero now but was not necessarily so
    // before. The static tuning is set afterwards because fullReset would put the default one
    // back.
    if (!zupt()) fullReset();
    kf.tuning = fTuningStatic;
  } else if (isStaticType(type)) {
    // a doubtful static motion keeps the tuning
  } else if (type == GXMotionActivity::kTypeWalking) {
    kf.tuning = fTuningPedestrian;
  } else if (type == GXMotionActivity::kTypeRunning) {
    kf.tuning = fTuningRunning;
  } else {
    kf.tuning = fTuningDefault;
  }
  if (kf.initialized && std::sqrt(kf.P[idx(0, 0)] + kf.P[idx(1, 1)]) > kUncertaintyGrowthLimit) {
    GXLOG(kCategory, kGXLogStatus, "KF:re-init,uncertainty growth>%.0lf", kUncertaintyGrowthLimit);
    // The lighter reset keeps the tuning and motion type chosen just above for the next seed.
    reset();
  }
  debugPrint("motion update", -1);
  return true;
}

// ---------------------------------------------------------------------------
// Active cell

bool GXKalmanFilter::activeCellUpdate(double time) {
  // A copy, because the nested update below replaces lastAccepted. The last cell fix is fed in
  // again under the present time once 30 s have passed; acceptance restamps lastAccepted, so the
  // next repeat waits another 30 s.
  const GXClientLocation cell = fKalman.lastAccepted;
  if (cell.horizontalAccuracy >= 0 && cell.type == kGXLocationTypeCell && fKalman.activeCell &&
      !fIsLongTermStatic && time - cell.timestamp > 30.0) {
    GXClientLocation restamped = cell;
    restamped.timestamp = time;
    GXClientLocation ignoredOutput = emptyLocation();
    bool ignoredRejected = false;
    // The flag tells followActiveCell that this is a repeat; without it the two would call each
    // other. The result and the verdict are of no interest here, just the effect on the state.
    update(restamped, ignoredOutput, ignoredRejected, true);
    const double accuracy2 = cell.horizontalAccuracy * cell.horizontalAccuracy;
    // A repeat of the same cell carries no new information, so the uncertainty goes back up to the
    // cell's accuracy: however often a 1000 m cell is repeated, the estimate does not claim better
    // than 1000 m from it.
    if (fKalman.P.size() == kPSize && accuracy2 > fKalman.P[idx(0, 0)] + fKalman.P[idx(1, 1)]) {
      setPositionUncertainty(cell.horizontalAccuracy);
    }
    debugPrint("activeCellUpdate complete", -1);
  }
  return true;
}

bool GXKalmanFilter::activeCellLost(double time) {
  // The last pull up to this time is applied first; once the flag is cleared, activeCellUpdate
  // does nothing.
  activeCellUpdate(time);
  fKalman.activeCell = false;
  return true;
}

// ---------------------------------------------------------------------------
// Rejected inputs

bool GXKalmanFilter::areRejectedLocationsConsistentAndIndependent() {
  const std::vector<GXClientLocation>& rejectedList = fKalman.rejectedLocations;
  if (rejectedList.size() < 2) return false;
  GXClientLocation cell = emptyLocation();
  GXClientLocation wifi = emptyLocation();
  GXClientLocation coarse = emptyLocation();
  bool haveCell = false, haveWifi = false, haveCoarse = false;
  // Walks from the newest entry back and keeps the latest rejected fix of each kind. Only pairs of
  // different kinds are compared below, so one source repeating the same position can't overturn
  // the estimate by itself.
  for (auto it = rejectedList.rbegin(); it != rejectedList.rend(); ++it) {
    if (it->type == kGXLocationTypeCell && !haveCell) {
      cell = *it;
      haveCell = true;
    } else if (it->type == kGXLocationTypeWiFi && !haveWifi) {
      wifi = *it;
      haveWifi = true;
    } else if (it->type == kGXLocationTypeGPSCoarse && !haveCoarse) {
      coarse = *it;
      haveCoarse = true;
    }
  }
  struct Pair {
    const GXClientLocation* a;
    const GXClientLocation* b;
    const char* message;
  };
  const Pair pairs[3] = {
      {&cell, &wifi, "KF:rejected cell and wifi locations are consistent,filter should reset"},
      {&cell, &coarse, "KF:rejected cell and coarse-gps locations are consistent,filter should reset"},
      {&wifi, &coarse, "KF:rejected wifi and coarse-gps locations are consistent,filter should reset"},
  };
  for (const Pair& pair : pairs) {
    // A kind without a rejected fix still holds the empty record, and this test passes over it as
    // long as that record's accuracy is not positive.
    if (!(pair.a->horizontalAccuracy > 0 && pair.b->horizontalAccuracy > 0)) continue;
    const double d = fDistanceCalc.calculateDistance(*pair.a, *pair.b);
    // The coarser accuracy sets the limit: a cell of 1000 m and a Wi-Fi fix of 50 m agree when
    // less than 3000 m apart.
    if (d < 3.0 * std::max(pair.a->horizontalAccuracy, pair.b->horizontalAccuracy)) {
      GXLOG(kCategory, kGXLogStatus, "%s", pair.message);
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Debug log

void GXKalmanFilter::debugPrint(const char* label, double value) {
  // The raw result is built whatever the log level, so that the course it
  // remembers does not depend on logging.
  GXClientLocation result;
  if (!getResult(result, true)) return;
  if (!GXLogIsEnabled(kCategory, kGXLogStatus)) return;
  if (!gDebugHeaderPrinted.exchange(true)) {
    GXLOG(kCategory, kGXLogStatus,
          "%%1:KF:,2:lts-or-ltn,3:timestamp(s),4:inType,5:outType,6:motionState,7:latitude(deg),8:longitude(deg),"
          "9:altitude(m),10:speed(km/hr),11:course(deg),12:hunc(m),13:vunc(m),14:sunc(m/s),15:cunc(deg),"
          "16:v_standardized^2");
  }
  // A negative speed means unknown and is printed as it is, not converted to km/h. The value
  // column is the normalized innovation, or -1 for steps that have none.
  GXLOG(kCategory, kGXLogStatus,
        "KF:,%s,%.3f,%d,%d,%d,%.8f,%.8f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%s", tag(), result.timestamp,
        fKalman.input.type, result.type, motionType, result.coordinate.latitude, result.coordinate.longitude,
        result.altitude, result.speed >= 0 ? result.speed * 3.6 : result.speed, result.course,
        result.horizontalAccuracy, result.verticalAccuracy, result.speedAccuracy, result.courseAccuracy, value,
        label);
}

// ---------------------------------------------------------------------------
// Measurement update

bool GXKalmanFilter::update(const GXClientLocation& inputLocation, GXClientLocation& output, bool& rejected,
                            bool isActiveCellUpdate) {
  // An outlier that is turned away returns true with rejected set. False means that the fix could
  // not be used, a step failed, or it was ignored shortly after a GNSS fix.
  KalmanParameters& kf = fKalman;
  // Read before the long-term-static step, whose motion update can reset the filter and its count.
  const double rejectionsOnEntry = kf.rejectionCount;
  rejected = false;
  if (inputLocation.coordinate.latitude == 0 && inputLocation.coordinate.longitude == 0) {
    GXLOG(kCategory, kGXLogWarning, "KF:Cannot update KF with <0.0,0.0> position");
    return false;
  }

  // Taken before kf.input is replaced, so restoring it also brings back the previous input. A path
  // that restores and then seeds has to store the new fix again.
  const SnapshotHold entry(*this);
  const Snapshot& s0 = entry.snapshot();

  GXClientLocation in = inputLocation;
  if (!conditionInput(in)) return false;
  kf.input = in;

  if (const UpdateStep step = applyLongTermStaticSilence(in, rejected); step != UpdateStep::kContinue) {
    return step == UpdateStep::kDone;
  }

  if (rejectionsOnEntry >= kTooManyRejections) {
    GXLOG(kCategory, kGXLogStatus, "KF:too many consecutive update rejections,KF reset");
    reset();
  }

  // Comes before the elapsed time is worked out, because a nested active-cell update moves the
  // filter's time and last accepted fix.
  followActiveCell(in, isActiveCellUpdate);
  const InnovationGate gate = innovationGateFor(in);
  updateElapsedTime(in);
  if (!handleUnfilteredTypes(in, s0)) return false;
  // Precedes the propagation, so that a filter that has lost its way is dropped and this fix seeds
  // a new one at once.
  resetIfDivergedFromWifi(in);
  if (!propagateToInput(in)) return false;

  if (kf.initialized) {
    // The position variance after propagation and before measuring. applyUncertaintyFloors needs
    // it at the end, when P has already shrunk.
    const double predictedVariance = kf.P[idx(0, 0)] + kf.P[idx(1, 1)];
    bumpUncertaintyAfterCoarseGps(in, predictedVariance);
    if (const UpdateStep step = updatePosition(in, gate, s0, output, rejected); step != UpdateStep::kContinue) {
      return step == UpdateStep::kDone;
    }
    if (!updateVelocity(in, gate.gate)) return false;
    applyUncertaintyFloors(in, predictedVariance);
    updateAltitude(in);
    return acceptInput(in, output);
  }

  if (!seedTheFilter(output)) {
    GXLOG_ERROR("KF:seedTheFilter failed");
    return false;
  }
  return true;
}

bool GXKalmanFilter::conditionInput(GXClientLocation& in) {
  // An altitude of -600 m with 10 m accuracy becomes -450 m with 300 m, so the clamped value
  // carries little weight.
  if (in.verticalAccuracy > 0 && in.altitude < kLowestAltitude) {
    in.altitude = kLowestAltitude;
    if (in.verticalAccuracy < kClampedAltitudeAccuracy) in.verticalAccuracy = kClampedAltitudeAccuracy;
  }
  if (in.horizontalAccuracy == 0) {
    GXLOG(kCategory, kGXLogWarning, "KF:input horizontal accuracy == 0. Using horizontalAccuracy = 9999000.0 m");
    in.horizontalAccuracy = kZeroAccuracyReplacement;
  }
  if (fKalman.P.size() != kPSize) {
    GXLOG_ERROR("KF:P is not dimensioned");
    return false;
  }
  if (fKalman.x.size() != static_cast<size_t>(kStates)) {
    GXLOG_ERROR("KF:x is not dimensioned");
    return false;
  }
  // The negated form turns away NaN along with negative values. Zero has been replaced above and
  // does not get here.
  if (!(in.horizontalAccuracy >= 0)) {
    GXLOG_ERROR("KF:input horizontalAccuracy < 0");
    return false;
  }
  // Taken, such a time would stay the state's (time only moves forward), and
  // every later fix would be propagated by nothing.
  if (!std::isfinite(in.timestamp)) {
    GXLOG_ERROR("KF:input timestamp is not finite");
    return false;
  }
  // Seeded from, such a position was published and then failed the next
  // propagation; measured, it fully reset a converged filter.
  if (!(std::fabs(in.coordinate.latitude) <= 90.0 && std::isfinite(in.coordinate.longitude))) {
    GXLOG_ERROR("KF:input coordinate is out of range, %.7f, %.7f", in.coordinate.latitude, in.coordinate.longitude);
    return false;
  }
  return true;
}

// Long-term-static silence: a static motion is applied a while after the
// last accepted fix, and fixes far from it are refused.
GXKalmanFilter::UpdateStep GXKalmanFilter::applyLongTermStaticSilence(const GXClientLocation& in, bool& rejected) {
  KalmanParameters& kf = fKalman;
  if (!(fIsLongTermStatic && kf.lastAccepted.horizontalAccuracy >= 0 &&
        in.timestamp - kf.lastAccepted.timestamp > kLongTermStaticSilence)) {
    return UpdateStep::kContinue;
  }
  const double d = fDistanceCalc.calculateDistance(kf.lastAccepted, in);
  // A Wi-Fi fix of 50 m is refused from 300 m away, a cell fix of 1000 m from 9000 m; a cell fix
  // of 2000 m again uses the multiple, 12000 m.
  const double limit = (in.horizontalAccuracy < kCellClassSigma && isCellClassType(in.type))
                           ? kLongTermStaticCellDistance
                           : kLongTermStaticAccuracyMultiple * in.horizontalAccuracy;
  if (d >= limit) {
    rejected = true;
    debugPrint("lts rejected by distance check", -1);
    return UpdateStep::kDone;
  }
  double t0 = kf.lastAccepted.timestamp + kLongTermStaticSilence;
  // Motion updates may already have carried the state past the 60 s mark, and the static motion
  // must not be placed before them.
  if (kf.lastUpdateTime >= t0) t0 = kf.lastUpdateTime;
  if (!updateMotion(t0, GXMotionActivity::kTypeStatic, GXMotionActivity::kConfidenceHigh)) {
    GXLOG_ERROR("KF:updateMotion failed unexpectedly");
    fullReset();
    return UpdateStep::kFailed;
  }
  // Caps how far the estimate may have loosened before the new fix is weighed. With a fix of 100 m
  // the cap is 75 m, and the gain before further propagation is at most 5625 / (5625 + 10000) =
  // 0.36, so a resting device is moved only partly.
  const double bound = kLongTermStaticUncertaintyShare * in.horizontalAccuracy;
  if (kf.P[idx(0, 0)] + kf.P[idx(1, 1)] > bound * bound) {
    const GXClientLocation& last = kf.lastAccepted;
    // When the last fix was a coarse cell whose accuracy is still below the cap, that accuracy is
    // used instead.
    const double sigma =
        (isCellClassType(last.type) && last.horizontalAccuracy >= kLongTermStaticCellAccuracy &&
         last.horizontalAccuracy < bound)
            ? last.horizontalAccuracy
            : bound;
    setPositionUncertainty(sigma);
  }
  return UpdateStep::kContinue;
}

// While the serving cell stays the same its position keeps pulling the
// estimate; a repeat of the same cell soon after is ignored.
void GXKalmanFilter::followActiveCell(const GXClientLocation& in, bool isActiveCellUpdate) {
  KalmanParameters& kf = fKalman;
  if (!kf.initialized) return;
  // A fix of another kind ends the repeats of the last cell.
  if (in.type != kGXLocationTypeCell) {
    kf.activeCell = false;
    return;
  }
  // A repeat issued by activeCellUpdate must not start another one.
  if (!kf.activeCell || isActiveCellUpdate) return;
  const double d = fDistanceCalc.calculateDistance(kf.lastAccepted, in);
  if (d < kSameCellDistance && in.timestamp - kf.lastAccepted.timestamp < kSameCellInterval) {
    GXLOG(kCategory, kGXLogStatus, "KF:update with same cell location ignored");
  } else if (d < kConsistencySigmas * (kf.lastAccepted.horizontalAccuracy + in.horizontalAccuracy)) {
    // The old cell is applied once more up to the new fix's time before the new one is measured.
    // This happens when the two agree: with accuracies of 1000 and 800 m, when they are less than
    // 5400 m apart.
    activeCellUpdate(in.timestamp);
    // The nested update replaced the record being processed.
    kf.input = in;
  }
}

// The gate on the normalized innovation, whether a rejection counts half,
// and the position measurement's sigma.
GXKalmanFilter::InnovationGate GXKalmanFilter::innovationGateFor(const GXClientLocation& in) const {
  // Starts from the default gate, full rejections and the fix's own accuracy; the cases below
  // change just what their kind of source needs.
  InnovationGate gate{kDefaultGate, false, in.horizontalAccuracy};
  if (in.type == kGXLocationTypeWiFi) {
    if (in.confidence <= kLowWifiConfidence) {
      gate.gate = kLowConfidenceWifiGate;
      gate.halfStep = true;
      GXLOG(kCategory, kGXLogStatus, "KF:increment num rejections by half");
    } else if (in.confidence >= kHighWifiConfidence) {
      // While long-term static, even a confident Wi-Fi fix has to pass the normal gate.
      gate.gate = fIsLongTermStatic ? kDefaultGate : kHighConfidenceWifiGate;
    }
  }
  if (isCellClassType(in.type)) {
    if (fIsLongTermStatic) gate.gate = kLongTermStaticCellGate;
    // A LAC or MCC fix that claims 800 m is weighed as 1500 m, while a plain cell fix keeps its
    // own accuracy.
    if (in.horizontalAccuracy < kCellClassSigma && in.type != kGXLocationTypeCell) {
      gate.measurementSigma = kCellClassSigma;
    }
  }
  return gate;
}

void GXKalmanFilter::updateElapsedTime(const GXClientLocation& in) {
  KalmanParameters& kf = fKalman;
  if (!kf.initialized) {
    kf.dT = 0;
    return;
  }
  kf.dT = std::max(0.0, in.timestamp - kf.lastUpdateTime);
  // Two days, counted from the last accepted fix because motion updates keep moving
  // lastUpdateTime. After the reset, update goes on and seeds from this fix.
  if (in.timestamp - kf.lastAccepted.timestamp > kReinitAge) {
    GXLOG(kCategory, kGXLogStatus, "KF:re-init,dT>%.0lf", kReinitAge);
    fullReset();
  }
}

// A GNSS-class fix re-seeds the filter; any other fix shortly after one is
// ignored (false, with the filter as it was on entry).
bool GXKalmanFilter::handleUnfilteredTypes(const GXClientLocation& in, const Snapshot& entry) {
  KalmanParameters& kf = fKalman;
  if (isLocationTypeNotFiltered(in.type)) {
    // The emptied filter is seeded with this fix later in update, so a GNSS-class fix replaces the
    // estimate and is not blended with it or gated.
    reset();
  } else if (kf.initialized && isLocationTypeNotFiltered(kf.lastAccepted.type) &&
             in.type != kGXLocationTypeGPSCoarse &&
             std::fabs(in.timestamp - kf.lastAccepted.timestamp) < kGnssShadow) {
    // With a GNSS fix at 100 s, a Wi-Fi fix at 103 s is dropped and one at 104 s is used. The
    // absolute difference covers fixes stamped shortly before it as well, and coarse GPS is
    // exempt.
    GXLOG(kCategory, kGXLogStatus, "KF: non-GPS within %.1f of GPS, ignoring.", kGnssShadow);
    // The steps before this one have already stored the input and may have applied a motion or a
    // repeated cell; all of that is taken back.
    restoreSnapshot(entry);
    return false;
  }
  return true;
}

void GXKalmanFilter::resetIfDivergedFromWifi(const GXClientLocation& in) {
  KalmanParameters& kf = fKalman;
  if (!(kf.initialized && in.type == kGXLocationTypeWiFi && in.confidence > kDivergenceWifiConfidence)) return;
  const double referenceAltitude = in.verticalAccuracy > 0 ? in.altitude : 0.0;
  const double d = fDistanceCalc.calculateHorizontalDistance(kf.x[0] * kRadToDeg, kf.x[1] * kRadToDeg,
                                                            in.coordinate.latitude, in.coordinate.longitude,
                                                            referenceAltitude);
  // For a Wi-Fi fix of 30 m the limit is 150 m. The uncertainty of the estimate plays no part, and
  // the estimate has not yet been carried to the fix's time. Without the reset, the wide gate for
  // confident Wi-Fi would pull it only part of the way.
  if (d > kWifiDivergenceMultiple * in.horizontalAccuracy) {
    GXLOG(kCategory, kGXLogStatus, "KF:diverged compared to med/high conf WiFi, resetting.");
    reset();
  }
}

// Carries an initialised filter forward to the input's time; false when that
// fails.
bool GXKalmanFilter::propagateToInput(const GXClientLocation& in) {
  KalmanParameters& kf = fKalman;
  if (!kf.initialized) return true;
  if (!fDistanceCalc.calc_dNdE(kf.x[0] * kRadToDeg, kf.altitude, kf.dN, kf.dE)) {
    GXLOG_ERROR("KF:calc_dNdE failed");
    fullReset();
    return false;
  }
  if (!predictAhead(in.timestamp)) {
    // A filter that cannot be carried forward would refuse every fix until
    // its last one grew old; it starts over instead.
    GXLOG_ERROR("KF:Prediction failed");
    fullReset();
    return false;
  }
  debugPrint("prediction", -1);
  const double predicted = kf.P[idx(0, 0)] + kf.P[idx(1, 1)];
  if (predicted > kUncertaintyGrowthLimit * kUncertaintyGrowthLimit) {
    GXLOG(kCategory, kGXLogStatus, "KF:re-init,uncertainty growth>%.0lf", kUncertaintyGrowthLimit);
    // Still returns true: the fix in hand is good, and update seeds the emptied filter with it.
    // The failures above return false and drop the fix.
    fullReset();
  }
  return true;
}

void GXKalmanFilter::bumpUncertaintyAfterCoarseGps(const GXClientLocation& in, double predictedVariance) {
  const KalmanParameters& kf = fKalman;
  const GXClientLocation& last = kf.lastAccepted;
  // A long run of coarse GPS fixes can leave the estimate surer than any of them. Going back to
  // the last one's accuracy lets the precise Wi-Fi fix take over: with 100 m predicted, 500 m
  // coarse and 50 m Wi-Fi, the gain rises from 0.8 to 0.99. update's predictedVariance keeps its
  // value from before the bump.
  if (in.type == kGXLocationTypeWiFi && in.horizontalAccuracy < kPreciseWifiAccuracy &&
      in.confidence >= kWifiTransitionConfidence && kf.coarseGpsCount >= kCoarseGpsRun &&
      last.type == kGXLocationTypeGPSCoarse && predictedVariance < last.horizontalAccuracy * last.horizontalAccuracy) {
    setPositionUncertainty(last.horizontalAccuracy);
    GXLOG(kCategory, kGXLogStatus,
          "KF:Transition from coarse GPS to WiFi detected. Position uncertainty bumped to %.1f m",
          last.horizontalAccuracy);
  }
}

// One scalar update of state h with its innovation and variance; false
// (after a full reset) when it fails numerically.
bool GXKalmanFilter::applyScalarUpdate(int h, double innovation, const char* innovationFailure,
                                       const char* label, double normalized) {
  // kf.k must hold the gain for state h computed from the present P. The state is corrected first
  // and P shrunk after it, with the same gain.
  KalmanParameters& kf = fKalman;
  if (!applyInnovation(innovation, kf.k, kf.dN, kf.dE, kf.x)) {
    GXLOG_ERROR("%s", innovationFailure);
    fullReset();
    return false;
  }
  if (!updateP(kf.P, kf.k, h)) {
    GXLOG_ERROR("KF:updateP failed");
    fullReset();
    return false;
  }
  if (!sanityTestP()) {
    GXLOG_ERROR("KF:sanityTestP failed");
    fullReset();
    return false;
  }
  debugPrint(label, normalized);
  return true;
}

// Latitude then longitude, each gated. An outlier re-seeds the filter while
// rejections are not allowed, re-seeds it when the rejected fixes agree with
// each other, and is otherwise rejected with the filter as it was on entry.
GXKalmanFilter::UpdateStep GXKalmanFilter::updatePosition(const GXClientLocation& in, const InnovationGate& gate,
                                                          const Snapshot& entry, GXClientLocation& output,
                                                          bool& rejected) {
  KalmanParameters& kf = fKalman;
  bool halfStep = gate.halfStep;
  // Halved because the accuracy covers both axes, as in P.
  const double positionR = gate.measurementSigma * gate.measurementSigma / 2.0;
  for (int h = 0; h <= 1; ++h) {
    double hPht = 0;
    if (!computePht_and_hPht(kf.P, h, kf.Pht, hPht)) {
      GXLOG_ERROR("KF:computePht_and_hPht failed");
      fullReset();
      return UpdateStep::kFailed;
    }
    // The expected variance of the innovation, from the measurement and the estimate together. It
    // scales both the gain and the gate.
    const double s = positionR + hPht;
    if (s <= 0) {
      GXLOG_ERROR("KF:sigma2_v <= 0");
      return UpdateStep::kFailed;
    }
    for (int i = 0; i < kStates; ++i) kf.k[i] = kf.Pht[i] / s;
    double innovation;
    if (h == 0) {
      innovation = (in.coordinate.latitude * kDegToRad - kf.x[0]) * kf.dN;
    } else {
      double dLon = in.coordinate.longitude * kDegToRad - kf.x[1];
      // Takes the short way across the 180 degree meridian: from 179.9 to -179.9 the raw
      // difference is -359.8 degrees, which becomes 0.2.
      if (dLon > kPi) {
        dLon -= 2 * kPi;
      } else if (dLon < -kPi) {
        dLon += 2 * kPi;
      }
      innovation = dLon * kf.dE;
    }
    const double normalized = innovation * innovation / s;
    // With 50 m for both the estimate and the fix, s is 1250 + 1250 = 2500 and the default gate
    // stops innovations beyond 325 m on an axis.
    if (normalized > gate.gate) {
      const bool latitude = h == 0;
      const double shown = latitude ? std::sqrt(normalized) : normalized;
      if (!kf.rejectsAllowed) {
        GXLOG(kCategory, kGXLogStatus, "KF:Input is not consistent with prior input. Filter reseeding.");
        // No snapshot has been restored on this path, so kf.input is still this fix and the filter
        // is seeded from it.
        reset();
        return reseed(output);
      }
      // Must come before the bookkeeping below: the list of rejected fixes and the count are part
      // of the snapshot, and restoring later would erase this rejection. It also takes back the
      // latitude step when the longitude is the one that fails.
      restoreSnapshot(entry);
      // The same position reported again is hardly new evidence against the estimate, so it counts
      // half.
      if (!kf.rejectedLocations.empty() &&
          kf.rejectedLocations.back().coordinate.latitude == in.coordinate.latitude &&
          kf.rejectedLocations.back().coordinate.longitude == in.coordinate.longitude) {
        GXLOG(kCategory, kGXLogStatus, "KF:increment num rejections by half");
        halfStep = true;
      }
      kf.rejectedLocations.push_back(in);
      if (areRejectedLocationsConsistentAndIndependent()) {
        // The restore above brought back the previous input, and seedTheFilter reads this field.
        kf.input = in;
        GXLOG(kCategory, kGXLogStatus, "KF:diverged,%.3lf,reseeding,inputType,%d,%s flagged,%.1lf", in.timestamp,
              in.type, latitude ? "latitude" : "longitude", shown);
        reset();
        if (latitude) {
          GXLOG(kCategory, kGXLogStatus, "KF:reseed,type,%d,%.8lf,%.8lf,%.3lf,hunc,%.3lf,vunc,%.3lf,conf,%d",
                in.type, in.coordinate.latitude, in.coordinate.longitude, in.timestamp, in.horizontalAccuracy,
                in.verticalAccuracy, in.confidence);
        }
        return reseed(output);
      }
      rejected = true;
      kf.rejectionCount += halfStep ? kHalfRejection : kFullRejection;
      GXLOG(kCategory, kGXLogStatus, "KF:%s,%.3lf,inputType,%d,%s rejected,%.1lf", tag(), in.timestamp, in.type,
            latitude ? "latitude" : "longitude", shown);
      return UpdateStep::kDone;
    }
    const char* failure = h == 0 ? "KF:lat innovation update failed" : "KF:lon innovation update failed";
    if (!applyScalarUpdate(h, innovation, failure, h == 0 ? "lat update" : "lon update", normalized)) {
      return UpdateStep::kFailed;
    }
  }
  return UpdateStep::kContinue;
}

GXKalmanFilter::UpdateStep GXKalmanFilter::reseed(GXClientLocation& output) {
  if (!seedTheFilter(output)) {
    GXLOG_ERROR("KF:seedTheFilter failed");
    return UpdateStep::kFailed;
  }
  // The fix has been used, so update returns true with rejected still false.
  return UpdateStep::kDone;
}

// North and east velocity, when the input has a usable speed. A rejected
// component is undone without counting against the input. False when an
// update fails numerically.
bool GXKalmanFilter::updateVelocity(const GXClientLocation& in, double gate) {
  KalmanParameters& kf = fKalman;
  // A speed without an accuracy can't be weighed, so the velocity is left as it is. That is no
  // failure.
  if (!(in.speed >= 0 && in.speedAccuracy > 0)) return true;
  // A NaN innovation passes the gate and fails the update, which would reset
  // the filter.
  if (!std::isfinite(in.speed) || !std::isfinite(in.course) || !std::isfinite(in.speedAccuracy)) return true;
  const SnapshotHold hold(*this);
  const Snapshot& beforeVelocity = hold.snapshot();
  const double sigmaV = std::max(in.speedAccuracy, kMinimumSpeedAccuracy);
  // Taken whole for each component, unlike the position variance, which is halved.
  const double velocityR = sigmaV * sigmaV;
  const double courseRad = in.course * kDegToRad;
  for (int h = 2; h <= 3; ++h) {
    double hPht = 0;
    if (!computePht_and_hPht(kf.P, h, kf.Pht, hPht)) {
      GXLOG_ERROR("KF:computePht_and_hPht failed");
      fullReset();
      return false;
    }
    const double s = velocityR + hPht;
    for (int i = 0; i < kStates; ++i) kf.k[i] = kf.Pht[i] / s;
    const double measured = h == 2 ? in.speed * std::cos(courseRad) : in.speed * std::sin(courseRad);
    const double innovation = measured - kf.x[h];
    const double normalized = innovation * innovation / s;
    if (normalized > gate) {
      // The snapshot dates from before both components, so a rejected east component also takes
      // back the north one just applied. The position update is older than the snapshot and stays.
      restoreSnapshot(beforeVelocity);
      GXLOG(kCategory, kGXLogStatus, "KF:%s,%.3lf,inputType,%d,velocity %s rejected,%.1lf", tag(), in.timestamp,
            in.type, h == 2 ? "north" : "east", normalized);
      break;
    }
    const char* failure = h == 2 ? "KF:vn innovation update failed" : "KF:ve innovation update failed";
    if (!applyScalarUpdate(h, innovation, failure, h == 2 ? "vn update" : "ve update", normalized)) {
      return false;
    }
  }
  return true;
}

// The horizontal variance never falls below the smaller of the predicted
// variance and the measurement's, nor below a minimum (except just after a
// precise GNSS fix).
void GXKalmanFilter::applyUncertaintyFloors(const GXClientLocation& in, double predictedVariance) {
  const KalmanParameters& kf = fKalman;
  if (!kf.initialized) return;
  const GXClientLocation& last = kf.lastAccepted;
  const double a = in.horizontalAccuracy;
  const double p = kf.P[idx(0, 0)] + kf.P[idx(1, 1)];
  // Repeated fixes from one place share their error, and averaging them must not look like gained
  // precision. With 100 m predicted and a fix of 50 m the update gives about 45 m and is raised to
  // 50; with 40 m predicted it gives about 31 m and is raised to 40.
  if (predictedVariance >= a * a && p < a * a) {
    setPositionUncertainty(a);
    debugPrint("Applying uncertainty floor to stop averaging", -1);
  } else if (predictedVariance < a * a && p < predictedVariance) {
    setPositionUncertainty(std::sqrt(predictedVariance));
    debugPrint("Applying uncertainty floor to stop averaging", -1);
  }
  // lastAccepted is still the fix before this one, since acceptInput runs later.
  if (isLocationTypeNotFiltered(last.type) && last.horizontalAccuracy < kPreciseGnssAccuracy &&
      in.type != kGXLocationTypeGPSCoarse && in.timestamp - last.timestamp < kGnssShadow) {
    GXLOG(kCategory, kGXLogStatus, "KF:Not applying the uncertainty floor.");
  } else {
    const double minimum = in.type == kGXLocationTypeGPSCoarse ? kCoarseGpsMinimumUncertainty : kMinimumUncertainty;
    if (kf.P[idx(0, 0)] + kf.P[idx(1, 1)] < minimum * minimum) setPositionUncertainty(minimum);
  }
}

// The scalar altitude filter, in single precision.
void GXKalmanFilter::updateAltitude(const GXClientLocation& in) {
  KalmanParameters& kf = fKalman;
  if (!hasUsableAltitude(in)) return;
  if (kf.altitudeVariance < 0) {
    kf.altitude = static_cast<float>(in.altitude);
    kf.altitudeVariance = std::max(static_cast<float>(kSeedAltitudeVarianceScale * in.verticalAccuracy *
                                                      in.verticalAccuracy),
                                   kMinimumAltitudeVariance);
    return;
  }
  // Just after a GNSS fix its altitude is kept almost unchanged: with a variance of 400 m² the
  // gain is 400 / 9000400, so a difference of 100 m moves the altitude by less than a centimetre.
  const float sigmaA = (isLocationTypeNotFiltered(kf.lastAccepted.type) && kf.dT < kGnssShadow)
                           ? kGnssShadowAltitudeSigma
                           : static_cast<float>(in.verticalAccuracy);
  const float savedVariance = kf.altitudeVariance;
  float variance = std::min(kf.altitudeVariance, kMaximumAltitudeVariance);
  const float S = sigmaA * sigmaA + variance;
  const float diff = static_cast<float>(in.altitude) - kf.altitude;
  // With a vertical accuracy of 10 m and a variance of 100 m², S is 200 and a difference above
  // about 127 m is refused. Only the altitude is dropped; the position from the same fix stands.
  if (S > 0 && diff * diff / S > kAltitudeGate) {
    kf.altitudeVariance = savedVariance;
    GXLOG(kCategory, kGXLogStatus, "KF:%s,%.3lf,inputType,%d,altitude rejected,singleAP fix rejected,%.1lf", tag(),
          in.timestamp, in.type, static_cast<double>(diff * diff / S));
  } else {
    // Both lines need the variance from before this measurement, so the altitude is corrected
    // first.
    kf.altitude += diff * variance / S;
    variance = variance - variance * variance / S;
    kf.altitudeVariance = std::max(variance, kMinimumAltitudeVariance);
  }
}

// Publishes the accepted input's result and takes the input as the last
// accepted fix; false (after a full reset) when no result can be made.
bool GXKalmanFilter::acceptInput(const GXClientLocation& in, GXClientLocation& output) {
  KalmanParameters& kf = fKalman;
  // Counts an unbroken run of accepted coarse GPS fixes; any other accepted type sets it back to
  // 0. bumpUncertaintyAfterCoarseGps reads the count before it changes here.
  kf.coarseGpsCount = in.type == kGXLocationTypeGPSCoarse ? kf.coarseGpsCount + 1 : 0;
  if (!getResult(output, false)) {
    GXLOG_ERROR("KF:getResult failed");
    fullReset();
    return false;
  }
  kf.activeCell = in.type == kGXLocationTypeCell;
  // Lets the next silence while long-term static apply its static motion again.
  kf.staticMotionApplied = false;
  kf.rejectionCount = 0;
  // Has to run before lastAccepted is replaced below, because it compares this fix with the
  // previous one.
  allowRejectsOnceCorroborated(in);
  kf.rejectedLocations.clear();
  kf.lastAccepted = in;
  return true;
}

// Outliers may be rejected once a fix of another type, or one clearly apart
// from the last, has been accepted (weak types never corroborate).
void GXKalmanFilter::allowRejectsOnceCorroborated(const GXClientLocation& in) {
  KalmanParameters& kf = fKalman;
  const GXClientLocation& last = kf.lastAccepted;
  if (kf.rejectsAllowed || isWeakForCorroboration(last.type) || isWeakForCorroboration(in.type)) return;
  if (last.type != in.type) {
    GXLOG(kCategory, kGXLogStatus, "KF:Filter corrobarated by type,rejects now allowed");
    kf.rejectsAllowed = true;
    return;
  }
  const double d = fDistanceCalc.calculateDistance(in, last);
  // With accuracies of 60 and 100 m the two fixes must be more than 60 m apart. A repeat of nearly
  // the same position from the same kind of source says nothing new about whether the estimate is
  // right.
  if (d > std::min(in.horizontalAccuracy, last.horizontalAccuracy)) {
    GXLOG(kCategory, kGXLogStatus, "KF:Filter corrobarated by position,rejects now allowed");
    kf.rejectsAllowed = true;
  }
}
