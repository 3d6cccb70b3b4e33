// File operations on the recorder's disk: delete, rename, lock, and the long ones (truncate,
// copy, join, split) that run as background work.

#include <algorithm>

#include "recorder_firmware.h"

namespace sim {

template <typename F>
void RecorderFirmware::RunWork(Mode mode, F&& work) {
  m_mode = mode;
  SetStatus(kStatusBusy);
  m_workStart = std::chrono::steady_clock::now();
  m_worker = std::thread([this, work = std::forward<F>(work)]() mutable {
    const std::int32_t result = work();
    std::lock_guard lock(m_mutex);
    m_mode = Mode::kIdle;
    SetStatus(result);
  });
}

StoreProgress RecorderFirmware::PaceFor(std::uint64_t bytes, bool report) {
  const double seconds = static_cast<double>(bytes) / std::max(m_config.copy_rate, 1.0);
  return [this, seconds, report](std::uint64_t done, std::uint64_t total) {
    return Pace(done, total, seconds, report);
  };
}

void RecorderFirmware::OnDeleteFile(const Block& b) {
  RecordingMeta meta;
  if (!m_store.Find(b.name, meta)) return SetStatus(kStatusNotFound);
  if (meta.locked) return SetStatus(kStatusLocked);
  SetStatus(m_store.Delete(meta.id) ? 0 : kStatusBadRequest);
}

void RecorderFirmware::OnRenameFile(const Block& b) {
  RecordingMeta meta;
  if (!m_store.Find(b.name, meta)) return SetStatus(kStatusNotFound);
  if (meta.locked) return SetStatus(kStatusLocked);
  if (b.second == b.name) return SetStatus(0);
  const std::int32_t s = CheckNewTitle(b.second, false);
  if (s != 0) return SetStatus(s);
  meta.title = b.second;
  SetStatus(m_store.UpdateMeta(meta) ? 0 : kStatusBadRequest);
}

void RecorderFirmware::OnSetLock(const Block& b) {
  if (b.sub > 1) return SetStatus(kStatusBadRequest);
  RecordingMeta meta;
  if (!m_store.Find(b.name, meta)) return SetStatus(kStatusNotFound);
  meta.locked = b.sub == 1;
  SetStatus(m_store.UpdateMeta(meta) ? 0 : kStatusBadRequest);
}

void RecorderFirmware::OnTruncateFile(const Block& b) {
  RecordingMeta meta;
  if (!m_store.Find(b.name, meta)) return SetStatus(kStatusNotFound);
  if (meta.locked) return SetStatus(kStatusLocked);
  if (b.dword >= meta.duration) return SetStatus(0);  // nothing after the cut
  const std::uint64_t offset = m_store.Index(meta.id)->OffsetAt(b.dword);
  if (offset == 0) return SetStatus(kStatusBadRequest);
  const std::string id = meta.id;
  RunWork(Mode::kWork, [this, id, offset] {
    const bool ok = m_store.Truncate(id, offset);
    return ok ? 0 : kStatusBadRequest;
  });
}

void RecorderFirmware::OnCopyFile(const Block& b) {
  RecordingMeta meta;
  if (!m_store.Find(b.name, meta)) return SetStatus(kStatusNotFound);
  const std::int32_t s = CheckNewTitle(b.second, true);
  if (s != 0) return SetStatus(s);
  if (FreeBytes() < meta.bytes) return SetStatus(kStatusDiskFull);
  RunWork(Mode::kWork,
          [this, id = meta.id, second = b.second, progress = PaceFor(meta.bytes, true)] {
            const bool ok = m_store.Copy(id, second, progress);
            return ok ? 0 : (m_stop ? kStatusBadRequest : kStatusDiskFull);
          });
}

// The second recording is appended to the first and removed.
void RecorderFirmware::OnJoinFiles(const Block& b) {
  RecordingMeta meta, other;
  if (!m_store.Find(b.name, meta)) return SetStatus(kStatusNotFound);
  if (!m_store.Find(b.second, other)) return SetStatus(kStatusNotFound);
  if (meta.locked || other.locked) return SetStatus(kStatusLocked);
  if (other.id == meta.id) return SetStatus(kStatusBadRequest);
  RunWork(Mode::kWork,
          [this, id = meta.id, other_id = other.id, progress = PaceFor(other.bytes, false)] {
            return m_store.Join(id, other_id, progress) ? 0 : kStatusBadRequest;
          });
}

// The part from b.dword seconds on becomes a new recording under the second name.
void RecorderFirmware::OnSplitFile(const Block& b) {
  RecordingMeta meta;
  if (!m_store.Find(b.name, meta)) return SetStatus(kStatusNotFound);
  if (meta.locked) return SetStatus(kStatusLocked);
  const std::int32_t s = CheckNewTitle(b.second, true);
  if (s != 0) return SetStatus(s);
  if (b.dword == 0 || b.dword >= meta.duration) return SetStatus(kStatusBadRequest);
  const std::string id = meta.id;
  const auto index = m_store.Index(id);
  std::uint64_t offset = index->OffsetAt(b.dword);
  if (offset == 0) offset = index->OffsetAt(b.dword, true);
  if (offset == 0 || offset >= meta.bytes) return SetStatus(kStatusBadRequest);
  if (FreeBytes() < meta.bytes - offset) return SetStatus(kStatusDiskFull);
  RunWork(Mode::kWork,
          [this, id, offset, second = b.second, progress = PaceFor(meta.bytes - offset, false)] {
            return m_store.Split(id, offset, second, progress) ? 0 : kStatusBadRequest;
          });
}

}  // namespace sim
