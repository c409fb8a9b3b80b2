/*
 * Decides what the device is doing in two stages that share one motion state and its counters.
 * detectMovingOrStatic separates rest from movement by thresholds on short-term statistics;
 * classify runs the tiered classifier on a feature window and corrects its answer with mounting,
 * Bluetooth and GPS evidence and with the previous type. The counters turn single windows into
 * confidence, a vehicle flag and a car-exit state. Time comes from the processor's timestamp, and
 * GPS and Bluetooth facts fed in earlier take effect at the next decision.
 */
#include "geofixd/Quillet/MVMotionClassifier.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/MVLibraryCheck.h"
#include "geofixd/Quillet/MVMotionFeaturesInterface.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace M = MVMotionContext;

namespace {

constexpr float kShaking = 0.00459375f;        // 16-sample variance of a moving device, g²
// A quarter of kShaking. Between the two values a device is neither shaking nor calm enough to
// capture a frame.
constexpr float kCalm = 0.0011484375f;         // variance below which the frame is captured
constexpr float kVeryStillXZ = 7.640625e-05f;
constexpr float kVeryStillY = 0.00058593747f;
constexpr float kActive = 0.000928125f;        // whole-window variance of the conservative state
constexpr float kFlatTilt = 0.43633f;          // 25°
constexpr float kCarMountLow = 1.22173f;       // 70°
constexpr float kCarMountHigh = 2.18166f;      // 125°
constexpr float kTiltVarianceBound = 0.05148f;  // (13°)²
// Times are in microseconds: a history entry stands for 2.56 s, and a GPS speed counts as fresh
// for 1.5 s.
constexpr QuilletTime kWindow = 2560000;
constexpr QuilletTime kFresh = 1500000;

int32_t floor0(int32_t v) { return v > 0 ? v - 1 : 0; }

// From these types detectMovingOrStatic looks for rest. A type that is neither listed here,
// unknown nor exactly still is restarted as moving.
bool isMovingFamily(int32_t t) {
  switch (t) {
    case M::kTypeMoving: case M::kTypeSemiStationary: case M::kTypeWalking: case M::kTypeWalkingSlow:
    case M::kTypeRunning: case M::kTypeCycling: case M::kTypeDriving: case M::kTypeVehicularInHand:
    case M::kTypeDrivingOther: case M::kTypeCyclingLeg:
      return true;
    default:
      return false;
  }
}

bool isDrivingType(int32_t t) {
  return t == M::kTypeDriving || t == M::kTypeVehicularInHand || t == M::kTypeDrivingOther;
}

bool isExactStill(int32_t t) {
  return t == M::kTypeFrozen || t == M::kTypeStatic || t == M::kTypeInVehicleFrozen || t == M::kTypeInVehicleStatic;
}

}  // namespace

// The processor is dereferenced during construction, so it must already be valid. A reference tilt
// of -1 means that none has been taken.
MVMotionClassifier::MVMotionClassifier(MVAccelerometerProcessor* processor, const FilterParams* model)
    : fTieredClassifier(model), fProcessor(processor) {
  fHistory.setCapacity(12);
  resetMotionTypeDetermination();
  fReferenceTilt = -1;
  resetAverageTilt();
}

QuilletTime MVMotionClassifier::now() const { return fProcessor->processTimestamp(); }

// Time since `then`; a `then` after now (a clock that went back) is a gap.
QuilletTime MVMotionClassifier::since(QuilletTime then) const {
  const QuilletTime t = now();
  // The largest value fails each "within" test and passes each "older than" test, so a clock step
  // never makes old evidence look recent.
  return t >= then ? t - then : std::numeric_limits<QuilletTime>::max();
}

void MVMotionClassifier::noteTime() {
  const QuilletTime t = now();
  if (t < fLatestTime) {
    // While the flag is set, further steps back are handled without another warning.
    if (!fTimeWentBack)
      GXLOG("Motion", kGXLogWarning, "MotionClassifier: time went back from %llu to %llu; treated as a gap\n",
            static_cast<unsigned long long>(fLatestTime), static_cast<unsigned long long>(t));
    fTimeWentBack = true;
    fHistory.clear();
    fLastHistoryTime = 0;
    fHistoryStaticDuration = 0;
    fHistoryDrivingDuration = 0;
    fLastClassificationTime = 0;
    fPreviousType = M::kTypeMoving;
    fGpsSpeedTime = 0;
    // Pulled to the present so that the three-minute vehicle limit starts again; left in the
    // future, since() would report a huge age and end the state at once.
    if (fVehicularSince > t) fVehicularSince = t;
  }
  fLatestTime = t;
}

// A NaN fails each threshold comparison, so without this gate a resting device with broken data
// would be counted as still once more.
bool MVMotionClassifier::statisticsFinite() const {
  for (int a = 0; a < 3; ++a) {
    const MVRecentStatistics& r = fProcessor->recentStatistics(a);
    const MVAccelStatistics& s = fProcessor->statistics(a);
    if (!std::isfinite(r.mean) || !std::isfinite(r.variance) || !std::isfinite(s.mean) ||
        !std::isfinite(s.variance) || !std::isfinite(fProcessor->rotatedStatistics(a).variance))
      return false;
  }
  return std::isfinite(fProcessor->tiltAngle());
}

// The captured rotation belongs to the old pose, so it is dropped here; the stillness check
// captures a new one once the variances fall below kCalm.
void MVMotionClassifier::startMoving() {
  fStaticCount = 0;
  fMotionState.type = M::kTypeMoving;
  fFrozenCount = 0;
  fProcessor->disableRotation();
  fMotionState.isMoving = true;
}

// Time 0 stands for no sample. Comparing against sample time plus kFresh, rather than using
// since(), lets a sample stamped slightly ahead of the processor's clock count as fresh.
bool MVMotionClassifier::hasFreshGpsSpeed() const {
  return fGpsSpeedTime != 0 && now() < fGpsSpeedTime + kFresh;
}

