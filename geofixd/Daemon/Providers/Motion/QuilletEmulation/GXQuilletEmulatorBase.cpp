/*
 * Turns accelerometer and pressure samples into motion state, on-body, step and floor reports by
 * driving the motion library in a fixed order. Accelerometer samples fill a shared window, and
 * every 32nd one runs processingPass(), where statistics come before the moving/static decision,
 * spectra before the detectors, and the step counter before pace and floors. Pressure takes its
 * own path: onPressureData() filters into a timed queue that updateElevation() reads on a later
 * pass. Results leave through virtual functions of the derived class, which also switches the
 * pressure input on request. State carries over between calls without locks, so samples and passes
 * must stay on one thread.
 */
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletEmulatorBase.h"

#include <algorithm>
#include <cstring>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"

namespace {

// The 52-tap low-pass of the pressure chain, from the two middle taps
// outward (the taps sum to 1).
constexpr float kPressureCoefficients[26] = {
    0.0532394424f,   0.0524312407f,   0.0508451499f,   0.0485402271f,   0.0456012525f,   0.0421344042f,
    0.0382619053f,   0.0341159478f,   0.0298322458f,   0.0255435966f,   0.0213738047f,   0.0174323115f,
    0.0138098104f,   0.0105750775f,   0.00777315488f,  0.00542494515f,  0.00352818402f,  0.00205967738f,
    0.000978613738f, 0.000230697449f, -0.000247186719f, -0.000522097864f, -0.000660270511f, -0.000722753874f,
    -0.000761721458f, -0.000817660301f};

// Clears the padding bytes along with the fields, because setOnBodyDetectorWithParameters()
// compares whole objects with memcmp.
GXOnBodyNotifier_Type::Params zeroParams() {
  GXOnBodyNotifier_Type::Params p;
  std::memset(static_cast<void*>(&p), 0, sizeof p);
  return p;
}

}  // namespace

// Nothing called from here may reach the announce functions or startStopPressure(): they are pure
// virtual until the derived class is constructed.
GXQuilletEmulatorBase::GXQuilletEmulatorBase()
    : fPressureFilter(kPressureTaps, kPressureCoefficients), fOnBodyParams(zeroParams()) {
  for (MVFFTProcessor* c : {static_cast<MVFFTProcessor*>(&fPeakFinder), static_cast<MVFFTProcessor*>(&fStrideFeatures),
                            static_cast<MVFFTProcessor*>(&fFeatures), static_cast<MVFFTProcessor*>(&fCycling),
                            static_cast<MVFFTProcessor*>(&fCadence), static_cast<MVFFTProcessor*>(&fOnBody)})
    fProcessor.addConsumer(c);
  auto settings = GXMotionCore::getSettings();
  settings->get("DisableGPSForMotionContext", fDisableGps, -1);
  settings->get("UserConfig", fUserConfig, -1);
  fClassifier.setFeatures(&fFeatures);
  fStepCounter.fPeakFinder = &fPeakFinder;
  fStepCounter.fStrideFeatures = &fStrideFeatures;
  fStepCounter.fUserParam = static_cast<float>(fUserConfig);
  fFlights.requestReset(true);
  fFlights.reset();
  const GXOnBodyNotifier_Type::Params builtIn;
  // Goes through the normal setter so that the detector and fOnBodyParams start out in agreement.
  // The setter calls runSync again from inside this one, so both rely on nested calls running in
  // place.
  GXMotionCore::runSync([this, &builtIn] { setOnBodyDetectorWithParameters(builtIn); });
}

GXQuilletEmulatorBase::~GXQuilletEmulatorBase() = default;

// Applying parameters resets the detector and loses what it has gathered, so a repeat of the
// current set returns early. The comparison is bytewise: a set that differs only in padding counts
// as new.
void GXQuilletEmulatorBase::setOnBodyDetectorWithParameters(const GXOnBodyNotifier_Type::Params& params) {
  GXMotionCore::runSync([this, &params] {
    if (std::memcmp(&params, &fOnBodyParams, sizeof params) == 0) return;
    GXLOG("Generic", kGXLogStatus, "Received new OnBodyDetectionParams\n");
    fOnBodyParams = params;
    fOnBody.setParameters(params);
    fOnBody.reset();
  });
}

