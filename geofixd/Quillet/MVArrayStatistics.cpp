/*
 * Single-precision means and deviations over caller arrays, a median and a byte-wise selection
 * sort. MVArrayVariance makes two passes, first for the mean and then through
 * MVMeanSquaredDeviation, and leaves the array untouched, while getMedianInPlace and
 * MVSelectionSort reorder what they are given.
 */
#include "geofixd/Quillet/MVArrayStatistics.h"

#include <algorithm>

#include "geofixd/Shared/GXLogInterface.h"

float MVArrayMean(const float* values, size_t count) {
  if (count == 0) return values[0];
  float sum = 0.f;
  for (size_t i = 0; i < count; ++i) sum += values[i];
  return sum / static_cast<float>(count);
}

float MVMeanSquaredDeviation(const float* values, size_t count, float reference) {
  if (count == 0) return 0.f;
  float sum = 0.f;
  for (size_t i = 0; i < count; ++i) {
    const float d = reference - values[i];
    sum += d * d;
  }
  return sum / static_cast<float>(count);
}

float MVArrayVariance(const float* values, size_t count) {
  if (count == 0) return 0.f;
  return MVMeanSquaredDeviation(values, count, MVArrayMean(values, count));
}

float getMedianInPlace(float* first, float* last) {
  const size_t size = static_cast<size_t>(last - first);
  GXASSERT(size > 0);
  float* mid = first + size / 2;
  // Afterwards nothing before mid is larger than *mid, so the largest element there is the lower
  // middle one. For {4, 1, 3, 2}, *mid is 3 and below is 2, giving 2.5.
  std::nth_element(first, mid, last);
  if (size % 2 == 1) return *mid;
  const float below = *std::max_element(first, mid);
  return below + (*mid - below) * 0.5f;
}

void MVSelectionSort(void* base, size_t size, size_t count, bool (*better)(const void*, const void*)) {
  if (count < 2) return;
  auto* bytes = static_cast<unsigned char*>(base);
  for (size_t i = 0; i + 1 < count; ++i) {
    size_t best = i;
    for (size_t j = i + 1; j < count; ++j)
      if (better(bytes + best * size, bytes + j * size)) best = j;
    // Records are exchanged as raw bytes, so they must be trivially copyable.
    if (best != i) std::swap_ranges(bytes + i * size, bytes + (i + 1) * size, bytes + best * size);
  }
}

bool MVIndexedValueGreater(const void* a, const void* b) {
  return static_cast<const MVIndexedValue*>(a)->value > static_cast<const MVIndexedValue*>(b)->value;
}

bool MVIndexedValueLess(const void* a, const void* b) {
  return static_cast<const MVIndexedValue*>(a)->value < static_cast<const MVIndexedValue*>(b)->value;
}
