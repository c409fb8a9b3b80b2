/*
 * Turns spectral peaks and the samples of one acceleration axis into steps and distance, one epoch
 * per update(). The spectra set a speed band, its frequency limits, the axis, the expected period
 * and the low-pass design, in that order, since each choice uses the earlier ones. The new samples
 * are then filtered and walked: detectCrossing() finds the falling crossings of the mean and
 * stepDecision() makes each worth zero or more steps. Bout state, thresholds and the raw window
 * carry over between epochs, and reset() drops them when no axis has a usable peak.
 */
#include "geofixd/Quillet/MVQuilletStepCounter.h"

#include <cmath>

#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/MVArrayStatistics.h"
#include "geofixd/Quillet/MVPeakFinder.h"
#include "geofixd/Quillet/MVStrideFeatures.h"
#include "geofixd/Shared/GXLogInterface.h"

// One value shared by all instances: the time of the first candidate crossing, read back when the
// bout is confirmed.
uint64_t MVQuilletStepCounter::sBoutStartTime = 0;

namespace {

bool close(float f, float g) { return std::fabs(f - g) <= MVQuilletStepCounter::kT2; }
// The lower frequency goes first: 1 Hz is half of 2 Hz, not the other way round.
bool halfOf(float f, float g, float t) { return std::fabs(f - g / 2.f) <= t; }

// True lets the candidate replace the best, so lists come out with the lowest frequency first and
// empty 0 Hz entries ahead of the rest.
bool higherFrequency(const void* best, const void* candidate) {
  return static_cast<const FrequencyPeakType*>(best)->frequency >
         static_cast<const FrequencyPeakType*>(candidate)->frequency;
}

struct AxisWeight {
  float weight;
  int32_t axis;
};
// The best gives way when it is the lighter one, so the heaviest axis ends up at index 0.
bool lighter(const void* best, const void* candidate) {
  return static_cast<const AxisWeight*>(best)->weight < static_cast<const AxisWeight*>(candidate)->weight;
}

// Stride coefficients (c0, c1, c2, c3) by mode and class.
constexpr float kStride[2][4][4] = {
    {{-0.028212391f, 0.f, 0.05255888f, 0.f},
     {-0.05428398f, 0.f, 0.11020284f, 0.f},
     {0.26504779f, 0.50129133f, 0.13432305f, -0.89515901f},
     {0.16183648f, 0.f, 0.098375402f, -0.19924369f}},
    {{-0.48295349f, 0.f, 0.f, 0.32041439f},
     {-0.64071411f, 0.f, 0.15632284f, 0.f},
     {-0.83473498f, 0.f, 0.f, 0.58883697f},
     {-0.43528992f, 0.f, 0.f, 0.31278521f}},
};

}  // namespace

MVQuilletStepCounter::MVQuilletStepCounter(MVAccelerometerProcessor* processor) : fAccelProcessor(processor) {
  reset();
}

// The step count is left alone, so a reset inside update() ends the bout without losing steps
// already counted. Axis -1 makes the next chooseAxis() take its candidate without comparing
// amplitudes.
void MVQuilletStepCounter::reset() {
  fSpeedBand = 0;
  fAboveMean = false;
  fAxis = -1;
  clearRaw();
  fNextSampleIndex = 0;
  fStrideConfidence = 0.f;
  fAmplitudeThreshold = 0.15f;
  fIntervalSide = 0;
  fIntervalCarry = 0.f;
  fCycleMin = fCycleMax = 0.f;
  fCandidateCount = 0;
  fBoutState = 0;
  fLatestStepTime = fFirstStepTime = 0;
  for (auto& h : fPeakHistory) h.clear();
  fAxisFrequencies.clear();
  fGoodEpochs = 0;
  fSuspectEpochs = 2;
}

void MVQuilletStepCounter::onSensorRateChange(uint64_t period) {
  if (period >= 8333 && period <= 12500) {
    // The 50 per second buffers hold every sample two sensor periods apart: 10000 microseconds
    // become 20000. A period outside 8333 to 12500 leaves the former value in force.
    fSamplePeriod = 2 * period;
    return;
  }
  GXLOG("Motion", kGXLogStatus, "Unsupported sample rate\n");
}

// Copies before sorting, because the finder's list must stay in amplitude order: other code takes
// list[0] as the strongest peak. The result rises in frequency and is padded with zero entries,
// which callers read as the end of the list.
void MVQuilletStepCounter::qualifying(const FrequencyPeakType* list, float minAmplitude, float minProminence,
                                      PeakList& q) const {
  PeakList sorted;
  for (int i = 0; i < kMVPeakCount; ++i) sorted[i] = list[i];
  MVSelectionSort(sorted, sizeof(FrequencyPeakType), kMVPeakCount, higherFrequency);
  int n = 0;
  for (const FrequencyPeakType& r : sorted)
    if (r.frequency >= 0.4f && r.prominence >= minProminence && r.amplitude > minAmplitude) q[n++] = r;
  for (; n < kMVPeakCount; ++n) q[n] = FrequencyPeakType{};
}

