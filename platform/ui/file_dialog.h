#pragma once
// The file dialogs of the program (open one file, save, open several files, choose a folder,
// choose an application) through one seam. Each request says what it asks; an installed hook
// answers every request instead of the user (tests, scripted runs), as SetMessageBoxHook does
// for message boxes. Filters are Qt's: "ﾄﾗﾝｽﾎﾟｰﾄｽﾄﾘｰﾑ(*.m2t)", several separated by ";;".

#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;
class QWidget;

enum class FileDialogKind {
  kOpen,          // one existing file
  kSave,          // a file name to write; an existing file is confirmed before it is chosen
  kOpenMultiple,  // one or more existing files
  kFolder,        // an existing folder
  kApplication,   // an executable file (the player of .mpg files)
};

struct FileDialogRequest {
  FileDialogKind m_kind = FileDialogKind::kOpen;
  QWidget* m_owner = nullptr;
  QString m_caption;        // empty: the toolkit's caption for the kind
  QString m_folder;         // the folder the dialog opens in
  QString m_fileName;       // the proposed file name (save), empty for none
  QString m_filter;         // Qt's filter string; empty: every file
  QString m_defaultSuffix;  // appended to a name typed without one ("m2t"), empty for none
};

// What the dialog answered: the chosen paths, none when cancelled.
struct FileDialogAnswer {
  bool m_accepted = false;
  QStringList m_paths;  // one path except for kOpenMultiple
};

// An installed hook answers every request; an empty hook shows the dialogs again.
void SetFileDialogHook(std::function<FileDialogAnswer(const FileDialogRequest&)> hook);

// Runs the request (through the hook when one is installed).
FileDialogAnswer RunFileDialog(const FileDialogRequest& request);

// The forms the flows use; each returns the chosen path, or an empty text (list) when cancelled.
QString GetOpenFileName(QWidget* owner, const QString& caption, const QString& folder,
                        const QString& filter, const QString& default_suffix = {});
QString GetSaveFileName(QWidget* owner, const QString& caption, const QString& folder,
                        const QString& file_name, const QString& filter,
                        const QString& default_suffix = {});
QStringList GetOpenFileNames(QWidget* owner, const QString& caption, const QString& folder,
                             const QString& filter);
QString BrowseForFolder(QWidget* owner, const QString& caption, const QString& folder);
QString BrowseForApplication(QWidget* owner, const QString& caption, const QString& folder);

// Sets up a toolkit dialog for the request: mode, filters, folder, name, the executable-only
// listing of kApplication. RunFileDialog shows the dialog so prepared.
void PrepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request);
