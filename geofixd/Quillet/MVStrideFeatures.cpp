/*
 * Turns the spectra of one window into a stride class. Band sums become two percentages of the
 * total power and an x to y power ratio, which feed a two-class and a three-class logistic model.
 * Fixed rules and thresholds then pick the class. The inputs from setInputs stay in force for
 * later windows until they are set again.
 */
#include "geofixd/Quillet/MVStrideFeatures.h"

#include <cmath>

namespace {

// t0 to t3 and b hold the constant and the weights of v, u and f; h holds the least p0, the least
// p1 and the limit p must exceed.
struct Model {
  float t0[2], t1[2], t2[2], t3[2];
  float b[4];
  float h[3];
};

constexpr Model kModels[2] = {
    {{-9.175012f, 9.175012f}, {0.26841f, -0.26841f}, {-0.031324f, 0.031324f}, {2.143932f, -2.143932f},
     {-11.162046f, -0.253574f, 0.397392f, 0.278271f}, {0.5f, 0.7f, 0.5f}},
    {{-20.54933f, 20.54933f}, {0.092999f, -0.092999f}, {0.303701f, -0.303701f}, {5.906402f, -5.906402f},
     {15.28358f, -1.497652f, -0.16144f, 2.158349f}, {0.8f, 0.6f, 0.5f}},
};

}  // namespace

bool MVStrideFeatures::supportsRate(int rate) { return rate == 100; }

bool MVStrideFeatures::wantsWindowedSpectrum(int) { return false; }

void MVStrideFeatures::setInputs(float intensity, float a, float b, float c) {
  fIntensity = intensity;
  fOrientation[0] = a;
  fOrientation[1] = b;
  fOrientation[2] = c;
}

float MVStrideFeatures::bandSum(const FrequencyData& d, Band band) {
  float sum = 0.f;
  for (int k = band.first; k <= band.last; ++k) sum += d[k];
  return sum / 64.f;
}

void MVStrideFeatures::processSamples(const MVAccelWindow& window, const FrequencyData& x, const FrequencyData& y,
                                      const FrequencyData&, const FrequencyData& sum) {
  if (window.sampleRate != 100) return;
  const float total = bandSum(sum, {1, 127});
  const float a = bandSum(sum, fBandA), b = bandSum(sum, fBandB), c = bandSum(sum, fBandC);
  const int model = total > 1.9f || fIntensity > 2.35f ? 1 : 0;
  float u = 0.f, f = 0.f;
  if (model == 1) {
    u = b;
    f = bandSum(x, fBandB) / bandSum(y, fBandB);
  } else {
    u = c;
    f = bandSum(x, fBandA) / bandSum(y, fBandA);
  }
  const float v = a / total * 100.f;
  u = u / total * 100.f;
  const Model& m = kModels[model];
  const float w = std::exp(m.b[0] + m.b[1] * v + m.b[2] * u + m.b[3] * f);
  const float p = w / (w + 1.f);
  float z[2];
  for (int k = 0; k < 2; ++k) z[k] = std::exp(m.t0[k] + m.t1[k] * v + m.t2[k] * u + m.t3[k] * f);
  // The two exponents are exact opposites, so z[0] * z[1] is about 1 and p2 is at most about 1/3.
  // The thresholds in h therefore do most of the deciding.
  const float p0 = z[0] / (1.f + z[0] + z[1]);
  const float p1 = z[1] / (1.f + z[0] + z[1]);
  const float p2 = 1.f - (p0 + p1);

  // Orientation (0, 0.9, 0) passes both tests and falls back to 3; (0.5, 0.9, 0.4) has 0.9 > 0.8
  // and falls back to 0.
  const bool fallbackZero =
      model == 1 && (std::fabs(fOrientation[1]) < 0.8f || std::fabs(fOrientation[0]) + std::fabs(fOrientation[2]) > 0.8f);
  const int32_t fallback = fallbackZero ? 0 : 3;
  int32_t cls;
  if (v < 10.f && u < 20.f)
    cls = 3;
  else if (p > m.h[2])
    cls = 2;
  else if (p0 > p1)
    cls = p0 > p2 && p0 >= m.h[0] ? 0 : fallback;
  else
    cls = p1 > p2 && p1 >= m.h[1] ? 1 : fallback;

  fModel = model;
  fTwoClass = p;
  fProbabilities[0] = p0;
  fProbabilities[1] = p1;
  fProbabilities[2] = p2;
  fClass = cls;
}
