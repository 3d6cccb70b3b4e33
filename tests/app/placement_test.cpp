// Where a restored frame rectangle goes among the attached screens.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include "qt_test_support.h"
#include "window_placement.h"

namespace {

struct ScreenCase {
  const char* m_what;
  QRect m_frame;
  QList<QRect> m_screens;
  QRect m_expected;
};

// The two screens touch at x = 1280, but the right one is 256 pixels shorter, so points right of
// 1280 and below 768 lie on neither. The corner case relies on that gap.
const QRect kLeft(0, 0, 1280, 1024);
const QRect kRight(1280, 0, 1024, 768);

// A frame stays put while enough of its top edge can be reached: at x = 1200, 80 pixels show and
// it stays; at x = 1260 only 20 show, so it moves to 1280 - 800 = 480. In the corner case the
// frame starts 120 pixels past the left screen but 132 below the right one, so the left wins,
// giving 1280 - 400 = 880 and 1024 - 300 = 724.
TEST(PlacementOnScreens, KeepsAReachableFrameAndPullsBackTheOthers) {
  const ScreenCase cases[] = {
      {"inside", {100, 80, 800, 550}, {kLeft}, {100, 80, 800, 550}},
      {"title bar above the screen", {100, -20, 800, 550}, {kLeft}, {100, 0, 800, 550}},
      {"partly off the right, title bar reachable",
       {1200, 80, 800, 550},
       {kLeft},
       {1200, 80, 800, 550}},
      {"too little of the top edge shows", {1260, 80, 800, 550}, {kLeft}, {480, 80, 800, 550}},
      {"below the bottom", {100, 1000, 800, 550}, {kLeft}, {100, 474, 800, 550}},
      {"larger than the screen, title bar reachable",
       {0, 0, 2000, 1500},
       {kLeft},
       {0, 0, 2000, 1500}},
      {"larger and off every screen: cut to the screen",
       {-3000, -3000, 2000, 1500},
       {kLeft},
       {0, 0, 1280, 1024}},
      {"a third screen no longer attached: the nearest",
       {2500, 100, 900, 600},
       {kLeft, kRight},
       {1404, 100, 900, 600}},
      {"overlapping the right screen, title above it",
       {1300, -50, 900, 600},
       {kLeft, kRight},
       {1300, 0, 900, 600}},
      {"in the corner beside the shorter screen: the nearer one",
       {1400, 900, 400, 300},
       {kLeft, kRight},
       {880, 724, 400, 300}},
      {"no screens known", {5000, 5000, 800, 550}, {}, {5000, 5000, 800, 550}},
  };
  for (const ScreenCase& c : cases) {
    EXPECT_EQ(PlacementOnScreens(c.m_frame, c.m_screens), c.m_expected) << c.m_what;
  }
}

TEST(PlacementOnScreens, AWindowRestoredOffTheScreenComesBackOnIt) {
  TestApp();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QMainWindow window;
  WindowPlacement placement;
  placement.m_left = screen.right() + 2000;
  placement.m_top = screen.top() - 900;
  placement.m_right = placement.m_left + 300;
  placement.m_bottom = placement.m_top + 200;
  SetWindowPlacement(&window, placement);
  // QRect::right() is left + width - 1, so the expected position is built from left() + width() to
  // make the window end flush with the screen's edge.
  EXPECT_EQ(window.frameGeometry(),
            QRect(screen.left() + screen.width() - 300, screen.top(), 300, 200));
  const WindowPlacement read = GetWindowPlacement(&window);
  // Width and height are plain differences of the edges, so 300 by 200 must survive the move
  // unchanged.
  EXPECT_EQ(read.m_right - read.m_left, 300);
  EXPECT_EQ(read.m_bottom - read.m_top, 200);
  EXPECT_EQ(read.m_top, screen.top());
}

}  // namespace
