// Scans arbitrary bytes as a transport stream, as the recorder does with every recording it
// takes, and loops them as its input: no read outside the data, no endless loop.

#include <cstdint>
#include <span>
#include <vector>

#include "recording_header.h"
#include "ts_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::TsIndex index;
  // In two pieces, so that a packet is split between calls.
  const std::size_t half = size / 2;
  index.Feed({data, half});
  index.Feed({data + half, size - half});
  index.Finish();
  volatile std::uint64_t sink = index.OffsetAt(1.5) + index.OffsetAt(0.5, true) +
                                index.DurationSeconds() + index.AverageMbps() + index.PeakMbps();
  (void)sink;
  if (size >= sim::kRecordingHeaderSize) {
    const auto header = sim::RecordingHeader::Decode(std::span<const std::uint8_t, 256>(data, 256));
    sink = header.ValidForFileSize(size) + header.TransferBytes(true);
  }
  return 0;
}
