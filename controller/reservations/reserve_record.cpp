/*
 * Translates a reservation between file bytes, host record and caller's entry. DecodeRecord and
 * EncodeRecord only move bytes, so range checking is left to IsWellFormedRecord, which
 * RecordToEntry runs first. BuildRecord goes the other way and, for preset generations, takes the
 * rates from the preset table. Records hold the year less 1900, the month from 0 and a one-byte
 * channel code, while entries hold calendar values and a channel type with a number. RecordMatches
 * and StartsLater compare records for searching and sorting.
 */
#include "reserve_record.h"

#include <algorithm>
#include <tuple>

#include "byte_order.h"
#include "reserve_tables.h"

namespace {

// Keeps the low eight bits only, so 300 becomes 44; callers must pass values already in range.
std::uint8_t ByteOf(std::int32_t value) {
  return static_cast<std::uint8_t>(value);
}

}  // namespace

// The offsets are the file format and must stay in step with EncodeRecord: byte 0 is the slot, the
// 35 recorder bytes fill 1 to 35, and the start year follows at 36. Any byte values are accepted
// here.
ReserveRecord DecodeRecord(std::span<const std::uint8_t, kReserveRecordSize> bytes) {
  ReserveRecord r;
  r.m_slot = bytes[0];
  std::copy_n(bytes.begin() + 1, r.m_recorderData.size(), r.m_recorderData.begin());
  r.m_startYear = LoadBe32(bytes.data() + 36);
  r.m_startMonth = bytes[40];
  r.m_startDay = bytes[41];
  r.m_startHour = bytes[42];
  r.m_startMinute = bytes[43];
  r.m_endYear = LoadBe32(bytes.data() + 44);
  r.m_endMonth = bytes[48];
  r.m_endDay = bytes[49];
  r.m_endHour = bytes[50];
  r.m_endMinute = bytes[51];
  r.m_weekly = bytes[52];
  r.m_channel = bytes[53];
  r.m_builtMarker = bytes[54];
  r.m_peakRate = bytes[55];
  r.m_rateCode = bytes[56];
  r.m_byte57 = bytes[57];
  r.m_quality = bytes[58];
  std::copy_n(bytes.begin() + 59, r.m_bytes59.size(), r.m_bytes59.begin());
  r.m_audioKbps = LoadBe32(bytes.data() + 64);
  r.m_resolution = bytes[68];
  std::copy_n(bytes.begin() + 69, r.m_bytes69.size(), r.m_bytes69.begin());
  return r;
}

void EncodeRecord(const ReserveRecord& r, std::span<std::uint8_t, kReserveRecordSize> bytes) {
  bytes[0] = r.m_slot;
  std::copy(r.m_recorderData.begin(), r.m_recorderData.end(), bytes.begin() + 1);
  StoreBe32(bytes.data() + 36, r.m_startYear);
  bytes[40] = r.m_startMonth;
  bytes[41] = r.m_startDay;
  bytes[42] = r.m_startHour;
  bytes[43] = r.m_startMinute;
  StoreBe32(bytes.data() + 44, r.m_endYear);
  bytes[48] = r.m_endMonth;
  bytes[49] = r.m_endDay;
  bytes[50] = r.m_endHour;
  bytes[51] = r.m_endMinute;
  bytes[52] = r.m_weekly;
  bytes[53] = r.m_channel;
  bytes[54] = r.m_builtMarker;
  bytes[55] = r.m_peakRate;
  bytes[56] = r.m_rateCode;
  bytes[57] = r.m_byte57;
  bytes[58] = r.m_quality;
  std::copy(r.m_bytes59.begin(), r.m_bytes59.end(), bytes.begin() + 59);
  StoreBe32(bytes.data() + 64, r.m_audioKbps);
  bytes[68] = r.m_resolution;
  std::copy(r.m_bytes69.begin(), r.m_bytes69.end(), bytes.begin() + 69);
}

