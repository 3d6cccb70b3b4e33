// Playback with its keys, recording from the input, pass-through and the input settings. The
// playback position and the recording run on the background thread.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "recorder_firmware.h"
#include "recording_import.h"
#include "ts_index.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

// The speed or slowness a key asks for in its word: from 2 to `most`.
int KeySpeed(std::uint16_t word, int most) {
  // Words 0 and 1 give 2, and with a limit of 32 a word of 40 gives 32.
  return std::min(std::max<int>(word, 2), most);
}

}  // namespace

void RecorderFirmware::OnRecord(const Block& b) {
  std::int32_t s = CheckNewTitle(b.m_name, true);
  // Space is checked only for an acceptable title, so a title's own refusal is not overwritten; at
  // least 1 MiB must be free to begin.
  if (s == 0 && FreeBytes() < (1u << 20)) s = kStatusDiskFull;
  if (s != 0) return SetStatus(s);
  const std::string title = b.m_name;
  const std::uint32_t seconds = b.m_dword;
  const std::uint8_t peak = b.m_sub;
  // Mode and status are set before the thread starts, because RecordLoop resets both when it fails
  // or finishes and its values must be the last ones.
  m_mode = Mode::kRecord;
  m_recordSeconds = 0;
  SetStatus(kStatusBusy);
  m_worker = std::thread([this, title, seconds, peak] { RecordLoop(title, seconds, peak); });
}

void RecorderFirmware::OnPlay(const Block& b) {
  RecordingMeta meta;
  if (!m_store.Find(b.m_name, meta)) return SetStatus(kStatusNotFound);
  // A start at or past the end counts as a playback already over: status 0, and no thread is
  // started.
  if (b.m_dword >= meta.m_duration) return SetStatus(0);
  m_mode = Mode::kPlay;
  m_playTitle = meta.m_title;
  m_playDuration = meta.m_duration;
  m_playPosition = b.m_dword;
  m_playSpeed = 1;
  m_playSpeedCode = 1;
  // While playing, the status is the position in whole seconds plus one, so a start at 0 reports 1
  // and 0 is left to mean that playback has ended.
  SetStatus(static_cast<std::int32_t>(b.m_dword) + 1);
  m_worker = std::thread([this] { PlayLoop(); });
}

void RecorderFirmware::OnPassThrough(const Block&) {
  m_mode = Mode::kPass;
  SetStatus(0);
}

// ---------------------------------------------------------------------------------------------
// Keys: they act on playback only.

void RecorderFirmware::SetPlaySpeed(double speed, int speed_code, int slow) {
  // PlayLoop multiplies elapsed time by this signed value, so it alone moves the position; the
  // other two only record which key is in effect.
  m_playSpeed = speed;
  m_playSpeedCode = speed_code;
  m_playSlow = slow;
}

void RecorderFirmware::OnResume(const Block&) {
  if (m_mode == Mode::kPlay) SetPlaySpeed(1, 1, 0);
}

void RecorderFirmware::OnSlow(const Block& b) {
  if (m_mode != Mode::kPlay) return;
  const int divisor = KeySpeed(b.m_word, 32);
  // A word of 4 plays at 0.25 with the divisor 4 stored, while the speed code stays that of normal
  // play.
  SetPlaySpeed(1.0 / divisor, 1, divisor);
}

void RecorderFirmware::OnFastForward(const Block& b) {
  if (m_mode != Mode::kPlay) return;
  const int speed = KeySpeed(b.m_word, 999);
  SetPlaySpeed(speed, speed, 0);
}

void RecorderFirmware::OnRewind(const Block& b) {
  if (m_mode != Mode::kPlay) return;
  const int speed = KeySpeed(b.m_word, 999);
  SetPlaySpeed(-speed, -speed, 0);
}

// Pause and still picture alike.
void RecorderFirmware::OnPause(const Block&) {
  // Speed 0 leaves the playback thread running: it goes on reporting the same position until a key
  // changes the speed or playback is stopped.
  if (m_mode == Mode::kPlay) SetPlaySpeed(0, 0, 0);
}

void RecorderFirmware::OnSeek(const Block& b) {
  if (m_mode != Mode::kPlay) return;
  // A seek beyond the end is held at the duration, which PlayLoop takes as the end of playback on
  // its next pass unless a rewind moves it back first.
  m_playPosition = std::min<double>(b.m_dword, m_playDuration);
  SetStatus(static_cast<std::int32_t>(m_playPosition) + 1);
}

// Playback and recording were ended before the lock was taken.
void RecorderFirmware::OnStop(const Block&) {
  // PlayLoop and RecordLoop return the mode to idle themselves; pass-through has no thread to do
  // so.
  if (m_mode == Mode::kPass) m_mode = Mode::kIdle;
}

void RecorderFirmware::OnSelectInput(const Block& b) {
  if (b.m_sub != 1 && b.m_sub != 2) return SetStatus(kStatusBadRequest);
  m_input = b.m_sub;
  SetStatus(0);
}

void RecorderFirmware::OnSetResolution(const Block& b) {
  m_resolution = b.m_word;
  SetStatus(0);
}

// ---------------------------------------------------------------------------------------------
// Background loops

