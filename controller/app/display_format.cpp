/*
 * Turns times, sizes and recording details into the texts shown to the user, and reads some of
 * them back. Dates are seconds since 1970 taken without any time zone; SecondsToDate splits them
 * and DateToSeconds joins them again. The functions keep no state and return new strings, mostly
 * through Format, whose buffer is limited. The larger texts are put together from the smaller
 * formatters. Multi-line texts use CR LF, which ToDisplayLines reduces to LF.
 */
#include "display_format.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

constexpr std::uint32_t kCycleSeconds = 126230400;  // 1461 days: four years from 1970
// Days before each month, counted from month 0; the thirteenth entry is the length of the year.
constexpr int kCommonDays[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int kLeapDays[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// snprintf returns the length the whole text would need, which may exceed the buffer, so it is
// limited to the 255 bytes actually written. Longer texts are cut by bytes, possibly inside a
// multi-byte character.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buffer[256];
  const int n = std::snprintf(buffer, sizeof buffer, format, args...);
  if (n < 0) {
    return {};
  }
  return std::string(buffer, static_cast<std::size_t>(n) < sizeof buffer
                                 ? static_cast<std::size_t>(n)
                                 : sizeof buffer - 1);
}

}  // namespace

// Years count from 1900 and months and days of the year from 0, while the day of the month counts
// from 1.
BrokenDownDate SecondsToDate(std::uint32_t t) {
  BrokenDownDate date;
  int years = 70 + 4 * static_cast<int>(t / kCycleSeconds);
  int d = static_cast<int>((t / 86400) % 1461);
  bool leap = false;
  // The cycle's years are 365, 365, 366 (1972, 1976, ...) and 365 days long.
  for (int step = 0; step < 4; ++step) {
    const int length = step == 2 ? 366 : 365;
    if (d < length) {
      leap = step == 2;
      break;
    }
    d -= length;
    ++years;
  }
  const int* table = leap ? kLeapDays : kCommonDays;
  int month = 0;
  while (month < 11 && d >= table[month + 1]) {
    ++month;
  }
  date.m_years = years;
  date.m_dayOfYear = d;
  date.m_month = month;
  date.m_dayOfMonth = d - table[month] + 1;
  // Counts days from 1900 with 0 for Sunday: 1 January 1970 gives 70 * 365 + 17 + 0 + 1 = 25568,
  // and 25568 % 7 = 4, a Thursday.
  date.m_dayOfWeek = (years * 365 + (years - 1) / 4 + d + 1) % 7;
  const std::uint32_t in_day = t % 86400;
  date.m_hours = static_cast<int>(in_day / 3600);
  date.m_minutes = static_cast<int>(in_day % 3600 / 60);
  date.m_seconds = static_cast<int>(in_day % 60);
  date.m_daylightSaving = 0;
  return date;
}

// Reads the day of the year and ignores month and day of the month, so a caller that changes a
// date must update m_dayOfYear. The sum counts from 1900 and can pass 32 bits; unsigned arithmetic
// wraps, and subtracting the 2208988800 seconds between 1900 and 1970 brings it back into range.
std::uint32_t DateToSeconds(const BrokenDownDate& date) {
  const auto u = [](int v) { return static_cast<std::uint32_t>(v); };
  const std::uint32_t days =
      u(date.m_dayOfYear) + u(date.m_years) * 365u + u((date.m_years - 1) / 4);
  return u(date.m_seconds) + 60u * (u(date.m_minutes) + 60u * (u(date.m_hours) + 24u * days)) -
         2208988800u;
}

// Takes kilobytes. Units change at 1000 although the divisor is 1024, which keeps the number
// short: 1000 KB is shown as 0.98 MB.
std::string FormatSize(double k) {
  if (k < 1000) {
    return Format("%6.0lf KB", k);
  }
  const double m = k / 1024;
  if (m < 10) {
    return Format("%6.2lf MB", m);
  }
  if (m < 100) {
    return Format("%6.1lf MB", m);
  }
  if (m < 1000) {
    return Format("%6.0lf MB", m);
  }
  const double g = m / 1024;
  if (g < 10) {
    return Format("%6.2lf GB", g);
  }
  if (g < 100) {
    return Format("%6.1lf GB", g);
  }
  return Format("%6.0lf GB", g);
}

std::string FormatDuration(std::uint32_t s) {
  const unsigned h = s / 3600;
  const unsigned m = s % 3600 / 60;
  const unsigned sec = s % 60;
  if (h > 0) {
    return Format("%u時間 %02u分 %02u秒", h, m, sec);
  }
  if (m >= 1) {
    return Format("%u分 %02u秒", m, sec);
  }
  return Format("%u秒", sec);
}

std::string FormatRemainingTime(std::int64_t seconds) {
  const long long s = seconds < 0 ? 0 : static_cast<long long>(seconds);
  const long long h = s / 3600;
  const long long m = s % 3600 / 60;
  const long long c = s % 60;
  if (h > 0) {
    return Format("%2lld時間%02lld分", h, m);
  }
  // Seconds are dropped from half an hour on: 1799 gives 29分59秒, 1800 gives 30分.
  if (m >= 30) {
    return Format("%2lld分", m);
  }
  if (m >= 1) {
    return Format("%2lld分%02lld秒", m, c);
  }
  return Format("%2lld秒", c);
}

