// Lock, rename, delete, copy and join of recordings on the recorder. Each of them changes data
// that exists only on the recorder: it asks before it destroys anything, refuses what the
// recorder would refuse, and afterwards the catalogue, the thumbnails and the selection are as
// the recorder now is.

#include <QDialog>

#include "copy_progress_dlg.h"
#include "cp932.h"
#include "join_dlg.h"
#include "message_box.h"
#include "name_dlg.h"
#include "resource_ids.h"
#include "string_table.h"
#include "tavi_ctrl_doc.h"
#include "view_host.h"
#include "wait_cursor.h"

namespace {

// The part of `title` that a field of `bytes` bytes carries to the recorder.
std::string AsSent(const std::string& title, std::size_t bytes) {
  return title.substr(0, Cp932PrefixLength(title, bytes));
}

}  // namespace

int CTaviCtrlDoc::OperationIndex(int index) const {
  if (!m_link.IsConnected()) {
    return -1;
  }
  const int resolved = index == kSelectedRecording ? m_selection : index;
  return Record(resolved) != nullptr ? resolved : -1;
}

// --- Lock ---

bool CTaviCtrlDoc::ToggleLock(int index) {
  const int i = OperationIndex(index);
  if (i < 0) {
    return false;
  }
  return SetRecordingLock(m_catalogue[static_cast<std::size_t>(i)].m_locked == 0, i);
}

bool CTaviCtrlDoc::SetRecordingLock(bool lock, int index) {
  const int i = OperationIndex(index);
  if (i < 0) {
    return false;
  }
  CatalogueEntry& record = m_catalogue[static_cast<std::size_t>(i)];
  {
    CWaitCursor wait;
    if (m_link.SetLock(record.m_title, lock) != 0) {
      return false;
    }
  }
  record.m_locked = lock ? 1 : 0;
  UpdateAll(UpdateHint::kLock);
  return true;
}

// --- Rename ---

bool CTaviCtrlDoc::RenameRecording(int index) {
  const int i = OperationIndex(index);
  if (i < 0) {
    return false;
  }
  QWidget* owner = DialogOwner();
  const CatalogueEntry& record = m_catalogue[static_cast<std::size_t>(i)];
  if (record.m_locked != 0) {
    ShowMessageBoxId(owner, res::kStrRenameLocked, res::kStrRenameError, MessageIcon::kStop);
    return false;
  }
  for (;;) {
    // Every round starts from the current title, not from what was typed before.
    CNameDlg dialog(NameDlgMode::kRename, record.m_title, owner);
    if (dialog.exec() != QDialog::Accepted || dialog.Name() == record.m_title) {
      return true;
    }
    const std::string& name = dialog.Name();
    if (FindByTitle(AsSent(name, kNewNameSize)) >= 0) {
      ShowMessageBoxId(owner, res::kStrNameExists, res::kStrInputError, MessageIcon::kStop);
      continue;
    }
    if (name.empty()) {
      ShowMessageBoxId(owner, res::kStrNameMissing, res::kStrInputError, MessageIcon::kStop);
      continue;
    }
    return ApplyRename(name, i);
  }
}

bool CTaviCtrlDoc::ApplyRename(const std::string& new_title, int index) {
  const int i = OperationIndex(index);
  if (i < 0) {
    return false;
  }
  // The catalogue keeps the name as the recorder stores it: what the rename carries.
  const std::string name = AsSent(new_title, kNewNameSize);
  if (name.empty() || FindByTitle(name) >= 0) {
    return false;
  }
  CatalogueEntry& record = m_catalogue[static_cast<std::size_t>(i)];
  if (m_link.RenameFile(record.m_title, name) != 0) {
    return false;
  }
  const int slot = FindThumbnail(record.m_title);
  if (slot >= 0) {
    m_thumbnails[static_cast<std::size_t>(slot)].m_title = name;
  }
  record.m_title = name;
  UpdateAll(UpdateHint::kRenamed);
  if (m_host != nullptr) {
    PushCurrentToRemote(m_selection);
  }
  return true;
}

// --- Delete ---

bool CTaviCtrlDoc::DeleteRecording(int index) {
  const int i = OperationIndex(index);
  if (i < 0) {
    return false;
  }
  QWidget* owner = DialogOwner();
  const std::string title = m_catalogue[static_cast<std::size_t>(i)].m_title;
  if (m_catalogue[static_cast<std::size_t>(i)].m_locked != 0) {
    ShowMessageBoxId(owner, res::kStrDeleteLocked, res::kStrDeleteError, MessageIcon::kStop);
    return false;
  }
  const QString question =
      QStringLiteral("[%1]%2").arg(TitleText(title), LoadTaviString(res::kStrDeleteQuestion));
  if (ShowMessageBox(owner, question, LoadTaviString(res::kStrConfirm), MessageIcon::kInformation,
                     MessageButtons::kOkCancel) != MessageResult::kOk) {
    return true;
  }
  if (m_link.DeleteFile(title) != 0) {
    return false;
  }
  RemoveRecord(i);
  UpdateAll(UpdateHint::kDeleted);
  Select(m_selection);
  return true;
}