void RecorderFirmware::PlayLoop() {
  auto last = Clock::now();
  std::unique_lock lock(m_mutex);
  while (!m_stop.load()) {
    // The wait gives up the lock, which is when key handlers can change speed and position; a stop
    // cuts it short.
    m_wake.wait_for(lock, std::chrono::milliseconds(20), [&] { return m_stop.load(); });
    const auto now = Clock::now();
    // The time really elapsed is used, not the nominal 20 ms, so late wake-ups do not slow
    // playback. At speed 10 and time scale 1, 0.02 s moves the position by 0.2 s.
    const double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    m_playPosition += dt * m_config.m_timeScale * m_playSpeed;
    // Rewinding past the beginning turns into normal play from 0.
    if (m_playPosition < 0) {
      m_playPosition = 0;
      m_playSpeed = 1;
      m_playSpeedCode = 1;
    }
    // Leaves before the position is reported, so the next status the host sees is the final 0.
    if (m_playPosition >= m_playDuration) break;
    SetStatus(static_cast<std::int32_t>(m_playPosition) + 1);
  }
  // Reached at the end of the recording and on a stop alike, with the lock still held, so mode,
  // title and status change together.
  m_mode = Mode::kIdle;
  m_playTitle.clear();
  SetStatus(0);
}

void RecorderFirmware::RecordLoop(std::string title, std::uint32_t seconds, std::uint8_t peak) {
  std::string id, path;
  int fd = -1;
  if (!m_store.Begin(id, path) || (fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC)) < 0) {
    std::lock_guard lock(m_mutex);
    m_store.Abandon(id);
    m_mode = Mode::kIdle;
    SetStatus(kStatusDiskFull);
    return;
  }
  std::uint64_t written = 0;
  const std::int32_t result = RecordInput(fd, seconds, written);
  ::close(fd);
  // The descriptor is closed by now; from here the file is handled through its path and id.
  FinishRecording(id, path, title, peak, written, result);
}

// Returns the final status and leaves in `written` the bytes stored so far, also on failure, so
// that FinishRecording can still keep what was recorded.
std::int32_t RecorderFirmware::RecordInput(int fd, std::uint32_t seconds, std::uint64_t& written) {
  std::vector<std::uint8_t> chunk;
  chunk.reserve(1u << 20);
  const double rate = m_inputSignal.BytesPerSecond();
  const std::uint64_t free_bytes = FreeBytes();
  const auto begin = Clock::now();
  for (;;) {
    {
      // The lock is held only for the wait; producing and writing the data happen without it, so
      // commands are not held up by the disk.
      std::unique_lock lock(m_mutex);
      m_wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return m_stop.load(); });
    }
    const double elapsed =
        std::chrono::duration<double>(Clock::now() - begin).count() * m_config.m_timeScale;
    // A timed recording never asks for more than its length, however late this pass runs.
    const double until = seconds > 0 ? std::min<double>(elapsed, seconds) : elapsed;
    // The packets due by now, counted whole: at 2,000,000 bytes per second, 0.5 s makes 1,000,000
    // bytes, or 5319 packets of 188.
    const auto target = static_cast<std::uint64_t>(until * rate) / kTsPacket;
    const std::uint64_t have = written / kTsPacket;
    if (target > have) {
      chunk.clear();
      // One pass produces at most 20000 packets (3,760,000 bytes); a larger backlog is worked off
      // in the passes that follow.
      m_inputSignal.Produce(
          chunk, static_cast<std::size_t>(std::min<std::uint64_t>(target - have, 20000)));
      // The running total is held against the free space measured at the start. A short write
      // counts as a full disk too, and its bytes are not added to `written`.
      if (written + chunk.size() > free_bytes ||
          ::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
        return kStatusDiskFull;
      }
      written += chunk.size();
    }
    {
      std::lock_guard lock(m_mutex);
      m_recordSeconds = static_cast<std::uint32_t>(until);
    }
    // A timed recording waits until its backlog is written, but a stop ends it after the current
    // pass. With `seconds` at 0 only a stop or a full disk ends it.
    if ((seconds > 0 && elapsed >= seconds && written / kTsPacket >= target) || m_stop.load()) {
      return 0;
    }
  }
}

void RecorderFirmware::FinishRecording(const std::string& id, const std::string& path,
                                       const std::string& title, std::uint8_t peak,
                                       std::uint64_t written, std::int32_t result) {
  RecordingMeta meta;
  meta.m_title = title;
  meta.m_recordedAt = RecorderTimeNow();
  meta.m_peakRate = peak;
  std::string error;
  std::lock_guard lock(m_mutex);
  // The recording ends where the last picture group of the input begins, so that it does not
  // end inside a picture.
  TsIndex index;
  std::uint64_t keep = written;
  // With a single entry point, cutting at the last one could leave nothing, so everything is kept.
  // With entry points at packets 0, 5000 and 10000, the first 1,880,000 bytes stay.
  if (index.ScanFile(path) && index.EntryPoints().size() > 1) {
    keep = index.EntryPoints().back().m_packet * kTsPacket;
  }
  // A recording cut off by a full disk is still committed and keeps its disk-full status; one
  // without data is dropped, and its status stays as it was.
  if (written == 0 || !m_store.Commit(id, meta, error, keep)) {
    m_store.Abandon(id);
    if (result == 0 && written > 0) result = kStatusDiskFull;
  }
  m_mode = Mode::kIdle;
  SetStatus(result);
}

}  // namespace sim
