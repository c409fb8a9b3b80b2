/*
 * Low-passes and halves the owner's 100 window into a 50 window, thins that into a 25 window, and
 * derives motion statistics, orientation and spectra from them. The acceleration step comes first,
 * because the rotation methods and the 25 and 50 spectra read the samples it has pushed. Angles
 * from computeRotationAngles take effect at the next acceleration step, which turns its new
 * samples into the rotated buffers. The spectra of the three windows use one FFT state, set up in
 * the constructor, and go to the registered consumers.
 */
#include "geofixd/Quillet/MVAccelerometerProcessor.h"

#include <algorithm>
#include <cmath>

#include "geofixd/Quillet/MVLibraryCheck.h"

namespace {

// The half-band decimation low-pass, from the centre tap outward.
const float kDecimationCoefficients[21] = {
    0.5f,         0.31654f,     1.9059e-17f,  -0.10088f,   -1.7811e-17f, 0.05526f,     1.5876e-17f,
    -0.034322f,   -1.3453e-17f, 0.022012f,    1.0776e-17f, -0.013983f,   -8.0868e-18f, 0.0085521f,
    5.6036e-18f,  -0.0048923f,  -3.4923e-18f, 0.0025077f,  1.8533e-18f,  -0.0010509f,  -7.1553e-19f};

using Axis = MVRunningBuffer<float, kFFTWindowSize>;

// Tracks four minima and maxima side by side over the ring's contiguous runs; the order of the
// samples does not affect them, so it does not matter where the ring wraps. A run of 10 gives two
// groups of four, and its last 2 samples go to lane 0. Seeding every lane with axis[0] keeps a
// lane that saw no sample from distorting the final merge. An empty axis yields zeros.
MVAccelStatistics statisticsOf(Axis& axis) {
  MVAccelStatistics s;
  if (axis.size() == 0) return s;
  float lo[4], hi[4];
  for (int l = 0; l < 4; ++l) lo[l] = hi[l] = axis[0];
  axis.fSamples.forEachRun([&](const float* v, size_t count) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
      for (int l = 0; l < 4; ++l) {
        lo[l] = v[i + size_t(l)] < lo[l] ? v[i + size_t(l)] : lo[l];
        hi[l] = v[i + size_t(l)] > hi[l] ? v[i + size_t(l)] : hi[l];
      }
    for (; i < count; ++i) {
      lo[0] = v[i] < lo[0] ? v[i] : lo[0];
      hi[0] = v[i] > hi[0] ? v[i] : hi[0];
    }
  });
  s.min = std::min(std::min(lo[0], lo[1]), std::min(lo[2], lo[3]));
  s.max = std::max(std::max(hi[0], hi[1]), std::max(hi[2], hi[3]));
  s.mean = axis.getMean();
  s.variance = axis.getVariance();
  return s;
}

// With fewer than 16 samples, out keeps its previous values. The factor 0.0625 is 1/16, so the
// variance divides by the full count, not by 15.
void recentOf(const Axis& axis, MVRecentStatistics& out) {
  const size_t n = axis.size();
  if (n < 16) return;
  float v[16];  // copied out of the ring once, not read through its checked index twice
  axis.fSamples.copyOut(n - 16, 16, v);
  float sum = 0.f;
  for (size_t i = 0; i < 16; ++i) sum += v[i];
  const float mean = sum * 0.0625f;
  float squares = 0.f;
  for (size_t i = 0; i < 16; ++i) {
    const float d = v[i] - mean;
    squares += d * d;
  }
  out.mean = mean;
  out.variance = squares * 0.0625f;
}

// Symmetric Hamming window over the 256 samples, computed once.
const float* hamming() {
  // Dividing by 255 rather than 256 puts the last sample at a full turn, so both ends weigh 0.54 -
  // 0.46 = 0.08.
  static const struct Table {
    float w[kFFTWindowSize];
    Table() {
      for (size_t i = 0; i < kFFTWindowSize; ++i)
        w[i] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * M_PI * static_cast<double>(i) / 255.0));
    }
  } table;
  return table.w;
}

}  // namespace

MVAccelerometerProcessor::MVAccelerometerProcessor(MVAccelWindow* window100)
    : f100(window100), fDecimationFilter(41, kDecimationCoefficients) {
  static_fft_init(fFft);
  f50.samplePeriod = 20000;
  f50.sampleRate = 50;
  f25.samplePeriod = 40000;
  f25.sampleRate = 25;
  // Builds the shared table now, so that the first windowed spectrum does not have to.
  hamming();
}

