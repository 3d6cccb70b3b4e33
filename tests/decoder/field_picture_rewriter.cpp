// field_picture_rewriter IN.m2v OUT.m2v: turns an MPEG-2 stream of half-height progressive I and
// P pictures (the fields of an interlaced source coded one after the other, frame_pred_frame_dct
// set, no B pictures) into a stream of field pictures of twice the height. Each picture becomes
// one field, top and bottom in turn, predicted from the field coded before it, so that a
// decoder's field-picture paths can be checked against ffmpeg. The pictures' coded data is kept;
// only what field pictures code differently is rewritten: field_motion_type and
// motion_vertical_field_select are inserted, and macroblocks predicted from the "same parity"
// field by default (skipped and no-motion-compensation macroblocks) are coded explicitly with a
// zero vector from the opposite field.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bit_reader.h"
#include "test_files.h"
#include "vlc_tables.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bits go in most significant first. A partial byte stays in m_acc until Align pads it with zeros,
// so bytes() is complete only after Align.
class BitWriter {
 public:
  void Put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      m_acc = static_cast<std::uint8_t>((m_acc << 1) | ((value >> i) & 1));
      if (++m_count == 8) Flush();
    }
  }
  void CopyBits(BitReader& br, size_t bits) {
    while (bits >= 16) {
      Put(br.Get(16), 16);
      bits -= 16;
    }
    if (bits) Put(br.Get(static_cast<int>(bits)), static_cast<int>(bits));
  }
  void Align() {
    while (m_count) Put(0, 1);
  }
  Bytes& bytes() { return m_bytes; }

 private:
  void Flush() {
    m_bytes.push_back(m_acc);
    m_acc = 0;
    m_count = 0;
  }
  Bytes m_bytes;
  std::uint8_t m_acc = 0;
  int m_count = 0;
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "field_picture_rewriter: %s\n", what);
  std::exit(1);
}

struct MotionCode {
  std::uint32_t m_bits = 0;
  int m_length = 0;
};

// Run splits the input at start codes and copies each unit, patching header fields on the way,
// except that slices of P pictures go to RewriteSlice. Headers must precede their slices, because
// the type, f_codes, intra VLC table and parity kept from them steer the parsing. Within a slice,
// m_br decodes an element to learn its length, goes back with Seek, and the same bits are then
// copied.
class Rewriter {
 public:
  explicit Rewriter(const Bytes& in) : m_in(in) {
    m_in.insert(m_in.end(), 64, 0);
    m_br.Reset(m_in.data(), in.size());
    const VlcTables& t = GetVlcTables();
    for (int i = 0; i < 2048; ++i) {
      // Inverts the decoding table for PutMotion. A code is the top m_length bits of its 11-bit
      // index, so a 3-bit code is i >> 8; indices sharing that prefix store the same result.
      const VlcEntry& e = t.m_motionCode[i];
      if (e.m_length)
        m_motion[e.m_value + 16] =
            MotionCode{static_cast<std::uint32_t>(i >> (11 - e.m_length)), e.m_length};
    }
    m_size = in.size();
  }

