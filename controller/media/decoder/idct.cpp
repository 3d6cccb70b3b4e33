#include "idct.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct IdctTables {
  int16_t c[8][8];  // C[k][n]
#if defined(__SSE2__)
  // The cosines are symmetric: C[k][7 - n] = (-1)^k C[k][n] (truncation toward zero keeps the
  // symmetry). So each pass sums the even and the odd coefficients separately for outputs 0..3
  // and gets outputs 7..4 as their difference: the same exact integer sums with half the
  // multiplications.
  // Row pass: (C[a][n], C[b][n]) for n = 0..3, for the coefficient pairs (0,2), (4,6), (1,3),
  // (5,7).
  __m128i row_pair[4];
  // Column pass: for output row m (0..3), the same pairs with (C[a][m], C[b][m]) in every lane.
  __m128i col_pair[4][4];
#endif
};

IdctTables BuildTables() {
  IdctTables t{};
  const double pi = std::acos(-1.0);
  for (int k = 0; k < 8; ++k) {
    for (int n = 0; n < 8; ++n) {
      t.c[k][n] = k == 0 ? 90
                         : static_cast<int16_t>(std::trunc(128.0 * std::cos((2 * n + 1) * k * pi / 16.0)));
    }
  }
#if defined(__SSE2__)
  static constexpr int kPairs[4][2] = {{0, 2}, {4, 6}, {1, 3}, {5, 7}};
  for (int p = 0; p < 4; ++p) {
    const int a = kPairs[p][0];
    const int b = kPairs[p][1];
    t.row_pair[p] = _mm_setr_epi16(t.c[a][0], t.c[b][0], t.c[a][1], t.c[b][1], t.c[a][2],
                                   t.c[b][2], t.c[a][3], t.c[b][3]);
    for (int m = 0; m < 4; ++m) {
      const uint32_t pair = static_cast<uint16_t>(t.c[a][m]) |
                            (static_cast<uint32_t>(static_cast<uint16_t>(t.c[b][m])) << 16);
      t.col_pair[m][p] = _mm_set1_epi32(static_cast<int>(pair));
    }
  }
#endif
  return t;
}

const IdctTables& Tables() {
  static const IdctTables tables = BuildTables();
  return tables;
}

// Both passes shift with arithmetic right shifts, i.e. toward minus infinity.
inline int ShiftDown(int value) { return value >> 8; }

}  // namespace

const int16_t (&IntegerIdctTable())[8][8] { return Tables().c; }

void IntegerIdct(int16_t* block, uint32_t row_mask) {
  const IdctTables& t = Tables();
  if (row_mask == 0) return;
  if (row_mask == 1) {
    bool dc_only = true;
    for (int i = 1; i < 8; ++i) dc_only &= block[i] == 0;
    if (dc_only) {
      int value = ShiftDown(90 * ShiftDown(90 * block[0]));
      value = std::clamp(value, -255, 255);
      int16_t v = static_cast<int16_t>(value);
      for (int i = 0; i < 64; ++i) block[i] = v;
      return;
    }
  }
#if defined(__SSE2__)
  __m128i rows[8];
  for (int r = 0; r < 8; ++r) {
    if (!(row_mask & (1u << r))) {
      rows[r] = _mm_setzero_si128();
      continue;
    }
    __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
    // F0 F2 F1 F3 F4 F6 F5 F7: dwords (F0,F2), (F1,F3), (F4,F6), (F5,F7).
    f = _mm_shufflehi_epi16(_mm_shufflelo_epi16(f, 0xD8), 0xD8);
    const __m128i even = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(f, 0x00), t.row_pair[0]),
                                       _mm_madd_epi16(_mm_shuffle_epi32(f, 0xAA), t.row_pair[1]));
    const __m128i odd = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(f, 0x55), t.row_pair[2]),
                                      _mm_madd_epi16(_mm_shuffle_epi32(f, 0xFF), t.row_pair[3]));
    const __m128i low = _mm_srai_epi32(_mm_add_epi32(even, odd), 8);
    const __m128i high = _mm_srai_epi32(_mm_shuffle_epi32(_mm_sub_epi32(even, odd), 0x1B), 8);
    rows[r] = _mm_packs_epi32(low, high);
  }
  // Column pass: rows interleaved in pairs, the lower and upper four columns apart.
  const bool lower_only = (row_mask & 0xF0) == 0;
  const __m128i lo02 = _mm_unpacklo_epi16(rows[0], rows[2]);
  const __m128i hi02 = _mm_unpackhi_epi16(rows[0], rows[2]);
  const __m128i lo13 = _mm_unpacklo_epi16(rows[1], rows[3]);
  const __m128i hi13 = _mm_unpackhi_epi16(rows[1], rows[3]);
  const __m128i lo46 = _mm_unpacklo_epi16(rows[4], rows[6]);
  const __m128i hi46 = _mm_unpackhi_epi16(rows[4], rows[6]);
  const __m128i lo57 = _mm_unpacklo_epi16(rows[5], rows[7]);
  const __m128i hi57 = _mm_unpackhi_epi16(rows[5], rows[7]);
  const __m128i max = _mm_set1_epi16(255);
  const __m128i min = _mm_set1_epi16(-255);
  for (int m = 0; m < 4; ++m) {
    const __m128i* c = t.col_pair[m];
    __m128i even_lo = _mm_madd_epi16(lo02, c[0]);
    __m128i even_hi = _mm_madd_epi16(hi02, c[0]);
    __m128i odd_lo = _mm_madd_epi16(lo13, c[2]);
    __m128i odd_hi = _mm_madd_epi16(hi13, c[2]);
    if (!lower_only) {
      even_lo = _mm_add_epi32(even_lo, _mm_madd_epi16(lo46, c[1]));
      even_hi = _mm_add_epi32(even_hi, _mm_madd_epi16(hi46, c[1]));
      odd_lo = _mm_add_epi32(odd_lo, _mm_madd_epi16(lo57, c[3]));
      odd_hi = _mm_add_epi32(odd_hi, _mm_madd_epi16(hi57, c[3]));
    }
    __m128i top = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(even_lo, odd_lo), 8),
                                  _mm_srai_epi32(_mm_add_epi32(even_hi, odd_hi), 8));
    __m128i bottom = _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(even_lo, odd_lo), 8),
                                     _mm_srai_epi32(_mm_sub_epi32(even_hi, odd_hi), 8));
    top = _mm_min_epi16(_mm_max_epi16(top, min), max);
    bottom = _mm_min_epi16(_mm_max_epi16(bottom, min), max);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * m), top);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * (7 - m)), bottom);
  }
#else
  int tmp[64];
  for (int r = 0; r < 8; ++r) {
    for (int n = 0; n < 8; ++n) {
      int sum = 0;
      if (row_mask & (1u << r)) {
        for (int k = 0; k < 8; ++k) sum += t.c[k][n] * block[8 * r + k];
      }
      tmp[8 * r + n] = ShiftDown(sum);
    }
  }
  for (int n = 0; n < 8; ++n) {
    for (int m = 0; m < 8; ++m) {
      int sum = 0;
      for (int k = 0; k < 8; ++k) sum += t.c[k][m] * tmp[8 * k + n];
      block[8 * m + n] = static_cast<int16_t>(std::clamp(ShiftDown(sum), -255, 255));
    }
  }
#endif
}
