#pragma once
// The recording editor's ThumbnailWorker: a thread that fetches the piece of the recording at
// each marker without a picture (ReadRecordingPart, 1 MiB) and decodes a thumbnail from it. It
// touches no widget and no slot: each picture goes to the picture sink, and after the last job
// the finish sink runs, both on the worker's thread. A pause flag stands in for suspending the
// thread while the editor asks a question; Stop ends it after the job under way and waits.
//
// While the worker runs nobody else uses the link; Stop it before any other recorder exchange.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dib_image.h"

class CRecorderLink;

class CThumbnailWorker final {
 public:
  struct Job {
    int m_slot = -1;
    int m_seconds = 0;
  };
  // A decoded picture for the slot of `job`.
  using PictureSink = std::function<void(const Job& job, DibImage picture)>;
  // Every job was tried (not called when the worker was stopped).
  using FinishSink = std::function<void()>;

  CThumbnailWorker(CRecorderLink* link, std::string title, std::vector<Job> jobs,
                   PictureSink on_picture, FinishSink on_finish);
  // Stops the thread if it runs.
  ~CThumbnailWorker();
  CThumbnailWorker(const CThumbnailWorker&) = delete;
  CThumbnailWorker& operator=(const CThumbnailWorker&) = delete;

  // Starts the thread (once).
  void Start();
  // Holds the worker before its next exchange with the recorder; Resume lets it go on.
  void Pause();
  void Resume();
  // Ends the worker after the job under way and waits for its thread.
  void Stop();
  bool IsStarted() const { return m_thread.joinable(); }
  // True once the thread has left its loop (finished or stopped).
  bool HasEnded() const { return m_ended.load(std::memory_order_acquire); }

 private:
  void Run();
  // Waits while paused; false when the worker is to stop.
  bool WaitUntilFree();
  bool Fetch(const Job& job, DibImage& picture);

  CRecorderLink* m_link;
  std::string m_title;
  std::vector<Job> m_jobs;
  PictureSink m_onPicture;
  FinishSink m_onFinish;
  // The piece of the recording and the decoded bitmap, reused for every job.
  std::vector<std::uint8_t> m_piece;
  std::vector<std::uint8_t> m_bitmap;

  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_paused = false;  // guarded by m_mutex
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_ended{false};
  std::thread m_thread;
};
