/*
 * Converts the recorder's fixed-size records between raw bytes and host-order fields, and does the
 * arithmetic for sizes and dates. The conversions keep no state and check no lengths, so a caller
 * must pass buffers of the full record size. Byte order differs between records, and within the
 * reply header, so each conversion picks its own load or store. The reading and writing halves of
 * a record must keep the same offsets.
 */
#include "recorder_records.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "mpeg_codes.h"

CommandBlock CommandBlock::Make(std::uint8_t code, std::uint8_t sub, std::uint16_t word,
                                std::uint32_t dword, std::string_view name) {
  // The array starts as zeros, which pads a short name and fills bytes 40 to 63.
  CommandBlock block;
  block.m_bytes[0] = code;
  block.m_bytes[1] = sub;
  StoreLe16(&block.m_bytes[2], word);
  StoreLe32(&block.m_bytes[4], dword);
  // The name is an identifier the recorder compares byte for byte: it is copied as it stands,
  // cut at the field's 32 bytes.
  if (!name.empty()) {
    std::memcpy(&block.m_bytes[8], name.data(), std::min(name.size(), kCommandNameSize));
  }
  return block;
}

ReplyHeader ReplyHeader::FromBytes(const std::uint8_t* bytes256) {
  ReplyHeader header;
  // Word 0 alone is little-endian: the bytes 00 00 01 00 mean 65,536 here but 256 in a later word.
  header.m_words[0] = LoadLe32(bytes256);
  for (std::size_t i = 1; i < header.m_words.size(); ++i)
    header.m_words[i] = LoadBe32(bytes256 + 4 * i);
  return header;
}

// The offsets must match ToBytes. m_valueA and m_valueB are carried so that a record read and
// written back keeps them unchanged.
CatalogueRecord CatalogueRecord::FromBytes(const std::uint8_t* bytes64) {
  CatalogueRecord record;
  std::memcpy(record.m_title.data(), bytes64, record.m_title.size());
  record.m_duration = LoadLe32(bytes64 + 32);
  record.m_packets = static_cast<std::int32_t>(LoadLe32(bytes64 + 36));
  record.m_bitRate = LoadLe32(bytes64 + 40);
  record.m_valueA = LoadLe32(bytes64 + 44);
  record.m_peakRate = LoadLe32(bytes64 + 48);
  record.m_recordedAt = LoadLe32(bytes64 + 52);
  record.m_valueB = LoadLe32(bytes64 + 56);
  record.m_flags = LoadLe32(bytes64 + 60);
  return record;
}

void CatalogueRecord::ToBytes(std::uint8_t* bytes64) const {
  std::memcpy(bytes64, m_title.data(), m_title.size());
  StoreLe32(bytes64 + 32, m_duration);
  StoreLe32(bytes64 + 36, static_cast<std::uint32_t>(m_packets));
  StoreLe32(bytes64 + 40, m_bitRate);
  StoreLe32(bytes64 + 44, m_valueA);
  StoreLe32(bytes64 + 48, m_peakRate);
  StoreLe32(bytes64 + 52, m_recordedAt);
  StoreLe32(bytes64 + 56, m_valueB);
  StoreLe32(bytes64 + 60, m_flags);
}

// The view points into this record, so it must not outlive the record or be kept across a change
// of m_title.
std::string_view CatalogueRecord::Title() const {
  const auto* end = std::find(m_title.begin(), m_title.end(), '\0');
  return std::string_view(m_title.data(), static_cast<std::size_t>(end - m_title.begin()));
}

std::uint32_t CatalogueRecord::SizeUnits() const {
  // The packet count is kept as the recorder's unsigned field for the size.
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(m_packets)) * kTsPacketSize;
  // Rounds up: 3 packets are 564 bytes, and (564 + 511) / 512 gives 2 units.
  return static_cast<std::uint32_t>((bytes + 511) / 512);
}

namespace {

constexpr bool IsLeap(int year) {
  return year % 4 == 0;
}  // exact for 1901..2099
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

// For 951,782,400 seconds days is 11,016: seven cycles lead to 1998 with 789 days left. Taking off
// 1998 and 1999 leaves 59 in leap year 2000, January leaves 28, and the result is 29 February.
RecorderDateTime RecorderTimeToDate(RecorderTime seconds) {
  RecorderDateTime date;
  std::uint32_t days = seconds / 86400;
  const std::uint32_t in_day = seconds % 86400;
  date.m_hour = static_cast<int>(in_day / 3600);
  date.m_minute = static_cast<int>(in_day % 3600 / 60);
  date.m_second = static_cast<int>(in_day % 60);
  // Four-year cycles of 1,461 days (126,230,400 s) starting with 1970, 1971, 1972 (leap), 1973.
  int year = 1970 + 4 * static_cast<int>(days / 1461);
  days %= 1461;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t length = IsLeap(year) ? 366 : 365;
    if (days < length) break;
    days -= length;
    ++year;
  }
  date.m_year = year;
  int month = 0;
  // Stopping at index 11 leaves the remaining days to December and keeps the index inside the
  // table.
  while (month < 11) {
    const std::uint32_t length = kMonthDays[month] + (month == 1 && IsLeap(year) ? 1 : 0);
    if (days < length) break;
    days -= length;
    ++month;
  }
  date.m_month = month + 1;
  date.m_day = static_cast<int>(days) + 1;
  return date;
}

RecorderTime DateToRecorderTime(const RecorderDateTime& date) {
  std::int64_t day_of_year = date.m_day - 1;
  // The limit of 12 keeps a month number that is too large from reading past the table.
  for (int m = 0; m < date.m_month - 1 && m < 12; ++m) {
    day_of_year += kMonthDays[m] + (m == 1 && IsLeap(date.m_year) ? 1 : 0);
  }
  // Days are counted from 1900-01-01, with one leap day for every fourth year already completed.
  // 1970-01-01 gives 25,550 + 17 = 25,567 days, which is exactly the 2,208,988,800 seconds
  // subtracted below.
  const std::int64_t days =
      day_of_year + 365 * static_cast<std::int64_t>(date.m_year - 1900) + (date.m_year - 1901) / 4;
  const std::int64_t total =
      date.m_second + 60 * (date.m_minute + 60 * (date.m_hour + 24 * days)) - 2208988800LL;
  // A time before 1970 wraps: one second earlier gives 4,294,967,295.
  return static_cast<RecorderTime>(static_cast<std::uint64_t>(total));
}

void MarkerBlock::ToWords(std::uint32_t* words128) const {
  for (std::size_t i = 0; i < kMarkerWords; ++i) words128[i] = LoadBe32(&m_bytes[4 * i]);
}

MarkerBlock MarkerBlock::FromWords(const std::uint32_t* words128) {
  MarkerBlock block;
  for (std::size_t i = 0; i < kMarkerWords; ++i) StoreBe32(&block.m_bytes[4 * i], words128[i]);
  return block;
}

void MarkerBlock::ClearedWords(std::uint32_t* words128) {
  // All words are first marked unused, then the fixed ones are set. Word 0 counts one marker and
  // word 7 places it at 0; word 3 keeps its ones.
  for (std::size_t i = 0; i < kMarkerWords; ++i) words128[i] = 0xFFFFFFFFu;
  words128[0] = 1;
  words128[1] = 0;
  words128[2] = 0;
  words128[4] = 0;
  words128[5] = 0;
  words128[6] = 0;
  words128[7] = 0;
}