FrequencyPeakType MVQuilletStepCounter::fundamentalOf(const PeakList& q, float strongest) {
  // Either of the two lowest peaks will do if it is not dwarfed by the strongest: against a
  // strongest amplitude of 10, a prominence of 0.6 needs more than 2 / 1.05 = 1.9. The lower one
  // is tried first, but the fallback below prefers the second.
  for (int i = 0; i < 2; ++i)
    if (q[i].prominence > 0.55f && q[i].amplitude * (q[i].prominence + 0.45f) > 0.2f * strongest) return q[i];
  if (q[1].prominence > 0.55f) return q[1];
  if (q[0].prominence > 0.55f) return q[0];
  return FrequencyPeakType{};
}

FrequencyPeakType MVQuilletStepCounter::harmonicOf(float f, const PeakList& q) {
  if (f == 0.f) return FrequencyPeakType{};
  // Entry 0 is the lowest frequency and cannot be a harmonic of another entry. The break stops at
  // the zero padding.
  for (int j = 1; j < kMVPeakCount; ++j) {
    if (q[j].frequency < 0.4f) break;
    if (q[j].frequency > f && halfOf(f, q[j].frequency, kT1)) return q[j];
  }
  return FrequencyPeakType{};
}

// Adds the square roots of up to four peak amplitudes, so 4 and 9 give 5. Peaks must lie at least
// 0.4 Hz apart and be prominent, or sit at half the frequency of a prominent strongest peak. Fewer
// than two counted peaks are worth nothing when the lowest one is under 1.5 Hz.
float MVQuilletStepCounter::periodicEnergy(const PeakList& q, const FrequencyPeakType* list, float highest) {
  if (q[0].frequency == 0.f && q[0].amplitude == 0.f && q[0].prominence == 0.f && q[0].area == 0.f) return 0.f;
  float p = 0.f, sum = 0.f;
  int counted = 0;
  for (int j = 0; j < kMVPeakCount && counted < 4; ++j) {
    const FrequencyPeakType& r = q[j];
    if (r.frequency > highest || r.frequency < 0.5f || r.frequency < p + 0.4f) continue;
    // Moved on before the prominence test, so a peak that fails it still blocks its neighbours
    // within 0.4 Hz.
    p = r.frequency;
    if (r.prominence > 0.5f || (list[0].prominence > 0.5f && halfOf(r.frequency, list[0].frequency, kT1))) {
      sum += std::sqrt(r.amplitude);
      ++counted;
    }
  }
  return counted < 2 && q[0].frequency < 1.5f ? 0.f : sum;
}

void MVQuilletStepCounter::summarize(const FrequencyPeakType* list, float minProminence, float highest,
                                     MVPeakSummary& s) const {
  PeakList q;
  qualifying(list, 0.f, minProminence, q);
  s.fundamental = fundamentalOf(q, list[0].amplitude);
  s.harmonic = harmonicOf(s.fundamental.frequency, q);
  // A fall from 10 to 5 gives 0.3 * 5 + 0.7 * 10 = 8.5, while an energy of 0 is taken over at
  // once.
  const float e = periodicEnergy(q, list, highest);
  // Rises at once, falls slowly.
  s.energy = e != 0.f && e < s.energy ? 0.3f * e + 0.7f * s.energy : e;
}

// Depends on fUse25Hz, so update() must pick the rate before this is used. The pointer leads into
// the finder's own storage, which its next window of that rate rewrites.
const FrequencyPeakType* MVQuilletStepCounter::axisList(int axis) const {
  return fPeakFinder->peaks(fUse25Hz ? 25 : 50, axis < 0 || axis > 2 ? 0 : axis);
}

const FrequencyPeakType* MVQuilletStepCounter::summedList() const { return fPeakFinder->peaks(fUse25Hz ? 25 : 50, 3); }

// Element 1 is the newest of two; chooseAxis() pushes the first peak twice so that both exist.
float MVQuilletStepCounter::newestFrequency() const {
  const auto& h = fPeakHistory[fAxis < 0 ? 0 : fAxis];
  return h.size() < 2 ? 0.f : h[1].frequency;
}

float MVQuilletStepCounter::newestAmplitude() const {
  const auto& h = fPeakHistory[fAxis < 0 ? 0 : fAxis];
  return h.size() < 2 ? 0.f : h[1].amplitude;
}

