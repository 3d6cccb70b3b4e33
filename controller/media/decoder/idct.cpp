/*
 * Computes the 8x8 inverse DCT as a row pass followed by a column pass, both built from 16-bit
 * multiply-adds and a right shift by 8. The public functions select an output mode at compile
 * time; Transform then sends blocks with more than the first coefficient to the variant chosen for
 * the processor, and the rest to a short constant-fill path. The variants share the constants in
 * g_tables, which must be built before a transform runs. The vector code uses the nonzero mask to
 * skip work, so a set coefficient whose bit is clear would be lost or left behind in the block.
 */
#include "idct.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TAVI_IDCT_AVX2 1
#endif

namespace {

// The cosines, and with SSE2 the same numbers laid out for the multiply-add instruction, which
// multiplies adjacent 16-bit pairs and sums the two products into one 32-bit lane.
struct IdctTables {
  int16_t m_c[8][8];  // C[k][n]
#if defined(__SSE2__)
  // The cosines are symmetric: C[k][7 - n] = (-1)^k C[k][n] (truncation toward zero keeps the
  // symmetry). So each pass sums the even and the odd coefficients separately for outputs 0..3
  // and gets outputs 7..4 as their difference: the same exact integer sums with half the
  // multiplications.
  // Row pass: (C[a][n], C[b][n]) for n = 0..3, for the coefficient pairs (0,2), (4,6), (1,3),
  // (5,7).
  __m128i m_rowPair[4];
  // Column pass: for output row m (0..3), the same pairs with (C[a][m], C[b][m]) in every lane.
  __m128i m_colPair[4][4];
  // Row pass of a row holding only F[7][7] = +1 or -1 (the mismatch control coefficient).
  __m128i m_mismatchRow[2];
#endif
};

// Both passes shift with arithmetic right shifts, i.e. toward minus infinity.
inline int ShiftDown(int value) {
  // For example 90 gives 0 but -90 gives -1, where a division by 256 would give 0 for both. The
  // vector shifts round the same way.
  return value >> 8;
}

IdctTables BuildTables() {
  IdctTables t{};
  const double pi = std::acos(-1.0);
  for (int k = 0; k < 8; ++k) {
    for (int n = 0; n < 8; ++n) {
      // Row 0 needs its own value because the formula would give 128 there; 90 is 128 / sqrt(2) =
      // 90.5 truncated.
      t.m_c[k][n] =
          k == 0 ? 90
                 : static_cast<int16_t>(std::trunc(128.0 * std::cos((2 * n + 1) * k * pi / 16.0)));
    }
  }
#if defined(__SSE2__)
  // Even frequencies fill the first two pairs and odd ones the last two, so both passes can keep
  // the two partial sums apart. The transforms index the tables by this order.
  static constexpr int kPairs[4][2] = {{0, 2}, {4, 6}, {1, 3}, {5, 7}};
  for (int p = 0; p < 4; ++p) {
    const int a = kPairs[p][0];
    const int b = kPairs[p][1];
    t.m_rowPair[p] = _mm_setr_epi16(t.m_c[a][0], t.m_c[b][0], t.m_c[a][1], t.m_c[b][1], t.m_c[a][2],
                                    t.m_c[b][2], t.m_c[a][3], t.m_c[b][3]);
    for (int m = 0; m < 4; ++m) {
      // The casts to uint16_t stop sign extension: C[4][1] is -90, and widened directly it would
      // set the upper half to ones and spoil C[6][1]. The low half must be the first element of
      // the interleaved data.
      const uint32_t pair = static_cast<uint16_t>(t.m_c[a][m]) |
                            (static_cast<uint32_t>(static_cast<uint16_t>(t.m_c[b][m])) << 16);
      t.m_colPair[m][p] = _mm_set1_epi32(static_cast<int>(pair));
    }
  }
  for (int s = 0; s < 2; ++s) {
    alignas(16) int16_t row[8];
    // Each cosine is smaller than 256 in magnitude, so the shift leaves only 0 or -1. For +1
    // (index 1) the row is 0, -1, 0, -1 and so on; for -1 (index 0) it starts with -1.
    for (int n = 0; n < 8; ++n)
      row[n] = static_cast<int16_t>(ShiftDown(t.m_c[7][n] * (s ? 1 : -1)));
    t.m_mismatchRow[s] = _mm_load_si128(reinterpret_cast<const __m128i*>(row));
  }
#endif
  return t;
}

// Built before main; the transforms run only after that.
const IdctTables g_tables = BuildTables();

// Where the finished rows go. As a template parameter it also settles at compile time whether the
// block is cleared and whether the full column pass needs the clamp to -255..255.
enum class Output { kInPlace, kPut, kAdd };

#if defined(__SSE2__)
// Transforms one row of eight coefficients. The caller may pass false for upper_columns only when
// F4 to F7 are all zero, which saves half of the multiplications.
inline __m128i RowPass(const int16_t* row, bool upper_columns) {
  const IdctTables& t = g_tables;
  __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
  // F0 F2 F1 F3 F4 F6 F5 F7: dwords (F0,F2), (F1,F3), (F4,F6), (F5,F7).
  f = _mm_shufflehi_epi16(_mm_shufflelo_epi16(f, 0xD8), 0xD8);
  // The shuffle repeats (F0,F2) in all four lanes, so lane n receives F0 * C[0][n] + F2 * C[2][n].
  // The other shuffles do the same for their pairs.
  __m128i even = _mm_madd_epi16(_mm_shuffle_epi32(f, 0x00), t.m_rowPair[0]);
  __m128i odd = _mm_madd_epi16(_mm_shuffle_epi32(f, 0x55), t.m_rowPair[2]);
  if (upper_columns) {
    even = _mm_add_epi32(even, _mm_madd_epi16(_mm_shuffle_epi32(f, 0xAA), t.m_rowPair[1]));
    odd = _mm_add_epi32(odd, _mm_madd_epi16(_mm_shuffle_epi32(f, 0xFF), t.m_rowPair[3]));
  }
  const __m128i low = _mm_srai_epi32(_mm_add_epi32(even, odd), 8);
  // Lane n of the difference is output 7 - n, so 0x1B reverses the lanes into the order 4..7. The
  // shift comes after the subtraction, which makes the rounding that of the full sum.
  const __m128i high = _mm_srai_epi32(_mm_shuffle_epi32(_mm_sub_epi32(even, odd), 0x1B), 8);
  return _mm_packs_epi32(low, high);
}

// Delivers row m of the result, eight 16-bit values. For kAdd the prediction is widened first
// because the values are signed; a sum lies within -255..510, fits 16 bits, and is clamped to
// 0..255 by the unsigned pack.
template <Output kOutput>
inline void Emit(__m128i value, int16_t* block, int m, uint8_t* dst, int stride) {
  if constexpr (kOutput == Output::kInPlace) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * m), value);
  } else if constexpr (kOutput == Output::kPut) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + m * stride), _mm_packus_epi16(value, value));
  } else {
    uint8_t* d = dst + m * stride;
    const __m128i pred = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)),
                                           _mm_setzero_si128());
    const __m128i sum = _mm_add_epi16(pred, value);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(sum, sum));
  }
}
#endif

