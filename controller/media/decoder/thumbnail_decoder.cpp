#include "thumbnail_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "byte_order.h"
#include "mpeg_codes.h"
#include "mpeg_video_decoder.h"
#include "ts_packet_reader.h"

namespace {

// Elementary-stream bytes gathered from the input.
constexpr std::size_t kEsBufferSize = 0x80000;
// Gathering stops at a picture header once less than this is free.
constexpr std::size_t kEsReserve = 32768;
// The decoder is fed this many zero bytes once the gathered bytes are used up.
constexpr std::size_t kZeroFeed = 2048;
// The picture returned is the fourth one the decoder delivers.
constexpr int kDeliveredPictureIndex = 3;

// Serialises DecodeThumbnail: the retrieval dialog and the editor's worker both use it.
std::mutex g_decode_mutex;

// Output buffer that drops what does not fit, byte for byte.
class OutputWriter final {
 public:
  OutputWriter(std::uint8_t* base, std::size_t capacity) : m_base(base), m_capacity(capacity) {}
  void Write(const void* data, std::size_t n) {
    const std::size_t room = m_capacity - m_pos;
    const std::size_t count = std::min(n, room);
    if (count) std::memcpy(m_base + m_pos, data, count);
    m_pos += count;
  }
  std::uint8_t* Reserve(std::size_t n) {
    if (m_capacity - m_pos < n) return nullptr;
    std::uint8_t* at = m_base + m_pos;
    m_pos += n;
    return at;
  }

 private:
  std::uint8_t* m_base;
  std::size_t m_capacity;
  std::size_t m_pos = 0;
};

struct ScanResult {
  bool m_picture = false;
  int m_codingType = 0;       // 1 I, 2 P, 3 B, 4 D; 0 none
  std::size_t m_esStart = 0;  // first byte after a PES header found in the packet
};

// Looks through one packet's useful bytes for start codes: skips a video PES header, reports the
// first picture header and its coding type, stops at an audio PES header. Start codes split
// between two packets are not seen.
ScanResult ScanStartCodes(const std::uint8_t* p, std::size_t n) {
  ScanResult result;
  if (n < 6) return result;
  std::size_t pos = 0;
  while (pos + 6 <= n) {
    // The next window that could begin with 00 00 01 has its 01 at pos + 2 or later (and at
    // most at n - 4, so that the six-byte window fits); windows before it begin otherwise.
    const void* one = std::memchr(p + pos + 2, 1, n - pos - 5);
    if (!one) break;
    pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(one) - p) - 2;
    const std::uint8_t* w = p + pos;
    if (w[0] != 0 || w[1] != 0) {
      ++pos;
      continue;
    }
    const std::uint8_t code = w[3];
    if (StreamIdClass(code) == kStreamIdVideoFirst) {
      const std::size_t after = pos + 6;
      if (after + 3 > n) break;
      const std::size_t header_length = p[after + 2];
      result.m_esStart = std::min(after + 3 + header_length, n);
      if (n - after < 3 + header_length + 6) break;
      pos = after + 3 + header_length;
      continue;
    }
    if (code == kPictureStartCode) {
      const int type = (w[5] >> 3) & 7;
      result.m_picture = true;
      result.m_codingType = (type >= kPictureI && type <= kPictureD) ? type : 0;
      break;
    }
    if (StreamIdClass(code) == kStreamIdAudioFirst) break;
    pos += 4;  // sequence header, GOP, sequence end and every other code
  }
  return result;
}

