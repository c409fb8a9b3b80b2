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

void transform(const GXStaticFft& state, const GXFftQueue& queue, C* out, int inputStride) {
  for (int k = 0; k < state.size; ++k) out[k] = C{};
  kf_work(out, queue, 0, 1, inputStride, state.factors, state);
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
  C work[256];
  transform(state, queue, work, 1);
  out[0] = 0.f;
  if (state.size <= 3) return;
  for (int k = 1; k < 128; ++k) out[k] = std::sqrt((work[k].r * work[k].r + work[k].i * work[k].i) / 256.f);
}
