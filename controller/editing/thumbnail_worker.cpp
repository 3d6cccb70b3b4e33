/*
 * Works through a list of jobs on one background thread: each job reads a piece of the recording
 * over the link, decodes it and hands the picture to a callback on that same thread. The pause
 * flag and the stop flag are looked at between jobs, so an exchange under way runs to its end. A
 * missing or unconnected link skips the jobs and goes straight to the finish callback.
 */
#include "thumbnail_worker.h"

#include <algorithm>
#include <cstring>

#include "recorder_link.h"
#include "thumbnail_decoder.h"

CThumbnailWorker::CThumbnailWorker(CRecorderLink* link, std::string title, std::vector<Job> jobs,
                                   PictureSink on_picture, FinishSink on_finish)
    : m_link(link),
      m_title(std::move(title)),
      m_jobs(std::move(jobs)),
      m_onPicture(std::move(on_picture)),
      m_onFinish(std::move(on_finish)) {}

CThumbnailWorker::~CThumbnailWorker() {
  Stop();
}

void CThumbnailWorker::Start() {
  // A thread that has finished stays joinable until Stop, and m_ended stays set after that, so a
  // second Start does nothing in either state.
  if (m_thread.joinable() || m_ended.load()) return;
  m_piece.assign(kThumbnailInputSize, 0);
  m_bitmap.assign(kThumbnailOutputCapacity, 0);
  m_thread = std::thread([this] { Run(); });
}

void CThumbnailWorker::Pause() {
  std::lock_guard lock(m_mutex);
  m_paused = true;
}

void CThumbnailWorker::Resume() {
  {
    std::lock_guard lock(m_mutex);
    m_paused = false;
  }
  m_wake.notify_all();
}

void CThumbnailWorker::Stop() {
  m_stop.store(true);
  // Resume takes the mutex after the store, so a worker between testing its condition and falling
  // asleep cannot miss the wake-up. A sink must not call Stop, since its thread would then join
  // itself.
  Resume();
  if (m_thread.joinable()) m_thread.join();
}

bool CThumbnailWorker::WaitUntilFree() {
  std::unique_lock lock(m_mutex);
  m_wake.wait(lock, [this] { return !m_paused || m_stop.load(); });
  return !m_stop.load();
}

void CThumbnailWorker::Run() {
  if (m_link != nullptr && m_link->IsConnected()) {
    for (const Job& job : m_jobs) {
      if (!WaitUntilFree()) {
        m_ended.store(true, std::memory_order_release);
        return;
      }
      DibImage picture;
      // A failed read or an undecodable piece leaves the marker without a picture.
      if (Fetch(job, picture) && m_onPicture) m_onPicture(job, std::move(picture));
      // Keeps a stop during the last job from reaching the finish sink.
      if (m_stop.load()) {
        m_ended.store(true, std::memory_order_release);
        return;
      }
    }
  }
  m_ended.store(true, std::memory_order_release);
  if (m_onFinish) m_onFinish();
}

bool CThumbnailWorker::Fetch(const Job& job, DibImage& picture) {
  ReplyHeader header;
  if (m_link->ReadRecordingPart(m_piece.data(), m_piece.size(), m_title,
                                static_cast<std::uint32_t>(job.m_seconds), &header) != 0) {
    return false;
  }
  // The count is clamped to 0 and the buffer size; below one 188-byte packet there is nothing to
  // decode.
  const std::int32_t count = header.ByteCount();
  const std::size_t available =
      count <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), m_piece.size());
  // The decoder leaves the output as it was when it finds no picture.
  std::memset(m_bitmap.data(), 0, m_bitmap.size());
  if (available < 188) return false;
  DecodeThumbnail(m_piece.data(), available, m_bitmap.data(), m_bitmap.size());
  ThumbnailBitmap bitmap;
  if (!ReadThumbnailBitmap(m_bitmap.data(), m_bitmap.size(), &bitmap)) return false;
  if (!picture.Create(bitmap.m_width, bitmap.m_height, bitmap.m_pixels, DibImage::kTopDownPacked)) {
    return false;
  }
  picture.SetStretch(true);
  return true;
}