void MVQuilletStepCounter::update() {
  if (fPeakFinder == nullptr || fAccelProcessor == nullptr) return;
  if (fCandidateCount == kConfirmationCount - 1) fFirstStepTime = fLatestStepTime;

  const FrequencyPeakType* sum50 = fPeakFinder->peaks(50, 3);
  const FrequencyPeakType* sum25 = fPeakFinder->peaks(25, 3);
  summarize(sum50, 0.5f, 8.0f, fSummary50);
  summarize(sum25, 0.6f, 2.4f, fSummary25);
  fBothStrong50 = fSummary50.fundamental.prominence > 0.6f && fSummary50.harmonic.prominence > 0.6f;

  float x = fSummary50.energy;
  // The 25 per second spectrum resolves slow movement more finely. It takes over when the energy
  // at 50 is low, or moderate with a harmonic at twice the one seen at 25, but not when
  // fundamental and harmonic are both strong at 50.
  fUse25Hz = false;
  if (!fBothStrong50 && fSummary25.energy > 2.0f &&
      (fSummary50.energy < 3.6f ||
       (fSummary50.energy < 7.2f && halfOf(fSummary25.harmonic.frequency, fSummary50.harmonic.frequency, kT1)))) {
    fUse25Hz = true;
    x = fSummary25.energy;
  }

  fSpeedBand = 0;
  const FrequencyPeakType* summed = summedList();
  // A bout already counting steps may continue on slightly weaker peaks than a new one needs.
  const float weak = fBoutState == 3 ? 0.5f : 0.55f;
  const bool periodic = !(summed[0].prominence < weak && summed[1].prominence < weak) &&
                        !(fSummary50.fundamental.frequency > 2.0f && sum50[1].frequency == 0.f);
  if (periodic) {
    // Between 2.0 and 2.8 the fundamental must also be low enough for the energy: 2.5 admits up to
    // 0.5 + 1.6 = 2.1 Hz.
    if (x > 11.3f)
      fSpeedBand = 4;
    else if (x > 7.2f)
      fSpeedBand = 3;
    else if (x > 2.8f)
      fSpeedBand = 2;
    else if (x <= 2.0f)
      fSpeedBand = 0;
    else if (fUse25Hz || fSummary50.fundamental.frequency <= (x - 2.f) + 1.6f)
      fSpeedBand = 1;
  }

  float c = 0.f, d = 0.f;
  // The limits slide with the energy inside a band, and bands 2, 3 and 4 join without a jump. An
  // energy of 5.0 gives c = 0.5, a cadence limit of 1.35 Hz and a lowest frequency of 0.55 Hz.
  switch (fSpeedBand) {
    case 2:
      c = (x - 2.8f) / 4.3999996f;
      d = 1.5f * c + 1.2f * (1.f - c);
      fMinFrequency = 0.6f * c + 0.5f * (1.f - c);
      break;
    case 3:
      c = (x - 7.2f) / 4.1000004f;
      d = 2.f * c + 1.5f * (1.f - c);
      fMinFrequency = 0.85f * c + 0.6f * (1.f - c);
      break;
    case 4:
      d = 2.0f;
      fMinFrequency = 0.85f;
      break;
    default:
      c = std::fmin((x - 2.f) / 0.79999995f, 0.8f);
      d = 1.2f * c + 0.8f * (1.f - c);
      fMinFrequency = 0.5f * c + 0.4f * (1.f - c);
      break;
  }
  fCadenceLimit = d;
  fUpperFrequency = 2.f * d;

  fNewSteps = 0;
  if (!chooseAxis()) {
    reset();
    fNewDistance = 0.f;
    return;
  }

  PeakList q;
  const FrequencyPeakType* axis = axisList(fAxis);
  qualifying(axis, 0.f, 0.5f, q);
  fFundamental = fundamentalOf(q, axis[0].amplitude);
  fHarmonic = harmonicOf(fFundamental.frequency, q);
  // Has to come before the relation, the filter and the sample limit: band 0 yields relation 0,
  // holds back the newest samples and stops detectCrossing() from counting.
  if (isSuspicious()) fSpeedBand = 0;
  fRelation = strideRelation();
  chooseFilter();

  MVRunningBuffer<float, kFFTWindowSize>& samples = fAccelProcessor->axisBuffer50(fAxis);
  const int32_t w = static_cast<int32_t>(fAccelProcessor->axisBuffer50(0).size());
  // In band 0 the newest 128 samples wait, so a later epoch with a usable band can still count
  // them.
  const int32_t limit = fSpeedBand == 0 ? w - 128 : w;
  const uint64_t t = fAccelProcessor->processTimestamp();
  const uint32_t before = fStepCount;
  // The raw window as it stands, then this epoch's finite samples: every
  // window they form is low-passed in one batch (the filter runs the
  // windows' sums side by side, with the bits one window at a time gives),
  // then the samples enter the raw window and the crossings are walked in
  // order, as they were one by one.
  constexpr size_t kWindow = decltype(fRawWindow)::capacity();
  float series[kWindow + kFFTWindowSize];
  int32_t sampleIndex[kFFTWindowSize];
  const size_t held = fRawWindow.size();
  fRawWindow.fSamples.copyOut(0, held, series);
  size_t accepted = 0;
  for (int32_t i = fNextSampleIndex < 0 ? 0 : fNextSampleIndex; i < limit && i < static_cast<int32_t>(samples.size());
       ++i) {
    const float v = samples[static_cast<size_t>(i)];
    if (fSkipped.skip(v)) continue;
    series[held + accepted] = v;
    sampleIndex[accepted++] = i;
  }
  // Sample e of the series ends a full window from e = kWindow - 1 on, and
  // the windows ending at a held sample were filtered in earlier epochs.
  const size_t firstEnd = held > kWindow - 1 ? held : kWindow - 1;
  const size_t total = held + accepted;
  float filtered[kFFTWindowSize];
  // With a window of 64, 10 held and 100 new samples, the first full window ends at sample 63 and
  // 110 - 63 = 47 values result. With 64 held it ends at the first new sample, giving one value
  // per new sample.
  fLowPass.filterSlidingWindows(series + (firstEnd + 1 - kWindow), kWindow, total > firstEnd ? total - firstEnd : 0,
                                filtered);
  for (size_t a = 0; a < accepted; ++a) {
    pushRaw(series[held + a]);
    // No filtered value ends here yet, and the index below would drop under zero. With 10 held, a
    // = 53 fills the window and reads filtered[0]. Nothing called in this loop may clear the raw
    // window, or the two would fall out of step.
    if (fRawWindow.size() < fRawWindow.capacity()) continue;
    // Age counts back from the newest sample: index 206 of 256 is 49 periods old, 0.98 s at 20000
    // microseconds. The clamp keeps the unsigned time from wrapping.
    const uint64_t back = static_cast<uint64_t>(w - 1 - sampleIndex[a]) * fSamplePeriod;
    fSampleTime = t > back ? t - back : 0;
    detectCrossing(filtered[held + a - firstEnd]);
  }
  fNewSteps = static_cast<int32_t>(fStepCount - before);
  // Relies on the buffer having dropped its 128 oldest samples by the next epoch: after a walk to
  // 256, the next sample due is then at index 128.
  fNextSampleIndex = limit - 128 < 0 ? 0 : limit - 128;

  if (fNewSteps > 0) {
    computeStride();
    fNewDistance = static_cast<float>(fNewSteps) * fStrideCm * 0.01f;
  } else {
    fNewDistance = 0.f;
  }
}

