// tavi-media thumbnail IN OUT.bmp [--no-header]: decodes the thumbnail of a recording the way
// the controller does (from the first 1 MiB of its transport stream, behind the 256-byte .m2t
// header unless --no-header says there is none) and writes it as a 24-bit BMP file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "byte_order.h"
#include "commands.h"
#include "dib_image.h"
#include "m2t_header.h"
#include "mpeg_codes.h"
#include "staged_output.h"
#include "thumbnail_decoder.h"

namespace {

void PrintThumbnailUsage() {
  std::fprintf(stderr,
               "usage: tavi-media thumbnail IN OUT.bmp [--no-header]\n"
               "  Decodes the thumbnail picture of the recording IN (an .m2t file, or with\n"
               "  --no-header a plain transport stream) and writes it to OUT.bmp.\n");
}

// Reads up to `want` bytes; false on a read error (errno kept).
bool ReadUpTo(std::FILE* file, std::vector<std::uint8_t>& data, std::size_t want) {
  // The buffer is sized to the request and then cut to what fread delivered, so data.size() tells
  // the caller how much the file held. A short file is not an error here.
  data.resize(want);
  const std::size_t got = std::fread(data.data(), 1, want, file);
  data.resize(got);
  return !std::ferror(file);
}

// Writes the bitmap to `path` (the staged place of the output, or a device).
bool WriteBmp(const std::string& path, const DibImage& image, std::string* error) {
  // Bytes not stored below stay zero, as the reserved fields at 6 to 9 must. The size at 2 counts
  // these 14 bytes plus the block; the offset at 10 leads to the pixels, so a 40-byte header
  // without a colour table gives 14 + 40 = 54.
  std::uint8_t file_header[14] = {'B', 'M'};
  StoreLe32(file_header + 2, static_cast<std::uint32_t>(sizeof(file_header) + image.BlockSize()));
  StoreLe32(file_header + 10, static_cast<std::uint32_t>(sizeof(file_header) + image.HeaderSize() +
                                                         image.ColourTableSize()));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  bool ok = true;
  // write may take fewer than n bytes, so the rest is offered again. Once ok is false a further
  // call does nothing, and the text of the first error stands.
  auto write_all = [&](const std::uint8_t* p, std::size_t n) {
    while (ok && n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        *error = std::strerror(errno);
        ok = false;
        return;
      }
      p += w;
      n -= static_cast<std::size_t>(w);
    }
  };
  write_all(file_header, sizeof(file_header));
  write_all(image.Block(), image.BlockSize());
  // The descriptor is closed whatever happened before. A write error can surface only here, but it
  // must not replace an earlier one.
  if (::close(fd) != 0 && ok) {
    *error = std::strerror(errno);
    ok = false;
  }
  return ok;
}

}  // namespace

int RunThumbnailCommand(int argc, char** argv) {
  std::vector<std::string> paths;
  bool header = true;
  // Options may stand before, between or after the paths. A lone "-" has size 1 and is therefore
  // taken as a path.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-header") {
      header = false;
    } else if (arg == "-h" || arg == "--help") {
      PrintThumbnailUsage();
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "tavi-media thumbnail: unknown option '%s'\n", arg.c_str());
      PrintThumbnailUsage();
      return 1;
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) {
    PrintThumbnailUsage();
    return 1;
  }
  const std::string& in_path = paths[0];
  const std::string& out_path = paths[1];

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(in_path.c_str(), "rb"),
                                                     std::fclose);
  if (!in) {
    std::fprintf(stderr, "tavi-media thumbnail: cannot open %s: %s\n", in_path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // The picture is written beside its name and renamed into place, never over the input.
  CStagedOutput staged(in_path);
  std::string error;
  // A refused output ends the run before any decoding work. From here on every early return
  // destroys `staged`, which clears away its staging folder.
  if (!staged.PrepareSingle(out_path, error)) {
    std::fprintf(stderr, "tavi-media thumbnail: %s\n", error.c_str());
    return 1;
  }
  std::vector<std::uint8_t> data;
  if (header) {
    // This read also moves the file position to the first stream byte. The header's content is not
    // looked at; the next read replaces it in `data`.
    if (!ReadUpTo(in.get(), data, kM2tHeaderSize)) {
      std::fprintf(stderr, "tavi-media thumbnail: cannot read %s: %s\n", in_path.c_str(),
                   std::strerror(errno));
      return 1;
    }
    if (data.size() < kM2tHeaderSize) {
      std::fprintf(stderr,
                   "tavi-media thumbnail: %s is shorter than an .m2t header (use --no-header for "
                   "a plain transport stream)\n",
                   in_path.c_str());
      return 1;
    }
  }
  // A recording shorter than kThumbnailInputSize is accepted: the decoder gets the bytes there
  // are.
  if (!ReadUpTo(in.get(), data, kThumbnailInputSize)) {
    std::fprintf(stderr, "tavi-media thumbnail: cannot read %s: %s\n", in_path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  // The empty test must come first, because data[0] needs a byte. The sync byte is expected at
  // file offset kM2tHeaderSize, or at 0 with --no-header, hence the hint when the wrong form was
  // chosen.
  if (data.empty() || data[0] != kTsSyncByte) {
    std::fprintf(stderr, "tavi-media thumbnail: %s does not begin with a transport packet%s\n",
                 in_path.c_str(),
                 header ? "" : " (is it an .m2t file? then leave out --no-header)");
    return 1;
  }

  std::vector<std::uint8_t> output(kThumbnailOutputCapacity, 0);
  const int result = DecodeThumbnail(data.data(), data.size(), output.data(), output.size());
  ThumbnailBitmap bitmap;
  // The output buffer is interpreted only after a result of 0. Of the failures, -1 alone gets its
  // reason added to the message.
  if (result != 0 || !ReadThumbnailBitmap(output.data(), output.size(), &bitmap)) {
    std::fprintf(stderr, "tavi-media thumbnail: no picture could be decoded from %s%s\n",
                 in_path.c_str(), result == -1 ? " (no video I picture found)" : "");
    return 1;
  }
  DibImage image;
  if (!image.Create(bitmap.m_width, bitmap.m_height, bitmap.m_pixels, DibImage::kTopDownPacked)) {
    std::fprintf(stderr, "tavi-media thumbnail: out of memory\n");
    return 1;
  }
  // WriteBmp has closed its file when it returns, so a failed write or close never reaches the
  // rename in Commit.
  if (!WriteBmp(staged.WritePath(), image, &error)) {
    std::fprintf(stderr, "tavi-media thumbnail: cannot write %s: %s\n", out_path.c_str(),
                 error.c_str());
    return 1;
  }
  if (!staged.Commit(error)) {
    std::fprintf(stderr, "tavi-media thumbnail: %s\n", error.c_str());
    return 1;
  }
  // Printed only after Commit, so a script that sees the size line can rely on the output being in
  // place.
  std::printf("%s: %d x %d\n", out_path.c_str(), bitmap.m_width, bitmap.m_height);
  return 0;
}
