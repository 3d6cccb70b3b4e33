#pragma once
// What the reservation dialog offers and how its choices become a reservation: the date lists
// (today up to one year ahead), the detail lists of generations 3 and 11 per quality (video
// rate, audio rate, resolution) with the values each entry stands for, and the confirmation
// text. No user interface here, so every rule can be checked as a table. Texts are UTF-8.

#include <array>
#include <string>
#include <vector>

#include "reserve_types.h"

// --- Dates ---

// This year and next year; only this year on 1 January.
std::vector<int> YearChoices(const SystemTime& today);
// This year: this month to 12. Next year: 1 to this month, or to the previous month on the 1st.
// Any other year: none.
std::vector<int> MonthChoices(const SystemTime& today, int year);
// This year and month: today to the month's end. Next year and this month: 1 to yesterday
// (none on the 1st). A later month of this year, or an earlier month of next year: the whole
// month. Otherwise none.
std::vector<int> DayChoices(const SystemTime& today, int year, int month);
// The last date a reservation may be made for: the same date next year less one day.
SystemTime LastReservableDate(const SystemTime& today);

// --- Detail lists (generations 3 and 11) ---

inline constexpr int kQualityLongPlay = 0;  // "長時間"
inline constexpr int kQualityStandard = 1;  // "標準"
inline constexpr int kQualityHigh = 2;      // "高画質"
inline constexpr int kQualityCustom = 3;    // "カスタム"
inline constexpr int kDetailQualities = 4;

// The list indices last chosen per quality: [quality][0 rate, 1 audio, 2 resolution].
using DetailTable = std::array<std::array<int, 3>, kDetailQualities>;
inline constexpr DetailTable kDefaultDetailData = {{{1, 1, 0}, {1, 5, 0}, {0, 9, 0}, {6, 3, 0}}};
inline constexpr int kDefaultReserveQuality = 1;

struct RateChoice {
  int m_rateCode = 0;  // 0 = 512 kbps, n = n Mbps
  int m_peakRate = 0;  // Mbps for variable rate, 0 for constant rate
};

// The rate list of a quality: its entries ("VBR 512Kbps", "CBR    4Mbps", ...) and the values
// of each. Out-of-range indices give the first entry's values.
std::vector<std::string> RateChoiceTexts(int quality);
RateChoice RateChoiceAt(int quality, int index);
// The rate list index that stands for a stored rate code and peak rate (the reverse of
// RateChoiceAt).
int RateChoiceIndex(int quality, int rate_code, int peak_rate);

// Qualities 0 and 3 offer fewer audio rates and resolutions at the lowest video rates: one
// audio rate and SIF/QSIF at 512 kbps, two and half D1/SIF/QSIF at 1 Mbps, six audio rates at
// 2 Mbps. The lists are the first `AudioChoiceCount` audio rates and the last
// `ResolutionChoiceCount` resolutions.
int AudioChoiceCount(int quality, int rate_code);
int ResolutionChoiceCount(int quality, int rate_code);
// The resolution code of resolution list entry `index` (the list ends with QSIF).
int ResolutionAt(int quality, int rate_code, int index);
// The resolution list index of a stored entry: its resolution less 2 at 512 kbps, less 1 at
// 1 Mbps.
int ResolutionChoiceIndex(int rate_code, int resolution);

// --- Confirmation ---

// "以下の内容で予約します。宜しいですか？\r\n\r\n" and the entry's time, weekly days, channel and
// quality (the preset names for generations 1 and 2).
std::string ReserveConfirmationText(const ReserveEntry& entry, int generation);
// True when the start time of day lies after the end time of day: the reservation ends the
// next day.
bool EndsNextDay(const ReserveEntry& entry);