bool CTaviCtrlDoc::RemoveRecord(int index) {
  const int i = OperationIndex(index);
  if (i < 0) {
    return false;
  }
  RemoveThumbnailOf(i);
  for (int k = i; k + 1 < m_count; ++k) {
    m_catalogue[static_cast<std::size_t>(k)] = m_catalogue[static_cast<std::size_t>(k + 1)];
  }
  --m_count;
  m_catalogue[static_cast<std::size_t>(m_count)].Clear();
  if (m_selection >= m_count) {
    m_selection = m_count > 0 ? m_selection - 1 : -1;
  }
  if (m_hover >= m_count) {
    m_hover = -1;
  }
  return true;
}

// --- Copy ---

bool CTaviCtrlDoc::CopyRecording(int index) {
  const int i = OperationIndex(index);
  if (i < 0) {
    return false;
  }
  QWidget* owner = DialogOwner();
  const std::string source = m_catalogue[static_cast<std::size_t>(i)].m_title;
  const std::int64_t size_kib = m_catalogue[static_cast<std::size_t>(i)].m_size / 2;
  if (size_kib >= GetFreeSpace()) {
    ShowMessageBoxId(owner, res::kStrCopyNoSpace, res::kStrFreeSpaceError, MessageIcon::kStop);
    return false;
  }
  if (m_count >= m_maxFiles) {
    ShowMessageBoxId(owner, res::kStrCopyTooManyFiles, res::kStrFileCountError, MessageIcon::kStop);
    return false;
  }
  const CRemoteSuspend remote(m_host);
  std::string name;
  for (;;) {
    // The first round starts empty, the later ones from what was typed before.
    CNameDlg dialog(NameDlgMode::kCopy, name, owner);
    if (dialog.exec() != QDialog::Accepted || dialog.Name() == source) {
      return true;
    }
    name = dialog.Name();
    // An empty name lets the recorder choose one; another must not be taken as it arrives.
    if (!name.empty() && FindByTitle(AsSent(name, kSecondNameSize)) >= 0) {
      ShowMessageBoxId(owner, res::kStrNameExists, res::kStrInputError, MessageIcon::kStop);
      continue;
    }
    break;
  }
  const int slot = FindThumbnail(source);
  DibImage* picture = slot >= 0 ? &m_thumbnails[static_cast<std::size_t>(slot)].m_picture : nullptr;
  CCopyProgressDlg progress(&m_link, source, name, picture, m_settings.m_autoClose != 0, owner);
  const bool copied = progress.exec() == QDialog::Accepted;
  m_settings.m_autoClose = progress.AutoClose() ? 1 : 0;
  if (!copied) {
    return false;
  }
  ReloadCatalogue();
  const int added = FetchMissingThumbnails();
  UpdateAll(UpdateHint::kCatalogueRead);
  Select(added);
  return true;
}

int CTaviCtrlDoc::FetchMissingThumbnails() {
  int last = 0;
  for (int k = 0; k < m_count; ++k) {
    const std::string& title = m_catalogue[static_cast<std::size_t>(k)].m_title;
    if (FindThumbnail(title) < 0) {
      FetchThumbnail(title);
      last = k;
    }
  }
  return last;
}

// --- Join ---

bool CTaviCtrlDoc::JoinRecordings(int index) {
  const int i = OperationIndex(index);
  if (i < 0) {
    return false;
  }
  QWidget* owner = DialogOwner();
  const CRemoteSuspend remote(m_host);
  const std::string title = m_catalogue[static_cast<std::size_t>(i)].m_title;
  const int slot = FindThumbnail(title);
  DibImage* picture = slot >= 0 ? &m_thumbnails[static_cast<std::size_t>(slot)].m_picture : nullptr;
  CJoinDlg dialog(title, picture, m_thumbnails.data(), m_catalogue.data(), m_count, owner);
  if (dialog.exec() != QDialog::Accepted) {
    return true;
  }
  const std::string first = dialog.FirstTitle();
  const std::string second = dialog.SecondTitle();
  if (first.empty() || second.empty()) {
    return true;
  }
  if (!JoinPair(first, second)) {
    ShowMessageBoxId(owner, res::kStrJoinFailed, res::kStrJoinFailedCaption, MessageIcon::kStop);
    return false;
  }
  ShowMessageBoxId(owner, res::kStrJoinDone, res::kStrJoinDoneCaption, MessageIcon::kInformation);
  const int gone = FindByTitle(second);
  if (gone >= 0) {
    RemoveRecord(gone);
  }
  ReloadCatalogue();
  UpdateAll(UpdateHint::kDeleted);
  const int joined = FindByTitle(first);
  if (joined >= 0) {
    Select(joined);
  }
  return true;
}

bool CTaviCtrlDoc::JoinPair(const std::string& first, const std::string& second) {
  // The second title travels in a stage of 28 bytes: a longer one would reach the recorder cut,
  // and could name another recording, which would then be joined and removed in its place.
  if (!m_link.IsConnected() || second.empty() || second.size() > kSecondNameSize) {
    return false;
  }
  CWaitCursor wait;
  // Any result but 0 is a failure: the join reports no progress.
  return m_link.JoinFiles(first, second) == 0;
}
