// The document's conversion commands (32791 "PCで再生", 32823 and 32824) and the directory
// settings (command 32777).

#include "convert_progress_dlg.h"
#include "dir_settings_dlg.h"
#include "tavi_ctrl_doc.h"

// The stored settings seed the dialog, which then runs modally. The return value is true when the
// dialog was accepted.
bool CTaviCtrlDoc::RunConversion(int mode) {
  CConvertProgressDlg dialog(DialogOwner());
  dialog.SetMode(mode);
  dialog.SetStartFolder(m_settings.m_curDir);
  dialog.SetPlayerPath(m_settings.m_appPath);
  dialog.SetAutoClose(m_settings.m_autoClose != 0);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // Read back before the result is looked at, so the auto-close choice is kept even when the
  // dialog ends without being accepted.
  m_settings.m_autoClose = dialog.AutoClose() ? 1 : 0;
  return accepted;
}

// The dialog works on its own values. The four settings are written back together after
// acceptance, so a cancel leaves them all as they were.
bool CTaviCtrlDoc::EditDirectories() {
  CDirSettingsDlg dialog(DialogOwner());
  dialog.SetAppPath(m_settings.m_appPath);
  dialog.SetCurDir(m_settings.m_curDir);
  dialog.SetConvert(m_settings.m_convert != 0);
  dialog.SetConvertPlay(m_settings.m_convertPlay != 0);
  if (dialog.exec() != QDialog::Accepted) {
    return false;
  }
  m_settings.m_curDir = dialog.CurDir();
  m_settings.m_appPath = dialog.AppPath();
  m_settings.m_convert = dialog.Convert() ? 1 : 0;
  m_settings.m_convertPlay = dialog.ConvertPlay() ? 1 : 0;
  return true;
}
