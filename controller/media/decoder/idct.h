#pragma once
// Inverse DCT of one 8x8 block of coefficients, in place, in raster order (row = vertical
// frequency). `nonzero` has bit i set when coefficient i may be non-zero; coefficients whose bit
// is clear must be zero. Results lie in -256..255, ready to be added to a prediction.

#include <cstdint>

using IdctFunction = void (*)(int16_t* block, uint64_t nonzero);

// The thumbnail transform: separable, with 8-bit fixed-point cosines (C[0][n] = 90,
// C[k][n] = trunc(128 cos((2n + 1) k pi / 16))), each pass shifted right by 8, the result
// clamped to -255..255. Fast rather than exact, which suits half-size thumbnails.
void IntegerIdct(int16_t* block, uint64_t nonzero);

// IntegerIdct with the result written into 8 x 8 samples at `dst` (rows `stride` apart): clamped
// to 0..255 (Put, intra blocks) or added to the prediction there and clamped (Add). The block is
// left zeroed for the next one.
void IntegerIdctPut(int16_t* block, uint64_t nonzero, uint8_t* dst, int stride);
void IntegerIdctAdd(int16_t* block, uint64_t nonzero, uint8_t* dst, int stride);

// IntegerIdct without the wide (AVX2) variant that IntegerIdct picks on processors that have
// it; the results are the same (tests compare them).
void IntegerIdctBaseline(int16_t* block, uint64_t nonzero);

// The coefficient table of IntegerIdct, C[k][n].
const int16_t (&IntegerIdctTable())[8][8];
