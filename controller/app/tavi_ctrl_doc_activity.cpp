// The recorder's activity for the controller: playback with its keys, recording from the input
// with the name check, pass-through and the reservation list. The link plays and records on its
// worker; the main window polls it (timer 300) and ends here, in StopPlayback.

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <chrono>
#include <thread>

#include "cp932.h"
#include "message_box.h"
#include "record_dlg.h"
#include "reserve_list_dlg.h"
#include "resource_ids.h"
#include "string_table.h"
#include "tavi_ctrl_doc.h"

namespace {

// The play modes of the document (playMode).
enum class PlaybackMode : int {
  kPlay = 1,
  kSlow = 2,
  kFastForward = 3,
  kRewind = 4,
  kPause = 5,
  kStill = 6,
  kStopped = 7,
};

// The speed keys: the mode each sets, the limit of its doubling, and the link's operation.
struct SpeedKeyRow {
  RemoteKey m_key;
  PlaybackMode m_mode;
  int m_limit;
  std::int32_t (CRecorderFiles::*m_send)(std::uint16_t speed);
};
constexpr SpeedKeyRow kSpeedKeys[] = {
    {RemoteKey::kSlow, PlaybackMode::kSlow, 32, &CRecorderFiles::Slow},
    {RemoteKey::kFastForward, PlaybackMode::kFastForward, 999, &CRecorderFiles::FastForward},
    {RemoteKey::kRewind, PlaybackMode::kRewind, 999, &CRecorderFiles::Rewind},
};
constexpr int kFirstSpeed = 2;

// The remote controller's key codes and what each does. Code 3 and codes outside 1..10 do
// nothing.
struct KeyRow {
  RemoteKey m_key;
  bool (*m_run)(CTaviCtrlDoc& doc, RemoteKey key);
};
constexpr KeyRow kKeys[] = {
    {RemoteKey::kRecord, [](CTaviCtrlDoc& doc, RemoteKey) { return doc.StartRecording(); }},
    {RemoteKey::kStop,
     [](CTaviCtrlDoc& doc, RemoteKey) {
       doc.StopPlayback();
       return true;
     }},
    {RemoteKey::kRewind, [](CTaviCtrlDoc& doc, RemoteKey key) { return doc.SpeedKey(key); }},
    {RemoteKey::kFastForward, [](CTaviCtrlDoc& doc, RemoteKey key) { return doc.SpeedKey(key); }},
    {RemoteKey::kPause, [](CTaviCtrlDoc& doc, RemoteKey key) { return doc.ModeKey(key); }},
    {RemoteKey::kStill, [](CTaviCtrlDoc& doc, RemoteKey key) { return doc.ModeKey(key); }},
    {RemoteKey::kSlow, [](CTaviCtrlDoc& doc, RemoteKey key) { return doc.SpeedKey(key); }},
    {RemoteKey::kNextFile, [](CTaviCtrlDoc& doc, RemoteKey) { return doc.SelectNext(); }},
    {RemoteKey::kPreviousFile, [](CTaviCtrlDoc& doc, RemoteKey) { return doc.SelectPrevious(); }},
};

// How long a stop waits for the worker before it asks it to abort, and again after that. The
// worker looks at the recorder's status every 500 ms.
constexpr auto kWorkerEndWait = std::chrono::seconds(3);
constexpr auto kWorkerPoll = std::chrono::milliseconds(10);

QString TitleText(const std::string& cp932) {
  return QString::fromStdString(Cp932ToUtf8(cp932));
}

}  // namespace

// --- The remote controller's commands ---

void CTaviCtrlDoc::RemoteCommand(DocCommand command, int value) {
  switch (command) {
    case DocCommand::kRecorderKey:
      RecorderKey(value);
      break;
    case DocCommand::kPlayFrom:
      PlaySelected(value);
      break;
    case DocCommand::kSeek:
      SeekPlayback(value);
      break;
    default:
      break;
  }
}

bool CTaviCtrlDoc::RecorderKey(int code) {
  for (const KeyRow& row : kKeys) {
    if (static_cast<int>(row.m_key) == code) return row.m_run(*this, row.m_key);
  }
  return false;
}

// --- Playback ---

bool CTaviCtrlDoc::PlaySelected(int position) {
  const CatalogueEntry* record = Record(m_selection);
  if (!m_link.IsConnected() || record == nullptr) return false;
  if (position < 0 || static_cast<std::uint32_t>(position) >= record->m_duration) position = 0;
  if (m_busy) {
    m_link.Resume();
    m_playMode = static_cast<int>(PlaybackMode::kPlay);
    return true;
  }
  m_busy = true;
  m_playMode = static_cast<int>(PlaybackMode::kPlay);
  RemoteNotify(RemoteEvent::State(RemoteState::kPlaying));
  const bool started = m_link.Play(static_cast<std::uint32_t>(position), record->m_title, 0) == 0;
  if (!started) {
    m_busy = false;
    RemoteNotify(RemoteEvent::State(RemoteState::kIdle));
  }
  // A start that failed still starts the poll, which ends at its first look.
  if (m_host != nullptr) {
    m_host->UpdateDataBar(UpdateHint::kSelection);
    m_host->StartActivityPoll();
  }
  return started;
}