bool MVMotionClassifier::isGpsSpeedDriving() const { return hasFreshGpsSpeed() && speedMargin() > 6.6667f; }

void MVMotionClassifier::feedGpsSpeed(const GpsSpeed& sample) {
  if (std::isfinite(sample.speed) && std::isfinite(sample.uncertainty) && sample.speed >= 0 &&
      sample.uncertainty < 4.0f) {
    fGpsSpeed = sample.speed;
    fGpsSpeedUncertainty = sample.uncertainty;
    fGpsSpeedTime = sample.time;
  } else {
    // An unusable sample also withdraws the one before it.
    fGpsSpeedTime = 0;
  }
}

// Equal flags are logged, not refused. With neither set nothing changes; with both set the
// disconnection is applied second and wins. A disconnection without a known connection borrows
// fallbackTime, so the length of the connection can still be worked out.
void MVMotionClassifier::feedBluetoothState(bool connected, bool disconnected, QuilletTime time,
                                            QuilletTime fallbackTime) {
  MV_CHECK(connected != disconnected, "connected,%d,disconnected,%d.", connected, disconnected);
  if (connected) {
    fBluetoothConnected = true;
    fBluetoothConnectTime = time;
    fBluetoothDisconnectTime = 0;
    fBluetoothRecentlyDisconnected = false;
  }
  if (disconnected) {
    fBluetoothRecentlyDisconnected = true;
    fBluetoothConnected = false;
    fBluetoothDisconnectTime = time;
    if (fBluetoothConnectTime == 0) fBluetoothConnectTime = fallbackTime;
  }
}

// The slow mean restarts from the current window, and the zero count makes determineIfMounted take
// a new starting tilt.
void MVMotionClassifier::resetAverageTilt() {
  fProcessor->setSlowTiltMean(fProcessor->tiltStatistics().mean);
  fStableTiltCount = 0;
  fStableTiltStart = 0;
}

void MVMotionClassifier::captureFrozenGravity() {
  for (int a = 0; a < 3; ++a) fFrozenGravity[a] = fProcessor->statistics(a).mean;
}

void MVMotionClassifier::endVehicular() {
  fMotionState.isVehicular = false;
  fVehicularSince = 0;
}

// Goes further than endVehicular by discarding the driving evidence too, so a new ride has to
// build its count from zero.
void MVMotionClassifier::clearVehicular() {
  endVehicular();
  fDrivingCount = 0;
}

// Only the plain types are mapped, so applying this twice to a record changes nothing more.
void MVMotionClassifier::applyVehicularType(M::MotionState& record) {
  if (!record.isVehicular) return;
  if (record.type == M::kTypeMoving)
    record.type = M::kTypeDriving;
  else if (record.type == M::kTypeStatic)
    record.type = M::kTypeInVehicleStatic;
  else if (record.type == M::kTypeFrozen)
    record.type = M::kTypeInVehicleFrozen;
}

int32_t MVMotionClassifier::classifierLabelFor(int32_t type) {
  if (type == M::kTypeMoving) return M::kTypeSemiStationary;
  if (type == M::kTypeVehicularInHand) return M::kTypeDrivingArm;
  return type;
}

// Exact labels come before the masks, so they keep their own mapping whatever mask bits they
// carry. For a label with several bits the order decides: vehicle, then walking, running and
// cycling.
int32_t MVMotionClassifier::motionTypeFromClassifierResult(int32_t label) {
  if (label == M::kTypeDrivingMounted) return M::kTypeDriving;
  if (label == M::kTypeVehicularInHand) return M::kTypeSemiStationary;
  if (label == 0) return M::kTypeMoving;
  if ((label & M::kVehicleMask) != 0) return M::kTypeDriving;
  if ((label & M::kTypeWalking) != 0) return M::kTypeWalking;
  if ((label & M::kTypeRunning) != 0) return M::kTypeRunning;
  if ((label & M::kTypeCycling) != 0) return M::kTypeCycling;
  if (label == M::kTypeMoving) return M::kTypeMoving;
  if ((label & M::kTypeSemiStationary) != 0) return M::kTypeSemiStationary;
  return label;
}

// Drops the vehicle, mounting and activity evidence but keeps whether the device rests or moves:
// in-vehicle static becomes static, and any other non-still type becomes moving or unknown by
// isMoving.
void MVMotionClassifier::resetMotionTypeDetermination() {
  int32_t& type = fMotionState.type;
  if (type == M::kTypeInVehicleStatic) {
    type = M::kTypeStatic;
  } else if (type == M::kTypeInVehicleFrozen) {
    type = M::kTypeFrozen;
    captureFrozenGravity();
  } else if (type != M::kTypeFrozen && type != M::kTypeStatic) {
    type = fMotionState.isMoving ? M::kTypeMoving : M::kTypeUnknown;
  }
  fMotionState.isVehicular = false;
  fVehicularSince = 0;
  fMotionState.mounted = M::kNotMounted;
  fMotionState.exitState = M::kNoDetection;
  fPedestrianOverrideCount = fMovingOverrideCount = fCyclingOverrideCount = 0;
  fStaticMovingTransitions = fUnclearCount = 0;
  fWalkingCount = fWalkingSlowCount = fRunningCount = fDrivingCount = fSemiStationaryCount = 0;
  fCyclingCount = 0;
  fTieredClassifier.reset();
}

// The type is set to unknown and isMoving to false first, so the shared reset leaves the type
// unknown. Bluetooth state and the type history survive.
void MVMotionClassifier::reset() {
  fGpsSpeedTime = 0;
  fMotionState.isMoving = false;
  fMotionState.type = M::kTypeUnknown;
  resetMotionTypeDetermination();
  fMountCount = 0;
  fReferenceTilt = -1;
  resetAverageTilt();
  fExitCarConfidence = 0;
  fVehicularSince = 0;
}

