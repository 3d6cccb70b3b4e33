/*
 * Expands compact lists of variable-length codes into direct lookup tables, so that a reader can
 * take a fixed number of upcoming bits, index once and get both the value and the number of bits
 * to consume. BuildTables drives the work: Fill handles the plain lists, a loop of its own handles
 * motion codes, and FillDct spreads the coefficient codes over a short and a long table. A last
 * pass derives the signed coefficient tables from the unsigned ones, so it has to stay behind the
 * FillDct calls. GetVlcTables holds the single finished instance, and the constant arrays at the
 * end need no building.
 */
#include "vlc_tables.h"

#include <cstddef>

using std::size_t;

namespace {

// One code: its length in bits, its value read as a binary number, and what it stands for.
struct Code {
  // Also tells codes apart that share a value: {2, 0x1} is the bits 01, while {3, 0x1} is 001.
  uint8_t m_length;
  uint16_t m_bits;
  // Signed because kDmvectorCodes holds -1; Fill narrows it to int8_t, so it must stay within -128
  // to 127 (the largest now is 63).
  int m_value;
};

// Like Code, but with a run and level pair as the meaning. End of block and escape use the special
// run values 64 and 65 with level 0.
struct RunLevelCode {
  uint8_t m_length;
  uint16_t m_bits;
  uint8_t m_run;
  uint8_t m_level;
};

// Table B.1: macroblock_address_increment.
constexpr Code kMbAddressCodes[] = {
    {1, 0x1, 1},
    {3, 0x3, 2},
    {3, 0x2, 3},
    {4, 0x3, 4},
    {4, 0x2, 5},
    {5, 0x3, 6},
    {5, 0x2, 7},
    {7, 0x7, 8},
    {7, 0x6, 9},
    {8, 0xB, 10},
    {8, 0xA, 11},
    {8, 0x9, 12},
    {8, 0x8, 13},
    {8, 0x7, 14},
    {8, 0x6, 15},
    {10, 0x17, 16},
    {10, 0x16, 17},
    {10, 0x15, 18},
    {10, 0x14, 19},
    {10, 0x13, 20},
    {10, 0x12, 21},
    {11, 0x23, 22},
    {11, 0x22, 23},
    {11, 0x21, 24},
    {11, 0x20, 25},
    {11, 0x1F, 26},
    {11, 0x1E, 27},
    {11, 0x1D, 28},
    {11, 0x1C, 29},
    {11, 0x1B, 30},
    {11, 0x1A, 31},
    {11, 0x19, 32},
    {11, 0x18, 33},
    {11, 0x08, kMbaEscape},
    {11, 0x0F, kMbaStuffing},
};

// Table B.2: macroblock_type in I pictures.
constexpr Code kMbTypeICodes[] = {
    {1, 0x1, kMbIntra},
    {2, 0x1, kMbQuant | kMbIntra},
};

// Table B.3: macroblock_type in P pictures.
constexpr Code kMbTypePCodes[] = {
    {1, 0x1, kMbForward | kMbPattern},
    {2, 0x1, kMbPattern},
    {3, 0x1, kMbForward},
    {5, 0x3, kMbIntra},
    {5, 0x2, kMbQuant | kMbForward | kMbPattern},
    {5, 0x1, kMbQuant | kMbPattern},
    {6, 0x1, kMbQuant | kMbIntra},
};

// Table B.4: macroblock_type in B pictures.
constexpr Code kMbTypeBCodes[] = {
    {2, 0x2, kMbForward | kMbBackward},
    {2, 0x3, kMbForward | kMbBackward | kMbPattern},
    {3, 0x2, kMbBackward},
    {3, 0x3, kMbBackward | kMbPattern},
    {4, 0x2, kMbForward},
    {4, 0x3, kMbForward | kMbPattern},
    {5, 0x3, kMbIntra},
    {5, 0x2, kMbQuant | kMbForward | kMbBackward | kMbPattern},
    {6, 0x3, kMbQuant | kMbForward | kMbPattern},
    {6, 0x2, kMbQuant | kMbBackward | kMbPattern},
    {6, 0x1, kMbQuant | kMbIntra},
};

// Table B.9: coded_block_pattern.
constexpr Code kPatternCodes[] = {
    {3, 0x7, 60},  {4, 0xD, 4},   {4, 0xC, 8},   {4, 0xB, 16},  {4, 0xA, 32},  {5, 0x13, 12},
    {5, 0x12, 48}, {5, 0x11, 20}, {5, 0x10, 40}, {5, 0xF, 28},  {5, 0xE, 44},  {5, 0xD, 52},
    {5, 0xC, 56},  {5, 0xB, 1},   {5, 0xA, 61},  {5, 0x9, 2},   {5, 0x8, 62},  {6, 0xF, 24},
    {6, 0xE, 36},  {6, 0xD, 3},   {6, 0xC, 63},  {7, 0x17, 5},  {7, 0x16, 9},  {7, 0x15, 17},
    {7, 0x14, 33}, {7, 0x13, 6},  {7, 0x12, 10}, {7, 0x11, 18}, {7, 0x10, 34}, {8, 0x1F, 7},
    {8, 0x1E, 11}, {8, 0x1D, 19}, {8, 0x1C, 35}, {8, 0x1B, 13}, {8, 0x1A, 49}, {8, 0x19, 21},
    {8, 0x18, 41}, {8, 0x17, 14}, {8, 0x16, 50}, {8, 0x15, 22}, {8, 0x14, 42}, {8, 0x13, 15},
    {8, 0x12, 51}, {8, 0x11, 23}, {8, 0x10, 43}, {8, 0xF, 25},  {8, 0xE, 37},  {8, 0xD, 26},
    {8, 0xC, 38},  {8, 0xB, 29},  {8, 0xA, 45},  {8, 0x9, 53},  {8, 0x8, 57},  {8, 0x7, 30},
    {8, 0x6, 46},  {8, 0x5, 54},  {8, 0x4, 58},  {9, 0x7, 31},  {9, 0x6, 47},  {9, 0x5, 55},
    {9, 0x4, 59},  {9, 0x3, 27},  {9, 0x2, 39},  {9, 0x1, 0},
};

// Table B.10: motion_code, magnitude codes; a sign bit follows every code except that of 0.
constexpr Code kMotionCodes[] = {
    {1, 0x1, 0},    {2, 0x1, 1},   {3, 0x1, 2},   {4, 0x1, 3},   {6, 0x3, 4},   {7, 0x5, 5},
    {7, 0x4, 6},    {7, 0x3, 7},   {9, 0xB, 8},   {9, 0xA, 9},   {9, 0x9, 10},  {10, 0x11, 11},
    {10, 0x10, 12}, {10, 0xF, 13}, {10, 0xE, 14}, {10, 0xD, 15}, {10, 0xC, 16},
};

// Table B.11: dmvector.
constexpr Code kDmvectorCodes[] = {{1, 0x0, 0}, {2, 0x2, 1}, {2, 0x3, -1}};

// Tables B.12 and B.13: dct_dc_size_luminance and dct_dc_size_chrominance.
constexpr Code kDcSizeLumaCodes[] = {
    {2, 0x0, 1},  {2, 0x1, 2},  {3, 0x4, 0},  {3, 0x5, 3},  {3, 0x6, 4},    {4, 0xE, 5},
    {5, 0x1E, 6}, {6, 0x3E, 7}, {7, 0x7E, 8}, {8, 0xFE, 9}, {9, 0x1FE, 10}, {9, 0x1FF, 11},
};
// The longest code here has 10 bits against 9 for luminance, so this list needs an index one bit
// wider.
constexpr Code kDcSizeChromaCodes[] = {
    {2, 0x0, 0},  {2, 0x1, 1},  {2, 0x2, 2},  {3, 0x6, 3},   {4, 0xE, 4},     {5, 0x1E, 5},
    {6, 0x3E, 6}, {7, 0x7E, 7}, {8, 0xFE, 8}, {9, 0x1FE, 9}, {10, 0x3FE, 10}, {10, 0x3FF, 11},
};

// Codes of 10 to 16 bits that tables B.14 and B.15 share (all begin with six zeros).
constexpr RunLevelCode kDctCommonLongCodes[] = {
    {12, 0x11, 8, 2},  {12, 0x12, 4, 3},  {12, 0x15, 7, 2},  {12, 0x16, 21, 1}, {12, 0x17, 20, 1},
    {12, 0x19, 19, 1}, {12, 0x1A, 18, 1}, {12, 0x1C, 3, 3},  {12, 0x1E, 6, 2},  {12, 0x1F, 17, 1},
    {13, 0x10, 10, 2}, {13, 0x11, 9, 2},  {13, 0x12, 5, 3},  {13, 0x13, 3, 4},  {13, 0x14, 2, 5},
    {13, 0x15, 1, 7},  {13, 0x16, 1, 6},  {13, 0x1B, 26, 1}, {13, 0x1C, 25, 1}, {13, 0x1D, 24, 1},
    {13, 0x1E, 23, 1}, {13, 0x1F, 22, 1}, {14, 0x10, 0, 31}, {14, 0x11, 0, 30}, {14, 0x12, 0, 29},
    {14, 0x13, 0, 28}, {14, 0x14, 0, 27}, {14, 0x15, 0, 26}, {14, 0x16, 0, 25}, {14, 0x17, 0, 24},
    {14, 0x18, 0, 23}, {14, 0x19, 0, 22}, {14, 0x1A, 0, 21}, {14, 0x1B, 0, 20}, {14, 0x1C, 0, 19},
    {14, 0x1D, 0, 18}, {14, 0x1E, 0, 17}, {14, 0x1F, 0, 16}, {15, 0x10, 0, 40}, {15, 0x11, 0, 39},
    {15, 0x12, 0, 38}, {15, 0x13, 0, 37}, {15, 0x14, 0, 36}, {15, 0x15, 0, 35}, {15, 0x16, 0, 34},
    {15, 0x17, 0, 33}, {15, 0x18, 0, 32}, {15, 0x19, 1, 14}, {15, 0x1A, 1, 13}, {15, 0x1B, 1, 12},
    {15, 0x1C, 1, 11}, {15, 0x1D, 1, 10}, {15, 0x1E, 1, 9},  {15, 0x1F, 1, 8},  {16, 0x10, 1, 18},
    {16, 0x11, 1, 17}, {16, 0x12, 1, 16}, {16, 0x13, 1, 15}, {16, 0x14, 6, 3},  {16, 0x15, 16, 2},
    {16, 0x16, 15, 2}, {16, 0x17, 14, 2}, {16, 0x18, 13, 2}, {16, 0x19, 12, 2}, {16, 0x1A, 11, 2},
    {16, 0x1B, 31, 1}, {16, 0x1C, 30, 1}, {16, 0x1D, 29, 1}, {16, 0x1E, 28, 1}, {16, 0x1F, 27, 1},
};

// Table B.14 (DCT coefficients table zero), apart from the shared long codes. The code "11" is
// run 0, level 1 except as the first coefficient of a non-intra block, where "1" alone is.
constexpr RunLevelCode kDctTableZero[] = {
    {2, 0x2, kRunEndOfBlock, 0},
    {2, 0x3, 0, 1},
    {3, 0x3, 1, 1},
    {4, 0x4, 0, 2},
    {4, 0x5, 2, 1},
    {5, 0x5, 0, 3},
    {5, 0x6, 4, 1},
    {5, 0x7, 3, 1},
    {6, 0x4, 7, 1},
    {6, 0x5, 6, 1},
    {6, 0x6, 1, 2},
    {6, 0x7, 5, 1},
    {6, 0x1, kRunEscape, 0},
    {7, 0x4, 2, 2},
    {7, 0x5, 9, 1},
    {7, 0x6, 0, 4},
    {7, 0x7, 8, 1},
    {8, 0x20, 13, 1},
    {8, 0x21, 0, 6},
    {8, 0x22, 12, 1},
    {8, 0x23, 11, 1},
    {8, 0x24, 3, 2},
    {8, 0x25, 1, 3},
    {8, 0x26, 0, 5},
    {8, 0x27, 10, 1},
    {10, 0x8, 16, 1},
    {10, 0x9, 5, 2},
    {10, 0xA, 0, 7},
    {10, 0xB, 2, 3},
    {10, 0xC, 1, 4},
    {10, 0xD, 15, 1},
    {10, 0xE, 14, 1},
    {10, 0xF, 4, 2},
    {12, 0x10, 0, 11},
    {12, 0x13, 0, 10},
    {12, 0x14, 2, 4},
    {12, 0x18, 0, 9},
    {12, 0x1B, 1, 5},
    {12, 0x1D, 0, 8},
    {13, 0x17, 0, 15},
    {13, 0x18, 0, 14},
    {13, 0x19, 0, 13},
    {13, 0x1A, 0, 12},
};

// Table B.15 (DCT coefficients table one), apart from the shared long codes.
constexpr RunLevelCode kDctTableOne[] = {
    {2, 0x2, 0, 1},   {3, 0x2, 1, 1},   {3, 0x6, 0, 2},          {4, 0x6, kRunEndOfBlock, 0},
    {4, 0x7, 0, 3},   {5, 0x5, 2, 1},   {5, 0x6, 1, 2},          {5, 0x7, 3, 1},
    {5, 0x1C, 0, 4},  {5, 0x1D, 0, 5},  {6, 0x4, 0, 7},          {6, 0x5, 0, 6},
    {6, 0x6, 4, 1},   {6, 0x7, 5, 1},   {6, 0x1, kRunEscape, 0}, {7, 0x4, 7, 1},
    {7, 0x5, 8, 1},   {7, 0x6, 6, 1},   {7, 0x7, 2, 2},          {7, 0x78, 9, 1},
    {7, 0x79, 1, 3},  {7, 0x7A, 10, 1}, {7, 0x7B, 0, 8},         {7, 0x7C, 0, 9},
    {8, 0x20, 1, 5},  {8, 0x21, 11, 1}, {8, 0x22, 0, 11},        {8, 0x23, 0, 10},
    {8, 0x24, 13, 1}, {8, 0x25, 12, 1}, {8, 0x26, 3, 2},         {8, 0x27, 1, 4},
    {8, 0xFA, 0, 12}, {8, 0xFB, 0, 13}, {8, 0xFC, 2, 3},         {8, 0xFD, 4, 2},
    {8, 0xFE, 0, 14}, {8, 0xFF, 0, 15}, {9, 0x4, 5, 2},          {9, 0x5, 14, 1},
    {9, 0x7, 15, 1},  {10, 0xC, 2, 4},  {10, 0xD, 16, 1},
};

// Gives a code every index that begins with it, by repeating its entry over 2^spare neighbouring
// slots. The table must have 2^index_bits entries and no code may be longer than index_bits, or
// the shift count turns negative. Example: the P picture code {3, 0x1} with 6 index bits has spare
// 3 and first 8, so it fills slots 8 to 15, which are the patterns 001000 to 001111.
template <size_t N, size_t M>
void Fill(VlcEntry (&table)[N], int index_bits, const Code (&codes)[M]) {
  for (const Code& code : codes) {
    int spare = index_bits - code.m_length;
    int first = code.m_bits << spare;
    for (int i = 0; i < (1 << spare); ++i) {
      // The stored length is that of the code, not of the index, so a reader skips just the code's
      // own bits and leaves the spare ones for the next symbol.
      table[first + i] = VlcEntry{static_cast<int8_t>(code.m_value), code.m_length};
    }
  }
}

// Adds one list of codes to a pair of tables, picking the table by whether the code begins with
// six zeros. Entries from earlier calls stay, so several lists can be combined as long as no code
// is a prefix of another; otherwise the later one overwrites slots of the earlier.
void FillDct(DctEntry (&short_table)[256], DctEntry (&long_table)[1024], const RunLevelCode* codes,
             size_t count) {
  for (size_t c = 0; c < count; ++c) {
    const RunLevelCode& code = codes[c];
    // The member order differs between the two structs: DctEntry wants run, level, length, while
    // RunLevelCode starts with the length.
    DctEntry entry{code.m_run, code.m_level, code.m_length};
    // A code that begins with six zeros has its lower (length - 6) bits in the long table.
    if (code.m_length > 6 && (code.m_bits >> (code.m_length - 6)) == 0) {
      // The long index stands for stream bits 7 to 16, hence 16 and not 10 here. The six leading
      // zeros add nothing to m_bits, so it can be shifted as it is. Example: {12, 0x10} has spare
      // 4 and first 256 and fills slots 256 to 271.
      int spare = 16 - code.m_length;
      int first = code.m_bits << spare;  // index of the 10 bits after the six zeros
      for (int i = 0; i < (1 << spare); ++i) long_table[first + i] = entry;
    } else {
      // Codes that reach this branch must have at most 8 bits; in the lists above, the longer ones
      // all begin with six zeros. The 6-bit escape code 000001 has just five zeros and lands here
      // too, in slots 4 to 7.
      int spare = 8 - code.m_length;
      int first = code.m_bits << spare;
      for (int i = 0; i < (1 << spare); ++i) short_table[first + i] = entry;
    }
  }
}

// Builds the whole set by value. The index width passed to each Fill call must match the array
// size in VlcTables, for example 11 bits for 2048 entries.
VlcTables BuildTables() {
  // The braces zero every entry, so a slot that no code claims keeps length 0 and reads as
  // invalid. Without this, gaps in the code lists would hold garbage.
  VlcTables t{};
  Fill(t.m_mbAddress, 11, kMbAddressCodes);
  Fill(t.m_mbTypeI, 2, kMbTypeICodes);
  Fill(t.m_mbTypeP, 6, kMbTypePCodes);
  Fill(t.m_mbTypeB, 6, kMbTypeBCodes);
  // Pattern 0 is a real value here, with the code {9, 0x1}, so validity has to be judged by the
  // length and not by the value.
  Fill(t.m_codedPattern, 9, kPatternCodes);
  Fill(t.m_dmvector, 2, kDmvectorCodes);
  Fill(t.m_dcSizeLuma, 9, kDcSizeLumaCodes);
  Fill(t.m_dcSizeChroma, 10, kDcSizeChromaCodes);
  // Motion codes with their sign bit folded into one 11-bit lookup.
  for (const Code& code : kMotionCodes) {
    // Motion 0 is the single bit 1 with no sign bit behind it, so it owns the upper half of the
    // table, indices 1024 to 2047, with length 1.
    if (code.m_value == 0) {
      for (int i = 0; i < 1024; ++i) t.m_motionCode[1024 + i] = VlcEntry{0, 1};
      continue;
    }
    // The sign bit counts as part of the code. The longest motion code has 10 bits, so 11 index
    // bits are just enough.
    int length = code.m_length + 1;
    for (int sign = 0; sign < 2; ++sign) {
      // The sign follows the code in the stream and so becomes the lowest bit. Example: magnitude
      // 1 is {2, 0x1}; with its sign it is 010 or 011, length 3, spare 8, so slots 512 to 767 hold
      // +1 and 768 to 1023 hold -1.
      int bits = (code.m_bits << 1) | sign;
      int spare = 11 - length;
      for (int i = 0; i < (1 << spare); ++i) {
        t.m_motionCode[(bits << spare) + i] = VlcEntry{
            static_cast<int8_t>(sign ? -code.m_value : code.m_value), static_cast<uint8_t>(length)};
      }
    }
  }
  // The shared long codes go into both table sets; the lists added next supply what differs
  // between them.
  for (int table = 0; table < 2; ++table) {
    FillDct(t.m_dctShort[table], t.m_dctLong[table], kDctCommonLongCodes,
            sizeof(kDctCommonLongCodes) / sizeof(kDctCommonLongCodes[0]));
  }
  FillDct(t.m_dctShort[0], t.m_dctLong[0], kDctTableZero,
          sizeof(kDctTableZero) / sizeof(kDctTableZero[0]));
  FillDct(t.m_dctShort[1], t.m_dctLong[1], kDctTableOne,
          sizeof(kDctTableOne) / sizeof(kDctTableOne[0]));
  // Folds the sign bit into the lookup. This reads m_dctShort and m_dctLong, so both must be
  // complete by now.
  for (int table = 0; table < 2; ++table) {
    // Turns an unsigned entry and its sign bit into a signed entry. The member order changes here
    // as well: DctSignedEntry has the length before the level.
    auto with_sign = [](const DctEntry& e, int sign_bit) {
      if (e.m_length == 0) return DctSignedEntry{0, 0, 0, 0};
      // End of block and escape have no sign bit, so their length is not raised; counting one more
      // bit would put the reader out of step with the stream.
      if (e.m_run >= kRunEndOfBlock) return DctSignedEntry{e.m_run, e.m_length, 0, 0};
      return DctSignedEntry{e.m_run, static_cast<uint8_t>(e.m_length + 1), e.m_level,
                            static_cast<int8_t>(sign_bit ? -1 : 0)};
    };
    // Nine bits are the 8-bit index plus one more, so i >> 1 finds the unsigned entry. The extra
    // bit makes room for the sign of an 8-bit code.
    for (int i = 0; i < 512; ++i) {
      const DctEntry& e = t.m_dctShort[table][i >> 1];
      // The code fills the top m_length of the nine bits, so its sign sits at position 8 -
      // m_length. Example: in table zero the code 11 has length 2 and its sign at bit 6, so index
      // 384 (110000000) is +1 and index 448 (111000000) is -1.
      const int sign_bit = e.m_length ? (i >> (8 - e.m_length)) & 1 : 0;
      // Indices 0 to 7 begin with six zeros and belong to the long table, so they keep length 0
      // here.
      t.m_dctShortSigned[table][i] = (i >> 3) ? with_sign(e, sign_bit) : DctSignedEntry{0, 0, 0, 0};
    }
    for (int i = 0; i < 2048; ++i) {
      const DctEntry& e = t.m_dctLong[table][i >> 1];
      // A code has m_length - 6 of its bits in this 11-bit index, which puts the sign at position
      // 16 - m_length: bit 4 for a 12-bit code, bit 0 for a 16-bit one.
      const int sign_bit = e.m_length ? (i >> (16 - e.m_length)) & 1 : 0;
      t.m_dctLongSigned[table][i] = with_sign(e, sign_bit);
    }
  }
  return t;
}

}  // namespace

const VlcTables& GetVlcTables() {
  // The instance is const and lives until the program ends, so callers may keep the reference and
  // read from several threads without a lock.
  static const VlcTables tables = BuildTables();
  return tables;
}

// Values are row x 8 + column: scan index 2 of the zigzag row gives 8, which is row 1, column 0.
// Both rows are permutations of 0 to 63, so 64 coefficients never land on the same position.
const uint8_t kScanOrder[2][64] = {
    {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
     41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
     30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63},
    {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
     4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
     52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63},
};

// Look it up with the position taken from kScanOrder, not with the scan index itself; position 8
// (row 1, column 0) has weight 16.
const uint8_t kDefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

// The step doubles along the way: 1 up to 8, 2 up to 24, 4 up to 56 and 8 up to 112. The index
// must be 0 to 31, and index 0 gives a scale of 0.
const uint8_t kNonLinearQuantScale[32] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112,
};
