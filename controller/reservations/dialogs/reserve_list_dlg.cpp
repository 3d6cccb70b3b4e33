/*
 * Shows the reservations as numbered lines, routes additions and changes through CReserveDlg, and
 * stores the edited list and the dialog preferences on confirmation. exec() runs Open() before the
 * event loop starts, so the profile values and the list are in memory before a button can be
 * pressed. Edits go to m_list first; Rebuild() then refills m_shown and the widget together. Row i
 * of the widget stands for m_shown[i], and the change and delete handlers rely on that. m_modified
 * remembers that an edit succeeded, which decides whether reject() has to ask.
 */
#include "reserve_list_dlg.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <utility>

#include "app_settings.h"
#include "message_box.h"
#include "reserve_display.h"
#include "reserve_dlg.h"

namespace {

constexpr int kWidth = 780;
constexpr int kHeight = 350;

// Column headings over the lines, at the character cell where each column of a line begins
// (" %2d   %02d/%02d/%02d   %02d:%02d    %02d:%02d   %s   %s   %s").
struct Heading {
  const char* m_text;
  int m_cell;
};
constexpr Heading kHeadings[] = {
    {"No.", 0},    {"録画日", 6}, {"開始時間", 16}, {"終了時間", 25},
    {"ﾁｬﾝﾈﾙ", 33}, {"画質", 43},  {"毎週録画", 54},
};

QString Utf8(const char* text) {
  return QString::fromUtf8(text);
}

void StopBox(QWidget* owner, const char* text, const char* caption) {
  ShowMessageBox(owner, Utf8(text), Utf8(caption), MessageIcon::kStop);
}

}  // namespace

CReserveListDlg::CReserveListDlg(std::string load_path, std::string save_path, int generation,
                                 QWidget* parent, const LocalClock& clock)
    : QDialog(parent),
      m_loadPath(std::move(load_path)),
      m_savePath(std::move(save_path)),
      m_generation(generation),
      m_list(clock) {
  setObjectName(QStringLiteral("CReserveListDlg"));
  setWindowTitle(Utf8("タビボ　録画予約一覧"));
  CreateControls();
}

