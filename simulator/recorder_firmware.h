#pragma once
// The recorder's firmware: takes 64-byte command blocks and their data stages, does the work on
// the store, queues replies on the bulk-in pipe and keeps the status word current. Long work
// (copy, join, split, truncate, playback, recording) runs on one background thread of its own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bulk_in_queue.h"
#include "input_signal.h"
#include "recorder_config.h"
#include "recorder_store.h"
#include "virtual_recorder.h"

namespace sim {

class RecorderFirmware final {
 public:
  RecorderFirmware(const RecorderConfig& config, RecorderStore& store, BulkInQueue& bulk_in);
  ~RecorderFirmware();
  RecorderFirmware(const RecorderFirmware&) = delete;
  RecorderFirmware& operator=(const RecorderFirmware&) = delete;

  // One command block from the command pipe (connection thread).
  void Command(std::span<const std::uint8_t, 64> block);
  // Bytes from the bulk-out pipe: a data stage, or data the recorder does not expect (dropped).
  void Data(std::span<const std::uint8_t> data);
  // Bytes the host has taken from the bulk-in pipe (endpoint thread).
  void Delivered(std::size_t bytes);
  void ResetPipe(int pipe);
  void Attached();
  void Detached();
  // Asks background work to end soon, without waiting (so that a command waiting for it
  // returns and the server can stop its threads).
  void RequestStop();
  // Ends background work; the recorder stops as if switched off. Call once no thread calls
  // in anymore.
  void Shutdown();

  std::int32_t Status() const { return m_status.load(); }
  RecorderState State() const;
  bool Idle() const;

  // Fault switches, shared with the USB device.
  RecorderFaults Faults() const;
  void SetFaults(const RecorderFaults& faults);
  template <typename F>
  void EditFaults(F&& edit) {
    std::lock_guard lock(m_fault_mutex);
    edit(m_faults);
  }
  RecorderFaults& FaultsRef() { return m_faults; }

 private:
  enum class Mode : std::uint8_t { kIdle, kReceive, kSend, kStage, kWork, kPlay, kRecord, kPass };

  struct Block {
    std::uint8_t code = 0;
    std::uint8_t sub = 0;
    std::uint16_t word = 0;
    std::uint32_t dword = 0;
    std::string name;  // CP932 bytes up to the first zero
  };

  void Execute(const Block& b);
  void FinishStage();
  void SetStatus(std::int32_t status) { m_status.store(status); }
  void Trace(const Block& b, const std::string& second = {});
  bool ValidTitle(const std::string& title) const;
  std::size_t MaxRecordings() const { return m_config.generation >= 3 ? 200 : 100; }
  std::uint64_t FreeBytes() const;
  bool Firmware311() const;
  // A new title for a recording: 0 when usable, else the status code.
  std::int32_t CheckNewTitle(const std::string& title, bool counts) const;

  void ReplyWord(std::uint32_t value);
  void ReplyHeaderAndFile(std::int32_t count, const RecordingMeta* meta, const std::string& path,
                          std::uint64_t offset, std::uint64_t file_bytes, std::uint64_t zeros,
                          bool receive);
  void ReplyHeaderAndBytes(const std::vector<std::uint8_t>& bytes);
  void Catalogue();
  std::array<std::uint8_t, 256> HeaderFor(const RecordingMeta& meta) const;

  void BeginStage(const Block& b, std::size_t length);
  void AbandonTransfer();
  void StartSend(const Block& b);
  void SendData(std::span<const std::uint8_t> data);
  void FinishSend();

  // Background work.
  void WaitForWork();
  template <typename F>
  void RunWork(Mode mode, F&& work);
  bool Pace(std::uint64_t done, std::uint64_t total, double seconds_total, bool report_progress);
  void PlayLoop(std::string title, std::uint32_t start);
  void RecordLoop(std::string title, std::uint32_t seconds, std::uint8_t peak);
  void StopBackground();

  const RecorderConfig& m_config;
  RecorderStore& m_store;
  BulkInQueue& m_bulk_in;

  std::atomic<std::int32_t> m_status{0};
  mutable std::mutex m_mutex;  // guards the fields below and the store changes of commands
  Mode m_mode = Mode::kIdle;
  std::uint64_t m_commands = 0;
  std::uint8_t m_last_command = 0;
  bool m_attached = false;
  int m_input = 1;
  int m_resolution = 0;

  // Data stage of the current command.
  Block m_stage_block;
  std::vector<std::uint8_t> m_stage;
  std::size_t m_stage_length = 0;
  std::size_t m_stage_taken = 0;
  bool m_stage_discard = false;  // taken and thrown away (the command failed already)

  // Send (0x81).
  std::string m_send_id;
  int m_send_fd = -1;
  bool m_send_header = false;
  std::vector<std::uint8_t> m_send_head;
  std::uint64_t m_send_expected = 0;
  std::uint64_t m_send_keep = 0;
  std::uint64_t m_send_received = 0;
  std::string m_send_title;
  std::uint32_t m_send_still = 1;
  std::uint32_t m_send_audio = 0;

  // Receive (0x80): data bytes the host has taken.
  std::uint64_t m_receive_delivered = 0;
  std::uint64_t m_receive_generation = 0;

  // Background thread and what it does.
  std::thread m_worker;
  std::atomic<bool> m_stop{false};
  std::condition_variable m_wake;
  double m_play_position = 0;
  double m_play_speed = 1;
  int m_play_speed_code = 1;
  int m_play_slow = 0;
  std::chrono::steady_clock::time_point m_work_start;
  std::string m_play_title;
  std::uint32_t m_play_duration = 0;
  std::uint32_t m_record_seconds = 0;
  InputSignal m_input_signal;

  mutable std::mutex m_fault_mutex;
  RecorderFaults m_faults;
};

}  // namespace sim
