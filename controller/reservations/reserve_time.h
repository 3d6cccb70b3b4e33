#pragma once
// Calendar arithmetic for reservations: local date-times with minute resolution, compared and
// subtracted as whole minutes (one day = 1440 minutes).

#include <cstdint>

#include "reserve_types.h"

bool IsLeapYear(int year);
// Days in a month (1..12) of the proleptic Gregorian calendar; 0 for a month out of range.
int DaysInMonth(int year, int month);
// True when year/month/day is a calendar date.
bool IsCalendarDate(int year, int month, int day);
// True when the date and the hour and minute form a date-time (years 100..9999, as a
// date-time value of the platform accepts).
bool IsValidDateTime(const SystemTime& time);

// Days since 1970-01-01 of a calendar date (the date need not be valid: days and months are
// counted on from the month's start).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
// Day of week of a date, 0 Sunday .. 6 Saturday.
int DayOfWeek(int year, int month, int day);
// The date `days` after the given one (time of day kept, m_dayOfWeek refreshed).
SystemTime AddDays(const SystemTime& date, int days);

// Minutes since 1970-01-01 00:00 of a date-time; 0 for fields that form no date-time, so that
// unreadable entries compare as the all-zero entry does.
std::int64_t ToMinutes(const SystemTime& time);

// A date-time with only year, month, day, hour and minute kept.
SystemTime TruncateToMinute(const SystemTime& time);