void GXQuilletEmulatorBase::setStrideWithParams(uint16_t userConfig) {
  GXLOG("Generic", kGXLogStatus, "Sending userconfig: %d \n", userConfig);
  // The step counter reads fUserParam during a pass, so the change is made on the motion thread,
  // between passes.
  GXMotionCore::runSync([this, userConfig] {
    fUserConfig = userConfig;
    fStepCounter.fUserParam = static_cast<float>(userConfig);
  });
}

void GXQuilletEmulatorBase::feedGpsSpeed(float speed, float uncertainty, uint64_t time) {
  fClassifier.feedGpsSpeed({speed, uncertainty, time});
}

void GXQuilletEmulatorBase::setBatteryConnected(bool connected) {
  fBatteryConnected = connected;
  fClassifier.setBatteryConnected(connected);
}

// Zeroing the count means 52 fresh samples must arrive before the next filtered value, so none
// mixes pressure from before and after a gap. The fed time of -1 lets the next value through
// whatever its timestamp. The floor totals already reported stay until new values are fed.
void GXQuilletEmulatorBase::resetPressure() {
  fFlights.requestReset(true);
  fFlights.reset();
  fElevation.reset();
  fPressureSampleCount = 0;
  fLastFedPressureTime = -1;
  fRawPressure.clear();
  fFilteredPressure.clear();
}

void GXQuilletEmulatorBase::runDropDetector(const GXAccelerometer::Sample& sample, uint64_t t) {
  // The first sample, or one whose clock went backwards, gives an interval of 0; the unsigned
  // subtraction would otherwise wrap to a huge one. This needs the previous sample's time, so it
  // must run before onAccelerometerData() overwrites it.
  const uint64_t since = fPreviousSampleTime == 0 || t < fPreviousSampleTime ? 0 : t - fPreviousSampleTime;
  const uint32_t interval = static_cast<uint32_t>(std::min<uint64_t>(since, UINT32_MAX));
  const uint32_t drop = fDropDetector.update(sample.acceleration.x, sample.acceleration.y, sample.acceleration.z,
                                             interval);
  if (drop == 0) return;
  fDropDetector.clearFallingTime();
  GXLOG("Generic", kGXLogStatus, "Drop detected in the last %f seconds\n", static_cast<double>(drop) / 1000000.0);
}

void GXQuilletEmulatorBase::onAccelerometerData(const GXAccelerometer::Sample& sample) {
  ++fSampleCounter;
  // Seconds become whole microseconds. A timestamp of zero or less becomes 0, which the next
  // sample reads as having no predecessor.
  const uint64_t t = sample.timestamp > 0 ? static_cast<uint64_t>(sample.timestamp * 1000000.0) : 0;
  runDropDetector(sample, t);
  fWindow.x.push(sample.acceleration.x);
  fWindow.y.push(sample.acceleration.y);
  fWindow.z.push(sample.acceleration.z);
  fWindow.timestamp = t;
  if (fPreviousSampleTime != 0 && t >= fPreviousSampleTime) {
    const uint64_t delta = t - fPreviousSampleTime;
    // Gaps and jitter outside the range are left out of the average, not clamped into it. Sixteen
    // intervals of 10000 sum to 160000 and give 10000; until sixteen have been counted the average
    // stays 0.
    if (delta >= kMinInterval && delta <= kMaxInterval) {
      fIntervalSum += delta;
      if (++fIntervalCount == 16) {
        fAverageInterval = static_cast<uint32_t>(fIntervalSum / 16);
        fIntervalSum = 0;
        fIntervalCount = 0;
      }
    }
  }
  fPreviousSampleTime = t;
  if (fSampleCounter % 32 == 0) processingPass(t);
}

