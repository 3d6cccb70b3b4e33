// The recorder's command set: one row per command code, with the name the trace shows, how the
// command meets the work under way, and its handler.

#include "recorder_firmware.h"

namespace sim {

namespace {

using F = RecorderFirmware;

}  // namespace

// Each row gives the code, the name, the traits and a pointer to the member function that handles
// it, so running a handler needs a RecorderFirmware object. Traits combine with |, as for 0x16,
// which is both a key and an ender of background work. Two codes may share a handler: 0x14 and
// 0x15 both lead to OnPause. Rows are grouped by subject and not sorted by code, so a lookup
// cannot rely on their order.
const RecorderFirmware::CommandRow RecorderFirmware::kCommands[] = {
    // Playback, recording and the input.
    {0x01, "Record", CommandTraits::kEndsBackground, &F::OnRecord},
    {0x02, "Play", CommandTraits::kEndsBackground, &F::OnPlay},
    {0x03, "PassThrough", CommandTraits::kEndsBackground, &F::OnPassThrough},
    {0x10, "Resume", CommandTraits::kKey, &F::OnResume},
    {0x11, "Slow", CommandTraits::kKey, &F::OnSlow},
    {0x12, "FastForward", CommandTraits::kKey, &F::OnFastForward},
    {0x13, "Rewind", CommandTraits::kKey, &F::OnRewind},
    {0x14, "Pause", CommandTraits::kKey, &F::OnPause},
    {0x15, "Still", CommandTraits::kKey, &F::OnPause},
    {0x16, "Stop", CommandTraits::kKey | CommandTraits::kEndsBackground, &F::OnStop},
    {0x19, "Seek", CommandTraits::kKey, &F::OnSeek},
    {0x45, "SelectInput", CommandTraits::kNone, &F::OnSelectInput},
    {0x46, "SetResolution", CommandTraits::kNone, &F::OnSetResolution},
    // Transfers.
    {0x1F, "AbortTransfer", CommandTraits::kKey, &F::OnAbortTransfer},
    {0x80, "ReceiveFile", CommandTraits::kNone, &F::OnReceiveFile},
    {0x81, "SendFile", CommandTraits::kNone, &F::OnSendFile},
    // File operations.
    {0x20, "DeleteFile", CommandTraits::kNone, &F::OnDeleteFile},
    {0x21, "RenameFile", CommandTraits::kNameStage, &F::OnRenameFile},
    {0x22, "SetLock", CommandTraits::kNone, &F::OnSetLock},
    {0x23, "TruncateFile", CommandTraits::kEndsBackground, &F::OnTruncateFile},
    {0x28, "CopyFile", CommandTraits::kEndsBackground | CommandTraits::kNameStage, &F::OnCopyFile},
    {0x29, "JoinFiles", CommandTraits::kEndsBackground | CommandTraits::kNameStage,
     &F::OnJoinFiles},
    {0x2A, "SplitFile", CommandTraits::kEndsBackground | CommandTraits::kNameStage,
     &F::OnSplitFile},
    // Catalogue and reads.
    {0x82, "ReadRecordingHead", CommandTraits::kQuery, &F::OnReadRecordingHead},
    {0x83, "ReadCatalogue", CommandTraits::kQuery, &F::OnReadCatalogue},
    {0x84, "ReadFreeSpace", CommandTraits::kQuery, &F::OnReadFreeSpace},
    {0x8A, "ReadVersion", CommandTraits::kQuery, &F::OnReadVersion},
    {0x8B, "ReadModelInfo", CommandTraits::kQuery, &F::OnReadModelInfo},
    {0x93, "ReadRecordingPart", CommandTraits::kQuery, &F::OnReadRecordingPart},
    // Markers and stored pictures.
    {0x50, "SetMarker", CommandTraits::kKey, &F::OnSetMarker},
    {0x86, "ReadStoredFile", CommandTraits::kQuery, &F::OnReadStoredFile},
    {0x87, "WriteStoredFile", CommandTraits::kNone, &F::OnWriteStoredFile},
    {0x91, "ReadMarkers", CommandTraits::kQuery, &F::OnReadMarkers},
    {0x92, "WriteMarkers", CommandTraits::kNone, &F::OnWriteMarkers},
    // The reservation list.
    {0x8F, "ReceiveReservationList", CommandTraits::kQuery, &F::OnReceiveReservationList},
    {0x90, "SendReservationList", CommandTraits::kNone, &F::OnSendReservationList},
};

// Searches from the top and returns the first match, so a second row with the same code would
// never be reached; keep codes unique. The pointer refers to the static table and stays valid, and
// the caller must not free it. A code without a row gives null, which has to be checked before
// use.
const RecorderFirmware::CommandRow* RecorderFirmware::FindCommand(std::uint8_t code) {
  for (const CommandRow& row : kCommands) {
    if (row.m_code == code) return &row;
  }
  return nullptr;
}

// True for 0x21, 0x28, 0x29 and 0x2A, the rows that carry kNameStage. A code such as 0x23 is found
// but lacks the trait, and an unlisted one such as 0x99 has no row; both give false, so this may
// be asked about a code before it is known to exist.
bool RecorderFirmware::HasNameStage(std::uint8_t code) {
  const CommandRow* row = FindCommand(code);
  return row != nullptr && Has(row->m_traits, CommandTraits::kNameStage);
}

}  // namespace sim
