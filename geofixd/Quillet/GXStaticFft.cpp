#include "geofixd/Quillet/GXStaticFft.h"

#include <cmath>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

using C = GXStaticFftComplex;

inline C mul(const C& a, const C& b) { return C{a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r}; }
inline C add(const C& a, const C& b) { return C{a.r + b.r, a.i + b.i}; }
inline C sub(const C& a, const C& b) { return C{a.r - b.r, a.i - b.i}; }

void butterfly2(C* Fout, int fstride, const GXStaticFft& st, int m) {
  for (int k = 0; k < m; ++k) {
    const C t = mul(Fout[k + m], st.twiddles[k * fstride]);
    Fout[k + m] = sub(Fout[k], t);
    Fout[k] = add(Fout[k], t);
  }
}

// Scalar on purpose: packing the complex halves into vector lanes costs more
// shuffles than it saves at these sizes.
#if defined(__GNUC__) && !defined(__clang__)
#define GX_FFT_SCALAR __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define GX_FFT_SCALAR
#endif

GX_FFT_SCALAR void butterfly4(C* Fout, int fstride, const GXStaticFft& st, int m) {
  const C* tw1 = st.twiddles;
  const C* tw2 = st.twiddles;
  const C* tw3 = st.twiddles;
  C* f0 = Fout;
  C* f1 = Fout + m;
  C* f2 = Fout + 2 * m;
  C* f3 = Fout + 3 * m;
  for (int k = 0; k < m; ++k, ++f0, ++f1, ++f2, ++f3, tw1 += fstride, tw2 += 2 * fstride, tw3 += 3 * fstride) {
    const float s0r = f1->r * tw1->r - f1->i * tw1->i, s0i = f1->r * tw1->i + f1->i * tw1->r;
    const float s1r = f2->r * tw2->r - f2->i * tw2->i, s1i = f2->r * tw2->i + f2->i * tw2->r;
    const float s2r = f3->r * tw3->r - f3->i * tw3->i, s2i = f3->r * tw3->i + f3->i * tw3->r;
    const float s5r = f0->r - s1r, s5i = f0->i - s1i;
    const float a0r = f0->r + s1r, a0i = f0->i + s1i;
    const float s3r = s0r + s2r, s3i = s0i + s2i;
    const float s4r = s0r - s2r, s4i = s0i - s2i;
    f2->r = a0r - s3r;
    f2->i = a0i - s3i;
    f0->r = a0r + s3r;
    f0->i = a0i + s3i;
    if (st.inverse) {
      f1->r = s5r - s4i;
      f1->i = s5i + s4r;
      f3->r = s5r + s4i;
      f3->i = s5i - s4r;
    } else {
      f1->r = s5r + s4i;
      f1->i = s5i - s4r;
      f3->r = s5r - s4i;
      f3->i = s5i + s4r;
    }
  }
}

void recursiveTransform(const GXStaticFft& state, const GXFftQueue& queue, C* out, int inputStride) {
  for (int k = 0; k < state.size; ++k) out[k] = C{};
  kf_work(out, queue, 0, 1, inputStride, state.factors, state);
}

// The stage-by-stage form of the forward 4 x 4 x 4 x 4 plan. Each butterfly
// is kf_work's (the same inputs, twiddles and operations in the same order;
// the library builds without contraction into fused multiply-adds), so only
// the order in which the butterflies run differs, and the results are the
// same bits. What changes is the memory layout: a sub-transform of size
// 256 / S covers the inputs r, r + S, r + 2S, ... (r < S) and keeps its
// output k at k * S + r, in separate real and imaginary planes, so the
// butterflies of one stage that share a twiddle (all r for one k) read and
// write neighbouring floats and the compiler turns the loop over r into
// vector code.