bool MVMotionClassifier::gpsAidedMotionState(M::MotionState& record) {
  if (!hasFreshGpsSpeed()) return false;
  // A frozen device needs a speed margin twenty times larger before GPS may wake it. The record
  // can be a caller's copy, yet a wake-up also clears this object's still counters.
  const float limit = record.type == M::kTypeFrozen ? 5.556f : 0.2778f;
  if (speedMargin() > limit) {
    record.type = M::kTypeMoving;
    record.isMoving = true;
    fStaticCount = 0;
    fFrozenCount = 0;
    fProcessor->disableRotation();
    return true;
  }
  fGpsSpeedTime = 0;  // a slow sample is used once
  return false;
}

// Going still normally takes two calls: a calm one captures the rotation, and a later one finds
// the x and z means near zero with rotation enabled. Leaving rest takes a single call.
bool MVMotionClassifier::detectMovingOrStatic() {
  noteTime();
  if (!statisticsFinite()) return fMotionState.isMoving;  // no decision
  const MVAccelerometerProcessor& p = *fProcessor;
  const float mx = std::fabs(p.recentStatistics(0).mean), mz = std::fabs(p.recentStatistics(2).mean);
  const float vx = p.recentStatistics(0).variance, vy = p.recentStatistics(1).variance,
              vz = p.recentStatistics(2).variance;
  const bool shaking = vx > kShaking || vy > kShaking || vz > kShaking;
  int32_t& type = fMotionState.type;
  bool stillnessCheck = false;
  if (type == M::kTypeUnknown) {
    if (shaking) startMoving();
    stillnessCheck = true;
  } else if (isExactStill(type)) {
    // A long rest in a vehicle, or a high driving count, forgives earlier flips between rest and
    // movement, which updateStaticCounters would otherwise use to wear the driving count down.
    if ((fStaticCount >= 10 && fMotionState.isVehicular) || fDrivingCount >= 21) fStaticMovingTransitions = 0;
    if (mx > 0.009f || mz > 0.009f || shaking) {
      // A rest of nine or more rounds supplies the reference tilt that determineIfMounted compares
      // with later; a shorter one only counts as a flip.
      if (fStaticCount >= 9)
        fReferenceTilt = p.tiltAngle();
      else
        ++fStaticMovingTransitions;
      startMoving();
    } else {
      // After a long rest, a tilt more than 20 degrees from the reference means the device no
      // longer sits in its mount.
      if (fReferenceTilt >= 0 && fMotionState.mounted == M::kMounted && fStaticCount >= 11 &&
          std::fabs(p.tiltAngle() - fReferenceTilt) > 0.34906f) {
        fMountCount = 0;
        fMotionState.mounted = M::kNotMounted;
      }
      ++fStaticCount;
      if (vx < kVeryStillXZ && vz < kVeryStillXZ && vy < kVeryStillY) {
        // The old value is compared, so the tenth very still round in a row makes the type frozen;
        // a noisier one starts the count again.
        if (fFrozenCount++ >= 9) type = M::kTypeFrozen;
      } else {
        type = M::kTypeStatic;
        fMotionState.isMoving = false;
        fFrozenCount = 0;
      }
    }
  } else if (isMovingFamily(type)) {
    stillnessCheck = true;
  } else {
    startMoving();
  }
  if (stillnessCheck) {
    // The existing rotation is judged before a new one may be captured, so a capture made in this
    // call is first judged in the next.
    if (p.rotationEnabled()) {
      if (mx < 0.005f && mz < 0.005f && vy < kShaking) {
        type = M::kTypeStatic;
        fMotionState.isMoving = false;
      } else {
        fProcessor->disableRotation();
      }
    }
    if (!p.rotationEnabled() && vx < kCalm && vy < kCalm && vz < kCalm) fProcessor->computeRotationAngles();
  }

  // A GPS wake-up also changes the type to moving, so the still-type bookkeeping below is then
  // skipped.
  if (!fMotionState.isMoving) fMotionState.isMoving = gpsAidedMotionState(fMotionState);
  if (M::isStillType(type)) {
    updateStaticCounters();
    fMotionState.confidence = computeConfidence();
  }
  // type refers to the live state: if updateStaticCounters has already mapped it to in-vehicle
  // frozen, this capture does not run.
  if (type == M::kTypeFrozen) {
    captureFrozenGravity();
    fProcessor->computeRotationAngles();
  }
  fMotionState.timestamp = now();
  applyVehicularType(fMotionState);
  return fMotionState.isMoving;
}

// Rest wears evidence down in steps: running is dropped at once, walking and cycling fade from the
// third still round, and the unclear count from the sixth.
void MVMotionClassifier::updateStaticCounters() {
  resetAverageTilt();
  if (fStaticCount >= 3) {
    fWalkingCount = floor0(fWalkingCount);
    fWalkingSlowCount = floor0(fWalkingSlowCount);
    fCyclingCount = floor0(fCyclingCount);
    if (fStaticCount >= 6) fUnclearCount = floor0(fUnclearCount);
  }
  fRunningCount = 0;
  // manageVehicularState renews the start time with each confident driving window, so this
  // measures three minutes without such a confirmation.
  if (fMotionState.isVehicular && since(fVehicularSince) > 180000000) endVehicular();
  // A still count of 0 marks the first round of a rest, so each new rest lowers the counts at most
  // once. A mount or a Bluetooth connection protects the driving count.
  if (fStaticCount == 0 && fStaticMovingTransitions >= 3) {
    const bool decay = fMotionState.mounted != M::kMounted && !fBluetoothConnected;
    if (decay) fDrivingCount = floor0(fDrivingCount);
    if (fMotionState.isVehicular && fDrivingCount == 0) endVehicular();
    fWalkingCount = floor0(fWalkingCount);
    // After more than four flips with only 1 to 5 left in the driving count, the classifier's
    // accumulated state is discarded together with the vehicle flag.
    if (decay && fStaticMovingTransitions > 4 && fDrivingCount >= 1 && fDrivingCount <= 5) {
      fTieredClassifier.reset();
      endVehicular();
    }
  }
  fMotionState.isMoving = false;
  // Comes after the endings above, so a live connection outweighs them.
  if (fBluetoothConnected) fMotionState.isVehicular = true;
  applyVehicularType(fMotionState);  // moving is not a still type here: only static and frozen change
}

