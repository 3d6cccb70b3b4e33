#pragma once
// Geometry of the thumbnail grid: cells of a picture with a gap to its left (30) and above (40)
// where the title of the row above is written. Pure arithmetic over scrolled coordinates.

#include <algorithm>

struct IndexRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const IndexRect&) const = default;
};

struct IndexLayout {
  static constexpr int kGapH = 30;
  static constexpr int kGapV = 40;

  int picture_width = 120;
  int picture_height = 90;
  int columns = 0;
  int rows = 0;
  int scroll_width = 0;  // 0 x 0: nothing to scroll
  int scroll_height = 0;

  // The picture size of size index 1..5 (80 x 60 ... 200 x 150); other values clamp.
  static void SizeOf(int size_index, int& width, int& height) {
    static constexpr int kSizes[5][2] = {{80, 60}, {100, 75}, {120, 90}, {160, 120}, {200, 150}};
    const int i = std::clamp(size_index, 1, 5) - 1;
    width = kSizes[i][0];
    height = kSizes[i][1];
  }

  static IndexLayout Compute(int size_index, int client_width, int count, bool connected) {
    IndexLayout layout;
    SizeOf(size_index, layout.picture_width, layout.picture_height);
    if (!connected || count < 1) {
      return layout;
    }
    const int cell_w = layout.picture_width + kGapH;
    layout.columns = std::max(1, client_width / cell_w);
    layout.rows = (count + layout.columns - 1) / layout.columns;
    layout.scroll_width = std::max(client_width, layout.picture_width + 2 * kGapH);
    layout.scroll_height = (layout.picture_height + kGapV) * layout.rows + kGapV;
    return layout;
  }

  IndexRect Picture(int i) const {
    if (columns < 1 || i < 0) {
      return {};
    }
    const int c = i % columns;
    const int r = i / columns;
    return IndexRect{c * (picture_width + kGapH) + kGapH, r * (picture_height + kGapV) + kGapV,
                     (c + 1) * (picture_width + kGapH), (r + 1) * (picture_height + kGapV)};
  }

  // The title band: the gap below the picture, down to the next row's picture.
  IndexRect Title(int i) const {
    const IndexRect p = Picture(i);
    return IndexRect{p.left, p.bottom, p.right, p.bottom + kGapV};
  }

  // The first recording whose picture holds the scrolled point, or -1.
  int HitTest(int x, int y, int count) const {
    for (int i = 0; i < count && columns >= 1; ++i) {
      if (Picture(i).Contains(x, y)) {
        return i;
      }
    }
    return -1;
  }

  // The vertical scroll position that brings recording i's band into a view of `view_height`
  // pixels now scrolled to `scroll_y`; the same position when it is already inside.
  int ScrollToShow(int i, int scroll_y, int view_height) const {
    if (columns < 1 || i < 0) {
      return scroll_y;
    }
    const int r = i / columns;
    const int top = (picture_height + kGapV) * r + kGapV / 2;
    const int bottom = (picture_height + kGapV) * (r + 1) + kGapV / 2;
    if (top >= scroll_y && bottom <= scroll_y + view_height) {
      return scroll_y;
    }
    if (bottom - top > view_height || top < scroll_y) {
      return top;
    }
    return bottom - view_height;
  }
};