bool CTaviCtrlDoc::SeekPlayback(int position) {
  const CatalogueEntry* record = Record(m_selection);
  if (!m_link.IsConnected() || !m_busy) return false;
  const std::uint32_t duration = record != nullptr ? record->m_duration : 0;
  if (position < 0 || static_cast<std::uint32_t>(position) + 1 > duration) position = 0;
  m_link.Seek(static_cast<std::uint32_t>(position));
  m_playMode = static_cast<int>(PlaybackMode::kPlay);
  return true;
}

void CTaviCtrlDoc::StopPlayback() {
  if (!m_link.IsConnected()) return;
  m_link.Stop();
  if (!m_busy) return;
  m_busy = false;
  m_playMode = static_cast<int>(PlaybackMode::kStopped);
  RemoteNotify(RemoteEvent::State(RemoteState::kStopped));
  // Nobody else drives the link while its worker runs: the catalogue is read only once the
  // playback's or recording's worker has seen the recorder stop.
  WaitForActivityEnd();
  if (m_catalogueChanged) {
    if (ReloadCatalogue()) {
      const int index = FindByTitle(m_lastRecordName);
      if (index >= 0) m_selection = index;
      FetchThumbnail(m_lastRecordName);
    }
    UpdateAll(UpdateHint::kSelection);
    m_catalogueChanged = false;
  }
  PushCurrentToRemote(m_selection);
}

void CTaviCtrlDoc::WaitForActivityEnd() {
  for (int round = 0; round < 2 && m_link.IsWorkerRunning(); ++round) {
    const auto end = std::chrono::steady_clock::now() + kWorkerEndWait;
    while (m_link.IsWorkerRunning() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(kWorkerPoll);
    }
    // A recorder that does not report the end: the worker gives up at its next look.
    if (m_link.IsWorkerRunning()) m_link.SetAbortRequest(true);
  }
}

bool CTaviCtrlDoc::SpeedKey(RemoteKey key) {
  if (!m_link.IsConnected() || !m_busy) return false;
  for (const SpeedKeyRow& row : kSpeedKeys) {
    if (row.m_key != key) continue;
    m_speed = m_playMode == static_cast<int>(row.m_mode) ? std::min(m_speed * 2, row.m_limit)
                                                         : kFirstSpeed;
    (m_link.*row.m_send)(static_cast<std::uint16_t>(m_speed));
    m_playMode = static_cast<int>(row.m_mode);
    return true;
  }
  return false;
}

bool CTaviCtrlDoc::ModeKey(RemoteKey key) {
  if (!m_link.IsConnected() || !m_busy) return false;
  if (key == RemoteKey::kPause) {
    m_link.Pause();
    m_playMode = static_cast<int>(PlaybackMode::kPause);
    return true;
  }
  if (key == RemoteKey::kStill) {
    m_link.Still();
    m_playMode = static_cast<int>(PlaybackMode::kStill);
    return true;
  }
  return false;
}

bool CTaviCtrlDoc::SelectNext() {
  if (!m_link.IsConnected() || m_busy || m_count == 0) return false;
  return Select(m_selection + 1 >= m_count ? 0 : m_selection + 1);
}

bool CTaviCtrlDoc::SelectPrevious() {
  if (!m_link.IsConnected() || m_busy || m_count == 0) return false;
  return Select(m_selection <= 0 ? m_count - 1 : m_selection - 1);
}

// --- Recording ---

bool CTaviCtrlDoc::CheckRecordName(const std::string& title) {
  const int index = FindByTitle(title);
  if (index < 0) return true;
  QWidget* owner = DialogOwner();
  const QString name = TitleText(title);
  if (m_catalogue[static_cast<std::size_t>(index)].m_locked != 0) {
    ShowMessageBox(owner, QStringLiteral("%1 %2").arg(name, LoadTaviString(res::kStrNameLocked)),
                   LoadTaviString(res::kStrFileNameError), MessageIcon::kStop);
    return false;
  }
  if (ShowMessageBox(owner,
                     QStringLiteral("%1 %2").arg(name, LoadTaviString(res::kStrOverwriteQuestion)),
                     LoadTaviString(res::kStrOverwriteConfirm), MessageIcon::kQuestion,
                     MessageButtons::kYesNo) != MessageResult::kYes) {
    return false;
  }
  // The user agreed to replace the recording: it goes from the recorder first, so that the new
  // recording can take its name also on a recorder that refuses a title it holds.
  const std::int32_t status = m_link.DeleteFile(title);
  if (status != 0) {
    const std::string reason = status < 0 ? RecorderStatusText(status) : m_link.ErrorText();
    ShowMessageBox(owner, QString::fromStdString(reason), LoadTaviString(res::kStrFileNameError),
                   MessageIcon::kStop);
    return false;
  }
  RemoveRecord(index);
  UpdateAll(UpdateHint::kDeleted);
  return true;
}

