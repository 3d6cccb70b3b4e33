#include "recorder_files.h"

#include <algorithm>
#include <cstring>

#include "block_writer.h"
#include "byte_order.h"
#include "cp932.h"
#include "large_file.h"
#include "m2t_header.h"
#include "mpeg_codes.h"

namespace {

// A recorder that sends catalogue records without the end record is cut off here; the
// recorder holds at most 200 recordings.
constexpr std::int32_t kCatalogueReadLimit = 4096;

// The name field of a block that names a new recording (send, record): a title longer than the
// field's 32 bytes is cut where no double-byte character is split, since the recorder stores
// what the field holds.
std::string_view NewTitleField(const std::string& title) {
  if (title.size() <= kCommandNameSize) return title;
  return std::string_view(title).substr(0, Cp932PrefixLength(title, kCommandNameSize));
}

}  // namespace

CRecorderFiles::CRecorderFiles(UsbPort& port)
    : CRecorderProtocol(port), m_chunks(2 * kReceiveChunkSize) {}

CRecorderFiles::~CRecorderFiles() = default;

void CRecorderFiles::SetError(std::int32_t code, std::uint32_t system_error, std::int32_t detail) {
  std::lock_guard<std::recursive_mutex> lock(m_errorMutex);
  CRecorderProtocol::SetError(code, system_error, detail);
}

void CRecorderFiles::SetStatusError(std::int32_t status) {
  std::lock_guard<std::recursive_mutex> lock(m_errorMutex);
  CRecorderProtocol::SetStatusError(status);
}

CRecorderFiles::ErrorState CRecorderFiles::ErrorSnapshot() const {
  std::lock_guard<std::recursive_mutex> lock(m_errorMutex);
  return ErrorState{LastError(), LastSystemError(), ErrorText()};
}

void CRecorderFiles::SetAbortRequest(bool abort) {
  m_abort.store(abort ? 1 : 0, std::memory_order_relaxed);
  if (abort) AbortTransfers();
}

std::int32_t CRecorderFiles::EndAborted(bool drain) {
  // A recorder that cannot take the abort (lost, or no longer answering) sends nothing more
  // either: there is nothing to wait for or to drain.
  if (!IssueCommand(kCmdAbortTransfer) && drain) {
    Port().Sleep(100);
    DrainInput();
  }
  // Recorded last so that nothing the abort meets replaces it.
  SetError(kLinkAborted, 0, 0);
  return 1;
}

bool CRecorderFiles::CountsInUnits() const {
  return IsVersionAtLeast(3, 11);
}

void CRecorderFiles::RecordStatusFailure(std::int32_t status) {
  if (LastStatusReadFailed()) {
    // The status pipe itself failed: keep the pipe error, it says what happened.
    if (!LastStatusFailureRecorded()) SetError(kLinkReadPipe, 0, kPipeStatus);
    return;
  }
  SetError(kLinkStatus, static_cast<std::uint32_t>(status), 0);
}

// --- Catalogue and replies -------------------------------------------------------------------

std::int32_t CRecorderFiles::ReadCatalogue(CatalogueEntry* table, std::size_t capacity) {
  ResetPipe(kPipeDataIn);
  if (IssueCommand(kCmdReadCatalogue)) return -1;
  std::int32_t count = 0;
  for (;;) {
    const std::int32_t n = ReadData(m_data.data(), kCatalogueRecordSize);
    // A recorder that stops answering (or is lost) is no empty list: the pipe error stays.
    if (n < 0) return -1;
    // A short read ends the list quietly with the records read so far.
    if (n < static_cast<std::int32_t>(kCatalogueRecordSize)) break;
    if (m_data[0] == 0) break;
    if (table != nullptr && static_cast<std::size_t>(count) < capacity) {
      table[count].SetFrom(CatalogueRecord::FromBytes(m_data.data()));
    }
    ++count;
    if (count >= kCatalogueReadLimit) {
      DrainInput();
      break;
    }
  }
  return count;
}

std::int32_t CRecorderFiles::ReadFreeSpace() {
  ResetPipe(kPipeDataIn);
  if (IssueCommand(kCmdReadFreeSpace)) return -1;
  std::uint32_t kib = 0;
  if (!ReadReply32(kib)) return -1;
  return static_cast<std::int32_t>(kib);
}

