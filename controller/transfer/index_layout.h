#pragma once
// Geometry of the thumbnail grid: cells of a picture with a gap to its left (30) and above (40)
// where the title of the row above is written. Pure arithmetic over scrolled coordinates.

#include <algorithm>

struct IndexRect {
  int m_left = 0;
  int m_top = 0;
  int m_right = 0;
  int m_bottom = 0;
  bool Contains(int x, int y) const {
    return x >= m_left && x < m_right && y >= m_top && y < m_bottom;
  }
  bool operator==(const IndexRect&) const = default;
};

struct IndexLayout {
  static constexpr int kGapH = 30;
  static constexpr int kGapV = 40;

  int m_pictureWidth = 120;
  int m_pictureHeight = 90;
  int m_columns = 0;
  int m_rows = 0;
  int m_scrollWidth = 0;  // 0 x 0: nothing to scroll
  int m_scrollHeight = 0;

  // The picture size of size index 1..5 (80 x 60 ... 200 x 150); other values clamp.
  static void SizeOf(int size_index, int& width, int& height) {
    static constexpr int kSizes[5][2] = {{80, 60}, {100, 75}, {120, 90}, {160, 120}, {200, 150}};
    const int i = std::clamp(size_index, 1, 5) - 1;
    width = kSizes[i][0];
    height = kSizes[i][1];
  }

  static IndexLayout Compute(int size_index, int client_width, int count, bool connected) {
    IndexLayout layout;
    SizeOf(size_index, layout.m_pictureWidth, layout.m_pictureHeight);
    if (!connected || count < 1) {
      return layout;
    }
    const int cell_w = layout.m_pictureWidth + kGapH;
    layout.m_columns = std::max(1, client_width / cell_w);
    layout.m_rows = (count + layout.m_columns - 1) / layout.m_columns;
    layout.m_scrollWidth = std::max(client_width, layout.m_pictureWidth + 2 * kGapH);
    layout.m_scrollHeight = (layout.m_pictureHeight + kGapV) * layout.m_rows + kGapV;
    return layout;
  }

  IndexRect Picture(int i) const {
    if (m_columns < 1 || i < 0) {
      return {};
    }
    const int c = i % m_columns;
    const int r = i / m_columns;
    return IndexRect{c * (m_pictureWidth + kGapH) + kGapH, r * (m_pictureHeight + kGapV) + kGapV,
                     (c + 1) * (m_pictureWidth + kGapH), (r + 1) * (m_pictureHeight + kGapV)};
  }

  // The title band: the gap below the picture, down to the next row's picture.
  IndexRect Title(int i) const {
    const IndexRect p = Picture(i);
    return IndexRect{p.m_left, p.m_bottom, p.m_right, p.m_bottom + kGapV};
  }

  // The first recording whose picture holds the scrolled point, or -1.
  int HitTest(int x, int y, int count) const {
    for (int i = 0; i < count && m_columns >= 1; ++i) {
      if (Picture(i).Contains(x, y)) {
        return i;
      }
    }
    return -1;
  }

  // The vertical scroll position that brings recording i's band into a view of `view_height`
  // pixels now scrolled to `scroll_y`; the same position when it is already inside.
  int ScrollToShow(int i, int scroll_y, int view_height) const {
    if (m_columns < 1 || i < 0) {
      return scroll_y;
    }
    const int r = i / m_columns;
    const int top = (m_pictureHeight + kGapV) * r + kGapV / 2;
    const int bottom = (m_pictureHeight + kGapV) * (r + 1) + kGapV / 2;
    if (top >= scroll_y && bottom <= scroll_y + view_height) {
      return scroll_y;
    }
    if (bottom - top > view_height || top < scroll_y) {
      return top;
    }
    return bottom - view_height;
  }
};