bool CTaviCtrlDoc::StartRecording() {
  if (!m_link.IsConnected() || m_busy) return false;
  QWidget* owner = DialogOwner();
  if (m_host != nullptr) m_host->BringToFront();
  if (m_count >= m_maxFiles) {
    ShowMessageBoxId(owner, res::kStrTooManyFiles, res::kStrFileCountError, MessageIcon::kStop);
    return false;
  }
  RecordDlgValues values;
  values.m_recordSeconds = static_cast<std::uint32_t>(std::max(0, m_settings.m_recTime));
  values.m_rateIndex = m_settings.m_bitrate;
  values.m_resolutionIndex = m_settings.m_reso;
  values.m_portIndex = m_settings.m_inputPort;
  CRecordDlg dialog(RecordMode::kRecord, values, owner, *m_clock);
  if (dialog.exec() != QDialog::Accepted) return false;
  const std::string title = dialog.TitleCp932();
  if (title.empty() || !CheckRecordName(title)) return false;

  const RecordDlgValues& chosen = dialog.Values();
  const RecordStart& start = dialog.Start();
  m_settings.m_bitrate = chosen.m_rateIndex;
  m_settings.m_inputPort = chosen.m_portIndex;
  m_settings.m_reso = chosen.m_resolutionIndex;
  m_settings.m_recTime = static_cast<int>(chosen.m_recordSeconds);
  m_lastRecordName = title;
  m_link.SelectInput(static_cast<std::uint8_t>(start.m_inputPort));
  m_link.SetResolution(static_cast<std::uint16_t>(start.m_resolution & 0xFFFF));
  if (m_link.Record(chosen.m_recordSeconds, title, start.m_rateCode, start.m_peakRate) != 0) {
    return false;
  }
  if (m_host != nullptr) {
    RemoteNotify(RemoteEvent::RecordingStarted(static_cast<int>(chosen.m_recordSeconds)));
    RemoteNotify(RemoteEvent::Title(title));
    RemoteNotify(RemoteEvent::Thumbnail(QImage()));
    m_host->UpdateDataBar(UpdateHint::kDisconnected);
    m_host->StartActivityPoll();
  }
  m_busy = true;
  m_catalogueChanged = true;
  return true;
}

bool CTaviCtrlDoc::StartPassThrough() {
  if (!m_link.IsConnected() || m_busy) return false;
  RecordDlgValues values;
  values.m_recordSeconds = static_cast<std::uint32_t>(std::max(0, m_settings.m_recTime));
  values.m_rateIndex = m_settings.m_bitrate;
  values.m_resolutionIndex = m_settings.m_reso;
  values.m_portIndex = m_settings.m_inputPort;
  CRecordDlg dialog(RecordMode::kPassThrough, values, DialogOwner(), *m_clock);
  if (dialog.exec() != QDialog::Accepted) return false;
  const RecordStart& start = dialog.Start();
  m_link.SelectInput(static_cast<std::uint8_t>(start.m_inputPort));
  m_link.SetResolution(static_cast<std::uint16_t>(start.m_resolution & 0xFFFF));
  m_link.PassThrough(start.m_rateCode, start.m_peakRate);
  const RecordDlgValues& chosen = dialog.Values();
  m_settings.m_bitrate = chosen.m_rateIndex;
  m_settings.m_inputPort = chosen.m_portIndex;
  m_settings.m_reso = chosen.m_resolutionIndex;
  m_settings.m_recTime = static_cast<int>(chosen.m_recordSeconds);
  return true;
}

// --- Reservations ---

QString CTaviCtrlDoc::ReservationFilePath() {
  // An installed program's folder is not writable: the copy lives with the user's data.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (folder.isEmpty() || !QDir().mkpath(folder)) return {};
  return QDir(folder).filePath(LoadTaviString(res::kStrReservationFile));
}

bool CTaviCtrlDoc::EditReservations() {
  if (!m_link.IsConnected() || m_busy) return false;
  QWidget* owner = DialogOwner();
  const QString path = ReservationFilePath();
  if (path.isEmpty()) return false;
  const std::string local = QFile::encodeName(path).toStdString();
  // A failed fetch shows whatever the file holds: the list dialog reports a missing file.
  m_link.ReceiveReservationList(local);
  CReserveListDlg dialog(local, local, GetGeneration(), owner, *m_clock);
  if (dialog.exec() != QDialog::Accepted) return false;  // the local file stays
  if (m_link.SendReservationList(local) != 0) {
    ShowMessageBoxId(owner, res::kStrReservationSaveFailed, res::kStrFileSaveError,
                     MessageIcon::kStop);
  }
  QFile::remove(path);
  return true;
}
