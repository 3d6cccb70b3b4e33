/*
 * Turns the search words of the command line into conditions and applies them to the catalogue.
 * The channel and date parsers check their text and give numbers; ChannelPrefix turns a channel
 * into the bytes its titles begin with, and SelectRecordings tests each entry against whatever
 * conditions are set. The channel functions share one table, whose row index is the kind number,
 * so parsing, printing and prefix stay in step.
 */
#include "catalogue_filter.h"

#include <charconv>
#include <cstdio>
#include <iterator>

#include "cp932.h"

namespace {

// The whole text must be a number: "12x", " 12" and "+12" fail, as does a value too large for int.
// A minus sign is read, so callers check the range. After a failure value may already be changed,
// as "12x" stores 12 before the end test fails.
bool ParseNumber(std::string_view text, int& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

struct ChannelKind {
  std::string_view m_name;
  const char* m_format;  // nullptr: a fixed prefix
  std::string_view m_prefix;
  int m_lowest;
  int m_highest;
};

// The row index is the kind given to callers, so the order must stay and new kinds go at the end.
// A row with a format takes a number within its limits; a row without one uses its fixed prefix.
constexpr ChannelKind kChannelKinds[] = {
    {"tv", "%02dch", {}, 1, 62},
    {"catv", "C%02d-", {}, 13, 63},
    {"s-video", nullptr, "in-S", 0, 0},
    {"video", nullptr, "in-V", 0, 0},
};

bool IsLeapYear(int year) {
  return year % 4 == 0;  // exact for the recorder's years 1970..2099
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

}  // namespace

bool ParseChannelKind(std::string_view text, int& kind, int& number, std::string& error) {
  const auto colon = text.find(':');
  // Without a colon, find gives npos and substr takes the whole text as the name.
  const std::string_view name = text.substr(0, colon);
  for (std::size_t i = 0; i < std::size(kChannelKinds); ++i) {
    const ChannelKind& k = kChannelKinds[i];
    if (k.m_name != name) continue;
    kind = static_cast<int>(i);
    number = 0;
    if (k.m_format == nullptr) {
      // A fixed input is complete without a colon; "video:1" and even "video:" are refused.
      if (colon == std::string_view::npos) return true;
      error = "channel kind " + std::string(name) + " takes no number";
      return false;
    }
    // The tests run left to right, so the number is compared with the limits only once it has been
    // parsed. "tv:62" passes; "tv:63", "tv:" and plain "tv" get the message with the range.
    if (colon == std::string_view::npos || !ParseNumber(text.substr(colon + 1), number) ||
        number < k.m_lowest || number > k.m_highest) {
      error = "channel " + std::string(text) + ": " + std::string(name) + " needs a number from " +
              std::to_string(k.m_lowest) + " to " + std::to_string(k.m_highest) + " (" +
              std::string(name) + ":N)";
      return false;
    }
    return true;
  }
  error = "unknown channel kind \"" + std::string(name) + "\" (tv:N, catv:N, s-video, video)";
  return false;
}

std::string ChannelKindText(int kind, int number) {
  if (kind < 0 || kind >= static_cast<int>(std::size(kChannelKinds))) {
    return "kind-" + std::to_string(kind);
  }
  const ChannelKind& k = kChannelKinds[kind];
  std::string text(k.m_name);
  if (k.m_format != nullptr) {
    text += ':';
    text += std::to_string(number);
  }
  return text;
}

std::string ChannelPrefix(int kind, int number) {
  if (kind < 0 || kind >= static_cast<int>(std::size(kChannelKinds))) return {};
  const ChannelKind& k = kChannelKinds[kind];
  if (k.m_format == nullptr) return std::string(k.m_prefix);
  char text[16];
  // Numbers within the table's limits give exactly four bytes: tv 7 gives "07ch", catv 13 gives
  // "C13-". The width pads but does not cut, so a larger number would give a longer prefix that
  // matches no title.
  std::snprintf(text, sizeof text, k.m_format, number);
  return text;
}

bool ParseRecordingDate(std::string_view text, bool end_of_day, RecorderTime& time,
                        std::string& error) {
  // Set before parsing so that each early return carries it. It stays set on success too, so
  // callers must go by the return value.
  error = "bad date \"" + std::string(text) + "\" (YYYY-MM-DD or YYYY-MM-DD HH:MM[:SS])";
  RecorderDateTime date;
  if (text.size() < 10 || text[4] != '-' || text[7] != '-' ||
      !ParseNumber(text.substr(0, 4), date.m_year) ||
      !ParseNumber(text.substr(5, 2), date.m_month) ||
      !ParseNumber(text.substr(8, 2), date.m_day)) {
    return false;
  }
  // The month is checked before DaysInMonth uses it as an array index.
  if (date.m_year < 1970 || date.m_year > 2099 || date.m_month < 1 || date.m_month > 12 ||
      date.m_day < 1 || date.m_day > DaysInMonth(date.m_year, date.m_month)) {
    return false;
  }
  const std::string_view clock = text.substr(10);
  if (clock.empty()) {
    time = DateToRecorderTime(date);
    // The upper limit of a search is exclusive, so a closing date moves on by one day of 86400
    // seconds: 2024-03-31 gives the start of 1 April. A text with a clock time ignores end_of_day.
    if (end_of_day) time += 86400;
    return true;
  }
  // The length counts the separator: 6 for " HH:MM", 9 for " HH:MM:SS". It is tested before
  // clock[3] is read.
  if ((clock[0] != ' ' && clock[0] != 'T') || (clock.size() != 6 && clock.size() != 9) ||
      clock[3] != ':' || !ParseNumber(clock.substr(1, 2), date.m_hour) ||
      !ParseNumber(clock.substr(4, 2), date.m_minute) || date.m_hour > 23 || date.m_minute > 59) {
    return false;
  }
  if (clock.size() == 9 &&
      (clock[6] != ':' || !ParseNumber(clock.substr(7, 2), date.m_second) || date.m_second > 59)) {
    return false;
  }
  time = DateToRecorderTime(date);
  return true;
}

std::vector<std::size_t> SelectRecordings(const std::vector<CatalogueEntry>& catalogue,
                                          const CatalogueConditions& conditions) {
  std::vector<std::size_t> chosen;
  // Both date limits together count as one condition, so with m_any a recording must still lie
  // between them to meet it. An absent limit is replaced by the end of the number range.
  const bool by_date = conditions.m_from.has_value() || conditions.m_to.has_value();
  const RecorderTime from = conditions.m_from.value_or(0);
  const RecorderTime to = conditions.m_to.value_or(0xFFFFFFFFu);
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    const CatalogueEntry& entry = catalogue[i];
    if (conditions.m_all) {
      chosen.push_back(i);
      continue;
    }
    int applied = 0;
    int met = 0;
    if (by_date) {
      ++applied;
      if (from <= entry.m_recordedAt && entry.m_recordedAt < to) ++met;
    }
    if (conditions.m_channelPrefix) {
      ++applied;
      // compare stops at the end of a short title, which then simply does not match.
      if (entry.m_title.compare(0, 4, *conditions.m_channelPrefix) == 0) ++met;
    }
    if (conditions.m_titleText) {
      ++applied;
      if (Cp932Find(entry.m_title, *conditions.m_titleText) != std::string_view::npos) ++met;
    }
    // With no condition set nothing is chosen; taking everything needs m_all. When the date fits
    // but the channel does not, applied is 2 and met is 1: m_any takes the recording, otherwise it
    // is left out.
    if (applied > 0 && (conditions.m_any ? met > 0 : met == applied)) chosen.push_back(i);
  }
  return chosen;
}