bool CRecorderFiles::ReadReplyData(std::uint64_t length, void* destination, std::size_t capacity,
                                   bool report_progress) {
  auto* out = static_cast<std::uint8_t*>(destination);
  if (out == nullptr) capacity = 0;
  // A reply that fits goes straight into the destination; a longer one passes through the data
  // buffer so that every pipe read stays a whole block and the cut falls between bytes, not
  // inside a packet.
  const bool direct = length <= capacity;
  std::uint64_t done = 0;
  while (done < length) {
    const auto chunk =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(length - done, kTransferBlockSize));
    std::uint8_t* target = direct ? out + done : m_data.data();
    const std::int32_t n = ReadData(target, chunk);
    if (n < 0) return false;
    if (n == 0) {
      SetError(kLinkReadPipe, 0, kPipeDataIn);
      return false;
    }
    if (!direct && done < capacity) {
      const auto keep = static_cast<std::size_t>(
          std::min<std::uint64_t>(static_cast<std::uint64_t>(n), capacity - done));
      std::memcpy(out + done, m_data.data(), keep);
    }
    done += static_cast<std::uint32_t>(n);
    if (report_progress)
      SetProgress(static_cast<double>(done) * 1000.0 / static_cast<double>(length));
  }
  return true;
}

std::int32_t CRecorderFiles::ReadWithReplyHeader(std::uint8_t code, std::uint32_t dword,
                                                 std::string_view name, void* destination,
                                                 std::size_t capacity, ReplyHeader* header) {
  ResetPipe(kPipeDataIn);
  if (IssueCommand(code, 0, 0, dword, name)) return 1;
  const std::int32_t n = ReadData(m_data.data(), kReplyHeaderSize);
  if (n < 0) return 1;
  if (n < static_cast<std::int32_t>(kReplyHeaderSize)) {
    SetError(kLinkReadPipe, 0, kPipeDataIn);
    return 1;
  }
  const auto count = static_cast<std::int32_t>(LoadLe32(m_data.data()));
  if (count < 0) {
    SetProgress(-1.0);
    return 1;
  }
  if (header != nullptr) *header = ReplyHeader::FromBytes(m_data.data());
  return ReadReplyData(static_cast<std::uint64_t>(count), destination, capacity, false) ? 0 : 1;
}

std::int32_t CRecorderFiles::ReadRecordingHead(void* destination, std::uint32_t most_bytes,
                                               const std::string& title, ReplyHeader* header) {
  return ReadWithReplyHeader(kCmdReadRecordingHead, most_bytes, title, destination, most_bytes,
                             header);
}

std::int32_t CRecorderFiles::ReadStoredFile(void* destination, std::size_t capacity,
                                            const std::string& name, ReplyHeader* header) {
  return ReadWithReplyHeader(kCmdReadStoredFile, 0, name, destination, capacity, header);
}

std::int32_t CRecorderFiles::WriteStoredFile(const void* data, const std::string& name,
                                             std::uint32_t length) {
  ResetPipe(kPipeDataOut);
  if (IssueCommand(kCmdWriteStoredFile, 0, 0, length, name)) return 1;
  const std::int32_t written = WriteData(data, length);
  return written < 0 || static_cast<std::uint32_t>(written) < length ? 1 : 0;
}

// --- Header checks ---------------------------------------------------------------------------

bool CRecorderFiles::IsHeaderInvalid(const std::uint8_t* header256, std::int64_t file_size) {
  return M2tHeader::FromBytes(header256).IsHeaderInvalid(file_size);
}

bool CRecorderFiles::IsRecorderFile(const std::string& path) {
  return M2tHeader::IsRecorderFile(path);
}

// --- Whole-file transfers --------------------------------------------------------------------

std::int32_t CRecorderFiles::SendFile(const std::string& path, const std::string& title) {
  SetAbortRequest(false);
  return RunSendFile(path, title);
}

