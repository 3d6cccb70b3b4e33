/*
 * Turns a reservation into one line of UTF-8 text for a fixed-pitch list. FormatReserveLine()
 * joins the pieces from the other functions, which pad with full-width characters so that the
 * columns stay aligned.
 */
#include "reserve_display.h"

#include <cstdio>
#include <string_view>

std::string FullWidthDigits(long long number) {
  const std::string decimal = std::to_string(number);
  std::string out;
  // Each converted character takes three bytes, so this is enough for the whole result.
  out.reserve(decimal.size() * 3);
  for (const char c : decimal) {
    // U+FF10..U+FF19 (digits), U+FF0D (hyphen-minus), U+FF41..U+FF46 (a..f): EF BC/BD xx.
    if (c >= '0' && c <= '9') {
      // The last byte is counted up from the one for zero: 7 gives EF BC 97.
      out += "\xEF\xBC";
      out += static_cast<char>(0x90 + (c - '0'));
    } else if (c == '-') {
      out += "\xEF\xBC\x8D";
    } else if (c >= 'a' && c <= 'f') {
      out += "\xEF\xBD";
      out += static_cast<char>(0x81 + (c - 'a'));
    }
  }
  return out;
}

std::string ChannelText(const ReserveEntry& entry) {
  switch (entry.m_channelType) {
    case kChannelTv:
      // Padding brings one- and two-digit channels to three full-width characters: two spaces
      // before 8, one before 12.
      return (entry.m_channelNumber >= 10 ? "　" : "　　") + FullWidthDigits(entry.m_channelNumber);
    case kChannelCatv:
      return "Ｃ" + FullWidthDigits(entry.m_channelNumber);
    case kChannelSVideo:
      return "Ｓ端子";
    case kChannelComposite:
      return "ビデオ";
    default:
      return "　　　";
  }
}

std::string QualityText(std::int32_t quality) {
  switch (quality) {
    case 0:
      return "長時間　";
    case 1:
      return "標　準　";
    case 2:
      return "高画質　";
    case 3:
      return "カスタム";
    default:  // the presets of generations 1 and 2 included
      return "　　　　";
  }
}

std::string WeeklyText(std::uint8_t weekly) {
  static constexpr std::string_view kDays[7] = {"日", "月", "火", "水", "木", "金", "土"};
  std::string out;
  for (int day = 0; day < 7; ++day) {
    // Bit 0 is Sunday and bit 6 Saturday. 0x41 shows 日, five dashes and 土, so the width stays at
    // seven characters.
    out += (weekly & (1u << day)) != 0 ? kDays[day] : std::string_view("－");
  }
  return out;
}

std::string FormatReserveLine(int lineNumber, const ReserveEntry& entry) {
  static constexpr const char* kFormat =
      " %2d   %02d/%02d/%02d   %02d:%02d    %02d:%02d   %s   %s   %s";
  const std::string channel = ChannelText(entry);
  const std::string quality = QualityText(entry.m_quality);
  const std::string weekly = WeeklyText(entry.m_weekly);
  const auto print = [&](char* out, std::size_t size) {
    return std::snprintf(out, size, kFormat, lineNumber, entry.m_start.m_year - 2000,
                         entry.m_start.m_month, entry.m_start.m_day, entry.m_start.m_hour,
                         entry.m_start.m_minute, entry.m_end.m_hour, entry.m_end.m_minute,
                         channel.c_str(), quality.c_str(), weekly.c_str());
  };
  // The first pass only measures. snprintf leaves the terminating NUL out of its count, so the
  // buffer gets one byte more, which the final resize removes.
  const int n = print(nullptr, 0);
  if (n < 0) return {};
  std::string line(static_cast<std::size_t>(n) + 1, '\0');
  print(line.data(), line.size());
  line.resize(static_cast<std::size_t>(n));
  return line;
}
