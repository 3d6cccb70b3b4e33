#pragma once
// The catalogue, the smaller reads and writes around it (free space, recording head, stored
// picture), whole-file transfers, playback and recording, the transport keys and the
// recorder-side file operations.
//
// Titles and names are CP932 bytes exactly as the catalogue lists them. Local paths are the
// platform's file names. Every operation that takes a destination writes at most its capacity:
// a longer reply is cut there and the rest of it is read and discarded.
//
// Transfers publish their progress in plain fields that another thread may read while they run
// (TransferProgress, Done) and stop early when AbortRequest is set from another thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue_entry.h"
#include "recorder_protocol.h"

class CBlockWriter;
class CLargeFile;

class CRecorderFiles : public CRecorderProtocol {
 public:
  // Sees the bytes of a receive as they arrive: the 256-byte file header, then each piece of
  // the data in order. Called on the thread that runs the receive, before the bytes are
  // written to the file; it must not touch the link.
  class ReceiveObserver {
   public:
    virtual ~ReceiveObserver() = default;
    virtual void Received(const std::uint8_t* data, std::size_t length) = 0;
  };

  explicit CRecorderFiles(UsbPort& port = DefaultUsbPort());
  ~CRecorderFiles() override;

  // --- The last error ---

  // While Play or Record runs on the worker, the transport keys go out from another thread, and
  // when the recorder is lost both fail at once: every write of the error state (code, system
  // error, texts) therefore takes one lock.
  void SetError(std::int32_t code, std::uint32_t system_error, std::int32_t detail) override;
  void SetStatusError(std::int32_t status) override;
  // The last error as one consistent copy, safe to take while a worker may record one.
  // LastError() and ErrorText() stay for reading between operations.
  struct ErrorState {
    LinkError m_code = kLinkOk;
    std::uint32_t m_systemError = 0;
    std::string m_text;
  };
  ErrorState ErrorSnapshot() const;

  // --- Long operations (CRecorderWorker runs them on a worker thread) ---

  // Sends a local .m2t file as a new recording. 0 success, 1 failure. Raises FileException when
  // the local file cannot be opened or read. A title longer than 32 bytes is cut there, never
  // inside a double-byte character (also for Record).
  virtual std::int32_t SendFile(const std::string& path, const std::string& title);
  // Receives a recording (its catalogue size in 512-byte units / 2 as `size_kib`) into a local
  // file, created or emptied. 0 or 1; raises FileException on local file failures. A failed
  // receive leaves the partial file on disk.
  virtual std::int32_t ReceiveFile(const std::string& path, std::uint32_t size_kib,
                                   const std::string& title);
  // Records from the selected input until the recorder's status becomes 0. 0 or 1. Ended by the
  // abort request, it stops the recorder's recording.
  virtual std::int32_t Record(std::uint32_t duration, const std::string& title,
                              std::uint16_t rate_code, std::uint8_t peak_rate);
  // Plays a recording on the recorder's output; TransferProgress carries the status word (the
  // position in seconds plus one) while it plays. 0 when playback ended normally, 1 on failure.
  virtual std::int32_t Play(std::uint32_t start, const std::string& title, std::uint16_t word);

  // --- Catalogue and reads with a reply header ---

  // Number of recordings listed, or -1 when the list command could not be sent. At most
  // `capacity` entries of `table` (may be null) are filled; records beyond it are counted only.
  std::int32_t ReadCatalogue(CatalogueEntry* table, std::size_t capacity);
  // Free space in KiB, or -1.
  std::int32_t ReadFreeSpace();
  // The first bytes of a recording: at most `most_bytes` are asked for and stored. 0 or 1.
  std::int32_t ReadRecordingHead(void* destination, std::uint32_t most_bytes,
                                 const std::string& title, ReplyHeader* header = nullptr);
  // The picture stored for a recording, at most `capacity` bytes. 0 or 1.
  std::int32_t ReadStoredFile(void* destination, std::size_t capacity, const std::string& name,
                              ReplyHeader* header = nullptr);
  // Stores data under a name (no status wait follows). 0, or 1 when the data stage failed.
  std::int32_t WriteStoredFile(const void* data, const std::string& name, std::uint32_t length);

  // --- Recorder-side file operations: 1 if the block (or data stage) failed, else the status of
  // WaitWhileBusy (0 success, negative a recorder status code, 2 or more progress) ---

  std::int32_t DeleteFile(const std::string& title);
  // The new title goes in a 32-byte stage, at most 31 bytes of it.
  std::int32_t RenameFile(const std::string& old_title, const std::string& new_title);
  std::int32_t SetLock(const std::string& title, bool lock);
  // The title under which a recording made through a second-name stage (copy, join's second,
  // split's new part) is stored: the stage carries at most 28 bytes, cut at a CP932 character
  // boundary. Later operations name such a recording with exactly these bytes.
  static std::string SecondNameAsStored(std::string_view title);
  // 1 = S-video, 2 = composite video.
  std::int32_t SelectInput(std::uint8_t input);
  std::int32_t SetResolution(std::uint16_t resolution_code);

  // --- Keys that are only sent: 0 when the block was written, 1 when not ---

