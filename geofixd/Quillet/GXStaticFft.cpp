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

void butterfly4(C* Fout, int fstride, const GXStaticFft& st, int m) {
  for (int k = 0; k < m; ++k) {
    const C s0 = mul(Fout[k + m], st.twiddles[k * fstride]);
    const C s1 = mul(Fout[k + 2 * m], st.twiddles[2 * k * fstride]);
    const C s2 = mul(Fout[k + 3 * m], st.twiddles[3 * k * fstride]);
    const C s5 = sub(Fout[k], s1);
    Fout[k] = add(Fout[k], s1);
    const C s3 = add(s0, s2);
    const C s4 = sub(s0, s2);
    Fout[k + 2 * m] = sub(Fout[k], s3);
    Fout[k] = add(Fout[k], s3);
    const C a{s5.r + s4.i, s5.i - s4.r};
    const C b{s5.r - s4.i, s5.i + s4.r};
    if (st.inverse) {
      Fout[k + m] = b;
      Fout[k + 3 * m] = a;
    } else {
      Fout[k + m] = a;
      Fout[k + 3 * m] = b;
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
    for (int j = 0; j < p; ++j) {
      Fout[j].r = queue[static_cast<size_t>(index)];
      index += fstride * instride;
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