bool MVAccelerometerProcessor::addConsumer(MVFFTProcessor* consumer) {
  if (consumer == nullptr || fConsumerCount == kMaxConsumers) return false;
  // A second entry would hand the same consumer each of its spectra twice.
  for (size_t i = 0; i < fConsumerCount; ++i)
    if (fConsumers[i] == consumer) return false;
  fConsumers[fConsumerCount++] = consumer;
  return true;
}

void MVAccelerometerProcessor::reset() {
  fMotionClassifyStartIndex = 0;
  fMotionDetectStartIndex = 0;
  fRotationEnabled = false;
  // Restarts the slow mean from the last tilt mean, which reset leaves in place together with the
  // tilt, magnitude and rotated buffers.
  fSlowTiltMean = fTiltStats.mean;
  f50.reset();
  f25.reset();
  fSampleCounter = 0;
}

bool MVAccelerometerProcessor::isReady(int n) const {
  // Right after a clear the counter is 0, which every n divides, hence the test for a positive
  // count. The counter moves in steps of 16, so n = 128 matches on every eighth step.
  return fSampleCounter > 0 && f50.x.size() == kFFTWindowSize && n != 0 && fSampleCounter % n == 0;
}

void MVAccelerometerProcessor::computeAccelerationStatistics() {
  fProcessTimestamp = f100->timestamp;
  const int n = static_cast<int>(f100->x.size());
  // The newest 72 samples of each axis, copied out once for the 16 filter
  // evaluations of this step.
  const int first = n > 72 ? n - 72 : 0;
  const size_t count = static_cast<size_t>(n - first);
  float recent[3][72];
  f100->x.fSamples.copyOut(static_cast<size_t>(first), count, recent[0]);
  f100->y.fSamples.copyOut(static_cast<size_t>(first), count, recent[1]);
  f100->z.fSamples.copyOut(static_cast<size_t>(first), count, recent[2]);
  if (first == n - 72) {
    // The 16 windows (those that start at an even sample index) all inside
    // the copy: filtered together, with the bits of one at a time.
    const int even = (n - 72) % 2;
    // The last window starts at even + 30 and ends 40 later, at 71 at most, the final element of
    // the copy. With 256 held the windows start at 184 to 214; 32 samples later the next step
    // starts at what was 216, so the 50 series continues without gap or overlap.
    float filtered[3][16];
    for (int a = 0; a < 3; ++a) fDecimationFilter.batchFilter(recent[a] + even, 16, 2, filtered[a]);
    for (int o = 0; o < 16; ++o) {
      f50.x.push(filtered[0][o]);
      f50.y.push(filtered[1][o]);
      f50.z.push(filtered[2][o]);
    }
  }
  // Runs only with fewer than 72 samples held, when first is 0. With 64 held, i goes from -8 to
  // 22: the four negative positions push raw samples 32, 34, 36 and 38, and the twelve others push
  // filtered values.
  for (int i = n - 72; first != n - 72 && i + 40 < n; ++i) {
    if (i % 2 != 0) continue;
    if (i >= 0) {
      const int at = i - first;
      f50.x.push(fDecimationFilter.batchFilter(recent[0] + at));
      f50.y.push(fDecimationFilter.batchFilter(recent[1] + at));
      f50.z.push(fDecimationFilter.batchFilter(recent[2] + at));
    } else if (i + 40 >= 0) {
      const size_t raw = static_cast<size_t>(i + 40);
      f50.x.push(f100->x[raw]);
      f50.y.push(f100->y[raw]);
      f50.z.push(f100->z[raw]);
    }
  }
  f50.timestamp = f100->timestamp;

  const int size50 = static_cast<int>(f50.x.size());
  fMotionDetectStartIndex = size50 - 16;
  MV_CHECK(fMotionDetectStartIndex >= 0, "fMotionDetectStartIndex,%d.", fMotionDetectStartIndex);
  fSampleCounter += 16;
  // The clamp keeps the size_t indices below from wrapping around when fewer than 16 samples are
  // held.
  const int start = fMotionDetectStartIndex < 0 ? 0 : fMotionDetectStartIndex;

  fStats[0] = statisticsOf(f50.x);
  fStats[1] = statisticsOf(f50.y);
  fStats[2] = statisticsOf(f50.z);

  // Two turns: fAlpha mixes x and z so that the mean gravity loses its x part, then fBeta mixes y
  // with the remainder e. Only the 16 new samples are turned; older ones keep the frame they were
  // pushed in.
  if (fRotationEnabled) {
    const float ca = std::cos(fAlpha), sa = std::sin(fAlpha);
    const float cb = std::cos(fBeta), sb = std::sin(fBeta);
    for (int i = start; i < size50; ++i) {
      const size_t k = static_cast<size_t>(i);
      const float x = f50.x[k], y = f50.y[k], z = f50.z[k];
      const float xr = ca * x - sa * z;
      const float e = sa * x + ca * z;
      fRotated[0].push(xr);
      fRotated[1].push(cb * y + sb * e);
      fRotated[2].push(cb * e - sb * y);
    }
    for (int a = 0; a < 3; ++a) {
      fRotatedStats[a] = statisticsOf(fRotated[a]);
      recentOf(fRotated[a], fRecent[a]);
    }
  } else {
    recentOf(f50.x, fRecent[0]);
    recentOf(f50.y, fRecent[1]);
    recentOf(f50.z, fRecent[2]);
    // Without a reference frame the plain statistics stand in, so the range and variance below are
    // computed the same way in both cases. Gravity is taken from the unrotated means in either
    // case.
    for (int a = 0; a < 3; ++a) fRotatedStats[a] = fStats[a];
  }

  float range = 0.f, gravity = 0.f, variance = 0.f;
  for (int a = 0; a < 3; ++a) {
    const float r = fRotatedStats[a].max - fRotatedStats[a].min;
    range += r * r;
    gravity += fStats[a].mean * fStats[a].mean;
    variance += fRotatedStats[a].variance;
  }
  fRangeNorm = std::sqrt(range);
  fGravityNorm = std::sqrt(gravity);
  fTotalVariance = variance;

  for (int i = start; i < size50; ++i) {
    const size_t k = static_cast<size_t>(i);
    const float x = f50.x[k], y = f50.y[k], z = f50.z[k];
    // The 50 buffer grows by 16 up to 256, so start is even and 8 of the 16 new samples go to the
    // 25 window.
    if (i % 2 == 0) {
      f25.x.push(x);
      f25.y.push(y);
      f25.z.push(z);
    }
    const float hx = x / 2.f, hy = y / 2.f, hz = z / 2.f;
    // Halving before and doubling after leaves the plain vector length: (2, 4, 4) becomes (1, 2,
    // 2), whose length 3 doubles to 6.
    fMagnitude.push(2.f * std::sqrt(hx * hx + hy * hy + hz * hz));
  }
  f25.timestamp = f100->timestamp;
}

