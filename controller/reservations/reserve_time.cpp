/*
 * Does calendar arithmetic by turning dates into a count of days since 1970-01-01 and back.
 * AddDays and DayOfWeek work on that count, so month ends and leap years need no special handling
 * there. ToMinutes extends it with the time of day, after checking the fields.
 */
#include "reserve_time.h"

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

bool IsCalendarDate(int year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsValidDateTime(const SystemTime& time) {
  return time.m_year >= 100 && time.m_year <= 9999 &&
         IsCalendarDate(time.m_year, time.m_month, time.m_day) && time.m_hour <= 23 &&
         time.m_minute <= 59;
}

// Civil-from-days and days-from-civil after the well-known era algorithm (400-year cycles).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Counts January and February in the previous year, so the leap day falls at the end of a year
  // starting in March.
  year -= month <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yoe = year - era * 400;
  const std::int64_t mp = (static_cast<std::int64_t>(month) + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + static_cast<std::int64_t>(day) - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

namespace {

// Inverse of DaysFromCivil. For z = 0 the shifted count gives era 4, year of era 369, day 306 and
// mp 10, which is 1 January; the added year then makes 1970.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int WeekdayFromDays(std::int64_t days) {
  // 1970-01-01 was a Thursday (4).
  const std::int64_t w = (days + 4) % 7;
  // The remainder is negative for earlier dates: day -5 gives -1, corrected to 6, a Saturday.
  return static_cast<int>(w < 0 ? w + 7 : w);
}

}  // namespace

int DayOfWeek(int year, int month, int day) {
  return WeekdayFromDays(
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)));
}

SystemTime AddDays(const SystemTime& date, int days) {
  // Adding to the day count carries over month ends: 31 January plus 1 is 1 February.
  const std::int64_t z = DaysFromCivil(date.m_year, date.m_month, date.m_day) + days;
  int year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(z, year, month, day);
  SystemTime out = date;
  out.m_year = static_cast<std::uint16_t>(year);
  out.m_month = static_cast<std::uint16_t>(month);
  out.m_day = static_cast<std::uint16_t>(day);
  out.m_dayOfWeek = static_cast<std::uint16_t>(WeekdayFromDays(z));
  return out;
}

std::int64_t ToMinutes(const SystemTime& time) {
  if (!IsValidDateTime(time)) return 0;
  return (DaysFromCivil(time.m_year, time.m_month, time.m_day) * 24 + time.m_hour) * 60 +
         time.m_minute;
}

SystemTime TruncateToMinute(const SystemTime& time) {
  SystemTime out;
  out.m_year = time.m_year;
  out.m_month = time.m_month;
  out.m_day = time.m_day;
  out.m_hour = time.m_hour;
  out.m_minute = time.m_minute;
  return out;
}