int32_t MVMotionClassifier::computeConfidence() const {
  if (fBluetoothConnected) return M::kConfidenceVehicleConnected;
  // Both bounds are exclusive. For walking (4, 2), a count of 5 is high, 3 or 4 medium, and 2 or
  // less low.
  auto grade = [](int32_t n, int32_t high, int32_t medium) {
    return n > high ? M::kConfidenceHigh : (n > medium ? M::kConfidenceMedium : M::kConfidenceLow);
  };
  switch (fMotionState.type) {
    case M::kTypeFrozen:
    case M::kTypeInVehicleFrozen:
      return M::kConfidenceHigh;
    case M::kTypeStatic:
    case M::kTypeInVehicleStatic:
      return hasFreshGpsSpeed() ? M::kConfidenceHigh : M::kConfidenceMedium;
    case M::kTypeMoving:
      return fMaxAxisVariance > 10 * kShaking ? M::kConfidenceHigh
                                              : (fMaxAxisVariance > 3 * kShaking ? M::kConfidenceMedium
                                                                                 : M::kConfidenceLow);
    case M::kTypeSemiStationary:
      return grade(fSemiStationaryCount, 6, 4);
    case M::kTypeWalking:
      return grade(fWalkingCount, 4, 2);
    case M::kTypeWalkingSlow:
      // Counts 6 and 7 are the middle ground, where earlier normal walking decides between high
      // and medium.
      if (fWalkingSlowCount < 6) return M::kConfidenceLow;
      if (fWalkingSlowCount > 7) return M::kConfidenceHigh;
      return fWalkingCount > 2 ? M::kConfidenceHigh : M::kConfidenceMedium;
    case M::kTypeRunning:
      return grade(fRunningCount, 2, 1);
    case M::kTypeCycling:
      return grade(fCyclingCount, 10, 5);
    case M::kTypeDriving:
    case M::kTypeVehicularInHand:
    case M::kTypeDrivingOther:
      if (isGpsSpeedDriving()) return M::kConfidenceHigh;
      // A mounted device needs about half the driving evidence: high from 4 windows instead of 7.
      if (fMotionState.mounted == M::kMounted && fMotionState.type != M::kTypeVehicularInHand)
        return grade(fDrivingCount, 3, 2);
      return grade(fDrivingCount, 6, 4);
    default:
      return M::kConfidenceLow;
  }
}

// Grades whichever mounting state holds. Unmounted is believed most while walking, running or,
// when moving, at an axis variance above 0.18.
int32_t MVMotionClassifier::computeMountedConfidence() const {
  if (fMotionState.mounted == M::kMounted)
    return fMountedIntervals > 3 ? M::kConfidenceHigh : M::kConfidenceMedium;
  const int32_t t = fMotionState.type;
  if (t == M::kTypeMoving) return 2 * fMaxAxisVariance > 0.36f ? M::kConfidenceHigh : M::kConfidenceLow;
  if (t == M::kTypeWalking || t == M::kTypeRunning) return M::kConfidenceHigh;
  return M::kConfidenceLow;
}

// Corrects the caller's record only where the whole-window variance contradicts it; agreement
// leaves type and confidence alone.
void MVMotionClassifier::conservativeMotionState(M::MotionState& record) {
  bool active = false;
  for (int a = 0; a < 3; ++a) active = active || fProcessor->statistics(a).variance > kActive;
  const bool still = M::isStillType(record.type & 0xFFFF);
  if (still && active) {
    record.type = M::kTypeMoving;
    record.isMoving = true;
    record.confidence = M::kConfidenceMedium;
  } else if (!still && !active) {
    record.type = M::kTypeStatic;
    record.isMoving = false;
    record.confidence = M::kConfidenceMedium;
  }
  if (!record.isMoving) record.isMoving = gpsAidedMotionState(record);
  applyVehicularType(record);
}

// ---- the classification window ----

void MVMotionClassifier::classify() {
  noteTime();
  const MVAccelStatistics& tilt = fProcessor->tiltStatistics();
  if (fFeatures == nullptr || !statisticsFinite() || !std::isfinite(tilt.mean) || !std::isfinite(tilt.variance) ||
      !std::isfinite(fProcessor->slowTiltMean()))
    return;  // no decision for this window
  const float* features = fFeatures->getFeatures();
  // All features are checked before the type, counters or history change, so a rejected window
  // leaves them as they were.
  for (int i = 0; i < kMaxQueryDim; ++i)
    if (!std::isfinite(features[i])) return;
  // The order matters: the type feeds the counters, the counters give the confidence that
  // manageVehicularState reads, and exit detection needs the counters as updated for this window.
  determineTypeOfMotion();
  updateActivityCounters();
  manageVehicularState();
  manageCarExitDetection();
  fMotionState.timestamp = now();
}

void MVMotionClassifier::override(int32_t label, float weight) {
  fTieredClassifier.overrideClassProbability(label, now(), weight);
}

// One state has two names: VehicularInHand is what is reported, DrivingArm is what the classifier
// is given, as in classifierLabelFor.
void MVMotionClassifier::inHand() {
  fMotionState.type = M::kTypeVehicularInHand;
  override(M::kTypeDrivingArm, 0.85f);
}

bool MVMotionClassifier::carMountTilt() const {
  const float mean = fProcessor->tiltStatistics().mean;
  return mean > kCarMountLow && mean < kCarMountHigh;
}

