/*
 * Turns one timer reservation into a JSON object and back, with the field names and ranges kept in
 * step between the two directions. Reading goes in a fixed order: the weekdays first, since they
 * decide which time forms are allowed, then the times, the channel and the numbers. The first
 * fault ends the reading with a message naming the field, and the entry is then only partly
 * filled. Checks here cover form and number ranges; whether the dates and times make sense is left
 * to the reservation rules.
 */
#include "reservation_json.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "catalogue_filter.h"
#include "reserve_display.h"
#include "reserve_tables.h"

namespace {

using Json = nlohmann::ordered_json;

// The position in this table is the bit number in m_weekly, for writing and reading alike, so the
// order must not change: "sun" is bit 0 and "sat" bit 6.
constexpr std::string_view kDayNames[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// Zero padding gives the 16 characters by which ParseDateTime recognises the full form, such as
// "2025-03-01 09:05". Seconds are not written.
std::string DateTimeText(const SystemTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", t.m_year, t.m_month, t.m_day,
                t.m_hour, t.m_minute);
  return text;
}

// from_chars stops at the first character that is no digit, so the end is compared too: "1x" fails
// there, "7" fails on its length, and a sign is not accepted for an unsigned number.
bool TwoDigits(std::string_view text, std::uint16_t& value) {
  unsigned v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || text.size() != 2) return false;
  value = static_cast<std::uint16_t>(v);
  return true;
}

// "YYYY-MM-DD HH:MM", or "HH:MM" when `time_only_allowed`. The fields are range-checked by the
// reservation rules, which report them in their own words.
bool ParseDateTime(std::string_view text, bool time_only_allowed, SystemTime& time) {
  time = SystemTime{};
  std::string_view clock = text;
  // The length alone picks the form. With 16 characters every fixed position below exists; any
  // other length is taken as a clock time if that is allowed, and must then have exactly 5.
  if (text.size() == 16) {
    unsigned year = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + 4, year);
    if (error != std::errc() || end != text.data() + 4 || text[4] != '-' || text[7] != '-' ||
        (text[10] != ' ' && text[10] != 'T') || !TwoDigits(text.substr(5, 2), time.m_month) ||
        !TwoDigits(text.substr(8, 2), time.m_day)) {
      return false;
    }
    time.m_year = static_cast<std::uint16_t>(year);
    clock = text.substr(11);
  } else if (!time_only_allowed) {
    return false;
  }
  return clock.size() == 5 && clock[2] == ':' && TwoDigits(clock.substr(0, 2), time.m_hour) &&
         TwoDigits(clock.substr(3, 2), time.m_minute);
}

// A whole number of the object into `target`; a missing optional field leaves it as it is.
template <typename T>
bool ReadNumber(const Json& json, const char* key, bool required, std::int64_t low,
                std::int64_t high, T& target, std::string& error) {
  const auto it = json.find(key);
  if (it == json.end()) {
    if (required) error = std::string("\"") + key + "\" is missing";
    return !required;
  }
  // The value must be stored as an integer, so 9.0 is refused as well as "9". The range is checked
  // on 64 bits before the cast, which could otherwise cut a large number down to a valid one.
  if (!it->is_number_integer() || it->get<std::int64_t>() < low || it->get<std::int64_t>() > high) {
    error = std::string("\"") + key + "\" must be a whole number from " + std::to_string(low) +
            " to " + std::to_string(high);
    return false;
  }
  target = static_cast<T>(it->get<std::int64_t>());
  return true;
}

}  // namespace

