/*
 * Supplies decoder tests with input and judges the result. An elementary stream can be wrapped
 * into transport packets and passed to Decode, which runs the thumbnail decoder with a chosen
 * inverse DCT and records the result code, picture size and raw output. ThumbnailPsnr then reads
 * the pixels from that output and compares them with a reference picture, so it needs an outcome
 * that Decode has filled.
 */
#include "test_streams.h"

#include <algorithm>
#include <cmath>

std::string StreamPath(const std::string& name) {
  return std::string(TAVI_DECODER_STREAMS) + "/" + name;
}

std::vector<std::uint8_t> PacketizeVideo(const std::vector<std::uint8_t>& es) {
  // The PES length field is 0, which leaves the length open as transport streams allow for video,
  // so any size of stream fits. The final 0 says that no optional header fields follow.
  std::vector<std::uint8_t> pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00};
  pes.insert(pes.end(), es.begin(), es.end());
  std::vector<std::uint8_t> ts;
  std::uint8_t counter = 0;
  for (std::size_t pos = 0; pos < pes.size();) {
    const std::size_t left = pes.size() - pos;
    const std::uint8_t start = pos == 0 ? 0x40 : 0x00;
    std::uint8_t header[4] = {0x47, static_cast<std::uint8_t>(start | 0x00), 0x21,
                              static_cast<std::uint8_t>(0x10 | counter)};
    counter = (counter + 1) & 15;
    if (left >= 184) {
      ts.insert(ts.end(), header, header + 4);
      ts.insert(ts.end(), pes.begin() + pos, pes.begin() + pos + 184);
      pos += 184;
      continue;
    }
    // Last packet: an adaptation field of stuffing fills the gap.
    header[3] = static_cast<std::uint8_t>(0x30 | (header[3] & 15));
    ts.insert(ts.end(), header, header + 4);
    // With 100 bytes left the field takes 84: a length byte of 83, a flags byte and 82 bytes of
    // 0xFF. With 183 left it is a lone length byte of 0.
    const std::size_t stuffing = 184 - left;  // adaptation field bytes including its length
    ts.push_back(static_cast<std::uint8_t>(stuffing - 1));
    if (stuffing > 1) {
      ts.push_back(0x00);
      ts.insert(ts.end(), stuffing - 2, 0xFF);
    }
    ts.insert(ts.end(), pes.begin() + pos, pes.end());
    pos = pes.size();
  }
  return ts;
}

// Transforms rows into tmp and then columns back into block, rounding only at the end to keep the
// precision. A block holding just a DC of 80 becomes 10 everywhere, as 80 * 0.125. The second
// argument is ignored.
void ExactIdct(std::int16_t* block, std::uint64_t) {
  static const auto table = [] {
    std::vector<double> c(64);
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 8; ++k) {
      for (int n = 0; n < 8; ++n) {
        c[8 * k + n] = (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * n + 1) * k * pi / 16);
      }
    }
    return c;
  }();
  double tmp[64];
  for (int r = 0; r < 8; ++r) {
    for (int n = 0; n < 8; ++n) {
      double sum = 0;
      for (int k = 0; k < 8; ++k) sum += table[8 * k + n] * block[8 * r + k];
      tmp[8 * r + n] = sum;
    }
  }
  for (int n = 0; n < 8; ++n) {
    for (int m = 0; m < 8; ++m) {
      double sum = 0;
      for (int k = 0; k < 8; ++k) sum += table[8 * k + m] * tmp[8 * k + n];
      const long v = std::clamp(std::lround(sum), -256L, 255L);
      block[8 * m + n] = static_cast<std::int16_t>(v);
    }
  }
}

DecodeOutcome Decode(const std::vector<std::uint8_t>& input, IdctFunction idct) {
  DecodeOutcome outcome;
  outcome.m_output.assign(kThumbnailOutputCapacity, 0);
  outcome.m_result = DecodeThumbnailWithIdct(input.data(), input.size(), outcome.m_output.data(),
                                             outcome.m_output.size(), idct);
  ThumbnailBitmap bitmap;
  // The picture is judged from the output buffer, whatever m_result says.
  if (ReadThumbnailBitmap(outcome.m_output.data(), outcome.m_output.size(), &bitmap)) {
    outcome.m_hasPicture = true;
    outcome.m_width = bitmap.m_width;
    outcome.m_height = bitmap.m_height;
  }
  return outcome;
}

double ThumbnailPsnr(const DecodeOutcome& outcome, const std::vector<std::uint8_t>& reference,
                     int index) {
  if (!outcome.m_hasPicture) return -1;
  const std::size_t plane = static_cast<std::size_t>(outcome.m_width) * outcome.m_height;
  const std::size_t picture = 3 * plane;
  if (reference.size() < (index + 1) * picture) return -1;
  const std::uint8_t* y = reference.data() + index * picture;
  const std::uint8_t* cb = y + plane;
  const std::uint8_t* cr = cb + plane;
  const std::uint8_t* ours = outcome.m_output.data() + kThumbnailHeaderSize;
  double squared = 0;
  for (std::size_t i = 0; i < plane; ++i) {
    const int lum = 256 * y[i];
    const int u = cb[i] - 127;
    const int v = cr[i] - 127;
    // The factors are scaled by 256 and the shift removes that: y 100 with both chroma values at
    // 127 gives 100 in all three channels.
    const int bgr[3] = {(lum + 454 * u) >> 8, (lum - 88 * u - 182 * v) >> 8, (lum + 359 * v) >> 8};
    for (int c = 0; c < 3; ++c) {
      const double d = std::clamp(bgr[c], 0, 255) - ours[3 * i + c];
      squared += d * d;
    }
  }
  const double mse = squared / static_cast<double>(picture);
  // Identical pictures would divide by zero below, so they get a fixed 99 dB.
  if (mse == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / mse);
}
