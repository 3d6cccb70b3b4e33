#pragma once
// The one-line text form of a reservation in the reservation list (UTF-8). The columns line up
// in a fixed-pitch face where a full-width character is two half-width ones wide.

#include <string>

#include "reserve_types.h"

// The number in decimal with full-width characters: "0".."9" to "０".."９", "-" to "－",
// "a".."f" to "ａ".."ｆ"; any other character is dropped.
std::string FullWidthDigits(long long number);

std::string ChannelText(const ReserveEntry& entry);
std::string QualityText(std::int32_t quality);
std::string WeeklyText(std::uint8_t weekly);

// " %2d   %02d/%02d/%02d   %02d:%02d    %02d:%02d   %s   %s   %s": the 1-based line number,
// start year - 2000, month, day, start and end times, then channel, quality and weekly texts.
std::string FormatReserveLine(int lineNumber, const ReserveEntry& entry);
