#pragma once
// The document's record of one recording, set from the recorder's CatalogueRecord.

#include <cstdint>
#include <string>

#include "recorder_records.h"

class CatalogueEntry {
 public:
  CatalogueEntry() = default;
  CatalogueEntry(const CatalogueEntry&) = default;
  CatalogueEntry& operator=(const CatalogueEntry&) = default;
  virtual ~CatalogueEntry() = default;

  // Back to empty: title empty, all numbers 0.
  void Clear();
  // Keeps only bit 0 of the flags.
  void Set(std::string title, std::uint32_t size, std::uint32_t duration, std::uint32_t packets,
           std::uint32_t bit_rate, std::uint32_t value_a, std::uint32_t peak_rate,
           RecorderTime recorded_at, std::uint32_t value_b, std::uint32_t flags);
  void SetFrom(const CatalogueRecord& record);

  std::string m_title;           // CP932 bytes as the recorder lists them
  std::uint32_t m_size = 0;      // 512-byte units
  std::uint32_t m_duration = 0;  // seconds
  std::uint32_t m_packets = 0;
  std::uint32_t m_bitRate = 0;   // Mbit/s
  std::uint32_t m_peakRate = 0;  // Mbit/s, 0 = constant rate
  std::uint32_t m_valueA = 0;
  RecorderTime m_recordedAt = 0;
  std::uint32_t m_valueB = 0;
  std::uint32_t m_locked = 0;  // 0 or 1
};
