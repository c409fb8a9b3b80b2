// MVArrayStatistics: the motion library's free functions over caller arrays
// of floats and records; none allocates.
//
//  - MVArrayMean(values, count): the mean; count 0 returns values[0].
//  - MVMeanSquaredDeviation(values, count, reference): mean of
//    (reference - value)^2 in single precision; 0 for count 0.
//    MVArrayVariance: about the array's own mean (population, divided by n);
//    0 for count 0.
//  - getMedianInPlace(first, last): the median of a non-empty range (an empty
//    one is a broken invariant), reordering it: the element of sorted
//    position n / 2, or for even n the midpoint of it and the largest below.
//  - MVSelectionSort(base, size, count, better): selection sort of count
//    records of `size` bytes; better(best, candidate) true makes the
//    candidate the best for the position. The earliest of equal keys moves
//    first.
//  - MVIndexedValueGreater / MVIndexedValueLess(a, b): orders two
//    MVIndexedValue records by their value (false when either is NaN), in
//    the form MVSelectionSort takes: better = MVIndexedValueLess sorts the
//    largest value first, MVIndexedValueGreater the smallest.
//
//   float v[] = {4, 1, 3, 2};
//   float m = getMedianInPlace(v, v + 4);   // 2.5
#pragma once

#include <cstddef>
#include <cstdint>

// An index with the value found there.
struct MVIndexedValue {
  int32_t index;
  float value;
};

float MVArrayMean(const float* values, size_t count);
float MVMeanSquaredDeviation(const float* values, size_t count, float reference);
float MVArrayVariance(const float* values, size_t count);
float getMedianInPlace(float* first, float* last);
void MVSelectionSort(void* base, size_t size, size_t count, bool (*better)(const void* best, const void* candidate));
bool MVIndexedValueGreater(const void* a, const void* b);
bool MVIndexedValueLess(const void* a, const void* b);
