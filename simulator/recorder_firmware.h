#pragma once
// The recorder's firmware: takes 64-byte command blocks and their data stages, does the work on
// the store, queues replies on the bulk-in pipe and keeps the status word current. Long work
// (copy, join, split, truncate, playback, recording) runs on one background thread of its own.
//
// Commands are dispatched through one table (firmware_commands.cpp); their handlers are grouped
// by family: catalogue and reads (firmware_reads.cpp), transfers (firmware_transfers.cpp), file
// operations (firmware_files.cpp), playback and recording (firmware_playback.cpp), markers and
// stored pictures (firmware_markers.cpp) and the reservation list (firmware_reservations.cpp).

#include <array>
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
    std::lock_guard lock(m_faultMutex);
    edit(m_faults);
  }
  RecorderFaults& FaultsRef() { return m_faults; }

 private:
  enum class Mode : std::uint8_t { kIdle, kReceive, kSend, kStage, kWork, kPlay, kRecord, kPass };
  static RecorderActivity ActivityOf(Mode mode);

  struct Block {
    std::uint8_t m_code = 0;
    std::uint8_t m_sub = 0;
    std::uint16_t m_word = 0;
    std::uint32_t m_dword = 0;
    std::string m_name;                 // CP932 bytes up to the first zero
    std::string m_second;               // the second name, once its stage has come
    std::vector<std::uint8_t> m_stage;  // the data stage, once it has come
  };

  using Handler = void (RecorderFirmware::*)(const Block& b);

  // How a command meets the work under way, and what follows its block. Flags.
  enum class CommandTraits : std::uint8_t {
    kNone = 0,
    kQuery = 1,           // only reads: answered while long work runs, the status word left to it
    kKey = 2,             // acts on the playback, recording or transfer under way: answered at once
    kEndsBackground = 4,  // playback, recording or long work under way ends before it runs
    kNameStage = 8,       // a 32-byte stage with a second name follows; the handler runs after it
  };
  friend constexpr CommandTraits operator|(CommandTraits a, CommandTraits b) {
    return static_cast<CommandTraits>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
  }
  static constexpr bool Has(CommandTraits traits, CommandTraits flag) {
    return (static_cast<std::uint8_t>(traits) & static_cast<std::uint8_t>(flag)) != 0;
  }

  struct CommandRow {
    std::uint8_t m_code;
    const char* m_name;  // as the trace shows it
    CommandTraits m_traits;
    Handler m_handler;
  };

  // The command set, one row per code (firmware_commands.cpp).
  static const CommandRow kCommands[];
  // The row of `code`, or null for a code the recorder does not know.
  static const CommandRow* FindCommand(std::uint8_t code);
  static bool HasNameStage(std::uint8_t code);

  // Command intake and data stages (recorder_firmware.cpp).
  static Block ParseBlock(std::span<const std::uint8_t, 64> raw);
  void Dispatch(const CommandRow* row, const Block& b);
  void Trace(const Block& b, const std::string& second = {});
  void SetStatus(std::int32_t status) { m_status.store(status); }
  // The status of a query: left alone while playback, recording or long work owns it.
  void SetQueryStatus(std::int32_t status);
  bool TransferUnderWay() const;
  // Takes `length` bytes of data stage for `b`; `done` runs with them once they have come.
  void BeginStage(const Block& b, std::size_t length, Handler done);
  // A data stage of b.m_dword bytes, taken and thrown away when `refusal` is a status code.
  void BeginDataStage(const Block& b, std::int32_t refusal, Handler done);
  void FinishStage();
  void AbandonTransfer();
  // True (with the status set) when the refusal fault takes this command.
  bool RefusedByFault(const Block& b);

  // Shared checks.
  bool ValidTitle(const std::string& title) const;
  std::size_t MaxRecordings() const { return sim::MaxRecordings(m_config); }
  std::uint64_t FreeBytes() const;
  bool Firmware311() const;
  // A new title for a recording: 0 when usable, else the status code.
  std::int32_t CheckNewTitle(const std::string& title, bool counts) const;
  bool NegativeReplyCount() const;
  // The status fault, when it is armed for a block that `reached(block)` says has come: disarms
  // it and gives its status word.
  template <typename Reached>
  bool TakeStatusFault(Reached&& reached, std::int32_t& status) {
    std::lock_guard lock(m_faultMutex);
    const int block = m_faults.m_statusAtBlock;
    if (block < 0 || !reached(block)) return false;
    m_faults.m_statusAtBlock = -1;
    status = m_faults.m_statusValue;
    return true;
  }

  // Catalogue and reads (firmware_reads.cpp).
  void OnReadModelInfo(const Block& b);
  void OnReadVersion(const Block& b);
  void OnReadCatalogue(const Block& b);
  void OnReadFreeSpace(const Block& b);
  void OnReadRecordingHead(const Block& b);
  void OnReadRecordingPart(const Block& b);
  // Finds the recording a query names; when there is none, answers as the recorder does.
  bool FindForQuery(const Block& b, RecordingMeta& meta);
  // The header of a reply with a count of -1, and "not found" unless work owns the status.
  void ReplyNotFound();
  void ReplyWord(std::uint32_t value);
  void ReplyHeaderAndFile(std::int32_t count, const RecordingMeta* meta, const std::string& path,
                          std::uint64_t offset, std::uint64_t file_bytes, std::uint64_t zeros,
                          bool receive);
  void QueueFile(const std::string& path, std::uint64_t offset, std::uint64_t file_bytes,
                 std::uint64_t zeros, bool receive);
  void ReplyHeaderAndBytes(const std::vector<std::uint8_t>& bytes);
  std::array<std::uint8_t, 256> HeaderFor(const RecordingMeta& meta) const;
  void QueueCatalogue();

  // Transfers (firmware_transfers.cpp).
  void OnReceiveFile(const Block& b);
  void OnSendFile(const Block& b);
  void OnAbortTransfer(const Block& b);
  std::int32_t CheckSend(const Block& b) const;
  void TakeSendHeader(std::span<const std::uint8_t> data);
  void SendData(std::span<const std::uint8_t> data);
  void FinishSend();
  void EndReceive();

  // File operations (firmware_files.cpp).
  void OnDeleteFile(const Block& b);
  void OnRenameFile(const Block& b);
  void OnSetLock(const Block& b);
  void OnTruncateFile(const Block& b);
  void OnCopyFile(const Block& b);
  void OnJoinFiles(const Block& b);
  void OnSplitFile(const Block& b);
  // The progress of moving `bytes` on the disk: paced to the copy rate, and reported in the
  // status word when `report`.
  StoreProgress PaceFor(std::uint64_t bytes, bool report);
  // The status of a store change that failed: the work was stopped, or the disk could not take
  // what it had to write (every failure of the store's writes is one).
  std::int32_t WorkFailure() const;

  // Playback, recording and the input (firmware_playback.cpp).
  void OnRecord(const Block& b);
  void OnPlay(const Block& b);
  void OnPassThrough(const Block& b);
  void OnResume(const Block& b);
  void OnSlow(const Block& b);
  void OnFastForward(const Block& b);
  void OnRewind(const Block& b);
  void OnPause(const Block& b);
  void OnStop(const Block& b);
  void OnSeek(const Block& b);
  void OnSelectInput(const Block& b);
  void OnSetResolution(const Block& b);
  void SetPlaySpeed(double speed, int speed_code, int slow);
  void PlayLoop();
  void RecordLoop(std::string title, std::uint32_t seconds, std::uint8_t peak);
  // Writes the input to `fd` until `seconds` (0: until stopped) have been recorded; 0 or the
  // status code that ended it.
  std::int32_t RecordInput(int fd, std::uint32_t seconds, std::uint64_t& written);
  void FinishRecording(const std::string& id, const std::string& path, const std::string& title,
                       std::uint8_t peak, std::uint64_t written, std::int32_t result);

  // Markers and stored pictures (firmware_markers.cpp).
  void OnSetMarker(const Block& b);
  void OnReadMarkers(const Block& b);
  void OnWriteMarkers(const Block& b);
  void StoreMarkers(const Block& b);
  void OnReadStoredFile(const Block& b);
  void OnWriteStoredFile(const Block& b);
  void StorePicture(const Block& b);
  // A data stage of b.m_dword bytes for the recording b.m_name, refused unless the length is valid,
  // the recording is there and the disk has `takes_bytes` free for what is stored.
  void BeginRecordingStage(const Block& b, bool length_valid, Handler done,
                           std::uint64_t takes_bytes = 0);
  using StoreWriter = bool (RecorderStore::*)(const std::string& id,
                                              const std::vector<std::uint8_t>& bytes);
  // Writes the stage to the recording b.m_name with `write`.
  void StoreForRecording(const Block& b, StoreWriter write);

  // The reservation list (firmware_reservations.cpp).
  void OnReceiveReservationList(const Block& b);
  void OnSendReservationList(const Block& b);
  void StoreReservations(const Block& b);

  // Background work (recorder_firmware.cpp; RunWork in firmware_files.cpp).
  void WaitForWork();
  template <typename F>
  void RunWork(Mode mode, F&& work);
  bool Pace(std::uint64_t done, std::uint64_t total, double seconds_total, bool report_progress);
  void StopBackground();

  const RecorderConfig& m_config;
  RecorderStore& m_store;
  BulkInQueue& m_bulkIn;

  std::atomic<std::int32_t> m_status{0};
  mutable std::mutex m_mutex;  // guards the fields below and the store changes of commands
  Mode m_mode = Mode::kIdle;
  std::uint64_t m_commands = 0;
  std::uint8_t m_lastCommand = 0;
  bool m_attached = false;
  int m_input = 1;
  int m_resolution = 0;

  // Data stage of the current command.
  Block m_stageBlock;
  Handler m_stageDone = nullptr;
  std::vector<std::uint8_t> m_stage;
  std::size_t m_stageLength = 0;
  std::size_t m_stageTaken = 0;
  bool m_stageDiscard = false;  // taken and thrown away (the command failed already)

  // Send (0x81).
  std::string m_sendId;
  int m_sendFd = -1;
  bool m_sendHeaderTaken = false;
  std::vector<std::uint8_t> m_sendHead;
  std::uint64_t m_sendExpected = 0;
  std::uint64_t m_sendKeep = 0;
  std::uint64_t m_sendReceived = 0;
  std::string m_sendTitle;
  std::uint32_t m_sendStill = 1;
  std::uint32_t m_sendAudio = 0;

  // Receive (0x80): data bytes the host has taken.
  std::uint64_t m_receiveDelivered = 0;
  std::uint64_t m_receiveGeneration = 0;

  // Background thread and what it does.
  std::thread m_worker;
  std::atomic<bool> m_stop{false};
  std::condition_variable m_wake;
  double m_playPosition = 0;
  double m_playSpeed = 1;
  int m_playSpeedCode = 1;
  int m_playSlow = 0;
  std::chrono::steady_clock::time_point m_workStart;
  std::string m_playTitle;
  std::uint32_t m_playDuration = 0;
  std::uint32_t m_recordSeconds = 0;
  InputSignal m_inputSignal;

  mutable std::mutex m_faultMutex;
  RecorderFaults m_faults;
};

}  // namespace sim
