#pragma once
// The shared display formats of sizes, durations and recording dates, and the texts of the DATA
// bar, the free-space bar and the list view's cells. Recording dates are seconds since
// 1970-01-01 00:00 of local wall-clock time: no time-zone conversion is applied either way.
// All texts are UTF-8.

#include <cstdint>
#include <string>

struct BrokenDownDate {
  int m_seconds = 0;     // 0..59
  int m_minutes = 0;     // 0..59
  int m_hours = 0;       // 0..23
  int m_dayOfMonth = 1;  // 1..31
  int m_month = 0;       // 0..11
  int m_years = 70;      // since 1900
  int m_dayOfWeek = 4;   // 0 = Sunday
  int m_dayOfYear = 0;   // 0..365
  int m_daylightSaving = 0;

  bool operator==(const BrokenDownDate&) const = default;
};

// Every fourth year is a leap year, which is exact from 1970 to 2099.
BrokenDownDate SecondsToDate(std::uint32_t seconds);
// Uses the day of year, not month and day.
std::uint32_t DateToSeconds(const BrokenDownDate& date);

// Kilobytes with decimal thresholds (1000, 10, 100) and 1024 divisors: "   999 KB", "  0.98 MB".
std::string FormatSize(double kilobytes);
// "1時間 02分 05秒", "1分 00秒", "59秒".
std::string FormatDuration(std::uint32_t seconds);

// A remaining time of a progress dialog (transfer, copy): "%2d時間%02d分" from an hour up,
// "%2d分" from 30 minutes, "%2d分%02d秒" from a minute, else "%2d秒". A negative count is 0.
std::string FormatRemainingTime(std::int64_t seconds);

// List view cells: date rounded to the nearest minute as "MM/DD hh:mm", duration "%3d:%02d:%02d".
std::string FormatListDate(std::uint32_t recorded_at);
std::string FormatListDuration(std::uint32_t seconds);
std::string FormatListNumber(int index);  // "%3d" of index + 1
// A duration cell read back: "h:mm:ss" (the hours may be padded) as seconds; 0 unless the text
// holds a first and a different last ':'.
std::int64_t ParseListDuration(const std::string& text);

// The sizes of the multi-file lists: "%d" with a comma before every group of three digits
// counted from the right ("1,234,567", "999", "-1,234"); read back with the commas removed, as
// strtoll reads the rest in `base` (leading blanks skipped, 0 when nothing can be read).
std::string FormatThousands(std::int64_t value);
std::int64_t ParseThousands(const std::string& text, int base = 10);

// A position in a recording as the recording editor shows it: "%02d:%02d:%02d" of hours,
// minutes and seconds ("00:05:00"); a negative position counts as 0.
std::string FormatMarkerTime(int seconds);

// One line of the free-space bar for `rate_mbps`, and the whole text for `free_kb` kilobytes.
std::string FormatFreeSpaceLine(double free_kb, int rate_mbps);
std::string FormatFreeSpace(double free_kb);

// What the DATA bar shows of one recording.
struct RecordingDetails {
  int m_index = 0;
  std::string m_title;  // UTF-8 as shown
  std::uint32_t m_recordedAt = 0;
  std::uint32_t m_duration = 0;
  std::uint32_t m_bitRate = 0;
  std::uint32_t m_peakRate = 0;
  std::uint32_t m_size = 0;  // 512-byte units
  bool m_locked = false;
};
std::string FormatDetails(const RecordingDetails& details);

// Lines end in "\r\n" in the texts above; edit controls here want "\n".
std::string ToDisplayLines(const std::string& text);