// Holds the short path for every build and the full transform both with SSE2 and, in the #else
// branch, in plain C++.
template <Output kOutput>
void TransformSse2(int16_t* block, uint64_t nonzero, uint8_t* dst, int stride) {
  const IdctTables& t = g_tables;
  // A mask of 0 or 1 means that at most block[0] is set, so all 64 results are equal. With
  // block[0] = 100 the row pass gives 9000 >> 8 = 35 and the column pass 3150 >> 8 = 12.
  if (nonzero <= 1) {
    // The limit of 255 also lets the magnitude fit the unsigned byte used below.
    const int value = nonzero ? std::clamp(ShiftDown(90 * ShiftDown(90 * block[0])), -255, 255) : 0;
    if constexpr (kOutput == Output::kInPlace) {
      // With an empty mask the block already is its own result, all zeros.
      if (nonzero) std::fill(block, block + 64, static_cast<int16_t>(value));
    } else {
      // This was the only coefficient that could be set, so the whole block is now zero.
      block[0] = 0;
#if defined(__SSE2__)
      // A constant added with unsigned saturation (or subtracted), or stored.
      const __m128i magnitude = _mm_set1_epi8(static_cast<char>(value < 0 ? -value : value));
      const __m128i fill = _mm_set1_epi8(static_cast<char>(std::clamp(value, 0, 255)));
      for (int m = 0; m < 8; ++m) {
        __m128i* d = reinterpret_cast<__m128i*>(dst + m * stride);
        if constexpr (kOutput == Output::kPut) {
          _mm_storel_epi64(d, fill);
        } else {
          const __m128i p = _mm_loadl_epi64(d);
          // Saturating byte arithmetic replaces widening: a prediction of 3 with value -5 becomes
          // 3 - 5, held at 0.
          _mm_storel_epi64(d,
                           value < 0 ? _mm_subs_epu8(p, magnitude) : _mm_adds_epu8(p, magnitude));
        }
      }
      return;
#endif
      for (int m = 0; m < 8; ++m) {
        uint8_t* d = dst + m * stride;
        for (int n = 0; n < 8; ++n) {
          const int v = kOutput == Output::kPut ? value : d[n] + value;
          d[n] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
      }
    }
    return;
  }
#if defined(__SSE2__)
  __m128i rows[8];
  uint32_t row_mask = 0;
  for (int r = 0; r < 7; ++r) {
    // Byte r of the mask describes row r, and its upper four bits are columns 4 to 7.
    const uint32_t columns = static_cast<uint32_t>(nonzero >> (8 * r)) & 0xFF;
    if (columns == 0) {
      rows[r] = _mm_setzero_si128();
    } else {
      rows[r] = RowPass(block + 8 * r, (columns & 0xF0) != 0);
      row_mask |= 1u << r;
    }
  }
  {
    const uint32_t columns = static_cast<uint32_t>(nonzero >> 56);
    if (columns == 0) {
      rows[7] = _mm_setzero_si128();
    } else {
      row_mask |= 0x80;
      // Only coefficient 63 is set here. For +1 or -1 the row comes ready from the table; other
      // values need the multiplications. The row still counts in row_mask, so it is cleared and
      // takes part in the column pass.
      if (columns == 0x80 && (block[63] == 1 || block[63] == -1)) {
        rows[7] = t.m_mismatchRow[block[63] > 0 ? 1 : 0];
      } else {
        rows[7] = RowPass(block + 56, (columns & 0xF0) != 0);
      }
    }
  }
  // The coefficients now live in rows[], so the block can be cleared already. Rows outside
  // row_mask are zero by the mask's contract and need no store.
  if constexpr (kOutput != Output::kInPlace) {
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r) {
      if (row_mask & (1u << r)) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * r), zero);
    }
  }
  // Column pass: rows interleaved in pairs, the lower and upper four columns apart.
  const bool rows02 = (row_mask & 0x05) != 0;
  // A flag is false only when both rows of its pair are empty; 0x50 covers rows 4 and 6. The
  // products for such a pair are then left out below.
  const bool rows46 = (row_mask & 0x50) != 0;
  const bool rows13 = (row_mask & 0x0A) != 0;
  const bool rows57 = (row_mask & 0xA0) != 0;
  // Interleaving puts the values of one column from both rows side by side, so one multiply-add
  // yields that column's partial sum. The lo vectors hold columns 0 to 3, the hi vectors columns 4
  // to 7.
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
    const __m128i* c = t.m_colPair[m];
    __m128i even_lo = _mm_setzero_si128();
    __m128i even_hi = _mm_setzero_si128();
    __m128i odd_lo = _mm_setzero_si128();
    __m128i odd_hi = _mm_setzero_si128();
    if (rows02) {
      even_lo = _mm_madd_epi16(lo02, c[0]);
      even_hi = _mm_madd_epi16(hi02, c[0]);
    }
    if (rows46) {
      even_lo = _mm_add_epi32(even_lo, _mm_madd_epi16(lo46, c[1]));
      even_hi = _mm_add_epi32(even_hi, _mm_madd_epi16(hi46, c[1]));
    }
    if (rows13) {
      odd_lo = _mm_madd_epi16(lo13, c[2]);
      odd_hi = _mm_madd_epi16(hi13, c[2]);
    }
    if (rows57) {
      odd_lo = _mm_add_epi32(odd_lo, _mm_madd_epi16(lo57, c[3]));
      odd_hi = _mm_add_epi32(odd_hi, _mm_madd_epi16(hi57, c[3]));
    }
    // The sum of the halves is output row m and their difference row 7 - m, so m = 1 yields rows 1
    // and 6. Packing lo before hi restores the column order.
    __m128i top = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(even_lo, odd_lo), 8),
                                  _mm_srai_epi32(_mm_add_epi32(even_hi, odd_hi), 8));
    __m128i bottom = _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(even_lo, odd_lo), 8),
                                     _mm_srai_epi32(_mm_sub_epi32(even_hi, odd_hi), 8));
    if constexpr (kOutput != Output::kPut) {  // a put clamps to 0..255 anyway
      top = _mm_min_epi16(_mm_max_epi16(top, min), max);
      bottom = _mm_min_epi16(_mm_max_epi16(bottom, min), max);
    }
    Emit<kOutput>(top, block, m, dst, stride);
    Emit<kOutput>(bottom, block, 7 - m, dst, stride);
  }
