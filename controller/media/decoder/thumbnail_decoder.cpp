#include "thumbnail_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "mpeg_video_decoder.h"
#include "ts_packet_reader.h"

namespace {

// Elementary-stream bytes gathered from the input.
constexpr std::size_t kEsBufferSize = 0x80000;
// Gathering stops at a picture header once less than this is free.
constexpr std::size_t kEsReserve = 32768;
// The decoder is fed this many zero bytes once the gathered bytes are used up.
constexpr std::size_t kZeroFeed = 2048;
constexpr std::uint16_t kProgramNumber = 1;
constexpr int kPictureTypeI = 1;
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
  bool picture = false;
  int coding_type = 0;        // 1 I, 2 P, 3 B, 4 D; 0 none
  std::size_t es_start = 0;  // first byte after a PES header found in the packet
};

// Looks through one packet's useful bytes for start codes: skips a video PES header, reports the
// first picture header and its coding type, stops at an audio PES header. Start codes split
// between two packets are not seen.
ScanResult ScanStartCodes(const std::uint8_t* p, std::size_t n) {
  ScanResult result;
  if (n < 6) return result;
  std::size_t pos = 0;
  while (pos + 6 <= n) {
    const std::uint8_t* w = p + pos;
    if (w[0] != 0 || w[1] != 0 || w[2] != 1) {
      // No start code can begin at pos, pos + 1 or pos + 2 when the third byte is above 1.
      pos += w[2] > 1 ? 3 : 1;
      continue;
    }
    const std::uint8_t code = w[3];
    if ((code & 0xF0) == 0xE0) {
      const std::size_t after = pos + 6;
      if (after + 3 > n) break;
      const std::size_t header_length = p[after + 2];
      result.es_start = std::min(after + 3 + header_length, n);
      if (n - after < 3 + header_length + 6) break;
      pos = after + 3 + header_length;
      continue;
    }
    if (code == 0x00) {
      const int type = (w[5] >> 3) & 7;
      result.picture = true;
      result.coding_type = (type >= 1 && type <= 4) ? type : 0;
      break;
    }
    if ((code & 0xF0) == 0xC0) break;
    pos += 4;  // sequence header, GOP, sequence end and every other code
  }
  return result;
}

// Collects the video elementary stream from its first I picture on. Returns the byte count.
std::size_t Gather(const std::uint8_t* input, std::size_t length, std::uint8_t* es) {
  TsPacketReader reader(TsReaderConfig::Thumbnail);
  reader.Reset(kProgramNumber);
  bool waiting = true;
  std::size_t stored = 0;
  for (std::size_t offset = 0; length - offset >= kTsPacketSize; offset += kTsPacketSize) {
    const std::uint8_t* packet = input + offset;
    const TsPacketKind kind = reader.Classify(packet);
    if (kind > 0x1FFF || kind != reader.Pids().video) continue;
    const std::uint8_t* useful = packet + reader.UsefulOffset();
    const std::size_t count = std::min(reader.UsefulLength(), kTsPacketSize);
    const ScanResult scan = ScanStartCodes(useful, count);
    const std::size_t free = kEsBufferSize - stored;
    if (scan.picture && scan.coding_type == kPictureTypeI) waiting = false;
    if (scan.picture && free < kEsReserve) break;
    if (waiting) continue;
    const std::size_t start = std::min(scan.es_start, count);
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
  const int width = pic.width / 2;
  const int height = pic.height / 2;
  OutputWriter out(output, capacity);
  std::uint8_t header[kThumbnailHeaderSize];
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (8 * i));
    header[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (8 * i));
  }
  out.Write(header, sizeof(header));
  // Chroma row and column of the sample under luma (2y, 2x) for each chroma format.
  const int chroma_row_step = pic.chroma_format == 1 ? 1 : 2;
  const int chroma_col_step = pic.chroma_format == 3 ? 2 : 1;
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
    const std::uint8_t* luma = pic.luma + static_cast<std::size_t>(2 * y) * pic.width;
    const std::size_t chroma_offset =
        static_cast<std::size_t>(y * chroma_row_step) * pic.chroma_width;
    const std::uint8_t* cb = pic.cb + chroma_offset;
    const std::uint8_t* cr = pic.cr + chroma_offset;
    std::uint8_t* px = row;
    for (int x = 0; x < width; ++x) {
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
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  for (int i = 0; i < 4; ++i) {
    w |= static_cast<std::uint32_t>(output[i]) << (8 * i);
    h |= static_cast<std::uint32_t>(output[4 + i]) << (8 * i);
  }
  const auto width = static_cast<std::int32_t>(w);
  const auto height = static_cast<std::int32_t>(h);
  if (width <= 0 || height <= 0) return false;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  if (bytes / 3 / static_cast<std::size_t>(width) != static_cast<std::size_t>(height)) return false;
  if (capacity - kThumbnailHeaderSize < bytes) return false;
  bitmap->width = width;
  bitmap->height = height;
  bitmap->pixels = output + kThumbnailHeaderSize;
  return true;
}

std::int32_t DecodeThumbnail(const std::uint8_t* input, std::size_t input_length,
                             std::uint8_t* output, std::size_t output_capacity) {
  return DecodeThumbnailWithIdct(input, input_length, output, output_capacity, IntegerIdct);
}

std::int32_t DecodeThumbnailWithIdct(const std::uint8_t* input, std::size_t input_length,
                                     std::uint8_t* output, std::size_t output_capacity,
                                     IdctFunction idct) {
  std::lock_guard<std::mutex> lock(g_decode_mutex);
  if (!input || !output) return -1;
  std::unique_ptr<std::uint8_t[]> es(new (std::nothrow) std::uint8_t[kEsBufferSize]());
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
    if (!decoder.NextPicture(data, left, &taken, &picture)) break;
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
