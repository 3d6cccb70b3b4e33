// Transfers: a recording received by the host (0x80) or sent to the recorder (0x81), block by
// block, and the abort of either.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "recorder_firmware.h"
#include "recording_header.h"
#include "recording_import.h"

namespace sim {

void RecorderFirmware::OnReceiveFile(const Block& b) {
  RecordingMeta meta;
  const std::int32_t refusal = !m_store.Find(b.m_name, meta) ? kStatusNotFound
                               : meta.m_copyProtected        ? kStatusCopyProtected
                                                             : 0;
  if (refusal != 0) {
    ReplyHeaderAndFile(-1, nullptr, {}, 0, 0, 0, false);
    return SetStatus(refusal);
  }
  const RecordingHeader header = RecordingHeader::Decode(HeaderFor(meta));
  const std::uint64_t count = header.TransferBytes(Firmware311());
  const std::uint64_t from_file = std::min(count, meta.m_bytes);
  std::int32_t fault_status = 0;
  if (TakeStatusFault([](int block) { return block == 0; }, fault_status)) {
    // The status fault before the first block: the header goes out, the data does not.
    m_bulkIn.PushBytes(HeaderFor(meta));
    return SetStatus(fault_status);
  }
  m_mode = Mode::kReceive;
  m_receiveDelivered = 0;
  SetStatus(kStatusBusy);
  ReplyHeaderAndFile(0, &meta, m_store.StreamPath(meta.m_id), 0, from_file, count - from_file,
                     true);
}

void RecorderFirmware::EndReceive() {
  m_mode = Mode::kIdle;
  SetStatus(0);
}

void RecorderFirmware::Delivered(std::size_t bytes) {
  std::lock_guard lock(m_mutex);
  if (m_mode != Mode::kReceive) return;
  m_receiveDelivered += bytes;
  std::int32_t fault_status = 0;
  const auto reached = [this](int block) {
    return block > 0 &&
           m_receiveDelivered >= 256 + std::uint64_t{kTransferBlock} * static_cast<unsigned>(block);
  };
  if (TakeStatusFault(reached, fault_status)) {
    m_bulkIn.Clear();
    m_mode = Mode::kIdle;
    SetStatus(fault_status);
  }
}

void RecorderFirmware::OnAbortTransfer(const Block&) {
  if (!TransferUnderWay()) return;
  if (m_mode == Mode::kReceive && m_config.m_abortDrainBlocks > 0) {
    // What the recorder has read ahead still goes out; the host drains it.
    m_bulkIn.KeepOnly(std::uint64_t{m_config.m_abortDrainBlocks} * kTransferBlock);
    m_mode = Mode::kIdle;
  }
  AbandonTransfer();
  SetStatus(0);
}

// ---------------------------------------------------------------------------------------------
// Send

std::int32_t RecorderFirmware::CheckSend(const Block& b) const {
  RecordingMeta existing;
  const bool replaces = m_store.Find(b.m_name, existing);
  if (!ValidTitle(b.m_name)) return kStatusBadName;
  if (replaces && existing.m_locked) return kStatusLocked;
  if (!replaces && m_store.Count() >= MaxRecordings()) return kStatusTooManyFiles;
  if (b.m_dword > FreeBytes() + (replaces ? existing.m_bytes : 0)) return kStatusDiskFull;
  return 0;
}

void RecorderFirmware::OnSendFile(const Block& b) {
  const std::int32_t refusal = CheckSend(b);
  if (refusal != 0) return SetStatus(refusal);
  std::string path;
  if (!m_store.Begin(m_sendId, path) ||
      (m_sendFd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC)) < 0) {
    m_store.Abandon(m_sendId);
    m_sendId.clear();
    return SetStatus(kStatusDiskFull);
  }
  m_mode = Mode::kSend;
  m_sendHeaderTaken = false;
  m_sendHead.clear();
  m_sendHead.reserve(256);
  m_sendExpected = b.m_dword;
  m_sendReceived = 0;
  m_sendTitle = b.m_name;
  m_stageBlock = b;
  SetStatus(kStatusBusy);
}

