/*
 * Gathers recordings into a list whose rows are the only store of name, size, duration and path;
 * BuildItems parses the cell texts back into transfer items. A recording enters through
 * AddRecording, called directly or through OfferTitle, and leaves through RemoveRow, and both keep
 * m_fileCount and m_totalKB in step with the rows. The answer to a path clash lives in
 * m_lastAnswer across calls, so one answer can settle a whole batch. Accepting hands the rows to
 * the document, and each way of closing ends in NotifyClosed, which reports once.
 */
#include "multi_receive_dlg.h"

#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app_events.h"
#include "choice_dlg.h"
#include "display_format.h"
#include "file_dialog.h"
#include "search_add_dlg.h"
#include "view_host.h"

namespace {

// A recorder date as a calendar date; invalid when the year cannot be shown.
QDate CalendarDate(std::uint32_t seconds) {
  // BrokenDownDate counts years from 1900 and months from 0, while QDate wants the full year and
  // months from 1: years 107, month 0, day 5 becomes 5 January 2007.
  const BrokenDownDate date = SecondsToDate(seconds);
  return QDate(date.m_years + 1900, date.m_month + 1, date.m_dayOfMonth);
}

}  // namespace

// The dialog has no parent, so no other widget deletes it; WA_DeleteOnClose makes it free itself,
// and it must therefore be created with new.
CMultiReceiveDlg::CMultiReceiveDlg(CTaviCtrlDoc* doc, const QString& folder)
    : QDialog(nullptr), m_doc(doc), m_folder(folder.isEmpty() ? QDir::homePath() : folder) {
  setObjectName(QStringLiteral("CMultiReceiveDlg"));
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowTitle(QStringLiteral("複数ﾌｧｲﾙ受信(ﾀﾋﾞﾎﾞ→PC)"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("複数のﾌｧｲﾙを受信します。"), this));
  layout->addWidget(new QLabel(QStringLiteral("受信するﾌｧｲﾙをﾒｲﾝ ｳｨﾝﾄﾞｳから選択するか，「検索"
                                              "して追加」ﾎﾞﾀﾝから追加してください。"),
                               this));
  auto* values = new QGridLayout;
  m_fileCountEdit = ReadOnlyValueEdit("1194", this);
  m_totalEdit = ReadOnlyValueEdit("1195", this);
  values->addWidget(new QLabel(QStringLiteral("受信ﾌｧｲﾙ数"), this), 0, 0);
  values->addWidget(m_fileCountEdit, 0, 1);
  values->addWidget(new QLabel(QStringLiteral("受信ｻｲｽﾞ(全ﾌｧｲﾙ合計)"), this), 1, 0);
  values->addWidget(m_totalEdit, 1, 1);
  values->addWidget(new QLabel(QStringLiteral("(KByte)"), this), 1, 2);
  layout->addLayout(values);

  m_list = new CFileList(QStringLiteral("1193"),
                         {{QStringLiteral("ﾀﾋﾞﾎﾞ ﾌｧｲﾙ名"), 130},
                          {QStringLiteral("FileSize(KB)"), 80, true},
                          {QStringLiteral("映像時間"), 60, true},
                          {QStringLiteral("PC保存先"), 210}},
                         this);
  layout->addWidget(m_list);

  auto* buttons = new QHBoxLayout;
  m_remove = new QPushButton(QStringLiteral("ﾘｽﾄからﾌｧｲﾙを削除"), this);
  m_remove->setObjectName(QStringLiteral("1191"));
  m_change = new QPushButton(QStringLiteral("受信するﾌｫﾙﾀﾞ，ﾌｧｲﾙ名を変更"), this);
  m_change->setObjectName(QStringLiteral("1196"));
  m_search = new QPushButton(QStringLiteral("検索して追加"), this);
  m_search->setObjectName(QStringLiteral("1192"));
  auto* ok = new QPushButton(QStringLiteral("受信開始"), this);
  ok->setObjectName(QStringLiteral("1"));
  auto* cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
  cancel->setObjectName(QStringLiteral("2"));
  // With autoDefault off, a focused button does not take over the Enter key, which stays with the
  // start button set as default below.
  for (QPushButton* button : {m_remove, m_change, m_search, ok, cancel}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  ok->setDefault(true);
  layout->addLayout(buttons);
  connect(m_remove, &QPushButton::clicked, this, &CMultiReceiveDlg::RemoveSelected);
  connect(m_change, &QPushButton::clicked, this, &CMultiReceiveDlg::ChangePath);
  connect(m_search, &QPushButton::clicked, this, &CMultiReceiveDlg::SearchAndAdd);
  connect(ok, &QPushButton::clicked, this, &CMultiReceiveDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CMultiReceiveDlg::reject);
  ShowValues();
  // The close is queued because the object is still being constructed here; it runs once control
  // is back in the event loop.
  if (m_doc == nullptr) {
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

CMultiReceiveDlg::~CMultiReceiveDlg() {
  NotifyClosed();
}

// Both closeEvent and the destructor call this, so a window deleted without being closed still
// reports. Without a document there is no one to tell.
void CMultiReceiveDlg::NotifyClosed() {
  if (m_notified || m_doc == nullptr) {
    return;
  }
  // Set before the message goes out, so a nested call made while it is handled returns at once.
  m_notified = true;
  QWidget* frame = m_doc->DialogOwner();
  if (frame != nullptr) {
    SendAppMessage(frame, kWmAppMultiReceiveClosed, 0, 0);
  } else {
    m_doc->EndMultiReceive(2);
  }
}

void CMultiReceiveDlg::closeEvent(QCloseEvent* event) {
  // The document forgets the window at once: nothing reaches it while it waits for deletion.
  NotifyClosed();
  // The base closeEvent is not called, because QDialog's version calls reject(), which here calls
  // close() again.
  event->accept();
}

void CMultiReceiveDlg::CloseWindow() {
  close();
}

// Cancel and the Esc key arrive here. Going through close() instead of QDialog::reject() sends
// them down the same path as the title bar's close button.
void CMultiReceiveDlg::reject() {
  close();
}

void CMultiReceiveDlg::ShowValues() {
  m_fileCountEdit->setText(QString::number(m_fileCount));
  m_totalEdit->setText(QString::fromStdString(FormatThousands(m_totalKB)));
  const bool any = m_fileCount > 0;
  m_remove->setEnabled(any);
  m_change->setEnabled(any);
}

std::string CMultiReceiveDlg::RowTitle(int row) const {
  return m_list->Name(row);
}

QString CMultiReceiveDlg::RowPath(int row) const {
  return m_list->Text(row, kPathColumn);
}

int CMultiReceiveDlg::SelectedRow() const {
  return m_list->SelectedRow();
}

bool CMultiReceiveDlg::IsTitleListed(const std::string& title_cp932) const {
  return m_list->FindName(title_cp932) >= 0;
}

// A path counts as taken when another row will write to it or when a file already exists there,
// since either would be overwritten.
bool CMultiReceiveDlg::IsPathTaken(const QString& path) const {
  return m_list->FindText(kPathColumn, path) >= 0 || QFileInfo::exists(path);
}

// The separator is added to m_folder itself, so the first call changes the member and later ones
// find it in place. The three-argument arg() replaces its markers in one pass, so a title
// containing "%3" is not expanded.
QString CMultiReceiveDlg::ProposedPath(const std::string& title_cp932) {
  if (!m_folder.endsWith(QDir::separator())) {
    m_folder += QDir::separator();
  }
  // The title becomes one plain file name, so the path never leaves the folder.
  return QStringLiteral("%1%2.%3").arg(m_folder, SafeFileName(title_cp932), QStringLiteral("m2t"));
}

QString CMultiReceiveDlg::AskPath(const QString& path) {
  return GetSaveFileName(this, QStringLiteral("PC保存先変更"), m_folder, path,
                         QStringLiteral("ﾄﾗﾝｽﾎﾟｰﾄｽﾄﾘｰﾑ(*.m2t)"), QStringLiteral("m2t"));
}

// Refuses an empty or already listed title, a size below 1 and a negative duration; a duration of
// 0 passes. The path is settled before the list is touched, so a false return leaves rows and
// totals unchanged.
bool CMultiReceiveDlg::AddRecording(const std::string& title_cp932, std::int64_t size_kib,
                                    std::int64_t duration, const QString& given_path) {
  if (title_cp932.empty() || size_kib < 1 || duration < 0 || IsTitleListed(title_cp932)) {
    return false;
  }
  QString path = given_path.isEmpty() ? ProposedPath(title_cp932) : given_path;
  if (IsPathTaken(path)) {
    // Answers 2 and 5 stand for later clashes too: 2 adds the row without asking, 5 skips it
    // without asking. Other answers are asked for again at the next clash.
    if (m_lastAnswer != 2 && m_lastAnswer != 5) {
      m_lastAnswer = AskChoice(static_cast<int>(ChoiceMode::kReceive), m_bulkAdd,
                               QDir::toNativeSeparators(path), this);
    }
    // Answer 3 asks for another path. It is then turned into 4 (cancelled, leave out) or 1 (add
    // this one), so the next clash brings the question up again.
    if (m_lastAnswer == 3) {
      const QString chosen = AskPath(path);
      if (chosen.isEmpty()) {
        m_lastAnswer = 4;
      } else {
        path = chosen;
        m_lastAnswer = 1;
      }
    }
    if (m_lastAnswer != 1 && m_lastAnswer != 2) {
      return false;
    }
  }
  m_list->AddFile(
      title_cp932,
      {QString::fromStdString(FormatThousands(size_kib)),
       QString::fromStdString(FormatListDuration(static_cast<std::uint32_t>(duration))), path});
  m_totalKB += static_cast<int>(size_kib);
  ++m_fileCount;
  ShowValues();
  return true;
}

bool CMultiReceiveDlg::OfferTitle(const std::string& title, std::uint32_t size_kib,
                                  std::uint32_t duration) {
  return AddRecording(title, size_kib, duration);
}

bool CMultiReceiveDlg::RemoveRow(int row) {
  if (row < 0 || row >= m_list->topLevelItemCount()) {
    return false;
  }
  // The size must be read before the row is deleted. It is parsed from the text AddRecording
  // formatted, so the two conversions must stay inverse: removing a 1234 KB row from a total of
  // 5000 leaves 3766.
  const auto size = static_cast<int>(ParseThousands(m_list->Text(row, kSizeColumn).toStdString()));
  // takeTopLevelItem gives ownership of the item to the caller, hence the delete.
  delete m_list->takeTopLevelItem(row);
  m_totalKB -= size;
  --m_fileCount;
  ShowValues();
  return true;
}

bool CMultiReceiveDlg::RemoveTitleRow(const std::string& title_cp932) {
  // A title that is not listed gives a negative row, which RemoveRow turns down with false.
  return RemoveRow(m_list->FindName(title_cp932));
}

void CMultiReceiveDlg::RemoveTitle(const std::string& title) {
  RemoveTitleRow(title);
}

void CMultiReceiveDlg::RemoveSelected() {
  const int row = SelectedRow();
  // The document drops the title from its selection first; the row stays if it returns false.
  if (row >= 0 && m_doc != nullptr && m_doc->MultiRemoveTitle(RowTitle(row))) {
    RemoveRow(row);
  }
}

void CMultiReceiveDlg::ChangePath() {
  const int row = SelectedRow();
  if (row < 0) {
    return;
  }
  const QString chosen = AskPath(RowPath(row));
  if (!chosen.isEmpty()) {
    // Size and totals do not depend on the path, so just this cell changes. IsPathTaken reads the
    // same column, so later recordings see the new path as taken.
    m_list->topLevelItem(row)->setText(kPathColumn, chosen);
  }
}

void CMultiReceiveDlg::SearchAndAdd() {
  if (m_doc == nullptr) {
    return;
  }
  std::uint32_t earliest = 0;
  std::uint32_t latest = 0;
  m_doc->GetDateRange(earliest, latest);
  const QDate start = CalendarDate(earliest);
  const QDate end = CalendarDate(latest);
  if (!start.isValid() || !end.isValid()) {
    return;
  }
  const std::vector<std::string> found = SearchTitlesToAdd(this, *m_doc, start, end);
  // The answer is cleared before the run so an earlier 2 or 5 does not decide it, and again
  // afterwards so this batch's answer does not carry over to a single recording. m_bulkAdd tells
  // the choice question that several titles are coming.
  m_lastAnswer = -1;
  m_bulkAdd = true;
  for (const std::string& title : found) {
    m_doc->MultiToggleTitle(title, MultiOp::kAdd);
  }
  m_bulkAdd = false;
  m_lastAnswer = -1;
}

std::vector<TransferItem> CMultiReceiveDlg::BuildItems() const {
  std::vector<TransferItem> items;
  for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
    TransferItem transfer;
    transfer.m_remoteName = RowTitle(row);
    transfer.m_localPath = RowPath(row);
    transfer.m_sizeKib =
        static_cast<std::uint32_t>(ParseThousands(m_list->Text(row, kSizeColumn).toStdString()));
    transfer.m_duration = static_cast<std::uint32_t>(
        ParseListDuration(m_list->Text(row, kDurationColumn).toStdString()));
    items.push_back(std::move(transfer));
  }
  return items;
}

// QDialog::accept() is not called; the document closes the window through CloseWindow. An empty
// list is passed on as an empty vector.
void CMultiReceiveDlg::accept() {
  if (m_doc == nullptr) {
    close();
    return;
  }
  // The document copies the rows and closes this window before the transfers run.
  m_doc->ReceiveMultiple(BuildItems());
}