bool MVQuilletStepCounter::chooseAxis() {
  // Kept for strideRelation(), which compares the two periods to see whether the cadence is
  // steady.
  fPreviousPeriod = fPeriod;
  const FrequencyPeakType* s = summedList();
  PeakList q;
  qualifying(s, 0.2f * s[0].amplitude, 0.55f, q);
  float u;
  // u is the highest frequency an axis peak may have. It follows the second lowest summed peak, or
  // the third when the second is weak and the lowest is half the third. Those cases also narrow
  // fUpperFrequency, which doubleCheck() uses later.
  if (q[1].frequency < fMinFrequency) {
    u = std::fmax(fUpperFrequency, q[0].frequency) + kT1;
  } else if (fSpeedBand == 4) {
    u = fUpperFrequency;
  } else {
    float g = q[1].frequency;
    if (q[2].frequency > fMinFrequency && halfOf(q[0].frequency, q[2].frequency, kT1) && q[1].prominence < 0.6f &&
        q[1].amplitude < 0.4f * s[0].amplitude)
      g = q[2].frequency;
    u = std::fmin(g + kT1, fUpperFrequency + 0.4f);
    fUpperFrequency = u;
  }

  for (int a = 0; a < 3; ++a) {
    const FrequencyPeakType* list = fPeakFinder->peaks(fUse25Hz ? 25 : 50, a);
    // The lists run from strongest to weakest, so the first match is the strongest in range.
    // Without a match the strongest peak of the axis stands in.
    const FrequencyPeakType* chosen = &list[0];
    for (int i = 0; i < kMVPeakCount; ++i)
      if (list[i].frequency <= u && list[i].frequency > fMinFrequency && list[i].prominence > 0.5f) {
        chosen = &list[i];
        break;
      }
    fPeakHistory[a].push(*chosen);
    if (fPeakHistory[a].size() < 2) fPeakHistory[a].push(fPeakHistory[a][0]);
  }

  AxisWeight weights[3];
  for (int a = 0; a < 3; ++a) {
    const FrequencyPeakType& r = fPeakHistory[a][1];
    weights[a] = {r.amplitude * (r.prominence + 0.5f), a};
  }
  MVSelectionSort(weights, sizeof(AxisWeight), 3, lighter);
  fCandidateAxis = weights[0].axis;
  const auto& cand = fPeakHistory[fCandidateAxis];
  if (!(cand[1].frequency > 0.f)) return false;
  if (fCandidateAxis == fAxis) {
    fPeriod = 1.f / cand[1].frequency;
    return true;
  }
  const auto& cur = fPeakHistory[fAxis < 0 ? 0 : fAxis];
  // Changing axis needs a clear gain, and a higher frequency makes it easier. Measured by the
  // averaged amplitudes, the candidate needs 1.2 / 1.25 = 0.96 times the current one when its
  // frequency is higher, and 1.2 / 0.75 = 1.6 times when it is lower.
  float m = 1.f;
  if (cand[1].frequency > cur[1].frequency + kT2)
    m = 1.25f;
  else if (cand[1].frequency < cur[1].frequency - kT2)
    m = 0.75f;
  auto axisAmplitude = [](const MVQueue<FrequencyPeakType, 2>& h) {
    return close(h[0].frequency, h[1].frequency) ? (h[0].amplitude + h[1].amplitude) / 2.f : h[1].amplitude;
  };
  if (fAxis == -1 || m * (axisAmplitude(cand) / axisAmplitude(cur)) > 1.2f ||
      m * (cand[1].amplitude / cur[1].amplitude) > 1.35f) {
    fAxis = fCandidateAxis;
    if (fNextSampleIndex >= 64) {
      clearRaw();
      const MVRunningBuffer<float, kFFTWindowSize>& b = fAccelProcessor->axisBuffer50(fAxis);
      // Refills the window with the 63 samples before the next one due, so that one completes a
      // window made of the new axis alone.
      for (int32_t i = fNextSampleIndex - 63; i < fNextSampleIndex && i < static_cast<int32_t>(b.size()); ++i)
        if (std::isfinite(b[static_cast<size_t>(i)])) pushRaw(b[static_cast<size_t>(i)]);
    }
    fAxisFrequencies.clear();
  }
  // Reached whether or not the axis changed, so the period comes from the axis now in use and the
  // amplitude threshold starts over in both cases.
  fPeriod = 1.f / newestFrequency();
  fAmplitudeThreshold = 0.15f;
  return true;
}

