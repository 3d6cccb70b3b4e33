#include "read_recording_picture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "byte_order.h"
#include "recorder_link.h"
#include "thumbnail_decoder.h"
#include "thumbnail_entry.h"

bool PictureBufferSize(const unsigned char* buffer, std::size_t length, int& width, int& height) {
  width = 0;
  height = 0;
  if (buffer == nullptr || length < 8) {
    return false;
  }
  // Width and height are little-endian 32-bit signed numbers.
  const auto w = static_cast<std::int32_t>(LoadLe32(buffer));
  const auto h = static_cast<std::int32_t>(LoadLe32(buffer + 4));
  if (w <= 0 || h <= 0) {
    return false;
  }
  // The buffer comes from the recorder: its sizes must describe pixels inside it.
  const std::uint64_t pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 3u;
  if (pixels > length - 8) {
    return false;
  }
  width = w;
  height = h;
  return true;
}

bool ReadRecordingPicture(CRecorderLink* link, const std::string& title, ThumbnailEntry* entry) {
  PictureBuffers buffers;
  return ReadRecordingPicture(link, title, entry, buffers);
}

bool ReadRecordingPicture(CRecorderLink* link, const std::string& title, ThumbnailEntry* entry,
                          PictureBuffers& buffers) {
  if (link == nullptr || title.empty() || entry == nullptr || !link->IsConnected()) {
    return false;
  }
  // Both buffers start zero-filled for every recording.
  buffers.m_head.assign(kRecordingHeadSize, 0);
  std::vector<unsigned char>& head = buffers.m_head;
  const unsigned char* picture = head.data();
  std::size_t picture_length = head.size();
  if (link->ReadStoredFile(head.data(), head.size(), title, nullptr) != 0) {
    ReplyHeader header;
    if (link->ReadRecordingHead(head.data(), static_cast<std::uint32_t>(kRecordingHeadSize), title,
                                &header) != 0) {
      return false;
    }
    std::vector<unsigned char>& decoded = buffers.m_picture;
    decoded.assign(kStoredPictureSize, 0);
    // The bytes received: the reply's count, at most what the buffer holds.
    const std::int32_t count = header.ByteCount();
    const std::size_t available =
        count <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), head.size());
    DecodeThumbnail(head.data(), available, decoded.data(), decoded.size());
    // Stored whatever the decoding gave, so that the next retrieval takes the stored copy.
    link->WriteStoredFile(decoded.data(), title, static_cast<std::uint32_t>(decoded.size()));
    picture = decoded.data();
    picture_length = decoded.size();
  }
  int width = 0;
  int height = 0;
  static const unsigned char kBlackPixel[3] = {0, 0, 0};
  const unsigned char* pixels = kBlackPixel;
  if (PictureBufferSize(picture, picture_length, width, height)) {
    pixels = picture + 8;
  } else {
    width = 1;
    height = 1;
  }
  if (!entry->m_picture.Create(width, height, pixels, 0)) {
    return false;
  }
  entry->m_picture.SetStretch(true);
  return true;
}