void RecorderFirmware::TakeSendHeader(std::span<const std::uint8_t> data) {
  const std::size_t take = std::min(data.size(), 256 - m_sendHead.size());
  m_sendHead.insert(m_sendHead.end(), data.begin(), data.begin() + static_cast<long>(take));
  if (m_sendHead.size() < 256) return;
  // The rest of this transfer is the padding of the header's last packet.
  m_sendHeaderTaken = true;
  const RecordingHeader h =
      RecordingHeader::Decode(std::span<const std::uint8_t, 256>(m_sendHead.data(), 256));
  const std::uint64_t count = h.TransferBytes(Firmware311());
  if (!h.FixedWordsValid() || (count & 0xFFFFFFFF) != m_stageBlock.m_dword || count == 0) {
    AbandonTransfer();
    return SetStatus(kStatusBadRequest);
  }
  std::uint64_t replaced = 0;
  RecordingMeta existing;
  if (m_store.Find(m_sendTitle, existing)) replaced = existing.m_bytes;
  if (count > FreeBytes() + replaced) {
    AbandonTransfer();
    return SetStatus(kStatusDiskFull);
  }
  m_sendExpected = count;
  // Keep the announced packets and drop the padding of the last 512-byte unit.
  const std::uint64_t packets = std::uint64_t{h.m_packets} * 188;
  m_sendKeep = packets > 0 && packets <= count ? packets : count;
  m_sendStill = h.m_stillFlag;
  m_sendAudio = h.m_audioKbps;
  std::int32_t fault_status = 0;
  if (TakeStatusFault([](int block) { return block == 0; }, fault_status)) {
    AbandonTransfer();
    return SetStatus(fault_status);
  }
}

void RecorderFirmware::SendData(std::span<const std::uint8_t> data) {
  if (!m_sendHeaderTaken) return TakeSendHeader(data);
  const std::size_t take = static_cast<std::size_t>(
      std::min<std::uint64_t>(data.size(), m_sendExpected - m_sendReceived));
  for (std::size_t done = 0; done < take;) {
    const ssize_t n = ::write(m_sendFd, data.data() + done, take - done);
    if (n <= 0) {
      AbandonTransfer();
      return SetStatus(kStatusDiskFull);
    }
    done += static_cast<std::size_t>(n);
  }
  const std::uint64_t before = m_sendReceived;
  m_sendReceived += take;
  // The status fault at block K: once the data reaches it, unless the send is complete.
  const auto reached = [&](int block) {
    const std::uint64_t at = std::uint64_t{kTransferBlock} * static_cast<unsigned>(block);
    return block > 0 && before < at && m_sendReceived >= at && m_sendReceived < m_sendExpected;
  };
  std::int32_t fault_status = 0;
  if (TakeStatusFault(reached, fault_status)) {
    AbandonTransfer();
    return SetStatus(fault_status);
  }
  if (m_sendReceived >= m_sendExpected) FinishSend();
}

void RecorderFirmware::FinishSend() {
  ::close(m_sendFd);
  m_sendFd = -1;
  RecordingMeta meta;
  meta.m_title = m_sendTitle;
  meta.m_recordedAt = RecorderTimeNow();
  meta.m_stillFlag = m_sendStill;
  meta.m_audioKbps = m_sendAudio;
  RecordingMeta replaced;
  const bool replaces = m_store.Find(m_sendTitle, replaced);
  std::string error;
  const std::string id = m_sendId;
  m_sendId.clear();
  m_mode = Mode::kIdle;
  if (!m_store.Commit(id, meta, error, m_sendKeep)) {
    m_store.Abandon(id);
    return SetStatus(kStatusDiskFull);
  }
  // The new recording is in place; the one it replaces goes. A restart between the two keeps
  // the newer of two recordings with the same title.
  if (replaces) m_store.Delete(replaced.m_id);
  SetStatus(0);
}

}  // namespace sim
