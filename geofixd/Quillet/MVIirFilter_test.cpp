/*
 * Checks the filter against its difference equation worked out in the test, its response to a
 * constant, and its pass-through when the record cannot be used. Expected values come from the
 * same coefficient record the filter reads.
 */
#include "geofixd/Quillet/MVIirFilter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

TEST(MVIirFilter, FirstOutputsPassThenTheDifferenceEquation) {
  const MVIirFilterParams& p = kMVIirButterworthLowPass2HzAt25;
  MVIirFilter filter(&p);
  EXPECT_EQ(filter.getSamplingRate(), 25.f);
  // If reset left the pass-through count at 2, the second round's first sample would be filtered
  // instead of returned.
  for (int pass = 0; pass < 2; ++pass) {  // the second time after reset
    const float x[] = {1.f, 2.f, 4.f, -1.f};
    EXPECT_EQ(filter.filterSample(x[0]), x[0]);
    EXPECT_EQ(filter.filterSample(x[1]), x[1]);
    // The first two outputs equal their inputs, so x[1] and x[0] also serve as y[k-1] and y[k-2].
    double y2 = (p.numerator[0] * x[2] + p.numerator[1] * x[1] + p.numerator[2] * x[0] - p.denominator[1] * x[1] -
                 p.denominator[2] * x[0]) / p.denominator[0];
    EXPECT_NEAR(filter.filterSample(x[2]), y2, 1e-6);
    const double y3 = (p.numerator[0] * x[3] + p.numerator[1] * x[2] + p.numerator[2] * x[1] -
                       p.denominator[1] * y2 - p.denominator[2] * x[1]) / p.denominator[0];
    EXPECT_NEAR(filter.filterSample(x[3]), y3, 1e-6);
    filter.reset();
  }
}

TEST(MVIirFilter, ButterworthSettlesAConstant) {
  MVIirFilter filter(&kMVIirButterworthLowPass2HzAt25);
  float y = 0.f;
  filter.filterSample(0.f);
  filter.filterSample(0.f);
  // The poles have magnitude sqrt(0.491812), about 0.70, so 256 steps leave no measurable trace of
  // the start from zero.
  for (int i = 0; i < 256; ++i) y = filter.filterSample(3.f);
  EXPECT_NEAR(y, 3.f, 1e-4);
}

TEST(MVIirFilter, BadRecordsAreReportedAndPassInputs) {
  // Four coefficients match order 3, so the record is refused for its order alone.
  const float b[] = {1, 1, 1, 1}, a[] = {1, 1, 1, 1};
  const MVIirFilterParams third = {b, a, 25.f, 3};
  // The capture must exist before the two filters, since their constructors do the logging.
  GXLogCapture log;
  MVIirFilter tooHigh(&third);
  MVIirFilter none(nullptr);
  const std::string text = log.text();
  EXPECT_THAT(text, ::testing::HasSubstr("filterOrder,3,maxFilterOrder,2."));
  EXPECT_THAT(text, ::testing::HasSubstr("Assertion failed: (fIirFilterParams != NULL)"));
  EXPECT_EQ(tooHigh.filterSample(5.f), 5.f);
  EXPECT_EQ(none.filterSample(-2.f), -2.f);
}

}  // namespace