bool MVQuilletStepCounter::isSuspicious() {
  if (fSpeedBand == 0) {
    fGoodEpochs = 0;
    fSuspectEpochs = 2;
    return false;
  }
  // Cadence against energy: too little energy for the cadence.
  bool cadence = false;
  float b = newestFrequency();
  if (!fUse25Hz && fSummary50.harmonic.frequency > 0.f) b = std::fmin(b, fSummary50.harmonic.frequency);
  const float previous = fPeakHistory[fAxis][0].frequency;
  bool decided = false;
  if (b > 2.f) {
    // A cadence that has just doubled from the previous epoch is accepted without the energy test.
    if (std::fabs(previous - b / 2.f) <= kT2) {
      // Faster cadences must carry more energy: 2.5 Hz needs at least 6.12 * 2.5 - 10.99 = 4.31.
      decided = true;
    } else if (fSummary50.energy < 6.12f * b - 10.99f) {
      cadence = true;
      decided = true;
    }
  }
  if (!decided) {
    if (b < 1.5f || (fFundamental.prominence > 0.6f && fHarmonic.prominence > 0.6f))
      cadence = false;
    else
      cadence = std::fmax(std::sqrt(fFundamental.amplitude) + std::sqrt(fHarmonic.amplitude),
                          std::sqrt(newestAmplitude())) < 0.75f * b - 0.28f;
  }
  // High band: more energy above the pedestrian band than in it.
  bool high = false;
  if (!fUse25Hz && !(fSummary50.harmonic.frequency > 0.f && fSummary50.fundamental.frequency < 4.0f) &&
      !(fPeakFinder->lowBandEnergy() > 3.0f))
    high = fPeakFinder->highBandEnergy() > 2.2f * fPeakFinder->lowBandEnergy();

  if (!cadence && !high) {
    ++fGoodEpochs;
    fSuspectEpochs = 0;
    return false;
  }
  // Without two good epochs behind it, doubt counts at once. After them, two suspect epochs in a
  // row are let through and the third is refused; one good epoch starts that allowance again.
  if (fGoodEpochs < 2) return true;
  return fSuspectEpochs++ > 1;
}

