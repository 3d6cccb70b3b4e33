// The document's multi-file receive and send flows (commands 32829 and 32805).

#include <QFileInfo>
#include <QWidget>

#include "message_box.h"
#include "multi_receive_dlg.h"
#include "multi_send_dlg.h"
#include "tavi_ctrl_doc.h"
#include "wait_cursor.h"

namespace {

// One message listing the files of `failed` under `heading`.
void ShowFailedList(QWidget* owner, const QString& heading, const QString& caption,
                    const std::vector<TransferItem>& failed) {
  // An empty list shows no box, so callers can pass the failures of a run without testing them
  // first.
  if (failed.empty()) {
    return;
  }
  QString text = heading;
  for (const TransferItem& item : failed) {
    text += QFileInfo(item.m_localPath).fileName() + QStringLiteral("\r\n");
  }
  ShowMessageBox(owner, text, caption, MessageIcon::kStop);
}

}  // namespace

bool CTaviCtrlDoc::StartMultiReceive() {
  if (!m_link.IsConnected()) {
    return false;
  }
  // The titles are cleared before the mode is tested, so a second start while the mode is on still
  // empties them, then returns true without opening another window.
  m_multiTitles.clear();
  if (m_multiMode) {
    return true;
  }
  m_multiMode = true;
  UpdateAll(UpdateHint::kMultiMode);
  SuspendRemoteForMultiWindow();
  // Both window pointers stay set until EndMultiReceive(2). A window that is still recorded here
  // is brought to the front instead of being created twice.
  if (m_multiReceiveDialog != nullptr) {
    m_multiReceiveDialog->activateWindow();
    m_multiReceiveDialog->raise();
    return true;
  }
  auto* window = new CMultiReceiveDlg(this, m_settings.m_curDir);
  m_multiReceiveDialog = window;
  m_multiReceiveWindow = window;
  window->show();
  return true;
}

// With 1 the open window is asked to close, while the pointers and the mode stay as they are. With
// 2 the pointers are dropped, the mode ends and the remote resumes. Any other value changes
// nothing and returns false.
bool CTaviCtrlDoc::EndMultiReceive(int how) {
  if (how == 1) {
    if (m_multiReceiveWindow != nullptr) {
      m_multiReceiveWindow->CloseWindow();
    }
    return true;
  }
  if (how != 2) {
    return false;
  }
  // The window has gone (or goes now): nothing may reach it any more.
  m_multiReceiveWindow = nullptr;
  m_multiReceiveDialog = nullptr;
  SetMultiMode(false);
  ResumeRemoteAfterMultiWindow();
  return true;
}

bool CTaviCtrlDoc::ReceiveMultiple(std::vector<TransferItem> items) {
  if (m_multiReceiveWindow == nullptr) {
    return false;
  }
  // The window's closing notice arrives at once and leaves multi-selection mode.
  m_multiReceiveWindow->CloseWindow();
  // The conversion questions come before the first transfer, because each item must already carry
  // its answer when the list is moved into RunTransfers.
  DecideConversions(items);
  const TransferOutcome outcome = RunTransfers(TransferDirection::kReceive, std::move(items));
  m_settings.m_autoClose = outcome.m_autoClose ? 1 : 0;
  ShowFailedList(DialogOwner(), QStringLiteral("ﾀﾋﾞﾎﾞからの受信が失敗したﾌｧｲﾙがあります\r\n\r\n"),
                 QStringLiteral("未受信ﾌｧｲﾙ"), outcome.m_failed);
  return true;
}

bool CTaviCtrlDoc::SendMultiple() {
  if (!m_link.IsConnected()) {
    return false;
  }
  // This object lives until the function returns, so its scope covers the dialog, the transfers,
  // the reload and the early return on cancel.
  const CRemoteSuspend remote(m_host);
  QWidget* owner = DialogOwner();
  CMultiSendDlg dialog(this, owner);
  dialog.SetFreePlaces(m_maxFiles - m_count);
  dialog.SetFreeSpaceKB(GetFreeSpace());
  dialog.SetFolder(m_settings.m_curDir);
  if (dialog.exec() != QDialog::Accepted) {
    return true;
  }
  const TransferOutcome outcome = RunTransfers(TransferDirection::kSend, dialog.Items());
  CWaitCursor wait;
  if (outcome.m_accepted) {
    m_settings.m_autoClose = outcome.m_autoClose ? 1 : 0;
  }
  // The reload has to come first: pruning and FindByTitle both compare with the catalogue's
  // titles, and a newly sent recording is only found in the fresh one.
  ReloadCatalogue();
  PruneThumbnails();
  // Each sent recording's picture is fetched anew: a replaced recording drops the old one.
  int last = 0;
  for (const TransferItem& item : outcome.m_succeeded) {
    last = FindByTitle(item.m_remoteName);
    if (last >= 0) {
      // Removal must precede the fetch. A new picture is appended after the used slots and
      // FindThumbnail returns the first match, so an old entry left in place would hide the new
      // one.
      RemoveThumbnailOf(last);
      FetchThumbnail(item.m_remoteName);
    }
  }
  if (outcome.m_accepted) {
    m_selection = last;
  } else {
    m_selection = m_count > 0 ? 0 : -1;
  }
  UpdateAll(UpdateHint::kSelection);
  ShowFailedList(owner, QStringLiteral("ﾀﾋﾞﾎﾞへの送信が失敗したﾌｧｲﾙがあります\r\n\r\n"),
                 QStringLiteral("未送信ﾌｧｲﾙ"), outcome.m_failed);
  return true;
}