void EncodeUnusedSlot(std::span<std::uint8_t, kReserveRecordSize> bytes) {
  // The fill comes first because it would otherwise wipe out the marker in byte 0.
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  bytes[0] = kUnusedSlot;
}

// Checks each byte by itself: months run from 0 to 11, and the day is tested against 31 whatever
// the month. Bit 7 of the weekly byte must be clear. The highest channel code let through is 130,
// which is 0x82, composite video.
bool IsWellFormedRecord(const ReserveRecord& r) {
  const auto time_ok = [](std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                          std::uint8_t minute) {
    return month <= 11 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59;
  };
  return time_ok(r.m_startMonth, r.m_startDay, r.m_startHour, r.m_startMinute) &&
         time_ok(r.m_endMonth, r.m_endDay, r.m_endHour, r.m_endMinute) &&
         (r.m_weekly & 0x80) == 0 && r.m_channel < 131;
}

std::uint8_t EncodeChannel(std::int32_t type, std::int32_t number) {
  switch (type) {
    case kChannelTv:
      return ByteOf(number - 1);
    case kChannelCatv:
      return ByteOf(number + 0x40);
    case kChannelSVideo:
      return 0x81;
    case kChannelComposite:
      return 0x82;
    default:
      return 0;
  }
}

// Codes 0 to 61 are TV 1 to 62, and codes 77 to 127 are CATV 13 to 63, so 77 gives 77 - 64 = 13.
// Codes in the gaps, such as 70 or 128, fall to the last branch and do not encode back to
// themselves.
void DecodeChannel(std::uint8_t code, std::int32_t& type, std::int32_t& number) {
  if (code < 62) {
    type = kChannelTv;
    number = code + 1;
  } else if (code >= 77 && code < 128) {
    type = kChannelCatv;
    number = code - 64;
  } else if (code == 0x81) {
    type = kChannelSVideo;
    number = 0;
  } else if (code == 0x82) {
    type = kChannelComposite;
    number = 0;
  } else {
    type = kChannelCatv;
    number = 0;
  }
}

bool BuildRecord(const ReserveEntry& e, int generation, ReserveRecord& record) {
  // Filled locally and copied out at the end, so a missing preset leaves the caller's record
  // untouched. A start in March 2024 is stored as year 124 and month 2.
  ReserveRecord r;
  r.m_startYear = static_cast<std::uint32_t>(e.m_start.m_year) - 1900u;
  r.m_startMonth = static_cast<std::uint8_t>(e.m_start.m_month - 1);
  r.m_startDay = static_cast<std::uint8_t>(e.m_start.m_day);
  r.m_startHour = static_cast<std::uint8_t>(e.m_start.m_hour);
  r.m_startMinute = static_cast<std::uint8_t>(e.m_start.m_minute);
  r.m_endYear = static_cast<std::uint32_t>(e.m_end.m_year) - 1900u;
  r.m_endMonth = static_cast<std::uint8_t>(e.m_end.m_month - 1);
  r.m_endDay = static_cast<std::uint8_t>(e.m_end.m_day);
  r.m_endHour = static_cast<std::uint8_t>(e.m_end.m_hour);
  r.m_endMinute = static_cast<std::uint8_t>(e.m_end.m_minute);
  r.m_weekly = e.m_weekly;
  r.m_channel = EncodeChannel(e.m_channelType, e.m_channelNumber);
  r.m_builtMarker = 0xFF;
  if (UsesQualityPresets(generation)) {
    // The preset row indexes a table of six: a quality outside 10..15 names no preset.
    const QualityPreset* preset = PresetForQuality(e.m_quality);
    if (preset == nullptr) return false;
    // Stored as the preset row: quality 12 becomes 2, and reading adds the 10 back.
    r.m_quality = ByteOf(e.m_quality - kFirstPresetQuality);
    r.m_peakRate = preset->m_peakRate;
    r.m_rateCode = preset->m_rateCode;
    r.m_audioKbps = preset->m_audioKbps;
    r.m_resolution = preset->m_resolution;
  } else {
    r.m_quality = ByteOf(e.m_quality);
    r.m_peakRate = ByteOf(e.m_peakRate);
    r.m_rateCode = ByteOf(e.m_rateCode);
    r.m_audioKbps = e.m_audioKbps;
    r.m_resolution = ByteOf(e.m_resolution);
  }
  record = r;
  return true;
}

