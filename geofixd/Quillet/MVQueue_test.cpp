/*
 * Pins down the edge behaviour of the ring queue, the buffers and the array functions: overflow,
 * stale slots, empty input, equal values and refused capacities. Reports are checked by capturing
 * the log around the call that should, or should not, write one, so the scope of each GXLogCapture
 * decides which calls it covers.
 */
#include "geofixd/Quillet/MVQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "geofixd/Quillet/MVAccumulationBuffer.h"
#include "geofixd/Quillet/MVArrayStatistics.h"
#include "geofixd/Quillet/MVRunningBuffer.h"
#include "geofixd/Quillet/MVVectorBufferBase.h"
#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(MVQueueEdges, PushIndexAndChecks) {
  MVQueue<int, 4> q;
  // The fifth push overwrites the 1 in slot 0 and moves the head to slot 1, leaving 2, 3, 4, 5
  // from the oldest.
  for (int v = 1; v <= 5; ++v) q.push(v);  // capacity + 1
  EXPECT_EQ(q.getNumSamples(), 4u);
  EXPECT_EQ(q[0], 2);
  EXPECT_EQ(q[3], 5);

  MVQueue<int, 4> partial;
  for (int v = 1; v <= 4; ++v) partial.push(v);
  // Clearing resets the indices and not the storage: the 9 lands in slot 0 and slot 2 still holds
  // the old 3.
  partial.clear();
  partial.push(9);
  {
    GXLogCapture log;
    EXPECT_EQ(partial[2], 3);  // stale slot between the size and the capacity: no report
    EXPECT_THAT(log.text(), Not(HasSubstr("Assertion failed")));
  }
  GXLogCapture log;
  // Index 5 wraps to slot (1 + 5) % 4 = 2, which is also where q[1] lies.
  EXPECT_EQ(q[5], q[1]);  // at or above the capacity: reported, read inside the storage
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Assertion failed: i < fCapacity, Quillet/MVQueue.h, "));
  EXPECT_THAT(text, HasSubstr("i,5,capacity,4."));
  EXPECT_THAT(text, HasSubstr("ERROR"));
}

TEST(MVQueueEdges, CapacityAndDeepCopy) {
  MVQueue<bool, 12> votes;
  votes.setCapacity(3);
  for (int i = 0; i < 5; ++i) votes.push(i % 2 == 0);
  EXPECT_EQ(votes.capacity(), 3u);
  EXPECT_EQ(votes.size(), 3u);
  {
    GXLogCapture log;
    votes.setCapacity(6);  // not empty: reported, unchanged
    EXPECT_THAT(log.text(), HasSubstr("fSize == 0 && fDataT == fHead && fHead == fTail"));
    EXPECT_EQ(votes.capacity(), 3u);
  }
  votes.clear();
  // The queue is empty again, so what leaves the capacity at 3 here is the 0 itself.
  votes.setCapacity(0);
  EXPECT_EQ(votes.capacity(), 3u);

  MVQueue<float, 4> big;
  for (int v = 0; v < 4; ++v) big.push(float(v));
  MVQueue<float, 4> small;
  small.setCapacity(2);
  GXLogCapture log;
  // Four elements do not fit into two, so all are pushed in turn and 0 and 1 are overwritten. The
  // report gives the source's capacity first.
  small.deepCopy(big);
  EXPECT_THAT(log.text(), HasSubstr("capacity,4,2."));
  ASSERT_EQ(small.size(), 2u);  // the newest that fit
  EXPECT_EQ(small[0], 2.f);
  EXPECT_EQ(small[1], 3.f);
}

TEST(MVRunningBufferEdges, StatisticsAndExtremes) {
  struct Case {
    std::vector<float> samples;
    float mean, variance;
  };
  // The variance divides by the count: 1, 2, 3 gives (1 + 0 + 1) / 3. No samples and one sample
  // both give 0.
  const Case cases[] = {{{}, 0, 0}, {{5}, 5, 0}, {{1, 3}, 2, 0}, {{1, 2, 3}, 2, 2.f / 3.f}};
  for (const Case& c : cases) {
    MVRunningBuffer<float, 8> b;
    for (float v : c.samples) b.push(v);
    EXPECT_FLOAT_EQ(b.getMean(), c.mean);
    EXPECT_FLOAT_EQ(b.getVariance(), c.variance);
  }
  MVRunningBuffer<float, 8> b;
  for (float v : {3.f, 1.f, 3.f, 1.f}) b.push(v);
  // Addresses are compared because the values of the tied elements could not tell the first from
  // the later one.
  EXPECT_EQ(&b.findMax(), &b[0]);  // the first extreme wins
  EXPECT_EQ(&b.findMin(), &b[1]);
  b.clear();
  GXLogCapture log;
  b.findMax();
  EXPECT_THAT(log.text(), HasSubstr("Assertion failed: fSamples.size() != 0"));
}

