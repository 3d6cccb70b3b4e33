/*
 * Computes what the reservation dialog's lists hold and translates between list indices and stored
 * codes, keeping no state of its own. RateChoices is the source of the rate texts and of the
 * values behind an index, while RateChoiceIndex repeats its layout as arithmetic, so a change to a
 * rate list must be made in both. The date functions share one range, from today to the day before
 * the same date next year. The confirmation text is composed from a finished entry.
 */
#include "reserve_choices.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "reserve_tables.h"
#include "reserve_time.h"

namespace {

std::vector<int> Range(int first, int last) {
  std::vector<int> out;
  for (int n = first; n <= last; ++n) out.push_back(n);
  return out;
}

// What qualities 0 and 3 offer at the lowest video rates: the first `m_audio` audio rates and
// the last `m_resolutions` resolutions; higher rates offer all of them.
struct LowRateRow {
  int m_rateCode;
  int m_audio;
  int m_resolutions;
};
// With four resolutions in all, 512 kbps starts at resolution 2 and 1 Mbps at resolution 1. The 2
// Mbps row shortens the audio list alone.
constexpr LowRateRow kLowRates[] = {{0, 1, 2}, {1, 2, 3}, {2, 6, kResolutionCount}};

bool LimitsLowRates(int quality) {
  return quality == kQualityLongPlay || quality == kQualityCustom;
}

// The entries of each quality's rate list, in list order.
std::vector<RateChoice> RateChoices(int quality) {
  std::vector<RateChoice> out;
  switch (quality) {
    case kQualityLongPlay:
      for (int index = 0; index < 8; ++index) {
        const int code = index % 4;
        // The peak is at least 1 because a peak of 0 means constant rate: code 0 merely doubled
        // would turn the variable 512 kbps entry into a constant one.
        out.push_back({code, index < 4 ? std::max(1, 2 * code) : 0});
      }
      break;
    case kQualityStandard:
      for (int index = 0; index < 8; ++index) {
        const int code = 4 + index % 4;
        // The cap takes effect from 6 Mbps on: the peaks are 8, 10, 12 and 12.
        out.push_back({code, index < 4 ? std::min(12, 2 * code) : 0});
      }
      break;
    case kQualityHigh:
      out.push_back({8, 12});
      out.push_back({9, 12});
      for (int code = 8; code <= 12; ++code) out.push_back({code, 0});
      break;
    case kQualityCustom:
      // The ten variable entries take indices 0 to 9 and the constant ones 10 to 22, hence the 10
      // in RateChoiceIndex.
      for (int code = 0; code <= 9; ++code)
        out.push_back({code, std::min(12, std::max(1, 2 * code))});
      for (int code = 0; code <= 12; ++code) out.push_back({code, 0});
      break;
    default:
      break;
  }
  return out;
}

}  // namespace

// --- Dates ---

std::vector<int> YearChoices(const SystemTime& today) {
  // A year from 1 January ends on 31 December of the same year, so next year has no date to offer.
  if (today.m_month == 1 && today.m_day == 1) return {today.m_year};
  return {today.m_year, today.m_year + 1};
}

// On 15 May this gives 5 to 12 for this year and 1 to 5 for next year; on 1 May next year stops at
// 4, since the last date is 30 April.
std::vector<int> MonthChoices(const SystemTime& today, int year) {
  if (year == today.m_year) return Range(today.m_month, 12);
  if (year == today.m_year + 1)
    return Range(1, today.m_day == 1 ? today.m_month - 1 : today.m_month);
  return {};
}

// Today's month is split between the two years: on 15 May this year offers 15 to 31 and next year
// 1 to 14.
std::vector<int> DayChoices(const SystemTime& today, int year, int month) {
  if (month < 1 || month > 12) return {};
  const int this_year = today.m_year;
  const int this_month = today.m_month;
  if (year == this_year && month == this_month) {
    return Range(today.m_day, DaysInMonth(year, month));
  }
  if (year == this_year + 1 && month == this_month) {
    return today.m_day == 1 ? std::vector<int>{} : Range(1, today.m_day - 1);
  }
  if ((year == this_year && month > this_month) || (year == this_year + 1 && month < this_month)) {
    return Range(1, DaysInMonth(year, month));
  }
  return {};
}

SystemTime LastReservableDate(const SystemTime& today) {
  SystemTime next_year = TruncateToMinute(today);
  next_year.m_year = static_cast<std::uint16_t>(today.m_year + 1);
  next_year.m_hour = 0;
  next_year.m_minute = 0;
  return AddDays(next_year, -1);
}

// --- Detail lists ---

std::vector<std::string> RateChoiceTexts(int quality) {
  std::vector<std::string> out;
  for (const RateChoice& choice : RateChoices(quality)) {
    char text[32];
    if (choice.m_rateCode == 0) {
      std::snprintf(text, sizeof text, "%s 512Kbps", choice.m_peakRate != 0 ? "VBR" : "CBR");
    } else {
      std::snprintf(text, sizeof text, "%s %4dMbps", choice.m_peakRate != 0 ? "VBR" : "CBR",
                    choice.m_rateCode);
    }
    out.emplace_back(text);
  }
  return out;
}