#else
  int tmp[64];
  for (int r = 0; r < 8; ++r) {
    for (int n = 0; n < 8; ++n) {
      int sum = 0;
      // The direct sum that the vector code splits into even and odd parts. The mask is not
      // consulted, so clear coefficients really must be zero.
      for (int k = 0; k < 8; ++k) sum += t.m_c[k][n] * block[8 * r + k];
      tmp[8 * r + n] = ShiftDown(sum);
    }
  }
  for (int n = 0; n < 8; ++n) {
    for (int m = 0; m < 8; ++m) {
      int sum = 0;
      for (int k = 0; k < 8; ++k) sum += t.m_c[k][m] * tmp[8 * k + n];
      const int v = std::clamp(ShiftDown(sum), -255, 255);
      if constexpr (kOutput == Output::kInPlace) {
        block[8 * m + n] = static_cast<int16_t>(v);
      } else if constexpr (kOutput == Output::kPut) {
        dst[m * stride + n] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      } else {
        dst[m * stride + n] = static_cast<uint8_t>(std::clamp(dst[m * stride + n] + v, 0, 255));
      }
    }
  }
  if constexpr (kOutput != Output::kInPlace) std::memset(block, 0, 64 * sizeof(int16_t));
#endif
}

#if defined(TAVI_IDCT_AVX2)
// The same transform with two rows (pass 1) or a whole row (pass 2) per 256-bit operation, for
// processors that have AVX2.
struct Avx2Tables {
  // The constants are repeated because the 256-bit multiply, shuffle and pack used here work
  // within each 128-bit half separately.
  __m256i m_rowPair[4];       // m_rowPair of IdctTables in both halves
  __m256i m_colPair[4][4];    // m_colPair of IdctTables in both halves
  __m256i m_mismatchRows[2];  // [row 6 zero | mismatch row 7]
};

