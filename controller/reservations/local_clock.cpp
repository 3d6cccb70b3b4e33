#include "local_clock.h"

#include <ctime>

#include "reserve_time.h"

SystemTime CSystemClock::Now() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  SystemTime out;
  if (localtime_r(&now, &local) == nullptr) return out;
  out.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  out.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  out.day_of_week = static_cast<std::uint16_t>(local.tm_wday);
  out.day = static_cast<std::uint16_t>(local.tm_mday);
  out.hour = static_cast<std::uint16_t>(local.tm_hour);
  out.minute = static_cast<std::uint16_t>(local.tm_min);
  out.second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  return out;
}

void CManualClock::Set(const SystemTime& now) {
  m_now = now;
  m_now.day_of_week = IsCalendarDate(now.year, now.month, now.day)
                          ? static_cast<std::uint16_t>(DayOfWeek(now.year, now.month, now.day))
                          : 0;
}

const LocalClock& SystemClock() {
  static const CSystemClock clock;
  return clock;
}
