// Receiving recordings into .m2t files and sending .m2t files to the recorder, one file at a
// time: the file dialogs, the questions, the transfer dialog and what follows it.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app_settings.h"
#include "choice_dlg.h"
#include "cp932.h"
#include "file_dialog.h"
#include "message_box.h"
#include "resource_ids.h"
#include "send_name_dlg.h"
#include "string_table.h"
#include "tavi_ctrl_doc.h"
#include "title_file_name.h"
#include "transfer_dlg.h"
#include "ts2ps_runner.h"
#include "wait_cursor.h"

namespace {

constexpr int kStrLargeFile = 28696;
constexpr int kStrLargeFileCaption = 28697;
// 2 GiB in the catalogue's 512-byte units.
constexpr std::uint32_t kLargeFileUnits = 0x400000;

// Answers of the conversion question.
constexpr int kChoiceOverwrite = 1;
constexpr int kChoiceAllOverwrite = 2;
constexpr int kChoiceAllSkip = 5;

// Stored as UTF-8 bytes, so each use has to go through QString::fromUtf8.
const char* const kM2tFilter = "ﾄﾗﾝｽﾎﾟｰﾄｽﾄﾘｰﾑ(*.m2t)";

// Whether this system cannot write files of 2 GiB and more. Only the oldest desktop systems of
// another platform could not; every system this program runs on can.
bool IsLargeFileLimitedSystem() {
  return false;
}

// The file name and extension of a path.
QString FileNameOf(const QString& path) {
  return QFileInfo(path).fileName();
}

}  // namespace

// True means that the recording was refused and the user has been told; both callers then report
// the command as handled.
bool CTaviCtrlDoc::RefuseLargeFile(const CatalogueEntry& record) {
  if (record.m_size < kLargeFileUnits || !IsLargeFileLimitedSystem()) {
    return false;
  }
  ShowMessageBoxId(DialogOwner(), kStrLargeFile, kStrLargeFileCaption, MessageIcon::kExclamation);
  return true;
}

// `remembered` carries an answer for all files through one list and starts at 0, which stands for
// no such answer. If three .mpg files exist and the first question is answered with 2, the other
// two return true without a question; after a 5 they return false.
bool CTaviCtrlDoc::AskConversion(const QString& mpg_path, bool several, int& remembered) {
  if (remembered == kChoiceAllOverwrite) {
    return true;
  }
  if (remembered == kChoiceAllSkip) {
    return false;
  }
  const int answer = AskChoice(static_cast<int>(ChoiceMode::kConvert), several,
                               FileNameOf(mpg_path), DialogOwner());
  if (answer == kChoiceAllOverwrite || answer == kChoiceAllSkip) {
    remembered = answer;
  }
  // 上書き and 全て上書き convert; 変換しない, 全て変換しない and Cancel do not.
  return answer == kChoiceOverwrite || answer == kChoiceAllOverwrite;
}

void CTaviCtrlDoc::DecideConversions(std::vector<TransferItem>& items) {
  // This counts the items, not the .mpg files that exist, so two items of which only one has an
  // .mpg file still pass true to the question.
  const bool several = items.size() >= 2;
  int remembered = 0;
  for (TransferItem& item : items) {
    // With conversion switched off, the flag is cleared in each item and no question appears.
    if (m_settings.m_convert == 0) {
      item.m_convert = 0;
      continue;
    }
    const QString mpg = MpgPathOf(item.m_localPath);
    // The condition groups as (missing or agreed) ? 1 : 0. A missing .mpg file is converted
    // without asking, since the right side of || is evaluated only when the file exists.
    item.m_convert = !QFileInfo::exists(mpg) || AskConversion(mpg, several, remembered) ? 1 : 0;
  }
}