std::int32_t CRecorderFiles::RunSendFile(const std::string& path, const std::string& title) {
  SetProgress(0.0);
  m_done.store(0, std::memory_order_relaxed);
  struct ProgressEnd {
    CRecorderFiles* m_self;
    ~ProgressEnd() { m_self->SetProgress(-1.0); }
  } progress_end{this};

  CLargeFile file(path, CLargeFile::kModeRead | CLargeFile::kShareDenyWrite);
  std::memset(m_data.data(), 0, kM2tHeaderSize);
  file.Read(m_data.data(), kM2tHeaderSize);
  const std::int64_t length = file.GetLength();
  const M2tHeader header = M2tHeader::FromBytes(m_data.data());
  if (header.IsHeaderInvalid(length)) {
    SetError(kLinkBrokenFile, 0, 0);
    return 1;
  }
  const std::uint64_t count = header.TransferByteCount(CountsInUnits());

  ResetPipe(kPipeDataOut);
  if (IssueCommand(kCmdSendFile, 0, 0, static_cast<std::uint32_t>(count), NewTitleField(title))) {
    return 1;
  }
  try {
    Port().Sleep(200);
    if (WriteData(m_data.data(), kM2tHeaderSize) < 1) return AbortRequest() ? EndAborted(false) : 1;
    Port().Sleep(100);
    if (SendLoop(file, count) != 0) return 1;
    file.Close();
  } catch (const FileException&) {
    // The recorder is inside the transfer: take it out before the failure is reported.
    IssueCommand(kCmdAbortTransfer);
    throw;
  }
  std::int32_t status = ReadStatus();
  while (status == kStatusBusy) {
    Port().Sleep(100);
    status = ReadStatus();
  }
  // A recorder that could not keep the recording says so here; that is no success.
  if (status < 0 && !LastStatusReadFailed()) {
    SetError(kLinkStatus, static_cast<std::uint32_t>(status), 0);
    return 1;
  }
  return 0;
}

std::int32_t CRecorderFiles::SendLoop(CLargeFile& file, std::uint64_t count) {
  std::uint64_t done = 0;
  std::int64_t position = static_cast<std::int64_t>(kM2tHeaderSize);
  while (done < count) {
    if (AbortRequest()) return EndAborted(false);
    const std::int32_t status = ReadStatus();
    if (status != kStatusBusy) {
      // The abort request cancels the read it was waiting for.
      if (status < 0 && AbortRequest()) return EndAborted(false);
      RecordStatusFailure(status);
      return 1;
    }
    // Never more than the count announced in the command, even when the file holds more.
    const auto block =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, kTransferBlockSize));
    const std::size_t n = file.Read(m_data.data(), kTransferBlockSize);
    position += static_cast<std::int64_t>(n);
    if (n < block) {
      // The file ends before the count: fill with null packets, then zeros.
      std::size_t fill = n;
      while (fill + kTsPacketSize <= block) {
        std::memcpy(m_data.data() + fill, kNullTsPacket.data(), kTsPacketSize);
        fill += kTsPacketSize;
      }
      std::memset(m_data.data() + fill, 0, block - fill);
    }
    const std::int32_t written = WriteData(m_data.data(), block);
    if (written < 0) return AbortRequest() ? EndAborted(false) : 1;
    if (static_cast<std::uint32_t>(written) < block) {
      SetError(kLinkWritePipe, 0, kPipeDataOut);
      return 1;
    }
    done += static_cast<std::uint32_t>(written);
    m_done.store(static_cast<std::int64_t>(done), std::memory_order_relaxed);
    SetProgress(static_cast<double>(position) * 1000.0 / static_cast<double>(count));
  }
  return 0;
}

std::int32_t CRecorderFiles::ReceiveFile(const std::string& path, std::uint32_t size_kib,
                                         const std::string& title) {
  SetAbortRequest(false);
  return RunReceiveFile(path, size_kib, title);
}

std::int32_t CRecorderFiles::RunReceiveFile(const std::string& path, std::uint32_t size_kib,
                                            const std::string& title) {
  SetProgress(0.0);
  m_done.store(0, std::memory_order_relaxed);
  struct ProgressEnd {
    CRecorderFiles* m_self;
    ~ProgressEnd() { m_self->SetProgress(-1.0); }
  } progress_end{this};

  CLargeFile file(path,
                  CLargeFile::kModeCreate | CLargeFile::kModeWrite | CLargeFile::kShareDenyWrite);
  ResetPipe(kPipeDataIn);
  if (IssueCommand(kCmdReceiveFile, 0, 0, size_kib, title)) return 1;
  try {
    Port().Sleep(200);
    const std::int32_t n = ReadData(m_data.data(), kM2tHeaderSize);
    if (n < 0 && AbortRequest()) return EndAborted(true);
    if (n < static_cast<std::int32_t>(kM2tHeaderSize)) return 1;
    const M2tHeader header = M2tHeader::FromBytes(m_data.data());
    // A first word of all ones: the recorder cannot send this recording.
    if (header.m_streamBytes == 0xFFFFFFFFu) return 1;
    const std::uint64_t count = header.TransferByteCount(CountsInUnits());
    if (m_receiveObserver != nullptr) m_receiveObserver->Received(m_data.data(), kM2tHeaderSize);
    file.Write(m_data.data(), kM2tHeaderSize);
    Port().Sleep(100);
    // Destroyed before the file: a block still being written is finished first.
    CBlockWriter writer;
    writer.Start(file);
    if (ReceiveLoop(writer, count) != 0) return 1;
    writer.Finish();
    file.Close();
  } catch (const FileException&) {
    // The recorder is still sending: stop it and empty the pipe so that the link stays usable.
    IssueCommand(kCmdAbortTransfer);
    Port().Sleep(100);
    DrainInput();
    throw;
  }
  while (ReadStatus() == kStatusBusy) Port().Sleep(100);
  return 0;
}

