#pragma once
// DecodeThumbnail: finds the video elementary stream in a transport-stream buffer (a piece of a
// recording, up to 1 MiB, beginning with a packet's sync byte), decodes pictures from its first
// I picture on and returns the fourth picture delivered in display order as a half-size 24-bit
// BGR raster (the ThumbnailBitmap layout below). Scaling to a display size is the caller's.
//
// Calls are serialised: the catalogue picture retrieval and the recording editor's worker may
// call it from their own threads; a second call waits for the first.

#include <cstddef>
#include <cstdint>

#include "idct.h"
#include "mpeg_video_decoder.h"

// The piece of a recording the callers hand over, and the output buffer they pass (zeroed).
inline constexpr std::size_t kThumbnailInputSize = 0x100000;
inline constexpr std::size_t kThumbnailOutputCapacity = 0x83000;

// ThumbnailBitmap as written into the output buffer: width and height as little-endian 32-bit
// signed integers, then height rows of width pixels, top row first, 3 bytes per pixel (blue,
// green, red), no row padding. Width and height are half the coded picture size (720 x 480
// gives 360 x 240).
struct ThumbnailBitmap {
  std::int32_t m_width = 0;
  std::int32_t m_height = 0;
  const std::uint8_t* m_pixels = nullptr;  // width * height * 3 bytes
};
inline constexpr std::size_t kThumbnailHeaderSize = 8;

// Reads the bitmap from an output buffer. True when width and height are positive and the whole
// raster lies within `capacity`.
bool ReadThumbnailBitmap(const std::uint8_t* output, std::size_t capacity, ThumbnailBitmap* bitmap);

// Returns -1 when the buffers are missing, the elementary-stream buffer cannot be allocated or no
// video bytes were gathered (no I picture in any packet); 0 otherwise. With 0 the bitmap has
// been written if a picture was obtained, else the output buffer is left as it was; an output
// smaller than 8 + 3 * width * height bytes receives as much as fits.
std::int32_t DecodeThumbnail(const std::uint8_t* input, std::size_t input_length,
                             std::uint8_t* output, std::size_t output_capacity);

// The same with another inverse DCT (tests compare the result with an exact transform) and,
// with `decode_all`, every picture decoded, also those that nothing is shown or predicted from
// (tests check that passing them over changes nothing).
std::int32_t DecodeThumbnailWithIdct(const std::uint8_t* input, std::size_t input_length,
                                     std::uint8_t* output, std::size_t output_capacity,
                                     IdctFunction idct, bool decode_all = false);

// Writes a decoded picture as a ThumbnailBitmap (as much as fits into `capacity`): half size,
// Y = luma[2y][2x] with the chroma sample that covers it, and
// B = (256 Y + 454 Cb') >> 8, G = (256 Y - 88 Cb' - 182 Cr') >> 8, R = (256 Y + 359 Cr') >> 8,
// where Cb' = Cb - 127 and Cr' = Cr - 127, each clamped to 0..255.
void WriteThumbnailBitmap(const DecodedPicture& picture, std::uint8_t* output,
                          std::size_t capacity);