// Both directions run through here. The dialog gets its settings before exec() and its results are
// copied out afterwards, because it is destroyed on return. It holds a pointer into the catalogue
// while it runs, so callers reload the catalogue only after this returns.
CTaviCtrlDoc::TransferOutcome CTaviCtrlDoc::RunTransfers(TransferDirection direction,
                                                         std::vector<TransferItem> items) {
  CTransferDlg dialog(DialogOwner());
  dialog.SetDirection(direction);
  dialog.SetLink(&m_link);
  dialog.SetNewerProtocol(m_link.IsVersionAtLeast(3, 11));
  dialog.SetAutoClose(m_settings.m_autoClose != 0);
  dialog.SetItems(std::move(items));
  dialog.SetCatalogue(m_catalogue.data(), m_count);
  TransferOutcome outcome;
  outcome.m_accepted = dialog.exec() == QDialog::Accepted;
  outcome.m_autoClose = dialog.AutoClose();
  outcome.m_succeeded = dialog.Succeeded();
  outcome.m_failed = dialog.Failed();
  return outcome;
}

// --- Receive ---

bool CTaviCtrlDoc::ReceiveSelected(int index) {
  const int i = OperationIndex(index);
  if (i < 0) {
    return false;
  }
  // A copy, not a reference: the dialogs below run their own event loops, and an index in
  // m_catalogue can come to hold another recording when entries are removed or reloaded.
  const CatalogueEntry record = m_catalogue[static_cast<std::size_t>(i)];
  if (RefuseLargeFile(record)) {
    return true;
  }
  // The title is proposed as a plain file name, which stays inside the chosen folder.
  const QString proposed = QString::fromStdString(TitleToFileName(record.m_title));
  FileDialogRequest request;
  request.m_kind = FileDialogKind::kSave;
  request.m_owner = DialogOwner();
  request.m_folder = m_settings.m_curDir;
  request.m_fileName = proposed + QStringLiteral(".m2t");
  request.m_filter = QString::fromUtf8(kM2tFilter);
  request.m_defaultSuffix = QStringLiteral("m2t");
  const FileDialogAnswer answer = RunFileDialog(request);
  // Cancelling counts as handled and returns true; false is kept for a missing connection or
  // recording.
  if (!answer.m_accepted || answer.m_paths.isEmpty() || answer.m_paths.front().isEmpty()) {
    return true;
  }
  ReceiveRecord(record, answer.m_paths.front());
  return true;
}

// Receives to a path that is already fixed, with the recording found by title instead of by index.
// No save dialog runs here, so this method asks about overwriting itself, with Cancel as the
// default button.
bool CTaviCtrlDoc::ReceiveToPath(const QString& path, const std::string& title) {
  if (path.isEmpty() || title.empty() || !m_link.IsConnected()) {
    return false;
  }
  const int i = FindByTitle(title);
  if (i < 0) {
    return false;
  }
  const CatalogueEntry record = m_catalogue[static_cast<std::size_t>(i)];
  if (RefuseLargeFile(record)) {
    return true;
  }
  if (QFileInfo::exists(path)) {
    const QString question =
        QString::fromUtf8("[%1]は既に存在します。\r\n上書きしますか?").arg(FileNameOf(path));
    if (ShowMessageBox(DialogOwner(), question, QString::fromUtf8("上書き確認"),
                       MessageIcon::kQuestion,
                       MessageButtons::kOkCancelDefaultCancel) != MessageResult::kOk) {
      return true;
    }
  }
  ReceiveRecord(record, path);
  return true;
}

void CTaviCtrlDoc::ReceiveRecord(const CatalogueEntry& record, const QString& path) {
  // Busy and idle must stay paired. No return lies between them, and one added there would leave
  // the remote in the busy state.
  RemoteNotify(RemoteEvent::State(RemoteState::kBusy));
  TransferItem item;
  item.m_remoteName = record.m_title;
  item.m_localPath = path;
  // Catalogue sizes count 512-byte units, so half of the number is KiB: 4194304 units give 2097152
  // KiB, which is 2 GiB.
  item.m_sizeKib = record.m_size / 2;
  item.m_duration = record.m_duration;
  std::vector<TransferItem> items{item};
  DecideConversions(items);
  const TransferOutcome outcome = RunTransfers(TransferDirection::kReceive, std::move(items));
  m_settings.m_autoClose = outcome.m_autoClose ? 1 : 0;
  RemoteNotify(RemoteEvent::State(RemoteState::kIdle));
  PushCurrentToRemote(m_selection);
  // The player needs both settings and an accepted transfer dialog. It is given the .mpg path, not
  // the .m2t file that was received.
  if (m_settings.m_convert != 0 && m_settings.m_convertPlay != 0 && outcome.m_accepted) {
    // The player of the user's choice, started with the file as its one argument.
    CTs2psRunner runner;
    runner.LaunchPlayer(MpgPathOf(path), m_settings.m_appPath);
  }
}