std::int32_t CRecorderFiles::ReceiveLoop(CBlockWriter& writer, std::uint64_t count) {
  std::uint64_t done = 0;
  // The two chunk buffers take turns: blocks are read into one while the other is written.
  std::uint8_t* chunks[2] = {m_chunks.data(), m_chunks.data() + kReceiveChunkSize};
  int turn = 0;
  std::size_t filled = 0;
  // Hands the blocks collected so far to the writer; raises the failure of an earlier write.
  auto flush = [&] {
    if (filled == 0) return;
    writer.Write(chunks[turn], filled);
    turn ^= 1;
    filled = 0;
  };
  // On the way out after a failure the blocks received still reach the file; a write failure
  // then is not what the caller is told about.
  auto flush_quietly = [&] {
    try {
      flush();
    } catch (const FileException&) {
    }
  };
  while (done < count) {
    if (AbortRequest()) {
      flush_quietly();
      return EndAborted(true);
    }
    const std::int32_t status = ReadStatus();
    if (status != kStatusBusy) {
      flush_quietly();
      // The abort request cancels the read it was waiting for.
      if (status < 0 && AbortRequest()) return EndAborted(true);
      RecordStatusFailure(status);
      return 1;
    }
    const auto block =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, kTransferBlockSize));
    const std::int32_t n = ReadData(chunks[turn] + filled, block);
    if (n <= 0) {
      flush_quietly();
      if (n < 0 && AbortRequest()) return EndAborted(true);
      if (n == 0) SetError(kLinkReadPipe, 0, kPipeDataIn);
      return 1;
    }
    if (m_receiveObserver != nullptr) {
      m_receiveObserver->Received(chunks[turn] + filled, static_cast<std::size_t>(n));
    }
    done += static_cast<std::uint32_t>(n);
    filled += static_cast<std::size_t>(n);
    m_done.store(static_cast<std::int64_t>(done), std::memory_order_relaxed);
    if (done >= count || filled + kTransferBlockSize > kReceiveChunkSize) flush();
    // The file position: the 256 header bytes, then everything received.
    SetProgress(static_cast<double>(done + kM2tHeaderSize) * 1000.0 / static_cast<double>(count));
  }
  return 0;
}

// --- Playback and recording ------------------------------------------------------------------

std::int32_t CRecorderFiles::Record(std::uint32_t duration, const std::string& title,
                                    std::uint16_t rate_code, std::uint8_t peak_rate) {
  SetAbortRequest(false);
  return RunRecord(duration, title, rate_code, peak_rate);
}

std::int32_t CRecorderFiles::RunRecord(std::uint32_t duration, const std::string& title,
                                       std::uint16_t rate_code, std::uint8_t peak_rate) {
  SetProgress(0.0);
  if (IssueCommand(kCmdRecord, peak_rate, rate_code, duration, NewTitleField(title))) {
    SetProgress(-1.0);
    return 1;
  }
  Port().Sleep(500);
  std::int32_t status = ReadStatus();
  while (status > 0 && !AbortRequest()) {
    Port().Sleep(500);
    status = ReadStatus();
  }
  // A status read that the abort request cancelled counts as the abort.
  if (status > 0 || (status < 0 && LastStatusReadFailed() && AbortRequest())) {
    // Ended by the abort request (the link goes away) while the recorder still records: stop
    // it, or it records on with nobody to stop it.
    IssueCommand(kCmdStop);
    SetProgress(-1.0);
    SetError(kLinkAborted, 0, 0);
    return 1;
  }
  SetProgress(-1.0);
  if (status == 0) return 0;
  RecordStatusFailure(status);
  return 1;
}

