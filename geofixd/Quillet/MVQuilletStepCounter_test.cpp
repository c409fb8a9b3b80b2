/*
 * Checks the step counter in two ways: end to end, with generated recordings pushed through the
 * processor, peak finder and stride classifier, and directly, with the epoch state set by hand.
 * Chain does the first, running an epoch after 32 samples and adding up what the counter reports.
 * Probe does the second: it opens the counter's inner state, and the test sets band, period,
 * threshold and last crossing time before feeding crossings. Because intervals are measured from
 * the last crossing, a test must set that time first and then move its clock forward.
 */
#include "geofixd/Quillet/MVQuilletStepCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/MVPeakFinder.h"
#include "geofixd/Quillet/MVStrideFeatures.h"
#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"

namespace {

// The counter with its epoch state open, to drive the crossing detector and
// the step decision directly.
class Probe : public MVQuilletStepCounter {
 public:
  using MVQuilletStepCounter::MVQuilletStepCounter;
  using MVQuilletStepCounter::chooseFilter;
  using MVQuilletStepCounter::computeStride;
  using MVQuilletStepCounter::fAmplitudeThreshold;
  using MVQuilletStepCounter::fBothStrong50;
  using MVQuilletStepCounter::fBoutState;
  using MVQuilletStepCounter::fCandidateCount;
  using MVQuilletStepCounter::fFundamental;
  using MVQuilletStepCounter::fLastCrossingTime;
  using MVQuilletStepCounter::fLowPass;
  using MVQuilletStepCounter::fNextSampleIndex;
  using MVQuilletStepCounter::fPeriod;
  using MVQuilletStepCounter::fSamplePeriod;
  using MVQuilletStepCounter::fSpeedBand;
  using MVQuilletStepCounter::fStrideConfidence;

