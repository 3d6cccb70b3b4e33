#pragma once
// Half-sample motion-compensated prediction of one block (ISO/IEC 13818-2 7.6.4): the reference
// block at the integer part of the vector, averaged horizontally, vertically or both for the
// half-sample parts with (a + b + 1) / 2 and (a + b + c + d + 2) / 4; with `average` the result
// is merged into the destination with (p + q + 1) / 2 (bidirectional and dual-prime prediction).

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct PlaneView {
  const uint8_t* m_base;  // first sample of the (field or frame) plane
  int m_stride;           // bytes between its lines
  int m_width;            // samples per line
  int m_height;           // lines
};

// Kernels, inlined into the decoder: the blocks are small and the calls many.
namespace motion_detail {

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

// (a + b + c + d + 2) >> 2 from byte averages: avg(avg(a, b), avg(c, d)) rounds up at most
// once too often, exactly when both inner averages rounded and the outer one did too.
inline __m128i Average4(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i one = _mm_set1_epi8(1);
  const __m128i ab = _mm_avg_epu8(a, b);
  const __m128i cd = _mm_avg_epu8(c, d);
  const __m128i error = _mm_and_si128(
      _mm_and_si128(_mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d)), _mm_xor_si128(ab, cd)),
      one);
  return _mm_sub_epi8(_mm_avg_epu8(ab, cd), error);
}

template <int W, int Mode, bool Average>
inline void VectorKernel(const uint8_t* s, int ss, uint8_t* d, int ds, int h) {
  if constexpr (Mode <= 1) {
    for (int y = 0; y < h; ++y) {
      __m128i p = Load<W>(s);
      if constexpr (Mode == 1) p = _mm_avg_epu8(p, Load<W>(s + 1));
      if constexpr (Average) p = _mm_avg_epu8(p, Load<W>(d));
      Store<W>(d, p);
      s += ss;
      d += ds;
    }
  } else {
    // Vertical interpolation: each source line serves two output lines.
    __m128i upper = Load<W>(s);
    __m128i upper_right = Mode == 3 ? Load<W>(s + 1) : upper;
    for (int y = 0; y < h; ++y) {
      s += ss;
      const __m128i lower = Load<W>(s);
      __m128i p;
      if constexpr (Mode == 2) {
        p = _mm_avg_epu8(upper, lower);
      } else {
        const __m128i lower_right = Load<W>(s + 1);
        p = Average4(upper, upper_right, lower, lower_right);
        upper_right = lower_right;
      }
      upper = lower;
      if constexpr (Average) p = _mm_avg_epu8(p, Load<W>(d));
      Store<W>(d, p);
      d += ds;
    }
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
inline void Dispatch(const uint8_t* s, int ss, uint8_t* d, int ds, int h, int mode, bool average) {
  switch (mode * 2 + (average ? 1 : 0)) {
    case 0:
      Run<W, 0, false>(s, ss, d, ds, h);
      break;
    case 1:
      Run<W, 0, true>(s, ss, d, ds, h);
      break;
    case 2:
      Run<W, 1, false>(s, ss, d, ds, h);
      break;
    case 3:
      Run<W, 1, true>(s, ss, d, ds, h);
      break;
    case 4:
      Run<W, 2, false>(s, ss, d, ds, h);
      break;
    case 5:
      Run<W, 2, true>(s, ss, d, ds, h);
      break;
    case 6:
      Run<W, 3, false>(s, ss, d, ds, h);
      break;
    default:
      Run<W, 3, true>(s, ss, d, ds, h);
      break;
  }
}

}  // namespace motion_detail

// Predicts a w x h block (w 16 or 8, h 16, 8 or 4) at (x, y) of the destination from `ref`,
// displaced by the half-sample vector (dx, dy). The source block is kept inside the reference
// plane, so a vector that points outside (only in damaged streams) reads the nearest edge block
// instead of memory outside the plane.
inline void PredictBlock(const PlaneView& ref, uint8_t* dst, int dst_stride, int w, int h, int x,
                         int y, int dx, int dy, bool average) {
  const int hx = dx & 1;
  const int hy = dy & 1;
  int sx = x + (dx >> 1);
  int sy = y + (dy >> 1);
  // Keep the w + hx by h + hy samples read inside the plane.
  const int max_x = ref.m_width - w - hx;
  const int max_y = ref.m_height - h - hy;
  if (max_x < 0 || max_y < 0) return;
  sx = std::clamp(sx, 0, max_x);
  sy = std::clamp(sy, 0, max_y);
  const uint8_t* src = ref.m_base + static_cast<long>(sy) * ref.m_stride + sx;
  const int mode = hx | (hy << 1);
  if (w == 16) {
    motion_detail::Dispatch<16>(src, ref.m_stride, dst, dst_stride, h, mode, average);
  } else {
    motion_detail::Dispatch<8>(src, ref.m_stride, dst, dst_stride, h, mode, average);
  }
}
