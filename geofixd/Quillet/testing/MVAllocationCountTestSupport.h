// The Quillet test program's count of operator new calls: its replaced
// allocator (defined once, in MVKestrelStepFrequencyEstimator_test.cpp)
// counts every allocation, so a test can show that a path allocates nothing.
//
//   const long before = gMVAllocationCount.load();
//   run();
//   EXPECT_EQ(gMVAllocationCount.load(), before);
#pragma once

#include <atomic>

extern std::atomic<long> gMVAllocationCount;