// Adding 30 to one of the last 30 values of the 32-bit range would wrap round to 1970, so those
// are left unrounded.
std::string FormatListDate(std::uint32_t recorded_at) {
  // Round to the nearest minute; 30 seconds and more round up, carrying into the next year.
  const std::uint32_t rounded =
      recorded_at > std::numeric_limits<std::uint32_t>::max() - 30 ? recorded_at : recorded_at + 30;
  const BrokenDownDate date = SecondsToDate(rounded);
  return Format("%02d/%02d %02d:%02d", date.m_month + 1, date.m_dayOfMonth, date.m_hours,
                date.m_minutes);
}

std::string FormatListDuration(std::uint32_t s) {
  return Format("%3u:%02u:%02u", s / 3600, s % 3600 / 60, s % 60);
}

std::int64_t ParseListDuration(const std::string& text) {
  const std::size_t first = text.find(':');
  const std::size_t last = text.rfind(':');
  // Equal positions mean a single colon; such text, like text without a colon, counts as 0.
  if (first == std::string::npos || first == last) {
    return 0;
  }
  const std::int64_t hours = ParseThousands(text.substr(0, first));
  const std::int64_t minutes = ParseThousands(text.substr(first + 1, last - first - 1));
  const std::int64_t seconds = ParseThousands(text.substr(last + 1));
  // For "  1:02:03" this is (1 * 60 + 2) * 60 + 3 = 3723; strtoll skips the leading blanks of the
  // padded hours.
  return (hours * 60 + minutes) * 60 + seconds;
}

std::string FormatThousands(std::int64_t value) {
  const std::string digits = std::to_string(value);
  // The sign is kept out of the grouping, so -123456 becomes -123,456 and not -,123,456.
  const std::size_t sign = !digits.empty() && digits[0] == '-' ? 1 : 0;
  std::string out = digits.substr(0, sign);
  const std::size_t count = digits.size() - sign;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && (count - i) % 3 == 0) {
      out += ',';
    }
    out += digits[sign + i];
  }
  return out;
}

// Commas are dropped wherever they stand. After that strtoll decides: text without digits gives 0,
// reading stops at the first character that does not fit, and values out of range are clamped.
std::int64_t ParseThousands(const std::string& text, int base) {
  std::string plain;
  plain.reserve(text.size());
  for (char c : text) {
    if (c != ',') {
      plain += c;
    }
  }
  return std::strtoll(plain.c_str(), nullptr, base);
}

std::string FormatListNumber(int index) {
  return Format("%3d", index + 1);
}

std::string FormatMarkerTime(int seconds) {
  const int s = seconds < 0 ? 0 : seconds;
  return Format("%02d:%02d:%02d", s / 3600, s % 3600 / 60, s % 60);
}

std::string FormatFreeSpaceLine(double free_kb, int rate) {
  // A rate of 4 megabits per second uses 4 * 1000 / 8 = 500 KB per second. With rate 0 the
  // quotient is infinite or not a number; both fail the range test below and give 0 seconds.
  const double exact = free_kb / (rate * 1000.0 / 8.0);
  // Truncated toward zero; a negative or absurd free space reads as none.
  const long long seconds = exact > 0 && exact < 9.0e15 ? static_cast<long long>(exact) : 0;
  const long long minutes = seconds / 60;
  const long long hours = minutes / 60;
  const long long rest = minutes % 60;
  std::string time;
  if (hours == 0) {
    time = Format("約%3lld分", rest);
  } else if (hours < 9 && rest >= 15) {
    // Minutes are cut down to a quarter of an hour: 9600000 KB at rate 4 last 19200 seconds or 5
    // hours 20 minutes, shown as 5 and 15. From nine hours on, or below 15 minutes, only the hours
    // appear.
    time = Format("約%3lld時間%2lld分", hours, rest / 15 * 15);
  } else {
    time = Format("約%3lld時間", hours);
  }
  return Format("     %2dM: %s", rate, time.c_str());
}

std::string FormatFreeSpace(double free_kb) {
  return Format("%18s\r\n\r\n%s\r\n%s\r\n%s\r\n", FormatSize(free_kb).c_str(),
                FormatFreeSpaceLine(free_kb, 4).c_str(), FormatFreeSpaceLine(free_kb, 6).c_str(),
                FormatFreeSpaceLine(free_kb, 8).c_str());
}

std::string FormatDetails(const RecordingDetails& d) {
  const BrokenDownDate date = SecondsToDate(d.m_recordedAt);
  const std::string when =
      Format("%02d/%02d/%02d %02d:%02d:%02d", date.m_years % 100, date.m_month + 1,
             date.m_dayOfMonth, date.m_hours, date.m_minutes, date.m_seconds);
  // A peak rate other than 0 is what marks a recording as VBR.
  const std::string rate =
      d.m_peakRate != 0
          ? Format("VBR %d / %d (M)", static_cast<int>(d.m_bitRate), static_cast<int>(d.m_peakRate))
          : Format("CBR %d (M)", static_cast<int>(d.m_bitRate));
  // The title can be long; build the text by pieces rather than through one fixed buffer.
  std::string text = Format("No. %3d\r\nTitle : ", d.m_index + 1);
  text += d.m_title;
  text += "\r\nDate : " + when;
  text += "\r\nTime : " + FormatDuration(d.m_duration);
  text += "\r\nBitrate : " + rate;
  // FormatSize expects kilobytes, so m_size counts half kilobytes: 4096 becomes 2048 KB, shown as
  // 2.00 MB. Dividing by 2.0 keeps the half of an odd count.
  text += "\r\nFileSize : " + FormatSize(d.m_size / 2.0);
  text += "\r\nLock : " + Format("%10s", d.m_locked ? "Locked" : "");
  return text;
}

std::string ToDisplayLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR stays, also at the very end, where the
    // length test prevents reading past the text.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    out += text[i];
  }
  return out;
}
