#pragma once
// Inverse DCT of one 8x8 block of coefficients, in place, in raster order (row = vertical
// frequency). `row_mask` has bit r set when row r may hold a non-zero coefficient; rows whose bit
// is clear must be zero. Results lie in -256..255, ready to be added to a prediction.

#include <cstdint>

using IdctFunction = void (*)(int16_t* block, uint32_t row_mask);

// The thumbnail transform: separable, with 8-bit fixed-point cosines (C[0][n] = 90,
// C[k][n] = trunc(128 cos((2n + 1) k pi / 16))), each pass shifted right by 8, the result
// clamped to -255..255. Fast rather than exact, which suits half-size thumbnails.
void IntegerIdct(int16_t* block, uint32_t row_mask);

// The coefficient table of IntegerIdct, C[k][n].
const int16_t (&IntegerIdctTable())[8][8];
