#pragma once
// Helpers of the decoder tests: the generated streams, a transport-stream packetiser for
// hand-changed elementary streams, the exact reference inverse DCT and the picture comparison.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "test_files.h"
#include "thumbnail_decoder.h"

std::string StreamPath(const std::string& name);

// Wraps an elementary stream into one video PES packet carried on PID 0x0021 (no PAT or PMT:
// the thumbnail reader knows that PID), 188-byte packets, the last one padded.
std::vector<std::uint8_t> PacketizeVideo(const std::vector<std::uint8_t>& es);

// Exact inverse DCT in double precision, rounded, clamped to -256..255 (ISO/IEC 13818-2 Annex A).
void ExactIdct(std::int16_t* block, std::uint64_t nonzero);

// Decodes `input` into a fresh output buffer of kThumbnailOutputCapacity bytes.
struct DecodeOutcome {
  std::int32_t m_result = -2;
  bool m_hasPicture = false;
  int m_width = 0;
  int m_height = 0;
  std::vector<std::uint8_t> m_output;
};
DecodeOutcome Decode(const std::vector<std::uint8_t>& input, IdctFunction idct = IntegerIdct);

// PSNR in dB of a thumbnail against picture `index` of a reference file (planar 4:4:4 half-size
// pictures), both converted to BGR with the thumbnail's colour matrix. Negative when the
// reference lacks the picture or the sizes differ.
double ThumbnailPsnr(const DecodeOutcome& outcome, const std::vector<std::uint8_t>& reference,
                     int index);