// Places the widgets at fixed pixel positions, without a layout. Each one gets a parent, which
// owns and deletes it, so the member pointers need no cleanup.
void CReserveListDlg::CreateControls() {
  resize(kWidth, kHeight);
  // A fixed-pitch face lines the columns up under the headings.
  QFont font;
  font.setFamilies({Utf8("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                    QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("monospace")});
  font.setStyleHint(QFont::Monospace);
  font.setPointSize(11);

  auto* label = new QLabel(Utf8("現在の予約情報"), this);
  label->setGeometry(10, 8, 200, 18);
  m_lines = new QListWidget(this);
  m_lines->setObjectName(QStringLiteral("1088"));
  m_lines->setFont(font);
  m_lines->setSelectionMode(QAbstractItemView::SingleSelection);
  m_lines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_lines->setGeometry(10, 50, 600, 240);
  // Heading positions come from the width of one digit in the list's own font, so the headings
  // move with the columns when the font changes. With an 8-pixel cell the date heading, at cell 6,
  // lands at x = 10 + 4 + 48 = 62.
  const int cell = QFontMetrics(font).horizontalAdvance(QLatin1Char('0'));
  for (const Heading& heading : kHeadings) {
    auto* h = new QLabel(Utf8(heading.m_text), this);
    h->setGeometry(10 + 4 + heading.m_cell * cell, 30, 90, 18);
  }

  const auto button = [this](const char* text, int x, int y) {
    auto* b = new QPushButton(Utf8(text), this);
    b->setGeometry(x, y, 100, 28);
    return b;
  };
  m_add = button("追加", 630, 50);
  m_add->setObjectName(QStringLiteral("1089"));
  m_change = button("変更", 630, 88);
  m_change->setObjectName(QStringLiteral("1090"));
  m_delete = button("削除", 630, 126);
  m_delete->setObjectName(QStringLiteral("1091"));

  auto* group = new QGroupBox(Utf8("表示方法"), this);
  group->setGeometry(620, 170, 150, 80);
  // The shared parent makes the two radio buttons exclude each other, so Rebuild() only has to
  // test m_today.
  m_all = new QRadioButton(Utf8("全ての予約を表示"), group);
  m_all->setObjectName(QStringLiteral("1092"));
  m_all->setGeometry(10, 22, 135, 22);
  m_today = new QRadioButton(Utf8("今日の予約だけを表示"), group);
  m_today->setObjectName(QStringLiteral("1093"));
  m_today->setGeometry(10, 48, 135, 22);
  m_all->setChecked(true);

  m_save = button("予約確定", 520, 305);
  m_save->setDefault(true);
  m_cancel = button("ｷｬﾝｾﾙ", 630, 305);

  connect(m_save, &QPushButton::clicked, this, &CReserveListDlg::accept);
  connect(m_cancel, &QPushButton::clicked, this, &CReserveListDlg::reject);
  connect(m_add, &QPushButton::clicked, this, &CReserveListDlg::OnAdd);
  connect(m_change, &QPushButton::clicked, this, &CReserveListDlg::OnChange);
  connect(m_delete, &QPushButton::clicked, this, &CReserveListDlg::OnDelete);
  connect(m_lines, &QListWidget::itemDoubleClicked, this, &CReserveListDlg::OnChange);
  // clicked fires once for a user's click; toggled would fire for both buttons on each switch and
  // rebuild the lines twice.
  connect(m_all, &QRadioButton::clicked, this, &CReserveListDlg::Rebuild);
  connect(m_today, &QRadioButton::clicked, this, &CReserveListDlg::Rebuild);
}

int CReserveListDlg::exec() {
  if (!Open()) return QDialog::Rejected;
  return QDialog::exec();
}

bool CReserveListDlg::Open() {
  if (m_generation == -1) return false;
  for (int quality = 0; quality < kDetailQualities; ++quality) {
    for (int item = 0; item < 3; ++item) {
      m_detail[static_cast<std::size_t>(quality)][static_cast<std::size_t>(item)] =
          settings::kDetailData[static_cast<std::size_t>(quality)][static_cast<std::size_t>(item)]
              .Get();
    }
  }
  m_quality = settings::kPrvQuality.Get();
  // The generation has to be set before Load(), which fails on a list without one.
  m_list.SetGeneration(m_generation);
  // An unconfigured list (a generation the list does not know) fails here as well.
  if (!m_list.Load(m_loadPath)) {
    StopBox(this, "予約一覧ファイルの取得に失敗しました。", "ﾌｧｲﾙ読込ｴﾗｰ");
    return false;
  }
  Rebuild();
  // Rebuild() leaves no current row, so the first one is picked here to let Change and Delete work
  // at once.
  if (m_lines->count() > 0) m_lines->setCurrentRow(0);
  return true;
}

void CReserveListDlg::Rebuild() {
  m_shown.clear();
  if (m_today->isChecked()) {
    // The clock is read once, so all entries are compared with the same day even if midnight
    // passes during the loop. Only the start date counts: an entry that began yesterday and ends
    // today is left out.
    const SystemTime today = m_list.Clock().Now();
    for (int i = 0; i < m_list.Count(); ++i) {
      ReserveEntry entry;
      if (m_list.GetEntry(i, entry) && entry.m_start.m_year == today.m_year &&
          entry.m_start.m_month == today.m_month && entry.m_start.m_day == today.m_day) {
        m_shown.push_back(entry);
      }
    }
  } else if (!m_list.GetAll(m_shown)) {
    m_shown.clear();
  }
  m_lines->clear();
  for (std::size_t i = 0; i < m_shown.size(); ++i) {
    m_lines->addItem(
        QString::fromStdString(FormatReserveLine(static_cast<int>(i) + 1, m_shown[i])));
  }
  // After a refill an old row number may belong to another entry. With no current row, Change and
  // Delete do nothing until the user selects a line.
  m_lines->setCurrentRow(-1);
}

void CReserveListDlg::OnAdd() {
  // The limit is tested on the whole list, since m_shown may hold only today's entries.
  if (m_list.Count() >= static_cast<int>(kReserveSlots)) {
    StopBox(this,
            "予約件数が一杯です(50件まで)。\r\n不要な予約を削除してから，再度選択してください。",
            "予約件数最大");
    return;
  }
  CReserveDlg dialog(&m_list, m_generation, m_detail, m_quality, ReserveEntry{}, this);
  if (dialog.exec() != QDialog::Accepted) return;
  // The dialog checked the entry against m_list, but adding can still fail. In that case the
  // detail choices, the quality and m_modified keep their earlier values.
  if (!m_list.Add(dialog.Entry())) {
    StopBox(this, "予約に失敗しました。", "予約失敗");
    return;
  }
  m_detail = dialog.DetailData();
  m_quality = dialog.Quality();
  Rebuild();
  m_modified = true;
}

void CReserveListDlg::OnChange() {
  const int row = m_lines->currentRow();
  // currentRow() is -1 when nothing is selected.
  if (row < 0 || row >= static_cast<int>(m_shown.size())) return;
  // A copy, not a reference: it keeps the values from before the edit, which Change() needs beside
  // the new ones, whatever happens to m_shown meanwhile.
  const ReserveEntry old_entry = m_shown[static_cast<std::size_t>(row)];
  CReserveDlg dialog(&m_list, m_generation, m_detail, m_quality, old_entry, this);
  if (dialog.exec() != QDialog::Accepted) return;
  m_detail = dialog.DetailData();
  m_quality = dialog.Quality();
  if (!m_list.Change(dialog.Entry(), old_entry)) {
    StopBox(this, "予約変更に失敗しました。", "予約失敗");
    return;
  }
  Rebuild();
  m_modified = true;
}

void CReserveListDlg::OnDelete() {
  const int row = m_lines->currentRow();
  if (row < 0 || row >= static_cast<int>(m_shown.size())) return;
  if (!m_list.Delete(m_shown[static_cast<std::size_t>(row)])) {
    StopBox(this, "予約削除に失敗しました。", "削除ｴﾗｰ");
    return;
  }
  Rebuild();
  m_modified = true;
  // The selection stays at the same position, or moves to the new last line. Deleting row 4 of
  // five lines leaves four, so min(4, 3) selects row 3; an emptied list selects nothing.
  if (m_lines->count() > 0) m_lines->setCurrentRow(std::min(row, m_lines->count() - 1));
}

void CReserveListDlg::accept() {
  // The file is written before the profile. When that fails, the early return leaves the profile
  // untouched and the dialog open, with the edits still in m_list for another try.
  if (!m_list.Save(m_savePath)) {
    StopBox(this, "予約一覧ファイルの保存に失敗しました。", "ﾌｧｲﾙ保存ｴﾗｰ");
    return;
  }
  for (int quality = 0; quality < kDetailQualities; ++quality) {
    for (int item = 0; item < 3; ++item) {
      settings::kDetailData[static_cast<std::size_t>(quality)][static_cast<std::size_t>(item)].Set(
          m_detail[static_cast<std::size_t>(quality)][static_cast<std::size_t>(item)]);
    }
  }
  settings::kPrvQuality.Set(m_quality);
  QDialog::accept();
}

void CReserveListDlg::reject() {
  if (m_modified) {
    const MessageResult answer =
        ShowMessageBox(this, Utf8("予約データが変更されていますが，保存しますか?"), Utf8("確認"),
                       MessageIcon::kQuestion, MessageButtons::kYesNoCancel);
    // Yes takes the normal save path, so a failed save also keeps the dialog open. No drops the
    // edits, and any other answer returns to the list.
    if (answer == MessageResult::kYes) {
      accept();
      return;
    }
    if (answer != MessageResult::kNo) return;
  }
  QDialog::reject();
}
