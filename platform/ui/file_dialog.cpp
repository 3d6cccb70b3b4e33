/*
 * Turns each file question into a FileDialogRequest and passes it to RunFileDialog, which lets an
 * installed hook answer or else prepares and runs a modal QFileDialog. The public helpers differ
 * in the kind and the fields they fill in, and they reduce the answer to a path or list that is
 * empty when nothing was chosen.
 */
#include "file_dialog.h"

#include <QDir>
#include <QFileDialog>

namespace {

// Process-wide hook of the user-interface thread.
std::function<FileDialogAnswer(const FileDialogRequest&)>& Hook() {
  // A function-local static is built on first use, so a hook can be set even during static
  // initialization elsewhere.
  static std::function<FileDialogAnswer(const FileDialogRequest&)> hook;
  return hook;
}

FileDialogRequest Request(FileDialogKind kind, QWidget* owner, const QString& caption,
                          const QString& folder) {
  FileDialogRequest request;
  request.m_kind = kind;
  request.m_owner = owner;
  request.m_caption = caption;
  request.m_folder = folder;
  return request;
}

QString FirstPath(const FileDialogAnswer& answer) {
  // Both conditions are tested because a hook's answer arrives unchecked: it may be accepted with
  // no path, or carry paths though cancelled.
  return answer.m_accepted && !answer.m_paths.isEmpty() ? answer.m_paths.front() : QString();
}

}  // namespace

void SetFileDialogHook(std::function<FileDialogAnswer(const FileDialogRequest&)> hook) {
  Hook() = std::move(hook);
}

void PrepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request) {
  if (!request.m_caption.isEmpty()) {
    dialog.setWindowTitle(request.m_caption);
  }
  // Set before the proposed name is selected below, so that a relative name lands in this folder.
  dialog.setDirectory(request.m_folder.isEmpty() ? QDir::homePath() : request.m_folder);
  if (!request.m_filter.isEmpty()) {
    // For example "A (*.a);;B (*.b)" becomes two filters.
    dialog.setNameFilters(request.m_filter.split(QStringLiteral(";;")));
  }
  if (!request.m_defaultSuffix.isEmpty()) {
    dialog.setDefaultSuffix(request.m_defaultSuffix);
  }
  switch (request.m_kind) {
    case FileDialogKind::kOpen:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::ExistingFile);
      break;
    case FileDialogKind::kSave:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      if (!request.m_fileName.isEmpty()) {
        dialog.selectFile(request.m_fileName);
      }
      break;
    case FileDialogKind::kOpenMultiple:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::ExistingFiles);
      break;
    case FileDialogKind::kFolder:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::Directory);
      // Takes effect only in Directory mode, which is set just above.
      dialog.setOption(QFileDialog::ShowDirsOnly);
      break;
    case FileDialogKind::kApplication:
      // Folders to walk through and the files this user may run; nothing else is listed.
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::ExistingFile);
      // The QDir filter below works on Qt's own file model, which a platform's native dialog does
      // not use.
      dialog.setOption(QFileDialog::DontUseNativeDialog);
      // AllDirs lists folders whatever the name filters say, so the user can still walk to a
      // program.
      dialog.setFilter(QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDotAndDotDot);
      break;
  }
}

FileDialogAnswer RunFileDialog(const FileDialogRequest& request) {
  if (Hook()) {
    // The hook answers before a QFileDialog is created, so no window is needed.
    return Hook()(request);
  }
  QFileDialog dialog(request.m_owner);
  PrepareFileDialog(dialog, request);
  FileDialogAnswer answer;
  if (dialog.exec() == QDialog::Accepted) {
    answer.m_paths = dialog.selectedFiles();
    // For answers that come from the dialog, accepted therefore implies at least one path.
    answer.m_accepted = !answer.m_paths.isEmpty();
  }
  return answer;
}

QString GetOpenFileName(QWidget* owner, const QString& caption, const QString& folder,
                        const QString& filter, const QString& default_suffix) {
  FileDialogRequest request = Request(FileDialogKind::kOpen, owner, caption, folder);
  request.m_filter = filter;
  request.m_defaultSuffix = default_suffix;
  return FirstPath(RunFileDialog(request));
}

QString GetSaveFileName(QWidget* owner, const QString& caption, const QString& folder,
                        const QString& file_name, const QString& filter,
                        const QString& default_suffix) {
  FileDialogRequest request = Request(FileDialogKind::kSave, owner, caption, folder);
  request.m_fileName = file_name;
  request.m_filter = filter;
  request.m_defaultSuffix = default_suffix;
  return FirstPath(RunFileDialog(request));
}

QStringList GetOpenFileNames(QWidget* owner, const QString& caption, const QString& folder,
                             const QString& filter) {
  FileDialogRequest request = Request(FileDialogKind::kOpenMultiple, owner, caption, folder);
  request.m_filter = filter;
  const FileDialogAnswer answer = RunFileDialog(request);
  // Paths that came with a refused answer are dropped, as FirstPath does for a single path.
  return answer.m_accepted ? answer.m_paths : QStringList();
}

QString BrowseForFolder(QWidget* owner, const QString& caption, const QString& folder) {
  return FirstPath(RunFileDialog(Request(FileDialogKind::kFolder, owner, caption, folder)));
}

QString BrowseForApplication(QWidget* owner, const QString& caption, const QString& folder) {
  return FirstPath(RunFileDialog(Request(FileDialogKind::kApplication, owner, caption, folder)));
}
