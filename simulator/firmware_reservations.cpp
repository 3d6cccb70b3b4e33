// The reservation list: the one stored file "rec_rsv.lst", read (0x8F) and written (0x90)
// whole.

#include "recorder_firmware.h"

namespace sim {
namespace {

constexpr std::size_t kMaxReservations = 1u << 20;

}  // namespace

void RecorderFirmware::OnReceiveReservationList(const Block& b) {
  const bool named = b.m_name == kReservationFileName;
  std::vector<std::uint8_t> list;
  // All three cases send the count 0xFFFFFFFF, but only a wrong name sets not found; a list that
  // cannot be read ends with status 0.
  if (!named || NegativeReplyCount() || !m_store.ReadReservations(list)) {
    ReplyWord(0xFFFFFFFF);
    SetQueryStatus(named ? 0 : kStatusNotFound);
    return;
  }
  ReplyWord(static_cast<std::uint32_t>(list.size()));
  // An empty list is answered by the count 0 alone.
  if (!list.empty()) m_bulkIn.PushBytes(list);
  SetQueryStatus(0);
}

void RecorderFirmware::OnSendReservationList(const Block& b) {
  // The length is judged before the name, so an oversized list under a wrong name is a bad
  // request.
  const std::int32_t refusal = b.m_dword > kMaxReservations       ? kStatusBadRequest
                               : b.m_name != kReservationFileName ? kStatusBadName
                                                                  : 0;
  BeginDataStage(b, refusal, &RecorderFirmware::StoreReservations);
}

void RecorderFirmware::StoreReservations(const Block& b) {
  // Runs when the data stage is complete; a failed write is reported as a full disk.
  SetStatus(m_store.WriteReservations(b.m_stage) ? 0 : kStatusDiskFull);
}

}  // namespace sim
