#pragma once
// Builders shared by the reservation tests: date-times, entries and list-file images.

#include <array>
#include <cstdint>
#include <vector>

#include "byte_order.h"
#include "reserve_types.h"

inline SystemTime At(int year, int month, int day, int hour, int minute, int second = 0) {
  SystemTime t;
  t.m_year = static_cast<std::uint16_t>(year);
  t.m_month = static_cast<std::uint16_t>(month);
  t.m_day = static_cast<std::uint16_t>(day);
  t.m_hour = static_cast<std::uint16_t>(hour);
  t.m_minute = static_cast<std::uint16_t>(minute);
  t.m_second = static_cast<std::uint16_t>(second);
  return t;
}

inline SystemTime TimeOfDay(int hour, int minute) {
  return At(0, 0, 0, hour, minute);
}

// A valid generation 3/11 entry: TV 1, quality 1 with its own rates.
inline ReserveEntry OneTime(const SystemTime& start, const SystemTime& end) {
  ReserveEntry e;
  e.m_start = start;
  e.m_end = end;
  e.m_channelType = kChannelTv;
  e.m_channelNumber = 1;
  e.m_quality = 1;
  e.m_peakRate = 8;
  e.m_rateCode = 4;
  e.m_audioKbps = 192;
  e.m_resolution = 0;
  return e;
}

// A weekly entry as the dialog hands it over: times of day only, dates zero.
inline ReserveEntry Weekly(std::uint8_t days, int start_hour, int start_minute, int end_hour,
                           int end_minute) {
  ReserveEntry e = OneTime(TimeOfDay(start_hour, start_minute), TimeOfDay(end_hour, end_minute));
  e.m_weekly = days;
  return e;
}

inline ReserveEntry WithChannel(ReserveEntry e, std::int32_t type, std::int32_t number) {
  e.m_channelType = type;
  e.m_channelNumber = number;
  return e;
}

using RecordBytes = std::array<std::uint8_t, kReserveRecordSize>;

// The stored bytes of a well-formed record for slot `slot` starting on day `day` of
// December 2026 at `hour`:00 for one hour, TV channel 1.
inline RecordBytes StoredRecord(std::uint8_t slot, int day, int hour) {
  RecordBytes b{};
  b[0] = slot;
  StoreBe32(&b[36], 126);  // 2026 - 1900
  b[40] = 11;
  b[41] = static_cast<std::uint8_t>(day);
  b[42] = static_cast<std::uint8_t>(hour);
  StoreBe32(&b[44], 126);
  b[48] = 11;
  b[49] = static_cast<std::uint8_t>(day);
  b[50] = static_cast<std::uint8_t>(hour + 1);
  b[54] = 0xFF;
  b[55] = 8;
  b[56] = 4;
  b[58] = 1;
  StoreBe32(&b[64], 192);  // audio kbit/s
  return b;
}

inline RecordBytes UnusedSlot() {
  RecordBytes b{};
  b[0] = 0xFF;
  return b;
}

// A list-file image: the given records, then unused slots up to 50.
inline std::vector<std::uint8_t> ListImage(const std::vector<RecordBytes>& records) {
  std::vector<std::uint8_t> image;
  for (std::size_t slot = 0; slot < kReserveSlots; ++slot) {
    const RecordBytes b = slot < records.size() ? records[slot] : UnusedSlot();
    image.insert(image.end(), b.begin(), b.end());
  }
  return image;
}