// The target attribute permits AVX2 instructions in this function even when the rest of the build
// does not, so it may run only after the processor check in ChooseTransform.
__attribute__((target("avx2"))) Avx2Tables BuildAvx2Tables() {
  Avx2Tables a;
  for (int p = 0; p < 4; ++p) {
    a.m_rowPair[p] = _mm256_broadcastsi128_si256(g_tables.m_rowPair[p]);
    for (int m = 0; m < 4; ++m)
      a.m_colPair[m][p] = _mm256_broadcastsi128_si256(g_tables.m_colPair[m][p]);
  }
  for (int s = 0; s < 2; ++s) {
    a.m_mismatchRows[s] =
        _mm256_inserti128_si256(_mm256_setzero_si256(), g_tables.m_mismatchRow[s], 1);
  }
  return a;
}

// Applies the steps of RowPass to two adjacent rows, 16 consecutive coefficients. Since
// upper_columns covers both, it must be true if either row uses columns 4 to 7.
__attribute__((target("avx2"))) inline __m256i RowPass2(const int16_t* rows, bool upper_columns,
                                                        const Avx2Tables& a) {
  __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows));
  f = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(f, 0xD8), 0xD8);
  __m256i even = _mm256_madd_epi16(_mm256_shuffle_epi32(f, 0x00), a.m_rowPair[0]);
  __m256i odd = _mm256_madd_epi16(_mm256_shuffle_epi32(f, 0x55), a.m_rowPair[2]);
  if (upper_columns) {
    even = _mm256_add_epi32(even, _mm256_madd_epi16(_mm256_shuffle_epi32(f, 0xAA), a.m_rowPair[1]));
    odd = _mm256_add_epi32(odd, _mm256_madd_epi16(_mm256_shuffle_epi32(f, 0xFF), a.m_rowPair[3]));
  }
  const __m256i low = _mm256_srai_epi32(_mm256_add_epi32(even, odd), 8);
  const __m256i high =
      _mm256_srai_epi32(_mm256_shuffle_epi32(_mm256_sub_epi32(even, odd), 0x1B), 8);
  return _mm256_packs_epi32(low, high);  // [row r | row r + 1]
}

