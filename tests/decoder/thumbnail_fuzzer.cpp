// Arbitrary buffers into DecodeThumbnail: no crash, no access outside the buffers, no hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "thumbnail_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The output is exactly as large as the capacity, so that a write past it is caught; some
  // inputs get a small one to exercise truncated rasters.
  const std::size_t capacity = size % 7 == 0 ? 100 : kThumbnailOutputCapacity;
  std::vector<std::uint8_t> output(capacity);
  DecodeThumbnail(data, size, output.data(), output.size());
  return 0;
}
