/*
 * Fills a list with the recordings that can follow a given first one, shows the details of the
 * pick and returns both titles once the user says Yes. The constructor builds the widgets and
 * candidates from the caller's catalogue array, and exec() refuses to open when there is nothing
 * to choose. Each list item carries a catalogue index, through which the selection handler and
 * accept() get back to the record. Pictures are looked up separately by title in the thumbnail
 * cache. Nothing is joined here; the caller reads the titles afterwards.
 */
#include "join_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "catalogue_entry.h"
#include "dialog_buttons.h"
#include "dib_static.h"
#include "display_format.h"
#include "message_box.h"
#include "recorder_records.h"
#include "resource_ids.h"
#include "thumbnail_entry.h"
#include "view_host.h"

namespace {

constexpr int kPictureWidth = 160;
constexpr int kPictureHeight = 120;

// One recording's date, length and picture, one below the other.
QGridLayout* NewDetails(QWidget* parent, const char* picture_name, QLabel*& date, QLabel*& length,
                        CDibStatic*& picture) {
  // Created without a parent: the dialog's grid takes ownership when the caller passes the result
  // to addLayout().
  auto* details = new QGridLayout;
  details->addWidget(new QLabel(QString::fromUtf8("録画日時"), parent), 0, 0);
  date = new QLabel(parent);
  details->addWidget(date, 0, 1);
  details->addWidget(new QLabel(QString::fromUtf8("録画時間"), parent), 1, 0);
  length = new QLabel(parent);
  details->addWidget(length, 1, 1);
  picture = new CDibStatic(parent);
  picture->setObjectName(QString::fromLatin1(picture_name));
  picture->setFixedSize(kPictureWidth, kPictureHeight);
  details->addWidget(picture, 2, 0, 1, 2);
  return details;
}

}  // namespace

// A null catalogue forces the count to 0, so the loops over m_catalogue never dereference it.
CJoinDlg::CJoinDlg(const std::string& first_title, DibImage* first_picture,
                   ThumbnailEntry* thumbnails, const CatalogueEntry* catalogue, int count,
                   QWidget* parent)
    : QDialog(parent),
      m_first(first_title),
      m_firstPicture(first_picture),
      m_thumbnails(thumbnails),
      m_catalogue(catalogue),
      m_count(catalogue != nullptr ? count : 0) {
  setObjectName(QStringLiteral("CJoinDlg"));
  setWindowTitle(QStringLiteral("File Join"));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QString::fromUtf8("結合するファイル (前)"), this), 0, 0);
  layout->addWidget(
      new QLabel(QString::fromUtf8("後ろに結合するファイル (結合後は前のファイルの名前になります)"),
                 this),
      0, 1);

  m_firstName = new QLineEdit(TitleText(first_title), this);
  m_firstName->setObjectName(QStringLiteral("FirstName"));
  m_firstName->setReadOnly(true);
  layout->addWidget(m_firstName, 1, 0);
  m_candidates = new QListWidget(this);
  m_candidates->setObjectName(QStringLiteral("Candidates"));
  m_candidates->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(m_candidates, 1, 1, 2, 1);

  // Starts in row 2 beside the list, which spans rows 1 and 2, and reaches down to row 3, where
  // the second recording's details sit.
  layout->addLayout(
      NewDetails(this, "FirstPicture", m_firstDate, m_firstLength, m_firstPictureView), 2, 0, 2, 1);
  m_firstPictureView->SetImage(first_picture);
  layout->addLayout(
      NewDetails(this, "SecondPicture", m_secondDate, m_secondLength, m_secondPicture), 3, 1);

  const DialogButtons buttons = MakeDialogButtons(this, QString::fromUtf8("結合"));
  m_join = buttons.m_accept;
  m_join->setEnabled(false);
  layout->addLayout(buttons.m_row, 4, 0, 1, 2);

  // Every recording that may go after the first: not locked, not the first itself.
  for (int i = 0; i < m_count; ++i) {
    const CatalogueEntry& record = m_catalogue[i];
    // The comparison is by title, so every entry bearing the first recording's title is left out.
    if (record.m_locked != 0 || record.m_title == first_title) {
      continue;
    }
    auto* item = new QListWidgetItem(TitleText(record.m_title), m_candidates);
    // Rows and catalogue indexes differ once an entry is skipped: with entry 0 locked and entry 1
    // the first recording, row 0 holds index 2.
    item->setData(Qt::UserRole, i);
  }
  if (const CatalogueEntry* first = FindRecord(first_title)) {
    m_firstDate->setText(DateText(first->m_recordedAt));
    m_firstLength->setText(LengthText(first->m_duration));
  }
  connect(m_candidates, &QListWidget::itemSelectionChanged, this, &CJoinDlg::OnSelectionChanged);
}