template <Output kOutput>
__attribute__((target("avx2"))) void TransformAvx2(int16_t* block, uint64_t nonzero, uint8_t* dst,
                                                   int stride) {
  // Built on the first call, when g_tables is ready and AVX2 is known to be present.
  static const Avx2Tables a = BuildAvx2Tables();
  // Pass 1 on row pairs (0,1), (2,3), (4,5), (6,7).
  __m256i rows[4];
  uint32_t pair_mask = 0;
  for (int p = 0; p < 4; ++p) {
    // The low byte belongs to row 2p and the high byte to row 2p + 1, hence 0xF0F0 below for the
    // upper columns of either.
    const uint32_t columns = static_cast<uint32_t>(nonzero >> (16 * p)) & 0xFFFF;
    if (columns == 0) {
      rows[p] = _mm256_setzero_si256();
      continue;
    }
    pair_mask |= 1u << p;
    // 0x8000 means that row 6 is empty and row 7 holds only its last coefficient, which is the
    // layout of the table entry.
    if (p == 3 && columns == 0x8000 && (block[63] == 1 || block[63] == -1)) {
      rows[p] = a.m_mismatchRows[block[63] > 0 ? 1 : 0];
      continue;
    }
    rows[p] = RowPass2(block + 16 * p, (columns & 0xF0F0) != 0, a);
  }
  if constexpr (kOutput != Output::kInPlace) {
    for (int p = 0; p < 4; ++p) {
      if (pair_mask & (1u << p)) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 16 * p), _mm256_setzero_si256());
      }
    }
  }
  // Pass 2: pairs (t0,t2), (t1,t3) from rows[0], rows[1]; (t4,t6), (t5,t7) from rows[2], rows[3].
  const __m256i lo0123 = _mm256_unpacklo_epi16(rows[0], rows[1]);
  const __m256i hi0123 = _mm256_unpackhi_epi16(rows[0], rows[1]);
  const __m256i lo4567 = _mm256_unpacklo_epi16(rows[2], rows[3]);
  const __m256i hi4567 = _mm256_unpackhi_epi16(rows[2], rows[3]);
  // The unpacks work per half, so lo0123 is rows 0 and 2 | rows 1 and 3, for columns 0 to 3.
  // Taking the low halves (0x20) gathers all eight columns of rows 0 and 2; the high halves (0x31)
  // give rows 1 and 3.
  const __m256i x02 = _mm256_permute2x128_si256(lo0123, hi0123, 0x20);
  const __m256i x13 = _mm256_permute2x128_si256(lo0123, hi0123, 0x31);
  const __m256i x46 = _mm256_permute2x128_si256(lo4567, hi4567, 0x20);
  const __m256i x57 = _mm256_permute2x128_si256(lo4567, hi4567, 0x31);
  // Bits 2 and 3 are the row pairs (4,5) and (6,7).
  const bool upper_rows = (pair_mask & 0xC) != 0;
  const __m256i max = _mm256_set1_epi16(255);
  const __m256i min = _mm256_set1_epi16(-255);
  for (int m = 0; m < 4; ++m) {
    const __m256i* c = a.m_colPair[m];
    __m256i even = _mm256_madd_epi16(x02, c[0]);
    __m256i odd = _mm256_madd_epi16(x13, c[2]);
    if (upper_rows) {
      even = _mm256_add_epi32(even, _mm256_madd_epi16(x46, c[1]));
      odd = _mm256_add_epi32(odd, _mm256_madd_epi16(x57, c[3]));
    }
    const __m256i top = _mm256_srai_epi32(_mm256_add_epi32(even, odd), 8);
    const __m256i bottom = _mm256_srai_epi32(_mm256_sub_epi32(even, odd), 8);
    // The pack leaves top 0..3, bottom 0..3 | top 4..7, bottom 4..7. 0xD8 swaps the middle
    // quarters, so each half becomes one complete row.
    __m256i both = _mm256_permute4x64_epi64(_mm256_packs_epi32(top, bottom), 0xD8);
    if constexpr (kOutput != Output::kPut)
      both = _mm256_min_epi16(_mm256_max_epi16(both, min), max);
    Emit<kOutput>(_mm256_castsi256_si128(both), block, m, dst, stride);
    Emit<kOutput>(_mm256_extracti128_si256(both, 1), block, 7 - m, dst, stride);
  }
}