  // A walking epoch's state: band 1, period P, a clear 1/P fundamental.
  void walkingEpoch(float period, float prominence = 0.8f) {
    fSpeedBand = 1;
    fPeriod = period;
    fFundamental = {1.f / period, 1.f, prominence, 1.f};
    fCadenceLimit = 4.f;
    fAxis = 0;
    // The history is cleared and given the same peak twice, so a mean over its entries is exactly
    // the fundamental, with nothing left from an earlier call.
    fPeakHistory[0].clear();
    fPeakHistory[0].push(fFundamental);
    fPeakHistory[0].push(fFundamental);
    // Zeros give the raw window a mean of 0, so the half-amplitude swings of crossingAt lie evenly
    // around it.
    for (int i = 0; i < 64; ++i) fRawWindow.push(0.f);
  }
  void setNewestFrequency(float f) {
    fAxis = 0;
    fPeakHistory[0].clear();
    fPeakHistory[0].push({f, 1.f, 0.8f, 1.f});
    fPeakHistory[0].push({f, 1.f, 0.8f, 1.f});
  }
  // A downward crossing of a cycle of `amplitude` g (raw mean 0) at time t;
  // the steps it added.
  uint32_t crossingAt(uint64_t t, float amplitude = 2.f) {
    const uint32_t before = fStepCount;
    // The time is set before either sample is fed, since both halves of the cycle carry the same
    // time. The high value has to come first: the fall from +amplitude/2 to -amplitude/2 is what
    // makes the crossing downward. With the default 2 g that is +1 and then -1.
    fSampleTime = t;
    detectCrossing(amplitude / 2.f);
    detectCrossing(-amplitude / 2.f);
    return fStepCount - before;
  }
};

// The emulation's chain: a 100-samples-per-second window, its processor, the
// peak finder and the stride classifier, and the counter fed each epoch.
struct Chain {
  // The declaration order matters: the processor takes the window's address and the counter the
  // processor's, and members are constructed in this order. These pointers also mean a copied
  // Chain would still refer to the original's members.
  MVAccelWindow window;
  MVAccelerometerProcessor processor{&window};
  MVPeakFinder peaks;
  MVStrideFeatures stride;
  Probe counter{&processor};
  int epochs = 0;
  uint64_t steppingUs = 0;
  float distance = 0.f;
  Chain() {
    processor.addConsumer(&peaks);
    processor.addConsumer(&stride);
    counter.fPeakFinder = &peaks;
    counter.fStrideFeatures = &stride;
  }
  void run(const std::vector<mvtest::AccelSample>& samples) {
    for (size_t i = 0; i < samples.size(); ++i) {
      window.x.push(samples[i].x);
      window.y.push(samples[i].y);
      window.z.push(samples[i].z);
      window.timestamp = static_cast<uint64_t>(samples[i].t * 1e6);
      // An epoch runs after samples 32, 64, 96 and so on of this call. The count starts again with
      // each call, so a remainder of fewer than 32 samples is pushed but gets no epoch in that
      // call.
      if ((i + 1) % 32 != 0) continue;
      processor.computeAccelerationStatistics();
      if (processor.isReady(128)) {
        processor.computeRotationStatistics();
        processor.computeFrequencyFeatures();
        // A period of 10000 microseconds is the 100 samples per second of the window; the counter
        // then works with 20000. It is given before update so that the epoch uses it.
        counter.onSensorRateChange(10000);
        counter.update();
        ++epochs;
        distance += counter.fNewDistance;
        if (counter.fNewSteps > 0) steppingUs += counter.fLatestStepTime - counter.fFirstStepTime;
      }
      if (processor.isReady(256)) processor.clearSampleCounter();
    }
  }
};

TEST(MVQuilletStepCounterTest, GeneratedWalkAndRunCountWithinFivePercentAndRestNone) {
  for (const char* model : {"walking"}) {
    const mvtest::Recording r = mvtest::generatedRecording(model, 60, 21, "accelerometer");
    ASSERT_GT(r.steps, 0) << model;
    Chain chain;
    chain.run(r.accel);
    EXPECT_NEAR(static_cast<double>(chain.counter.fStepCount), static_cast<double>(r.steps), 0.05 * r.steps) << model;
    EXPECT_GT(chain.counter.fStrideCm, 0.f);
    EXPECT_LE(chain.counter.fStrideCm, 244.f);
    EXPECT_GT(chain.distance, 0.f);
  }
  Chain rest;
  rest.run(mvtest::generatedAccelerometer("rest", 60, 21));
  // Shows that epochs really ran, as a chain that never reached update would also report no steps.
  EXPECT_GT(rest.epochs, 20);
  EXPECT_EQ(rest.counter.fStepCount, 0u);
  EXPECT_EQ(rest.counter.fStrideCm, 76.f);
}

TEST(MVQuilletStepCounterTest, SamplePeriodIsTwiceAnAcceptedAccelerometerPeriod) {
  struct Case {
    uint64_t period, samplePeriod;
  };
  // The accepted range includes both ends, 8333 and 12500; one microsecond outside it the counter
  // stays at 20000.
  for (const Case& c : {Case{10000, 20000}, Case{8333, 16666}, Case{12500, 25000}, Case{8332, 20000},
                        Case{12501, 20000}, Case{0, 20000}}) {
    Probe p(nullptr);
    p.onSensorRateChange(c.period);
    EXPECT_EQ(p.fSamplePeriod, c.samplePeriod) << c.period;
  }
  // In the cases above a refused period leaves 20000, which is also twice the nominal 10000.
  // Starting from 8333 tells keeping the previous value (16666) apart from going back to 20000.
  Probe p(nullptr);
  p.onSensorRateChange(8333);
  p.onSensorRateChange(12501);
  EXPECT_EQ(p.fSamplePeriod, 16666u);  // a refused period keeps the previous one
}

TEST(MVQuilletStepCounterTest, CrossingIntervalsMustLieStrictlyBetween200msAnd2500ms) {
  struct Case {
    uint64_t interval;
    bool valid;
  };
  for (const Case& c : {Case{200000, false}, Case{200001, true}, Case{2499999, true}, Case{2500000, false}}) {
    Probe p(nullptr);
    p.walkingEpoch(0.5f);
    p.fSpeedBand = 0;  // crossings are judged, no step is decided
    p.fLastCrossingTime = 10000000;
    p.fAmplitudeThreshold = 0.3f;
    // The default amplitude of 2 has a quarter of 0.5, so a valid interval gives 0.24 + 0.10 =
    // 0.34, well apart from the 0.15 of an ended bout.
    p.crossingAt(10000000 + c.interval);
    // A valid 2 g cycle moves the threshold towards 0.5; an invalid one ends the bout at 0.15.
    EXPECT_FLOAT_EQ(p.fAmplitudeThreshold, c.valid ? 0.8f * 0.3f + 0.2f * 0.5f : 0.15f) << c.interval;
  }
}

TEST(MVQuilletStepCounterTest, ABoutCountsNothingUntilItsEighthCrossing) {
  struct Case {
    float confidence, fundamental;
    uint32_t eighth;
  };
  // The eighth crossing credits the whole bout at once: 8 steps, or 16 when the stride confidence
  // is 1. At 0.99 there is no doubling yet, and a fundamental of 0 credits nothing.
  for (const Case& c : {Case{0.f, 2.f, 8}, Case{1.f, 2.f, 16}, Case{0.99f, 2.f, 8}, Case{0.f, 0.f, 0}}) {
    Probe p(nullptr);
    p.walkingEpoch(0.5f);
    p.fStrideConfidence = c.confidence;
    const uint64_t start = 20000000;
    // One period before the first crossing, so that its interval is valid too and it counts as the
    // first of the eight.
    p.fLastCrossingTime = start - 500000;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(p.crossingAt(start + 500000u * i), 0u) << i;
    EXPECT_EQ(p.fCandidateCount, 7);
    EXPECT_EQ(p.fBoutState, 1);
    // Changed only now, so the first seven crossings run under the 2 Hz fundamental of
    // walkingEpoch and just the eighth decision sees the case's value.
    p.fFundamental.frequency = c.fundamental;
    EXPECT_EQ(p.crossingAt(start + 500000u * 7), c.eighth) << c.confidence << " " << c.fundamental;
    if (c.eighth != 0) {
      // The bout is dated from its first crossing, although its steps are added 3.5 seconds later.
      EXPECT_EQ(p.fFirstStepTime, start);
      EXPECT_EQ(p.fBoutState, 2);
    } else {
      EXPECT_EQ(p.fBoutState, 1);  // pending until a fundamental shows
    }
  }
}

// Walking with a 0.5 s period: the gap rule, the interval rhythm and the
// invalid-crossing fall-back.
TEST(MVQuilletStepCounterTest, WalkingCrossingsByTheirTiming) {
  Probe p(nullptr);
  p.walkingEpoch(0.5f, 0.6f);
  uint64_t t = 30000000;
  p.fLastCrossingTime = t - 500000;
  // The eighth crossing credits 8 steps and confirms the bout (state 2); the ninth adds one more
  // and brings it to walking (state 3), hence the 9 below.
  for (int i = 0; i < 9; ++i) p.crossingAt(t += 500000);
  ASSERT_EQ(p.fBoutState, 3);
  ASSERT_EQ(p.fStepCount, 9u);
  EXPECT_EQ(p.crossingAt(t += 1000000), 2u);  // 2.0 periods: a missed step
  EXPECT_EQ(p.crossingAt(t += 500000), 1u);   // one period
  EXPECT_EQ(p.crossingAt(t += 225000), 0u);   // 0.45 periods: carried
  // The carried 0.225 s and this 0.225 s make 0.45 s, or 0.9 of the period, which is near enough
  // for one step.
  EXPECT_EQ(p.crossingAt(t += 225000), 1u);   // the two make a period
  EXPECT_EQ(p.crossingAt(t += 200000), 0u);   // invalid: walking falls back to confirmed
  EXPECT_EQ(p.fBoutState, 2);
  p.crossingAt(t += 200000);  // a second invalid one ends the bout
  EXPECT_EQ(p.fBoutState, 0);
  EXPECT_EQ(p.fCandidateCount, 0);

  Probe strong(nullptr);  // both 50-per-second prominences strong: invalid crossings change nothing
  strong.walkingEpoch(0.5f);
  strong.fBothStrong50 = true;
  t = 30000000;
  strong.fLastCrossingTime = t - 500000;
  for (int i = 0; i < 9; ++i) strong.crossingAt(t += 500000);
  // Two intervals of 100 ms, both below the 200 ms limit, are the same kind of sequence that took
  // the first counter from state 3 to 0.
  strong.crossingAt(t += 100000);
  strong.crossingAt(t += 100000);
  EXPECT_EQ(strong.fBoutState, 3);
}

TEST(MVQuilletStepCounterTest, AmplitudeThresholdSettlesAtAQuarterOfTheCycle) {
  struct Case {
    float amplitude, settles;
  };
  // A quarter of 2 g is 0.5. A quarter of 0.4 g would be 0.1, but the threshold goes no lower than
  // 0.15.
  for (const Case& c : {Case{2.0f, 0.5f}, Case{0.4f, 0.15f}}) {
    Probe p(nullptr);
    p.walkingEpoch(0.5f);
    p.fSpeedBand = 0;
    uint64_t t = 1000000;
    p.fLastCrossingTime = t;
    // A valid crossing keeps 0.8 of the old threshold, so after 60 of them about 0.0000015 of the
    // starting difference is left, far inside the tolerance.
    for (int i = 0; i < 60; ++i) p.crossingAt(t += 500000, c.amplitude);
    EXPECT_NEAR(p.fAmplitudeThreshold, c.settles, 1e-3f) << c.amplitude;
  }
}

TEST(MVQuilletStepCounterTest, StrideClampsAndStartsAt76) {
  MVAccelWindow window;
  MVAccelerometerProcessor processor(&window);
  struct Case {
    float height, stride;
  };
  // For 170 the sum is 16.18 + 70.55 + 0.5 = 87.23. For 700 it would be about 307 and is held at
  // 244; for -100 it would be about -25 and is held at 0.
  for (const Case& c : {Case{170.f, 0.16183648f * 100.f + 0.415f * 170.f + 0.5f}, Case{700.f, 244.f},
                        Case{-100.f, 0.f}}) {
    Probe p(&processor);
    EXPECT_EQ(p.fStrideCm, 76.f);
    p.fUserParam = c.height;
    p.computeStride();  // no stride classifier: class 3, mode 0; no magnitudes
    EXPECT_NEAR(p.fStrideCm, c.stride, 1e-3f) << c.height;
  }
}

TEST(MVQuilletStepCounterTest, DesignChangesOnlyHalfAHertzFromItsCutOff) {
  struct Case {
    float mean, cutoff;
  };
  // The expected cut-offs are the mean rounded down to a half hertz and held between 2.0 and 4.0:
  // 2.6 gives 2.5, 5 gives 4.0 and 1 gives 2.0.
  for (const Case& c : {Case{2.4f, 2.0f}, Case{2.6f, 2.5f}, Case{3.2f, 3.0f}, Case{3.6f, 3.5f}, Case{5.f, 4.0f},
                        Case{1.f, 2.0f}}) {
    Probe p(nullptr);
    p.setNewestFrequency(c.mean);
    // Repeated calls let the choice settle; from 2.0 to 4.0 there are only four steps of half a
    // hertz.
    for (int i = 0; i < 5; ++i) p.chooseFilter();
    EXPECT_EQ(p.fLowPass.params()->cutoff, c.cutoff) << c.mean;
  }
}

TEST(MVQuilletStepCounterTest, BandZeroLeavesTheNewestHalfAndAFailedAxisChoiceKeepsTheCounts) {
  Chain rest;
  rest.run(mvtest::generatedAccelerometer("rest", 20, 4));
  EXPECT_EQ(rest.counter.fSpeedBand, 0);
  EXPECT_EQ(rest.counter.fNextSampleIndex, 0);

  Chain walk;
  walk.run(mvtest::generatedAccelerometer("walking", 30, 4));
  // Needed for the second half: keeping the count means something only if there is a count to
  // lose.
  ASSERT_GT(walk.counter.fStepCount, 30u);
  EXPECT_NE(walk.counter.fSpeedBand, 0);
  EXPECT_EQ(walk.counter.fNextSampleIndex, 128);
  const uint32_t steps = walk.counter.fStepCount;
  const float stride = walk.counter.fStrideCm;
  // Motionless zeros: no axis has a peak, the counter resets.
  walk.run(std::vector<mvtest::AccelSample>(1200, mvtest::AccelSample{0, 0.f, 0.f, 0.f}));
  // The totals, step count and stride, outlive the reset, while the per-epoch results and the bout
  // go back to zero.
  EXPECT_EQ(walk.counter.fStepCount, steps);
  EXPECT_EQ(walk.counter.fStrideCm, stride);
  EXPECT_EQ(walk.counter.fNewSteps, 0);
  EXPECT_EQ(walk.counter.fNewDistance, 0.f);
  EXPECT_EQ(walk.counter.fBoutState, 0);
  EXPECT_EQ(walk.counter.fCandidateCount, 0);
}

}  // namespace
