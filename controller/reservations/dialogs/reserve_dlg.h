#pragma once
// The reservation dialog (resource 190, "タビボ録画予約"): one reservation entered or changed.
// It offers only the dates from today up to one year ahead, builds a ReserveEntry from its
// controls, validates it and checks it against the other reservations of the list, shows a
// summary for confirmation and hands the entry back. For generations 3 and 11 it also lets the
// user pick the video rate, audio rate and resolution per quality and keeps those choices in
// the detail table it was given.

#include <QDialog>
#include <array>

#include "reserve_choices.h"
#include "reserve_list.h"

class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

class CReserveDlg final : public QDialog {
  Q_OBJECT

 public:
  // `list` is the list the entry is checked against (its clock gives "now"); `entry` all zero
  // stands for a new reservation.
  CReserveDlg(CReserveList* list, int generation, const DetailTable& detail, int quality,
              const ReserveEntry& entry, QWidget* parent = nullptr);

  // Ends with Rejected at once without a list or a known generation.
  int exec() override;

  // After OK: the entry, and the detail choices and quality the user made.
  const ReserveEntry& Entry() const { return m_result; }
  const DetailTable& DetailData() const { return m_detail; }
  int Quality() const { return m_quality; }

  // The entry the controls describe now (what OK validates).
  ReserveEntry ReadEntry() const;

  QComboBox* YearList() const { return m_year; }
  QComboBox* MonthList() const { return m_month; }
  QComboBox* DayList() const { return m_day; }
  QPushButton* CalendarButton() const { return m_calendarButton; }
  QCalendarWidget* Calendar() const { return m_calendar; }
  QCheckBox* WeeklyBox(int day) const { return m_weekly[static_cast<std::size_t>(day)]; }
  QSpinBox* StartHour() const { return m_startHour; }
  QSpinBox* StartMinute() const { return m_startMinute; }
  QSpinBox* EndHour() const { return m_endHour; }
  QSpinBox* EndMinute() const { return m_endMinute; }
  QComboBox* ChannelTypeList() const { return m_channelType; }
  QComboBox* ChannelNumberList() const { return m_channelNumber; }
  QComboBox* QualityList() const { return m_qualityList; }
  QGroupBox* DetailGroup() const { return m_detailGroup; }
  QComboBox* RateList() const { return m_rate; }
  QComboBox* AudioList() const { return m_audio; }
  QComboBox* ResolutionList() const { return m_resolution; }
  QPushButton* OkButton() const { return m_ok; }
  QPushButton* CancelButton() const { return m_cancel; }

  void accept() override;

 private:
  void CreateControls();
  // Opening: lists, times, calendar range, the generation's layout, then the given entry.
  void Open();
  void ShowEntry(const ReserveEntry& entry);
  bool UsesDetails() const { return !UsesQualityPresets(m_generation); }

  // Refill the months for the year in the year list (and the days with them), and the days for
  // the year and month in the lists; the first entry of each is selected.
  void FillMonths();
  void FillDays();
  void SetDateText(int year, int month, int day);
  void OnYearChanged();
  void OnMonthChanged();
  void OnCalendarButton();
  void OnCalendarPicked(bool final_click);
  void OnWeeklyToggled();
  void FillChannelNumbers();
  // The detail lists of the selected quality from the detail table.
  void FillDetails();
  void FillAudioAndResolution();
  void OnQualityChanged();
  void OnRateChanged();
  void OnAudioChanged();
  void OnResolutionChanged();
  int SelectedQuality() const;
  RateChoice SelectedRate() const;

  // The validation, overlap and confirmation boxes; true when the entry may be stored.
  bool Confirm(const ReserveEntry& entry);

  CReserveList* m_list;
  int m_generation;
  DetailTable m_detail;
  int m_quality;
  ReserveEntry m_input;
  ReserveEntry m_result;
  SystemTime m_today;
  bool m_filling = false;  // the lists are being refilled: their change handlers stay quiet

  QComboBox* m_year = nullptr;
  QComboBox* m_month = nullptr;
  QComboBox* m_day = nullptr;
  QPushButton* m_calendarButton = nullptr;
  QCalendarWidget* m_calendar = nullptr;
  QGroupBox* m_weeklyGroup = nullptr;
  std::array<QCheckBox*, 7> m_weekly{};
  QSpinBox* m_startHour = nullptr;
  QSpinBox* m_startMinute = nullptr;
  QSpinBox* m_endHour = nullptr;
  QSpinBox* m_endMinute = nullptr;
  QComboBox* m_channelType = nullptr;
  QComboBox* m_channelNumber = nullptr;
  QComboBox* m_qualityList = nullptr;
  QGroupBox* m_detailGroup = nullptr;
  QComboBox* m_rate = nullptr;
  QComboBox* m_audio = nullptr;
  QComboBox* m_resolution = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
};
