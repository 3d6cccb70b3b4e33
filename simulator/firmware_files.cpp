// File operations on the recorder's disk: delete, rename, lock, and the long ones (truncate,
// copy, join, split) that run as background work.

#include <algorithm>

#include "cp932.h"
#include "recorder_firmware.h"

namespace sim {
namespace {

// The title of a copy or of a split's second part: the one the controller sent, or when it sent
// none, one the recorder chooses: the source's title followed by the first free number, "(2)",
// "(3)", ..., the source's part cut at a character boundary so that the whole fits the 28 bytes
// of a second-name stage (the new recording can then be copied or joined in turn).
std::string NewTitle(const RecorderStore& store, const std::string& sent,
                     const std::string& source) {
  if (!sent.empty()) return sent;
  constexpr std::size_t kStageTitleBytes = 28;
  RecordingMeta taken;
  for (int n = 2; n < 1000; ++n) {
    // Appended rather than "(" + ...: GCC 12 warns falsely about that concatenation.
    std::string number = "(";
    number += std::to_string(n);
    number += ')';
    std::string title =
        source.substr(0, Cp932PrefixLength(source, kStageTitleBytes - number.size()));
    title += number;
    if (!store.Find(title, taken)) return title;
  }
  return {};
}

}  // namespace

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

std::int32_t RecorderFirmware::WorkFailure() const {
  return m_stop ? kStatusBadRequest : kStatusDiskFull;
}

StoreProgress RecorderFirmware::PaceFor(std::uint64_t bytes, bool report) {
  const double seconds = static_cast<double>(bytes) / std::max(m_config.m_copyRate, 1.0);
  return [this, seconds, report](std::uint64_t done, std::uint64_t total) {
    return Pace(done, total, seconds, report);
  };
}

void RecorderFirmware::OnDeleteFile(const Block& b) {
  RecordingMeta meta;
  if (!m_store.Find(b.m_name, meta)) return SetStatus(kStatusNotFound);
  if (meta.m_locked) return SetStatus(kStatusLocked);
  SetStatus(m_store.Delete(meta.m_id) ? 0 : kStatusBadRequest);
}

void RecorderFirmware::OnRenameFile(const Block& b) {
  RecordingMeta meta;
  if (!m_store.Find(b.m_name, meta)) return SetStatus(kStatusNotFound);
  if (meta.m_locked) return SetStatus(kStatusLocked);
  if (b.m_second == b.m_name) return SetStatus(0);
  const std::int32_t s = CheckNewTitle(b.m_second, false);
  if (s != 0) return SetStatus(s);
  meta.m_title = b.m_second;
  // The metadata is rewritten through a new file: a full disk refuses it.
  SetStatus(m_store.UpdateMeta(meta) ? 0 : kStatusDiskFull);
}

void RecorderFirmware::OnSetLock(const Block& b) {
  if (b.m_sub > 1) return SetStatus(kStatusBadRequest);
  RecordingMeta meta;
  if (!m_store.Find(b.m_name, meta)) return SetStatus(kStatusNotFound);
  meta.m_locked = b.m_sub == 1;
  SetStatus(m_store.UpdateMeta(meta) ? 0 : kStatusDiskFull);
}

void RecorderFirmware::OnTruncateFile(const Block& b) {
  RecordingMeta meta;
  if (!m_store.Find(b.m_name, meta)) return SetStatus(kStatusNotFound);
  if (meta.m_locked) return SetStatus(kStatusLocked);
  if (b.m_dword >= meta.m_duration) return SetStatus(0);  // nothing after the cut
  const std::uint64_t offset = m_store.Index(meta.m_id)->OffsetAt(b.m_dword);
  if (offset == 0) return SetStatus(kStatusBadRequest);
  const std::string id = meta.m_id;
  RunWork(Mode::kWork,
          [this, id, offset] { return m_store.Truncate(id, offset) ? 0 : WorkFailure(); });
}

void RecorderFirmware::OnCopyFile(const Block& b) {
  RecordingMeta meta;
  if (!m_store.Find(b.m_name, meta)) return SetStatus(kStatusNotFound);
  const std::string second = NewTitle(m_store, b.m_second, meta.m_title);
  const std::int32_t s = CheckNewTitle(second, true);
  if (s != 0) return SetStatus(s);
  if (FreeBytes() < meta.m_bytes) return SetStatus(kStatusDiskFull);
  RunWork(Mode::kWork, [this, id = meta.m_id, second, progress = PaceFor(meta.m_bytes, true)] {
    return m_store.Copy(id, second, progress) ? 0 : WorkFailure();
  });
}

// The second recording is appended to the first and removed.
void RecorderFirmware::OnJoinFiles(const Block& b) {
  RecordingMeta meta, other;
  if (!m_store.Find(b.m_name, meta)) return SetStatus(kStatusNotFound);
  if (!m_store.Find(b.m_second, other)) return SetStatus(kStatusNotFound);
  if (meta.m_locked || other.m_locked) return SetStatus(kStatusLocked);
  if (other.m_id == meta.m_id) return SetStatus(kStatusBadRequest);
  // The second's stream is copied onto the end of the first before the second goes: the disk's
  // account stays the same, but its file system must hold both meanwhile.
  if (other.m_bytes > m_store.FreeBytes(~std::uint64_t{0})) return SetStatus(kStatusDiskFull);
  RunWork(Mode::kWork,
          [this, id = meta.m_id, other_id = other.m_id, progress = PaceFor(other.m_bytes, false)] {
            return m_store.Join(id, other_id, progress) ? 0 : WorkFailure();
          });
}

// The part from b.m_dword seconds on becomes a new recording under the second name.
void RecorderFirmware::OnSplitFile(const Block& b) {
  RecordingMeta meta;
  if (!m_store.Find(b.m_name, meta)) return SetStatus(kStatusNotFound);
  if (meta.m_locked) return SetStatus(kStatusLocked);
  const std::string second = NewTitle(m_store, b.m_second, meta.m_title);
  const std::int32_t s = CheckNewTitle(second, true);
  if (s != 0) return SetStatus(s);
  if (b.m_dword == 0 || b.m_dword >= meta.m_duration) return SetStatus(kStatusBadRequest);
  const std::string id = meta.m_id;
  const auto index = m_store.Index(id);
  std::uint64_t offset = index->OffsetAt(b.m_dword);
  if (offset == 0) offset = index->OffsetAt(b.m_dword, true);
  if (offset == 0 || offset >= meta.m_bytes) return SetStatus(kStatusBadRequest);
  if (FreeBytes() < meta.m_bytes - offset) return SetStatus(kStatusDiskFull);
  RunWork(Mode::kWork,
          [this, id, offset, second, progress = PaceFor(meta.m_bytes - offset, false)] {
            return m_store.Split(id, offset, second, progress) ? 0 : WorkFailure();
          });
}

}  // namespace sim