// kiss_fft's forward radix-4 butterfly (butterfly4 above) on one set of four
// inputs f0..f3; outputs q = 0..kOutputs-1 go to y[q * step].
template <int kOutputs>
inline void radix4(C f0, C f1, C f2, C f3, const C& w1, const C& w2, const C& w3, float* yr, float* yi, int step) {
  const float s0r = f1.r * w1.r - f1.i * w1.i, s0i = f1.r * w1.i + f1.i * w1.r;
  const float s1r = f2.r * w2.r - f2.i * w2.i, s1i = f2.r * w2.i + f2.i * w2.r;
  const float s2r = f3.r * w3.r - f3.i * w3.i, s2i = f3.r * w3.i + f3.i * w3.r;
  const float s5r = f0.r - s1r, s5i = f0.i - s1i;
  const float a0r = f0.r + s1r, a0i = f0.i + s1i;
  const float s3r = s0r + s2r, s3i = s0i + s2i;
  const float s4r = s0r - s2r, s4i = s0i - s2i;
  yr[0] = a0r + s3r;
  yi[0] = a0i + s3i;
  yr[step] = s5r + s4i;
  yi[step] = s5i - s4r;
  if constexpr (kOutputs == 4) {
    yr[2 * step] = a0r - s3r;
    yi[2 * step] = a0i - s3i;
    yr[3 * step] = s5r - s4i;
    yi[3 * step] = s5i + s4r;
  }
}

// One stage with S sub-transforms of size 256 / S (S = 64, 16, 4) from the
// quarter-size ones; kRealInput reads the queue's values as the first
// stage's real parts, the imaginary parts being zero as kf_work's are.
template <int S, bool kRealInput>
void planeStage(const GXStaticFft& st, const float* __restrict inR, const float* __restrict inI,
                float* __restrict outR, float* __restrict outI) {
  constexpr int kQuarter = 256 / S / 4;
  for (int k = 0; k < kQuarter; ++k) {
    const C w1 = st.twiddles[k * S], w2 = st.twiddles[2 * k * S], w3 = st.twiddles[3 * k * S];
    const float* r0 = inR + k * 4 * S;
    const float* i0 = kRealInput ? nullptr : inI + k * 4 * S;
    for (int r = 0; r < S; ++r) {
      const auto in = [&](int j) { return C{r0[j * S + r], kRealInput ? 0.f : i0[j * S + r]}; };
      radix4<4>(in(0), in(1), in(2), in(3), w1, w2, w3, outR + k * S + r, outI + k * S + r, kQuarter * S);
    }
  }
}

// The last stage (one transform of 256 from four of 64): here the
// butterflies sharing a twiddle are one, so the loop runs over k with the
// twiddle rows of the state. kOutputs = 2 writes only X_0 .. X_127.
template <int kOutputs>
void lastPlaneStage(const GXStaticFft& st, const float* __restrict inR, const float* __restrict inI,
                    float* __restrict outR, float* __restrict outI) {
  const float(*w)[64] = st.lastStageTwiddles;
  for (int k = 0; k < 64; ++k) {
    const auto in = [&](int j) { return C{inR[4 * k + j], inI[4 * k + j]}; };
    radix4<kOutputs>(in(0), in(1), in(2), in(3), C{w[0][k], w[1][k]}, C{w[2][k], w[3][k]}, C{w[4][k], w[5][k]},
                     outR + k, outI + k, 64);
  }
}

// The plane form serves the plan static_fft_init builds over a queue of
// capacity 256 (whose first 256 values kf_work reads unchecked); anything
// else takes the recursive form with its checks and error log.
bool planeFormApplies(const GXStaticFft& st, const GXFftQueue& queue, int inputStride) {
  static constexpr int32_t kPlan[8] = {4, 64, 4, 16, 4, 4, 4, 1};
  if (inputStride != 1 || st.size != 256 || st.inverse != 0 || queue.capacity() != 256) return false;
  for (int i = 0; i < 8; ++i)
    if (st.factors[i] != kPlan[i]) return false;
  return st.factors[8] == 0;
}

struct Planes {
  float r[256];
  float i[256];
};

// Runs the plan into `out` (its first 128 outputs when kOutputs = 2).
template <int kOutputs>
void planeTransform(const GXStaticFft& st, const GXFftQueue& queue, Planes& out) {
  Planes a;
  float input[256];
  queue.copyOut(0, 256, input);  // kf_work's leaf reads, in input order
  planeStage<64, true>(st, input, nullptr, a.r, a.i);
  planeStage<16, false>(st, a.r, a.i, out.r, out.i);
  planeStage<4, false>(st, out.r, out.i, a.r, a.i);
  lastPlaneStage<kOutputs>(st, a.r, a.i, out.r, out.i);
}