QString CJoinDlg::DateText(std::uint32_t recorded_at) {
  const BrokenDownDate date = SecondsToDate(recorded_at);
  // Years count from 1900 and months from 0: 125 and 2 print as 2025/03.
  return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", date.m_years + 1900, date.m_month + 1,
                           date.m_dayOfMonth, date.m_hours, date.m_minutes, date.m_seconds);
}

QString CJoinDlg::LengthText(std::uint32_t seconds) {
  return QString::fromStdString(FormatDuration(seconds));
}

QString CJoinDlg::QuestionText(const QString& first, const QString& second) {
  return first + QString::fromUtf8(" と\r\n") + second +
         QString::fromUtf8(" を\r\n結合しても宜しいですか?\r\n\r\n") +
         QString::fromUtf8("「はい」を選択した後で元に戻すことはできません。");
}

int CJoinDlg::exec() {
  if (m_first.empty() || m_catalogue == nullptr || m_thumbnails == nullptr || m_count <= 0) {
    // QDialog::exec() is not reached on this path, so the result is set by hand to keep result()
    // in step with the return value.
    setResult(QDialog::Rejected);
    return QDialog::Rejected;
  }
  if (m_candidates->count() == 0) {
    ShowMessageBoxId(parentWidget(), res::kStrNothingToJoin, res::kStrJoinImpossible,
                     MessageIcon::kStop);
    setResult(QDialog::Rejected);
    return QDialog::Rejected;
  }
  m_candidates->clearSelection();
  m_candidates->setCurrentItem(nullptr);
  // Set explicitly because clearing an already empty selection emits no signal, and
  // OnSelectionChanged would not run.
  m_join->setEnabled(false);
  return QDialog::exec();
}

const CatalogueEntry* CJoinDlg::FindRecord(const std::string& title) const {
  for (int i = 0; i < m_count; ++i) {
    if (m_catalogue[i].m_title == title) {
      return &m_catalogue[i];
    }
  }
  return nullptr;
}

DibImage* CJoinDlg::PictureOf(const std::string& title) const {
  if (m_thumbnails == nullptr) {
    return nullptr;
  }
  // The first entry without a picture ends the search, so used entries must be packed at the
  // front; the capacity bounds a full cache.
  for (std::size_t i = 0; i < kCatalogueCapacity && m_thumbnails[i].m_picture.IsPresent(); ++i) {
    if (m_thumbnails[i].m_title == title) {
      return &m_thumbnails[i].m_picture;
    }
  }
  return nullptr;
}

void CJoinDlg::OnSelectionChanged() {
  const QList<QListWidgetItem*> selected = m_candidates->selectedItems();
  const CatalogueEntry* second =
      selected.isEmpty() ? nullptr : &m_catalogue[selected.front()->data(Qt::UserRole).toInt()];
  // With no selection the button goes off and the second recording's date, length and picture are
  // emptied.
  m_join->setEnabled(second != nullptr);
  m_secondDate->setText(second != nullptr ? DateText(second->m_recordedAt) : QString());
  m_secondLength->setText(second != nullptr ? LengthText(second->m_duration) : QString());
  m_secondPicture->SetImage(second != nullptr ? PictureOf(second->m_title) : nullptr);
}

void CJoinDlg::accept() {
  const QList<QListWidgetItem*> selected = m_candidates->selectedItems();
  // front() on an empty list is undefined, so this check must come before the index is read.
  if (selected.isEmpty()) {
    return;
  }
  const std::string& second = m_catalogue[selected.front()->data(Qt::UserRole).toInt()].m_title;
  const MessageResult answer = ShowMessageBox(
      this, QuestionText(TitleText(m_first), TitleText(second)), QString::fromUtf8("結合 確認"),
      MessageIcon::kQuestion, MessageButtons::kYesNo);
  // Any answer but Yes leaves the dialog open with the selection intact, so another recording can
  // be picked.
  if (answer != MessageResult::kYes) {
    return;
  }
  // Stored before QDialog::accept(), which emits accepted(), so that a connected slot already sees
  // the confirmed title.
  m_second = second;
  QDialog::accept();
}
