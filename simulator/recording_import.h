#pragma once
// Putting recordings on the recorder's disk without the USB side: the `import` command of
// tavi-recorder and VirtualRecorder::Import. Also the wrapper that gives a plain transport
// stream its 256-byte recording header.

#include <cstdint>
#include <string>

#include "recorder_store.h"
#include "virtual_recorder.h"

namespace sim {

// A title the recorder accepts: 1 to 32 bytes of valid CP932 without control characters.
bool IsValidRecordingTitle(const std::string& cp932);

// Adds the recording of `options` to `store`. False with a message when the file is not a
// recording, the title is bad or taken, the recorder is full or the disk is.
bool ImportRecording(RecorderStore& store, const ImportOptions& options, std::uint64_t disk_size,
                     std::size_t max_recordings, std::string& error);

// Writes `ts_path` (a plain transport stream) to `m2t_path` behind a header made from the
// stream; `created` is the RecorderTime written into it. False with a message on failure.
bool WrapTransportStream(const std::string& ts_path, const std::string& m2t_path,
                         std::uint32_t created, std::string& error);

// The local wall-clock time as a RecorderTime.
std::uint32_t RecorderTimeNow();
// "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" (local wall-clock time, as the
// recorder counts it), or a plain number of seconds. False when it does not parse.
bool ParseRecorderTime(const std::string& text, std::uint32_t& value);

}  // namespace sim