Json ReservationToJson(const ReserveEntry& entry, int generation, int line) {
  Json j;
  j["start"] = DateTimeText(entry.m_start);
  j["end"] = DateTimeText(entry.m_end);
  j["weekly"] = Json::array();
  for (int day = 0; day < 7; ++day) {
    // A mask of 18 has bits 1 and 4 set (2 + 16) and gives ["mon", "thu"]; a mask of 0 leaves the
    // array empty, which marks a one-time reservation.
    if ((entry.m_weekly & (1u << day)) != 0) j["weekly"].push_back(kDayNames[day]);
  }
  j["channel"] = ChannelKindText(entry.m_channelType, entry.m_channelNumber);
  j["quality"] = entry.m_quality;
  const auto choices = QualityChoices(generation);
  // A preset's name goes first; otherwise the quality is an index into the generation's choices,
  // with both ends checked. A number that fits neither is exported without a name, and the import
  // does not need one.
  if (const QualityPreset* preset = PresetForQuality(entry.m_quality)) {
    j["quality_name"] = preset->m_name;
  } else if (entry.m_quality >= 0 && static_cast<std::size_t>(entry.m_quality) < choices.size()) {
    j["quality_name"] = choices[static_cast<std::size_t>(entry.m_quality)];
  }
  if (!UsesQualityPresets(generation)) {
    j["peak_rate"] = entry.m_peakRate;
    j["rate_code"] = entry.m_rateCode;
    j["audio_kbps"] = entry.m_audioKbps;
    j["resolution"] = entry.m_resolution;
  }
  j["line"] = FormatReserveLine(line, entry);
  return j;
}

bool ReservationFromJson(const Json& json, ReserveEntry& entry, std::string& error) {
  // Starting from a fresh entry means that optional fields missing in the object keep their
  // defaults instead of values from an earlier reservation.
  entry = ReserveEntry{};
  if (!json.is_object()) {
    error = "a reservation must be a JSON object";
    return false;
  }
  const auto weekly = json.find("weekly");
  if (weekly != json.end()) {
    if (!weekly->is_array()) {
      error = "\"weekly\" must be a list of days (\"sun\" .. \"sat\")";
      return false;
    }
    for (const Json& day : *weekly) {
      bool known = false;
      for (int d = 0; d < 7; ++d) {
        // Each known day sets its bit with OR, so a day listed twice does no harm. Names must
        // match exactly: "Mon" is refused.
        if (day.is_string() && day.get<std::string>() == kDayNames[d]) {
          entry.m_weekly = static_cast<std::uint8_t>(entry.m_weekly | (1u << d));
          known = true;
        }
      }
      if (!known) {
        error = "\"weekly\" holds " + day.dump() + ", not a day (\"sun\" .. \"sat\")";
        return false;
      }
    }
  }
  const bool is_weekly = entry.m_weekly != 0;
  // Both times go through the same steps; `target` points into `entry`, so the parsed value lands
  // there directly.
  for (const auto& [key, target] :
       {std::pair{"start", &entry.m_start}, std::pair{"end", &entry.m_end}}) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string() ||
        !ParseDateTime(it->get<std::string>(), is_weekly, *target)) {
      error = std::string("\"") + key + "\" must be \"YYYY-MM-DD HH:MM\"" +
              (is_weekly ? " or \"HH:MM\"" : "");
      return false;
    }
    // A weekly reservation's dates follow from its days when it is stored.
    if (is_weekly) *target = SystemTime{0, 0, 0, 0, target->m_hour, target->m_minute, 0, 0};
  }
  const auto channel = json.find("channel");
  if (channel == json.end() || !channel->is_string()) {
    error = "\"channel\" must be \"tv:N\", \"catv:N\", \"s-video\" or \"video\"";
    return false;
  }
  int kind = 0;
  int number = 0;
  if (!ParseChannelKind(channel->get<std::string>(), kind, number, error)) return false;
  entry.m_channelType = kind;
  entry.m_channelNumber = number;
  // The && chain stops at the first bad field, so `error` describes that one. Only the quality is
  // required.
  return ReadNumber(json, "quality", true, 0, 15, entry.m_quality, error) &&
         ReadNumber(json, "peak_rate", false, 0, 255, entry.m_peakRate, error) &&
         ReadNumber(json, "rate_code", false, 0, 255, entry.m_rateCode, error) &&
         ReadNumber(json, "audio_kbps", false, 0, 0xFFFFFFFF, entry.m_audioKbps, error) &&
         ReadNumber(json, "resolution", false, 0, 255, entry.m_resolution, error);
}
