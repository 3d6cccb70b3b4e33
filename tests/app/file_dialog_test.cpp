// The file-dialog seam: each form sends one request that says what it asks, the hook's answer
// comes back as the chosen path, and the toolkit dialog is set up as the request says.

#include "file_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>

#include "qt_test_support.h"

namespace {

// The tests compare this label and its pattern as one string, so a form that trimmed the label or
// passed on just "*.m2t" would fail.
const QString kM2t = QString::fromUtf8("ﾄﾗﾝｽﾎﾟｰﾄｽﾄﾘｰﾑ(*.m2t)");

TEST(FileDialog, EachFormAsksOnceAndReturnsTheAnswer) {
  TestApp();
  QWidget owner;
  CFileDialogRecorder dialogs;
  // Answers are handed out in the order they are queued, so this list must follow the order of the
  // calls below. The third answer carries two paths because the third call is the multiple-file
  // form.
  dialogs.Answer({QStringLiteral("/tmp/in.m2t")});
  dialogs.Answer({QStringLiteral("/tmp/out.m2t")});
  dialogs.Answer({QStringLiteral("/tmp/a.m2t"), QStringLiteral("/tmp/b.m2t")});
  dialogs.Answer({QStringLiteral("/tmp/folder")});
  dialogs.Answer({QStringLiteral("/usr/bin/player")});
  EXPECT_EQ(GetOpenFileName(&owner, QString(), QStringLiteral("/tmp"), kM2t, QStringLiteral("m2t")),
            QStringLiteral("/tmp/in.m2t"));
  // The save form takes a suggested file name between the folder and the filter.
  EXPECT_EQ(GetSaveFileName(&owner, QStringLiteral("Step2"), QStringLiteral("/tmp"),
                            QString::fromUtf8("番組"), kM2t, QStringLiteral("m2t")),
            QStringLiteral("/tmp/out.m2t"));
  EXPECT_EQ(GetOpenFileNames(&owner, QString(), QStringLiteral("/tmp"), kM2t),
            (QStringList{QStringLiteral("/tmp/a.m2t"), QStringLiteral("/tmp/b.m2t")}));
  EXPECT_EQ(BrowseForFolder(&owner, QString(), QStringLiteral("/tmp")),
            QStringLiteral("/tmp/folder"));
  EXPECT_EQ(BrowseForApplication(&owner, QString(), QStringLiteral("/usr/bin")),
            QStringLiteral("/usr/bin/player"));

  const std::vector<FileDialogRequest>& asked = dialogs.Requests();
  // Stops the test on a wrong count, because the loop and the fixed indexes below would otherwise
  // read outside the five entries of `kinds` or `asked`.
  ASSERT_EQ(asked.size(), 5u);
  const FileDialogKind kinds[] = {FileDialogKind::kOpen, FileDialogKind::kSave,
                                  FileDialogKind::kOpenMultiple, FileDialogKind::kFolder,
                                  FileDialogKind::kApplication};
  // The index is printed on failure, which tells which of the five forms sent the wrong kind or
  // owner.
  for (std::size_t i = 0; i < asked.size(); ++i) {
    EXPECT_EQ(asked[i].m_kind, kinds[i]) << i;
    EXPECT_EQ(asked[i].m_owner, &owner) << i;
  }
  EXPECT_EQ(asked[0].m_filter, kM2t);
  EXPECT_EQ(asked[0].m_defaultSuffix, QStringLiteral("m2t"));
  EXPECT_EQ(asked[1].m_caption, QStringLiteral("Step2"));
  EXPECT_EQ(asked[1].m_fileName, QString::fromUtf8("番組"));
  EXPECT_EQ(asked[1].m_folder, QStringLiteral("/tmp"));
  EXPECT_EQ(asked[4].m_folder, QStringLiteral("/usr/bin"));
}

TEST(FileDialog, CancelGivesNothing) {
  TestApp();
  CFileDialogRecorder dialogs;
  // One cancel is queued for three calls: it serves the first, and the two that follow find the
  // queue empty.
  dialogs.Cancel();
  EXPECT_TRUE(GetOpenFileName(nullptr, QString(), QString(), kM2t).isEmpty());
  // Nothing queued: cancelled as well.
  EXPECT_TRUE(GetOpenFileNames(nullptr, QString(), QString(), kM2t).isEmpty());
  EXPECT_TRUE(BrowseForFolder(nullptr, QString(), QString()).isEmpty());
  // A cancelled request is still recorded, so the count equals the number of calls made.
  EXPECT_EQ(dialogs.Requests().size(), 3u);
}

TEST(FileDialog, TheToolkitDialogIsPreparedAsRequested) {
  TestApp();
  const QString folder = QDir::tempPath();
  FileDialogRequest save;
  save.m_kind = FileDialogKind::kSave;
  save.m_folder = folder;
  save.m_fileName = QStringLiteral("title");
  save.m_filter = kM2t;
  save.m_defaultSuffix = QStringLiteral("m2t");
  // The dialog is never shown. PrepareFileDialog sets its properties, and the checks read them
  // back, so no user action is needed.
  QFileDialog saving;
  PrepareFileDialog(saving, save);
  EXPECT_EQ(saving.acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(saving.nameFilters(), QStringList{kM2t});
  EXPECT_EQ(saving.defaultSuffix(), QStringLiteral("m2t"));
  // Both sides go through QDir so that a difference in spelling, such as a trailing separator,
  // does not count as a different folder.
  EXPECT_EQ(QDir(saving.directory()).absolutePath(), QDir(folder).absolutePath());
  // With this option off, Qt asks before an existing file is replaced.
  EXPECT_FALSE(saving.testOption(QFileDialog::DontConfirmOverwrite));

  // Just the kind is set here, so this also covers a request whose other fields keep their
  // defaults.
  FileDialogRequest several;
  several.m_kind = FileDialogKind::kOpenMultiple;
  QFileDialog opening;
  PrepareFileDialog(opening, several);
  EXPECT_EQ(opening.fileMode(), QFileDialog::ExistingFiles);
  EXPECT_EQ(opening.acceptMode(), QFileDialog::AcceptOpen);

  FileDialogRequest folder_request;
  folder_request.m_kind = FileDialogKind::kFolder;
  QFileDialog folders;
  PrepareFileDialog(folders, folder_request);
  EXPECT_EQ(folders.fileMode(), QFileDialog::Directory);

  // The application browse lists folders and executable files only.
  FileDialogRequest application;
  application.m_kind = FileDialogKind::kApplication;
  QFileDialog applications;
  PrepareFileDialog(applications, application);
  EXPECT_EQ(applications.fileMode(), QFileDialog::ExistingFile);
  // Each flag is tested by itself, so further flags in the filter do not matter. AllDirs keeps
  // folders listed whatever the name filters say, which lets the user walk to another folder.
  EXPECT_TRUE(applications.filter().testFlag(QDir::Executable));
  EXPECT_TRUE(applications.filter().testFlag(QDir::AllDirs));
}

}  // namespace
