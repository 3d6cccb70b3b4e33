/*
 * Runs the reservation dialog, which turns dates, times, channel and quality into a ReserveEntry
 * and stores it only after validation, a conflict check and a confirmation. The year decides the
 * months and the month the days, just as the quality decides the rates and the rate the audio and
 * resolution lists, so a change refills what follows it. m_filling silences the date and detail
 * handlers while the code itself writes the lists. m_detail keeps the chosen indices per quality:
 * the handlers write it and the fill methods read it.
 */
#include "reserve_dlg.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

#include "message_box.h"
#include "reserve_conflict.h"
#include "reserve_tables.h"
#include "reserve_time.h"
#include "reserve_validation.h"

namespace {

// The dialog in pixels; generations 1 and 2 narrow it to 9/10 of its width less 20 pixels.
constexpr int kWidth = 560;
constexpr int kHeight = 350;
constexpr int kMinutesAhead = 30;  // the proposed end time: now + 30 minutes

// The lists' texts: the year in full, months, days and channels right-aligned in two places.
QString YearText(int year) {
  return QString::asprintf("%4d", year);
}
// The space in front of a single digit matters when a list is searched: findText finds " 5" but
// not "5". NumberOf trims it away again.
QString TwoPlaces(int n) {
  return QString::asprintf("%2d", n);
}
int NumberOf(const QComboBox* list) {
  return list->currentText().trimmed().toInt();
}

// A value of an hour or minute box, or `invalid` when the box holds text that is no value of it.
int SpinValue(const QSpinBox* box, int invalid) {
  // The callers pass 24 or 60, one past the box's range, so that ReadEntry can tell an unusable
  // time from a real one.
  return box->hasAcceptableInput() ? box->value() : invalid;
}

QDate ToDate(const SystemTime& t) {
  return QDate(t.m_year, t.m_month, t.m_day);
}

MessageIcon BoxIcon(ConflictIcon icon) {
  return icon == ConflictIcon::kStop ? MessageIcon::kStop : MessageIcon::kInformation;
}

// Keeps the lists' change handlers quiet while the dialog refills or writes the lists itself.
class CFilling final {
 public:
  // The earlier value is kept because these objects nest: Open calls FillMonths, which calls
  // FillDays, and the inner ones must not end the quiet time of the outer.
  explicit CFilling(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
  ~CFilling() { m_flag = m_was; }
  CFilling(const CFilling&) = delete;
  CFilling& operator=(const CFilling&) = delete;

 private:
  bool& m_flag;
  bool m_was;
};

}  // namespace

// The controls are created in any case but filled only with a list and a known generation;
// otherwise exec refuses to run. Confirm uses the list again, so it must outlive the dialog.
CReserveDlg::CReserveDlg(CReserveList* list, int generation, const DetailTable& detail, int quality,
                         const ReserveEntry& entry, QWidget* parent)
    : QDialog(parent),
      m_list(list),
      m_generation(generation),
      m_detail(detail),
      m_quality(quality),
      m_input(entry) {
  setObjectName(QStringLiteral("CReserveDlg"));
  setWindowTitle(QString::fromUtf8("タビボ録画予約"));
  CreateControls();
  if (m_list != nullptr && IsKnownGeneration(m_generation)) {
    Open();
  }
}

int CReserveDlg::exec() {
  if (m_list == nullptr || !IsKnownGeneration(m_generation)) {
    return QDialog::Rejected;
  }
  return QDialog::exec();
}

void CReserveDlg::CreateControls() {
  resize(kWidth, kHeight);
  const auto label = [this](const char* text, int x, int y, int width, QWidget* parent = nullptr) {
    auto* l = new QLabel(QString::fromUtf8(text), parent != nullptr ? parent : this);
    l->setGeometry(x, y, width, 18);
    return l;
  };
  const auto combo = [this](int x, int y, int width, bool editable, QWidget* parent = nullptr) {
    auto* c = new QComboBox(parent != nullptr ? parent : this);
    c->setEditable(editable);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setGeometry(x, y, width, 24);
    return c;
  };
  const auto spin = [this](int x, int y, int most) {
    auto* s = new QSpinBox(this);
    s->setRange(0, most);
    s->setGeometry(x, y, 50, 24);
    return s;
  };

  label("予約する日付　　予約できるのは，今日から一年間です。", 10, 10, 540);
  m_year = combo(10, 32, 70, true);
  m_year->lineEdit()->setMaxLength(4);
  label("年", 84, 35, 16);
  m_month = combo(104, 32, 50, true);
  label("月", 158, 35, 16);
  m_day = combo(178, 32, 50, true);
  label("日", 232, 35, 16);
  m_calendarButton = new QPushButton(QString::fromUtf8("ｶﾚﾝﾀﾞｰ表示"), this);
  m_calendarButton->setGeometry(256, 32, 100, 24);

  m_weeklyGroup = new QGroupBox(QString::fromUtf8("毎週録画"), this);
  m_weeklyGroup->setGeometry(10, 64, 350, 50);
  static constexpr const char* kDays[7] = {"日", "月", "火", "水", "木", "金", "土"};
  // The position in kDays is also the bit in the entry's m_weekly, so Sunday must stay first.
  for (int day = 0; day < 7; ++day) {
    auto* box = new QCheckBox(QString::fromUtf8(kDays[day]), m_weeklyGroup);
    box->setGeometry(10 + day * 47, 22, 44, 20);
    m_weekly[static_cast<std::size_t>(day)] = box;
    connect(box, &QCheckBox::toggled, this, &CReserveDlg::OnWeeklyToggled);
  }

  label("予約開始時間", 10, 124, 120);
  m_startHour = spin(10, 142, 23);
  label("時", 62, 145, 16);
  m_startMinute = spin(80, 142, 59);
  label("分", 132, 145, 16);
  label("予約終了時間", 180, 124, 120);
  m_endHour = spin(180, 142, 23);
  label("時", 232, 145, 16);
  m_endMinute = spin(250, 142, 59);
  label("分", 302, 145, 16);

  label("予約チャンネル", 10, 180, 120);
  m_channelType = combo(10, 198, 90, false);
  // ReadEntry stores the list index as the channel type, so this order must follow the kChannel
  // constants.
  m_channelType->addItems({QStringLiteral("TV"), QStringLiteral("CATV"), QString::fromUtf8("S端子"),
                           QString::fromUtf8("ビデオ")});
  m_channelNumber = combo(106, 198, 60, false);
  label("Ch", 170, 201, 30);

  label("録画画質", 10, 234, 120);
  m_qualityList = combo(10, 252, 120, false);

  m_detailGroup = new QGroupBox(QString::fromUtf8("録画画質 詳細設定"), this);
  m_detailGroup->setGeometry(370, 10, 180, 250);
  label("ビットレート", 10, 22, 160, m_detailGroup);
  m_rate = combo(10, 40, 160, false, m_detailGroup);
  label("オーディオ ビットレート", 10, 76, 160, m_detailGroup);
  m_audio = combo(10, 94, 160, false, m_detailGroup);
  label("解像度", 10, 130, 160, m_detailGroup);
  m_resolution = combo(10, 148, 160, false, m_detailGroup);

  m_ok = new QPushButton(QStringLiteral("OK"), this);
  m_ok->setDefault(true);
  m_ok->setGeometry(470, 275, 80, 25);
  m_cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
  m_cancel->setGeometry(470, 310, 80, 25);

  // Over the other controls, shown on demand.
  m_calendar = new QCalendarWidget(this);
  m_calendar->setGeometry(10, 60, 280, 200);
  m_calendar->hide();

  // The list signals are connected last, because adding items to a list can already select the
  // first one, and the handlers reach for controls created later.
  connect(m_ok, &QPushButton::clicked, this, &CReserveDlg::accept);
  connect(m_cancel, &QPushButton::clicked, this, &CReserveDlg::reject);
  connect(m_year, &QComboBox::currentTextChanged, this, &CReserveDlg::OnYearChanged);
  connect(m_month, &QComboBox::currentTextChanged, this, &CReserveDlg::OnMonthChanged);
  connect(m_day, &QComboBox::currentTextChanged, this, [this] {
    if (!m_filling) m_calendar->hide();
  });
  connect(m_calendarButton, &QPushButton::clicked, this, &CReserveDlg::OnCalendarButton);
  connect(m_calendar, &QCalendarWidget::selectionChanged, this,
          [this] { OnCalendarPicked(false); });
  connect(m_calendar, &QCalendarWidget::clicked, this, [this] { OnCalendarPicked(true); });
  // This handler ignores m_filling, so setting the type in code also resets the number; a stored
  // number has to be selected afterwards.
  connect(m_channelType, &QComboBox::currentIndexChanged, this, [this] { FillChannelNumbers(); });
  connect(m_qualityList, &QComboBox::currentIndexChanged, this, &CReserveDlg::OnQualityChanged);
  connect(m_rate, &QComboBox::currentIndexChanged, this, &CReserveDlg::OnRateChanged);
  connect(m_audio, &QComboBox::currentIndexChanged, this, &CReserveDlg::OnAudioChanged);
  connect(m_resolution, &QComboBox::currentIndexChanged, this, &CReserveDlg::OnResolutionChanged);
}

void CReserveDlg::Open() {
  const CFilling filling(m_filling);
  const SystemTime now = m_list->Clock().Now();
  m_today = TruncateToMinute(now);
  m_today.m_hour = 0;
  m_today.m_minute = 0;

  for (int year : YearChoices(m_today)) m_year->addItem(YearText(year));
  m_year->setCurrentIndex(0);
  FillMonths();

  m_startHour->setValue(now.m_hour);
  m_startMinute->setValue(now.m_minute);
  // Counted in minutes of the day and wrapped at midnight: 23:45 gives 1425 + 30 = 1455, less 1440
  // is 15, so 00:15. ReadEntry later moves the end date to the next day.
  const int end = (now.m_hour * 60 + now.m_minute + kMinutesAhead) % (24 * 60);
  m_endHour->setValue(end / 60);
  m_endMinute->setValue(end % 60);

  m_channelType->setCurrentIndex(kChannelTv);
  FillChannelNumbers();
  m_calendar->setDateRange(ToDate(m_today), ToDate(LastReservableDate(m_today)));

  // Without the detail group the window shrinks to 560 * 9 / 10 - 20 = 484 pixels, so the buttons
  // move to 398, where they end at 478, and the quality list widens from 120 to 240.
  if (!UsesDetails()) {
    m_detailGroup->hide();
    m_ok->move(398, 275);
    m_cancel->move(398, 310);
    m_qualityList->resize(m_qualityList->width() * 2, m_qualityList->height());
    resize(width() * 9 / 10 - 20, height());
  }
  for (std::string_view name : QualityChoices(m_generation)) {
    m_qualityList->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  }
  // The remembered quality may not exist in this generation's list. The clamp needs at least one
  // item, since its upper limit must not fall below 0.
  m_quality = std::clamp(m_quality, 0, m_qualityList->count() - 1);
  m_qualityList->setCurrentIndex(m_quality);
  if (UsesDetails()) FillDetails();

  // Comes last, so that an existing reservation replaces the proposed values; an empty entry keeps
  // them.
  if (!IsEmptyEntry(m_input)) ShowEntry(m_input);
}

void CReserveDlg::ShowEntry(const ReserveEntry& entry) {
  const CFilling filling(m_filling);
  // Year, month and day go in that order, because each fill call reads the text before it and
  // resets what follows. The date lists are editable and take text that is not among their items,
  // so a date outside the offered year still shows.
  m_year->setCurrentText(QString::number(entry.m_start.m_year));
  FillMonths();
  m_month->setCurrentText(TwoPlaces(entry.m_start.m_month));
  FillDays();
  m_day->setCurrentText(TwoPlaces(entry.m_start.m_day));
  for (int day = 0; day < 7; ++day) {
    m_weekly[static_cast<std::size_t>(day)]->setChecked((entry.m_weekly & (1u << day)) != 0);
  }
  OnWeeklyToggled();
  m_startHour->setValue(entry.m_start.m_hour);
  m_startMinute->setValue(entry.m_start.m_minute);
  m_endHour->setValue(entry.m_end.m_hour);
  m_endMinute->setValue(entry.m_end.m_minute);
  if (entry.m_channelType >= kChannelTv && entry.m_channelType <= kChannelComposite) {
    m_channelType->setCurrentIndex(entry.m_channelType);
  }
  FillChannelNumbers();
  if (entry.m_channelType == kChannelTv || entry.m_channelType == kChannelCatv) {
    const int at = m_channelNumber->findText(TwoPlaces(entry.m_channelNumber));
    if (at >= 0) m_channelNumber->setCurrentIndex(at);
  }
  // Preset qualities are stored from kFirstPresetQuality on, while list indices start at 0;
  // ReadEntry adds the offset back.
  const int quality = UsesDetails() ? entry.m_quality : entry.m_quality - kFirstPresetQuality;
  if (quality >= 0 && quality < m_qualityList->count()) {
    m_quality = quality;
    m_qualityList->setCurrentIndex(quality);
  }
  if (UsesDetails() && quality >= 0 && quality < kDetailQualities) {
    // The entry's values go into the table first, because FillDetails takes the selections from
    // there. A constant 1 Mbps entry of the custom quality with resolution 2 becomes rate index 11
    // and resolution index 1.
    auto& detail = m_detail[static_cast<std::size_t>(quality)];
    detail[0] = RateChoiceIndex(quality, entry.m_rateCode, entry.m_peakRate);
    detail[1] = std::max(0, AudioRateIndex(entry.m_audioKbps));
    detail[2] = ResolutionChoiceIndex(entry.m_rateCode, entry.m_resolution);
    FillDetails();
  }
}

// --- Dates ----------------------------------------------------------------------------------

void CReserveDlg::FillMonths() {
  const CFilling filling(m_filling);
  m_month->clear();
  for (int month : MonthChoices(m_today, NumberOf(m_year))) m_month->addItem(TwoPlaces(month));
  if (m_month->count() > 0) m_month->setCurrentIndex(0);
  FillDays();
}

void CReserveDlg::FillDays() {
  const CFilling filling(m_filling);
  m_day->clear();
  for (int day : DayChoices(m_today, NumberOf(m_year), NumberOf(m_month))) {
    m_day->addItem(TwoPlaces(day));
  }
  if (m_day->count() > 0) m_day->setCurrentIndex(0);
}

void CReserveDlg::SetDateText(int year, int month, int day) {
  const CFilling filling(m_filling);
  m_year->setCurrentText(YearText(year));
  FillMonths();
  m_month->setCurrentText(TwoPlaces(month));
  FillDays();
  m_day->setCurrentText(TwoPlaces(day));
}

// Runs for each keystroke in the editable list, so the months and days empty while a year is half
// typed and return with its last digit.
void CReserveDlg::OnYearChanged() {
  if (m_filling) return;
  m_calendar->hide();
  FillMonths();
}

void CReserveDlg::OnMonthChanged() {
  if (m_filling) return;
  m_calendar->hide();
  FillDays();
}

void CReserveDlg::OnCalendarButton() {
  if (!m_calendar->isHidden()) {
    m_calendar->hide();
    return;
  }
  {
    // Setting the date makes the calendar report a changed selection, which would otherwise count
    // as the user's pick and rewrite the lists. A typed date such as 31 February is invalid and
    // leaves the calendar's own selection alone.
    const CFilling filling(m_filling);
    const QDate date(NumberOf(m_year), NumberOf(m_month), NumberOf(m_day));
    if (date.isValid()) m_calendar->setSelectedDate(date);
  }
  m_calendar->show();
  m_calendar->raise();
}

// The date is held to the range set in Open, so the lists get one that they also offer. A pick
// updates the lists either way, but only a click closes the calendar.
void CReserveDlg::OnCalendarPicked(bool final_click) {
  if (m_filling) return;
  const QDate date =
      std::clamp(m_calendar->selectedDate(), m_calendar->minimumDate(), m_calendar->maximumDate());
  SetDateText(date.year(), date.month(), date.day());
  if (final_click) m_calendar->hide();
}

// One ticked day makes the reservation weekly, and a weekly one has no date to choose. The handler
// runs even while m_filling is set, so the date controls follow when ShowEntry ticks the boxes.
void CReserveDlg::OnWeeklyToggled() {
  const bool weekly = std::any_of(m_weekly.begin(), m_weekly.end(),
                                  [](const QCheckBox* box) { return box->isChecked(); });
  for (QWidget* w : {static_cast<QWidget*>(m_year), static_cast<QWidget*>(m_month),
                     static_cast<QWidget*>(m_day), static_cast<QWidget*>(m_calendarButton)}) {
    w->setEnabled(!weekly);
  }
  if (weekly) m_calendar->hide();
}

// --- Channel and details --------------------------------------------------------------------

void CReserveDlg::FillChannelNumbers() {
  m_channelNumber->clear();
  const int type = m_channelType->currentIndex();
  // TV offers 1 to 62 and CATV 13 to 63. The two inputs get the range 0 to -1, which leaves the
  // list empty and disabled; ReadEntry then reads the number as 0.
  const int first = type == kChannelTv ? 1 : type == kChannelCatv ? 13 : 0;
  const int last = type == kChannelTv ? 62 : type == kChannelCatv ? 63 : -1;
  for (int n = first; n <= last && first > 0; ++n) m_channelNumber->addItem(TwoPlaces(n));
  m_channelNumber->setEnabled(m_channelNumber->count() > 0);
  if (m_channelNumber->count() > 0) m_channelNumber->setCurrentIndex(0);
}

int CReserveDlg::SelectedQuality() const {
  return std::max(0, m_qualityList->currentIndex());
}

RateChoice CReserveDlg::SelectedRate() const {
  return RateChoiceAt(SelectedQuality(), m_rate->currentIndex());
}

void CReserveDlg::FillDetails() {
  // Clearing and refilling emits index changes; if OnRateChanged took them, it would overwrite the
  // stored index that is read below.
  const CFilling filling(m_filling);
  const int quality = SelectedQuality();
  if (quality >= kDetailQualities) return;
  m_rate->clear();
  for (const std::string& text : RateChoiceTexts(quality))
    m_rate->addItem(QString::fromStdString(text));
  const int stored = m_detail[static_cast<std::size_t>(quality)][0];
  m_rate->setCurrentIndex(std::clamp(stored, 0, m_rate->count() - 1));
  FillAudioAndResolution();
}

void CReserveDlg::FillAudioAndResolution() {
  const CFilling filling(m_filling);
  const int quality = SelectedQuality();
  if (quality >= kDetailQualities) return;
  const auto& detail = m_detail[static_cast<std::size_t>(quality)];
  const int code = SelectedRate().m_rateCode;
  m_audio->clear();
  const int audio = AudioChoiceCount(quality, code);
  for (int i = 0; i < audio; ++i) {
    m_audio->addItem(QString::fromUtf8(kAudioRateNames[i].data(),
                                       static_cast<qsizetype>(kAudioRateNames[i].size())));
  }
  // The clamp changes the selection and not m_detail. With audio index 3 stored, 512 kbps offers
  // one rate and shows index 0, and going up to 3 Mbps brings index 3 back.
  m_audio->setCurrentIndex(std::clamp(detail[1], 0, audio - 1));
  m_resolution->clear();
  const int resolutions = ResolutionChoiceCount(quality, code);
  // The list holds the last resolutions, so index 0 can mean a different resolution after a rate
  // change; the stored index counts within the shortened list.
  for (int i = kResolutionCount - resolutions; i < kResolutionCount; ++i) {
    m_resolution->addItem(QString::fromUtf8(kResolutionNames[i].data(),
                                            static_cast<qsizetype>(kResolutionNames[i].size())));
  }
  m_resolution->setCurrentIndex(std::clamp(detail[2], 0, resolutions - 1));
}

void CReserveDlg::OnQualityChanged() {
  if (m_filling) return;
  // Each detail quality has its own row in m_detail, so returning to a quality brings back its
  // earlier choices.
  m_quality = SelectedQuality();
  if (UsesDetails()) FillDetails();
}

void CReserveDlg::OnRateChanged() {
  if (m_filling) return;
  const int quality = SelectedQuality();
  if (quality >= kDetailQualities) return;
  m_detail[static_cast<std::size_t>(quality)][0] = m_rate->currentIndex();
  // In the other two qualities the audio and resolution lists are the same for every rate and need
  // no refill.
  if (quality == kQualityLongPlay || quality == kQualityCustom) FillAudioAndResolution();
}

void CReserveDlg::OnAudioChanged() {
  if (m_filling) return;
  const int quality = SelectedQuality();
  if (quality < kDetailQualities) {
    m_detail[static_cast<std::size_t>(quality)][1] = m_audio->currentIndex();
  }
}

void CReserveDlg::OnResolutionChanged() {
  if (m_filling) return;
  const int quality = SelectedQuality();
  if (quality < kDetailQualities) {
    m_detail[static_cast<std::size_t>(quality)][2] = m_resolution->currentIndex();
  }
}

// --- The entry ------------------------------------------------------------------------------

ReserveEntry CReserveDlg::ReadEntry() const {
  ReserveEntry entry;
  entry.m_start.m_hour = static_cast<std::uint16_t>(SpinValue(m_startHour, 24));
  entry.m_start.m_minute = static_cast<std::uint16_t>(SpinValue(m_startMinute, 60));
  entry.m_end.m_hour = static_cast<std::uint16_t>(SpinValue(m_endHour, 24));
  entry.m_end.m_minute = static_cast<std::uint16_t>(SpinValue(m_endMinute, 60));
  entry.m_channelType = m_channelType->currentIndex();
  entry.m_channelNumber = NumberOf(m_channelNumber);
  const int quality = m_qualityList->currentIndex();
  if (UsesDetails()) {
    entry.m_quality = quality;
    const RateChoice rate = SelectedRate();
    entry.m_peakRate = rate.m_peakRate;
    entry.m_rateCode = rate.m_rateCode;
    const int audio = m_audio->currentIndex();
    // A shortened audio list keeps the first rates, so its index fits the table as it is; the
    // resolution list keeps the last ones and needs ResolutionAt.
    entry.m_audioKbps = audio >= 0 && audio < kAudioRateCount ? kAudioRateTable[audio] : 0;
    entry.m_resolution = ResolutionAt(std::max(0, quality), rate.m_rateCode,
                                      std::max(0, m_resolution->currentIndex()));
  } else {
    entry.m_quality = quality + kFirstPresetQuality;
  }
  for (int day = 0; day < 7; ++day) {
    if (m_weekly[static_cast<std::size_t>(day)]->isChecked()) {
      entry.m_weekly = static_cast<std::uint8_t>(entry.m_weekly | (1u << day));
    }
  }
  // Weekly entries leave before the dates are set, as the weekdays take their place.
  if (entry.m_weekly != 0) return entry;
  // A one-time reservation: the date of the lists, ending the next day when the end time of
  // day comes before the start time. Times out of range leave the dates 0.
  if (entry.m_start.m_hour > 23 || entry.m_start.m_minute > 59 || entry.m_end.m_hour > 23 ||
      entry.m_end.m_minute > 59) {
    return entry;
  }
  entry.m_start.m_year = static_cast<std::uint16_t>(NumberOf(m_year));
  entry.m_start.m_month = static_cast<std::uint16_t>(NumberOf(m_month));
  entry.m_start.m_day = static_cast<std::uint16_t>(NumberOf(m_day));
  // Only the date of this copy is used. From 31 December 23:30 to 00:10 it becomes 1 January. A
  // typed date such as 31 February does not reach AddDays; the end then keeps the start's date,
  // and ValidateReserve gets the entry as typed.
  SystemTime end_date = entry.m_start;
  if (EndsNextDay(entry) &&
      IsCalendarDate(entry.m_start.m_year, entry.m_start.m_month, entry.m_start.m_day)) {
    end_date = AddDays(entry.m_start, 1);
  }
  entry.m_end.m_year = end_date.m_year;
  entry.m_end.m_month = end_date.m_month;
  entry.m_end.m_day = end_date.m_day;
  return entry;
}

bool CReserveDlg::Confirm(const ReserveEntry& entry) {
  std::uint32_t faults = 0;
  if (!ValidateReserve(entry, m_list->Clock(), &faults)) {
    ShowMessageBox(
        this, QString::fromStdString(ValidationMessage(faults)),
        QString::fromUtf8(kValidationTitle.data(), static_cast<qsizetype>(kValidationTitle.size())),
        MessageIcon::kStop);
    return false;
  }
  // An empty m_input means a new reservation. For a change the original entry is passed along with
  // the new one.
  const int code = IsEmptyEntry(m_input) ? CheckConflict(*m_list, entry, -1)
                                         : CheckConflictForChange(*m_list, entry, m_input);
  const ConflictResponse response = ResponseToConflict(code);
  const auto text = [](std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  };
  // Without a conflict the confirmation follows directly; a question goes on only after Yes, and
  // an error returns to the dialog.
  switch (response.m_box) {
    case ConflictBox::kNone:
      break;
    case ConflictBox::kYesNo:
      if (ShowMessageBox(this, text(response.m_text), text(response.m_title),
                         BoxIcon(response.m_icon), MessageButtons::kYesNo) != MessageResult::kYes) {
        return false;
      }
      break;
    case ConflictBox::kError:
      ShowMessageBox(this, text(response.m_text), text(response.m_title), BoxIcon(response.m_icon));
      return false;
  }
  return ShowMessageBox(this, QString::fromStdString(ReserveConfirmationText(entry, m_generation)),
                        QString::fromUtf8("予約確認"), MessageIcon::kInformation,
                        MessageButtons::kOkCancel) == MessageResult::kOk;
}

// Returning without QDialog::accept keeps the dialog open for corrections, and m_result is not
// touched until Confirm agrees. The entry is read once, so what is stored is exactly what was
// checked.
void CReserveDlg::accept() {
  const ReserveEntry entry = ReadEntry();
  if (!Confirm(entry)) return;
  m_result = entry;
  m_quality = std::max(0, m_qualityList->currentIndex());
  QDialog::accept();
}
