/*
 * Collects search conditions in a modal dialog, checks them and runs them against the document's
 * catalogue. Control states travel as one SearchValues snapshot: accept passes it to
 * SearchInputErrors and closes the dialog when nothing is wrong, and SearchTitlesToAdd takes it
 * again for RunSearch. ChannelNumberRange is the shared source for the number list, the enabling
 * rules and the check of a typed number. User text is converted from Unicode to CP932 before it is
 * measured or compared with titles.
 */
#include "search_add_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "cp932.h"
#include "display_format.h"
#include "message_box.h"
#include "tavi_ctrl_doc.h"
#include "view_host.h"

namespace {

// A title's piece that reaches 31 CP932 bytes is more than a title's 31 may hold around it.
constexpr std::size_t kNameBytesLimit = 31;

// The position in this array is the list index, which Values hands on as the ChannelKind, so the
// order must match that enum.
const char* const kKinds[] = {"TV", "CATV", "S端子", "ビデオ"};

QString Text(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Years count from 1900 and days of the year from 0: 1 March 2004 gives m_years 104 and
// m_dayOfYear 60, since 2004 is a leap year.
std::uint32_t StartOfDay(const QDate& date) {
  BrokenDownDate d;
  d.m_years = date.year() - 1900;
  d.m_dayOfYear = date.dayOfYear() - 1;
  d.m_hours = 0;
  d.m_minutes = 0;
  d.m_seconds = 0;
  return DateToSeconds(d);
}

bool HasNumbers(int kind) {
  int low = 0;
  int high = 0;
  return ChannelNumberRange(kind, low, high);
}

QCheckBox* NewCheck(const char* text, const char* id, QWidget* parent) {
  auto* box = new QCheckBox(Text(text), parent);
  box->setObjectName(QString::fromLatin1(id));
  return box;
}

QDateEdit* NewDatePicker(const char* id, QWidget* parent) {
  auto* picker = new QDateEdit(parent);
  picker->setObjectName(QString::fromLatin1(id));
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  picker->setLocale(japanese);
  picker->setDisplayFormat(japanese.dateFormat(QLocale::LongFormat));
  picker->setCalendarPopup(true);
  return picker;
}

}  // namespace

// Going on to the day after `last` makes that whole day part of the span; with both dates equal
// the two times are still one day apart.
std::pair<std::uint32_t, std::uint32_t> DayRangeToRecorderTimes(const QDate& first,
                                                                const QDate& last) {
  return {StartOfDay(first), StartOfDay(last.addDays(1))};
}

// The list's padded " 5" reads as 5 because atoi skips leading blanks, and "12x" reads as 12.
// Full-width digits have no Latin-1 form and give 0, which lies below the lowest number of either
// numbered kind.
int ChannelNumberOf(const QString& text) {
  return std::atoi(text.toLatin1().constData());
}

// For a kind without numbers the range is left empty, with high below low, so a loop from low to
// high would not run.
bool ChannelNumberRange(int kind, int& low, int& high) {
  switch (static_cast<ChannelKind>(kind)) {
    case ChannelKind::kTv:
      low = 1;
      high = 62;
      return true;
    case ChannelKind::kCatv:
      low = 13;
      high = 63;
      return true;
    default:
      low = 0;
      high = -1;
      return false;
  }
}

// A condition is judged only while its box is ticked, so leftovers in a disabled control cannot
// block the search. Equal start and end dates pass. With TV chosen, 63 is refused because the
// range ends at 62; with CATV it passes.
QString SearchInputErrors(const SearchValues& values) {
  QString wrong;
  if (values.m_byDate && !values.m_startUnset && !values.m_endUnset &&
      values.m_startDate > values.m_endDate) {
    wrong += Text("「録画日時による検索」");
  }
  if (values.m_byChannel) {
    int low = 0;
    int high = 0;
    if (ChannelNumberRange(values.m_channelKind, low, high)) {
      const int number = ChannelNumberOf(values.m_channelNumber);
      if (number < low || number > high) {
        wrong += Text("「チャンネル番号」");
      }
    } else if (values.m_channelKind < 0 || values.m_channelKind > 3) {
      wrong += Text("「チャンネル番号」");
    }
  }
  // The limit counts bytes, not characters: 15 two-byte kanji make 30 bytes and pass, 16 make 32
  // and are refused, although the edit field accepts both. An empty piece is refused too.
  if (values.m_byName) {
    // A piece that CP932 cannot write cannot be part of any title either.
    std::string cp932;
    if (!Utf8ToCp932(values.m_nameText.toStdString(), cp932) || cp932.empty() ||
        cp932.size() >= kNameBytesLimit) {
      wrong += Text("「検索文字列」");
    }
  }
  return wrong;
}

std::vector<std::string> RunSearch(const SearchValues& values, const CTaviCtrlDoc& doc) {
  std::vector<std::string> result;
  // Tells "no condition has run yet" from "the conditions so far found nothing". Testing result
  // for emptiness instead would let an AND search restart from the next list after an empty one.
  bool applied = false;
  const auto combine = [&](std::vector<std::string>& found) {
    if (applied) {
      // The result is one of the inputs, so the combination is built in a separate list and moved
      // over afterwards.
      std::vector<std::string> combined;
      CTaviCtrlDoc::CombineTitleLists(found, result, !values.m_matchAny, combined);
      result = std::move(combined);
    } else {
      result = std::move(found);
    }
    applied = true;
  };
  if (values.m_byDate) {
    // A side marked as unset widens to the end of the 32-bit time range, whatever date its picker
    // still shows.
    auto [from, to] = DayRangeToRecorderTimes(values.m_startDate, values.m_endDate);
    if (values.m_startUnset) {
      from = 0;
    }
    if (values.m_endUnset) {
      to = 0xFFFFFFFFu;
    }
    std::vector<std::string> found;
    doc.TitlesInDateRange(from, to, found);
    combine(found);
  }
  if (values.m_byChannel) {
    std::vector<std::string> found;
    doc.TitlesWithChannel(values.m_channelKind, ChannelNumberOf(values.m_channelNumber), found);
    combine(found);
  }
  if (values.m_byName) {
    std::vector<std::string> found;
    std::string cp932;
    // When the conversion fails, the empty list is combined all the same: an AND search then finds
    // nothing, while an OR search keeps the earlier titles.
    if (Utf8ToCp932(values.m_nameText.toStdString(), cp932)) {
      doc.TitlesContaining(cp932, found);
    }
    combine(found);
  }
  return result;
}

CSearchAddDlg::CSearchAddDlg(QWidget* parent)
    : QDialog(parent), m_startValue(QDate::currentDate()), m_endValue(QDate::currentDate()) {
  setObjectName(QStringLiteral("CSearchAddDlg"));
  setWindowTitle(Text("検索して追加"));
  auto* layout = new QVBoxLayout(this);
  auto* intro =
      new QLabel(Text("タビボに記録されている全ファイルを検索して，条件に合ったファイルをリ"
                      "ストに追加します。\n\n検索条件と検索方法を指定してください。"),
                 this);
  intro->setWordWrap(true);
  layout->addWidget(intro);

  auto* conditions = new QGroupBox(Text("検索条件"), this);
  auto* grid = new QGridLayout(conditions);
  m_byDate = NewCheck("録画日時から検索", "1207", conditions);
  grid->addWidget(m_byDate, 0, 0, 1, 4);
  m_startLabel = new QLabel(Text("検索開始日付"), conditions);
  m_startDate = NewDatePicker("1226", conditions);
  m_startUnset = NewCheck("指定しない", "1217", conditions);
  grid->addWidget(m_startLabel, 1, 1);
  grid->addWidget(m_startDate, 1, 2);
  grid->addWidget(m_startUnset, 1, 3);
  m_endLabel = new QLabel(Text("検索終了日付"), conditions);
  m_endDate = NewDatePicker("1227", conditions);
  m_endUnset = NewCheck("指定しない", "1222", conditions);
  grid->addWidget(m_endLabel, 2, 1);
  grid->addWidget(m_endDate, 2, 2);
  grid->addWidget(m_endUnset, 2, 3);

  m_byChannel = NewCheck("録画チャンネルから検索", "1208", conditions);
  grid->addWidget(m_byChannel, 3, 0, 1, 4);
  m_kind = new QComboBox(conditions);
  m_kind->setObjectName(QStringLiteral("1224"));
  for (const char* kind : kKinds) {
    m_kind->addItem(Text(kind));
  }
  m_number = new QComboBox(conditions);
  m_number->setObjectName(QStringLiteral("1225"));
  // Editable, so a number outside the list can be typed; the check happens in accept. NoInsert
  // keeps typed text from becoming a list entry when Enter is pressed.
  m_number->setEditable(true);
  m_number->setInsertPolicy(QComboBox::NoInsert);
  m_chLabel = new QLabel(QStringLiteral("Ch"), conditions);
  auto* channel = new QHBoxLayout;
  channel->addWidget(m_kind);
  channel->addWidget(m_number);
  channel->addWidget(m_chLabel);
  channel->addStretch(1);
  grid->addLayout(channel, 4, 1, 1, 3);

  m_byName = NewCheck("タビボのファイル名から検索", "1209", conditions);
  grid->addWidget(m_byName, 5, 0, 1, 4);
  m_name = new QLineEdit(conditions);
  m_name->setObjectName(QStringLiteral("1212"));
  m_name->setMaxLength(kMaxNameCharacters);
  m_containsLabel = new QLabel(Text("を含む"), conditions);
  auto* name = new QHBoxLayout;
  name->addWidget(m_name, 1);
  name->addWidget(m_containsLabel);
  grid->addLayout(name, 6, 1, 1, 3);
  grid->setColumnMinimumWidth(0, 16);
  layout->addWidget(conditions);

  auto* method = new QGroupBox(Text("検索方法"), this);
  auto* method_layout = new QVBoxLayout(method);
  m_matchAll = new QRadioButton(Text("全ての検索条件に合うファイルを追加する(AND検索)"), method);
  m_matchAll->setObjectName(QStringLiteral("1210"));
  m_matchAny =
      new QRadioButton(Text("どれか1つの検索条件に合えばファイルを追加する(OR検索)"), method);
  m_matchAny->setObjectName(QStringLiteral("1211"));
  m_matchGroup = new QButtonGroup(this);
  m_matchGroup->addButton(m_matchAll, 0);
  m_matchGroup->addButton(m_matchAny, 1);
  m_matchAll->setChecked(true);
  method_layout->addWidget(m_matchAll);
  method_layout->addWidget(m_matchAny);
  layout->addWidget(method);

  m_showFirst = NewCheck("検索結果を表示してからリストに追加する", "1228", this);
  layout->addWidget(m_showFirst);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("1"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(Text("ｷｬﾝｾﾙ"), this);
  cancel->setObjectName(QStringLiteral("2"));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &CSearchAddDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CSearchAddDlg::reject);

  // The clicked signal comes from user action, not from setChecked, so code that ticks a box must
  // call ApplyRules itself or leave it to exec.
  for (QCheckBox* box : {m_byDate, m_startUnset, m_endUnset, m_byChannel, m_byName}) {
    connect(box, &QCheckBox::clicked, this, &CSearchAddDlg::ApplyRules);
  }
  // Connected after the kinds were added, so filling that list does not trigger the slot; the
  // first number list is filled explicitly below.
  connect(m_kind, &QComboBox::currentIndexChanged, this, &CSearchAddDlg::OnKindChanged);
  SetDateRange(m_startValue, m_endValue);
  FillChannelNumbers(m_kind->currentIndex());
  ApplyRules();
}

void CSearchAddDlg::SetDateRange(const QDate& start, const QDate& end) {
  m_startValue = start;
  m_endValue = end;
  m_startDate->setDate(start);
  m_endDate->setDate(end);
}

// Refilling the numbers selects the first one again, so a number chosen before opening is not
// kept.
int CSearchAddDlg::exec() {
  FillChannelNumbers(m_kind->currentIndex());
  ApplyRules();
  // Both pickers stay within the range the caller gave.
  for (QDateEdit* picker : {m_startDate, m_endDate}) {
    // Ordering the two dates keeps the range valid when the caller's start is later than its end.
    // The dates are set again afterwards because a range left from an earlier opening may have
    // clamped them in SetDateRange.
    picker->setDateRange(std::min(m_startValue, m_endValue), std::max(m_startValue, m_endValue));
  }
  m_startDate->setDate(m_startValue);
  m_endDate->setDate(m_endValue);
  return QDialog::exec();
}

SearchValues CSearchAddDlg::Values() const {
  SearchValues values;
  values.m_byDate = m_byDate->isChecked();
  values.m_startDate = m_startDate->date();
  values.m_startUnset = m_startUnset->isChecked();
  values.m_endDate = m_endDate->date();
  values.m_endUnset = m_endUnset->isChecked();
  values.m_byChannel = m_byChannel->isChecked();
  values.m_channelKind = m_kind->currentIndex();
  // An input has no number, so the text is empty and the search receives 0 as its channel number.
  values.m_channelNumber = HasNumbers(values.m_channelKind) ? m_number->currentText() : QString();
  values.m_byName = m_byName->isChecked();
  values.m_nameText = m_name->text();
  values.m_matchAny = m_matchAny->isChecked();
  values.m_showFirst = m_showFirst->isChecked();
  return values;
}

// Does not enable the list again for a numbered kind; ApplyRules or OnKindChanged must follow, as
// they do at each call here.
void CSearchAddDlg::FillChannelNumbers(int kind) {
  m_number->clear();
  int low = 0;
  int high = 0;
  if (!ChannelNumberRange(kind, low, high)) {
    m_number->clearEditText();
    m_number->setEnabled(false);
    return;
  }
  for (int n = low; n <= high; ++n) {
    m_number->addItem(QString::asprintf("%2d", n));
  }
  m_number->setCurrentIndex(0);
}

void CSearchAddDlg::ApplyRules() {
  const bool by_date = m_byDate->isChecked();
  m_startLabel->setEnabled(by_date);
  m_endLabel->setEnabled(by_date);
  m_startUnset->setEnabled(by_date);
  m_endUnset->setEnabled(by_date);
  // A picker needs both its condition ticked and its own "unset" box clear.
  m_startDate->setEnabled(by_date && !m_startUnset->isChecked());
  m_endDate->setEnabled(by_date && !m_endUnset->isChecked());

  const bool by_channel = m_byChannel->isChecked();
  const bool numbered = HasNumbers(m_kind->currentIndex());
  m_kind->setEnabled(by_channel);
  m_number->setEnabled(by_channel && numbered);
  m_chLabel->setEnabled(by_channel && numbered);
  // Visibility follows the kind alone, so "Ch" stays in view, greyed, while the channel condition
  // is off.
  m_chLabel->setVisible(numbered);

  const bool by_name = m_byName->isChecked();
  m_name->setEnabled(by_name);
  m_containsLabel->setEnabled(by_name);
}

void CSearchAddDlg::OnKindChanged(int kind) {
  FillChannelNumbers(kind);
  // The list only changes while its box is ticked, so the channel rule applies as if it were.
  const bool numbered = HasNumbers(kind);
  m_kind->setEnabled(true);
  m_number->setEnabled(numbered);
  m_chLabel->setEnabled(numbered);
  m_chLabel->setVisible(numbered);
}

// Returning without the base call keeps the dialog open with the entries intact.
void CSearchAddDlg::accept() {
  const QString wrong = SearchInputErrors(Values());
  if (!wrong.isEmpty()) {
    ShowMessageBox(this, wrong + Text("がおかしいため，検索できません"), Text("入力ｴﾗｰ"),
                   MessageIcon::kStop);
    return;
  }
  QDialog::accept();
}

std::vector<std::string> SearchTitlesToAdd(QWidget* parent, const CTaviCtrlDoc& doc,
                                           const QDate& start, const QDate& end) {
  CSearchAddDlg dialog(parent);
  dialog.SetDateRange(start, end);
  if (dialog.exec() != QDialog::Accepted) {
    return {};
  }
  // The values are read after the dialog has closed; its controls live on until this function
  // returns.
  const SearchValues values = dialog.Values();
  std::vector<std::string> found = RunSearch(values, doc);
  if (found.empty()) {
    ShowMessageBox(parent, Text("追加するファイルはありません"), Text("検索結果"),
                   MessageIcon::kInformation);
    return {};
  }
  if (values.m_showFirst) {
    QString question = Text("検索結果をﾘｽﾄに追加しますか?\r\n\r\n");
    // Titles are converted for display here, while the returned list keeps its CP932 bytes.
    for (const std::string& title : found) {
      question += TitleText(title) + QStringLiteral("\r\n");
    }
    if (ShowMessageBox(parent, question, Text("検索結果"), MessageIcon::kQuestion,
                       MessageButtons::kYesNo) != MessageResult::kYes) {
      return {};
    }
  }
  return found;
}