void MVMotionClassifier::determineTypeOfMotion() {
  // Saved before determineIfMounted can change it, because adhocOverrides treats a mount held
  // across both windows differently from a new or lost one.
  const bool previouslyMounted = fMotionState.mounted == M::kMounted;
  determineIfMounted();
  if (fMotionState.isMoving && fMotionState.type != M::kTypeUnknown)
    fStaticMovingTransitions = floor0(fStaticMovingTransitions);
  // Applied before classify, so many flips or unclear windows can already influence this window's
  // result.
  if ((fStaticMovingTransitions > 6 || fUnclearCount > 6) && fMotionState.mounted != M::kMounted &&
      !fMotionState.isVehicular && !fBluetoothConnected) {
    override(M::kTypeSemiStationary, 0.85f);
    fStaticMovingTransitions = 0;
  }
  fClassifierResult = fTieredClassifier.classify(fFeatures->getFeatures(), now());
  fMotionState.type = motionTypeFromClassifierResult(fClassifierResult);
  applyBluetoothOverride();
  const bool undecided = fTieredClassifier.unclear();
  applyGpsSpeedOverride(undecided);
  int32_t topType = fMotionState.type;
  if (fMotionState.type == M::kTypeMoving && !undecided) {
    FilterState& state = fTieredClassifier.state();
    topType = motionTypeFromClassifierResult(filterGetClassAtIndex(state, filterGetIndexAtRank(state, 0).index));
  }
  // After 45 s without a classification the previous type no longer counts, so adhocOverrides
  // cannot prolong a ride from before the gap.
  if (since(fLastClassificationTime) > 45000000) fPreviousType = M::kTypeMoving;
  fLastClassificationTime = now();
  adhocOverrides(previouslyMounted, topType, fPreviousType);
  pushHistory();
}

// A mount is recognised in two ways: the tilt matches an earlier reference in three windows, or it
// holds steady long enough to become the new reference. Losing the mount takes one window with a
// large change.
void MVMotionClassifier::determineIfMounted() {
  const MVAccelStatistics& tilt = fProcessor->tiltStatistics();
  const float mean = tilt.mean, variance = tilt.variance;
  const bool mayUnmountFlat = !fBatteryConnected && !fMotionState.isVehicular;
  // The tolerance is 20 degrees with fBatteryConnected and 15 without; the variance bounds are the
  // squares of 15 and 13 degrees.
  const float tolerance = fBatteryConnected ? 0.34907f : 0.2618f;
  const float varianceBound = fBatteryConnected ? 0.06854f : kTiltVarianceBound;
  int32_t& mounted = fMotionState.mounted;

  // -1 marks a missing previous mean and passes the tests below as a small change.
  fDeltaMeanTilt = fPreviousMeanTilt < 0 ? -1.0f : std::fabs(fPreviousMeanTilt - mean);
  fPreviousMeanTilt = mean;
  fTiltVariance = variance;
  if (fReferenceTilt >= 0) {
    // A device lying nearly flat is not taken as mounted unless fBatteryConnected or the vehicle
    // flag supports it.
    if (fReferenceTilt < kFlatTilt && mayUnmountFlat) {
      mounted = M::kNotMounted;
      fMountCount = 0;
      fReferenceTilt = -1;
    } else if (variance == 0) {
      fMountCount = 0;
      mounted = M::kNotMounted;
    } else if (std::fabs(mean - fReferenceTilt) < tolerance && variance < varianceBound &&
               !(mayUnmountFlat && mounted == M::kMounted && mean < kFlatTilt)) {
      fUnmountedIntervals = 0;
      // The old value is compared, so the third matching window mounts the device.
      if (fMountCount++ >= 2) mounted = M::kMounted;
    }
  }
  if (mounted == M::kMounted) {
    resetAverageTilt();
    // The limits are a jump of the mean above 20 degrees and a variance above the square of 20
    // degrees.
    if (fDeltaMeanTilt > 0.34906f || variance > 0.12185f) {
      fMountCount = 0;
      mounted = M::kNotMounted;
    }
    return;
  }
  // The reference outlives forty unmounted windows and is dropped in the forty-first.
  if (fUnmountedIntervals++ >= 40 && fReferenceTilt >= 0) {
    fMountCount = 0;
    fReferenceTilt = -1;
  }
  const int32_t run = fStableTiltCount;
  if (run == 0) fStableTiltStart = mean;
  ++fStableTiltCount;
  // Drift is measured from the start of the run, not from the last window, so a slow turn cannot
  // pass as steady.
  if (variance > varianceBound || std::fabs(mean - fStableTiltStart) > 0.2618f) {
    resetAverageTilt();
    return;
  }
  // run is the count before this window, so mounting takes the sixth steady window, or the third
  // with fBatteryConnected.
  if (run < (fBatteryConnected ? 2 : 5)) return;
  if (mayUnmountFlat && fProcessor->slowTiltMean() < kFlatTilt) {
    resetAverageTilt();
    fMountCount = 0;
    fReferenceTilt = -1;
  } else {
    mounted = M::kMounted;
    fReferenceTilt = mean;
  }
}

// Bluetooth changes only weak results, and only in the first ten minutes of a connection or with
// the vehicle flag set. Any pending exit evidence blocks it, so someone leaving the car is not put
// back to driving.
void MVMotionClassifier::applyBluetoothOverride() {
  const int32_t t = fMotionState.type;
  if (!fBluetoothConnected || fExitCarConfidence != 0) return;
  if (!(since(fBluetoothConnectTime) < 600000000 || fMotionState.isVehicular)) return;
  if (t != M::kTypeMoving && t != M::kTypeSemiStationary && t != M::kTypeWalkingSlow) return;
  if (!(fMotionState.mounted == M::kMounted || fProcessor->tiltStatistics().variance < kTiltVarianceBound)) return;
  if (carMountTilt()) {
    fMotionState.type = M::kTypeDriving;
    override(M::kTypeDriving, 0.85f);
  } else {
    inHand();
  }
}