void transform(const GXStaticFft& state, const GXFftQueue& queue, C* out, int inputStride) {
  if (!planeFormApplies(state, queue, inputStride)) {
    recursiveTransform(state, queue, out, inputStride);
    return;
  }
  Planes planes;
  planeTransform<4>(state, queue, planes);
  for (int k = 0; k < 256; ++k) out[k] = C{planes.r[k], planes.i[k]};
}

}  // namespace

int kf_factor(int n, int32_t* factors) {
  const double root = std::floor(std::sqrt(static_cast<double>(n)));
  int p = 4;
  int pairs = 0;
  while (n > 1 && pairs < GXStaticFft::kMaxFactors) {
    while (n % p != 0) {
      switch (p) {
        case 4: p = 2; break;
        case 2: p = 3; break;
        default: p += 2; break;
      }
      if (p > root) p = n;
    }
    n /= p;
    factors[2 * pairs] = p;
    factors[2 * pairs + 1] = n;
    ++pairs;
  }
  return pairs;
}

void static_fft_init(GXStaticFft& state) {
  state.order = 8;
  state.size = 256;
  state.inverse = 0;
  for (int32_t& f : state.factors) f = 0;
  for (int k = 0; k < 256; ++k) {
    const double phase = -2.0 * M_PI * k / 256.0;
    state.twiddles[k] = C{static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase))};
  }
  kf_factor(state.size, state.factors);
  for (int k = 0; k < 64; ++k)
    for (int j = 1; j <= 3; ++j) {
      state.lastStageTwiddles[2 * (j - 1)][k] = state.twiddles[j * k].r;
      state.lastStageTwiddles[2 * (j - 1) + 1][k] = state.twiddles[j * k].i;
    }
}

void kf_work(C* Fout, const GXFftQueue& queue, int index, int fstride, int instride, const int32_t* factors,
             const GXStaticFft& state) {
  const int p = factors[0];
  const int m = factors[1];
  if (m == 1) {
    const int step = fstride * instride;
    if (index >= 0 && static_cast<size_t>(index + (p - 1) * step) < queue.capacity()) {
      for (int j = 0; j < p; ++j, index += step) Fout[j].r = queue.atChecked(static_cast<size_t>(index));
    } else {
      for (int j = 0; j < p; ++j, index += step) Fout[j].r = queue[static_cast<size_t>(index)];
    }
  } else {
    for (int j = 0; j < p; ++j) {
      kf_work(Fout + j * m, queue, index, fstride * p, instride, factors + 2, state);
      index += fstride * instride;
    }
  }
  switch (p) {
    case 2: butterfly2(Fout, fstride, state, m); break;
    case 4: butterfly4(Fout, fstride, state, m); break;
    default: GXLOG_ERROR("Error in FFT,p,%d\n", p); break;
  }
}

void static_fft_forward(const GXStaticFft& state, const GXFftQueue& queue, C* out) {
  transform(state, queue, out, 1);
}

void static_fft_forward_strided(const GXStaticFft& state, const GXFftQueue& queue, C* out, int inputStride) {
  transform(state, queue, out, inputStride);
}

void static_fft_magnitudes(const GXStaticFft& state, float* out, const GXFftQueue& queue) {
  if (planeFormApplies(state, queue, 1)) {
    Planes work;
    planeTransform<2>(state, queue, work);
    out[0] = 0.f;
    for (int k = 1; k < 128; ++k) out[k] = std::sqrt((work.r[k] * work.r[k] + work.i[k] * work.i[k]) / 256.f);
    return;
  }
  C work[256];
  recursiveTransform(state, queue, work, 1);
  out[0] = 0.f;
  if (state.size <= 3) return;
  for (int k = 1; k < 128; ++k) out[k] = std::sqrt((work[k].r * work[k].r + work[k].i * work[k].i) / 256.f);
}
