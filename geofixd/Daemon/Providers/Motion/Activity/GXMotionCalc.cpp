/*
 * Turns a stream of accelerometer samples, helped by GPS speed, into a motion type with a
 * confidence, a mount state and a car-exit state. accelerometerInput drives it all: it fills a
 * window of about 5 s, runs the moving or static check on short buffers, and hands a full window
 * of a moving device to tilt and spectrum features, the tiered classifier, the GPS and ad hoc
 * rules and then the counters. Those steps share fMotionType, the evidence counters and
 * fMountedInfo, and each reads what earlier ones wrote, so their order matters. Calls must come
 * from one thread.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionCalc.h"

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "geofixd/Daemon/Providers/Motion/Activity/GXBayesianFilter.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Daemon/Providers/Motion/Activity/MCTieredBayesianClassifier.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"

// fftInPlace casts between the two types. A kiss_fft built with another scalar width would make
// that cast read wrong numbers, so the build stops here instead.
static_assert(sizeof(std::complex<float>) == sizeof(kiss_fft_cpx), "a complex float is a kiss_fft_cpx");

namespace {

using A = GXMotionActivity;

constexpr double kRadToDeg = 180.0 / M_PI;
const char* const kSystemModelDirectory = "/System/Library/Frameworks/Kinetra.framework/Support";

// Class names of the tiers and the activity types they stand for.
struct LabelType {
  const char* name;
  int32_t type;
};
// Used in both directions, by exact name, so the names must match the class names of the tier
// files. "Nothing" becomes kTypeMoving, while the way back treats moving as having no label.
constexpr LabelType kLabelTypes[] = {
    {"Running", A::kTypeRunning},
    {"Walking", A::kTypeWalking},
    {"DrivingMounted", A::kTypeDriving},
    {"WalkingSlow", A::kTypeWalkingSlow},
    {"VehicularInHand", A::kTypeVehicularInHand},
    {"DrivingOther", A::kTypeDrivingOther},
    {"SemiStationary", A::kTypeSemiStationary},
    {"Nothing", A::kTypeMoving},
};

// A sample time differs from a grid step only by the sensor clock's rounding:
// 0.15 s between two samples is not a gap.
constexpr double kGapTolerance = 1e-6;

// Scratch buffer of the transform: process-wide, grown only, never released.
// Used from the motion thread alone (no lock, by contract).
kiss_fft_cpx* gScratch = nullptr;
// Counts elements, not bytes, and is 0 whenever gScratch is null, so a failed allocation is tried
// again by the next call.
uint32_t gScratchCapacity = 0;

enum class FftResult { kOk, kNullArray, kConfiguration, kScratch };

// kiss_fft writes into the scratch buffer and the result is copied back over the input. Neither
// direction is scaled, so callers divide where they need it, as bandAreas does. The configuration
// is allocated and freed within the call; each return after its allocation has to free it.
FftResult fftInPlace(std::complex<float>* array, uint32_t n, bool inverse) {
  if (array == nullptr) return FftResult::kNullArray;
  kiss_fft_cfg cfg = kiss_fft_alloc(static_cast<int>(n), inverse ? 1 : 0, nullptr, nullptr);
  if (cfg == nullptr) return FftResult::kConfiguration;
  if (gScratchCapacity < n) {
    // The old contents are not needed, so the buffer is freed first and not reallocated. Capacity
    // is set in step with the pointer, or a later call could write through a null buffer.
    std::free(gScratch);
    gScratch = static_cast<kiss_fft_cpx*>(std::malloc(sizeof(kiss_fft_cpx) * n));
    gScratchCapacity = gScratch != nullptr ? n : 0;
    if (gScratch == nullptr) {
      kiss_fft_free(cfg);
      return FftResult::kScratch;
    }
  }
  kiss_fft_cpx* data = reinterpret_cast<kiss_fft_cpx*>(array);
  kiss_fft(cfg, data, gScratch);
  std::memcpy(data, gScratch, sizeof(kiss_fft_cpx) * n);
  kiss_fft_free(cfg);
  return FftResult::kOk;
}

bool isWalkingOrRunning(int32_t t) { return t == A::kTypeWalking || t == A::kTypeRunning; }
bool isSsOrWalkingSlow(int32_t t) { return t == A::kTypeSemiStationary || t == A::kTypeWalkingSlow; }
bool isFrozenType(int32_t t) { return t == A::kTypeFrozen || t == A::kTypeInVehicleFrozen; }

void decrement(int32_t& v) {
  if (v > 0) --v;
}
// For an unsigned counter the test matters most: taking one from 0 would wrap to 4294967295 and
// pass each threshold.
void decrement(uint32_t& v) {
  if (v > 0) --v;
}

// Power of bin k of a 256-point spectrum (bin 0 excluded), single precision.
void bandAreas(const std::complex<float>* spectrum, double rate, double* areas) {
  float power[128];
  // Bin 0 is the mean of the window. Gravity would dominate it, so it counts as no power.
  power[0] = 0.f;
  for (int k = 1; k < 128; ++k) {
    const float re = spectrum[k].real(), im = spectrum[k].imag();
    // 65536 is 256 squared, which undoes the unscaled transform: a sine of amplitude a centred on
    // a bin gives 128a there and so a power of a²/4.
    power[k] = (re * re + im * im) / 65536.f;
  }
  // Trapezoid between neighbouring bins, so 128 bins give 127 areas. At 50 Hz a bin is 50 / 256,
  // about 0.195 Hz wide.
  for (int i = 0; i < 127; ++i) areas[i] = (rate / 256.0) * (static_cast<double>(power[i]) + power[i + 1]) / 2.0;
}

// Both ends are included.
double bandSum(const double* areas, int from, int to) {
  double s = 0;
  for (int i = from; i <= to; ++i) s += areas[i];
  return s;
}

}  // namespace

void GXMotionCalc::MountedInfo::resetMountedDetermination() {
  GXLOG("Generic", kGXLogStatus, "resetting mount state determination\n");
  // The mount code reads the plugged-in flag but does not derive it from samples, so a reset has
  // to carry it over.
  const bool plugged = isPluggedIn;
  *this = MountedInfo{};
  isPluggedIn = plugged;
}

// Reads the two filter tiers and ties them into one classifier. Unusable model files do not make
// construction fail: the moving or static check needs no model and goes on working, and
// fClassificationAvailable switches off the rest.
GXMotionCalc::GXMotionCalc(const std::string& modelDirectory) {
  const int32_t hardware = static_cast<int32_t>(GXPlatformInfo::instance().getHardwareType());
  // These are variances: the larger limit stands for a standard deviation of 0.018, the smaller
  // for about 0.009.
  fFrozenVarianceThreshold = hardware >= 2 && hardware <= 7 ? 0.000324f : 0.0000815f;
  const bool kv2 = hardware == 20 || hardware == 21;
  fRunningOverridesEnabled = !kv2;
  const std::string directory = modelDirectory.empty() ? std::string(kSystemModelDirectory) : modelDirectory;
  const std::string prefix = directory + "/" + (kv2 ? "Kv2FilterTier" : "FilterTier");

  // 256 samples at 50 Hz are 5.12 s, and 25 of these intervals give the filters a decay constant
  // of 128 s.
  const double interval = kFFTWindowSize / fSampleRate;
  double priors1[] = {0.08, 0.33, 0.24, 0.35};
  double priors2[] = {0.1, 0.1, 0.275, 0.525};
  // Each row sums to 1, as do both prior lists. Keep that when changing a number: with a matrix
  // that loses probability the filter's calcNewPriors reports an error and returns false.
  double transitions2[] = {0.98, 0, 0, 0.02, 0, 0.99, 0.01, 0, 0, 0.01, 0.99, 0, 0, 0, 0, 1};
  fFilterTiers[0] = std::make_unique<GXBayesianFilter>(prefix + "1.csv", interval, 25 * interval, priors1, 4, nullptr, 0);
  fFilterTiers[1] =
      std::make_unique<GXBayesianFilter>(prefix + "2.csv", interval, 25 * interval, priors2, 4, transitions2, 16);
  // Plain pointers; fFilterTiers keeps ownership.
  GXBayesianFilter* tiers[] = {fFilterTiers[0].get(), fFilterTiers[1].get()};
  fTieredClassifier = std::make_unique<MCTieredBayesianClassifier>(2, tiers);
  // Seven values, for the seven classes that the check below demands of the combined classifier.
  double thresholds[] = {0.25, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  fTieredClassifier->setPosteriorThresholds(thresholds, 7);

  // Without classes, or with tiers the features do not fit, no query can be
  // answered: every window is then moving.
  fClassificationAvailable = fFilterTiers[0]->numClasses() > 0 && fFilterTiers[1]->numClasses() > 0 &&
                             fFilterTiers[0]->queryDim() == kNumFeatures &&
                             fFilterTiers[1]->queryDim() == kNumFeatures && fTieredClassifier->numClasses() == 7;
  if (!fClassificationAvailable)
    GXLOG_ERROR("Motion classifier tiers %s1.csv and %s2.csv are not usable; windows are classified as moving.\n",
                prefix.c_str(), prefix.c_str());

  // Room for twice the nominal window, so that usual operation does not regrow these per sample.
  // The spare list gets the vectors of the raw and the overlap buffer, hence 1024.
  fRawAccSamples.reserve(512);
  fOverlapAccSamples.reserve(512);
  fSpareSamples.reserve(1024);
  fSampleTimes.reserve(512);
  fMagnitudes.reserve(512);
  fOverlapMagnitudes.reserve(512);
  fTiltSamples.assign(kFFTWindowSize, std::complex<float>(0.f, 0.f));
  fFeatureVector.reserve(kNumFeatures);
}

// For computeWindowFeatures: a classifier without tiers reads no model files, and only the feature
// code is used on such an object.
GXMotionCalc::GXMotionCalc(WindowOnly) {
  GXBayesianFilter* none[] = {nullptr};
  fTieredClassifier = std::make_unique<MCTieredBayesianClassifier>(0, none);
  fTiltSamples.assign(kFFTWindowSize, std::complex<float>(0.f, 0.f));
}

// Defined here, where the filter and classifier types are complete, as deleting through their
// unique_ptr members needs.
GXMotionCalc::~GXMotionCalc() = default;

// Runs a window through the same feature code as live data, on a temporary object, so nothing
// carries over between calls. It takes exactly 256 samples of three values; otherwise it returns
// false with features empty. The transform uses the shared scratch buffer, so the thread rule
// stated there holds for this static call too.
bool GXMotionCalc::computeWindowFeatures(const std::vector<std::vector<float>>& samples,
                                         std::vector<double>& features) {
  features.clear();
  if (samples.size() != static_cast<size_t>(kFFTWindowSize)) return false;
  GXMotionCalc calc{WindowOnly{}};
  for (const std::vector<float>& s : samples) {
    float sq = 0;
    for (float v : s) sq += v * v;
    calc.fRawAccSamples.push_back(s);
    calc.fMagnitudes.emplace_back(std::sqrt(sq), 0.f);
  }
  // Tilt comes first, because computeFeatureVector copies the tilt deviation and range from
  // fMountedInfo.
  if (!calc.calcTiltAndFrequencyFeatures() || !calc.computeFeatureVector()) return false;
  features = calc.fFeatureVector;
  return true;
}

// ---- per sample --------------------------------------------------------------------------------------------------

void GXMotionCalc::accelerometerInput(float x, float y, float z, double sampleTime, double now) {
  // True only after the call that closed an interval, so the owner has to look at it after each
  // sample.
  fIntervalDone = false;
  fNow = now;
  // A value that is not finite ends the open window like a gap and goes no
  // further: one NaN would poison the running sums and the filters.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(sampleTime)) {
    clearDataBuffers(false);
    fLastIntervalSampleTime = -1;
    fLastSampleTime = -1;
    return;
  }
  ++fSampleCount;

  // A first sample, a step back in time or a gap over 0.15 s throws the open window away, because
  // the transform assumes even spacing. A repeated time (dt of 0) does not count as a gap.
  const double dt = sampleTime - fLastSampleTime;
  if (fLastSampleTime < 0 || dt < 0 || dt > 0.15 + kGapTolerance) {
    clearDataBuffers(false);
    // Without this the length of the gap itself would go into the interval filter as a sample
    // interval.
    if (fLastSampleTime >= 0) fLastIntervalSampleTime = -1;
  }
  fLastSampleTime = sampleTime;

  const double windowLength = kFFTWindowSize / fSampleRate;
  if (fWindowEndTime < 0) {
    // With overlapping on, clearDataBuffers has left the second half of the last window here. The
    // end is counted from the first kept sample, so only about 2.56 s of new data complete the
    // window.
    if (fDoubleUp && !fSampleTimes.empty() && !fRawAccSamples.empty() && fOverlapAccSamples.empty()) {
      fWindowEndTime = fSampleTimes.front() + windowLength;
      GXLOG("Generic", kGXLogStatus, "MCNEW: using overlapped data window. deltaTime,%.3f,startTime,%.3f\n",
            sampleTime - fSampleTimes.front(), fSampleTimes.front());
    } else {
      fWindowEndTime = sampleTime + windowLength;
    }
  }

  // Kept as a complex number with no imaginary part because the transform later works on this
  // buffer in place.
  const std::complex<float> magnitude(std::sqrt(x * x + y * y + z * z), 0.f);
  fRawAccSamples.push_back(takeSample(x, y, z));
  fMagnitudes.push_back(magnitude);
  fSampleTimes.push_back(sampleTime);
  // From the middle of the window on, samples are stored twice, so that they can open the next
  // window. For a window from 100 to 105.12 s this starts at 102.56 s. fHalfWindowIndex remembers
  // the first such sample, since the times have no second copy.
  if (sampleTime >= (fWindowEndTime + fSampleTimes.front()) / 2) {
    if (fOverlapAccSamples.empty()) fHalfWindowIndex = static_cast<int32_t>(fSampleTimes.size() - 1);
    fOverlapAccSamples.push_back(takeSample(x, y, z));
    fOverlapMagnitudes.push_back(magnitude);
  }
  // Strictly later than the end, so an even 50 Hz stream closes with about 258 samples, not 256;
  // prepareWindow drops the surplus.
  if (sampleTime > fWindowEndTime) {
    fWindowReady = true;
    if (fDoubleUp) GXLOG("Generic", kGXLogStatus, "MCNEW: size of doubledWindow, %zu\n", fRawAccSamples.size());
  }

  // Two turns that take gravity at rest onto the y axis, leaving x and z near 0. Only the buffers
  // of the moving or static check get turned values; the window above keeps the raw ones, as tilt
  // is measured against the device's own axes.
  if (fReferenceValid) {
    const ReferenceRotation& r = fReferenceRotation;
    const float xr = r.cosM * x - r.sinM * z;
    const float t = r.sinM * x + r.cosM * z;
    const float yr = r.cosN * y + r.sinN * t;
    const float zr = r.cosN * t - r.sinN * y;
    fAccBuffers.addSample(xr, yr, zr);
  } else {
    fAccBuffers.addSample(x, y, z);
  }

  const float sampleTimeF = static_cast<float>(sampleTime);
  // Here -1 means that there is no earlier sample to measure from. Only a strictly later time
  // yields an interval; otherwise measuring starts afresh.
  if (fLastIntervalSampleTime < 0) {
    if (fAccBuffers.x().size() > 0) fLastIntervalSampleTime = sampleTimeF;
  } else if (sampleTimeF > fLastIntervalSampleTime) {
    fIntervalFilter.addSample(sampleTimeF - fLastIntervalSampleTime);
    fLastIntervalSampleTime = sampleTimeF;
  } else {
    fLastIntervalSampleTime = -1;
  }

  // A GPS speed is good for 3 s of the now clock. The absolute value also ends it when that clock
  // steps back.
  if (fGpsValid && std::fabs(now - fGpsTime) > 3) fGpsValid = false;

  // The check runs before classification because it sets fIsMoving, which decides whether a full
  // window is used, and because a static result clears the window.
  if (fSampleCount % kAccBufferSize == 0 && fAccBuffers.x().isFull()) manageMovingAndStaticDetection(now);
  manageMotionClassification(now);

  // One history entry each 0.5 s, the step that updateHistoryDurations credits per entry. After 10
  // s without a call the old entries no longer describe the recent past and are dropped.
  if (fLastPoll > 0 && now - fLastPoll >= 10) {
    fTypeHistory.reset();
    fLastPoll = -1;
  }
  if (fLastPoll < 0 || now - fLastPoll >= 0.5) {
    fTypeHistory.addSample(fMotionType);
    fLastPoll = now;
  }
}

// ---- moving versus static ----------------------------------------------------------------------------------------

void GXMotionCalc::setMoving() {
  // Drops the reference rotation, so a new one has to be built before the device can be found at
  // rest again. The vehicular flag and the driving counters stay, which lets a stop in traffic
  // pass without losing the drive.
  fMotionType = A::kTypeMoving;
  fIsMoving = true;
  fReferenceValid = false;
  fFrozenCount = 0;
  fStaticIntervals = 0;
}

// Called each time the buffers hold a fresh set of samples. It decides between rest and motion
// first, then lets rest wear down older evidence, and last renames rest inside a vehicle.
void GXMotionCalc::manageMovingAndStaticDetection(double now) {
  const int32_t previousType = fMotionType;
  const int32_t previousConfidence = getMotionTypeConfidence();
  determineIfMovingOrStatic(now);

  // A median interval over 0.07 s is a rate below about 14 Hz. Such data still shows movement, but
  // it is labelled coarse and the mount is given up.
  float median = 0;
  if (fMotionType == A::kTypeMoving && fIntervalFilter.getMedian(GXMedianFilter<float>::kMedian, median) &&
      median > 0.07f) {
    GXLOG("Generic", kGXLogStatus, "MCNEW: Large apparentInverval for moving/static detection,%.2f\n",
          static_cast<double>(median));
    fMotionType = A::kTypeMovingCoarse;
    fMountedInfo.mountCandidateIntervals = 0;
    fMountedInfo.isMounted = false;
  }

  // A classification window must not span a rest, so each static result discards it.
  if (A::isTypeStatic(fMotionType)) {
    clearDataBuffers(false);
    fMountedInfo.resetLongInterval();
    // Old evidence fades slowly at rest: walking by one per check from the third static interval,
    // unclear windows from the sixth. Running is forgotten at once.
    if (fStaticIntervals >= 3) {
      decrement(fWalkingCount);
      decrement(fWalkingSlowCount);
      if (fStaticIntervals >= 6) decrement(fUnclearCount);
    }
    fRunningCount = 0;
    // fStaticIntervals is still 0 only at the check that first finds rest, so this block runs at
    // most once per stop. Three or more recent short stops take evidence away from driving and
    // walking.
    if (fStaticToMovingCount >= 3 && fStaticIntervals == 0) {
      if (!fMountedInfo.isMounted && fDrivingCount > 0) {
        --fDrivingCount;
        GXLOG("Generic", kGXLogStatus, "MCNEW:decrementing drivingCount.dc,%d\n", fDrivingCount);
      }
      if (fIsVehicular && fDrivingCount == 0) fIsVehicular = false;
      decrement(fWalkingCount);
      // Five short stops with little driving evidence end the vehicular state and leave at most 2
      // on the driving counter.
      if (!fMountedInfo.isMounted && fStaticToMovingCount >= 5 && fDrivingCount >= 1 && fDrivingCount <= 5) {
        resetClassifier();
        fIsVehicular = false;
        fDrivingCount = std::min(fDrivingCount, 2);
      }
    }
    fIntervalDone = true;
  }

  // Must follow the block above, which can clear fIsVehicular; a rest that just ended the drive is
  // then reported as plain static.
  if (fIsVehicular) {
    if (fMotionType == A::kTypeStatic) fMotionType = A::kTypeInVehicleStatic;
    if (fMotionType == A::kTypeFrozen) fMotionType = A::kTypeInVehicleFrozen;
  }

  if (fMotionType != previousType || getMotionTypeConfidence() != previousConfidence)
    GXLOG("Generic", kGXLogStatus, "TIME,%lf,MotionState,%d,%d,isMounted,%d,%d,tilt,%.1f,%.1f,Speedkph,%.1f,IsVehicular,%d\n",
          now, fMotionType, getMotionTypeConfidence(), fMountedInfo.isMounted ? 1 : 0, getMountedConfidence(),
          fMountedInfo.meanTiltAngle, fMountedInfo.stdTiltAngle,
          fGpsValid ? static_cast<double>(fGpsSpeedKph) : -1.0, fIsVehicular ? 1 : 0);
}

// A small state machine over fMotionType. Rest is left on movement and entered in two steps
// through the reference rotation; a GPS speed may overrule rest at the end. Rest confirmed under
// rotated axes is judged by different limits on entering and leaving, so a borderline signal does
// not flip at each check.
void GXMotionCalc::determineIfMovingOrStatic(double) {
  const GXRunningBufferStats<float>& bx = fAccBuffers.x();
  const GXRunningBufferStats<float>& by = fAccBuffers.y();
  const GXRunningBufferStats<float>& bz = fAccBuffers.z();
  const float meanX = bx.getMean(), meanY = by.getMean(), meanZ = bz.getMean();
  const float varX = bx.getVariance(), varY = by.getVariance(), varZ = bz.getVariance();
  const float sumX = bx.getSum(), sumZ = bz.getSum();

  fGpsSpeedRejected = false;
  fMaxAxisVariance = std::max({-1.0, static_cast<double>(varX), static_cast<double>(varY), static_cast<double>(varZ)});

  bool referenceStep = false;
  switch (fMotionType) {
    case A::kTypeStatic:
    case A::kTypeFrozen:
    case A::kTypeInVehicleFrozen:
    case A::kTypeInVehicleStatic: {
      // A long rest in a vehicle, or strong driving evidence, makes earlier stop-and-go
      // meaningless.
      if ((fStaticIntervals >= 10 && fIsVehicular) || fDrivingCount >= 21) fStaticToMovingCount = 0;
      // The x and z sums show that gravity has left the y axis, so the device was tilted. A
      // variance over 0.0049 is a standard deviation over 0.07, so it was shaken.
      const bool movement = std::fabs(sumX) > 0.18f || std::fabs(sumZ) > 0.18f || varX > 0.0049f ||
                            varY > 0.0049f || varZ > 0.0049f;
      if (movement) {
        // setMoving sets fStaticIntervals to 0, so it has to be read first. A rest of fewer than 9
        // intervals counts as stop-and-go; after a longer one its tilt becomes the reference that
        // determineIfMounted compares with.
        if (fStaticIntervals < 9)
          ++fStaticToMovingCount;
        else
          fMountedInfo.staticReferenceTiltAngle = fCurrentTiltAngle;
        setMoving();
        break;
      }
      MountedInfo& mi = fMountedInfo;
      // Resting long at a tilt more than 20 degrees from the reference means the device no longer
      // sits where it was mounted.
      if (mi.staticReferenceTiltAngle >= 0 && mi.isMounted && fStaticIntervals >= 11 &&
          std::fabs(fCurrentTiltAngle - mi.staticReferenceTiltAngle) > 20) {
        mi.mountCandidateIntervals = 0;
        mi.isMounted = false;
      }
      // Keeps the reported tilt current during rest, when no window computes a mean.
      if (!mi.isMounted) mi.meanTiltAngle = fCurrentTiltAngle;
      ++fStaticIntervals;
      // Ten quiet checks in a row are needed for frozen; one check above the limits starts the
      // count again and reports static. The y axis gets the wider limit of 0.025 squared.
      if (varX < fFrozenVarianceThreshold && varZ < fFrozenVarianceThreshold && varY < 0.000625f) {
        ++fFrozenCount;
        if (fFrozenCount >= 10) {
          fMotionType = A::kTypeFrozen;
          fIsMoving = false;
        }
      } else {
        fMotionType = A::kTypeStatic;
        fIsMoving = false;
        fFrozenCount = 0;
      }
      break;
    }
    case A::kTypeMoving:
    case A::kTypeWalking:
    case A::kTypeDriving:
    case A::kTypeCycling:
    case A::kTypeSemiStationary:
    case A::kTypeRunning:
    case A::kTypeMovingCoarse:
    case A::kTypeWalkingSlow:
    case A::kTypeVehicularInHand:
    case A::kTypeDrivingOther:
      referenceStep = true;
      break;
    case A::kTypeUnknown:
      // setMoving leaves no reference, and this much variance is above the limit for building one,
      // so the step below then does nothing but keep it invalid.
      if (varX > 0.0049f || varY > 0.0049f || varZ > 0.0049f) setMoving();
      referenceStep = true;
      break;
    default:
      GXLOG_ERROR("Unexpected default case reached.\n");
      setMoving();
      break;
  }

  // Rest takes two checks. The first finds low variance and builds the rotation from the mean
  // gravity; the second, on rotated samples, confirms it. If the confirmation fails the rotation
  // is discarded and the next check starts over.
  if (referenceStep) {
    if (fReferenceValid) {
      // Tighter than the 0.18 that ends a rest, so a value between the two keeps whichever state
      // holds.
      if (std::fabs(sumX) < 0.1f && std::fabs(sumZ) < 0.1f && varY < 0.0049f) {
        fMotionType = A::kTypeStatic;
        fIsMoving = false;
      } else {
        fReferenceValid = false;
      }
    } else if (varX < 0.001225f && varY < 0.001225f && varZ < 0.001225f) {
      // The rotation takes the mean gravity onto the y axis. A mean exactly
      // on an axis (a denominator of 0) needs a quarter turn, not none: with
      // none the rotated x or z keeps all of gravity and a device lying
      // exactly flat could never be found at rest.
      float m = 0, tilt = 90;
      // The tilt is the angle from the negative z axis. With no z part it is 90 degrees, which the
      // preset value already says.
      if (meanZ != 0) {
        m = std::atan(meanX / meanZ);
        tilt = static_cast<float>(std::atan2(std::sqrt(static_cast<double>(meanX) * meanX +
                                                       static_cast<double>(meanY) * meanY),
                                             -static_cast<double>(meanZ)) *
                                  kRadToDeg);
      } else if (meanX != 0) {
        m = static_cast<float>(M_PI / 2);
      }
      fCurrentTiltAngle = tilt;
      // What is left of x and z after the first turn. The second turn takes it onto y. For a mean
      // of (0.6, 0, 0.8) the first turn gives x = 0 and t = 1, and the quarter turn then gives y =
      // 1 and z = 0.
      const float t = std::sin(m) * meanX + std::cos(m) * meanZ;
      float n = 0;
      if (meanY != 0)
        n = std::atan(t / meanY);
      else if (t != 0)
        n = static_cast<float>(M_PI / 2);
      fReferenceRotation = ReferenceRotation{m, n, std::cos(m), std::sin(m), std::cos(n), std::sin(n)};
      fReferenceValid = true;
    } else {
      fReferenceValid = false;
    }
  }

  if (!fIsMoving && fGpsValid) {
    // The slowest speed the reading allows must contradict the rest: over 1 km/h for static, over
    // 20 for frozen. A reading of 5 with an uncertainty of 2 gives 3, so it moves a static device,
    // but for a frozen one the reading is dropped and flagged for the owner.
    const double d = static_cast<double>(fGpsSpeedKph) - fGpsSpeedUncertaintyKph;
    if (d > (isFrozenType(fMotionType) ? 20.0 : 1.0)) {
      setMoving();
      GXLOG("Generic", kGXLogStatus, "GPS speed overrode a static detection.\n");
    } else if (fGpsSpeedKph > 0) {
      fGpsValid = false;
      fGpsSpeedRejected = true;
    }
  }
}

// Worked out from the current counters at each call, so it can change while the type stays the
// same.
int32_t GXMotionCalc::getMotionTypeConfidence() const {
  double lo = 0;
  const bool gps = gpsLowerBound(lo);
  const bool mounted = fMountedInfo.isMounted;
  switch (fMotionType) {
    case A::kTypeFrozen:
    case A::kTypeInVehicleFrozen:
      return A::kConfidenceHigh;
    case A::kTypeStatic:
    case A::kTypeInVehicleStatic:
      // The check above drops a positive speed that fails to overrule a rest. A reading that
      // survives it says 0 and supports the rest.
      return fGpsValid ? A::kConfidenceHigh : A::kConfidenceMedium;
    case A::kTypeMoving:
    case A::kTypeMovingCoarse:
      if (!fClassificationAvailable) return A::kConfidenceLow;
      return fMaxAxisVariance > 0.049 ? A::kConfidenceHigh
             : fMaxAxisVariance > 0.0147 ? A::kConfidenceMedium
                                         : A::kConfidenceLow;
    case A::kTypeWalking:
      return fWalkingCount > 4 ? A::kConfidenceHigh : fWalkingCount > 2 ? A::kConfidenceMedium : A::kConfidenceLow;
    case A::kTypeDriving:
    case A::kTypeVehicularInHand:
    case A::kTypeDrivingOther: {
      // A lower speed bound over 24 km/h settles it at once. Otherwise mounted kTypeDriving needs
      // 4 counts for high and 3 for medium, and the other cases 7 and 5.
      if (gps && lo > 24) return A::kConfidenceHigh;
      const bool mountedDriving = fMotionType == A::kTypeDriving && mounted;
      if (fDrivingCount > (mountedDriving ? 3 : 6)) return A::kConfidenceHigh;
      if (fDrivingCount > (mountedDriving ? 2 : 4)) return A::kConfidenceMedium;
      return A::kConfidenceLow;
    }
    case A::kTypeSemiStationary:
      return fSemiStationaryCount > 6   ? A::kConfidenceHigh
             : fSemiStationaryCount > 4 ? A::kConfidenceMedium
                                        : A::kConfidenceLow;
    case A::kTypeRunning:
      return fRunningCount > 2 ? A::kConfidenceHigh : fRunningCount > 1 ? A::kConfidenceMedium : A::kConfidenceLow;
    case A::kTypeWalkingSlow:
      // Slow walking stays low up to 10 counts; high also needs more than 3 walking counts.
      if (fWalkingSlowCount >= 11) return fWalkingCount > 3 ? A::kConfidenceHigh : A::kConfidenceMedium;
      return A::kConfidenceLow;
    default:
      return A::kConfidenceLow;
  }
}

// When not mounted this is the confidence in not being mounted: strong shaking, walking or running
// make it high.
int32_t GXMotionCalc::getMountedConfidence() const {
  if (fMountedInfo.isMounted) return fConsecutiveMountedIntervals > 3 ? A::kConfidenceHigh : A::kConfidenceMedium;
  if ((fMotionType == A::kTypeMoving || fMotionType == A::kTypeMovingCoarse) && fMaxAxisVariance > 0.09)
    return A::kConfidenceHigh;
  if (isWalkingOrRunning(fMotionType)) return A::kConfidenceHigh;
  return A::kConfidenceLow;
}

// ---- classification windows ----------------------------------------------------------------------------------------

bool GXMotionCalc::gpsLowerBound(double& lo) const {
  // On false lo keeps the caller's value, so callers must test the result before using it.
  if (!fGpsValid) return false;
  lo = static_cast<double>(fGpsSpeedKph) - fGpsSpeedUncertaintyKph;
  return true;
}

// Runs for each sample but does its main work once per full window. The steps build on each other:
// the history is read by the rules, the label feeds the counters, the counters decide the
// vehicular state, and car-exit detection reads them all.
void GXMotionCalc::manageMotionClassification(double now) {
  if (!fWindowReady) {
    double lo = 0;
    const bool gps = gpsLowerBound(lo);
    // A vehicle that sets off again is first only moving, and the next window takes about 5 s.
    // Strong earlier evidence or a clear GPS speed restores driving without that wait.
    if (fMotionType == A::kTypeMoving && fIsVehicular &&
        (fDrivingCount > 10 || (gps && lo > 24) || (fMountedInfo.isMounted && fDrivingCount >= 6))) {
      fMotionType = A::kTypeDriving;
      GXLOG("Generic", kGXLogStatus, "MCNEW: fast transition to driving. drivingCount,%d\n", fDrivingCount);
    }
    return;
  }
  if (!fIsMoving || fMotionType == A::kTypeUnknown) {
    // A window waits for a moving decision, but not without end: a device
    // that stays undecided would otherwise grow it by every sample.
    if (fRawAccSamples.size() >= kMaxWaitingSamples) clearDataBuffers(false);
    return;
  }
  // Each window handled while moving takes one stop off the count, so only stops that follow
  // closely can add up.
  decrement(fStaticToMovingCount);

  if (!prepareWindow()) fWindowReady = false;

  if (fWindowReady && calcTiltAndFrequencyFeatures()) {
    fFailedWindows = 0;
    updateHistoryDurations(now);
    GXLOG("Generic", kGXLogStatus,
          "MCNEW: HistoryDuration,fLastPoll,%3f,frozen,%.2f,static,%.2f,moving,%.2f,walk,%.2f,run,%.2f,ss,%.2f,"
          "drive,%.2f,driveIH,%.2f,driveOT,%.2f,walkSlow,%.2f\n",
          fLastPoll, duration(A::kTypeFrozen) + duration(A::kTypeInVehicleFrozen),
          duration(A::kTypeStatic) + duration(A::kTypeInVehicleStatic), duration(A::kTypeMoving),
          duration(A::kTypeWalking), duration(A::kTypeRunning), duration(A::kTypeSemiStationary),
          duration(A::kTypeDriving), duration(A::kTypeVehicularInHand), duration(A::kTypeDrivingOther),
          duration(A::kTypeWalkingSlow));
    int label = -1;
    determineTypeOfMotion(now, label);
    updateConfidence(label);
    updateVehicularState();
    if (fCarExitDetectionEnabled) manageCarExitDetection(now);
    logStatus(now);
    fIntervalDone = true;
    // Comes last, since the steps above read the window, and uses the fDoubleUp that car-exit
    // detection has just set.
    clearDataBuffers(fDoubleUp);
  } else {
    clearDataBuffers(false);
    // Counts failures in a row; a good window sets it to 0. The second failure forgets the motion
    // evidence, the third also the mount.
    ++fFailedWindows;
    if (fFailedWindows >= 2) resetMotionTypeDetermination();
    if (fFailedWindows >= 3) {
      fMountedInfo.resetMountedDetermination();
      fConsecutiveMountedIntervals = 0;
    }
  }
}

void GXMotionCalc::logStatus(double now) const {
  if (!GXLogIsEnabled("Generic", kGXLogStatus)) return;
// A macro because exitWord is pasted into the format string, which works only with a literal. The
// two uses differ in that one word, which tells whether a GPS speed was valid.
#define GX_MOTION_CALC_STATUS(exitWord)                                                                          \
  GXLOG("Generic", kGXLogStatus,                                                                                 \
        "MCNEW: TIME,%lf,MotionState,%d,%d,isMounted,%d,%d,tilt,%.1f,%.1f,Speedkph,%.1f,IsVehicular,%d,"          \
        "accMagStd,%.3f,smt,%d," exitWord ",%d,doubleUp,%d,cmi,%d,exitState,%d,cdi,%d\n",                        \
        now, fMotionType, getMotionTypeConfidence(), fMountedInfo.isMounted ? 1 : 0, getMountedConfidence(),       \
        fMountedInfo.meanTiltAngle, fMountedInfo.stdTiltAngle, static_cast<double>(fGpsSpeedKph),                 \
        fIsVehicular ? 1 : 0, fAccMagStd, fStaticToMovingCount, static_cast<int>(fExitCarConfidence),             \
        fDoubleUp ? 1 : 0, fConsecutiveMountedIntervals, fExitState, fDrivingCount)
  if (fGpsValid)
    GX_MOTION_CALC_STATUS("fExitC");
  else
    GX_MOTION_CALC_STATUS("fExitL");
#undef GX_MOTION_CALC_STATUS
}

// Brings the window to 256 samples according to its size n. 256 stays as it is, 257 to 281 loses
// its oldest samples, up to 165 fails as too sparse, and the rest is interpolated. The overlap
// buffers are not touched.
bool GXMotionCalc::prepareWindow() {
  const int64_t n = static_cast<int64_t>(fRawAccSamples.size());
  const int64_t missing = kFFTWindowSize - n;
  if (missing == 0) return true;
  if (missing >= -25 && missing <= -1) {
    GXLOG("Generic", kGXLogStatus, "Just a few too many samples, removing from buffer\n");
    const size_t surplus = static_cast<size_t>(-missing);
    // The dropped vectors go to the spare list for reuse. fSampleTimes keeps its full length,
    // because fHalfWindowIndex counts from its untrimmed start.
    for (size_t i = 0; i < surplus; ++i) fSpareSamples.push_back(std::move(fRawAccSamples[i]));
    fRawAccSamples.erase(fRawAccSamples.begin(), fRawAccSamples.begin() + static_cast<std::ptrdiff_t>(surplus));
    const size_t magSurplus = std::min(surplus, fMagnitudes.size());
    fMagnitudes.erase(fMagnitudes.begin(), fMagnitudes.begin() + static_cast<std::ptrdiff_t>(magSurplus));
    if (fRawAccSamples.size() != static_cast<size_t>(kFFTWindowSize))
      GXLOG_ERROR("MCNEW: Sanity check on fRawAccSamples.size() failed.\n");
    return true;
  }
  if (missing >= 91) {
    // 51 samples in a window mean 50 * 51 / 256, about 10 Hz. Rates between 8 and 12 Hz (41 to 61
    // samples) fail without a message; other sparse rates are logged.
    const float rate = static_cast<float>(fSampleRate * static_cast<double>(n) / kFFTWindowSize);
    if (!(rate > 8.f && rate < 12.f))
      GXLOG("Generic", kGXLogStatus, "MCNEW:Unexpected apparent data rate (Hz) of, %.1lf\n", static_cast<double>(rate));
    return false;
  }
  // 166 to 255 samples, or 282 and more: onto the 50 Hz grid.
  std::vector<double> targets(kFFTWindowSize);
  if (!fSampleTimes.empty())
    for (int k = 0; k < kFFTWindowSize; ++k) targets[static_cast<size_t>(k)] = fSampleTimes.front() + k / fSampleRate;
  std::vector<std::vector<float>> out;
  if (fSampleTimes.empty() || !InterpolateSamples(fSampleTimes, fRawAccSamples, targets, out)) {
    GXLOG_ERROR("MCNEW-Interpolation failed. This Should not have happened.\n");
    return false;
  }
  fRawAccSamples.swap(out);
  recycle(out);
  // The old magnitudes belong to the samples before interpolation, so they are computed again.
  fMagnitudes.clear();
  for (const std::vector<float>& s : fRawAccSamples) {
    float sq = 0;
    for (float v : s) sq += v * v;
    fMagnitudes.emplace_back(std::sqrt(sq), 0.f);
  }
  GXLOG("Generic", kGXLogStatus, "Interpolating fRawAccSamples to fit 256 window\n");
  return true;
}

// Linear interpolation in one forward pass, so both time lists must be ascending. The first output
// is a copy of the first sample, whatever the first target is. On failure out is empty.
bool GXMotionCalc::InterpolateSamples(const std::vector<double>& times, const std::vector<std::vector<float>>& samples,
                                      const std::vector<double>& targetTimes, std::vector<std::vector<float>>& out) {
  out.clear();
  if (times.size() != samples.size()) {
    GXLOG("Generic", kGXLogWarning, "Original samples don't have matching timeline. Interpolation failed.");
    return false;
  }
  if (samples.empty() || targetTimes.empty()) return false;
  out.reserve(targetTimes.size());
  out.push_back(samples.front());
  size_t lo = 0;
  for (size_t k = 1; k < targetTimes.size(); ++k) {
    size_t hi = lo;
    while (hi < times.size() && times[hi] < targetTimes[k]) ++hi;
    if (hi == times.size()) {
      // Targets after the last sample cannot be bracketed. Up to two are filled by repeating the
      // last output; with 256 targets, running out at k = 254 still works and at 253 fails.
      const size_t left = targetTimes.size() - k;
      if (left > 2) {
        GXLOG("Generic", kGXLogStatus, "Can't extrapolate. Interpolation failed at index = %zu\n", k);
        out.clear();
        return false;
      }
      for (; k < targetTimes.size(); ++k) out.push_back(out.back());
      return true;
    }
    // The first sample at or after the target is the upper bracket; the one
    // before it (itself when it is the first) the lower.
    lo = hi > 0 ? hi - 1 : 0;
    const double span = times[hi] - times[lo];
    // Samples at 1.00 and 1.04 s and a target of 1.02 give f = 0.5. Equal times, or a target
    // before the first sample, give a span of 0, and the lower sample is taken without a division.
    const double f = span > 0 ? (targetTimes[k] - times[lo]) / span : 0.0;
    const std::vector<float>& a = samples[lo];
    const std::vector<float>& b = samples[hi];
    std::vector<float> v(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      const float bi = i < b.size() ? b[i] : a[i];
      v[i] = static_cast<float>(a[i] + f * (bi - a[i]));
    }
    out.push_back(std::move(v));
  }
  return true;
}

// Computes the tilt of each sample and its window statistics. It has to run before
// determineIfMounted and computeFeatureVector, which read the results from fMountedInfo.
bool GXMotionCalc::calcTiltAndFrequencyFeatures() {
  if (fRawAccSamples.size() < static_cast<size_t>(kFFTWindowSize)) {
    GXLOG_ERROR("fRawAccSamples did not have the right size: %d\n", static_cast<int>(fRawAccSamples.size()));
    return false;
  }
  // The sizes are all checked before anything is written, so a rejected window leaves fMountedInfo
  // as it was.
  for (int j = 0; j < kFFTWindowSize; ++j) {
    const size_t size = fRawAccSamples[static_cast<size_t>(j)].size();
    if (size != 3) {
      GXLOG_ERROR("fRawAccSamples[%d] is not of size 3, instead it was: %d\n", j, static_cast<int>(size));
      return false;
    }
  }
  MountedInfo& mi = fMountedInfo;
  const bool mounted = mi.isMounted;
  double sum = 0, sumSq = 0, minTilt = 1000, maxTilt = -1000;
  for (int j = 0; j < kFFTWindowSize; ++j) {
    const std::vector<float>& s = fRawAccSamples[static_cast<size_t>(j)];
    const double x = s[0], y = s[1], z = s[2];
    // Angle from the negative z axis, 0 to 180 degrees: (0, 0, -1) gives 0, (0, -1, 0) gives 90
    // and (0, 0, 1) gives 180.
    const double tilt = std::atan2(std::sqrt(x * x + y * y), -z) * kRadToDeg;
    fTiltSamples[static_cast<size_t>(j)] = std::complex<float>(static_cast<float>(tilt), 0.f);
    // These sums run on across windows while the device is not mounted; determineIfMounted looks
    // in them for a tilt that stays steady over several windows.
    if (!mounted) {
      mi.longInterval.tiltSum += tilt;
      mi.longInterval.tiltSumSq += tilt * tilt;
      ++mi.longInterval.numSamples;
    }
    sum += tilt;
    sumSq += tilt * tilt;
    minTilt = std::min(minTilt, tilt);
    maxTilt = std::max(maxTilt, tilt);
  }
  // Read before it is overwritten. Without an earlier mean the change is -1, which passes "less
  // than" tests and fails "greater than" ones.
  const double previous = mi.meanTiltAngle;
  mi.meanTiltAngle = sum / kFFTWindowSize;
  mi.deltaTiltAngle = previous >= 0 ? std::fabs(previous - mi.meanTiltAngle) : -1;
  // Sample variance from the two sums. For nearly constant values rounding can make it slightly
  // negative, which would turn the root into NaN.
  const double radicand = (kFFTWindowSize * sumSq - sum * sum) / (kFFTWindowSize * (kFFTWindowSize - 1.0));
  mi.stdTiltAngle = radicand < 0 ? 0 : std::sqrt(radicand);
  mi.maxTiltAngle = maxTilt;
  mi.minTiltAngle = minTilt;
  return true;
}

bool GXMotionCalc::transform(std::complex<float>* data, const char* failure) {
  const FftResult result = fftInPlace(data, kFFTWindowSize, false);
  switch (result) {
    case FftResult::kOk:
      return true;
    case FftResult::kNullArray:
      GXLOG_ERROR("NULL array unexpected.");
      break;
    case FftResult::kConfiguration:
      GXLOG_ERROR("FFT configuration failed.");
      break;
    case FftResult::kScratch:
      // Memory is short: the window fails, and the log hears of it once a minute at most.
      ++fScratchFailures;
      // A negative time means nothing was reported yet. A clock that stepped back also counts as
      // due, or reports would stop until it caught up.
      if (fLastScratchReportTime < 0 || fNow - fLastScratchReportTime >= 60 || fNow < fLastScratchReportTime) {
        GXLOG_ERROR("FFT scratch buffer could not be allocated; %u windows failed so far.\n", fScratchFailures);
        fLastScratchReportTime = fNow;
      }
      break;
  }
  GXLOG_ERROR("%s", failure);
  return false;
}

// Fills the 30 values that the tiers take as their query: 0 to 4 from the time domain, 5 to 19
// from the magnitude spectrum, 20 to 29 from the tilt spectrum. The position is the meaning, so
// the order must not change without new models. Both transforms overwrite their input, so this can
// run once per window.
bool GXMotionCalc::computeFeatureVector() {
  fFeatureVector.assign(kNumFeatures, 0.0);
  if (fMagnitudes.size() < static_cast<size_t>(kFFTWindowSize) ||
      fTiltSamples.size() < static_cast<size_t>(kFFTWindowSize)) {
    GXLOG_ERROR("Mag FFT failed.\n");
    return false;
  }
  double minMag = 100, maxMag = -100, sum = 0, sumSq = 0;
  for (int j = 0; j < kFFTWindowSize; ++j) {
    const double a = fMagnitudes[static_cast<size_t>(j)].real();
    minMag = std::min(minMag, a);
    maxMag = std::max(maxMag, a);
    sum += a;
    sumSq += a * a;
  }
  const double radicand = (kFFTWindowSize * sumSq - sum * sum) / (kFFTWindowSize * (kFFTWindowSize - 1.0));
  fAccMagStd = radicand < 0 ? 0 : std::sqrt(radicand);
  const double mean = sum / kFFTWindowSize;
  int crossings = 0;
  for (int j = 1; j < kFFTWindowSize; ++j) {
    const double before = fMagnitudes[static_cast<size_t>(j - 1)].real() - mean;
    const double d = fMagnitudes[static_cast<size_t>(j)].real() - mean;
    // A value exactly on the mean ends a crossing but does not start one, so -1, 0, 1 counts once
    // and not twice.
    if ((before < 0 && d >= 0) || (before > 0 && d <= 0)) ++crossings;
  }
  fFeatureVector[0] = fAccMagStd;
  fFeatureVector[1] = maxMag - minMag;
  fFeatureVector[2] = crossings;
  fFeatureVector[3] = fMountedInfo.stdTiltAngle;
  fFeatureVector[4] = fMountedInfo.maxTiltAngle - fMountedInfo.minTiltAngle;

  double areas[127];
  // From here on fMagnitudes holds the spectrum; the time-domain values above had to be taken
  // first.
  if (!transform(fMagnitudes.data(), "Mag FFT failed.\n")) return false;
  bandAreas(fMagnitudes.data(), fSampleRate, areas);
  // Eleven bands of three areas, each about 0.59 Hz wide. The wider bands after them share their
  // border areas: 32, 45, 60 and 76 each go into two sums.
  for (int j = 0; j <= 10; ++j) fFeatureVector[static_cast<size_t>(5 + j)] = 10000 * bandSum(areas, 3 * j, 3 * j + 2);
  fFeatureVector[16] = 10000 * bandSum(areas, 32, 45);
  fFeatureVector[17] = 10000 * bandSum(areas, 45, 60);
  fFeatureVector[18] = 10000 * bandSum(areas, 60, 76);
  fFeatureVector[19] = 10000 * bandSum(areas, 76, 126);

  if (!transform(fTiltSamples.data(), "Tilt FFT failed.\n")) return false;
  bandAreas(fTiltSamples.data(), fSampleRate, areas);
  // Eight bands of four areas, then two wide ones that share area 45. Unlike the magnitude bands
  // these are not multiplied by 10000.
  for (int j = 0; j <= 7; ++j) fFeatureVector[static_cast<size_t>(20 + j)] = bandSum(areas, 4 * j, 4 * j + 3);
  fFeatureVector[28] = bandSum(areas, 32, 45);
  fFeatureVector[29] = bandSum(areas, 45, 126);
  // Finite samples can still overflow on the way (squares of huge values):
  // such a window is no query for the filters.
  for (double f : fFeatureVector) {
    if (!std::isfinite(f)) {
      GXLOG_ERROR("Feature vector is not finite.\n");
      return false;
    }
  }
  return true;
}

// For any length n, and logging each failure at once without counting windows. A forward and then
// an inverse call return n times the input: 1, 0, 0, 0 becomes 4, 0, 0, 0.
bool GXMotionCalc::_static_fft_inplace_common(std::complex<float>* array, uint32_t n, bool inverse) {
  switch (fftInPlace(array, n, inverse)) {
    case FftResult::kOk:
      return true;
    case FftResult::kNullArray:
      GXLOG_ERROR("NULL array unexpected.");
      return false;
    case FftResult::kConfiguration:
      GXLOG_ERROR("FFT configuration failed.");
      return false;
    case FftResult::kScratch:
      GXLOG_ERROR("FFT scratch buffer could not be allocated.");
      return false;
  }
  return false;
}

// ---- type determination ----------------------------------------------------------------------------------------------

int32_t GXMotionCalc::classificationLabelToMotionType(int label) const {
  // Goes through the class name, so the order of classes in the model files does not matter. A
  // label outside the list, -1 included, logs an error and counts as moving.
  const std::vector<std::string>& names = fTieredClassifier->classNames();
  if (label >= 0 && static_cast<size_t>(label) < names.size()) {
    for (const LabelType& lt : kLabelTypes)
      if (names[static_cast<size_t>(label)] == lt.name) return lt.type;
  }
  GXLOG_ERROR("Unknown classification label.");
  return A::kTypeMoving;
}

int GXMotionCalc::motionTypeToClassificationLabel(int32_t type) const {
  // Moving is the absence of a class, so it has no label and is not an error. A type the table
  // lacks, such as kTypeCycling, is logged and also gives -1.
  if (type == A::kTypeMoving) return -1;
  for (const LabelType& lt : kLabelTypes)
    if (lt.type == type) return fTieredClassifier->getClassLabel(lt.name);
  GXLOG_ERROR("Unknown motion type to convert to classification label\n");
  return -1;
}

// Pushes the classifier toward a type for later windows; types without a label are skipped. The
// rules here use 0.85 when they overrule the type and mostly 0.55 when they only support or keep
// one.
void GXMotionCalc::bias(int32_t type, double weight, double now) {
  const int label = motionTypeToClassificationLabel(type);
  if (label >= 0) fTieredClassifier->setClassificationBias(label, now, weight);
}

void GXMotionCalc::resetClassifier() { fTieredClassifier->reset(); }

double GXMotionCalc::marginScaledProb(int label) const {
  // With no label the probability is 0, so each test for strong evidence fails.
  if (label < 0) return 0;
  return fTieredClassifier->getMarginScaledProbForClass(label);
}

// Order of authority: the classifier proposes, GPS speed may change the type, and the ad hoc rules
// have the last word. label has to follow each change of type, because updateConfidence looks up
// its probability.
void GXMotionCalc::determineTypeOfMotion(double now, int& label) {
  label = -1;
  // Kept because determineIfMounted may change it; the later rules need to know whether the mount
  // was lost in this very window.
  const bool wasMounted = fMountedInfo.isMounted;
  determineIfMounted();
  int32_t topChoice = A::kTypeMoving;

  if (!computeFeatureVector()) {
    GXLOG_ERROR("MCNEW: computeFeatureVector returned false\n");
    fMotionType = A::kTypeMoving;
  } else if (!fClassificationAvailable) {
    // No usable tiers: the window says only that the device moves.
    fMotionType = A::kTypeMoving;
    fPreviousMotionType = A::kTypeMoving;
    fLastClassificationTime = now;
    return;
  } else {
    // Many short stops or seven unclear windows suggest a device being handled. The stop count
    // starts again afterwards, so the same stops do not bias twice.
    if ((fStaticToMovingCount > 6 || fUnclearCount >= 7) && !fMountedInfo.isMounted && !fIsVehicular) {
      bias(A::kTypeSemiStationary, 0.85, now);
      GXLOG("Generic", kGXLogStatus, "MCNEW:biasing towards SS. smt,%d,unclear,%d\n", fStaticToMovingCount,
            fUnclearCount);
      fStaticToMovingCount = 0;
    }
    label = fTieredClassifier->classify(fFeatureVector, now);
    fMotionType = classificationLabelToMotionType(label);
    const bool unclear = fTieredClassifier->unclear();
    // The GPS rules may have changed the type, and the old label would then fetch the probability
    // of another class.
    if (GPSAidedMotionState(unclear, now)) label = motionTypeToClassificationLabel(fMotionType);

    const std::vector<double>& probabilities = fTieredClassifier->classProbabilities();
    double probability = -1;
    if (fMotionType != A::kTypeMoving && label >= 0 && static_cast<size_t>(label) < probabilities.size())
      probability = probabilities[static_cast<size_t>(label)];
    topChoice = fMotionType;
    // The classifier was clear but chose no motion class. The best ranked class is kept as
    // topChoice, which adhocOverrides uses to hold on to driving.
    if (!unclear && fMotionType == A::kTypeMoving) {
      std::vector<std::pair<double, int>> sorted;
      fTieredClassifier->getSortedProbabilities(sorted);
      if (!sorted.empty()) {
        topChoice = classificationLabelToMotionType(sorted[0].second);
        probability = sorted[0].first;
      }
    }
    GXLOG("Generic", kGXLogStatus, "MCNEW: tieredClassifier,TIME,%lf,motionState,%d,topChoice,%d,prob,%.3f,margin,%.10f.\n",
          now, fMotionType, topChoice, probability, fTieredClassifier->margin());
  }

  int32_t previous = fPreviousMotionType;
  // After two minutes without a classified window the earlier type says nothing about this one, so
  // the transition rules start from moving.
  if (now - fLastClassificationTime > 120) {
    previous = A::kTypeMoving;
    fPreviousMotionType = A::kTypeMoving;
  }
  adhocOverrides(wasMounted, previous, topChoice, now, label);
  // Stores the type after the overrides. When the transition rule has reported moving, the next
  // window therefore sees moving as its predecessor and may report the new type.
  fPreviousMotionType = fMotionType;
  fLastClassificationTime = now;
}

// Compares the type with the speed and returns whether it changed the type or biased the
// classifier. Lower speed bounds are used for most rules, so an uncertain reading triggers less.
bool GXMotionCalc::GPSAidedMotionState(bool unclear, double now) {
  if (!fGpsValid) return false;
  GXLOG("Generic", kGXLogStatus, "MCNEW: GPSAiding is on.\n");
  const double s = fGpsSpeedKph;
  const double lo = s - fGpsSpeedUncertaintyKph;
  const int32_t from = fMotionType;
  const int32_t t = fMotionType;
  bool done = false;
  // set overrules the type and biases strongly; biasOnly leaves the type and supports a class for
  // later windows.
  auto set = [&](int32_t type) {
    bias(type, 0.85, now);
    fMotionType = type;
    done = true;
  };
  auto biasOnly = [&](int32_t type) {
    bias(type, 0.55, now);
    done = true;
  };
  const bool aboard = fMountedInfo.isPluggedIn || fMountedInfo.isMounted || fIsVehicular;
  // The ranges leave holes on purpose of their bounds: 10 km/h with an uncertainty of 3.6 has a
  // lower bound of 6.4, too fast for the walking rule and too slow for the next, so nothing
  // happens. This first rule needs a sign of a vehicle and looks at the plain speed.
  if (((t == A::kTypeMoving && !unclear) || t == A::kTypeWalking || isSsOrWalkingSlow(t)) && aboard && s > 18) {
    set(A::kTypeVehicularInHand);
  } else if (lo >= 3.2 && s <= 8) {
    if (A::isTypeWalking(t)) biasOnly(A::kTypeWalking);
  } else if (lo > 8 && lo < 24) {
    if (isSsOrWalkingSlow(t) || (t == A::kTypeWalking && fIsVehicular)) {
      set(A::kTypeVehicularInHand);
    } else if (t == A::kTypeMoving && !unclear) {
      // No class was good enough, so the ranking decides. Walking in first place at this speed is
      // taken as a hint of running if running, semi-stationary or slow walking comes second.
      std::vector<std::pair<double, int>> sorted;
      fTieredClassifier->getSortedProbabilities(sorted);
      if (!sorted.empty()) {
        const int32_t top = classificationLabelToMotionType(sorted[0].second);
        const int32_t second = sorted.size() > 1 ? classificationLabelToMotionType(sorted[1].second) : A::kTypeUnknown;
        if (isSsOrWalkingSlow(top))
          set(A::kTypeVehicularInHand);
        else if (top == A::kTypeRunning || A::isTypeDriving(top))
          biasOnly(top);
        else if (top == A::kTypeWalking && (isSsOrWalkingSlow(second) || second == A::kTypeRunning))
          biasOnly(A::kTypeRunning);
      }
    }
  } else if (lo > 45 || (lo > 24 && t != A::kTypeRunning)) {
    if (A::isTypeDriving(t))
      biasOnly(t);
    else if (isSsOrWalkingSlow(t))
      set(A::kTypeVehicularInHand);
    else
      set(A::kTypeDriving);
  }
  if (!done) return false;
  // A speed that confirms driving cancels the suspicion that the user has left the car.
  if (fExitCarConfidence != 0 && A::isTypeDriving(fMotionType)) fExitCarConfidence = 0;
  GXLOG("Generic", kGXLogStatus, "MCNEW: GPS-speed aided classification,speed,%.3f,from,%d,to,%d\n", lo, from,
        fMotionType);
  return true;
}

// Turns one classified window into counter changes. A type raises its own counter only when its
// scaled probability is over 0.7, but it clears or lowers rival counters either way, so a high
// count means repeated, hardly contradicted evidence.
void GXMotionCalc::updateConfidence(int label) {
  const int32_t t = fMotionType;
  if (A::isTypeStatic(t)) return;
  const double p = t == A::kTypeMoving ? 0 : marginScaledProb(label);
  const bool high = p > 0.7;
  auto exitEvidence = [&] {
    // Adds only to a suspicion that already exists. The first count comes from
    // detectExitConditionFMC while the state is still vehicular.
    if (!fIsVehicular && fExitCarConfidence != 0) ++fExitCarConfidence;
  };
  switch (t) {
    case A::kTypeMoving:
      ++fUnclearCount;
      if (!fIsVehicular && fExitCarConfidence != 0 && fUnclearCount % 3 == 0) ++fExitCarConfidence;
      fWalkingSlowCount = 0;
      // An unclear window takes one from the counters instead of clearing them, so a single bad
      // window does not undo a walk or a drive.
      decrement(fWalkingCount);
      decrement(fDrivingCount);
      decrement(fRunningCount);
      break;
    case A::kTypeWalking:
      if (high) {
        ++fWalkingCount;
        decrement(fWalkingSlowCount);
        exitEvidence();
      }
      fRunningCount = fDrivingCount = fSemiStationaryCount = fUnclearCount = 0;
      break;
    case A::kTypeDriving:
    case A::kTypeVehicularInHand:
    case A::kTypeDrivingOther: {
      double lo = 0;
      if (gpsLowerBound(lo) && lo > 24) {
        // Twenty counts at once pass the limits of 10 and 16 that other rules set for a firm
        // drive.
        fDrivingCount += 20;
        fSemiStationaryCount = 0;
        fExitCarConfidence = 0;
        fDoubleUp = false;
      } else if (high && (t != A::kTypeDriving || fMountedInfo.isMounted ||
                          (fAccMagStd < 0.13 && fMountedInfo.stdTiltAngle < 24) ||
                          (!fIsVehicular && fExitCarConfidence != 0 && fMountedInfo.deltaTiltAngle < 3))) {
        ++fDrivingCount;
        // Each second driving count removes one count of exit suspicion. When the last is gone the
        // drive is taken as confirmed and gets ten more.
        if (!fIsVehicular && fDrivingCount % 2 == 0 && fExitCarConfidence != 0) {
          --fExitCarConfidence;
          if (fExitCarConfidence == 0) fDrivingCount += 10;
        }
        if (fSemiStationaryCount < 3)
          fSemiStationaryCount = 0;
        else
          --fSemiStationaryCount;
      }
      fRunningCount = fWalkingCount = fWalkingSlowCount = fUnclearCount = 0;
      break;
    }
    case A::kTypeSemiStationary:
      if (high) {
        ++fSemiStationaryCount;
        if (!fIsVehicular && fSemiStationaryCount % 2 == 0) exitEvidence();
      }
      fUnclearCount = fRunningCount = fWalkingCount = fWalkingSlowCount = 0;
      if (fIsVehicular)
        decrement(fDrivingCount);
      else
        fDrivingCount = 0;
      break;
    case A::kTypeRunning:
      if (high) {
        ++fRunningCount;
        exitEvidence();
      }
      fDrivingCount = fSemiStationaryCount = fWalkingCount = fWalkingSlowCount = fUnclearCount = 0;
      break;
    case A::kTypeWalkingSlow:
      // Slow walking is easily confused, so it needs 0.9 by itself, or over 0.7 with some walking
      // already counted.
      if (p >= 0.9 || (high && fWalkingCount > 0)) {
        ++fWalkingSlowCount;
        exitEvidence();
        GXLOG("Generic", kGXLogStatus, "MCNEW: Incrementing slowWalking count.\n");
      }
      // Past 10 counts slow walking displaces the other types, and each second count also
      // strengthens an existing walking count.
      if (fWalkingSlowCount > 10) {
        fRunningCount = fDrivingCount = fSemiStationaryCount = 0;
        if (fWalkingCount > 0 && fWalkingSlowCount % 2 == 0) ++fWalkingCount;
      }
      decrement(fUnclearCount);
      break;
    default:
      break;
  }
  // fExitState is still the result of the previous window here. With the evidence cleared,
  // manageCarExitDetection falls back to no detection, so a detected exit lasts for one classified
  // window.
  if (fExitState == A::kExitDetected) {
    fExitCarConfidence = 0;
    fDoubleUp = false;
    GXLOG("Generic", kGXLogStatus, "MCNEW: resetting exitConfidence.\n");
  }
  if (fMountedInfo.isMounted)
    ++fConsecutiveMountedIntervals;
  else
    fConsecutiveMountedIntervals = 0;
}

void GXMotionCalc::updateVehicularState() {
  const int32_t t = fMotionType;
  // Entering needs driving of at least medium confidence, so one window of driving without GPS
  // support is not enough.
  if (A::isTypeDriving(t) && getMotionTypeConfidence() >= A::kConfidenceMedium) {
    fIsVehicular = true;
  } else if (isWalkingOrRunning(t)) {
    fMountedInfo.mountCandidateIntervals = 0;
    fMountedInfo.isMounted = false;
    fIsVehicular = false;
    fDrivingCount = 0;
  } else if (t == A::kTypeSemiStationary && fSemiStationaryCount >= 11) {
    fIsVehicular = false;
  }
  if (fIsVehicular) {
    const int32_t m = fMountedInfo.isMounted ? 1 : 0;
    // A mount doubles the patience: more than 3 unclear or 2 slow walking windows end the
    // vehicular state without one, more than 6 or 4 with one.
    if (fUnclearCount > 3 * (m + 1) || fWalkingSlowCount > 2 * (m + 1) || fDrivingCount == 0) fIsVehicular = false;
  }
}

// Rebuilt from the whole history each time. Twenty walking entries at 0.5 s make 10 s of walking.
// Types without a table index, such as kTypeUnknown, are left out.
void GXMotionCalc::updateHistoryDurations(double now) {
  fHistoryDurationTime = now;
  std::fill(std::begin(fHistoryDuration), std::end(fHistoryDuration), 0.0);
  for (int type : fTypeHistory.getSamples()) {
    const int32_t index = A::activityTypeToIndex(type);
    if (index >= 0 && index < A::kTableSize) fHistoryDuration[index] += 0.5;
  }
}

double GXMotionCalc::duration(int32_t type) const {
  const int32_t index = A::activityTypeToIndex(type);
  return index >= 0 && index < A::kTableSize ? fHistoryDuration[index] : 0.0;
}

// Closes the window. With keepOverlap the second half becomes the start of the next window;
// otherwise all samples go.
void GXMotionCalc::clearDataBuffers(bool keepOverlap) {
  if (keepOverlap) {
    if (!fOverlapAccSamples.empty()) {
      fRawAccSamples.swap(fOverlapAccSamples);
      // After the swap this buffer holds the finished window, whose vectors go to the spare list.
      recycle(fOverlapAccSamples);
      fMagnitudes.swap(fOverlapMagnitudes);
      // Cuts the times to match the kept samples: with 258 samples and a half index of 128, 130
      // remain in both lists.
      const size_t half = std::min(fSampleTimes.size(), static_cast<size_t>(std::max(fHalfWindowIndex, 0)));
      fSampleTimes.erase(fSampleTimes.begin(), fSampleTimes.begin() + static_cast<std::ptrdiff_t>(half));
      GXLOG("Generic", kGXLogStatus, "MCNEW: doubleUpWindow after erase, size,%zu,size2,%zu\n", fSampleTimes.size(),
            fRawAccSamples.size());
      fOverlapMagnitudes.clear();
    }
  } else {
    recycle(fRawAccSamples);
    recycle(fOverlapAccSamples);
    fSampleTimes.clear();
    fMagnitudes.clear();
    fOverlapMagnitudes.clear();
  }
  // -1 makes the next sample set a new window end.
  fWindowEndTime = -1;
  fWindowReady = false;
  fFeatureVector.clear();
}

// Window samples are three-float vectors; those of closed windows are kept
// and refilled, so that steady operation allocates none per sample.
std::vector<float> GXMotionCalc::takeSample(float x, float y, float z) {
  if (fSpareSamples.empty()) return {x, y, z};
  std::vector<float> v = std::move(fSpareSamples.back());
  fSpareSamples.pop_back();
  v.assign({x, y, z});
  return v;
}

void GXMotionCalc::recycle(std::vector<std::vector<float>>& samples) {
  // Moves the vectors together with their storage, so takeSample can refill them without
  // allocating.
  for (std::vector<float>& v : samples) fSpareSamples.push_back(std::move(v));
  samples.clear();
}

// ---- resets ----------------------------------------------------------------------------------------------------------

void GXMotionCalc::resetMovingOrStatic() {
  GXLOG("Generic", kGXLogStatus, "resetting moving vs. not-moving\n");
  fAccBuffers.reset();
  // Starting the count at 0 puts the next check a full buffer of new samples away.
  fSampleCount = 0;
  fMotionType = A::kTypeUnknown;
  fReferenceValid = false;
}

void GXMotionCalc::resetMotionTypeDetermination() {
  GXLOG("Generic", kGXLogStatus, "resetting motion determination\n");
  clearDataBuffers(false);
  // The vehicular flag is cleared below, so rest inside a vehicle becomes plain rest. Other types
  // fall back to what the last check said about movement.
  switch (fMotionType) {
    case A::kTypeInVehicleStatic:
      fMotionType = A::kTypeStatic;
      break;
    case A::kTypeInVehicleFrozen:
      fMotionType = A::kTypeFrozen;
      break;
    case A::kTypeFrozen:
    case A::kTypeStatic:
      break;
    default:
      fMotionType = fIsMoving ? A::kTypeMoving : A::kTypeUnknown;
      break;
  }
  fIsVehicular = false;
  fSemiStationaryCount = fWalkingCount = fWalkingSlowCount = fRunningCount = fDrivingCount = 0;
  fDrivingOverrideCount = 0;
  fUnclearCount = fStaticToMovingCount = 0;
  resetClassifier();
}

// resetMovingOrStatic goes first: it sets the type to unknown, from which the second reset then
// chooses by fIsMoving. The plugged-in flag survives.
void GXMotionCalc::reset() {
  resetMovingOrStatic();
  resetMotionTypeDetermination();
  fMountedInfo.resetMountedDetermination();
  fExitState = 0;
  fLastIntervalSampleTime = -1;
  fLastClassificationTime = -1;
  fPreviousMotionType = A::kTypeMoving;
  fDoubleUp = false;
  fHistoryDurationTime = -1;
}

// ---- owner interface -------------------------------------------------------------------------------------------------

GXMotionCalc::State GXMotionCalc::getMotionState() const {
  State s;
  s.type = fMotionType;
  s.confidence = getMotionTypeConfidence();
  s.mounted = fMountedInfo.isMounted ? 1 : 0;
  s.mountedConfidence = getMountedConfidence();
  s.tilt = static_cast<float>(fMountedInfo.meanTiltAngle);
  s.exitState = fExitState;
  const double estimated = static_cast<float>(fEstimatedExitTime);
  // An exit time is given only from the preheat state on.
  s.estimatedExitTime = fExitState >= 1 && estimated > 0 ? estimated : -1;
  return s;
}

void GXMotionCalc::setGpsSpeed(double speed, double speedAccuracy, double time) {
  // Takes metres per second. 5 with an accuracy of 1 becomes 18 and 3.6 km/h, a lower bound of
  // 14.4. A negative speed, an accuracy of 4 or more, or a NaN in either fails the test and also
  // discards the previous reading.
  if (!fGpsDisabled && speed >= 0 && speedAccuracy < 4) {
    fGpsValid = true;
    fGpsSpeedKph = static_cast<float>(3.6 * speed);
    fGpsSpeedUncertaintyKph = static_cast<float>(3.6 * speedAccuracy);
    fGpsTime = time;
  } else {
    fGpsValid = false;
    fGpsSpeedKph = -1;
    fGpsSpeedUncertaintyKph = 0;
    fGpsTime = -1;
  }
}

// Reading clears the flag, and so does the next moving or static check, so the owner has to ask in
// between.
bool GXMotionCalc::consumeGpsSpeedRejected() {
  const bool rejected = fGpsSpeedRejected;
  fGpsSpeedRejected = false;
  return rejected;
}

void GXMotionCalc::getClassNames(std::vector<std::string>& names) const { names = fTieredClassifier->classNames(); }

// ---- mount, ad hoc and car-exit rules ----------------------------------------------------------------------------

bool GXMotionCalc::inCarMountPattern() const {
  // A device held close to upright and steady from window to window, which the overrides take as a
  // reason to keep driving for longer.
  const MountedInfo& mi = fMountedInfo;
  return mi.isMounted && mi.meanTiltAngle > 70 && mi.meanTiltAngle < 125 && mi.stdTiltAngle < 13 &&
         mi.deltaTiltAngle < 12;
}

// Finds a mount in two ways: the tilt matches that of the last long rest for a few windows, or it
// stays steady over several windows without such a reference. A mounted device is only checked for
// signs of removal. A tilt under 25 degrees outside a vehicle is a device lying flat, not mounted.
void GXMotionCalc::determineIfMounted() {
  MountedInfo& mi = fMountedInfo;
  double& r = mi.staticReferenceTiltAngle;
  const int plugged = mi.isPluggedIn ? 1 : 0;
  auto clearMount = [&] {
    mi.mountCandidateIntervals = 0;
    mi.isMounted = false;
  };
  bool unmounted = false;
  if (r >= 0) {
    if (!fIsVehicular && r < 25) {
      r = -1;
      clearMount();
      unmounted = true;
    } else if (mi.stdTiltAngle == 0) {
      GXLOG_ERROR("std(tilt)==0, Unexpected\n");
      clearMount();
      unmounted = true;
    } else if (std::fabs(mi.meanTiltAngle - r) < 15 + 5 * plugged && mi.stdTiltAngle < 13 + 2 * plugged &&
               !(!fIsVehicular && mi.isMounted && mi.meanTiltAngle < 25)) {
      mi.numberOfConsecutiveUnmountedIntervals = 0;
      const int32_t before = mi.mountCandidateIntervals++;
      // The third matching window mounts. Overlapping windows share half their samples, so four
      // are needed then; when plugged in, the first is enough.
      if (plugged != 0 || before >= (fDoubleUp ? 3 : 2)) mi.isMounted = true;
    }
  }
  if (!unmounted && mi.isMounted) {
    mi.resetLongInterval();
    // A sudden turn of over 20 degrees or a very unsteady tilt means that the device was taken
    // out.
    if (mi.deltaTiltAngle > 20) {
      GXLOG("Generic", kGXLogStatus, "dismounting,meanTiltAngle,%.1lf, deltaTiltAngle,%.1lf, threshold,%.1lf\n",
            mi.meanTiltAngle, mi.deltaTiltAngle, 20.0);
      clearMount();
    } else if (mi.stdTiltAngle > 24) {
      GXLOG("Generic", kGXLogStatus, "dismounting,stdTiltAngle,%.1lf,threshold,%.1lf\n", mi.stdTiltAngle, 24.0);
      clearMount();
    }
    return;
  }

  // The old value is tested, so the reference goes in the 41st window in a row without a match. A
  // stale tilt must not mount the device much later.
  if (mi.numberOfConsecutiveUnmountedIntervals++ >= 40 && r >= 0) {
    GXLOG("Generic", kGXLogStatus,
          "resetting staticReferenceTiltAngle,too many intervals without mounting,"
          "numberOfConsecutiveUnmountedIntervals,%d\n",
          mi.numberOfConsecutiveUnmountedIntervals);
    r = -1;
    mi.mountCandidateIntervals = 0;
  }
  MountedInfo::LongInterval& li = mi.longInterval;
  const double n = li.numSamples;
  if (li.numSamples < 2) return;
  const double v = (n * li.tiltSumSq - li.tiltSum * li.tiltSum) / (n * (n - 1));
  // A variance of 0 or less cannot give a usable deviation, so collecting starts again.
  if (v <= 0) {
    GXLOG_ERROR("fMountedInfo.longInterval.stdLongIntervalTilt <= 0. sqrt not possible\n");
    mi.resetLongInterval();
    return;
  }
  li.stdLongIntervalTilt = std::sqrt(v);
  if (li.count == 0) li.startMeanTilt = mi.meanTiltAngle;
  const int32_t before = li.count++;
  // Too much spread, or a drift of over 15 degrees since the first window of the run, starts a new
  // run.
  if (li.stdLongIntervalTilt > 13 + 2 * plugged || std::fabs(mi.meanTiltAngle - li.startMeanTilt) > 15) {
    mi.resetLongInterval();
    return;
  }
  // The sixth steady window mounts, or the third when plugged in. Its tilt then becomes the
  // reference for the first way.
  if (before >= (plugged != 0 ? 2 : 5)) {
    li.meanLongIntervalTilt = li.tiltSum / n;
    if (!fIsVehicular && li.meanLongIntervalTilt < 25) {
      mi.resetLongInterval();
      r = -1;
      mi.mountCandidateIntervals = 0;
    } else {
      mi.isMounted = true;
      r = mi.meanTiltAngle;
    }
  }
}

// Corrects the type with context the classifier lacks. In a vehicle the rules hold on to driving
// for a while; outside one they doubt driving in the hand and help running. Each rule that changes
// the type also biases or resets the classifier or updates the label, so that later steps agree
// with it.
void GXMotionCalc::adhocOverrides(bool wasMounted, int32_t previousType, int32_t topChoice, double now, int& label) {
  MountedInfo& mi = fMountedInfo;
  int32_t& t = fMotionType;
  const int32_t entry = t;
  // The probability of the type as it came in; the rules below keep using it after they have
  // changed the type.
  const double p = t == A::kTypeMoving ? 0 : marginScaledProb(label);
  const bool previousDriving = A::isTypeDriving(previousType);

  if (fIsVehicular) {
    fVehicularInHandOverrideCount = 0;
    if (A::isTypeDriving(t)) decrement(fDrivingOverrideCount);
    const bool pattern = inCarMountPattern();
    bool overridden = false;
    if (t == A::kTypeWalking && previousDriving) {
      // A long mounted device that seems to walk right after driving is probably still in the car.
      // The override is limited to 3 uses, 5 in the mount pattern, and each costs a driving count,
      // so real walking gets through.
      if (wasMounted && mi.isMounted && mi.mountCandidateIntervals >= 6 &&
          fDrivingOverrideCount < (pattern ? 5u : 3u) && (p < 0.6 || fDrivingCount >= 16)) {
        t = previousType;
        resetClassifier();
        ++fDrivingOverrideCount;
        decrement(fDrivingCount);
        GXLOG("Generic", kGXLogStatus, "MCNEW: low prob walking is overriden by driving. DrivingInterval,%d\n",
              fDrivingCount);
        overridden = true;
      } else {
        fDrivingOverrideCount = 0;
      }
    } else if (isSsOrWalkingSlow(t) && previousDriving) {
      if (wasMounted && mi.isMounted && fDrivingOverrideCount < (pattern ? 6u : 4u) &&
          mi.mountCandidateIntervals >= 6 && fDrivingCount >= 16) {
        // Slow walking only gets a push toward the vehicle class, while semi-stationary clears the
        // classifier's state.
        if (t == A::kTypeWalkingSlow)
          bias(A::kTypeVehicularInHand, 0.55, now);
        else
          resetClassifier();
        t = A::kTypeVehicularInHand;
        ++fDrivingOverrideCount;
        decrement(fDrivingCount);
        GXLOG("Generic", kGXLogStatus, "MCNEW: walkingSlow is overriden by VehicularInHand. DrivingInterval,%d\n",
              fDrivingCount);
        overridden = true;
      } else {
        fDrivingOverrideCount = 0;
      }
    } else if (t == A::kTypeMoving && ((wasMounted && mi.isMounted) || A::isTypeDriving(topChoice)) &&
               previousDriving) {
      t = previousType;
      bias(previousType, 0.55, now);
      // Holding on costs two driving counts, 8 becoming 6 and anything below 3 becoming 0. A drive
      // without new evidence therefore runs out, and updateVehicularState ends it at 0.
      fDrivingCount = fDrivingCount < 3 ? 0 : fDrivingCount - 2;
      ++fUnclearCount;
      GXLOG("Generic", kGXLogStatus,
            "MCNEW: driving hysteresis kicked in to maintain driving state. DrivingIntervals,%d\n", fDrivingCount);
      overridden = true;
    }
    // Has to run before the label is derived, because it may take an override back.
    if (fCarExitDetectionEnabled) detectExitConditionFMC(wasMounted, previousType, p, overridden, entry);
    label = motionTypeToClassificationLabel(t);
  } else {
    if (isWalkingOrRunning(t) || (p > 0.7 && isSsOrWalkingSlow(t))) fVehicularInHandOverrideCount = 0;
    if (t == A::kTypeVehicularInHand) {
      bool g = false;
      double lo = 0;
      const bool gps = gpsLowerBound(lo);
      if (!(gps && lo >= 8)) {
        // Even the highest speed the reading allows is slow, so driving is doubted whatever the
        // classifier's probability.
        if (gps) g = static_cast<double>(fGpsSpeedKph) + fGpsSpeedUncertaintyKph <= 9.6;
        if ((g || p < 0.725) && fVehicularInHandOverrideCount < 5) {
          const double pedestrian = duration(A::kTypeWalking) + duration(A::kTypeRunning) +
                                    duration(A::kTypeSemiStationary) + duration(A::kTypeMoving);
          const double still = duration(A::kTypeFrozen) + duration(A::kTypeStatic);
          const double drive = duration(A::kTypeDriving);
          // With under 5.5 s of driving in the history and over 10 s on foot or at rest, a vehicle
          // is unlikely, and the window becomes semi-stationary, at most five times in a row.
          if (drive < 5.5 && (pedestrian > 10 || still > 10)) {
            ++fVehicularInHandOverrideCount;
            t = A::kTypeSemiStationary;
            label = motionTypeToClassificationLabel(t);
            if (g || fVehicularInHandOverrideCount < 2 || (fExitCarConfidence != 0 && fDoubleUp)) resetClassifier();
            GXLOG("Generic", kGXLogStatus, "MCNEW: Override VehicularInHand. OverrideCount,%d\n",
                  fVehicularInHandOverrideCount);
          } else {
            fVehicularInHandOverrideCount = 0;
          }
        } else if (p > 0.9 && fVehicularInHandOverrideCount >= 3) {
          // High probability after three or more corrections means the device was in a vehicle
          // after all, so the corrected windows are credited to driving.
          fDrivingCount += static_cast<int32_t>(fVehicularInHandOverrideCount);
          fVehicularInHandOverrideCount = 0;
        }
      }
    }
    // Someone slowing down from a run passes through an unclear window; walking is the likely next
    // state.
    if (previousType == A::kTypeRunning && t == A::kTypeMoving) {
      t = A::kTypeWalking;
      label = motionTypeToClassificationLabel(t);
      bias(A::kTypeWalking, 0.55, now);
      GXLOG("Generic", kGXLogStatus, "MCNEW: override moving. running transitions to walking. \n");
    }
    if (fRunningOverridesEnabled) {
      // A magnitude deviation over 0.6 is too strong for walking, so a run that the classifier
      // reads as walking is put right.
      if (isWalkingOrRunning(previousType) && t == A::kTypeWalking && fAccMagStd > 0.6) {
        t = A::kTypeRunning;
        label = motionTypeToClassificationLabel(t);
        bias(A::kTypeRunning, 0.55, now);
        GXLOG("Generic", kGXLogStatus, "MCNEW: Safe-guard. Override walking with running. \n");
      }
      if (t == A::kTypeMoving && fAccMagStd > 0.9 && fGpsValid && fGpsSpeedKph > 8 && fGpsSpeedKph < 24) {
        t = A::kTypeRunning;
        label = motionTypeToClassificationLabel(t);
        bias(A::kTypeRunning, 0.55, now);
        GXLOG("Generic", kGXLogStatus, "MCNEW: Override moving with running.\n");
      }
    }
  }

  // A direct change between driving and a pedestrian type is not reported.
  const bool pedestrian = isWalkingOrRunning(t) || t == A::kTypeWalkingSlow;
  if ((previousDriving && pedestrian) || (isWalkingOrRunning(previousType) && A::isTypeDriving(t))) {
    // The window is reported as moving, and updateConfidence takes one off these counters for a
    // moving window. Adding 2 leaves the new type one count ahead.
    if (A::isTypeDriving(t)) fDrivingCount += 2;
    if (A::isTypeWalking(t)) fWalkingCount += 2;
    if (t == A::kTypeRunning) fRunningCount += 2;
    if (isWalkingOrRunning(t)) {
      mi.mountCandidateIntervals = 0;
      mi.isMounted = false;
      fIsVehicular = false;
      fDrivingCount = 0;
    }
    t = A::kTypeMoving;
    label = -1;
    // updateConfidence adds one for each moving window. This cancels it, so a forced moving window
    // does not count as unclear; the counter may be -1 in between.
    --fUnclearCount;
    GXLOG("Generic", kGXLogStatus, "MCNEW: State-transition rule is enforced. \n");
  }
}

// Keeps the exit suspicion fExitCarConfidence while the state is vehicular. Disturbances and types
// that do not fit driving raise it, undisturbed or very probable driving lowers it.
// manageCarExitDetection turns the number into a state.
void GXMotionCalc::detectExitConditionFMC(bool wasMounted, int32_t previousType, double p, bool overridden,
                                          int32_t entryType) {
  if (!fIsVehicular) return;
  MountedInfo& mi = fMountedInfo;
  uint32_t& e = fExitCarConfidence;
  int32_t& t = fMotionType;
  const double range = mi.maxTiltAngle - mi.minTiltAngle;
  // Signs that the device was picked up: a turn with a wide tilt range, strong shaking, a turn of
  // over 20 degrees, or a mount lost in this window.
  const bool disturbance = (mi.deltaTiltAngle > 10 && range > 60) || fAccMagStd > 0.2 || mi.deltaTiltAngle > 20 ||
                           (wasMounted && !mi.isMounted);
  const double inVehicleStill = duration(A::kTypeInVehicleFrozen) + duration(A::kTypeInVehicleStatic);
  double lo = 0;
  const bool gps = gpsLowerBound(lo);
  bool evidence = false;

  if (overridden) {
    // With an exit already suspected a disturbance outweighs the rule that held on to driving, so
    // the classifier's own type comes back.
    if (fExitState >= 1 && disturbance) {
      t = entryType;
      resetClassifier();
      GXLOG("Generic", kGXLogStatus, "MCNEW: CarExit. reverted a driving override.\n");
    } else if (!((e == 0 && fDrivingCount <= 10) || (wasMounted && inCarMountPattern()))) {
      ++e;
      GXLOG("Generic", kGXLogStatus, "MCNEW: CarExit. driving override increased exitC, %u\n", e);
      evidence = true;
    }
  } else if (A::isTypeDriving(t) && !(gps && lo >= 8) && (e != 0 || (fDrivingCount > 10 && wasMounted))) {
    if (disturbance || (A::isTypeDriving(previousType) && fAccMagStd > 0.13 && t == A::kTypeVehicularInHand)) {
      // Driving that is this probable despite the disturbance pays off one count of suspicion;
      // paying off the last one strengthens the drive.
      if (e != 0 && (p > 0.95 || (p > 0.7 && t != A::kTypeVehicularInHand &&
                                  mi.numberOfConsecutiveUnmountedIntervals == 0))) {
        ++fDrivingCount;
        --e;
        if (e == 0)
          fDrivingCount += 10;
        else
          resetClassifier();
      } else if (fAccMagStd > 0.25 || (wasMounted && !mi.isMounted) || mi.deltaTiltAngle > 20) {
        // Counts double after more than 1 s at rest in the vehicle, since people get out after
        // stopping.
        e += inVehicleStill > 1 ? 2 : 1;
        resetClassifier();
        evidence = true;
      } else if (e != 0) {
        resetClassifier();
      } else {
        e = 1;
        resetClassifier();
        evidence = true;
      }
      GXLOG("Generic", kGXLogStatus,
            "MCNEW: CarExit. disturbance detected while driving. Maybe overriden with SS. ExitC,%u, "
            "deltaMeanTiltPrev, %.1f, meanTiltNow, %.1f, maxMinTiltDelta, %.1f\n",
            e, mi.deltaTiltAngle, mi.meanTiltAngle, range);
      // Caps the drive so that it no longer counts as firm, for instance in the fast return to
      // driving, which needs more than 10 without GPS or a mount.
      if (evidence) fDrivingCount = std::min(fDrivingCount, 5);
    } else if (e != 0) {
      // An undisturbed driving window lowers the suspicion, and clearing it gives a large credit
      // to driving.
      --e;
      if (e == 0) fDrivingCount += 30;
    }
  }

  // evidence keeps an overridden window from being counted a second time. A lower speed bound of
  // 18 km/h or more rules an exit out.
  if (!evidence && !A::isTypeDriving(t) && !(gps && lo >= 18) && (e != 0 || fDrivingCount >= 11)) {
    if (A::isTypePedestrian(t)) {
      // Probable walking with a suspicion and a stop beforehand ends the vehicular state at once
      // instead of waiting for the counters.
      if (p > 0.7 && e != 0 &&
          (inVehicleStill > 5 || duration(A::kTypeSemiStationary) > 4.5 || duration(A::kTypeMoving) > 9)) {
        e += 2;
        mi.mountCandidateIntervals = 0;
        mi.isMounted = false;
        fIsVehicular = false;
        fDrivingCount = 0;
      } else {
        e += 1 + (disturbance ? 1 : 0);
      }
      GXLOG("Generic", kGXLogStatus,
            "MCNEW: CarExit. pedestian state detected in vehicular mode. ExitC,%u, deltaMeanTiltPrev, %.1f, "
            "meanTiltNow, %.1f, maxMinTiltDelta, %.1f\n",
            e, mi.deltaTiltAngle, mi.meanTiltAngle, range);
    } else if (t == A::kTypeMoving || t == A::kTypeSemiStationary) {
      e += disturbance && inVehicleStill > 2 ? 2 : 1;
      GXLOG("Generic", kGXLogStatus,
            "MCNEW: CarExit. SS state detected in vehicular mode. ExitC,%u, deltaMeanTiltPrev, %.1f, "
            "meanTiltNow, %.1f, maxMinTiltDelta, %.1f\n",
            e, mi.deltaTiltAngle, mi.meanTiltAngle, range);
    }
  }
}

// Maps the suspicion to an exit state once per classified window, after the counters were updated.
void GXMotionCalc::manageCarExitDetection(double now) {
  const uint32_t e = fExitCarConfidence;
  // While an exit is suspected windows overlap by half, so decisions come about twice as often.
  fDoubleUp = e != 0;
  if (e == 0) fEstimatedExitTime = -1;
  const double still = duration(A::kTypeInVehicleFrozen) + duration(A::kTypeFrozen) +
                       duration(A::kTypeInVehicleStatic) + duration(A::kTypeStatic);
  const double drive =
      duration(A::kTypeDriving) + duration(A::kTypeDrivingOther) + duration(A::kTypeVehicularInHand);
  GXLOG("Generic", kGXLogStatus,
        "MCNEW: CarExit. fExitCarConfidence,%u,estExitTime,%.3f,motionstate,%d,mounted,%d,static,%g,driving,%g,"
        "consecDriving,%d,consecWalking,%d,consecWalkingSlow,%d,ExitState,%d\n",
        e, fEstimatedExitTime, fMotionType, fMountedInfo.isMounted ? 1 : 0, still, drive, fDrivingCount,
        fWalkingCount, fWalkingSlowCount, fExitState);
  if (e > 3 || (e == 3 && still > 2)) {
    // Only the step out of no detection sets the time, so the estimate marks the start of the
    // suspicion and not its confirmation.
    if (fExitState == 0) fEstimatedExitTime = now;
    fExitState = A::kExitPreheat;
    // A strong suspicion with hardly any driving left in the history.
    const bool strong = e > 10 && drive < 0.5;
    const double since = now - fEstimatedExitTime;
    const int32_t t = fMotionType;
    if (strong && fAccMagStd > 0.13 && A::isTypeWalking(t) && fWalkingCount + fWalkingSlowCount >= 3) {
      // From six counts on, more than 3 walking and running counts also confirm the exit, or more
      // than 2 if slow walking was seen twice. Without them it takes lasting slow walking over 10
      // s, or a strong suspicion over 300 s.
      fExitState = A::kExitDetected;
    } else if (e >= 6 && (fWalkingCount + fRunningCount > (fWalkingSlowCount > 1 ? 2 : 3) ||
                          (fWalkingSlowCount >= 5 && since > 10) || (strong && since > 300))) {
      fExitState = A::kExitDetected;
    }
  } else {
    fExitState = A::kNoDetection;
  }
}
