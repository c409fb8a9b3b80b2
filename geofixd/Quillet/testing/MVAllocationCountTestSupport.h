// The Quillet test program's count of operator new calls: its replaced
// allocator (defined once, in MVKestrelStepFrequencyEstimator_test.cpp)
// counts every allocation on the calling thread, so a test can show that a
// path allocates nothing (the library runs on its owner's thread; what the
// log's writer thread allocates meanwhile is not the library's).
//
//   const long before = gMVAllocationCount.load();
//   run();
//   EXPECT_EQ(gMVAllocationCount.load(), before);
#pragma once

#include <atomic>

extern thread_local std::atomic<long> gMVAllocationCount;
