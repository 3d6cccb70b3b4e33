/*
 * Builds MPEG headers and packets as plain byte vectors, and parses finished program streams back
 * into lists that tests can compare. VideoPes joins the small headers behind a PesHeader, and
 * Packetize cuts the result into 188-byte transport packets that follow the tables from TsStart.
 * In the other direction WalkProgramStream reads a program stream item by item and fills one
 * PsWalk. The builders check nothing, so lengths, time stamps and continuity counters are up to
 * the caller.
 */
#pragma once
// Helpers for the media tests: building transport and program streams byte by byte and walking a
// program stream the way a demultiplexer would (folders, files and commands: tests/support).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "byte_order.h"
#include "mpeg_scan.h"
#include "temp_dir.h"
#include "test_files.h"
#include "ts_test_packets.h"

using Bytes = std::vector<std::uint8_t>;

inline void Append(Bytes& to, const Bytes& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// Spreads the low 33 bits of v over five bytes as 3, 8, 7, 8 and 7 bits, with a marker bit of 1
// ending bytes 0, 2 and 4; higher bits are lost. With prefix 2 and v = 90000 the bytes are 21 00
// 05 BF 21 in hex.
inline void PutTimestamp(std::uint8_t* p, std::uint8_t prefix, std::uint64_t v) {
  p[0] = static_cast<std::uint8_t>((prefix << 4) | ((v >> 29) & 0x0E) | 1);
  p[1] = static_cast<std::uint8_t>(v >> 22);
  p[2] = static_cast<std::uint8_t>(((v >> 14) & 0xFE) | 1);
  p[3] = static_cast<std::uint8_t>(v >> 7);
  p[4] = static_cast<std::uint8_t>(((v << 1) & 0xFE) | 1);
}

inline std::uint64_t GetTimestamp(const std::uint8_t* p) {
  return (static_cast<std::uint64_t>((p[0] >> 1) & 7) << 30) |
         (static_cast<std::uint64_t>(p[1]) << 22) | (static_cast<std::uint64_t>(p[2] >> 1) << 15) |
         (static_cast<std::uint64_t>(p[3]) << 7) | (p[4] >> 1);
}

// A PES header: stream_id, PES_packet_length, optional PTS and DTS (90 kHz), stuffing.
inline Bytes PesHeader(std::uint8_t stream_id, std::uint16_t packet_length, bool pts_on,
                       std::uint64_t pts, bool dts_on = false, std::uint64_t dts = 0) {
  // Byte 7 holds the PTS and DTS flags and byte 8 the number of header bytes after it. The result
  // has 9, 14 or 19 bytes, and dts_on has no effect without pts_on.
  Bytes h{0x00, 0x00, 0x01, stream_id,
          0x00, 0x00, 0x80, static_cast<std::uint8_t>(pts_on ? (dts_on ? 0xC0 : 0x80) : 0x00),
          0x00};
  StoreBe16(&h[4], packet_length);
  if (pts_on) {
    h.resize(h.size() + 5);
    // The prefix repeats the flags: 2 for a PTS alone, 3 for a PTS with a DTS behind it. data() is
    // read after the resize because growing may move the buffer.
    PutTimestamp(h.data() + 9, dts_on ? 0x3 : 0x2, pts);
    h[8] = 5;
    if (dts_on) {
      h.resize(h.size() + 5);
      PutTimestamp(h.data() + 14, 0x1, dts);
      h[8] = 10;
    }
  }
  return h;
}

// The bit rate is an 18-bit number in units of 400 bit/s, so the default 22500 means 9,000,000
// bit/s. The 10-bit vbv value is split, five bits on each side of the last byte boundary.
inline Bytes SequenceHeader(std::uint32_t bit_rate_value = 22500, unsigned vbv = 112) {
  return {0x00,
          0x00,
          0x01,
          0xB3,
          0x2D,
          0x01,
          0xE0,
          0x24,
          static_cast<std::uint8_t>(bit_rate_value >> 10),
          static_cast<std::uint8_t>(bit_rate_value >> 2),
          static_cast<std::uint8_t>(((bit_rate_value & 3) << 6) | 0x20 | (vbv >> 5)),
          static_cast<std::uint8_t>((vbv & 0x1F) << 3)};
}

// Bit 0x40 of the last byte is closed_gop. Its neighbour 0x20 is broken_link, which stays 0 here
// so that a test can see a converter set it.
inline Bytes GopHeader(bool closed) {
  return {0x00, 0x00, 0x01, 0xB8,
          0x00, 0x08, 0x00, static_cast<std::uint8_t>(closed ? 0x40 : 0x00)};
}

inline Bytes PictureHeader(int type, unsigned vbv_delay = 0xFFFF) {
  return {0x00,
          0x00,
          0x01,
          0x00,
          0x00,
          static_cast<std::uint8_t>((type << 3) | ((vbv_delay >> 13) & 7)),
          static_cast<std::uint8_t>(vbv_delay >> 5),
          static_cast<std::uint8_t>((vbv_delay & 0x1F) << 3)};
}

// Splits a PES into transport packets of one PID (the last one stuffed); the counter advances.
inline Bytes Packetize(std::uint16_t pid, const Bytes& pes, std::uint8_t& counter) {
  Bytes out;
  for (std::size_t pos = 0; pos < pes.size(); pos += 184) {
    const std::size_t n = std::min<std::size_t>(184, pes.size() - pos);
    Bytes chunk(pes.begin() + static_cast<long>(pos), pes.begin() + static_cast<long>(pos + n));
    const TsPacket p = MakeTsPacket(pid, pos == 0, counter, chunk);
    // The counter is a reference and keeps to four bits, so one variable per PID must go through
    // all calls for that PID. A 700-byte PES advances it by 4, an empty one not at all.
    counter = static_cast<std::uint8_t>((counter + 1) & 0x0F);
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

inline Bytes TsStart() {
  Bytes out;
  const TsPacket pat = MakeSectionPacket(0x0000, PatSection({{1, 0x0020}}));
  const TsPacket pmt =
      MakeSectionPacket(0x0020, PmtSection(0x0021, {{0x02, 0x0021}, {0x03, 0x0031}}));
  out.insert(out.end(), pat.begin(), pat.end());
  out.insert(out.end(), pmt.begin(), pmt.end());
  return out;
}

inline Bytes PcrPacketBytes(std::uint64_t pcr27, bool discontinuity = false) {
  const TsPacket p = MakePcrPacket(0x0021, pcr27, discontinuity);
  return Bytes(p.begin(), p.end());
}

// A video PES of exactly `total` bytes (header with PTS and DTS, optional sequence header and
// GOP, a picture header, filler bytes without start codes); PES_packet_length 0 as in TS.
inline Bytes VideoPes(std::size_t total, int type, std::uint64_t pts, bool sequence = false,
                      bool gop = false, bool closed_gop = false) {
  // The DTS lies 3003 ticks, one frame at 29.97 Hz, before the PTS; a pts below 3003 would make it
  // wrap.
  Bytes pes = PesHeader(0xE0, 0, true, pts, true, pts - 3003);
  if (sequence) Append(pes, SequenceHeader());
  if (gop) Append(pes, GopHeader(closed_gop));
  Append(pes, PictureHeader(type));
  while (pes.size() < total) pes.push_back(static_cast<std::uint8_t>(0x11 + (pes.size() % 7)));
  pes.resize(total);
  return pes;
}

// What a demultiplexer sees in a program stream.
struct PsWalk {
  bool m_ok = true;  // every item parsed and no PES crossed a sector boundary
  std::string m_error;
  // Grows together with m_packOffsets and m_muxRates, so one index means the same pack header in
  // all three.
  std::vector<std::uint64_t> m_scrs;  // 27 MHz, in order
  std::vector<std::size_t> m_packOffsets;
  std::vector<std::size_t> m_endCodeOffsets;
  std::vector<std::size_t> m_sequenceEndOffsets;
  std::vector<std::uint32_t> m_muxRates;
  Bytes m_video;  // concatenated video payload
  Bytes m_audio;
  std::vector<std::uint64_t> m_videoPts;
  std::vector<std::uint64_t> m_audioPts;
  std::vector<std::size_t> m_videoPesSizes;  // whole PES packet sizes
  std::vector<std::size_t> m_paddingSizes;
};

inline PsWalk WalkProgramStream(const Bytes& ps) {
  PsWalk w;
  std::size_t pos = 0;
  auto fail = [&](const std::string& why) {
    w.m_ok = false;
    w.m_error = why + " at " + std::to_string(pos);
  };
  while (pos + 4 <= ps.size()) {
    const std::uint8_t* p = ps.data() + pos;
    if (p[0] != 0 || p[1] != 0 || p[2] != 1) return fail("no start code"), w;
    const std::uint8_t code = p[3];
    if (code == 0xBA) {
      // The mask demands the leading bits 01 and a marker bit, so an MPEG-1 pack header, which
      // starts with 0010, fails here.
      if (pos + 14 > ps.size() || (p[4] & 0xC4) != 0x44) return fail("bad pack header"), w;
      const std::uint64_t base = (static_cast<std::uint64_t>((p[4] >> 3) & 7) << 30) |
                                 (static_cast<std::uint64_t>(p[4] & 3) << 28) |
                                 (static_cast<std::uint64_t>(p[5]) << 20) |
                                 (static_cast<std::uint64_t>(p[6] >> 3) << 15) |
                                 (static_cast<std::uint64_t>(p[6] & 3) << 13) |
                                 (static_cast<std::uint64_t>(p[7]) << 5) | (p[8] >> 3);
      const std::uint64_t ext = ((p[8] & 3) << 7) | (p[9] >> 1);
      w.m_scrs.push_back(base * 300 + ext);
      w.m_packOffsets.push_back(pos);
      w.m_muxRates.push_back((static_cast<std::uint32_t>(p[10]) << 14) | (p[11] << 6) |
                             (p[12] >> 2));
      pos += 14 + (p[13] & 7);
      continue;
    }
    if (code == 0xB9) {
      w.m_endCodeOffsets.push_back(pos);
      pos += 4;
      continue;
    }
    if (pos + 6 > ps.size()) return fail("short item"), w;
    const std::size_t size = 6 + static_cast<std::size_t>(LoadBe16(p + 4));
    if (pos + size > ps.size()) return fail("item past the end"), w;
    // First and last byte must share a 2,048-byte sector: a 2,016-byte item at offset 32 ends at
    // 2047 and passes, one byte more fails.
    if (pos / 2048 != (pos + size - 1) / 2048) return fail("item crosses a sector"), w;
    if ((code >= 0xE0 && code <= 0xEF) || (code >= 0xC0 && code <= 0xDF)) {
      const std::size_t header = 9 + p[8];
      // Also catches PES_packet_length 0, because size is then 6 and a header has at least 9
      // bytes.
      if (header > size) return fail("PES header past the packet"), w;
      const bool video = code >= 0xE0;
      Bytes& es = video ? w.m_video : w.m_audio;
      // Stuffing bytes inside the header are skipped with it.
      es.insert(es.end(), p + header, p + size);
      if ((p[7] & 0x80) != 0) (video ? w.m_videoPts : w.m_audioPts).push_back(GetTimestamp(p + 9));
      if (video) {
        w.m_videoPesSizes.push_back(size);
        if (size - header >= 4 && p[header] == 0 && p[header + 1] == 0 && p[header + 2] == 1 &&
            p[header + 3] == 0xB7) {
          w.m_sequenceEndOffsets.push_back(pos);
        }
      }
    } else if (code == 0xBE) {
      w.m_paddingSizes.push_back(size);
    }
    pos += size;
  }
  // Happens with one to three bytes left over, or when a pack header's stuffing count points past
  // the end.
  if (pos != ps.size()) fail("trailing bytes");
  return w;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  Append(a, b);
  return a;
}