// A quality without a list gives code 0 and peak 0, while index -1, Qt's value for no selection,
// gives the first entry.
RateChoice RateChoiceAt(int quality, int index) {
  const std::vector<RateChoice> choices = RateChoices(quality);
  if (choices.empty()) return {};
  if (index < 0 || index >= static_cast<int>(choices.size())) return choices.front();
  return choices[static_cast<std::size_t>(index)];
}

// Outside the custom quality the rate alone tells which list is meant, because their rates do not
// overlap: 0 to 3, 4 to 7, 8 to 12. The peak counts just as zero or not. A constant 10 Mbps gives
// 10 - 6 = 4, the fifth entry of the high quality list.
int RateChoiceIndex(int quality, int rate_code, int peak_rate) {
  const bool variable = peak_rate != 0;
  if (quality == kQualityCustom) return variable ? rate_code : 10 + rate_code;
  if (rate_code <= 3) return variable ? rate_code : rate_code + 4;
  if (rate_code <= 7) return variable ? rate_code - 4 : rate_code;
  return variable ? rate_code - 8 : rate_code - 6;
}

int AudioChoiceCount(int quality, int rate_code) {
  if (LimitsLowRates(quality)) {
    for (const LowRateRow& row : kLowRates) {
      if (row.m_rateCode == rate_code) return row.m_audio;
    }
  }
  return kAudioRateCount;
}

int ResolutionChoiceCount(int quality, int rate_code) {
  if (LimitsLowRates(quality)) {
    for (const LowRateRow& row : kLowRates) {
      if (row.m_rateCode == rate_code) return row.m_resolutions;
    }
  }
  return kResolutionCount;
}

int ResolutionAt(int quality, int rate_code, int index) {
  return index + (kResolutionCount - ResolutionChoiceCount(quality, rate_code));
}

// Undoes ResolutionAt with fixed offsets, which match as long as kResolutionCount is 4. A
// resolution that the rate does not offer gives a negative index, so callers have to clamp it.
int ResolutionChoiceIndex(int rate_code, int resolution) {
  if (rate_code == 0) return resolution - 2;
  if (rate_code == 1) return resolution - 1;
  return resolution;
}

// --- Confirmation ---

bool EndsNextDay(const ReserveEntry& entry) {
  // Equal times count as the same day: 23:30 to 00:10 is true, 10:00 to 10:00 is false.
  return entry.m_start.m_hour > entry.m_end.m_hour ||
         (entry.m_start.m_hour == entry.m_end.m_hour &&
          entry.m_start.m_minute > entry.m_end.m_minute);
}

std::string ReserveConfirmationText(const ReserveEntry& entry, int generation) {
  static constexpr std::string_view kDays[7] = {"日", "月", "火", "水", "木", "金", "土"};
  std::string text = "以下の内容で予約します。宜しいですか？\r\n\r\n";
  char line[160];
  if (IsWeekly(entry)) {
    std::snprintf(line, sizeof line, "録画時間: %d時%d分 ～ ", entry.m_start.m_hour,
                  entry.m_start.m_minute);
  } else {
    std::snprintf(line, sizeof line, "録画時間:%d年%d月%d日　%d時%d分 ～ ", entry.m_start.m_year,
                  entry.m_start.m_month, entry.m_start.m_day, entry.m_start.m_hour,
                  entry.m_start.m_minute);
  }
  text += line;
  if (EndsNextDay(entry)) text += "翌日 ";
  std::snprintf(line, sizeof line, "%d時%d分\r\n", entry.m_end.m_hour, entry.m_end.m_minute);
  text += line;
  if (IsWeekly(entry)) {
    text += "毎週録画： ";
    for (int day = 0; day < 7; ++day) {
      if ((entry.m_weekly & (1u << day)) != 0) {
        text += kDays[day];
        text += " ";
      }
    }
    text += "\r\n";
  }
  text += "予約チャンネル： ";
  switch (entry.m_channelType) {
    case kChannelTv:
      std::snprintf(line, sizeof line, "%dch\r\n", entry.m_channelNumber);
      text += line;
      break;
    case kChannelCatv:
      std::snprintf(line, sizeof line, "CATV %dch\r\n", entry.m_channelNumber);
      text += line;
      break;
    case kChannelSVideo:
      text += "S端子\r\n";
      break;
    case kChannelComposite:
      text += "ビデオ端子\r\n";
      break;
    default:
      text += "\r\n";
      break;
  }
  text += "録画画質： ";
  if (UsesQualityPresets(generation)) {
    const QualityPreset* preset = PresetForQuality(entry.m_quality);
    if (preset != nullptr) text += preset->m_name;
  } else {
    // Generations without presets share the names of generation 11; a quality outside them leaves
    // the line blank.
    const auto names = QualityChoices(11);
    if (entry.m_quality >= 0 && entry.m_quality < static_cast<int>(names.size())) {
      text += names[static_cast<std::size_t>(entry.m_quality)];
    }
  }
  text += "\r\n";
  return text;
}
