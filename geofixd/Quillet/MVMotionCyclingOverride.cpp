/*
 * Decides from one accelerometer window whether the motion looks like cycling. It estimates
 * gravity from the mean, splits the samples into a vertical and a horizontal series, transforms
 * both and compares tilt and band energies with fixed limits.
 */
#include "geofixd/Quillet/MVMotionCyclingOverride.h"

#include <cmath>

#include "geofixd/Quillet/MVMotionFeaturesInterface.h"

MVMotionCyclingOverride::MVMotionCyclingOverride(const MVAccelWindow* window, const int32_t* orientation)
    : fWindow(window), fOrientation{orientation[0], orientation[1]} {
  static_fft_init(fFft);
}

uint8_t MVMotionCyclingOverride::getDecision() {
  // Zero marks "not computed yet", which works because both answers, 128 and 12, are nonzero.
  if (fDecision != 0) return fDecision;
  ++fComputations;
  MVAccelWindow window = *fWindow;  // statistics are cached on the copy, not on the owner's window
  const float mx = window.x.getMean(), my = window.y.getMean(), mz = window.z.getMean();
  const float vy = window.y.getVariance(), vz = window.z.getVariance();
  const float qx = mx / 4.f, qy = my / 4.f, qz = mz / 4.f;
  const float norm = std::sqrt(qx * qx + qy * qy + qz * qz) * 4.f;
  // A zero mean vector leaves the direction at zero instead of dividing by zero.
  const float gx = norm > 0.f ? mx / norm : 0.f, gy = norm > 0.f ? my / norm : 0.f, gz = norm > 0.f ? mz / norm : 0.f;
  GXFftQueue vertical, horizontal;
  for (size_t i = 0; i < window.x.size(); ++i) {
    const float v = gx * window.x[i] + gy * window.y[i] + gz * window.z[i];
    vertical.push(v);
    // Only the y axis is kept, less its share of gravity: with gravity wholly on y, the series is
    // all zeros.
    horizontal.push(window.y[i] - gy * v);
  }
  float V[kFFTBinCount], H[kFFTBinCount];
  static_fft_magnitudes(fFft, V, vertical);
  static_fft_magnitudes(fFft, H, horizontal);
  auto bin = [](float f) {
    return MVFFTProcessor::idxCeil(MVFFTProcessor::frequencyToBin(100, kFFTBinCount, f));
  };
  const int b5 = bin(5.f), b15 = bin(15.f), b25 = bin(25.f);
  const int b50 = kFFTBinCount - 1;
  const float sign = fOrientation[0] == fOrientation[1] ? 1.f : -1.f;
  const float tilt = sign * std::atan2(mx, std::sqrt(vz + my * my + vy + mz * mz));
  const float horizontalHigh = MVMotionFeaturesInterface::bandSum(H, b15, b50);
  const float verticalLow = MVMotionFeaturesInterface::bandSum(V, b5, b15) * std::fabs(gz);
  const float verticalHigh = MVMotionFeaturesInterface::bandSum(V, b15, b50) * std::fabs(gx);
  const float verticalTop = MVMotionFeaturesInterface::bandSum(V, b25, b50) * std::fabs(gx);
  // The tilt limit is about -22.7 degrees. A horizontal energy of 5 falls in the middle range, so
  // it also needs verticalLow below 2.61968. A NaN fails these comparisons and gives 12.
  const bool cycling = tilt < -0.396598f && verticalTop >= 1.61013f &&
                       ((horizontalHigh >= 7.40781f && verticalHigh >= 4.53002f) ||
                        (horizontalHigh >= 3.38713f && horizontalHigh < 7.40781f && verticalLow < 2.61968f));
  fDecision = cycling ? 128 : 12;
  return fDecision;
}