// --- Send ---

bool CTaviCtrlDoc::SendPickedFile() {
  if (!m_link.IsConnected()) {
    return false;
  }
  QWidget* owner = DialogOwner();
  // A full catalogue is reported before the file dialog opens, so the user does not pick a file in
  // vain.
  if (m_count >= m_maxFiles) {
    ShowMessageBoxId(owner, res::kStrTooManyFiles, res::kStrFileCountError, MessageIcon::kStop);
    return true;
  }
  const QString path = GetOpenFileName(owner, QString(), m_settings.m_curDir,
                                       QString::fromUtf8(kM2tFilter), QStringLiteral("m2t"));
  if (path.isEmpty()) {
    return true;
  }
  // completeBaseName() drops only the last suffix, so "a.b.m2t" proposes "a.b".
  return SendLocalFile(path, QFileInfo(path).completeBaseName());
}

bool CTaviCtrlDoc::SendLocalFile(const QString& path, const QString& proposed_name) {
  if (!m_link.IsConnected() || path.isEmpty()) {
    return false;
  }
  QWidget* owner = DialogOwner();
  QString shown = proposed_name;
  std::string name;
  // The loop ends with a name that is neither empty nor in the catalogue. The typed text is kept
  // in `shown`, so after a refusal the user can correct it instead of starting again. Cancel
  // leaves before the remote is told of any busy state.
  for (;;) {
    CSendNameDlg dialog(shown, owner);
    if (dialog.exec() != QDialog::Accepted) {
      return true;
    }
    shown = dialog.NameText();
    name = dialog.Name();
    if (FindByTitle(name) >= 0) {
      ShowMessageBoxId(owner, res::kStrNameExists, res::kStrInputError, MessageIcon::kStop);
      continue;
    }
    if (name.empty()) {
      ShowMessageBoxId(owner, res::kStrNameMissing, res::kStrInputError, MessageIcon::kStop);
      continue;
    }
    break;
  }
  RemoteNotify(RemoteEvent::State(RemoteState::kBusy));
  TransferItem item;
  item.m_remoteName = name;
  item.m_localPath = path;
  // Kilobytes the program's way: whole kilobytes plus one, 0 when the file cannot be opened.
  QFile file(path);
  item.m_sizeKib = file.open(QIODevice::ReadOnly) ? SendSizeKib(file.size()) : 0;
  file.close();
  const TransferOutcome outcome = RunTransfers(TransferDirection::kSend, {item});
  // If the dialog was not accepted, the auto-close setting, the catalogue and the selection stay
  // untouched.
  if (outcome.m_accepted) {
    CWaitCursor wait;
    m_settings.m_autoClose = outcome.m_autoClose ? 1 : 0;
    ReloadCatalogue();
    const int found = FindByTitle(name);
    if (found >= 0) {
      // A recording replaced under the same name has a new picture.
      RemoveThumbnailOf(found);
      // The selection is set and announced before the picture is fetched, so the views can move to
      // the recording without waiting for the recorder. The update after the fetch lets them show
      // the picture.
      m_selection = found;
      UpdateAll(UpdateHint::kSelection);
    }
    FetchThumbnail(name);
    if (found >= 0) {
      UpdateAll(UpdateHint::kSelection);
    }
  }
  RemoteNotify(RemoteEvent::State(RemoteState::kIdle));
  PushCurrentToRemote(m_selection);
  return true;
}
