/*
 * Checks the orders SortCatalogue gives by column and direction, and the thumbnail grid
 * IndexLayout computes. The sort tests build entries with very short titles, sort them in place
 * and join the titles again, so an expected order reads as one word. The layout tests need no
 * window: Compute takes a size index, a client width, a recording count and a connected flag, and
 * its rectangles, scroll extents and hits are compared with fixed numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_sort.h"
#include "index_layout.h"

namespace {

// The other values given to Set are the same for every entry, so they cannot decide an order.
CatalogueEntry Entry(const std::string& title, std::uint32_t date, std::uint32_t duration,
                     std::uint32_t rate, bool locked) {
  CatalogueEntry e;
  e.Set(title, 100, duration, 10, rate, 0, 0, date, 0, locked ? 1 : 0);
  return e;
}

std::string Order(const std::vector<CatalogueEntry>& entries) {
  std::string order;
  for (const CatalogueEntry& e : entries) {
    order += e.m_title;
  }
  return order;
}

// Entries a and e share date 100, and c and b share rate 6, so columns 3 and 5 also show what
// happens to ties.
std::vector<CatalogueEntry> Sample() {
  return {Entry("c", 300, 30, 6, false), Entry("a", 100, 10, 8, true),
          Entry("e", 100, 50, 4, false), Entry("b", 200, 20, 6, true),
          Entry("d", 500, 40, 2, false)};
}

TEST(CatalogueSort, ByEachColumn) {
  struct Case {
    int m_column;
    bool m_ascending;
    const char* m_order;
  } cases[] = {
      {0, true, "caebd"},  {1, true, "abced"},  {2, true, "abcde"},  {3, true, "aebcd"},
      {4, true, "abcde"},  {5, true, "decba"},  {2, false, "edcba"}, {3, false, "dcbea"},
      {1, false, "decba"}, {5, false, "abced"},
  };
  // Each case sorts a fresh sample, because ties depend on the incoming order. Column 1 up puts
  // the locked a and b first and keeps c, e, d as they came: abced. Down is exactly the reverse,
  // decba.
  for (const Case& c : cases) {
    std::vector<CatalogueEntry> entries = Sample();
    ASSERT_TRUE(
        SortCatalogue(entries.data(), static_cast<int>(entries.size()), c.m_column, c.m_ascending));
    EXPECT_EQ(Order(entries), c.m_order)
        << "column " << c.m_column << (c.m_ascending ? " up" : " down");
  }
}

TEST(CatalogueSort, EqualKeysStayInOrderAscendingAndSwapDescending) {
  std::vector<CatalogueEntry> entries = {Entry("x", 100, 1, 1, false),
                                         Entry("y", 100, 1, 1, false)};
  SortCatalogue(entries.data(), 2, 3, true);
  EXPECT_EQ(Order(entries), "xy");
  // Starts from the xy left by the sort above, so yx proves that equal keys were swapped.
  SortCatalogue(entries.data(), 2, 3, false);
  EXPECT_EQ(Order(entries), "yx");
}

// Columns 0 to 5 exist, so 6 and -1 lie just outside. A refused sort leaves the entries in their
// incoming order.
TEST(CatalogueSort, ColumnOutsideTheTableFails) {
  std::vector<CatalogueEntry> entries = Sample();
  EXPECT_FALSE(SortCatalogue(entries.data(), 5, 6, true));
  EXPECT_FALSE(SortCatalogue(entries.data(), 5, -1, true));
  EXPECT_EQ(Order(entries), "caebd");
}

TEST(CatalogueSort, TitlesCompareAsUnsignedBytes) {
  // A CP932 double-byte title (lead byte 0x83) sorts after ASCII.
  std::vector<CatalogueEntry> entries = {Entry("\x83\x5e", 0, 0, 0, false),
                                         Entry("Z", 0, 0, 0, false), Entry("z", 0, 0, 0, false)};
  // As signed char 0x83 would be negative and come before Z; unsigned it is 131, after z at 122.
  SortCatalogue(entries.data(), 3, 2, true);
  EXPECT_EQ(Order(entries), "Zz\x83\x5e");
}

// Size 3 has 120 x 90 pictures in cells of 150 x 130, starting at (30, 40). Recording 4 is in row
// 1, column 1: 30 + 150 = 180 and 40 + 130 = 170. The height is 3 * 130 + 40 = 430.
TEST(IndexLayout, FiveHundredPixelsAtSizeThree) {
  const IndexLayout layout = IndexLayout::Compute(3, 500, 7, true);
  EXPECT_EQ(layout.m_columns, 3);
  EXPECT_EQ(layout.m_rows, 3);
  EXPECT_EQ(layout.m_scrollHeight, 430);
  EXPECT_EQ(layout.m_scrollWidth, 500);
  EXPECT_EQ(layout.Picture(0), (IndexRect{30, 40, 150, 130}));
  EXPECT_EQ(layout.Picture(4), (IndexRect{180, 170, 300, 260}));
  EXPECT_EQ(layout.Title(4), (IndexRect{180, 260, 300, 300}));
}

TEST(IndexLayout, NarrowClientStillHasOneColumn) {
  for (int size = 1; size <= 5; ++size) {
    int w = 0;
    int h = 0;
    IndexLayout::SizeOf(size, w, h);
    const IndexLayout layout = IndexLayout::Compute(size, 20, 3, true);
    EXPECT_EQ(layout.m_columns, 1);
    EXPECT_EQ(layout.m_rows, 3);
    EXPECT_EQ(layout.m_scrollWidth, w + 60);
    EXPECT_EQ(layout.m_scrollHeight, (h + 40) * 3 + 40);
  }
}

TEST(IndexLayout, EmptyWhenDisconnectedOrWithoutRecordings) {
  EXPECT_EQ(IndexLayout::Compute(3, 500, 0, true).m_scrollHeight, 0);
  EXPECT_EQ(IndexLayout::Compute(3, 500, 7, false).m_columns, 0);
  EXPECT_EQ(IndexLayout::Compute(3, 500, 7, false).HitTest(40, 50, 7), -1);
}

// Right and bottom edges are exclusive: x 149 hits, 150 does not. The point (200, 300) falls in
// cell 7, but the recordings end at 6.
TEST(IndexLayout, HitTestOnPicturesOnly) {
  const IndexLayout layout = IndexLayout::Compute(3, 500, 7, true);
  EXPECT_EQ(layout.HitTest(30, 40, 7), 0);
  EXPECT_EQ(layout.HitTest(149, 129, 7), 0);
  EXPECT_EQ(layout.HitTest(150, 129, 7), -1);  // the gap
  EXPECT_EQ(layout.HitTest(40, 140, 7), -1);   // the title band
  EXPECT_EQ(layout.HitTest(40, 300, 7), 6);
  EXPECT_EQ(layout.HitTest(200, 300, 7), -1);  // beyond the last recording
}

TEST(IndexLayout, ScrollingARowIntoView) {
  const IndexLayout layout = IndexLayout::Compute(3, 500, 30, true);  // 10 rows of 130
  // Row r's band runs from 130 r + 20 to 130 (r + 1) + 20.
  EXPECT_EQ(layout.ScrollToShow(0, 0, 300), 0);     // inside: unchanged
  // The first argument is a recording's index, not a row. Index 9 at three columns is row 3, with
  // the band 410 to 540, so 540 - 300 = 240.
  EXPECT_EQ(layout.ScrollToShow(9, 0, 300), 240);   // below: its bottom at the bottom
  EXPECT_EQ(layout.ScrollToShow(0, 400, 300), 20);  // above: its top at the top
  EXPECT_EQ(layout.ScrollToShow(9, 0, 100), 410);   // taller than the view: its top at the top
}

}  // namespace