std::int32_t CRecorderFiles::Play(std::uint32_t start, const std::string& title,
                                  std::uint16_t word) {
  SetAbortRequest(false);
  return RunPlay(start, title, word);
}

std::int32_t CRecorderFiles::RunPlay(std::uint32_t start, const std::string& title,
                                     std::uint16_t word) {
  SetProgress(0.0);
  if (IssueCommand(kCmdPlay, 0, word, start, title)) return 1;
  Port().Sleep(500);
  std::int32_t status = ReadStatus();
  while (status != 0) {
    if (status < 0 && !(LastStatusReadFailed() && AbortRequest())) {
      RecordStatusFailure(status);
      SetProgress(-1.0);
      return 1;
    }
    if (AbortRequest()) {
      SetError(kLinkAborted, 0, 0);
      SetProgress(-1.0);
      return 1;
    }
    SetProgress(static_cast<double>(status));
    Port().Sleep(500);
    status = ReadStatus();
  }
  SetProgress(-1.0);
  return 0;
}

// --- Recorder-side operations ----------------------------------------------------------------

std::int32_t CRecorderFiles::SendKey(std::uint8_t code, std::uint16_t word, std::uint32_t dword) {
  return IssueCommand(code, 0, word, dword) ? 1 : 0;
}

std::int32_t CRecorderFiles::DeleteFile(const std::string& title) {
  if (IssueCommand(kCmdDeleteFile, 0, 0, 0, title)) return 1;
  return WaitWhileBusy();
}

std::int32_t CRecorderFiles::RenameFile(const std::string& old_title,
                                        const std::string& new_title) {
  ResetPipe(kPipeDataOut);
  if (IssueCommand(kCmdRenameFile, 0, 0, 0, old_title)) return 1;
  std::uint8_t stage[32] = {};
  std::memcpy(stage, new_title.data(), Cp932PrefixLength(new_title, kNewNameSize));
  if (WriteData(stage, sizeof stage) <= 0) return 1;
  return WaitWhileBusy();
}

std::int32_t CRecorderFiles::SetLock(const std::string& title, bool lock) {
  if (IssueCommand(kCmdSetLock, lock ? 1 : 0, 0, 0, title)) return 1;
  return WaitWhileBusy();
}

std::int32_t CRecorderFiles::SelectInput(std::uint8_t input) {
  if (IssueCommand(kCmdSelectInput, input)) return 1;
  return WaitWhileBusy();
}

std::int32_t CRecorderFiles::SetResolution(std::uint16_t resolution_code) {
  if (IssueCommand(kCmdSetResolution, 0, resolution_code)) return 1;
  return WaitWhileBusy();
}

std::string CRecorderFiles::SecondNameAsStored(std::string_view title) {
  return std::string(title.substr(0, Cp932PrefixLength(title, kSecondNameSize)));
}

bool CRecorderFiles::WriteSecondName(std::string_view title) {
  // 4 zero bytes, then the title as the recorder will store it.
  std::uint8_t scratch[32] = {};
  const std::string stored = SecondNameAsStored(title);
  std::memcpy(scratch + 4, stored.data(), stored.size());
  if (WriteData(scratch, sizeof scratch) <= 0) {
    SetError(kLinkWritePipe, Port().LastError(), kPipeDataOut);
    return false;
  }
  return true;
}

std::int32_t CRecorderFiles::PassThrough(std::uint16_t rate_code, std::uint8_t peak_rate) {
  return IssueCommand(kCmdPassThrough, peak_rate, rate_code) ? 1 : 0;
}
std::int32_t CRecorderFiles::Resume() {
  return SendKey(kCmdResume);
}
std::int32_t CRecorderFiles::Slow(std::uint16_t speed) {
  return SendKey(kCmdSlow, speed);
}
std::int32_t CRecorderFiles::FastForward(std::uint16_t speed) {
  return SendKey(kCmdFastForward, speed);
}
std::int32_t CRecorderFiles::Rewind(std::uint16_t speed) {
  return SendKey(kCmdRewind, speed);
}
std::int32_t CRecorderFiles::Pause() {
  return SendKey(kCmdPause);
}
std::int32_t CRecorderFiles::Still() {
  return SendKey(kCmdStill);
}
std::int32_t CRecorderFiles::Stop() {
  return SendKey(kCmdStop);
}
