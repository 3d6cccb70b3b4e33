/*
 * Predicts a block from a reference plane at half-sample precision and can average it into what
 * the destination already holds. PredictBlock splits the vector into a whole-sample position and
 * an interpolation mode and keeps the read area inside the plane. Dispatch turns the mode and the
 * average flag into one of eight template instances, so the loops carry no such branches, and Run
 * selects the SSE2 or the scalar kernel. Both kernels round alike and must stay that way.
 */
#include "motion_compensation.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Mode 0 copies, 1 averages with the right neighbour, 2 with the one below, 3 all four. Modes 1
// and 3 read W + 1 columns, and modes 2 and 3 read h + 1 rows.
template <int W, int Mode, bool Average>
[[maybe_unused]] inline void Kernel(const uint8_t* s, int ss, uint8_t* d, int ds, int h) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < W; ++x) {
      int p;
      if constexpr (Mode == 0) {
        p = s[x];
      } else if constexpr (Mode == 1) {
        p = (s[x] + s[x + 1] + 1) >> 1;
      } else if constexpr (Mode == 2) {
        p = (s[x] + s[x + ss] + 1) >> 1;
      } else {
        p = (s[x] + s[x + 1] + s[x + ss] + s[x + ss + 1] + 2) >> 2;
      }
      // Averaging rounds a second time, after the interpolation: 10 and 13 interpolate to 12,
      // which with 10 in the destination gives 11.
      if constexpr (Average) p = (d[x] + p + 1) >> 1;
      d[x] = static_cast<uint8_t>(p);
    }
    s += ss;
    d += ds;
  }
}

#if defined(__SSE2__)
// Loads W (16 or 8) bytes.
template <int W>
inline __m128i Load(const uint8_t* p) {
  if constexpr (W == 16) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  }
}
template <int W>
inline void Store(uint8_t* p, __m128i v) {
  if constexpr (W == 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  }
}

// (a + b + c + d + 2) >> 2 for 16 (or 8) bytes, in 16-bit lanes.
inline __m128i Average4(__m128i a, __m128i b, __m128i c, __m128i d) {
  // Chained byte averages would round up twice: 0, 1, 0, 0 would give 1 instead of (1 + 2) >> 2 =
  // 0. The sums reach 1022 and so need 16 bits.
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                             _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
  __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                             _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
  lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
  hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
  return _mm_packus_epi16(lo, hi);
}

template <int W, int Mode, bool Average>
inline void VectorKernel(const uint8_t* s, int ss, uint8_t* d, int ds, int h) {
  for (int y = 0; y < h; ++y) {
    __m128i p;
    if constexpr (Mode == 0) {
      p = Load<W>(s);
    } else if constexpr (Mode == 1) {
      // This instruction computes (a + b + 1) >> 1, the rounding of the scalar kernel.
      p = _mm_avg_epu8(Load<W>(s), Load<W>(s + 1));
    } else if constexpr (Mode == 2) {
      p = _mm_avg_epu8(Load<W>(s), Load<W>(s + ss));
    } else {
      p = Average4(Load<W>(s), Load<W>(s + 1), Load<W>(s + ss), Load<W>(s + ss + 1));
    }
    if constexpr (Average) p = _mm_avg_epu8(p, Load<W>(d));
    Store<W>(d, p);
    s += ss;
    d += ds;
  }
}
#endif

template <int W, int Mode, bool Average>
inline void Run(const uint8_t* s, int ss, uint8_t* d, int ds, int h) {
#if defined(__SSE2__)
  VectorKernel<W, Mode, Average>(s, ss, d, ds, h);
#else
  Kernel<W, Mode, Average>(s, ss, d, ds, h);
#endif
}

template <int W>
void Dispatch(const uint8_t* s, int ss, uint8_t* d, int ds, int h, int mode, bool average) {
  // Mode 2 with averaging, for example, selects case 5.
  switch (mode * 2 + (average ? 1 : 0)) {
    case 0: Run<W, 0, false>(s, ss, d, ds, h); break;
    case 1: Run<W, 0, true>(s, ss, d, ds, h); break;
    case 2: Run<W, 1, false>(s, ss, d, ds, h); break;
    case 3: Run<W, 1, true>(s, ss, d, ds, h); break;
    case 4: Run<W, 2, false>(s, ss, d, ds, h); break;
    case 5: Run<W, 2, true>(s, ss, d, ds, h); break;
    case 6: Run<W, 3, false>(s, ss, d, ds, h); break;
    default: Run<W, 3, true>(s, ss, d, ds, h); break;
  }
}

}  // namespace

void PredictBlock(const PlaneView& ref, uint8_t* dst, int dst_stride, int w, int h, int x, int y,
                  int dx, int dy, bool average) {
  // The low bit marks a half step and the shift rounds down, so this also holds for negative
  // vectors: -3 splits into -2 and one half, which is -1.5.
  const int hx = dx & 1;
  const int hy = dy & 1;
  int sx = x + (dx >> 1);
  int sy = y + (dy >> 1);
  // Keep the w + hx by h + hy samples read inside the plane.
  const int max_x = ref.width - w - hx;
  const int max_y = ref.height - h - hy;
  // The plane is smaller than the area to read; the destination stays unchanged.
  if (max_x < 0 || max_y < 0) return;
  sx = std::clamp(sx, 0, max_x);
  sy = std::clamp(sy, 0, max_y);
  const uint8_t* src = ref.base + static_cast<long>(sy) * ref.stride + sx;
  const int mode = hx | (hy << 1);
  // Every width other than 16 is handled as 8.
  if (w == 16) {
    Dispatch<16>(src, ref.stride, dst, dst_stride, h, mode, average);
  } else {
    Dispatch<8>(src, ref.stride, dst, dst_stride, h, mode, average);
  }
}
