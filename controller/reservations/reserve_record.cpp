#include "reserve_record.h"

#include <algorithm>
#include <tuple>

#include "byte_order.h"
#include "reserve_tables.h"

namespace {

std::uint8_t ByteOf(std::int32_t value) {
  return static_cast<std::uint8_t>(value);
}

}  // namespace

ReserveRecord DecodeRecord(std::span<const std::uint8_t, kReserveRecordSize> bytes) {
  ReserveRecord r;
  r.slot = bytes[0];
  std::copy_n(bytes.begin() + 1, r.recorder_data.size(), r.recorder_data.begin());
  r.start_year = LoadBe32(bytes.data() + 36);
  r.start_month = bytes[40];
  r.start_day = bytes[41];
  r.start_hour = bytes[42];
  r.start_minute = bytes[43];
  r.end_year = LoadBe32(bytes.data() + 44);
  r.end_month = bytes[48];
  r.end_day = bytes[49];
  r.end_hour = bytes[50];
  r.end_minute = bytes[51];
  r.weekly = bytes[52];
  r.channel = bytes[53];
  r.built_marker = bytes[54];
  r.peak_rate = bytes[55];
  r.rate_code = bytes[56];
  r.byte57 = bytes[57];
  r.quality = bytes[58];
  std::copy_n(bytes.begin() + 59, r.bytes59.size(), r.bytes59.begin());
  r.audio_kbps = LoadBe32(bytes.data() + 64);
  r.resolution = bytes[68];
  std::copy_n(bytes.begin() + 69, r.bytes69.size(), r.bytes69.begin());
  return r;
}

void EncodeRecord(const ReserveRecord& r, std::span<std::uint8_t, kReserveRecordSize> bytes) {
  bytes[0] = r.slot;
  std::copy(r.recorder_data.begin(), r.recorder_data.end(), bytes.begin() + 1);
  StoreBe32(bytes.data() + 36, r.start_year);
  bytes[40] = r.start_month;
  bytes[41] = r.start_day;
  bytes[42] = r.start_hour;
  bytes[43] = r.start_minute;
  StoreBe32(bytes.data() + 44, r.end_year);
  bytes[48] = r.end_month;
  bytes[49] = r.end_day;
  bytes[50] = r.end_hour;
  bytes[51] = r.end_minute;
  bytes[52] = r.weekly;
  bytes[53] = r.channel;
  bytes[54] = r.built_marker;
  bytes[55] = r.peak_rate;
  bytes[56] = r.rate_code;
  bytes[57] = r.byte57;
  bytes[58] = r.quality;
  std::copy(r.bytes59.begin(), r.bytes59.end(), bytes.begin() + 59);
  StoreBe32(bytes.data() + 64, r.audio_kbps);
  bytes[68] = r.resolution;
  std::copy(r.bytes69.begin(), r.bytes69.end(), bytes.begin() + 69);
}

void EncodeUnusedSlot(std::span<std::uint8_t, kReserveRecordSize> bytes) {
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  bytes[0] = kUnusedSlot;
}

bool IsWellFormedRecord(const ReserveRecord& r) {
  const auto time_ok = [](std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                          std::uint8_t minute) {
    return month <= 11 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59;
  };
  return time_ok(r.start_month, r.start_day, r.start_hour, r.start_minute) &&
         time_ok(r.end_month, r.end_day, r.end_hour, r.end_minute) && (r.weekly & 0x80) == 0 &&
         r.channel < 131;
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
  ReserveRecord r;
  r.start_year = static_cast<std::uint32_t>(e.start.year) - 1900u;
  r.start_month = static_cast<std::uint8_t>(e.start.month - 1);
  r.start_day = static_cast<std::uint8_t>(e.start.day);
  r.start_hour = static_cast<std::uint8_t>(e.start.hour);
  r.start_minute = static_cast<std::uint8_t>(e.start.minute);
  r.end_year = static_cast<std::uint32_t>(e.end.year) - 1900u;
  r.end_month = static_cast<std::uint8_t>(e.end.month - 1);
  r.end_day = static_cast<std::uint8_t>(e.end.day);
  r.end_hour = static_cast<std::uint8_t>(e.end.hour);
  r.end_minute = static_cast<std::uint8_t>(e.end.minute);
  r.weekly = e.weekly;
  r.channel = EncodeChannel(e.channel_type, e.channel_number);
  r.built_marker = 0xFF;
  if (UsesQualityPresets(generation)) {
    // The preset row indexes a table of six: a quality outside 10..15 names no preset.
    const QualityPreset* preset = PresetForQuality(e.quality);
    if (preset == nullptr) return false;
    r.quality = ByteOf(e.quality - kFirstPresetQuality);
    r.peak_rate = preset->peak_rate;
    r.rate_code = preset->rate_code;
    r.audio_kbps = preset->audio_kbps;
    r.resolution = preset->resolution;
  } else {
    r.quality = ByteOf(e.quality);
    r.peak_rate = ByteOf(e.peak_rate);
    r.rate_code = ByteOf(e.rate_code);
    r.audio_kbps = e.audio_kbps;
    r.resolution = ByteOf(e.resolution);
  }
  record = r;
  return true;
}

SystemTime RecordStart(const ReserveRecord& r) {
  SystemTime t;
  t.year = static_cast<std::uint16_t>(r.start_year + 1900u);
  t.month = static_cast<std::uint16_t>(r.start_month + 1);
  t.day = r.start_day;
  t.hour = r.start_hour;
  t.minute = r.start_minute;
  return t;
}

SystemTime RecordEnd(const ReserveRecord& r) {
  SystemTime t;
  t.year = static_cast<std::uint16_t>(r.end_year + 1900u);
  t.month = static_cast<std::uint16_t>(r.end_month + 1);
  t.day = r.end_day;
  t.hour = r.end_hour;
  t.minute = r.end_minute;
  return t;
}

bool RecordToEntry(const ReserveRecord& r, int generation, ReserveEntry& entry) {
  if (!IsWellFormedRecord(r)) return false;
  ReserveEntry e;
  e.start = RecordStart(r);
  e.end = RecordEnd(r);
  e.weekly = r.weekly;
  DecodeChannel(r.channel, e.channel_type, e.channel_number);
  if (UsesQualityPresets(generation)) {
    e.quality = r.quality + kFirstPresetQuality;
  } else {
    e.quality = r.quality;
    e.peak_rate = r.peak_rate;
    e.rate_code = r.rate_code;
    e.audio_kbps = r.audio_kbps;
    e.resolution = r.resolution;
  }
  entry = e;
  return true;
}

bool RecordMatches(const ReserveRecord& r, const ReserveEntry& e, int generation) {
  const auto same_time = [](const SystemTime& a, const SystemTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute;
  };
  const std::int32_t quality =
      UsesQualityPresets(generation) ? r.quality + kFirstPresetQuality : r.quality;
  return same_time(RecordStart(r), e.start) && same_time(RecordEnd(r), e.end) &&
         r.weekly == e.weekly && quality == e.quality &&
         r.channel == EncodeChannel(e.channel_type, e.channel_number);
}

bool StartsLater(const ReserveRecord& a, const ReserveRecord& b) {
  const auto key = [](const ReserveRecord& r) {
    return std::make_tuple(static_cast<std::int32_t>(r.start_year), r.start_month, r.start_day,
                           r.start_hour, r.start_minute);
  };
  return key(a) > key(b);
}