  std::int32_t PassThrough(std::uint16_t rate_code, std::uint8_t peak_rate);
  std::int32_t Resume();
  std::int32_t Slow(std::uint16_t speed);         // 2..32
  std::int32_t FastForward(std::uint16_t speed);  // 2..999
  std::int32_t Rewind(std::uint16_t speed);       // 2..999
  std::int32_t Pause();
  std::int32_t Still();
  std::int32_t Stop();

  // --- Local file checks ---

  // True when the 256-byte .m2t header at `header256` is not valid for a file of `file_size`
  // bytes (M2tHeader::IsHeaderInvalid).
  static bool IsHeaderInvalid(const std::uint8_t* header256, std::int64_t file_size);
  // True when the file can be opened for reading and its header is valid for its size
  // (M2tHeader::IsRecorderFile).
  static bool IsRecorderFile(const std::string& path);
  // Whether this recorder's file headers count a transfer in 512-byte units (firmware 3.11 and
  // later) rather than in bytes.
  bool CountsInUnits() const;

  // --- Transfer state, readable from another thread ---

  // 0 at the start; file position x 1000 / byte count while a transfer runs (the playback status
  // word during Play); -1.0 once the operation has ended.
  double TransferProgress() const { return m_progress.load(std::memory_order_relaxed); }
  // Bytes moved so far in the current transfer.
  std::int64_t Done() const { return m_done.load(std::memory_order_relaxed); }
  // Set by the user interface to stop the running transfer; cleared when a transfer starts.
  // Setting it also cancels the transfer that the operation waits for, so that it stops at
  // once even when the recorder has stopped answering; it sends the recorder's abort when the
  // recorder can still hear it.
  void SetAbortRequest(bool abort);
  bool AbortRequest() const { return m_abort.load(std::memory_order_relaxed) != 0; }
  // The observer of the receives that start from now on (null: none); set while no transfer
  // runs. The caller keeps it alive while it is set.
  void SetReceiveObserver(ReceiveObserver* observer) { m_receiveObserver = observer; }

 protected:
  // The long operations without clearing AbortRequest: a worker clears it when it is started,
  // so that an abort asked for before its thread runs is not lost.
  std::int32_t RunSendFile(const std::string& path, const std::string& title);
  std::int32_t RunReceiveFile(const std::string& path, std::uint32_t size_kib,
                              const std::string& title);
  std::int32_t RunRecord(std::uint32_t duration, const std::string& title, std::uint16_t rate_code,
                         std::uint8_t peak_rate);
  std::int32_t RunPlay(std::uint32_t start, const std::string& title, std::uint16_t word);

  void SetProgress(double value) { m_progress.store(value, std::memory_order_relaxed); }
  void ClearDone() { m_done.store(0, std::memory_order_relaxed); }
  // Commands 0x82, 0x86, 0x93: header, then the data into at most `capacity` bytes.
  std::int32_t ReadWithReplyHeader(std::uint8_t code, std::uint32_t dword, std::string_view name,
                                   void* destination, std::size_t capacity, ReplyHeader* header);
  // Reads `length` bytes on the bulk-in pipe into `destination` (at most `capacity` of them)
  // in blocks, discarding the rest. false after a failed read.
  bool ReadReplyData(std::uint64_t length, void* destination, std::size_t capacity,
                     bool report_progress);
  // Sends the 32-byte second-name stage (4 zero bytes, then at most 28 bytes of `title`).
  bool WriteSecondName(std::string_view title);
  // Records why a status read before a block (or during playback) was not the expected value:
  // the pipe error when the status pipe failed, else -101 with the recorder's status.
  void RecordStatusFailure(std::int32_t status);
  // 0 when the block was written, 1 when not.
  std::int32_t SendKey(std::uint8_t code, std::uint16_t word = 0, std::uint32_t dword = 0);
  std::uint8_t* DataBuffer() { return m_data.data(); }

 private:
  std::int32_t ReceiveLoop(CBlockWriter& writer, std::uint64_t count);
  // Ends a transfer on the abort request: the recorder's abort (and, for a receive, the drain
  // of what it still sends) when the command can still be written, then -102. Returns 1.
  std::int32_t EndAborted(bool drain);
  std::int32_t SendLoop(CLargeFile& file, std::uint64_t count);

  // Guards the error state of every layer; recursive because SetError of the protocol layer
  // records a status code through SetStatusError.
  mutable std::recursive_mutex m_errorMutex;
  std::atomic<std::int64_t> m_done{0};
  std::atomic<double> m_progress{0.0};
  std::atomic<std::uint8_t> m_abort{0};
  ReceiveObserver* m_receiveObserver = nullptr;
  // The 256-byte file header, then each block; the catalogue, marker and reply reads use it.
  alignas(64) std::array<std::uint8_t, kTransferBlockSize> m_data{};
  // A receive collects this many blocks before it hands them to the file writer in one write:
  // one thread handoff and one write call per group instead of per block.
  static constexpr std::size_t kBlocksPerWrite = 4;
  static constexpr std::size_t kReceiveChunkSize = kBlocksPerWrite * kTransferBlockSize;
  // The two chunk buffers of a receive (made once with the object): one is written to the file
  // while the next blocks arrive in the other.
  std::vector<std::uint8_t> m_chunks;
};
