/*
 * Checks one reservation entry field by field and turns the resulting fault bits into the text of
 * an error box. ValidateReserve gathers the bits in one local word, so a single call can report
 * several faults, and its date checks look at the year and month bits set just before them. A
 * weekly entry takes a short path that compares only times of day; other entries are also measured
 * against the clock. ValidationMessage works from the bits alone and needs neither the entry nor
 * the clock.
 */
#include "reserve_validation.h"

#include "reserve_tables.h"
#include "reserve_time.h"

namespace {

// Both ends count as inside. The 64-bit parameters take the signed and the unsigned fields alike
// without changing their value.
bool InRange(std::int64_t value, std::int64_t low, std::int64_t high) {
  return value >= low && value <= high;
}

// The one-year limit: the same month and day of next year at 00:00 (28 February when today is
// 29 February).
std::int64_t OneYearLimit(const SystemTime& today) {
  // The hour and minute keep their default 0, which puts the limit at midnight: on 10 May 2024 a
  // start at 00:00 on 10 May 2025 passes and one at 00:01 does not.
  SystemTime limit;
  limit.m_year = static_cast<std::uint16_t>(today.m_year + 1);
  limit.m_month = today.m_month;
  limit.m_day = (today.m_month == 2 && today.m_day == 29) ? 28 : today.m_day;
  return ToMinutes(limit);
}

}  // namespace

bool ValidateReserve(const ReserveEntry& e, const LocalClock& clock, std::uint32_t* faults) {
  std::uint32_t f = 0;

  if (!InRange(e.m_channelType, 0, 3)) f |= kFaultChannelType;
  if ((e.m_channelType == kChannelTv && !InRange(e.m_channelNumber, 1, 62)) ||
      (e.m_channelType == kChannelCatv && !InRange(e.m_channelNumber, 13, 63))) {
    f |= kFaultChannelNumber;
  }

  // Two separate ranges are valid, so 4..9 is a fault. The rate fields are checked for 0..2 only;
  // quality 3 and the presets 10..15 skip them.
  if (!InRange(e.m_quality, 0, 3) && !InRange(e.m_quality, 10, 15)) f |= kFaultQuality;
  if (InRange(e.m_quality, 0, 2)) {
    if (!InRange(e.m_peakRate, 0, 12)) f |= kFaultPeakRate;
    if (!InRange(e.m_rateCode, 0, 12)) f |= kFaultRateCode;
    if (AudioRateIndex(e.m_audioKbps) < 0) f |= kFaultAudioRate;
    if (!InRange(e.m_resolution, 0, 3)) f |= kFaultResolution;
  }

  if (e.m_start.m_hour > 23) f |= kFaultStartHour;
  if (e.m_end.m_hour > 23) f |= kFaultEndHour;
  if (e.m_start.m_minute > 59) f |= kFaultStartMinute;
  if (e.m_end.m_minute > 59) f |= kFaultEndMinute;

  // A byte such as 0x81 reads as -127: it sets this fault and then also goes through the dated
  // branch below, because only positive values count as weekly.
  if (WeeklyByte(e) < 0) f |= kFaultWeekly;

  if (WeeklyByte(e) > 0) {
    // The dates of a weekly entry are not set yet: only the times of day are compared.
    if (e.m_start.m_hour == e.m_end.m_hour && e.m_start.m_minute == e.m_end.m_minute)
      f |= kFaultStartEqualsEnd;
  } else {
    if (!InRange(e.m_start.m_year, 2000, 2099)) f |= kFaultStartYear;
    if (!InRange(e.m_start.m_month, 1, 12)) f |= kFaultStartMonth;
    if (!InRange(e.m_end.m_year, 2000, 2099)) f |= kFaultEndYear;
    if (!InRange(e.m_end.m_month, 1, 12)) f |= kFaultEndMonth;
    // The day is looked at only when year and month passed, so month 13 reports the month and not
    // a second fault for the date.
    if ((f & (kFaultStartYear | kFaultStartMonth)) == 0 &&
        !IsCalendarDate(e.m_start.m_year, e.m_start.m_month, e.m_start.m_day)) {
      f |= kFaultStartDate;
    }
    if ((f & (kFaultEndYear | kFaultEndMonth)) == 0 &&
        !IsCalendarDate(e.m_end.m_year, e.m_end.m_month, e.m_end.m_day)) {
      f |= kFaultEndDate;
    }
    if (IsValidDateTime(e.m_start) && IsValidDateTime(e.m_end)) {
      const std::int64_t start = ToMinutes(e.m_start);
      const std::int64_t end = ToMinutes(e.m_end);
      if (start > end) f |= kFaultStartAfterEnd;
      if (start == end) f |= kFaultStartEqualsEnd;
      // A start after the end gives a negative difference and cannot set this bit as well.
      if (end - start > 24 * 60) f |= kFaultLongerThanDay;  // exactly one day is allowed

      const SystemTime now = TruncateToMinute(clock.Now());
      // The current minute is still accepted: at 12:30:45 the clock is cut to 12:30, and a start
      // at 12:30 is not less than that.
      if (start < ToMinutes(now)) f |= kFaultStartInPast;
      if (start > OneYearLimit(now)) f |= kFaultBeyondYear;
    }
  }

  if (faults != nullptr) *faults = f;
  return f == 0;
}

std::string ValidationMessage(std::uint32_t f) {
  constexpr std::string_view kWrongValue = "に間違った値が入力されています。\r\n";
  std::string text;
  if (f & (kFaultStartYear | kFaultStartMonth | kFaultStartDate)) {
    text += "日付の入力が間違っています。";
  }
  if (f & kFaultLongerThanDay) text += "一日を越える予約はできません。\r\n";
  if (f & (kFaultStartAfterEnd | kFaultStartEqualsEnd)) {
    text += "開始時間より終了時間の方が前の時間になっています。\r\n";
  }
  if (f & kFaultBeyondYear) text += "予約できるのは，今日以降１年間です。\r\n";
  if (f & kFaultStartHour) text += "「開始時」";
  if (f & kFaultStartMinute) text += "「開始分」";
  if (f & kFaultEndHour) text += "「終了時」";
  if (f & kFaultEndMinute) text += "「終了分」";
  // The field names are strung together first and share this one ending, so a bad start hour and
  // end minute make a single sentence.
  if (f & (kFaultStartHour | kFaultStartMinute | kFaultEndHour | kFaultEndMinute)) {
    text += kWrongValue;
  }
  if (f & kFaultStartInPast) text += "開始時刻が既に経過しています。\r\n";
  if (f & kFaultChannelType) text += "「チャンネルタイプ」";
  if (f & kFaultChannelNumber) text += "「チャンネル番号」";
  if (f & kFaultQuality) text += "「録画画質」";
  if (f & (kFaultChannelType | kFaultChannelNumber | kFaultQuality)) text += kWrongValue;
  // Bits without words of their own, such as kFaultEndDate or kFaultPeakRate, end up here when no
  // other bit has added text; so does a set of 0.
  if (text.empty()) text = "入力された値がおかしいです。";
  return text;
}
