// Catalogue and reads: model information, firmware version, the catalogue, free space and
// pieces of recordings, and the replies that carry them on the bulk-in pipe.

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "recorder_firmware.h"
#include "recording_header.h"

namespace sim {
namespace {

constexpr std::uint32_t kPieceBytes = 1u << 20;
constexpr std::size_t kCatalogueRecordSize = 64;
constexpr std::size_t kTitleBytes = 32;

void EncodeCatalogueRecord(const RecordingMeta& m, std::uint8_t* r) {
  std::memset(r, 0, kCatalogueRecordSize);
  // The cleared record pads a shorter title with zeros; the limit keeps a longer one out of the
  // duration at offset 32.
  std::memcpy(r, m.m_title.data(), std::min(m.m_title.size(), kTitleBytes));
  StoreLe32(r + 32, m.m_duration);
  // Capped at the largest signed 32-bit value, so a host reading the field as signed does not see
  // a negative count.
  StoreLe32(r + 36, static_cast<std::uint32_t>(std::min<std::uint64_t>(m.m_packets, 0x7FFFFFFF)));
  StoreLe32(r + 40, m.m_bitRate);
  StoreLe32(r + 44, m.m_valueA);
  StoreLe32(r + 48, m.m_peakRate);
  StoreLe32(r + 52, m.m_recordedAt);
  StoreLe32(r + 56, m.m_valueB);
  StoreLe32(r + 60, m.m_locked ? 1 : 0);
}

// Damages record `r` (of a recording titled `title`) as the malformed-record fault asks;
// returns the bytes of it that travel.
std::size_t DamageRecord(MalformedRecord kind, const std::string& title, std::uint8_t* r) {
  switch (kind) {
    case MalformedRecord::kUnterminatedTitle:
      // Overwrites the zeros behind the title up to the end of its field: after a 5-byte title,
      // bytes 5 to 31 become 'X'.
      for (std::size_t k = title.size(); k < kTitleBytes; ++k) r[k] = 'X';
      break;
    case MalformedRecord::kInvalidTitle:
      r[0] = 0x82;
      r[1] = 0xFF;
      r[2] = 0xFF;
      r[3] = 0x80;
      break;
    case MalformedRecord::kNegativePackets:
      // Read as a signed number this is -256, which EncodeCatalogueRecord cannot produce itself.
      StoreLe32(r + 36, 0xFFFFFF00);
      break;
    case MalformedRecord::kShortRecord:
      // Just the title field travels; the numeric fields are left off.
      return 32;
    case MalformedRecord::kNone:
      break;
  }
  return kCatalogueRecordSize;
}

}  // namespace

void RecorderFirmware::OnReadModelInfo(const Block&) {
  // The low four bits of the generation land in the top byte: generation 3 gives 0x03000102.
  ReplyWord((static_cast<std::uint32_t>(m_config.m_generation & 0x0F) << 24) | 0x0102);
  SetQueryStatus(0);
}

void RecorderFirmware::OnReadVersion(const Block&) {
  const std::uint8_t version[4] = {static_cast<std::uint8_t>(m_config.m_firmwareMajor),
                                   static_cast<std::uint8_t>(m_config.m_firmwareMinor),
                                   static_cast<std::uint8_t>(m_config.m_firmwareThird), 0};
  m_bulkIn.PushBytes(version);
  SetQueryStatus(0);
}

void RecorderFirmware::OnReadCatalogue(const Block&) {
  QueueCatalogue();
  SetQueryStatus(0);
}

void RecorderFirmware::OnReadFreeSpace(const Block&) {
  // Counted in KiB and capped to stay positive as a signed word: 5 GiB free is sent as 5242880.
  ReplyWord(static_cast<std::uint32_t>(std::min<std::uint64_t>(FreeBytes() / 1024, 0x7FFFFFFF)));
  SetQueryStatus(0);
}

void RecorderFirmware::OnReadRecordingHead(const Block& b) {
  RecordingMeta meta;
  if (!FindForQuery(b, meta)) return;
  // Asking for more than the recording holds yields the whole recording, and the header carries
  // the count really sent.
  const std::uint64_t count = std::min<std::uint64_t>(b.m_dword, meta.m_bytes);
  ReplyHeaderAndFile(static_cast<std::int32_t>(count), &meta, m_store.StreamPath(meta.m_id), 0,
                     count, 0, false);
  SetQueryStatus(0);
}

void RecorderFirmware::OnReadRecordingPart(const Block& b) {
  RecordingMeta meta;
  if (!FindForQuery(b, meta)) return;
  const std::uint64_t offset = m_store.Index(meta.m_id)->OffsetAt(b.m_dword);
  // The inner minimum keeps the unsigned subtraction from wrapping: an offset at or past the end
  // gives 0 and only the header goes out. With 1,500,000 bytes and an offset of 1,000,000, the
  // piece is 500,000 bytes.
  const std::uint64_t count =
      std::min<std::uint64_t>(kPieceBytes, meta.m_bytes - std::min(offset, meta.m_bytes));
  ReplyHeaderAndFile(static_cast<std::int32_t>(count), &meta, m_store.StreamPath(meta.m_id), offset,
                     count, 0, false);
  SetQueryStatus(0);
}

// On false the not-found reply and status have already been given, so the caller must return
// without replying again.
bool RecorderFirmware::FindForQuery(const Block& b, RecordingMeta& meta) {
  if (m_store.Find(b.m_name, meta)) return true;
  ReplyNotFound();
  return false;
}

void RecorderFirmware::ReplyNotFound() {
  ReplyHeaderAndFile(-1, nullptr, {}, 0, 0, 0, false);
  SetQueryStatus(kStatusNotFound);
}

// ---------------------------------------------------------------------------------------------
// Replies

void RecorderFirmware::ReplyWord(std::uint32_t value) {
  std::uint8_t b[4];
  StoreLe32(b, value);
  m_bulkIn.PushBytes(b);
}

std::array<std::uint8_t, 256> RecorderFirmware::HeaderFor(const RecordingMeta& meta) const {
  RecordingHeader h = RecordingHeader::For(meta.m_bytes, meta.m_packets, meta.m_duration,
                                           meta.m_bitRate, meta.m_audioKbps, meta.m_recordedAt);
  h.m_stillFlag = std::min<std::uint32_t>(meta.m_stillFlag, 16);
  return h.Encode();
}

// Sends the 256-byte header, then `file_bytes` from the file and `zeros` bytes of filling. A
// negative `count` sends the header alone, and a null `meta` leaves it zero apart from the count.
void RecorderFirmware::ReplyHeaderAndFile(std::int32_t count, const RecordingMeta* meta,
                                          const std::string& path, std::uint64_t offset,
                                          std::uint64_t file_bytes, std::uint64_t zeros,
                                          bool receive) {
  std::array<std::uint8_t, 256> header{};
  if (meta) header = HeaderFor(*meta);
  const bool negative = count < 0 || NegativeReplyCount();
  // The receive header is the recording's own file header; other replies carry their count.
  if (negative) {
    // Overwrites the first word even of a receive header.
    StoreLe32(header.data(), 0xFFFFFFFF);
  } else if (!receive) {
    StoreLe32(header.data(), static_cast<std::uint32_t>(count));
  }
  m_bulkIn.PushBytes(header);
  // With nothing queued there is no last byte whose delivery could end the receive, so it is ended
  // here.
  if (negative || file_bytes + zeros == 0) {
    if (receive) EndReceive();
    return;
  }
  QueueFile(path, offset, file_bytes, zeros, receive);
}

void RecorderFirmware::QueueFile(const std::string& path, std::uint64_t offset,
                                 std::uint64_t file_bytes, std::uint64_t zeros, bool receive) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  auto file = std::make_shared<SharedFile>(fd);
  // A file that cannot be opened is replaced by as many zeros, so the host still gets the length
  // it was told to expect.
  if (fd < 0) {
    zeros += file_bytes;
    file_bytes = 0;
  }
  std::function<void()> done;
  if (receive) {
    // The receive ends once the host has taken its last byte, unless another has begun since.
    const std::uint64_t generation = ++m_receiveGeneration;
    // The callback runs later and checks that the receive is still its own: if receive 4 was
    // aborted and 5 has begun, the callback of 4 finds another number and leaves 5 alone.
    done = [this, generation] {
      std::lock_guard lock(m_mutex);
      if (m_mode == Mode::kReceive && m_receiveGeneration == generation) EndReceive();
    };
  }
  m_bulkIn.PushFile(std::move(file), offset, file_bytes, zeros, std::move(done));
}

