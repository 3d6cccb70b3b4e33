#pragma once
// The multi-file join window (resource 228, "複数ﾌｧｲﾙ結合"): modeless, one at a time. While it is
// open the document is in multi-selection mode: a recording ticked in a view is offered here
// (AddItem) and one unticked there is taken out (RemoveByName). The user orders the list, adds
// recordings by a search and confirms; the document then joins the second, third … recording
// onto the first, in list order. Locked recordings never enter the list.
//
// However the window closes, it tells the main window once (WM_APP_MULTI_JOIN_CLOSED), which ends
// the document's multi-selection mode, and then deletes itself.

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "tavi_ctrl_doc.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CMultiJoinDlg final : public QDialog, public CMultiJoinTarget {
  Q_OBJECT

 public:
  // `doc` is the document that opened the window; it outlives the window, which is closed before
  // the document goes. `parent` is the main window (none in a document without one).
  CMultiJoinDlg(CTaviCtrlDoc* doc, QWidget* parent = nullptr);
  ~CMultiJoinDlg() override;

  // CMultiJoinTarget
  bool OfferRecord(const CatalogueEntry& record) override { return AddItem(record); }
  void RemoveTitle(const std::string& title) override { RemoveByName(title); }
  void CloseWindow() override;
  void Activate() override;

  // Appends the recording unless its title is empty or listed already; true when it was added.
  bool AddItem(const CatalogueEntry& record);
  // Removes the item of that title (byte for byte); false when there is none.
  bool RemoveByName(const std::string& title);
  // The listed titles (CP932), in list order.
  std::vector<std::string> Titles() const;

  // "ﾘｽﾄから削除": the selected item, once the document has unticked its recording.
  void RemoveSelected();
  // "↑" and "↓": the selected item one place up or down, staying selected; nothing at the ends.
  void MoveSelected(int step);
  // A column title clicked: every item in ascending byte order of that column's text.
  void SortByColumn(int column);
  // "検索して追加": the search dialog over 2000/01/01 to 2099/12/31; the recordings it finds,
  // locked ones left out with a message, are ticked in the main view and so listed here.
  void SearchAndAdd();
  // "結合": the listed titles, in order, to the document's join.
  void Join();

  // "%02d/%02d/%02d %02d:%02d:%02d" with a two-digit year.
  static QString DateText(std::uint32_t recorded_at);
  // "%02d:%02d:%02d".
  static QString LengthText(std::uint32_t seconds);

  QTreeWidget* List() const { return m_list; }
  QPushButton* JoinButton() const { return m_join; }
  QPushButton* CancelButton() const { return m_cancel; }
  QPushButton* RemoveButton() const { return m_remove; }
  QPushButton* UpButton() const { return m_up; }
  QPushButton* DownButton() const { return m_down; }
  QPushButton* SearchButton() const { return m_search; }

 public slots:
  // Every way of closing ends here: hidden, the closing notice, deleted from the event loop.
  void done(int result) override;

 private:
  // The closing notice, once: to the main window, or to the document when it has none.
  void SendClosingNotice();
  void UpdateJoinButton();
  int SelectedRow() const;
  static std::string TitleOf(const QTreeWidgetItem* item);

  CTaviCtrlDoc* m_doc;
  bool m_noticeSent = false;
  QTreeWidget* m_list = nullptr;
  QPushButton* m_join = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_remove = nullptr;
  QPushButton* m_up = nullptr;
  QPushButton* m_down = nullptr;
  QPushButton* m_search = nullptr;
};
