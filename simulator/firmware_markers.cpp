// Markers (a marker where playback stands, the table read and written whole) and the stored
// picture of a recording.

#include <algorithm>

#include "marker_table.h"
#include "recorder_firmware.h"

namespace sim {
namespace {

constexpr std::size_t kMaxPicture = 8u << 20;

}  // namespace

// Outside playback, or when the playing title is no longer in the store, the key does nothing; no
// path through here sets a status.
void RecorderFirmware::OnSetMarker(const Block&) {
  RecordingMeta meta;
  if (m_mode != Mode::kPlay || !m_store.Find(m_playTitle, meta)) return;
  std::vector<std::uint8_t> block;
  m_store.ReadMarkers(meta.m_id, block);
  std::vector<std::uint32_t> positions = MarkerPositions(block);
  // The cast drops the fraction, so presses at 12.2 and 12.9 seconds both give 12 and the second
  // is refused below as a duplicate.
  const std::uint32_t u = SecondsToUnits(static_cast<std::uint32_t>(m_playPosition));
  if (std::find(positions.begin(), positions.end(), u) != positions.end() ||
      positions.size() >= kMaxMarkers) {
    return;
  }
  positions.push_back(u);
  // After a rewind or a seek the new marker can lie before stored ones, so the list is put back in
  // ascending order before it is written.
  std::sort(positions.begin(), positions.end());
  WriteMarkerPositions(block, positions);
  m_store.WriteMarkers(meta.m_id, block);
}

void RecorderFirmware::OnReadMarkers(const Block& b) {
  RecordingMeta meta;
  // Asked for before the lookup, because it overrides the outcome: the host then gets the count
  // 0xFFFFFFFF together with status 0, even for an unknown title.
  const bool negative = NegativeReplyCount();
  if (!m_store.Find(b.m_name, meta) || negative) {
    ReplyWord(0xFFFFFFFF);
    SetQueryStatus(negative ? 0 : kStatusNotFound);
    return;
  }
  std::vector<std::uint8_t> block;
  m_store.ReadMarkers(meta.m_id, block);
  // The length goes out ahead of the table, so the host knows how many bytes follow.
  ReplyWord(static_cast<std::uint32_t>(block.size()));
  m_bulkIn.PushBytes(block);
  SetQueryStatus(0);
}

void RecorderFirmware::OnWriteMarkers(const Block& b) {
  BeginRecordingStage(b, b.m_dword == kMarkerBlockSize, &RecorderFirmware::StoreMarkers);
}

void RecorderFirmware::StoreMarkers(const Block& b) {
  StoreForRecording(b, &RecorderStore::WriteMarkers);
}

void RecorderFirmware::OnReadStoredFile(const Block& b) {
  RecordingMeta meta;
  std::vector<std::uint8_t> picture;
  // The picture is read only once the metadata says there is one; an unknown title, no picture and
  // a failed read all end in the same not-found reply.
  if (!m_store.Find(b.m_name, meta) || !meta.m_hasPicture ||
      !m_store.ReadPicture(meta.m_id, picture)) {
    return ReplyNotFound();
  }
  ReplyHeaderAndBytes(picture);
  SetQueryStatus(0);
}

// A picture takes room on the disk; a marker table is rewritten in its place.
void RecorderFirmware::OnWriteStoredFile(const Block& b) {
  BeginRecordingStage(b, b.m_dword <= kMaxPicture, &RecorderFirmware::StorePicture, b.m_dword);
}

void RecorderFirmware::StorePicture(const Block& b) {
  StoreForRecording(b, &RecorderStore::WritePicture);
}

void RecorderFirmware::BeginRecordingStage(const Block& b, bool length_valid, Handler done,
                                           std::uint64_t takes_bytes) {
  RecordingMeta meta;
  // The first failing test decides: a bad length hides an unknown title, and that hides a full
  // disk. The stage is begun with the refusal instead of being skipped.
  const std::int32_t refusal = !length_valid                   ? kStatusBadRequest
                               : !m_store.Find(b.m_name, meta) ? kStatusNotFound
                               : takes_bytes > FreeBytes()     ? kStatusDiskFull
                                                               : 0;
  BeginDataStage(b, refusal, done);
}

void RecorderFirmware::StoreForRecording(const Block& b, StoreWriter write) {
  RecordingMeta meta;
  // Only the block is handed on from the start of the stage, not the metadata, so the title is
  // looked up again.
  if (!m_store.Find(b.m_name, meta)) return SetStatus(kStatusNotFound);
  SetStatus((m_store.*write)(meta.m_id, b.m_stage) ? 0 : kStatusDiskFull);
}

}  // namespace sim