  Bytes Run() {
    size_t pos = NextStart(0);
    while (pos < m_size) {
      const size_t next = NextStart(pos + 4);
      const int code = m_in[pos + 3];
      Bytes unit(m_in.begin() + static_cast<long>(pos), m_in.begin() + static_cast<long>(next));
      if (code >= 0x01 && code <= 0xAF && m_type == 2) {
        RewriteSlice(pos, next);
      } else {
        if (code == 0xB3) {  // vertical_size 240 -> 480, frame rate 59.94 -> 29.97
          // The 12-bit height is the low nibble of byte 5 and all of byte 6: 240 is 0x0F0 and
          // becomes 0x1E0. The high nibble of byte 5 belongs to the width and stays.
          const int v = ((unit[5] & 0x0F) << 8 | unit[6]) * 2;
          unit[5] = static_cast<std::uint8_t>((unit[5] & 0xF0) | (v >> 8));
          unit[6] = static_cast<std::uint8_t>(v);
          unit[7] = static_cast<std::uint8_t>((unit[7] & 0xF0) | 4);
        } else if (code == 0xB5 && (unit[4] >> 4) == 1) {
          unit[5] &= static_cast<std::uint8_t>(~0x08);  // progressive_sequence 0
        } else if (code == 0x00) {
          ++m_picture;
          m_type = (unit[5] >> 3) & 7;
          if (m_type != 1 && m_type != 2) Fail("only I and P pictures can be rewritten");
          // temporal_reference counts frames: both fields of a frame share it.
          const int tr = ((unit[4] << 2) | (unit[5] >> 6)) / 2;
          // The ten bits straddle two bytes. Input references 6 and 7 both become 3, stored as 0
          // in byte 4 and 3 in the top two bits of byte 5.
          unit[4] = static_cast<std::uint8_t>(tr >> 2);
          unit[5] = static_cast<std::uint8_t>((unit[5] & 0x3F) | ((tr & 3) << 6));
        } else if (code == 0xB5 && (unit[4] >> 4) == 8) {
          m_fCode[0] = unit[4] & 0x0F;
          m_fCode[1] = unit[5] >> 4;
          // m_picture starts at -1, so the first picture is number 0 and becomes a top field.
          const int structure = (m_picture % 2 == 0) ? 1 : 2;
          unit[6] = static_cast<std::uint8_t>((unit[6] & ~0x03) | structure);
          // With this flag set, input macroblocks carry no motion type or dct_type bits.
          // RewriteSlice reads none and would lose its place if they were there.
          if (!(unit[7] & 0x40)) Fail("frame_pred_frame_dct must be set in the input");
          m_intraVlc = (unit[7] >> 3) & 1;
          // top_field_first, frame_pred_frame_dct, repeat_first_field, chroma_420_type 0
          unit[7] &= static_cast<std::uint8_t>(~(0x80 | 0x40 | 0x02 | 0x01));
          unit[8] &= static_cast<std::uint8_t>(~0x80);  // progressive_frame 0
        }
        m_out.Align();
        for (std::uint8_t b : unit) m_out.Put(b, 8);
      }
      pos = next;
    }
    m_out.Align();
    return m_out.bytes();
  }

 private:
  // Without a further start code the result is m_size, so the last unit runs to the end of the
  // data and Run's loop ends.
  size_t NextStart(size_t from) const {
    for (size_t i = from; i + 3 < m_size; ++i) {
      if (m_in[i] == 0 && m_in[i + 1] == 0 && m_in[i + 2] == 1) return i;
    }
    return m_size;
  }

  // Writes one vector difference, the inverse of ReadVector. With r_size 1, a delta of -5 gives f
  // 2, code 4 / 2 + 1 = 3 and residual 0, which reads back as (2 << 1) + 0 + 1 = 5, subtracted.
  void PutMotion(int delta, int r_size) {
    // Brings the delta into the coded range and splits it into motion_code and residual.
    const int f = 1 << r_size;
    // Vectors wrap modulo this range. With r_size 0, clearing a predictor of -16 needs +16, which
    // is sent as -16; the reader gets -32 and wraps it to 0.
    const int range = 32 * f;
    while (delta < -16 * f) delta += range;
    while (delta > 16 * f - 1) delta -= range;
    if (delta == 0) {
      m_out.Put(1, 1);
      return;
    }
    const int magnitude = delta < 0 ? -delta : delta;
    const int code = (magnitude - 1) / f + 1;
    const int residual = (magnitude - 1) % f;
    const MotionCode& mc = m_motion[(delta < 0 ? -code : code) + 16];
    m_out.Put(mc.m_bits, mc.m_length);
    if (r_size) m_out.Put(static_cast<std::uint32_t>(residual), r_size);
  }

  // Updates *pred and returns the number of bits read, so that the caller can go back and copy
  // them. With r_size 0, a predictor of 14 and a difference of 5 give 19, which passes the limit
  // of 16 and wraps to -13.
  int ReadVector(int* pred, int r_size) {
    const VlcEntry& e = GetVlcTables().m_motionCode[m_br.Peek(11)];
    if (!e.m_length) Fail("bad motion code");
    m_br.Skip(e.m_length);
    const int residual = (r_size && e.m_value) ? static_cast<int>(m_br.Get(r_size)) : 0;
    const int limit = 16 << r_size;
    int vec = *pred;
    if (e.m_value > 0) {
      vec += ((e.m_value - 1) << r_size) + residual + 1;
      if (vec >= limit) vec -= 2 * limit;
    } else if (e.m_value < 0) {
      vec -= ((-e.m_value - 1) << r_size) + residual + 1;
      if (vec < -limit) vec += 2 * limit;
    }
    *pred = vec;
    return e.m_length + ((r_size && e.m_value) ? r_size : 0);
  }