void RecorderFirmware::ReplyHeaderAndBytes(const std::vector<std::uint8_t>& bytes) {
  std::array<std::uint8_t, 256> header{};
  const bool negative = NegativeReplyCount();
  // The count takes the first word of an otherwise zero header; the bytes follow only when it is
  // not the negative one.
  StoreLe32(header.data(), negative ? 0xFFFFFFFF : static_cast<std::uint32_t>(bytes.size()));
  m_bulkIn.PushBytes(header);
  if (!negative && !bytes.empty()) m_bulkIn.PushBytes(bytes);
}

void RecorderFirmware::QueueCatalogue() {
  const std::vector<RecordingMeta> list = m_store.List();
  // One copy of the fault settings serves the whole catalogue, so a change meanwhile cannot affect
  // part of it.
  const RecorderFaults faults = Faults();
  std::uint8_t r[kCatalogueRecordSize];
  for (std::size_t i = 0; i < list.size(); ++i) {
    EncodeCatalogueRecord(list[i], r);
    std::size_t length = sizeof r;
    // A negative index stands for the first record; one past the end of the list damages nothing.
    if (faults.m_malformedRecord != MalformedRecord::kNone &&
        static_cast<std::size_t>(std::max(faults.m_malformedIndex, 0)) == i) {
      length = DamageRecord(faults.m_malformedRecord, list[i].m_title, r);
    }
    m_bulkIn.PushBytes({r, length});
  }
  // A record of zeros ends the catalogue.
  std::memset(r, 0, sizeof r);
  // Sent whole whatever the fault, and for an empty store it is the entire reply.
  m_bulkIn.PushBytes(r);
}

}  // namespace sim