// Works in bands of the speed margin, and the first band that fits ends the method. For example,
// at margin 4 a walking result with the vehicle flag set becomes in-hand, while without vehicle
// evidence it is left alone.
void MVMotionClassifier::applyGpsSpeedOverride(bool undecided) {
  if (!hasFreshGpsSpeed()) return;
  const float m = speedMargin(), s = fGpsSpeed;
  const int32_t t = fMotionState.type;
  const bool slowPedestrian = t == M::kTypeSemiStationary || t == M::kTypeWalkingSlow;
  const bool pedestrianCandidate = (t == M::kTypeMoving && !undecided) || slowPedestrian;
  if (pedestrianCandidate && m > 5.0f &&
      (fBatteryConnected || fMotionState.mounted == M::kMounted || fMotionState.isVehicular || fBluetoothConnected)) {
    inHand();
    return;
  }
  if (m >= 0.8889f && s < 2.2222f) {
    if ((t & M::kTypeWalking) != 0)
      override(classifierLabelFor(t), 0.55f);
    else if (t == M::kTypeWalkingSlow)
      override(M::kTypeWalkingSlow, 0.55f);
    return;
  }
  if (m >= 2.2222f && m < 6.6667f) {
    if (slowPedestrian || (t == M::kTypeWalking && (fMotionState.isVehicular || fBluetoothConnected))) {
      inHand();
    } else if (t == M::kTypeMoving && !undecided) {
      // Moving hides which classes compete, so the two best ranked ones decide: a slow leader
      // becomes in-hand, and walking closely followed by a listed rival is pushed towards running.
      FilterState& state = fTieredClassifier.state();
      const int32_t top = filterGetClassAtIndex(state, filterGetIndexAtRank(state, 0).index);
      const int32_t second = filterGetClassAtIndex(state, filterGetIndexAtRank(state, 1).index);
      if (top == M::kTypeSemiStationary || top == M::kTypeWalkingSlow)
        inHand();
      else if ((top & 0x7340) != 0)
        override(classifierLabelFor(top), 0.55f);
      else if ((top & M::kTypeWalking) != 0 &&
               ((second & M::kTypeRunning) != 0 || second == M::kTypeSemiStationary || second == M::kTypeWalkingSlow))
        override(M::kTypeRunning, 0.55f);
    }
    return;
  }
  // Above 6.6667, CyclingLeg and types with a 0xC0 bit are left alone; above 12.5 no type is
  // exempt.
  if (m > 12.5f || (m > 6.6667f && t != M::kTypeCyclingLeg && (t & 0xC0) == 0)) {
    if (M::isVehicleType(t)) {
      override(classifierLabelFor(t), 0.55f);
    } else if (slowPedestrian) {
      inHand();
    } else {
      fMotionState.type = M::kTypeDriving;
      override(M::kTypeDriving, 0.85f);
    }
  }
}

// Compares the result with the previous window and, while the vehicle flag is set, keeps an
// established ride from breaking on a few odd windows. Each such override costs one driving count,
// and the walking, slow and cycling ones are also capped by a counter, so a real change gets
// through.
void MVMotionClassifier::adhocOverrides(bool previouslyMounted, int32_t topType, int32_t previousType) {
  int32_t& type = fMotionState.type;
  const bool mounted = fMotionState.mounted == M::kMounted;
  const bool previousVehicle = M::isVehicleType(previousType);
  if (!fMotionState.isVehicular) {
    if ((previousType & M::kTypeRunning) != 0 && type == M::kTypeMoving) {
      type = M::kTypeWalking;
      override(M::kTypeWalking, 0.55f);
    }
  } else {
    if (M::isVehicleType(type)) {
      fPedestrianOverrideCount = floor0(fPedestrianOverrideCount);
      fCyclingOverrideCount = floor0(fCyclingOverrideCount);
    }
    // Vehicle results lower the override count; without them the fifth override leaves it at 5,
    // which blocks a sixth.
    if (previousVehicle && (fClassifierResult & M::kTypeCycling) != 0 && fCyclingOverrideCount <= 4 && mounted &&
        ((previouslyMounted && (fDrivingCount > 10 || fMountedIntervals > 3)) ||
         (!previouslyMounted && fDrivingCount > 10))) {
      fDrivingCount = floor0(fDrivingCount);
      ++fCyclingOverrideCount;
      type = M::kTypeDriving;
    }
    const float tiltMean = fProcessor->tiltStatistics().mean;
    const bool carMount = mounted && tiltMean > kCarMountLow && tiltMean < kCarMountHigh &&
                          fTiltVariance < kTiltVarianceBound && fDeltaMeanTilt < 0.20944f;
    // A steady, car-like mount raises the limits from 3 to 6 overrides for walking and from 4 to 7
    // for slow movement.
    const int32_t raise = carMount ? 3 : 0;
    if ((type & M::kTypeWalking) != 0 && previousVehicle) {
      const float q = fTieredClassifier.getMarginScaledProbForClass(classifierLabelFor(type));
      // Walking is overruled only after a long mount, and then only if driving is well established
      // or the classifier's walking score is below 0.6.
      if (previouslyMounted && mounted && fMountedIntervals >= 6 && (fDrivingCount > 10 || q < 0.6f) &&
          fPedestrianOverrideCount < 3 + raise) {
        type = previousType;
        fTieredClassifier.reset();
        ++fPedestrianOverrideCount;
        fDrivingCount = floor0(fDrivingCount);
      } else {
        fPedestrianOverrideCount = 0;
      }
    } else if ((type == M::kTypeSemiStationary || type == M::kTypeWalkingSlow) && previousVehicle) {
      if (fPedestrianOverrideCount < 4 + raise && previouslyMounted && mounted && fMountedIntervals >= 4 &&
          fDrivingCount >= 11) {
        type = M::kTypeVehicularInHand;
        fTieredClassifier.reset();
        ++fPedestrianOverrideCount;
        fDrivingCount = floor0(fDrivingCount);
      } else {
        fPedestrianOverrideCount = 0;
      }
    } else if (type == M::kTypeMoving && previousVehicle) {
      if (M::isVehicleType(topType) || (previouslyMounted && mounted) || fBluetoothConnected) {
        type = previousType;
        ++fMovingOverrideCount;
        fDrivingCount = floor0(fDrivingCount);
      } else {
        fMovingOverrideCount = 0;
      }
    }
  }
  // A change between walking-like and vehicle-like passes through moving.
  const bool pedestrianLike = (type & M::kPedestrianMask) != 0 || type == M::kTypeSemiStationary;
  const bool previousPedestrianLike = (previousType & M::kPedestrianMask) != 0 ||
                                      previousType == M::kTypeSemiStationary || previousType == M::kTypeWalkingSlow;
  // Driving followed by walking is reported as moving once. pushHistory then stores moving as the
  // previous type, so the next walking window passes unchanged.
  if (previousVehicle && pedestrianLike)
    type = M::kTypeMoving;
  else if (previousPedestrianLike && M::isVehicleType(type))
    type = M::kTypeMoving;
  // This starts the exit count, and only from an established ride; updateActivityCounters merely
  // adds to a count that is already at least 1.
  if (fMotionState.isVehicular && fDrivingCount >= 16 &&
      ((previouslyMounted && !mounted) || fMaxAxisVariance > kShaking || fPedestrianOverrideCount > 0 ||
       fMovingOverrideCount > 0 || !M::isVehicleType(type)))
    ++fExitCarConfidence;
}

