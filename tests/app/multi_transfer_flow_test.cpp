// The multi-file receive window and the multi-file send against the in-process virtual
// recorder: multi-selection mode entering and leaving with the window (ticks offered and
// withdrawn in both views, the remote controller closed and reopened, Disconnect closing an
// open window), and the transfers judged by what the recorder and the folder hold afterwards.

#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include "cp932.h"
#include "index_layout.h"
#include "multi_receive_dlg.h"
#include "operations_fixture.h"
#include "resource_ids.h"
#include "tavi_index_view.h"
#include "tavi_list_view.h"

namespace {

using optest::OperationsTest;

class MultiModeTest : public OperationsTest {
 protected:
  CMultiReceiveDlg* Window() const {
    return static_cast<CMultiReceiveDlg*>(Doc()->MultiReceiveWindow());
  }
  // Clicks the recording at `index` in the list view, then in the thumbnail view.
  void ClickListRow(int index) {
    CTaviListView* view = Frame()->ListView();
    const QRect row = view->visualItemRect(view->topLevelItem(index));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
  }
  void ClickPicture(int index) {
    CTaviIndexView* view = Frame()->IndexView();
    const IndexRect r = view->Layout().Picture(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint((r.m_left + r.m_right) / 2 - view->horizontalScrollBar()->value(),
                             (r.m_top + r.m_bottom) / 2 - view->verticalScrollBar()->value()));
  }
  std::vector<std::string> WindowTitles() const {
    std::vector<std::string> titles;
    for (int row = 0; row < Window()->List()->topLevelItemCount(); ++row) {
      titles.push_back(Cp932ToUtf8(Window()->RowTitle(row)));
    }
    return titles;
  }
  // Lets the closed window's deferred deletion happen.
  static void SettleDeletes() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
    }
  }
};

TEST_F(MultiModeTest, TheReceiveWindowHoldsTheModeWhileItIsOpen) {
  for (const char* title : {"01ch 一", "01ch 二", "01ch 三", "01ch 四"}) {
    Import(title);
  }
  StartConnected();
  Frame()->ShowRemote(true);
  ASSERT_TRUE(m_remote.m_running);
  const int starts = m_remote.m_starts;

  ASSERT_TRUE(Execute(res::kMultiReceive));
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(Doc()->IsMultiMode());
  EXPECT_FALSE(m_remote.m_running);
  EXPECT_FALSE(Frame()->Commands().State(res::kMultiReceive).m_enabled);
  EXPECT_FALSE(Frame()->Commands().State(res::kMultiSend).m_enabled);
  EXPECT_EQ(Frame()->ListView()->selectionMode(), QAbstractItemView::MultiSelection);
  QPointer<CMultiReceiveDlg> window = Window();
  EXPECT_TRUE(window->isVisible());
  // A second request keeps the one window.
  Doc()->StartMultiReceive();
  EXPECT_EQ(Window(), window.data());

  // Ticks in the list view, then in the thumbnail view; a second tick withdraws.
  const std::string first = DocTitles()[0];
  const std::string second = DocTitles()[1];
  const std::string third = DocTitles()[2];
  ClickListRow(0);
  ClickListRow(1);
  Frame()->SwitchView();
  QApplication::processEvents();
  ClickPicture(2);
  EXPECT_EQ(WindowTitles(), (std::vector<std::string>{first, second, third}));
  std::vector<int> ticked;
  Doc()->GetMultiIndices(ticked);
  EXPECT_EQ(ticked, (std::vector<int>{0, 1, 2}));
  ClickPicture(1);
  EXPECT_EQ(WindowTitles(), (std::vector<std::string>{first, third}));
  Doc()->GetMultiIndices(ticked);
  EXPECT_EQ(ticked, (std::vector<int>{0, 2}));
  // Removing a row in the window unticks it in the views.
  window->List()->setCurrentItem(window->List()->topLevelItem(0));
  window->findChild<QPushButton*>(QStringLiteral("1191"))->click();
  EXPECT_EQ(WindowTitles(), (std::vector<std::string>{third}));
  EXPECT_FALSE(Doc()->IsMultiSelected(0));
  EXPECT_TRUE(Doc()->IsMultiSelected(2));

  // Cancel: the mode ends at once, ticks are withdrawn, the remote controller runs again.
  window->findChild<QPushButton*>(QStringLiteral("2"))->click();
  EXPECT_FALSE(Doc()->IsMultiMode());
  EXPECT_EQ(Doc()->MultiReceiveWindow(), nullptr);
  EXPECT_FALSE(Doc()->IsMultiSelected(2));
  EXPECT_TRUE(m_remote.m_running);
  EXPECT_EQ(m_remote.m_starts, starts + 1);
  Frame()->SwitchView();
  QApplication::processEvents();
  EXPECT_NE(Frame()->ListView()->selectionMode(), QAbstractItemView::MultiSelection);
  SettleDeletes();
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(Frame()->Commands().State(res::kMultiReceive).m_enabled);

  // A later Disconnect reaches no window that has gone.
  ASSERT_TRUE(Execute(res::kDisconnect));
  EXPECT_FALSE(Doc()->IsConnected());
  EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(MultiModeTest, DisconnectClosesAnOpenReceiveWindow) {
  Import("01ch 一");
  Import("01ch 二");
  StartConnected();
  Frame()->ShowRemote(true);
  ASSERT_TRUE(Execute(res::kMultiReceive));
  QPointer<CMultiReceiveDlg> window = Window();
  ASSERT_FALSE(window.isNull());
  ClickListRow(1);
  EXPECT_EQ(window->FileCount(), 1);
  EXPECT_FALSE(m_remote.m_running);
  const int starts = m_remote.m_starts;

  ASSERT_TRUE(Execute(res::kDisconnect));
  EXPECT_FALSE(Doc()->IsConnected());
  EXPECT_FALSE(Doc()->IsMultiMode());
  EXPECT_EQ(Doc()->MultiReceiveWindow(), nullptr);
  EXPECT_TRUE(window.isNull() || !window->isVisible());
  SettleDeletes();
  EXPECT_TRUE(window.isNull());
  // The remote controller came back when the window went, before the disconnection ended it.
  EXPECT_EQ(m_remote.m_starts, starts + 1);
  EXPECT_FALSE(m_remote.m_running);
  // Connecting again and leaving again touches no old window.
  ASSERT_TRUE(Execute(res::kConnect));
  ASSERT_TRUE(Execute(res::kMultiReceive));
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(Window()->FileCount(), 0);
  ASSERT_TRUE(Execute(res::kDisconnect));
  SettleDeletes();
  EXPECT_EQ(Doc()->MultiReceiveWindow(), nullptr);
}

}  // namespace