void MVAccelerometerProcessor::computeRotationAngles() {
  const size_t n = f50.x.size();
  // Averages the newest 16 samples, or as many as there are; an empty window leaves gravity at
  // zero and takes the gz == 0 branch.
  const size_t first = n > 16 ? n - 16 : 0;
  float gx = 0.f, gy = 0.f, gz = 0.f;
  if (n > first) {
    for (size_t i = first; i < n; ++i) {
      gx += f50.x[i];
      gy += f50.y[i];
      gz += f50.z[i];
    }
    const float count = static_cast<float>(n - first);
    gx /= count;
    gy /= count;
    gz /= count;
  }
  if (gz != 0.f) {
    fAlpha = std::atan2(gx, gz);
    // Tilt is measured from the -z axis: gravity (0, 0, -1) gives 0 and (0, 0, 1) gives pi.
    fTiltAngle = std::atan2(std::sqrt(gx * gx + gy * gy), -gz);
  } else {
    fAlpha = 0.f;
    fTiltAngle = 1.570796f;
  }
  // The first argument is the e of the rotation step, applied to the mean gravity, so fAlpha must
  // be set before this line. For (0.3, 0.4, -0.866), e is 0.917 and fBeta about 66 degrees, which
  // puts the whole length of 1 on y.
  fBeta = gy != 0.f ? std::atan2(gx * std::sin(fAlpha) + gz * std::cos(fAlpha), gy) : 0.f;
  // Samples left from an earlier reference frame must not mix with the new one; while rotation
  // stays enabled the buffers are kept.
  if (!fRotationEnabled)
    for (Axis& axis : fRotated) axis.clear();
  fRotationEnabled = true;
}

