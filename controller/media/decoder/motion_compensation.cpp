#include "motion_compensation.h"

#include <algorithm>

namespace {

template <int W, int Mode, bool Average>
inline void Kernel(const uint8_t* s, int ss, uint8_t* d, int ds, int h) {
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

template <int W>
void Dispatch(const uint8_t* s, int ss, uint8_t* d, int ds, int h, int mode, bool average) {
  switch (mode * 2 + (average ? 1 : 0)) {
    case 0: Kernel<W, 0, false>(s, ss, d, ds, h); break;
    case 1: Kernel<W, 0, true>(s, ss, d, ds, h); break;
    case 2: Kernel<W, 1, false>(s, ss, d, ds, h); break;
    case 3: Kernel<W, 1, true>(s, ss, d, ds, h); break;
    case 4: Kernel<W, 2, false>(s, ss, d, ds, h); break;
    case 5: Kernel<W, 2, true>(s, ss, d, ds, h); break;
    case 6: Kernel<W, 3, false>(s, ss, d, ds, h); break;
    default: Kernel<W, 3, true>(s, ss, d, ds, h); break;
  }
}

}  // namespace

void PredictBlock(const PlaneView& ref, uint8_t* dst, int dst_stride, int w, int h, int x, int y,
                  int dx, int dy, bool average) {
  const int hx = dx & 1;
  const int hy = dy & 1;
  int sx = x + (dx >> 1);
  int sy = y + (dy >> 1);
  // Keep the w + hx by h + hy samples read inside the plane.
  const int max_x = ref.width - w - hx;
  const int max_y = ref.height - h - hy;
  if (max_x < 0 || max_y < 0) return;
  sx = std::clamp(sx, 0, max_x);
  sy = std::clamp(sy, 0, max_y);
  const uint8_t* src = ref.base + static_cast<long>(sy) * ref.stride + sx;
  const int mode = hx | (hy << 1);
  if (w == 16) {
    Dispatch<16>(src, ref.stride, dst, dst_stride, h, mode, average);
  } else {
    Dispatch<8>(src, ref.stride, dst, dst_stride, h, mode, average);
  }
}
