/*
 * Shows the recordings chosen for a join as a list the user can reorder, and hands their titles to
 * the document in that order. The tree widget is the sole store: each row keeps its title's bytes,
 * which serve as its identity for duplicate checks, removal, sorting and the join. Additions by
 * search and removals by button go through the document first, so its selection and this list stay
 * in agreement. Closing by cancel, by CloseWindow or by destruction ends in one notice, guarded by
 * a flag, after which further close requests do nothing.
 */
#include "multi_join_dlg.h"

#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app_events.h"
#include "catalogue_entry.h"
#include "display_format.h"
#include "list_view_ex.h"
#include "message_box.h"
#include "search_add_dlg.h"
#include "view_host.h"

namespace {

struct Column {
  const char* m_header;
  Qt::Alignment m_alignment;
  int m_width;
};

const Column kColumns[] = {
    {"ﾀﾋﾞﾎﾞ ﾌｧｲﾙ名", Qt::AlignLeft, 200},
    {"録画日時", Qt::AlignRight, 110},
    {"映像時間", Qt::AlignRight, 70},
};

QString Text(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Push buttons inside a QDialog are auto-default unless told otherwise, and a focused one would
// then take the Enter key from the join button.
QPushButton* NewButton(const char* text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(Text(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

CMultiJoinDlg::CMultiJoinDlg(CTaviCtrlDoc* doc, QWidget* parent) : QDialog(parent), m_doc(doc) {
  setObjectName(QStringLiteral("CMultiJoinDlg"));
  setWindowTitle(Text("複数ﾌｧｲﾙ結合"));
  setModal(false);
  auto* layout = new QHBoxLayout(this);

  m_list = new CListViewEx(this);
  m_list->setObjectName(QStringLiteral("List"));
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  // Row order is the join order, so the widget must not sort by itself; it would undo the user's
  // moves. SortByColumn reorders once per header click instead.
  m_list->setSortingEnabled(false);
  m_list->setColumnCount(3);
  QStringList headers;
  for (const Column& column : kColumns) {
    headers << Text(column.m_header);
  }
  m_list->setHeaderLabels(headers);
  for (int c = 0; c < 3; ++c) {
    m_list->setColumnWidth(c, kColumns[c].m_width);
    m_list->headerItem()->setTextAlignment(c, kColumns[c].m_alignment | Qt::AlignVCenter);
  }
  // Turning sorting off also makes the header unclickable, and sectionClicked would then not be
  // emitted.
  m_list->header()->setSectionsClickable(true);
  // The first three numbers repeat the widths in kColumns, so a change there has to be made here
  // too.
  m_list->setMinimumWidth(200 + 110 + 70 + 24);
  layout->addWidget(m_list, 1);

  auto* buttons = new QVBoxLayout;
  m_join = NewButton("結合", "1", this);
  m_join->setDefault(true);
  m_join->setEnabled(false);
  m_cancel = NewButton("ｷｬﾝｾﾙ", "2", this);
  m_remove = NewButton("ﾘｽﾄから削除", "Remove", this);
  m_up = NewButton("↑", "Up", this);
  m_down = NewButton("↓", "Down", this);
  m_search = NewButton("検索して追加", "SearchAdd", this);
  for (QPushButton* button : {m_join, m_cancel, m_remove, m_up, m_down, m_search}) {
    buttons->addWidget(button);
  }
  buttons->addStretch(1);
  layout->addLayout(buttons);

  connect(m_join, &QPushButton::clicked, this, &CMultiJoinDlg::Join);
  connect(m_cancel, &QPushButton::clicked, this, &CMultiJoinDlg::reject);
  connect(m_remove, &QPushButton::clicked, this, &CMultiJoinDlg::RemoveSelected);
  connect(m_up, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
  connect(m_down, &QPushButton::clicked, this, [this] { MoveSelected(1); });
  connect(m_search, &QPushButton::clicked, this, &CMultiJoinDlg::SearchAndAdd);
  connect(m_list->header(), &QHeaderView::sectionClicked, this, &CMultiJoinDlg::SortByColumn);
}

// After an ordinary close the flag is already set and nothing more is sent. Otherwise m_doc is
// used here, so the document must still be alive.
CMultiJoinDlg::~CMultiJoinDlg() {
  // Destroyed with its parent before it was closed: the document must still forget it.
  SendClosingNotice();
}

void CMultiJoinDlg::CloseWindow() {
  done(QDialog::Rejected);
}

void CMultiJoinDlg::Activate() {
  show();
  raise();
  activateWindow();
}

void CMultiJoinDlg::done(int result) {
  if (m_noticeSent) {
    return;
  }
  QDialog::done(result);
  SendClosingNotice();
  // The window may be closing from inside one of its own handlers (the join): it goes once
  // control is back in the event loop.
  deleteLater();
}

void CMultiJoinDlg::SendClosingNotice() {
  if (m_noticeSent) {
    return;
  }
  // Set before the notice goes out: if handling it leads back to CloseWindow, done returns at once
  // instead of sending a second one.
  m_noticeSent = true;
  QWidget* main_window = m_doc->DialogOwner();
  if (main_window != nullptr) {
    SendAppMessage(main_window, kWmAppMultiJoinClosed, 0, 0);
  } else {
    m_doc->EndMultiJoin(MultiWindowEnd::kClosed);
  }
}

// The year counts from 1900 and the month from 0: m_years 124 and m_month 0 give 2024 % 100 = 24
// and month 01, shown as "24/01/...".
QString CMultiJoinDlg::DateText(std::uint32_t recorded_at) {
  const BrokenDownDate date = SecondsToDate(recorded_at);
  return QString::asprintf("%02d/%02d/%02d %02d:%02d:%02d", (date.m_years + 1900) % 100,
                           date.m_month + 1, date.m_dayOfMonth, date.m_hours, date.m_minutes,
                           date.m_seconds);
}

// Hours are not wrapped into days. 3725 seconds give 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 =
// 5, so "01:02:05".
QString CMultiJoinDlg::LengthText(std::uint32_t seconds) {
  return QString::asprintf("%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

std::string CMultiJoinDlg::TitleOf(const QTreeWidgetItem* item) {
  return item->data(0, Qt::UserRole).toByteArray().toStdString();
}

bool CMultiJoinDlg::AddItem(const CatalogueEntry& record) {
  if (record.m_title.empty()) {
    return false;
  }
  // Compares the stored bytes, not the displayed text, so two titles that merely look alike both
  // get a row. Uniqueness here is what lets RemoveByName stop at its first match.
  for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
    if (TitleOf(m_list->topLevelItem(row)) == record.m_title) {
      return false;
    }
  }
  auto* item = new QTreeWidgetItem(QStringList{
      TitleText(record.m_title), DateText(record.m_recordedAt), LengthText(record.m_duration)});
  // The title's own bytes, so that one whose bytes do not all decode is still joined as itself.
  item->setData(0, Qt::UserRole, QByteArray::fromStdString(record.m_title));
  for (int c = 0; c < 3; ++c) {
    item->setTextAlignment(c, kColumns[c].m_alignment | Qt::AlignVCenter);
  }
  m_list->addTopLevelItem(item);
  UpdateJoinButton();
  return true;
}

bool CMultiJoinDlg::RemoveByName(const std::string& title) {
  for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
    if (TitleOf(m_list->topLevelItem(row)) == title) {
      // takeTopLevelItem only detaches the item and passes ownership to the caller, hence the
      // delete.
      delete m_list->takeTopLevelItem(row);
      UpdateJoinButton();
      return true;
    }
  }
  return false;
}

std::vector<std::string> CMultiJoinDlg::Titles() const {
  std::vector<std::string> titles;
  for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
    titles.push_back(TitleOf(m_list->topLevelItem(row)));
  }
  return titles;
}

int CMultiJoinDlg::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
  return selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.front());
}

// A join needs a first recording and at least one to append. Call this after each change in the
// number of rows; moving and sorting leave it alone.
void CMultiJoinDlg::UpdateJoinButton() {
  m_join->setEnabled(m_list->topLevelItemCount() >= 2);
}

void CMultiJoinDlg::RemoveSelected() {
  const int row = SelectedRow();
  if (row < 0) {
    return;
  }
  // The document decides first. If it returns false the row stays, so the list does not lose a
  // title the document still holds.
  if (m_doc->MultiRemoveTitle(TitleOf(m_list->topLevelItem(row)))) {
    delete m_list->takeTopLevelItem(row);
    UpdateJoinButton();
  }
}

void CMultiJoinDlg::MoveSelected(int step) {
  const int row = SelectedRow();
  const int target = row + step;
  // The test on row is needed besides those on target: with nothing selected row is -1, and a step
  // of 1 would give the valid-looking target 0.
  if (row < 0 || target < 0 || target >= m_list->topLevelItemCount()) {
    return;
  }
  QTreeWidgetItem* item = m_list->takeTopLevelItem(row);
  // target is right in both directions although the item is already out. Moving row 1 of three
  // down leaves two rows, and inserting at 2 puts it last.
  m_list->insertTopLevelItem(target, item);
  m_list->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  m_list->scrollToItem(item);
}

void CMultiJoinDlg::SortByColumn(int column) {
  if (column < 0 || column >= 3) {
    return;
  }
  // The title column compares the title's CP932 bytes, the others their ASCII texts.
  const auto key = [column](const QTreeWidgetItem* item) {
    return column == 0 ? TitleOf(item) : item->text(column).toStdString();
  };
  // Remembered before the rows are taken out, since emptying the list loses the current item. The
  // pointer stays valid because the items are detached, not deleted.
  QTreeWidgetItem* selected = m_list->currentItem();
  std::vector<QTreeWidgetItem*> items;
  while (m_list->topLevelItemCount() > 0) {
    items.push_back(m_list->takeTopLevelItem(0));
  }
  // Stable, so rows with equal keys keep their earlier order; sorting by length and then by date
  // leaves equal dates ordered by length.
  std::stable_sort(
      items.begin(), items.end(),
      [&key](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return key(a) < key(b); });
  for (QTreeWidgetItem* item : items) {
    m_list->addTopLevelItem(item);
  }
  if (selected != nullptr) {
    m_list->setCurrentItem(selected, 0,
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
}

void CMultiJoinDlg::SearchAndAdd() {
  const std::vector<std::string> found =
      SearchTitlesToAdd(this, *m_doc, QDate(2000, 1, 1), QDate(2099, 12, 31));
  std::vector<std::string> addable;
  QString locked;
  for (const std::string& title : found) {
    const CatalogueEntry* record = m_doc->Record(m_doc->FindByTitle(title));
    // A title for which the document has no record is not treated as locked and is still passed
    // on.
    if (record != nullptr && record->m_locked != 0) {
      locked += TitleText(title) + QStringLiteral("\n");
    } else {
      addable.push_back(title);
    }
  }
  if (!locked.isEmpty()) {
    ShowMessageBox(this, Text("以下のﾌｧｲﾙはﾛｯｸされているため，結合できません。\r\n\r\n") + locked,
                   Text("ﾛｯｸ ﾌｧｲﾙ検出"), MessageIcon::kStop);
  }
  // Ticked in the main view, each one comes back here through AddItem.
  for (const std::string& title : addable) {
    m_doc->MultiToggleTitle(title, MultiOp::kAdd);
  }
}

// Titles() returns copies, so the document's join does not depend on the rows. The minimum of two
// is enforced only through the button's enabled state, not here.
void CMultiJoinDlg::Join() {
  m_doc->JoinMultiple(Titles());
}
