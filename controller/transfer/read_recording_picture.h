#pragma once
// The picture of one recording: the copy the recorder keeps if there is one, else a picture
// decoded from the first megabyte of the recording, which is then stored back on the recorder
// so that the next connection finds it.

#include <cstddef>
#include <string>
#include <vector>

class CRecorderLink;
struct ThumbnailEntry;

// Bytes of the picture buffer the recorder stores: width, height, then BGR pixels, rows top first.
inline constexpr std::size_t kStoredPictureSize = 0x83000;  // 536,576
inline constexpr std::size_t kRecordingHeadSize = 1048576;

// True when the entry received a picture. Failures are silent.
bool ReadRecordingPicture(CRecorderLink* link, const std::string& title, ThumbnailEntry* entry);

// The two buffers of a retrieval, kept by a caller that fetches many pictures in a row.
struct PictureBuffers {
  std::vector<unsigned char> m_head;     // kRecordingHeadSize
  std::vector<unsigned char> m_picture;  // kStoredPictureSize
};
bool ReadRecordingPicture(CRecorderLink* link, const std::string& title, ThumbnailEntry* entry,
                          PictureBuffers& buffers);

// Width and height of a picture buffer when its pixels fit in `length` bytes; false otherwise.
bool PictureBufferSize(const unsigned char* buffer, std::size_t length, int& width, int& height);
