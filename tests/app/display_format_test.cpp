/*
 * Compares the texts for sizes, durations, grouped numbers, remaining times, dates, free space and
 * recording details with literal strings, many of them in tables that print the failing input.
 * Where a parser or a reverse conversion exists, values also go back through it. At() builds its
 * dates with DateToSeconds, so the list-date and details tests depend on that conversion; two
 * tests tie it and SecondsToDate to known instants.
 */
#include "display_format.h"

#include <gtest/gtest.h>

namespace {

// Seconds of a local date in the recorder's calendar, through the reverse conversion.
std::uint32_t At(int year, int day_of_year, int h, int m, int s) {
  // Month and day of month are not set, because DateToSeconds works from the year and the
  // zero-based day of year. At(1972, 59, 0, 0, 0) is the day after 31 + 28 days, so 29 February.
  BrokenDownDate date;
  date.m_years = year - 1900;
  date.m_dayOfYear = day_of_year;
  date.m_hours = h;
  date.m_minutes = m;
  date.m_seconds = s;
  return DateToSeconds(date);
}

TEST(DisplayFormat, SizeThresholdsAreDecimalAndDivisorsBinary) {
  // The unit changes at 1000 but the division is by 1024, so 1000 KB reads 0.98 MB. The decimals
  // are chosen before rounding: 10239 KB is 9.999 MB and keeps two, as 10.00, while 10240 KB shows
  // one.
  struct Case {
    double m_kb;
    const char* m_text;
  } cases[] = {
      {0, "     0 KB"},
      {999, "   999 KB"},
      {1000, "  0.98 MB"},
      {10239, " 10.00 MB"},
      {10240, "  10.0 MB"},
      {1024 * 99.9, "  99.9 MB"},
      {1024 * 100, "   100 MB"},
      {1024 * 999, "   999 MB"},
      {1024 * 1000, "  0.98 GB"},
      {1048576, "  1.00 GB"},
      {1048576 * 10.0, "  10.0 GB"},
      {1048576 * 250.0, "   250 GB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatSize(c.m_kb), c.m_text) << c.m_kb;
  }
}

TEST(DisplayFormat, Durations) {
  EXPECT_EQ(FormatDuration(0), "0秒");
  EXPECT_EQ(FormatDuration(59), "59秒");
  EXPECT_EQ(FormatDuration(60), "1分 00秒");
  EXPECT_EQ(FormatDuration(3599), "59分 59秒");
  EXPECT_EQ(FormatDuration(3600), "1時間 00分 00秒");
  EXPECT_EQ(FormatDuration(3725), "1時間 02分 05秒");
  EXPECT_EQ(FormatListDuration(3725), "  1:02:05");
  EXPECT_EQ(FormatListDuration(0), "  0:00:00");
  // Hours are padded with blanks to three places and grow past that instead of being cut.
  EXPECT_EQ(FormatListDuration(1000 * 3600), "1000:00:00");
  EXPECT_EQ(FormatMarkerTime(0), "00:00:00");
  EXPECT_EQ(FormatMarkerTime(3601), "01:00:01");
  EXPECT_EQ(FormatMarkerTime(118), "00:01:58");
  EXPECT_EQ(FormatMarkerTime(-1), "00:00:00");
}

TEST(DisplayFormat, ThousandsBothWays) {
  struct Case {
    std::int64_t m_value;
    const char* m_text;
  };
  // The sign stays out of the grouping, so six digits below zero give "-123,456" with no comma
  // after the minus.
  const Case cases[] = {{0, "0"},
                        {999, "999"},
                        {1000, "1,000"},
                        {1234, "1,234"},
                        {123456, "123,456"},
                        {1234567, "1,234,567"},
                        {-1, "-1"},
                        {-1234, "-1,234"},
                        {-123456, "-123,456"},
                        {2147483647, "2,147,483,647"}};
  for (const Case& c : cases) {
    EXPECT_EQ(FormatThousands(c.m_value), c.m_text) << c.m_value;
    EXPECT_EQ(ParseThousands(c.m_text), c.m_value) << c.m_text;
  }
  // Commas anywhere go; the rest reads as strtoll reads it.
  EXPECT_EQ(ParseThousands("1,2,3"), 123);
  EXPECT_EQ(ParseThousands("  12"), 12);
  EXPECT_EQ(ParseThousands("12 KB"), 12);
  EXPECT_EQ(ParseThousands(""), 0);
  EXPECT_EQ(ParseThousands("x1"), 0);
  EXPECT_EQ(ParseThousands("ff", 16), 255);
}

TEST(DisplayFormat, ListDurationsReadBack) {
  struct Case {
    const char* m_text;
    std::int64_t m_seconds;
  };
  // Two colons are needed: "1:05" gives 0, not 65. An empty middle part counts as zero, so "1::5"
  // is 3600 + 5.
  const Case cases[] = {
      {"25:00:00", 90000}, {"  1:02:05", 3725}, {"  0:00:00", 0}, {"1000:00:00", 3600000},
      {"1:2:3", 3723},     {"1:05", 0},         {"", 0},          {"12", 0},
      {"1::5", 3605}};
  for (const Case& c : cases) {
    EXPECT_EQ(ParseListDuration(c.m_text), c.m_seconds) << c.m_text;
  }
  for (std::uint32_t seconds : {0u, 59u, 3725u, 90000u, 359999u}) {
    EXPECT_EQ(ParseListDuration(FormatListDuration(seconds)), seconds);
  }
}

TEST(DisplayFormat, RemainingTimes) {
  struct Case {
    std::int64_t m_seconds;
    const char* m_text;
  } cases[] = {
      {0, " 0秒"},
      {20, "20秒"},
      {59, "59秒"},
      {60, " 1分00秒"},
      {95, " 1分35秒"},
      {1799, "29分59秒"},
      {1800, "30分"},
      {1830, "30分"},
      {3599, "59分"},
      {3600, " 1時間00分"},
      {3725, " 1時間02分"},
      {36000, "10時間00分"},
      {360000, "100時間00分"},
      {-5, " 0秒"},
  };
  // Detail falls as the time grows: seconds are shown below 1800, whole minutes up to an hour,
  // then hours and minutes. The rest is cut, not rounded, so 3599 gives 59 minutes.
  for (const Case& c : cases) {
    EXPECT_EQ(FormatRemainingTime(c.m_seconds), c.m_text) << c.m_seconds;
  }
}

TEST(DisplayFormat, SecondsToDateAtTheEpochAndTheFirstLeapDay) {
  const BrokenDownDate epoch = SecondsToDate(0);
  EXPECT_EQ(epoch.m_years, 70);
  EXPECT_EQ(epoch.m_month, 0);
  EXPECT_EQ(epoch.m_dayOfMonth, 1);
  EXPECT_EQ(epoch.m_hours, 0);
  EXPECT_EQ(epoch.m_minutes, 0);
  EXPECT_EQ(epoch.m_seconds, 0);
  EXPECT_EQ(epoch.m_dayOfWeek, 4);  // a Thursday
  EXPECT_EQ(epoch.m_dayOfYear, 0);

  // This is 789 days of 86400 seconds: two years of 365, then 59. As 789 mod 7 is 5, the weekday
  // moves from Thursday to Tuesday.
  const BrokenDownDate leap = SecondsToDate(68169600);
  EXPECT_EQ(leap.m_years, 72);
  EXPECT_EQ(leap.m_month, 1);
  EXPECT_EQ(leap.m_dayOfMonth, 29);
  EXPECT_EQ(leap.m_dayOfYear, 59);
  EXPECT_EQ(leap.m_dayOfWeek, 2);  // 1972-02-29 was a Tuesday
}

TEST(DisplayFormat, DateToSecondsInvertsSecondsToDate) {
  // The last value lies above 2^31 - 1, so the conversions must not pass through a signed 32-bit
  // number.
  for (std::uint32_t t : {0u, 68169600u, 951782400u /* 2000-02-29 */, 1234567890u, 4102444799u}) {
    EXPECT_EQ(DateToSeconds(SecondsToDate(t)), t) << t;
  }
  EXPECT_EQ(At(1970, 0, 0, 0, 0), 0u);
  EXPECT_EQ(At(1972, 59, 0, 0, 0), 68169600u);
  // 2024-12-31 is day 365 of a leap year and a Tuesday.
  const BrokenDownDate last = SecondsToDate(At(2024, 365, 12, 0, 0));
  EXPECT_EQ(last.m_month, 11);
  EXPECT_EQ(last.m_dayOfMonth, 31);
  EXPECT_EQ(last.m_dayOfWeek, 2);
}

TEST(DisplayFormat, ListDatesRoundToTheMinuteWithCarry) {
  // 31 December 2006 (day 364 of a common year).
  EXPECT_EQ(FormatListDate(At(2006, 364, 23, 59, 40)), "01/01 00:00");
  // Half a minute is the limit: 29 seconds are dropped, 30 carry into the hour.
  EXPECT_EQ(FormatListDate(At(2006, 364, 12, 59, 29)), "12/31 12:59");
  EXPECT_EQ(FormatListDate(At(2006, 364, 12, 59, 30)), "12/31 13:00");
  EXPECT_EQ(FormatListDate(0xFFFFFFFFu).size(), 11u);  // no wrap to 1970
}

TEST(DisplayFormat, FreeSpaceLines) {
  // At 4M an hour takes 1800000 KB, so 30000 KB are one minute.
  EXPECT_EQ(FormatFreeSpaceLine(1800000, 4), "      4M: 約  1時間");
  EXPECT_EQ(FormatFreeSpaceLine(2700000, 4), "      4M: 約  1時間30分");
  EXPECT_EQ(FormatFreeSpaceLine(0, 8), "      8M: 約  0分");
  EXPECT_EQ(FormatFreeSpaceLine(2700000 * 10.0, 4),
            "      4M: 約 15時間");  // 9 hours and more: whole hours
  EXPECT_EQ(FormatFreeSpaceLine(1800000 + 14 * 30000, 4),
            "      4M: 約  1時間");  // 14 minutes shown as none
  EXPECT_EQ(
      FormatFreeSpace(0),
      "              0 KB\r\n\r\n      4M: 約  0分\r\n      6M: 約  0分\r\n      8M: 約  0分\r\n");
}

TEST(DisplayFormat, DetailsText) {
  RecordingDetails d;
  d.m_index = 2;
  d.m_title = "01ch ニュース";
  // The details keep the seconds, so this stays 31 December, where FormatListDate rounds it into
  // January.
  d.m_recordedAt = At(2006, 364, 23, 59, 40);
  d.m_duration = 3725;
  d.m_bitRate = 6;
  // A peak of 0 selects the CBR form; the 9 set later selects VBR with both rates.
  d.m_peakRate = 0;
  // Counted in halves of a KB: 2000 are 1000 KB, hence the 0.98 MB below.
  d.m_size = 2000;
  EXPECT_EQ(
      FormatDetails(d),
      "No.   3\r\nTitle : 01ch ニュース\r\nDate : 06/12/31 23:59:40\r\nTime : 1時間 02分 05秒\r\n"
      "Bitrate : CBR 6 (M)\r\nFileSize :   0.98 MB\r\nLock :           ");
  d.m_peakRate = 9;
  d.m_locked = true;
  const std::string text = FormatDetails(d);
  EXPECT_NE(text.find("Bitrate : VBR 6 / 9 (M)"), std::string::npos);
  EXPECT_NE(text.find("Lock :     Locked"), std::string::npos);
}

}  // namespace
