/*
 * Encodes a decoded picture into a part file and gives it the final name only when both the
 * encoder and the closing flush have succeeded. WritePictureFile picks the format before it
 * touches the disk, then lends the open stream to WriteBmp or WritePng; neither closes it, and
 * both report through the same error string. A failure after the part file was opened removes that
 * file.
 */
#include "picture_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "byte_order.h"
#include "dib_image.h"
#include "part_file.h"

namespace {

using FilePointer = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Only the text is folded to lower case, and only its ASCII letters, so the suffix must be passed
// in lower case.
bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char a = text[text.size() - n + i];
    const char lower = a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a;
    if (lower != suffix[i]) return false;
  }
  return true;
}

bool WriteBmp(std::FILE* file, const ThumbnailBitmap& bitmap, std::string& error) {
  DibImage image;
  if (!image.Create(bitmap.m_width, bitmap.m_height, bitmap.m_pixels, DibImage::kTopDownPacked)) {
    error = "out of memory";
    return false;
  }
  // The 14-byte file header in front of the bitmap block: "BM", the file size, two reserved
  // words and the offset of the pixel rows.
  std::uint8_t header[14] = {'B', 'M'};
  StoreLe32(header + 2, static_cast<std::uint32_t>(sizeof header + image.BlockSize()));
  // The offset counts from the start of the file, so the 14 bytes are included: a 40-byte header
  // without a colour table would give 54.
  StoreLe32(header + 10, static_cast<std::uint32_t>(sizeof header + image.HeaderSize() +
                                                    image.ColourTableSize()));
  if (std::fwrite(header, 1, sizeof header, file) != sizeof header ||
      std::fwrite(image.Block(), 1, image.BlockSize(), file) != image.BlockSize()) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

bool WritePng(std::FILE* file, const ThumbnailBitmap& bitmap, std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // One test covers both failures, because info stays null when png is null.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  const auto width = static_cast<std::size_t>(bitmap.m_width);
  // Constructed before setjmp, so a long jump never skips its construction and the return still
  // frees it.
  std::vector<png_byte> row(width * 3);
  // libpng reports its failures by a long jump back here; nothing above needs unwinding.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "the PNG encoder failed";
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.m_width),
               static_cast<png_uint_32>(bitmap.m_height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < bitmap.m_height; ++y) {
    const std::uint8_t* bgr = bitmap.m_pixels + static_cast<std::size_t>(y) * width * 3;
    for (std::size_t x = 0; x < width; ++x) {
      // The source is BGR and the PNG is RGB, so the outer bytes swap: 10 20 30 becomes 30 20 10.
      row[3 * x] = bgr[3 * x + 2];
      row[3 * x + 1] = bgr[3 * x + 1];
      row[3 * x + 2] = bgr[3 * x];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

PictureFormat PictureFormatOf(const std::string& path) {
  if (EndsWithNoCase(path, ".bmp")) return PictureFormat::kBmp;
  if (EndsWithNoCase(path, ".png")) return PictureFormat::kPng;
  return PictureFormat::kUnknown;
}

bool WritePictureFile(const std::string& path, const ThumbnailBitmap& bitmap, std::string& error) {
  const PictureFormat format = PictureFormatOf(path);
  if (format == PictureFormat::kUnknown) {
    error = path + ": the name must end in .bmp or .png";
    return false;
  }
  const std::string part = PartPath(path);
  FilePointer file(std::fopen(part.c_str(), "wb"), std::fclose);
  if (!file) {
    error = "cannot create " + part + ": " + std::strerror(errno);
    return false;
  }
  bool ok = format == PictureFormat::kBmp ? WriteBmp(file.get(), bitmap, error)
                                          : WritePng(file.get(), bitmap, error);
  // release() keeps the smart pointer from closing the stream a second time. Buffered bytes are
  // flushed here, so a full disk may show only now; an earlier encoder error is kept.
  if (std::fclose(file.release()) != 0 && ok) {
    error = std::strerror(errno);
    ok = false;
  }
  if (ok) ok = CommitPartFile(part, path, true, error);
  if (!ok) {
    DiscardPartFile(part);
    // A rename error already contains the path and is not prefixed again.
    if (error.find(path) == std::string::npos) error = "cannot write " + path + ": " + error;
  }
  return ok;
}