void GXQuilletEmulatorBase::processingPass(uint64_t t) {
  ++fPasses;
  fLastProcessingTime = t;
  fProcessor.computeAccelerationStatistics();
  // Runs on every pass, but the answer is used only if this same pass also has 128 new samples.
  const bool due = fClassifier.detectMovingOrStatic();
  bool classificationPass = false;
  bool classified = false;
  GXMotionCoprocessorInterface::CalorieFeatures calories{};
  if (fProcessor.isReady(128)) {
    fProcessor.computeRotationStatistics();
    fProcessor.computeFrequencyFeatures();
    const MVOnBodyDetector::Result onBody = fOnBody.processSample();
    announceOnBodyStatusChange(GXMotionCoprocessorInterface::kNotificationOnBody,
                               {onBody.status, onBody.confidence, static_cast<double>(t) / 1000000.0});
    if (due && fFeatures.hasFeatures()) {
      fClassifier.classify();
      classified = true;
      GXLOG("Generic", kGXLogStatus, "Motion classification at 128 samples at 50hz\n\n");
      // Comes before the step counter's update below, so the step count stored with the calorie
      // features is the one left by the previous update.
      computeCalories(calories);
    }
    fStepCounter.onSensorRateChange(fAverageInterval);
    fStepCounter.update();
    const float seconds = static_cast<float>(fStepCounter.fLatestStepTime - fStepCounter.fFirstStepTime) / 1e6f;
    fPace.update(fStepCounter.fNewSteps, seconds, fStepCounter.fNewDistance);
    fElevation.update(static_cast<int32_t>(fStepCounter.fStepCount), fStepCounter.fFirstStepTime, t);
    classificationPass = true;
    if (fStepCountingEnabled) updateElevation();
  }
  // Must follow the 128-sample block, which tests the same counter before it is cleared here.
  if (fProcessor.isReady(256)) fProcessor.clearSampleCounter();
  if (!classified) calories = {};

  // Active time: the last step window of a pass that counted steps.
  if (fStepCounter.fStepCount > fLastStepCount && fStepCounter.fLatestStepTime >= fStepCounter.fFirstStepTime)
    fActiveTime += static_cast<float>(fStepCounter.fLatestStepTime - fStepCounter.fFirstStepTime) / 1000000.0f;

  const MVMotionContext::MotionState state = fClassifier.motionState();
  gatePressure(state, t);

  // The comparison includes the state's timestamp, so a state that was only restamped is published
  // too. Calorie features are marked valid only on passes that classified.
  if (classificationPass || !sameState(state, fLastPublished)) {
    const MotionStateUpdate update{static_cast<double>(t) / 1000000.0, GXCommonGetCurrentReferenceTime(),
                                   toRecord(state), calories};
    announceMotionStateUpdate(GXMotionCoprocessorInterface::kNotificationMotionState, update);
    fLastPublished = state;
  }

  MVMotionContext::MotionState conservative = state;
  fClassifier.conservativeMotionState(conservative);
  announceConservativeMotionState(fLastProcessingTime, conservative);

  if (classificationPass) {
    // The stride is cut to whole centimetres and to eight bits before it becomes metres, so the
    // report moves in steps of 0.01 from 0 to 2.55: 74.9 becomes 74, then 0.74.
    const double rawDistance = static_cast<double>(static_cast<uint8_t>(static_cast<int32_t>(fStepCounter.fStrideCm))) /
                               100.0;
    // The timestamp goes out in microseconds here, while the motion state and on-body updates
    // carry seconds.
    announceStepCountUpdate(fStepCounter.fStepCount, fFloorsAscended, fFloorsDescended, fElevation.elevationGain(),
                            fElevation.climbRate(), rawDistance, fActiveTime, fPace.referencePace, fPace.cadence,
                            static_cast<double>(t));
  }
  // Kept for the next pass, which adds active time only if the count has grown since. It must be
  // set after that test.
  fLastStepCount = fStepCounter.fStepCount;
  GXLOG("Generic", kGXLogStatus, "Intensity metric: %f\n", static_cast<double>(fProcessor.totalVariance()));
}

// Asks for the wanted pressure state on every pass, changed or not, so startStopPressure() has to
// accept repeats. If it called resetPressure() each time, the filter would never collect its 52
// samples at 25 a second.
void GXQuilletEmulatorBase::gatePressure(const MVMotionContext::MotionState& state, uint64_t now) {
  if ((state.type & MVMotionContext::kTypeFrozen) != 0) {
    const int64_t since = static_cast<int64_t>(state.timestamp);
    // Keeps the earliest frozen time, so a restamped state does not restart the minute. Frozen
    // since 5000000, pressure goes off once now reaches 65000000; one pass that is not frozen
    // clears the start.
    fFirstFrozenTime = fFirstFrozenTime < 0 ? since : std::min(fFirstFrozenTime, since);
    if (static_cast<int64_t>(now) - fFirstFrozenTime >= kFrozenPressureOff) {
      startStopPressure(false);
      return;
    }
  } else {
    fFirstFrozenTime = -1;
  }
  startStopPressure(fStepCountingEnabled);
}