void MVAccelerometerProcessor::computeRotationStatistics() {
  const int size50 = static_cast<int>(f50.x.size());
  fMotionClassifyStartIndex = size50 - static_cast<int>(kFFTWindowSize);
  MV_CHECK(fMotionClassifyStartIndex >= 0, "MotionClassifyStartIndex,%d.", fMotionClassifyStartIndex);
  // The loop recomputes the tilt of the whole 50 window, so a full series is dropped first rather
  // than pushed through the ring.
  if (fTilt.full()) fTilt.clear();
  for (int i = fMotionClassifyStartIndex < 0 ? 0 : fMotionClassifyStartIndex; i < size50; ++i) {
    const size_t k = static_cast<size_t>(i);
    const float x = f50.x[k], y = f50.y[k], z = f50.z[k];
    fTilt.push(std::atan2(std::sqrt(x * x + y * y), -z));
  }
  fTiltStats = statisticsOf(fTilt);
  // Each call moves the slow mean 0.5 % of the way to the new one; about 200 calls cover 63 % of a
  // lasting change.
  fSlowTiltMean = 0.995f * fSlowTiltMean + 0.005f * fTiltStats.mean;
}

void MVAccelerometerProcessor::spectra(const MVAccelWindow& window, bool windowed, FrequencyData& x,
                                       FrequencyData& y, FrequencyData& z, FrequencyData& sum) const {
  const Axis* axes[3] = {&window.x, &window.y, &window.z};
  float* outs[3] = {x, y, z};
  for (int a = 0; a < 3; ++a) {
    if (windowed) {
      // The weights go onto a copy because consumers also receive the window itself, and a plain
      // spectrum may still be taken from it.
      GXFftQueue copy;
      copy.deepCopy(axes[a]->fSamples);
      const float* w = hamming();
      for (size_t i = 0; i < kFFTWindowSize; ++i) copy[i] *= w[i];
      static_fft_magnitudes(fFft, outs[a], copy);
    } else {
      static_fft_magnitudes(fFft, outs[a], axes[a]->fSamples);
    }
  }
  for (int k = 0; k < kFFTBinCount; ++k) sum[k] = x[k] + y[k] + z[k];
}

bool MVAccelerometerProcessor::computeFrequencyFeatures() {
  MVAccelWindow* windows[3] = {&f25, &f50, f100};
  for (MVAccelWindow* window : windows) {
    const int rate = window->sampleRate;
    bool anySupports = false, anyWindowed = false, anyPlain = false;
    bool wants[kMaxConsumers] = {};
    for (size_t i = 0; i < fConsumerCount; ++i) {
      // The call stands left of the || so that every consumer is asked, even after one has said
      // yes.
      anySupports = fConsumers[i]->supportsRate(rate) || anySupports;
      wants[i] = fConsumers[i]->wantsWindowedSpectrum(rate);
      (wants[i] ? anyWindowed : anyPlain) = true;
    }
    if (!anySupports) continue;
    FrequencyData x, y, z, sum;
    if (anyWindowed) {
      spectra(*window, true, x, y, z, sum);
      // One supporter is enough for all consumers to be served at this rate, so processSamples can
      // be called for a rate its consumer does not support.
      for (size_t i = 0; i < fConsumerCount; ++i)
        if (wants[i]) fConsumers[i]->processSamples(*window, x, y, z, sum);
    }
    if (anyPlain) {
      // Overwrites the arrays the windowed consumers were just given, so a consumer has to copy
      // whatever it keeps.
      spectra(*window, false, x, y, z, sum);
      for (size_t i = 0; i < fConsumerCount; ++i)
        if (!wants[i]) fConsumers[i]->processSamples(*window, x, y, z, sum);
    }
  }
  return true;
}

MVAccelWindow& MVAccelerometerProcessor::accelBuffer(int rate) {
  switch (rate) {
    case 100: return *f100;
    case 50: return f50;
    case 25: return f25;
    default:
      MV_CHECK_AS(false, "rate == 100 || rate == 50 || rate == 25", "Developer error. Specified rate does not exist.\n");
      return f50;
  }
}

MVRunningBuffer<float, kFFTWindowSize>& MVAccelerometerProcessor::axisBuffer50(int axis) {
  // Any index other than 1 or 2 selects x.
  return axis == 1 ? f50.y : axis == 2 ? f50.z : f50.x;
}

MVRunningBuffer<float, kFFTWindowSize>& MVAccelerometerProcessor::axisBuffer25(int axis) {
  return axis == 1 ? f25.y : axis == 2 ? f25.z : f25.x;
}