// Returns 0 for no objection, 1 for a weak peak, 4 when it lies at half the axis cadence and 3
// when strong peaks at 1.5 or 2.5 times its frequency show it belongs to another series. For 1 Hz,
// peaks at 1.5 and 2.5 Hz count and one at 2 Hz is passed over.
int32_t MVQuilletStepCounter::harmonicCheck(const FrequencyPeakType& s, const FrequencyPeakType* list) const {
  if (s.prominence < 0.55f) return 1;
  if (s.frequency > fMinFrequency && halfOf(s.frequency, newestFrequency(), 0.9f * kT1)) return 4;
  if (s.frequency >= 2.5f * fMinFrequency && std::fabs(s.frequency - fFundamental.frequency) <= kT1) {
    for (int i = 0; i < kMVPeakCount; ++i) {
      const FrequencyPeakType& e = list[i];
      if (close(e.frequency, s.frequency) || e.frequency < fMinFrequency || e.frequency < s.frequency ||
          halfOf(s.frequency, e.frequency, 1.5f * kT1))
        continue;
      const bool related = std::fabs(e.frequency - 1.5f * s.frequency) <= kT1 ||
                           std::fabs(e.frequency - 2.5f * s.frequency) <= kT1;
      if (related && e.amplitude > 0.3f * s.amplitude && e.prominence > 0.5f) return 3;
    }
  }
  return 0;
}

bool MVQuilletStepCounter::doubleCheck(const FrequencyPeakType* list) {
  const FrequencyPeakType* partner = nullptr;
  for (int i = 0; i < kMVPeakCount && partner == nullptr; ++i)
    if (list[i].prominence >= 0.5f && close(list[i].frequency, 2.f * fFundamental.frequency)) partner = &list[i];
  if (partner == nullptr || partner->frequency > fUpperFrequency) return false;
  if (!halfOf(newestFrequency(), partner->frequency, kT2)) return false;
  // Set on success alone. Amplitudes of 2 at the axis cadence and 4 at its double give 0.5, and
  // stepDecision() doubles steps from 0.3 up.
  fStrideConfidence = newestAmplitude() / partner->amplitude;
  return true;
}

// Result 5 means one cycle of the axis may stand for two steps. The confidence is cleared first,
// so it is nonzero only together with 5.
int32_t MVQuilletStepCounter::strideRelation() {
  fStrideConfidence = 0.f;
  const float f = fFundamental.frequency;
  if (fSpeedBand == 0) return 0;
  const FrequencyPeakType* sum50 = fPeakFinder->peaks(50, 3);
  if ((f > 0.8f && sum50[0].amplitude < 1.2f) || f > 1.2f * fCadenceLimit) return 4;
  const FrequencyPeakType* axis = axisList(fAxis);
  if (const int32_t r = harmonicCheck(fFundamental, axis)) return r;
  if (const int32_t r = harmonicCheck(fSummary50.fundamental, sum50)) return r;
  if (fSpeedBand == 1 || fSpeedBand == 2) {
    PeakList q;
    qualifying(axis, 0.f, 0.5f, q);
    if (!(halfOf(q[0].frequency, q[1].frequency, kT1) && q[0].prominence > 0.55f && q[1].prominence > 0.55f)) {
      const int32_t r = harmonicCheck(fSummary25.fundamental, fPeakFinder->peaks(25, 3));
      if (r == 3 || r == 4) return r;
    }
  }
  // The axis list goes first; the summed list is tried, and sets the confidence, when that fails.
  if (doubleCheck(axis) || doubleCheck(sum50)) return 5;
  // fRelation still holds the previous epoch's result here, as update() stores the new one after
  // the return. A steady period thus keeps an earlier 5.
  if ((close(1.f / fPreviousPeriod, 1.f / fPeriod) && fRelation == 5) || newestFrequency() < fCadenceLimit) {
    fStrideConfidence = 1.0f;
    return 5;
  }
  return 4;
}

void MVQuilletStepCounter::chooseFilter() {
  const float f = newestFrequency();
  if (!(f > 0.f)) return;
  fAxisFrequencies.push(f);
  const float m = fAxisFrequencies.getMean();
  // A design stays until the mean cadence is 0.5 Hz or more from its cutoff, so small changes do
  // not swap filters.
  if (!(std::fabs(fLowPass.params()->cutoff - m) >= 0.5f)) return;
  // The chain splits at 2.5, 3, 3.5 and 4 Hz: 2.7 takes design 1, 3.0 design 2, and 4.0 or more
  // stays at 4.
  size_t design = 4;
  if (m < 2.5f)
    design = 0;
  else if (std::fabs(2.5f - m) < 0.5f)
    design = 1;
  else if (std::fabs(3.f - m) < 0.5f)
    design = 2;
  else if (std::fabs(3.5f - m) < 0.5f)
    design = 3;
  fLowPass.setParams(&kMVFirLowPassDesigns[design]);
}