void GXQuilletEmulatorBase::updateElevation() {
  // Each filtered value reaches the counter once: the walk starts after the
  // newest value an earlier pass fed.
  bool fed = false;
  for (size_t i = 0; i < fFilteredPressure.size(); ++i) {
    const FilteredPressure& p = fFilteredPressure[i];
    if (p.time <= fLastFedPressureTime) continue;
    fFlights.addPressureSample(p.pressure);
    fLastPressure = p.pressure;
    fLastFedPressureTime = p.time;
    fed = true;
    // Exact equality works because both times are whole microseconds. Values after this one stay
    // newer than fLastFedPressureTime and are fed on the next call.
    if (p.time == static_cast<double>(fLastProcessingTime)) break;
  }
  if (fed) {
    fFlights.processSample(static_cast<int32_t>(fStepCounter.fStepCount), fClassifier.motionState().isMoving ? 1 : 0,
                           fLastPressure);
    // A negative count is raised to 0 first, since the cast would turn -1 into 4294967295. With no
    // new pressure the previous totals stand and are reported again.
    fFloorsAscended = static_cast<uint32_t>(std::max(0, fFlights.getFloorsAscended()));
    fFloorsDescended = static_cast<uint32_t>(std::max(0, fFlights.getFloorsDescended()));
  } else {
    fLastPressure = -1;
  }
}

// The values are told apart by position alone, so their order is a contract with whoever reads the
// record.
void GXQuilletEmulatorBase::computeCalories(GXMotionCoprocessorInterface::CalorieFeatures& out) {
  float hz = 0.f, range = 0.f;
  fCadence.estimateFromZeroCrossings(fProcessor.axisBuffer25(0), hz, range, 1.3f, 0.f);
  out.values[0] = fCadence.estimateFromPeaks(fPeakFinder.peaks(25, 3), kMVPeakCount);
  out.values[1] = hz;
  out.values[2] = range;
  out.values[3] = fCadence.bandEnergy2To4();
  out.values[4] = fCadence.xEnergy();
  out.values[5] = fProcessor.totalVariance();
  out.count = fStepCounter.fNewSteps;
  out.valid = true;
}

void GXQuilletEmulatorBase::onPressureData(const GXPressure::Sample& sample) {
  fLastPressureTime = static_cast<int64_t>(sample.timestamp * 1000000.0);
  fRawPressure.push(sample.pressure * 1000.0f);
  ++fPressureSampleCount;
  // Taking 6 off the count, not clearing it, sets the stride: output comes at sample 52, the count
  // drops to 46, and the next follow at samples 58 and 64. Each value carries the time of the
  // newest sample in the filter.
  if (fPressureSampleCount >= static_cast<uint64_t>(kPressureTaps) && fRawPressure.full()) {
    const float filtered = fPressureFilter.batchFilter(fRawPressure, 0);
    fFilteredPressure.push({static_cast<double>(fLastPressureTime), filtered});
    fPressureSampleCount -= kPressureStride;
  }
}

// Compares field by field because padding bytes may differ between equal states. A field added to
// MotionState needs adding here, or its changes go unpublished between 128-sample passes.
bool GXQuilletEmulatorBase::sameState(const MVMotionContext::MotionState& a, const MVMotionContext::MotionState& b) {
  return a.type == b.type && a.confidence == b.confidence && a.mounted == b.mounted &&
         a.mountedConfidence == b.mountedConfidence && a.turn == b.turn && a.isVehicular == b.isVehicular &&
         a.isMoving == b.isMoving && a.exitState == b.exitState && a.timestamp == b.timestamp;
}

GXMotionCoprocessorInterface::ContextState GXQuilletEmulatorBase::toRecord(const MVMotionContext::MotionState& s) {
  // Filled by position, so the order must match the members of ContextState.
  return {s.type, s.confidence, s.mounted, s.mountedConfidence, s.turn, s.isVehicular, s.isMoving, s.exitState,
          s.timestamp};
}

void GXQuilletEmulatorBase::announceConservativeMotionState(uint64_t, const MVMotionContext::MotionState& state) {
  if (sameState(state, fLastConservative)) return;
  // The type is compared whole here, unlike the bit test in gatePressure(), so a type that matches
  // neither constant exactly prints 0 for both and shows only in the last number.
  GXLOG("Generic", kGXLogStatus, "Motion State for GPIO: Moving, %d Static, %d, Other(Type) %d\n",
        state.type == MVMotionContext::kTypeMoving ? 1 : 0, state.type == MVMotionContext::kTypeStatic ? 1 : 0,
        state.type);
  fLastConservative = state;
}
