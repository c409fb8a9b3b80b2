/*
 * Checks the list's order as processors come and go, and the bin arithmetic at and past its
 * limits. The registry test expects an empty list when it starts, so a processor made by another
 * test has to be destroyed before that test ends, as the local one in Arithmetic is.
 */
#include "geofixd/Quillet/MVFFTProcessor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

std::vector<const MVFFTProcessor*> walk() {
  std::vector<const MVFFTProcessor*> seen;
  for (const MVFFTProcessor* p = MVFFTProcessor::head(); p != nullptr; p = p->nextProcessor()) seen.push_back(p);
  return seen;
}

TEST(MVFFTProcessorRegistry, NewestFirstAndNeverADestroyedOne) {
  EXPECT_EQ(MVFFTProcessor::head(), nullptr);
  EXPECT_TRUE(walk().empty());
  auto a = std::make_unique<MVFFTProcessor>();
  auto b = std::make_unique<MVFFTProcessor>();
  auto c = std::make_unique<MVFFTProcessor>();
  EXPECT_EQ(walk(), (std::vector<const MVFFTProcessor*>{c.get(), b.get(), a.get()}));
  // Saved before b.reset() clears b; afterwards it serves only as an address to look for.
  const MVFFTProcessor* gone = b.get();
  {
    GXLogCapture log;
    b.reset();
    EXPECT_THAT(log.text(), ::testing::HasSubstr("MVFFTProcessor is being cleaned up."));
  }
  EXPECT_EQ(walk(), (std::vector<const MVFFTProcessor*>{c.get(), a.get()}));
  EXPECT_FALSE(MVFFTProcessor::isListed(gone));
  c.reset();
  a.reset();
  EXPECT_EQ(MVFFTProcessor::head(), nullptr);
}

TEST(MVFFTProcessorBins, Arithmetic) {
  EXPECT_EQ(MVFFTProcessor::idxCeil(2.0f), 3);
  EXPECT_EQ(MVFFTProcessor::idxCeil(2.3f), 3);
  EXPECT_EQ(MVFFTProcessor::idxRound(2.5f), 3);
  EXPECT_EQ(MVFFTProcessor::idxRound(2.4f), 2);
  EXPECT_FLOAT_EQ(MVFFTProcessor::frequencyToBin(100, 128, 60.f), 127.f);
  // A bin is 100 x 0.25 / 64 = 0.390625 Hz wide, and 7 / 0.390625 = 17.92.
  EXPECT_FLOAT_EQ(MVFFTProcessor::frequencyToBin(100, 128, 7.f), 17.92f);
  EXPECT_FLOAT_EQ(MVFFTProcessor::binWidth(50, 128), 50.f / 256.f);
  GXLogCapture log;
  // -1 + 0.5 is -0.5, which the cast truncates towards zero.
  EXPECT_EQ(MVFFTProcessor::idxRound(-1.f), 0);  // reported, then the same formula
  EXPECT_THAT(log.text(), ::testing::HasSubstr("Assertion failed: arg >= 0.0"));
  MVFFTProcessor base;
  EXPECT_FALSE(base.supportsRate(100));
  EXPECT_FALSE(base.wantsWindowedSpectrum(50));
}

}  // namespace