void MVQuilletStepCounter::detectCrossing(float y) {
  // Subtracted as doubles: a float cannot hold large microsecond counts exactly, and an unsigned
  // difference could wrap.
  fSinceLastStep =
      static_cast<float>((static_cast<double>(fSampleTime) - static_cast<double>(fLastStepTime)) / 1e6);
  // Three and a half periods without an accepted crossing end the bout: 1.75 s at a period of 0.5
  // s.
  if (fBoutState != 0 && fPeriod > 0.f && fSinceLastStep > 3.5f * fPeriod) {
    fCycleMin = fCycleMax = 0.f;
    fCandidateCount = 0;
    fBoutState = 0;
    return;
  }
  fCycleMin = std::fmin(fCycleMin, y);
  fCycleMax = std::fmax(fCycleMax, y);
  // The mean of 64 floats, summed in double as the buffer's statistics are.
  const float mean = fRawWindow.empty() ? 0.f : static_cast<float>(fRawSum / static_cast<double>(fRawWindow.size()));
  // The signal must rise 0.05 above the mean before a fall to 0.05 below it counts, so ripple
  // around the mean gives no crossings.
  if (!fAboveMean) {
    if (y > mean + 0.05f) fAboveMean = true;
    return;
  }
  if (y > mean - 0.05f) return;
  fAboveMean = false;
  const uint64_t delta = fSampleTime - fLastCrossingTime;
  fCycleAmplitude = fCycleMax - fCycleMin;
  fLastCrossingTime = fSampleTime;
  fCycleMin = fCycleMax = y;

  if (!(delta >= 200001 && delta <= 2499999 && fCycleAmplitude > fAmplitudeThreshold)) {
    // A poor cycle is forgiven while both spectral peaks are strong, and costs a running bout one
    // state. Otherwise the candidates start again from zero.
    if (fBothStrong50) return;
    if (fBoutState == 3) {
      fBoutState = 2;
    } else {
      fCycleMin = fCycleMax = 0.f;
      fCandidateCount = 0;
      fBoutState = 0;
      fAmplitudeThreshold = 0.15f;
    }
    return;
  }
  const float quarter = 0.25f * fCycleAmplitude;
  // Follows a quarter of the cycle amplitude with a weight of 0.2 and settles towards 0.15 for
  // small cycles. From 0.15, an amplitude of 1.0 gives 0.12 + 0.05 = 0.17.
  fAmplitudeThreshold = quarter > 0.15f ? 0.8f * fAmplitudeThreshold + 0.2f * quarter : 0.8f * fAmplitudeThreshold + 0.03f;
  if (fSpeedBand == 0) return;
  const int32_t n = stepDecision();
  fStepCount += static_cast<uint32_t>(n);
  if (n != 0) {
    fThresholdRoots.push(std::sqrt(std::sqrt(fAmplitudeThreshold)));
    fStepRates.push(1e6f / static_cast<float>(delta));
  }
}

void MVQuilletStepCounter::pushRaw(float v) {
  // The oldest value has to leave the sum before push() overwrites it. Any other write to the
  // window would put the running mean wrong.
  if (fRawWindow.full()) fRawSum -= fRawWindow[0];
  fRawWindow.push(v);
  fRawSum += v;
}

void MVQuilletStepCounter::clearRaw() {
  fRawWindow.clear();
  fRawSum = 0;
}

bool MVQuilletStepCounter::gapTest() const {
  const float p = fPeriod, s = fSinceLastStep;
  if (fFundamental.prominence < 0.55f || p == 0.f) return false;
  // One crossing was missed: with a period of 0.5 s, 0.75 to 1.25 s counts as two steps. Longer
  // gaps also need a spectral peak at the gap's own frequency.
  if (1.5f * p < s && s <= 2.5f * p) return true;
  if (2.5f * p < s && s < 3.5f * p) {
    const FrequencyPeakType* list = axisList(fAxis);
    for (int i = 0; i < kMVPeakCount; ++i)
      if (std::fabs(list[i].frequency - 1.f / s) <= kT2 && list[i].prominence > 0.55f) return true;
  }
  return false;
}

