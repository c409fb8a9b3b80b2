// GXStaticFft: the fixed 256-point forward FFT of the motion library, read
// straight from a float MVQueue (oldest element first) without copying it.
// A mixed-radix decimation-in-time transform over the factorisation
// 4 x 4 x 4 x 4, with the twiddle table computed once inside the state.
// The forward transform and the magnitudes run the same butterflies as the
// recursive kf_work stage by stage over split real and imaginary planes, so
// that the compiler vectorises them; their results are kf_work's bit for bit.
//
// Contract:
//  - static_fft_init fills the state; it cannot fail.
//  - static_fft_magnitudes writes out[0] = 0 and out[k] = sqrt(|X_k|^2 / 256)
//    for k = 1..127, and nothing else; the work array is on the stack.
//  - A radix other than 2 or 4 in the factors logs "Error in FFT,p,%d\n" at
//    ERROR and leaves that stage's outputs as they are.
//  - The state is read-only after init: one state may serve several
//    transforms in its owner's context.
//
//   GXStaticFft fft;
//   static_fft_init(fft);
//   float out[128];
//   static_fft_magnitudes(fft, out, queue);
#pragma once

#include <cstdint>

#include "geofixd/Quillet/MVQueue.h"

struct GXStaticFftComplex {
  float r = 0.f;
  float i = 0.f;
};

using GXFftQueue = MVQueue<float, 256>;

struct GXStaticFft {
  static constexpr int kMaxFactors = 16;
  int32_t order = 0;
  int32_t size = 0;
  int32_t inverse = 0;
  int32_t factors[2 * kMaxFactors] = {};  // (radix p, remaining length m) pairs
  GXStaticFftComplex twiddles[256];
  // The last stage's twiddles w^k, w^2k and w^3k (k = 0..63) as real and
  // imaginary rows, copied from `twiddles` at init: its 64 butterflies then
  // load them with unit stride.
  float lastStageTwiddles[6][64] = {};
};

void static_fft_init(GXStaticFft& state);
void static_fft_magnitudes(const GXStaticFft& state, float* out, const GXFftQueue& queue);
void static_fft_forward(const GXStaticFft& state, const GXFftQueue& queue, GXStaticFftComplex* out);
void static_fft_forward_strided(const GXStaticFft& state, const GXFftQueue& queue, GXStaticFftComplex* out,
                                int inputStride);
void kf_work(GXStaticFftComplex* Fout, const GXFftQueue& queue, int index, int fstride, int instride,
             const int32_t* factors, const GXStaticFft& state);
// Fills `factors` with (p, m) pairs for n; returns the number of pairs.
int kf_factor(int n, int32_t* factors);
