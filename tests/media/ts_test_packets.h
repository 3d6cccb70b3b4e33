/*
 * Builds transport-stream packets byte by byte, so that tests control each header field.
 * PatSection and PmtSection return bare section bytes, MakeSectionPacket puts a pointer_field in
 * front and hands them to MakeTsPacket, and MakePcrPacket writes its own header. Input that does
 * not fit is cut off without an error, and the CRC bytes are left zero.
 */
#pragma once
// Hand-built transport-stream packets for the reader and converter tests.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "byte_order.h"

using TsPacket = std::array<std::uint8_t, 188>;

// A payload packet: header, optional adaptation field (stuffed to fit), payload bytes.
inline TsPacket MakeTsPacket(std::uint16_t pid, bool unit_start, std::uint8_t counter,
                             const std::vector<std::uint8_t>& payload,
                             bool force_adaptation = false) {
  TsPacket p;
  p.fill(0xFF);
  p[0] = 0x47;
  StoreBe16(&p[1], static_cast<std::uint16_t>((unit_start ? 0x4000 : 0) | (pid & 0x1FFF)));
  const std::size_t n = payload.size() > 184 ? 184 : payload.size();
  if (n == 184 && !force_adaptation) {
    p[3] = static_cast<std::uint8_t>(0x10 | (counter & 0x0F));
    for (std::size_t i = 0; i < n; ++i) p[4 + i] = payload[i];
    return p;
  }
  // Chosen so that 4 + 1 + af + n = 188: 176 payload bytes give 7, 183 give 0. A forced field with
  // 184 bytes loses the last one.
  const std::size_t af = 183 - (n > 183 ? 183 : n);
  p[3] = static_cast<std::uint8_t>(0x30 | (counter & 0x0F));
  p[4] = static_cast<std::uint8_t>(af);
  // A field of length 0 has no flags byte; p[5] is then the first payload byte.
  if (af >= 1) p[5] = 0x00;
  for (std::size_t i = 0; i < n && i < 183; ++i) p[5 + af + i] = payload[i];
  return p;
}

// A PSI packet: pointer_field 0, then the section bytes (CRC not needed by the reader).
inline TsPacket MakeSectionPacket(std::uint16_t pid, const std::vector<std::uint8_t>& section) {
  std::vector<std::uint8_t> payload(184, 0xFF);
  payload[0] = 0x00;
  for (std::size_t i = 0; i < section.size() && i < 183; ++i) payload[1 + i] = section[i];
  return MakeTsPacket(pid, true, 0, payload);
}

// A PCR-only packet (adaptation field of 183 bytes, no payload).
inline TsPacket MakePcrPacket(std::uint16_t pid, std::uint64_t pcr27, bool discontinuity) {
  TsPacket p;
  p.fill(0xFF);
  p[0] = 0x47;
  StoreBe16(&p[1], pid & 0x1FFF);
  p[3] = 0x20;
  p[4] = 183;
  p[5] = discontinuity ? 0x90 : 0x10;
  // The PCR is a 33-bit base in 90 kHz units plus an extension of 0 to 299: 27,000,000 gives base
  // 90,000 and extension 0.
  const std::uint64_t base = pcr27 / 300;
  const std::uint64_t ext = pcr27 % 300;
  p[6] = static_cast<std::uint8_t>(base >> 25);
  p[7] = static_cast<std::uint8_t>(base >> 17);
  p[8] = static_cast<std::uint8_t>(base >> 9);
  p[9] = static_cast<std::uint8_t>(base >> 1);
  // Holds the lowest base bit, six reserved bits set to one, and the top bit of the 9-bit
  // extension.
  p[10] = static_cast<std::uint8_t>(((base & 1) << 7) | 0x7E | (ext >> 8));
  p[11] = static_cast<std::uint8_t>(ext & 0xFF);
  return p;
}

// PAT section listing the given (program_number, PMT PID) pairs.
inline std::vector<std::uint8_t> PatSection(
    std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> programs) {
  // Counts the bytes after the length field: 5 of header, 4 per program and 4 of CRC. One program
  // gives 13, in a section of 16 bytes.
  const std::size_t length = 9 + 4 * programs.size();
  std::vector<std::uint8_t> s{0x00, 0x00, 0x00, 0x00, 0x00, 0xC1, 0x00, 0x00};
  StoreBe16(&s[1], static_cast<std::uint16_t>(0xB000 | length));
  for (auto [program, pid] : programs) {
    s.resize(s.size() + 4);
    StoreBe16(&s[s.size() - 4], program);
    StoreBe16(&s[s.size() - 2], static_cast<std::uint16_t>(0xE000 | pid));
  }
  s.insert(s.end(), {0, 0, 0, 0});
  return s;
}

// PMT section for program 1 with the given (stream_type, PID) entries.
inline std::vector<std::uint8_t> PmtSection(
    std::uint16_t pcr_pid, std::initializer_list<std::pair<std::uint8_t, std::uint16_t>> streams) {
  // 9 header bytes after the length field, 5 per stream and 4 of CRC; two streams give 23.
  const std::size_t length = 13 + 5 * streams.size();
  std::vector<std::uint8_t> s{0x02, 0x00, 0x00, 0x00, 0x01, 0xC1,
                              0x00, 0x00, 0x00, 0x00, 0xF0, 0x00};
  StoreBe16(&s[1], static_cast<std::uint16_t>(0xB000 | length));
  StoreBe16(&s[8], static_cast<std::uint16_t>(0xE000 | pcr_pid));
  for (auto [type, pid] : streams) {
    s.insert(s.end(), {type, 0x00, 0x00, 0xF0, 0x00});
    StoreBe16(&s[s.size() - 4], static_cast<std::uint16_t>(0xE000 | pid));
  }
  s.insert(s.end(), {0, 0, 0, 0});
  return s;
}