TEST(MVRunningBufferEdges, AccumulationMatchesRescan) {
  MVAccumulationBuffer<16> acc;
  MVRunningBuffer<float, 16> plain;
  // A hundred pushes into 16 places evict 84 samples, so the comparison covers sums from which old
  // values had to be removed.
  for (int i = 0; i < 100; ++i) {
    const float v = 1000.f + float((i * 37) % 11) * 0.01f;
    acc.push(v);
    plain.push(v);
  }
  EXPECT_NEAR(acc.getMean(), plain.getMean(), 1e-3);
  // The arguments are a start and a count here, elements 4 to 11.
  EXPECT_NEAR(acc.getWindowMean(4, 8), [&] {
    float s = 0;
    for (size_t i = 4; i < 12; ++i) s += plain[i];
    return s / 8;
  }(), 1e-3);
  EXPECT_NEAR(acc.getWindowVariance(0, 16, acc.getMean()), plain.getVariance(), 1e-3);
}

TEST(MVRunningBufferEdges, VectorWindows) {
  MVVectorBufferBase<float, 3, 8> v;
  {
    GXLogCapture log;
    v.back();
    EXPECT_THAT(log.text(), HasSubstr("back() on empty buffer."));
  }
  for (int i = 0; i < 4; ++i) v.push(MVVector<float, 3>{{float(i), float(i % 2), 2.f}});
  // These arguments are a start and an excluded end: elements 1 and 2 give 1 + 2 = 3.
  EXPECT_FLOAT_EQ(v.getWindowSum(1, 3)[0], 3.f);
  EXPECT_FLOAT_EQ(v.getWindowVariance(0, 4)[1], 0.25f);
  EXPECT_EQ(v.indexOfMax(0, 4, 1), 1u);  // the first of the equal maxima
  EXPECT_EQ(v.indexOfMin(0, 4, 2), 0u);
}

TEST(MVArrayFunctions, EdgeCases) {
  const float empty[] = {7.f};
  // A count of 0 still reads element 0, so the array needs at least one element.
  EXPECT_EQ(MVArrayMean(empty, 0), 7.f);
  EXPECT_EQ(MVArrayVariance(empty, 0), 0.f);
  EXPECT_EQ(MVMeanSquaredDeviation(empty, 0, 1.f), 0.f);
  const float three[] = {1, 2, 3};
  EXPECT_FLOAT_EQ(MVArrayVariance(three, 3), 2.f / 3.f);

  float even[] = {4, 1, 3, 2};
  // Sorted, the middle pair is 2 and 3, hence 2.5. The input may be reordered.
  EXPECT_FLOAT_EQ(getMedianInPlace(even, even + 4), 2.5f);
  float odd[] = {5, 1, 3};
  EXPECT_FLOAT_EQ(getMedianInPlace(odd, odd + 3), 3.f);

  struct Record {
    float id, key;
  };
  Record r[] = {{0, 1}, {1, 5}, {2, 5}, {3, 2}, {4, 5}};
  // True means the candidate replaces the best so far; the strict comparison keeps the earlier of
  // two equal keys in front.
  MVSelectionSort(r, sizeof(Record), 5, [](const void* best, const void* candidate) {
    return static_cast<const Record*>(best)->key < static_cast<const Record*>(candidate)->key;
  });
  EXPECT_EQ(r[0].id, 1.f);  // the earliest of the equal keys first
  EXPECT_EQ(r[4].key, 1.f);
}

TEST(MVArrayFunctionsDeathTest, EmptyMedianIsABrokenInvariant) {
  float v[1] = {};
  EXPECT_DEATH(getMedianInPlace(v, v), "");
}

}  // namespace