// Collects the video elementary stream from its first I picture on. Returns the byte count.
std::size_t Gather(const std::uint8_t* input, std::size_t length, std::uint8_t* es) {
  TsPacketReader reader(TsReaderConfig::Thumbnail);
  reader.Reset(kRecorderProgramNumber);
  bool waiting = true;
  std::size_t stored = 0;
  for (std::size_t offset = 0; length - offset >= kTsPacketSize; offset += kTsPacketSize) {
    const std::uint8_t* packet = input + offset;
    const TsPacketKind kind = reader.Classify(packet);
    if (kind > kTsPidMask || kind != reader.Pids().m_video) continue;
    const std::uint8_t* useful = packet + reader.UsefulOffset();
    const std::size_t count = std::min(reader.UsefulLength(), kTsPacketSize);
    const ScanResult scan = ScanStartCodes(useful, count);
    const std::size_t free = kEsBufferSize - stored;
    if (scan.m_picture && scan.m_codingType == kPictureI) waiting = false;
    if (scan.m_picture && free < kEsReserve) break;
    if (waiting) continue;
    const std::size_t start = std::min(scan.m_esStart, count);
    const std::size_t bytes = count - start;
    if (bytes > free) break;
    std::memcpy(es + stored, useful + start, bytes);
    stored += bytes;
  }
  return stored;
}

inline std::uint8_t Clamp255(int v) {
  return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

// Every second luma sample of every second line, with the chroma sample that covers it. The
// colour matrix uses 127 as the chroma offset.
void WriteThumbnailBitmap(const DecodedPicture& pic, std::uint8_t* output, std::size_t capacity) {
  const int width = pic.m_width / 2;
  const int height = pic.m_height / 2;
  OutputWriter out(output, capacity);
  std::uint8_t header[kThumbnailHeaderSize];
  StoreLe32(header, static_cast<std::uint32_t>(width));
  StoreLe32(header + 4, static_cast<std::uint32_t>(height));
  out.Write(header, sizeof(header));
  // Chroma row and column of the sample under luma (2y, 2x) for each chroma format.
  const int chroma_row_step = pic.m_chromaFormat == 1 ? 1 : 2;
  const int chroma_col_step = pic.m_chromaFormat == 3 ? 2 : 1;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  std::unique_ptr<std::uint8_t[]> spare;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = out.Reserve(row_bytes);
    const bool partial = row == nullptr;
    if (partial) {
      if (!spare) spare.reset(new (std::nothrow) std::uint8_t[row_bytes]);
      if (!spare) return;
      row = spare.get();
    }
    const std::uint8_t* luma = pic.m_luma + static_cast<std::size_t>(2 * y) * pic.m_width;
    const std::size_t chroma_offset =
        static_cast<std::size_t>(y * chroma_row_step) * pic.m_chromaWidth;
    const std::uint8_t* cb = pic.m_cb + chroma_offset;
    const std::uint8_t* cr = pic.m_cr + chroma_offset;
    std::uint8_t* px = row;
    int x = 0;
#if defined(__SSE2__)
    // Eight pixels at a time. (256 Y + k c) >> 8 equals Y + ((k c) >> 8), so each product is
    // formed on its own: as a high-half multiply for blue and red, in 32 bits for green. Each
    // pixel is stored as 4 bytes, the fourth overwritten by the next pixel, so the last group of
    // the row is left to the plain loop.
    if (chroma_col_step == 1) {
      const __m128i even_bytes = _mm_set1_epi16(0x00FF);
      const __m128i offset = _mm_set1_epi16(127);
      const __m128i blue_k = _mm_set1_epi16(908);  // 454 / 2^8 as (c << 7) * 908 >> 16
      const __m128i red_k = _mm_set1_epi16(718);   // 359 / 2^8 likewise
      const __m128i green_k = _mm_set1_epi32(static_cast<int>(0xFF4AFFA8u));  // (-88, -182)
      const __m128i zero = _mm_setzero_si128();
      for (; x + 9 <= width; x += 8) {
        const __m128i y16 = _mm_and_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + 2 * x)), even_bytes);
        const __m128i u = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x)), zero),
            offset);
        const __m128i v = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x)), zero),
            offset);
        const __m128i b = _mm_add_epi16(y16, _mm_mulhi_epi16(_mm_slli_epi16(u, 7), blue_k));
        const __m128i r = _mm_add_epi16(y16, _mm_mulhi_epi16(_mm_slli_epi16(v, 7), red_k));
        const __m128i g_lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, v), green_k), 8);
        const __m128i g_hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u, v), green_k), 8);
        const __m128i g = _mm_add_epi16(y16, _mm_packs_epi32(g_lo, g_hi));
        const __m128i b8 = _mm_packus_epi16(b, b);
        const __m128i g8 = _mm_packus_epi16(g, g);
        const __m128i r8 = _mm_packus_epi16(r, r);
        const __m128i bg = _mm_unpacklo_epi8(b8, g8);
        const __m128i r0 = _mm_unpacklo_epi8(r8, zero);
        alignas(16) std::uint32_t pixels[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(pixels), _mm_unpacklo_epi16(bg, r0));
        _mm_store_si128(reinterpret_cast<__m128i*>(pixels + 4), _mm_unpackhi_epi16(bg, r0));
        for (int k = 0; k < 8; ++k) std::memcpy(px + 3 * k, &pixels[k], 4);
        px += 24;
      }
    }
