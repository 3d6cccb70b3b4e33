/*
 * Fills the document's entry for a recording from the recorder's catalogue record. SetFrom unpacks
 * the record and goes through Set, so both ways in reduce the flags alike.
 */
#include "catalogue_entry.h"

#include <utility>

void CatalogueEntry::Clear() {
  *this = CatalogueEntry();
}

void CatalogueEntry::Set(std::string title, std::uint32_t size, std::uint32_t duration,
                         std::uint32_t packets, std::uint32_t bit_rate, std::uint32_t value_a,
                         std::uint32_t peak_rate, RecorderTime recorded_at, std::uint32_t value_b,
                         std::uint32_t flags) {
  m_title = std::move(title);
  m_size = size;
  m_duration = duration;
  m_packets = packets;
  m_bitRate = bit_rate;
  m_valueA = value_a;
  m_peakRate = peak_rate;
  m_recordedAt = recorded_at;
  m_valueB = value_b;
  // The other flag bits are dropped: flags of 3 give 1, flags of 2 give 0.
  m_locked = flags & 1u;
}

void CatalogueEntry::SetFrom(const CatalogueRecord& record) {
  Set(std::string(record.Title()), record.SizeUnits(), record.m_duration,
      static_cast<std::uint32_t>(record.m_packets), record.m_bitRate, record.m_valueA,
      record.m_peakRate, record.m_recordedAt, record.m_valueB, record.m_flags);
}
