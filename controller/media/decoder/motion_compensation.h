#pragma once
// Half-sample motion-compensated prediction of one block (ISO/IEC 13818-2 7.6.4): the reference
// block at the integer part of the vector, averaged horizontally, vertically or both for the
// half-sample parts with (a + b + 1) / 2 and (a + b + c + d + 2) / 4; with `average` the result
// is merged into the destination with (p + q + 1) / 2 (bidirectional and dual-prime prediction).

#include <cstdint>

struct PlaneView {
  const uint8_t* base;  // first sample of the (field or frame) plane
  int stride;           // bytes between its lines
  int width;            // samples per line
  int height;           // lines
};

// Predicts a w x h block (w 16 or 8, h 16, 8 or 4) at (x, y) of the destination from `ref`,
// displaced by the half-sample vector (dx, dy). The source block is kept inside the reference
// plane, so a vector that points outside (only in damaged streams) reads the nearest edge block
// instead of memory outside the plane.
void PredictBlock(const PlaneView& ref, uint8_t* dst, int dst_stride, int w, int h, int x, int y,
                  int dx, int dy, bool average);
