/*
 * Supplies the current time in two ways, read from the system or fixed by the caller, both with a
 * weekday that matches the date.
 */
#include "local_clock.h"

#include <ctime>

#include "reserve_time.h"

SystemTime CSystemClock::Now() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  SystemTime out;
  if (localtime_r(&now, &local) == nullptr) return out;
  // std::tm counts years from 1900 and months from 0: 105 and 2 become 2005 and 3.
  out.m_year = static_cast<std::uint16_t>(local.tm_year + 1900);
  out.m_month = static_cast<std::uint16_t>(local.tm_mon + 1);
  out.m_dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
  out.m_day = static_cast<std::uint16_t>(local.tm_mday);
  out.m_hour = static_cast<std::uint16_t>(local.tm_hour);
  out.m_minute = static_cast<std::uint16_t>(local.tm_min);
  // tm_sec can be 60 in a leap second; it is held at 59.
  out.m_second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  return out;
}

void CManualClock::Set(const SystemTime& now) {
  m_now = now;
  // The caller's weekday is ignored; an impossible date gets 0 instead of reaching DayOfWeek().
  m_now.m_dayOfWeek =
      IsCalendarDate(now.m_year, now.m_month, now.m_day)
          ? static_cast<std::uint16_t>(DayOfWeek(now.m_year, now.m_month, now.m_day))
          : 0;
}

const LocalClock& SystemClock() {
  static const CSystemClock clock;
  return clock;
}