#endif
    for (; x < width; ++x) {
      const int lum = 256 * luma[2 * x];
      const int u = cb[x * chroma_col_step] - 127;
      const int v = cr[x * chroma_col_step] - 127;
      px[0] = Clamp255((lum + 454 * u) >> 8);
      px[1] = Clamp255((lum - 88 * u - 182 * v) >> 8);
      px[2] = Clamp255((lum + 359 * v) >> 8);
      px += 3;
    }
    if (partial) {
      out.Write(row, row_bytes);
      return;  // the output is full
    }
  }
}

bool ReadThumbnailBitmap(const std::uint8_t* output, std::size_t capacity,
                         ThumbnailBitmap* bitmap) {
  if (!output || !bitmap || capacity < kThumbnailHeaderSize) return false;
  const auto width = static_cast<std::int32_t>(LoadLe32(output));
  const auto height = static_cast<std::int32_t>(LoadLe32(output + 4));
  if (width <= 0 || height <= 0) return false;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  if (bytes / 3 / static_cast<std::size_t>(width) != static_cast<std::size_t>(height)) return false;
  if (capacity - kThumbnailHeaderSize < bytes) return false;
  bitmap->m_width = width;
  bitmap->m_height = height;
  bitmap->m_pixels = output + kThumbnailHeaderSize;
  return true;
}

std::int32_t DecodeThumbnail(const std::uint8_t* input, std::size_t input_length,
                             std::uint8_t* output, std::size_t output_capacity) {
  return DecodeThumbnailWithIdct(input, input_length, output, output_capacity, IntegerIdct);
}

std::int32_t DecodeThumbnailWithIdct(const std::uint8_t* input, std::size_t input_length,
                                     std::uint8_t* output, std::size_t output_capacity,
                                     IdctFunction idct, bool decode_all) {
  std::lock_guard<std::mutex> lock(g_decode_mutex);
  if (!input || !output) return -1;
  // Only the gathered bytes and the zero feed below are ever read, so the buffer needs no
  // clearing.
  std::unique_ptr<std::uint8_t[]> es(new (std::nothrow) std::uint8_t[kEsBufferSize]);
  if (!es) return -1;
  const std::size_t gathered = Gather(input, input_length, es.get());
  if (gathered == 0) return -1;

  CMpegVideoDecoder decoder(idct);
  if (!decoder.Open()) return 0;
  const std::uint8_t* data = es.get();
  std::size_t left = gathered;
  for (int count = 0;;) {
    if (left == 0) {
      std::memset(es.get(), 0, kZeroFeed);
      data = es.get();
      left = kZeroFeed;
    }
    std::size_t taken = 0;
    DecodedPicture picture;
    // Only the picture converted is looked at; those before it are counted.
    const auto use = decode_all                        ? CMpegVideoDecoder::Use::kShowAll
                     : count == kDeliveredPictureIndex ? CMpegVideoDecoder::Use::kShowLast
                                                       : CMpegVideoDecoder::Use::kCountOnly;
    if (!decoder.NextPicture(data, left, &taken, &picture, use)) break;
    if (count == kDeliveredPictureIndex) {
      WriteThumbnailBitmap(picture, output, output_capacity);
      break;
    }
    data += taken;
    left -= taken;
    ++count;
  }
  return 0;
}