void MVMotionClassifier::updateActivityCounters() {
  const int32_t t = fMotionState.type;
  if (M::isStillType(t)) return;
  const float p = filterGetProbabilityOfMask(fTieredClassifier.state(), t);
  // Recomputed only here, so adhocOverrides, which runs earlier in the round, sees the value of an
  // earlier window.
  fMaxAxisVariance = 0;
  for (int a = 0; a < 3; ++a)
    if (fProcessor->rotatedStatistics(a).variance > fMaxAxisVariance)
      fMaxAxisVariance = fProcessor->rotatedStatistics(a).variance;
  const bool vehicular = fMotionState.isVehicular;
  // Exit evidence grows only after the vehicle flag has gone and adhocOverrides has started the
  // count.
  auto exitBump = [&] {
    if (!vehicular && fExitCarConfidence >= 1) ++fExitCarConfidence;
  };
  switch (t) {
    case M::kTypeMoving:
      exitBump();
      fWalkingSlowCount = 0;
      fWalkingCount = floor0(fWalkingCount);
      fDrivingCount = floor0(fDrivingCount);
      fRunningCount = floor0(fRunningCount);
      fCyclingCount = floor0(fCyclingCount);
      break;
    case M::kTypeSemiStationary:
      if (p > 0.7f) {
        ++fSemiStationaryCount;
        if (!vehicular && fSemiStationaryCount % 2 == 0) exitBump();
      }
      // An established ride loses one count and a weak one loses all: with the vehicle flag set,
      // 15 becomes 14 but 10 becomes 0.
      fDrivingCount = vehicular && fDrivingCount >= 11 ? fDrivingCount - 1 : 0;
      fRunningCount = fWalkingCount = fWalkingSlowCount = fCyclingCount = 0;
      break;
    case M::kTypeWalking:
      if (p > 0.7f) {
        ++fWalkingCount;
        fWalkingSlowCount = floor0(fWalkingSlowCount);
        exitBump();
      }
      fRunningCount = fDrivingCount = fSemiStationaryCount = fCyclingCount = 0;
      break;
    case M::kTypeWalkingSlow:
      // Slow walking needs more certainty than the other types unless normal walking was seen
      // before.
      if (p > 0.9f || (p > 0.7f && fWalkingCount >= 1)) {
        ++fWalkingSlowCount;
        exitBump();
      }
      // From the eleventh window slow walking displaces the other evidence and, at even counts
      // such as 12 and 14, adds to an existing walking count.
      if (fWalkingSlowCount >= 11) {
        fRunningCount = fDrivingCount = fSemiStationaryCount = 0;
        if (fWalkingCount >= 1 && fWalkingSlowCount % 2 == 0) ++fWalkingCount;
      }
      break;
    case M::kTypeRunning:
      if (p > 0.7f) {
        ++fRunningCount;
        exitBump();
      }
      fCyclingCount = fWalkingCount = fDrivingCount = fSemiStationaryCount = fWalkingSlowCount = 0;
      break;
    case M::kTypeCycling:
      ++fCyclingCount;
      fWalkingSlowCount = fRunningCount = 0;
      break;
    case M::kTypeDriving:
    case M::kTypeVehicularInHand:
    case M::kTypeDrivingOther:
      if (isGpsSpeedDriving()) {
        fDrivingCount += 20;
        fSemiStationaryCount = 0;
        fExitCarConfidence = 0;
      } else {
        const bool mounted = fMotionState.mounted == M::kMounted;
        // Certainty alone is not enough: a connection, a mount or, while an exit is pending, an
        // almost unchanged tilt must support the driving result.
        if ((p > 0.7f || (fBluetoothConnected && fExitCarConfidence == 0)) &&
            (fBluetoothConnected || mounted || (!vehicular && fExitCarConfidence >= 1 && fDeltaMeanTilt < 0.05236f))) {
          // Driving pays off pending exit evidence first and is restored when none is left: exit 2
          // and driving 0 become 1 and 1, then 0 and 2 + 30 = 32.
          if (fExitCarConfidence >= 1) {
            ++fDrivingCount;
            if (--fExitCarConfidence == 0) fDrivingCount += 30;
          } else if (fBluetoothConnected && since(fBluetoothConnectTime) <= 599999999) {
            fDrivingCount += 2;
          } else {
            ++fDrivingCount;
          }
        }
        fSemiStationaryCount = fSemiStationaryCount >= 6 ? fSemiStationaryCount - 1 : 0;
      }
      fCyclingCount = fWalkingCount = fWalkingSlowCount = fRunningCount = 0;
      break;
    default:
      break;
  }
  // With the count cleared, manageCarExitDetection returns the state to no detection in this same
  // round, so a detected exit is not reported again.
  if (fMotionState.exitState == M::kExitDetected) fExitCarConfidence = 0;
  fMountedIntervals = fMotionState.mounted == M::kMounted ? fMountedIntervals + 1 : 0;
  // Must follow the counter updates and precede manageVehicularState, which reads the confidence.
  fMotionState.confidence = computeConfidence();
  fMotionState.mountedConfidence = computeMountedConfidence();
}

