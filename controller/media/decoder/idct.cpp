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
  // Row pass: for coefficient pair j (k = 2j, 2j + 1), the pairs (C[2j][n], C[2j+1][n]) for
  // n = 0..3 (lo) and n = 4..7 (hi).
  __m128i row_lo[4];
  __m128i row_hi[4];
  // Column pass: for output row m and coefficient pair j, (C[2j][m], C[2j+1][m]) in every lane.
  __m128i col[8][4];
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
  for (int j = 0; j < 4; ++j) {
    alignas(16) int16_t lo[8];
    alignas(16) int16_t hi[8];
    for (int n = 0; n < 4; ++n) {
      lo[2 * n] = t.c[2 * j][n];
      lo[2 * n + 1] = t.c[2 * j + 1][n];
      hi[2 * n] = t.c[2 * j][n + 4];
      hi[2 * n + 1] = t.c[2 * j + 1][n + 4];
    }
    t.row_lo[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(lo));
    t.row_hi[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(hi));
    for (int m = 0; m < 8; ++m) {
      uint32_t pair = static_cast<uint16_t>(t.c[2 * j][m]) |
                      (static_cast<uint32_t>(static_cast<uint16_t>(t.c[2 * j + 1][m])) << 16);
      t.col[m][j] = _mm_set1_epi32(static_cast<int>(pair));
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
    __m128i acc_lo = _mm_setzero_si128();
    __m128i acc_hi = _mm_setzero_si128();
    for (int j = 0; j < 4; ++j) {
      __m128i pair;
      switch (j) {
        case 0: pair = _mm_shuffle_epi32(f, 0x00); break;
        case 1: pair = _mm_shuffle_epi32(f, 0x55); break;
        case 2: pair = _mm_shuffle_epi32(f, 0xAA); break;
        default: pair = _mm_shuffle_epi32(f, 0xFF); break;
      }
      acc_lo = _mm_add_epi32(acc_lo, _mm_madd_epi16(pair, t.row_lo[j]));
      acc_hi = _mm_add_epi32(acc_hi, _mm_madd_epi16(pair, t.row_hi[j]));
    }
    rows[r] = _mm_packs_epi32(_mm_srai_epi32(acc_lo, 8), _mm_srai_epi32(acc_hi, 8));
  }
  // Column pass over the rows that can be non-zero, two rows at a time.
  __m128i lo[4];
  __m128i hi[4];
  int pairs = 0;
  int pair_index[4];
  for (int j = 0; j < 4; ++j) {
    if (!(row_mask & (3u << (2 * j)))) continue;
    lo[pairs] = _mm_unpacklo_epi16(rows[2 * j], rows[2 * j + 1]);
    hi[pairs] = _mm_unpackhi_epi16(rows[2 * j], rows[2 * j + 1]);
    pair_index[pairs] = j;
    ++pairs;
  }
  const __m128i max = _mm_set1_epi16(255);
  const __m128i min = _mm_set1_epi16(-255);
  for (int m = 0; m < 8; ++m) {
    __m128i acc_lo = _mm_setzero_si128();
    __m128i acc_hi = _mm_setzero_si128();
    for (int p = 0; p < pairs; ++p) {
      const __m128i c = t.col[m][pair_index[p]];
      acc_lo = _mm_add_epi32(acc_lo, _mm_madd_epi16(lo[p], c));
      acc_hi = _mm_add_epi32(acc_hi, _mm_madd_epi16(hi[p], c));
    }
    __m128i out = _mm_packs_epi32(_mm_srai_epi32(acc_lo, 8), _mm_srai_epi32(acc_hi, 8));
    out = _mm_min_epi16(_mm_max_epi16(out, min), max);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * m), out);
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
