#pragma once
// Lookup tables for the variable-length codes of ISO/IEC 13818-2 Annex B (which include those of
// ISO/IEC 11172-2). Each table is indexed by the next bits of the stream; an entry with length 0
// marks a bit pattern that is no valid code.

#include <cstdint>

// Macroblock type flags.
inline constexpr uint8_t kMbQuant = 0x10;
inline constexpr uint8_t kMbForward = 0x08;
inline constexpr uint8_t kMbBackward = 0x04;
inline constexpr uint8_t kMbPattern = 0x02;
inline constexpr uint8_t kMbIntra = 0x01;

struct VlcEntry {
  int8_t m_value;
  uint8_t m_length;
};

// Special run values of DCT coefficient entries.
inline constexpr uint8_t kRunEndOfBlock = 64;
inline constexpr uint8_t kRunEscape = 65;

struct DctEntry {
  uint8_t m_run;     // 0..31, kRunEndOfBlock or kRunEscape
  uint8_t m_level;   // magnitude; the sign bit follows the code
  uint8_t m_length;  // code length without the sign bit; 0: invalid
};

// A DCT coefficient code together with the sign bit that follows it.
struct DctSignedEntry {
  uint8_t m_run;     // 0..31, kRunEndOfBlock or kRunEscape
  uint8_t m_length;  // bits including the sign bit (EOB and escape: the code alone); 0: invalid
  uint8_t m_level;   // magnitude
  int8_t m_sign;     // 0 or -1
};

// macroblock_address_increment values beyond 1..33.
inline constexpr int8_t kMbaEscape = 34;
inline constexpr int8_t kMbaStuffing = 35;

struct VlcTables {
  VlcEntry m_mbAddress[2048];     // 11 bits
  VlcEntry m_mbTypeI[4];          // 2 bits
  VlcEntry m_mbTypeP[64];         // 6 bits
  VlcEntry m_mbTypeB[64];         // 6 bits
  VlcEntry m_codedPattern[512];   // 9 bits, value is the pattern (0..63)
  VlcEntry m_motionCode[2048];    // 11 bits, sign included
  VlcEntry m_dmvector[4];         // 2 bits
  VlcEntry m_dcSizeLuma[512];     // 9 bits
  VlcEntry m_dcSizeChroma[1024];  // 10 bits
  // DCT coefficients: `m_dctShort` by the next 8 bits when they do not begin with six zeros,
  // `m_dctLong` by the 10 bits after six leading zeros. Index 0: table B.14, 1: table B.15.
  DctEntry m_dctShort[2][256];
  DctEntry m_dctLong[2][1024];
  // The same codes with their sign: `m_dctShortSigned` by the next 9 bits when they do not
  // begin with six zeros, `m_dctLongSigned` by the 11 bits after six leading zeros.
  DctSignedEntry m_dctShortSigned[2][512];
  DctSignedEntry m_dctLongSigned[2][2048];
};

// Built once, on first use (thread-safe).
const VlcTables& GetVlcTables();

// Scan orders: raster position of the coefficient at each scan index (0 zigzag, 1 alternate).
extern const uint8_t kScanOrder[2][64];

// Default intra quantiser matrix in raster order.
extern const uint8_t kDefaultIntraMatrix[64];

// quantiser_scale for q_scale_type 1, by quantiser_scale_code.
extern const uint8_t kNonLinearQuantScale[32];