  // A zero-vector macroblock predicted from the opposite field: "MC, not coded" or, with the
  // pattern and quantiser of a no-motion-compensation macroblock, "MC, coded (, quant)".
  void PutZeroVectorModes(int select, bool coded, bool quant, std::uint32_t qcode) {
    if (!coded) {
      m_out.Put(1, 3);  // 001: MC, not coded
    } else if (quant) {
      m_out.Put(2, 5);  // 0000 10: MC, coded, quant
    } else {
      m_out.Put(1, 1);  // 1: MC, coded
    }
    m_out.Put(1, 2);  // field_motion_type: field
    if (quant) m_out.Put(qcode, 5);
    m_out.Put(static_cast<std::uint32_t>(select), 1);
    // Minus the predictor brings the vector to zero. A decoder of the input resets its predictors
    // at skipped and no-motion macroblocks too, so both streams' predictors stay equal and later
    // vector differences can be copied unchanged.
    PutMotion(-m_pmv[0], m_fCode[0] - 1);
    PutMotion(-m_pmv[1], m_fCode[1] - 1);
    m_pmv[0] = m_pmv[1] = 0;
  }

  // Walks the codes up to end of block only to measure them, then returns to the start and copies
  // that many bits.
  void CopyBlock(bool intra, int cc) {
    const VlcTables& t = GetVlcTables();
    const size_t start = m_br.BitPosition();
    int table = 0;
    bool first = !intra;
    if (intra) {
      const VlcEntry& e = cc == 0 ? t.m_dcSizeLuma[m_br.Peek(9)] : t.m_dcSizeChroma[m_br.Peek(10)];
      if (!e.m_length) Fail("bad dc size");
      // The decoded size is also the number of difference bits after the code.
      m_br.Skip(e.m_length + e.m_value);
      table = m_intraVlc;
    }
    for (;;) {
      const std::uint32_t w = m_br.Peek(32);
      // At the start of a non-intra block a leading 1 is a coefficient of level one plus its sign
      // bit. It cannot be end of block, since a coded block has at least one coefficient.
      if (first && (w >> 31)) {
        m_br.Skip(2);
        first = false;
        continue;
      }
      first = false;
      // Codes that begin with six zero bits are too long for the 8-bit lookup; the ten bits after
      // those zeros index the long table.
      const DctEntry& e =
          (w >> 26) ? t.m_dctShort[table][w >> 24] : t.m_dctLong[table][(w >> 16) & 0x3FF];
      if (!e.m_length) Fail("bad coefficient");
      if (e.m_run == kRunEndOfBlock) {
        m_br.Skip(e.m_length);
        break;
      }
      // An escape takes 24 bits: 6 of code, 6 of run and 12 of level. Other codes have one sign
      // bit after them.
      m_br.Skip(e.m_run == kRunEscape ? 24 : e.m_length + 1);
    }
    const size_t bits = m_br.BitPosition() - start;
    m_br.SetBytePosition(0);
    m_br.Skip(0);
    Seek(start);
    m_out.CopyBits(m_br, bits);
  }

  void Seek(size_t bit) {
    m_br.SetBytePosition(bit / 8);
    m_br.Skip(static_cast<int>(bit % 8));
  }