using TransformFunction = void (*)(int16_t*, uint64_t, uint8_t*, int);

template <Output kOutput>
void TransformSse2(int16_t* block, uint64_t nonzero, uint8_t* dst, int stride);

// Asks the processor at run time, so one build serves machines with and without AVX2.
template <Output kOutput>
TransformFunction ChooseTransform() {
  if (__builtin_cpu_supports("avx2")) return TransformAvx2<kOutput>;
  return TransformSse2<kOutput>;
}
#endif

// DC-only blocks take the shared short path; the others the widest transform the processor has.
template <Output kOutput>
inline void Transform(int16_t* block, uint64_t nonzero, uint8_t* dst, int stride) {
#if defined(TAVI_IDCT_AVX2)
  // The choice is made once for each output mode; later calls only follow the pointer.
  static const TransformFunction wide = ChooseTransform<kOutput>();
  if (nonzero > 1) {
    wide(block, nonzero, dst, stride);
    return;
  }
#endif
  TransformSse2<kOutput>(block, nonzero, dst, stride);
}

}  // namespace

const int16_t (&IntegerIdctTable())[8][8] {
  return g_tables.m_c;
}

// In-place output does not use dst or stride, so null and 0 are enough.
void IntegerIdct(int16_t* block, uint64_t nonzero) {
  Transform<Output::kInPlace>(block, nonzero, nullptr, 0);
}

void IntegerIdctBaseline(int16_t* block, uint64_t nonzero) {
  TransformSse2<Output::kInPlace>(block, nonzero, nullptr, 0);
}

void IntegerIdctPut(int16_t* block, uint64_t nonzero, uint8_t* dst, int stride) {
  Transform<Output::kPut>(block, nonzero, dst, stride);
}

void IntegerIdctAdd(int16_t* block, uint64_t nonzero, uint8_t* dst, int stride) {
  Transform<Output::kAdd>(block, nonzero, dst, stride);
}