SystemTime RecordStart(const ReserveRecord& r) {
  SystemTime t;
  // Undoes the offsets of BuildRecord: 124 gives 2024, and month 2 gives 3.
  t.m_year = static_cast<std::uint16_t>(r.m_startYear + 1900u);
  t.m_month = static_cast<std::uint16_t>(r.m_startMonth + 1);
  t.m_day = r.m_startDay;
  t.m_hour = r.m_startHour;
  t.m_minute = r.m_startMinute;
  return t;
}

SystemTime RecordEnd(const ReserveRecord& r) {
  SystemTime t;
  t.m_year = static_cast<std::uint16_t>(r.m_endYear + 1900u);
  t.m_month = static_cast<std::uint16_t>(r.m_endMonth + 1);
  t.m_day = r.m_endDay;
  t.m_hour = r.m_endHour;
  t.m_minute = r.m_endMinute;
  return t;
}

bool RecordToEntry(const ReserveRecord& r, int generation, ReserveEntry& entry) {
  if (!IsWellFormedRecord(r)) return false;
  ReserveEntry e;
  e.m_start = RecordStart(r);
  e.m_end = RecordEnd(r);
  e.m_weekly = r.m_weekly;
  DecodeChannel(r.m_channel, e.m_channelType, e.m_channelNumber);
  // For preset generations the rate, audio and resolution fields keep the defaults of
  // ReserveEntry; the quality alone identifies them.
  if (UsesQualityPresets(generation)) {
    e.m_quality = r.m_quality + kFirstPresetQuality;
  } else {
    e.m_quality = r.m_quality;
    e.m_peakRate = r.m_peakRate;
    e.m_rateCode = r.m_rateCode;
    e.m_audioKbps = r.m_audioKbps;
    e.m_resolution = r.m_resolution;
  }
  entry = e;
  return true;
}

// Converts the record's times and quality to entry form, but compares channels as codes by
// encoding the entry's channel. With presets, a stored quality of 2 therefore matches an entry
// quality of 12.
bool RecordMatches(const ReserveRecord& r, const ReserveEntry& e, int generation) {
  const auto same_time = [](const SystemTime& a, const SystemTime& b) {
    return a.m_year == b.m_year && a.m_month == b.m_month && a.m_day == b.m_day &&
           a.m_hour == b.m_hour && a.m_minute == b.m_minute;
  };
  const std::int32_t quality =
      UsesQualityPresets(generation) ? r.m_quality + kFirstPresetQuality : r.m_quality;
  return same_time(RecordStart(r), e.m_start) && same_time(RecordEnd(r), e.m_end) &&
         r.m_weekly == e.m_weekly && quality == e.m_quality &&
         r.m_channel == EncodeChannel(e.m_channelType, e.m_channelNumber);
}

// Tuples compare field by field from the year down, so a later month outweighs any day or hour.
// Equal starts give false, which keeps the insertion sort stable. The year is compared as signed:
// a stored 0xFFFFFFFF counts as -1, or 1899, and sorts before 1900.
bool StartsLater(const ReserveRecord& a, const ReserveRecord& b) {
  const auto key = [](const ReserveRecord& r) {
    return std::make_tuple(static_cast<std::int32_t>(r.m_startYear), r.m_startMonth, r.m_startDay,
                           r.m_startHour, r.m_startMinute);
  };
  return key(a) > key(b);
}
