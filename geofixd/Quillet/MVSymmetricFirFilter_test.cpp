#include "geofixd/Quillet/MVSymmetricFirFilter.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Windows filtered side by side give the floats of one window at a time, for
// odd and even tap counts and strided starts.
TEST(MVSymmetricFirFilter, BatchGivesTheBitsOfOneWindowAtATime) {
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> value(-2.f, 2.f);
  float coefficients[21], samples[120];
  for (float& c : coefficients) c = value(rng);
  for (float& s : samples) s = value(rng);
  for (const int taps : {41, 40, 3}) {
    const MVSymmetricFirFilter<float> filter(taps, coefficients);
    for (const int step : {1, 2}) {
      float out[16];
      filter.batchFilter(samples + 1, 16, step, out);
      for (int o = 0; o < 16; ++o) EXPECT_EQ(out[o], filter.batchFilter(samples + 1 + o * step)) << taps << " " << o;
    }
  }
}

}  // namespace
