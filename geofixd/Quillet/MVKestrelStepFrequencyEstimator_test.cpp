#include "geofixd/Quillet/MVKestrelStepFrequencyEstimator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "geofixd/Quillet/testing/MVAllocationCountTestSupport.h"

std::atomic<long> gMVAllocationCount{0};

// The test's allocator: it counts, and can be told to refuse the next
// allocation, the way an exhausted heap refuses the estimator's copy of its
// table.
namespace {
std::atomic<bool> gFailNext{false};
}  // namespace

// GCC pairs the replaced operator new with its own idea of an allocator and
// calls the free below mismatched; both sides are malloc and free here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  gMVAllocationCount.fetch_add(1, std::memory_order_relaxed);
  if (gFailNext.exchange(false)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(MVKestrelStepFrequencyEstimator, ConstructionListsTheProcessorWithItsTable) {
  const size_t before = MVFFTProcessor::processorCount();
  {
    MVKestrelStepFrequencyEstimator estimator;
    EXPECT_TRUE(MVFFTProcessor::isListed(&estimator));
    EXPECT_EQ(MVFFTProcessor::processorCount(), before + 1);
    EXPECT_EQ(estimator.lowBins(), MVKestrelStepFrequencyEstimator::initialLowBins());
    EXPECT_EQ(estimator.lowBins().size(), MVKestrelStepFrequencyEstimator::kLowBinCount);
    MVKestrelStepFrequencyEstimator second;
    EXPECT_EQ(MVFFTProcessor::processorCount(), before + 2);
  }
  EXPECT_EQ(MVFFTProcessor::processorCount(), before);
}

TEST(MVKestrelStepFrequencyEstimator, FailedCopyDestroysTheBaseAgain) {
  (void)MVKestrelStepFrequencyEstimator::initialLowBins();  // the table itself is made beforehand
  const size_t before = MVFFTProcessor::processorCount();
  alignas(MVKestrelStepFrequencyEstimator) unsigned char storage[sizeof(MVKestrelStepFrequencyEstimator)];
  bool failed = false;
  gFailNext = true;
  try {
    new (storage) MVKestrelStepFrequencyEstimator();
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  gFailNext = false;
  ASSERT_TRUE(failed);
  EXPECT_EQ(MVFFTProcessor::processorCount(), before);
  EXPECT_FALSE(MVFFTProcessor::isListed(reinterpret_cast<MVFFTProcessor*>(storage)));
}

}  // namespace