// Walking and running end the vehicle state outright, while moving and semi-stationary windows can
// be outlasted by a mounted device. Only a driving type of at least medium confidence sets the
// flag and renews its time.
void MVMotionClassifier::manageVehicularState() {
  const int32_t t = fMotionState.type;
  const bool mounted = fMotionState.mounted == M::kMounted;
  if (t == M::kTypeMoving) {
    if (!mounted) clearVehicular();
  } else if (t == M::kTypeSemiStationary) {
    if (fMotionState.confidence >= M::kConfidenceHigh || !mounted) clearVehicular();
  } else if (t == M::kTypeWalking || t == M::kTypeRunning) {
    clearVehicular();
  } else if (isDrivingType(t) && fMotionState.confidence >= M::kConfidenceMedium) {
    fMotionState.isVehicular = true;
    fVehicularSince = now();
  }
  // Checked last, so a driving result without any driving count cannot keep the flag it has just
  // set.
  if (fMotionState.isVehicular && (fUnclearCount > 3 || fWalkingSlowCount > 2 || fDrivingCount == 0))
    clearVehicular();
}

void MVMotionClassifier::manageCarExitDetection() {
  const int32_t n = fExitCarConfidence;
  int32_t& state = fMotionState.exitState;
  if (n <= 0) fEstExitTime = -1;
  // A disconnection counts for five minutes and only after a connection of more than five minutes.
  // The order test comes first, so the difference is taken only when it is positive.
  const bool recentDisconnect = fBluetoothRecentlyDisconnected && since(fBluetoothDisconnectTime) < 300000000 &&
                                fBluetoothDisconnectTime > fBluetoothConnectTime &&
                                fBluetoothDisconnectTime - fBluetoothConnectTime > 300000000;
  if (state == M::kNoDetection) {
    // Four exit counts start the preheat alone; three suffice with a recent rest or disconnection.
    if (!(n > 3 || (n == 3 && (fHistoryStaticDuration > 2000000 || recentDisconnect)))) return;
    state = M::kExitPreheat;
    fEstExitTime = static_cast<int64_t>(now());
  } else {
    if (n == 0) {
      state = M::kNoDetection;
      return;
    }
    // A detection stands until the exit count returns to zero.
    if (state == M::kExitDetected) return;
  }
  const int32_t walking = fWalkingCount + fWalkingSlowCount;
  const bool drivingInHistory = fHistoryDrivingDuration >= kWindow;
  const int32_t t = fMotionState.type;
  const QuilletTime age = fEstExitTime >= 0 ? since(static_cast<QuilletTime>(fEstExitTime)) : 0;
  if (n >= 11 && !drivingInHistory && (t == M::kTypeWalking || t == M::kTypeWalkingSlow) &&
      walking > (fBluetoothConnected ? 4 : 2)) {
    state = M::kExitDetected;
  } else if (n >= 6) {
    // The walking needed depends on Bluetooth: more than 2 windows after a recent disconnection,
    // more than 6 while still connected, otherwise more than 3.
    const int32_t limit = recentDisconnect ? 2 : (fBluetoothConnected ? 6 : 3);
    if (walking > limit || (age > 10000000 && fWalkingSlowCount > limit + 1) ||
        (!drivingInHistory && age > 300000000 && n >= 11))
      state = M::kExitDetected;
  }
  if (recentDisconnect && !drivingInHistory) state = M::kExitDetected;
  // Runs last, so this speed turns even a detection made above back into preheat.
  if (fGpsSpeed > 2.2222f) state = M::kExitPreheat;
}

void MVMotionClassifier::pushHistory() {
  const int32_t t = fMotionState.type;
  if (t == M::kTypeMoving)
    ++fUnclearCount;
  else if (t == M::kTypeSemiStationary || t == M::kTypeWalking || t == M::kTypeRunning || isDrivingType(t))
    fUnclearCount = 0;
  else if (t == M::kTypeWalkingSlow)
    fUnclearCount = floor0(fUnclearCount);
  fPreviousType = t;
  bool append = true;
  // Entries are spaced at least 2.56 s apart however often classify runs; a gap of 10 s or more
  // starts the history afresh.
  if (fLastHistoryTime != 0) {
    const QuilletTime gap = since(fLastHistoryTime);
    if (gap >= 10000000) {
      fHistory.clear();
      fLastHistoryTime = 0;
    } else if (gap < kWindow) {
      append = false;
    }
  }
  if (append) {
    fHistory.push(t);
    fLastHistoryTime = now();
  }
  // Rebuilt from the entries each time, so dropped ones stop counting. Two driving entries give
  // 5.12 s, and a full history of twelve spans 30.72 s.
  fHistoryStaticDuration = fHistoryDrivingDuration = 0;
  for (size_t i = 0; i < fHistory.size(); ++i) {
    const int32_t h = fHistory[i];
    if (isExactStill(h)) fHistoryStaticDuration += kWindow;
    if (isDrivingType(h) || h == M::kTypeDrivingMounted) fHistoryDrivingDuration += kWindow;
  }
}