int32_t MVQuilletStepCounter::stepDecision() {
  const int32_t k = fCandidateCount;
  const float p = fPeriod, s = fSinceLastStep;
  // Updated for every accepted crossing, even one worth no step; fSinceLastStep was computed
  // earlier and still holds the interval before this one.
  fLastStepTime = fSampleTime;
  int32_t n = 1;
  if (k != 0) {
    // Short intervals add up until they make a period.
    if (s <= 0.8f * p) {
      // With a period of 0.5 s, a crossing after 0.25 s waits, and a second such one brings the
      // carry to 0.5, past 0.4, and goes on.
      fIntervalCarry = fIntervalSide == 0 ? s : s + fIntervalCarry;
      fIntervalSide = -1;
      if (fIntervalCarry < 0.8f * p) return 0;
      fIntervalCarry = 0.f;
    } else if (fIntervalSide == -1) {
      fIntervalSide = 0;
    }
    float e = 0.f;
    if (s < p) {
      fIntervalCarry = 0.f;
    } else {
      // The excess over one period is kept. An interval of 0.95 s at a period of 0.5 s leaves
      // 0.45, within 0.4 to 0.6, and is worth two steps.
      e = s - p + (fIntervalSide == 1 ? 0.f : fIntervalCarry);
      fIntervalCarry = e;
      fIntervalSide = 1;
    }
    if (s >= 2.4f * p && (s > 3.f * p || fCycleAmplitude < 0.45f)) {
      if (k < kConfirmationCount - 1) fCandidateCount = k - 1;
      return 0;
    }
    n = 0.8f * p <= e && e < 1.2f * p ? 2 : 1;
  }
  // Crossings gather as candidates and return 0 until the confirmation count is met, so short
  // bursts add no steps.
  if (k < kConfirmationCount - 1) {
    fCandidateCount = k + 1;
    if (k == 0) sBoutStartTime = fSampleTime;
    fBoutState = 1;
    return 0;
  }
  if (fBoutState == 1) {
    if (!(fFundamental.frequency > 0.f)) return 0;
    fFirstStepTime = sBoutStartTime;
    fLatestStepTime = fSampleTime;
    fBoutState = 2;
    // Pays out the candidates held back so far in one go, twice over when the confidence says that
    // each cycle was two steps.
    return fStrideConfidence >= 1.0f ? 2 * kConfirmationCount : kConfirmationCount;
  }
  fBoutState = 3;
  const uint64_t t0 = fLatestStepTime;
  fLatestStepTime = fSampleTime;
  if (gapTest()) return 2;
  const float sinceLatest = static_cast<float>((static_cast<double>(fSampleTime) - static_cast<double>(t0)) / 1e6);
  // This interval runs from the last crossing that reached this point, unlike s, which short
  // crossings restart. Doubling is refused when it is too short or the cadence is too fast for two
  // steps a cycle.
  if (fStrideConfidence < 0.3f || sinceLatest < 0.65f * p || newestFrequency() > 1.15f * fCadenceLimit) return n;
  return 2 * n;
}

void MVQuilletStepCounter::computeStride() {
  MVRunningBuffer<float, kFFTWindowSize>& magnitude = fAccelProcessor->magnitudeBuffer();
  float spread = 0.f;
  if (magnitude.size() == kFFTWindowSize) {
    float sum = 0.f;
    for (size_t i = 0; i < kFFTWindowSize; ++i) {
      const float d = (magnitude[i] - 1.f) * 0.25f;
      // The factor is 1 / 256, a mean over a full window. The result is four times the root mean
      // square deviation from 1: a constant 0.5 off gives 2.
      sum += d * d * 0.00390625f;
    }
    spread = 16.f * std::sqrt(sum);
  }
  const float level = magnitude.getMean();
  const float r = fThresholdRoots.getMean();
  // Emptied after reading, so the next stride averages just the steps that follow.
  fThresholdRoots.clear();
  const float rate = fStepRates.getMean();
  fStepRates.clear();
  int32_t cls = 3, mode = 0;
  if (fStrideFeatures != nullptr) {
    fStrideFeatures->setInputs(rate, fAccelProcessor->axisBuffer50(0).getMean(), fAccelProcessor->axisBuffer50(1).getMean(),
                               fAccelProcessor->axisBuffer50(2).getMean());
    cls = fStrideFeatures->strideClass();
    mode = fStrideFeatures->model();
  }
  // Clamped because both values index the coefficient table of two modes by four classes.
  cls = cls < 0 ? 0 : cls > 3 ? 3 : cls;
  mode = mode == 1 ? 1 : 0;
  const float* k = kStride[mode][cls];
  const float h = mode == 0 ? 0.415f : 0.585f;
  // In mode 0, class 0, a spread of 2 and a user parameter of 100 give -0.0282 + 0.1051 + 0.415 =
  // 0.4919, hence 49.69 cm.
  const float s = (k[0] + k[1] * r + k[2] * spread + k[3] * level + h * (fUserParam * 0.01f)) * 100.f + 0.5f;
  // The negated test sends a value that is not a number to 0 along with the negative ones.
  fStrideCm = !(s > 0.f) ? 0.f : s >= 244.f ? 244.f : s;
}