  void RewriteSlice(size_t pos, size_t end) {
    const VlcTables& t = GetVlcTables();
    const int parity = m_picture % 2;  // 0 top, 1 bottom
    const int select = 1 - parity;     // the field coded just before this one
    m_out.Align();
    for (int i = 0; i < 4; ++i) m_out.Put(m_in[pos + i], 8);
    Seek((pos + 4) * 8);
    m_out.CopyBits(m_br, 5);  // quantiser_scale_code
    while (m_br.Peek(1)) m_out.CopyBits(m_br, 9);
    m_out.CopyBits(m_br, 1);
    m_pmv[0] = m_pmv[1] = 0;
    bool first = true;
    // No macroblock begins with 23 zero bits, so they mark the padding or the next start code.
    while (m_br.BitPosition() < end * 8 && (first || m_br.Peek(23) != 0)) {
      int increment = 0;
      for (;;) {
        const VlcEntry& e = t.m_mbAddress[m_br.Peek(11)];
        if (!e.m_length) Fail("bad address increment");
        m_br.Skip(e.m_length);
        if (e.m_value == kMbaEscape) {
          increment += 33;
        } else {
          increment += e.m_value;
          break;
        }
      }
      if (first) {
        // The first macroblock keeps its increment (its column).
        for (int left = increment; left > 0;) {
          // An increment of 40 goes out as one escape and the code for 7.
          if (left > 33) {
            m_out.Put(0x08, 11);
            left -= 33;
          } else {
            const VlcEntry* table = t.m_mbAddress;
            for (int i = 0; i < 2048; ++i) {
              if (table[i].m_length && table[i].m_value == left) {
                m_out.Put(static_cast<std::uint32_t>(i >> (11 - table[i].m_length)),
                          table[i].m_length);
                break;
              }
            }
            left = 0;
          }
        }
        first = false;
      } else {
        // An increment of 3 means two skipped macroblocks. These and the coded one after them each
        // get an increment of 1.
        for (int i = 1; i < increment; ++i) {  // skipped: code them explicitly
          m_out.Put(1, 1);
          PutZeroVectorModes(select, false, false, 0);
        }
        m_out.Put(1, 1);
      }
      const VlcEntry& type = t.m_mbTypeP[m_br.Peek(6)];
      if (!type.m_length) Fail("bad macroblock type");
      const size_t type_start = m_br.BitPosition();
      m_br.Skip(type.m_length);
      const int flags = type.m_value;
      std::uint32_t qcode = 0;
      // Read here for the no-motion case, which writes it after the inserted motion type. The
      // other cases return to type_start and copy it.
      if (flags & kMbQuant) qcode = m_br.Get(5);
      if (flags & kMbIntra) {
        Seek(type_start);
        m_out.CopyBits(m_br, type.m_length + ((flags & kMbQuant) ? 5 : 0));
        m_pmv[0] = m_pmv[1] = 0;
        for (int b = 0; b < 6; ++b) CopyBlock(true, b < 4 ? 0 : 1);
        continue;
      }
      if (!(flags & kMbForward)) {
        PutZeroVectorModes(select, true, (flags & kMbQuant) != 0, qcode);
      } else {
        Seek(type_start);
        m_out.CopyBits(m_br, type.m_length);
        // The motion type belongs between the macroblock type and the quantiser code, and the
        // field select just before the vector, so the input bits are copied in pieces around them.
        m_out.Put(1, 2);  // field_motion_type: field
        if (flags & kMbQuant) m_out.CopyBits(m_br, 5);
        m_out.Put(static_cast<std::uint32_t>(select), 1);
        for (int c = 0; c < 2; ++c) {
          const size_t start = m_br.BitPosition();
          const int bits = ReadVector(&m_pmv[c], m_fCode[c] - 1);
          Seek(start);
          m_out.CopyBits(m_br, static_cast<size_t>(bits));
        }
      }
      int pattern = 0;
      if (flags & kMbPattern) {
        const VlcEntry& e = t.m_codedPattern[m_br.Peek(9)];
        if (!e.m_length) Fail("bad coded block pattern");
        pattern = static_cast<std::uint8_t>(e.m_value);
        m_out.CopyBits(m_br, e.m_length);
      }
      for (int b = 0; b < 6; ++b) {
        // Bit 5 stands for block 0: pattern 33 (100001) copies the first luma block and the last
        // chroma block.
        if (pattern & (1 << (5 - b))) CopyBlock(false, b < 4 ? 0 : 1);
      }
    }
    m_out.Align();
  }

  Bytes m_in;
  size_t m_size = 0;
  BitReader m_br;
  BitWriter m_out;
  MotionCode m_motion[33];
  int m_picture = -1;
  int m_type = 0;
  int m_fCode[2] = {1, 1};
  int m_intraVlc = 0;
  int m_pmv[2] = {0, 0};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) Fail("usage: field_picture_rewriter IN.m2v OUT.m2v");
  const Bytes data = ReadFileBytes(argv[1]);
  if (data.empty()) Fail("empty input");
  Rewriter rewriter(data);
  // Fail exits the process, so a stream rejected inside Run writes no output.
  return WriteFileBytes(argv[2], rewriter.Run()) ? 0 : 1;
}
