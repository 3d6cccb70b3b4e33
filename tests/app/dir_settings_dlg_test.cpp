// The directory settings: the folder that OK refuses (missing, a file) and the one it makes
// current, the enabling of "ConvertPlay", the two browses, and the document's four settings
// taken on OK and kept on Cancel.

#include "dir_settings_dlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "qt_test_support.h"
#include "tavi_ctrl_doc.h"
#include "temp_dir.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

QString Q(const fs::path& path) {
  return QString::fromStdString(path.string());
}

// Keeps the process's current folder across a test that changes it.
class CurrentFolderKeeper final {
 public:
  // The folder is read on construction, so a keeper has to exist before the first OK that may
  // change it. The destructor also restores it when a failed ASSERT leaves the test early.
  CurrentFolderKeeper() : m_folder(QDir::currentPath()) {}
  ~CurrentFolderKeeper() { QDir::setCurrent(m_folder); }

 private:
  QString m_folder;
};

// Runs `dialog` and hands it to `step` once it shows; the dialog's result.
int RunWith(CDirSettingsDlg& dialog, const std::function<void(CDirSettingsDlg&)>& step) {
  // The timer fires only once an event loop runs, which exec() below provides, so the step has to
  // be queued before that call blocks. With the dialog as context, the call is dropped if the
  // dialog dies first.
  QTimer::singleShot(0, &dialog, [&dialog, step] {
    step(dialog);
    // A step that leaves the dialog open, such as a refused OK, would keep exec() from returning.
    // Closing it here gives such runs the result Rejected.
    if (dialog.isVisible()) dialog.reject();
  });
  return dialog.exec();
}

TEST(DirSettingsDlg, OkRefusesAMissingFolderAndAFileAndTakesAFolder) {
  TestApp();
  const CurrentFolderKeeper keep;
  const TempDir dir("tavi-dirs");
  ASSERT_TRUE(WriteFileText(dir.File("a file"), "x"));
  const QString refusal =
      QString::fromUtf8("[受信時のフォルダ] に存在しないフォルダが設定されています。");
  struct Row {
    const char* m_name;
    QString m_folder;
    bool m_taken;
  };
  const Row rows[] = {
      {"missing", Q(dir.Path() / "no such folder"), false},
      {"a file", Q(dir.Path() / "a file"), false},
      {"empty", QString(), false},
      {"a folder", Q(dir.Path()), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.m_name);
    CMessageRecorder boxes;
    CDirSettingsDlg dialog;
    dialog.SetCurDir(row.m_folder);
    // Noted inside the step, since after exec() has returned the dialog is hidden whether or not
    // OK was accepted.
    bool open_after_ok = false;
    const int result = RunWith(dialog, [&](CDirSettingsDlg& shown) {
      shown.OkButton()->click();
      open_after_ok = shown.isVisible();
    });
    // Rejected alone doesn't prove a refusal, as RunWith's own reject() yields it too; together
    // with open_after_ok it shows that OK itself did not close the dialog.
    EXPECT_EQ(result, row.m_taken ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(open_after_ok, !row.m_taken);
    if (row.m_taken) {
      EXPECT_TRUE(boxes.Boxes().empty());
      // Both sides go through canonical() because the system may report the current folder with
      // symbolic links resolved, while the temporary path may still contain them.
      EXPECT_EQ(fs::canonical(QDir::currentPath().toStdString()), fs::canonical(dir.Path()));
    } else {
      ASSERT_EQ(boxes.Boxes().size(), 1u);
      EXPECT_EQ(boxes.Boxes()[0].m_text, refusal);
      EXPECT_EQ(boxes.Boxes()[0].m_caption, QString::fromUtf8("入力ｴﾗｰ"));
      EXPECT_EQ(boxes.Boxes()[0].m_icon, MessageIcon::kStop);
    }
  }
}

TEST(DirSettingsDlg, ConvertPlayIsOfferedOnlyWhileConvertIsTickedAndKeepsItsMark) {
  TestApp();
  CDirSettingsDlg dialog;
  dialog.SetConvert(false);
  // The mark is set while the box is disabled: enabling and mark are separate, and ConvertPlay()
  // reports the mark alone.
  dialog.SetConvertPlay(true);
  EXPECT_FALSE(dialog.ConvertPlayBox()->isEnabled());
  EXPECT_TRUE(dialog.ConvertPlay());
  dialog.ConvertBox()->click();
  EXPECT_TRUE(dialog.Convert());
  EXPECT_TRUE(dialog.ConvertPlayBox()->isEnabled());
  dialog.ConvertBox()->click();
  EXPECT_FALSE(dialog.ConvertPlayBox()->isEnabled());
  EXPECT_TRUE(dialog.ConvertPlay()) << "unticking Convert keeps the mark";
  // The setter has to update the enabling as a click does; the last click left the box disabled.
  dialog.SetConvert(true);
  EXPECT_TRUE(dialog.ConvertPlayBox()->isEnabled());
  // The texts of the controls.
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("ディレクトリ設定"));
  EXPECT_EQ(dialog.ConvertBox()->text(),
            QString::fromUtf8("受信(タビボ→PC)時に .mpg形式ファイルを同時作成"));
  EXPECT_EQ(dialog.ConvertPlayBox()->text(),
            QString::fromUtf8("1つのﾌｧｲﾙのみ受信した場合は同時に再生を行う"));
  EXPECT_EQ(dialog.FolderBrowseButton()->text(), QString::fromUtf8("参照"));
  EXPECT_EQ(dialog.AppBrowseButton()->text(), QString::fromUtf8("参照"));
}

TEST(DirSettingsDlg, TheBrowsesAskForAFolderAndForAnExecutable) {
  TestApp();
  const TempDir dir("tavi-dirs");
  const fs::path chosen = dir.Path() / "videos";
  fs::create_directories(chosen);
  const fs::path player = dir.Path() / "bin" / "player";
  fs::create_directories(player.parent_path());
  ASSERT_TRUE(WriteFileText(player, "#!/bin/sh\n"));
  CFileDialogRecorder files;
  CDirSettingsDlg dialog;
  dialog.SetCurDir(Q(dir.Path()));
  // This file is never created. The browse is expected to start in its parent folder all the same,
  // so the path in the edit need not exist.
  dialog.SetAppPath(Q(dir.Path() / "bin" / "old-player"));
  // Answers are used up in the order of the browses, so the folder has to be queued before the
  // player.
  files.Answer({Q(chosen)});
  files.Answer({Q(player)});
  dialog.FolderBrowseButton()->click();
  dialog.AppBrowseButton()->click();
  ASSERT_EQ(files.Requests().size(), 2u);
  const FileDialogRequest& folder = files.Requests()[0];
  EXPECT_EQ(folder.m_kind, FileDialogKind::kFolder);
  EXPECT_EQ(folder.m_caption, QString::fromUtf8("受信時のフォルダの設定"));
  EXPECT_EQ(folder.m_folder, Q(dir.Path()));
  const FileDialogRequest& app = files.Requests()[1];
  EXPECT_EQ(app.m_kind, FileDialogKind::kApplication);
  EXPECT_TRUE(app.m_filter.isEmpty()) << "no .exe filter: the browse lists executables";
  EXPECT_EQ(app.m_folder, Q(dir.Path() / "bin"));
  EXPECT_EQ(dialog.CurDir(), Q(chosen));
  EXPECT_EQ(dialog.AppPath(), Q(player));
  // Cancelled browses change nothing.
  files.Cancel();
  files.Cancel();
  dialog.FolderBrowseButton()->click();
  dialog.AppBrowseButton()->click();
  EXPECT_EQ(dialog.CurDir(), Q(chosen));
  EXPECT_EQ(dialog.AppPath(), Q(player));
}

TEST(DirSettingsDlg, TheDocumentTakesTheFourSettingsOnOkOnly) {
  TestApp();
  ClearSettings();
  const CurrentFolderKeeper keep;
  const TempDir dir("tavi-dirs");
  CTaviCtrlDoc doc;
  doc.Settings().m_curDir = Q(dir.Path());
  doc.Settings().m_appPath = QStringLiteral("/usr/bin/old");
  doc.Settings().m_convert = 1;
  doc.Settings().m_convertPlay = 1;
  const fs::path other = dir.Path() / "other";
  fs::create_directories(other);
  CModalScript script({QStringLiteral("CDirSettingsDlg")});
  // Cancel after editing: nothing is taken.
  script.Then(QStringLiteral("CDirSettingsDlg"), [&](QDialog* shown) {
    // The cast is unchecked and relies on the class name given to Then().
    auto* dialog = static_cast<CDirSettingsDlg*>(shown);
    // These reads show that EditDirectories() fills the dialog from the settings, with 1 turned
    // into a ticked box.
    EXPECT_EQ(dialog->CurDir(), Q(dir.Path()));
    EXPECT_EQ(dialog->AppPath(), QStringLiteral("/usr/bin/old"));
    EXPECT_TRUE(dialog->Convert());
    EXPECT_TRUE(dialog->ConvertPlay());
    EXPECT_TRUE(dialog->ConvertPlayBox()->isEnabled());
    // The folder exists, so the refusal of a missing folder plays no part here; the setting stays
    // because of the cancel.
    dialog->CurDirEdit()->setText(Q(other));
    dialog->reject();
  });
  EXPECT_FALSE(doc.EditDirectories());
  EXPECT_EQ(doc.Settings().m_curDir, Q(dir.Path()));
  // OK with "Convert" unticked: "ConvertPlay" keeps its mark.
  script.Then(QStringLiteral("CDirSettingsDlg"), [&](QDialog* shown) {
    auto* dialog = static_cast<CDirSettingsDlg*>(shown);
    dialog->CurDirEdit()->setText(Q(other));
    dialog->AppPathEdit()->setText(QStringLiteral("/usr/bin/player with space"));
    // The cancelled run left m_convert at 1, so the box opens ticked and this click unticks it,
    // which gives the 0 expected below.
    dialog->ConvertBox()->click();
    dialog->OkButton()->click();
  });
  EXPECT_TRUE(doc.EditDirectories());
  // Without this check a step that never ran would take its expectations with it unnoticed.
  EXPECT_EQ(script.Pending(), 0);
  EXPECT_EQ(script.Unexpected(), 0);
  EXPECT_EQ(doc.Settings().m_curDir, Q(other));
  EXPECT_EQ(doc.Settings().m_appPath, QStringLiteral("/usr/bin/player with space"));
  EXPECT_EQ(doc.Settings().m_convert, 0);
  EXPECT_EQ(doc.Settings().m_convertPlay, 1);
  // OK also moves the process into the folder, which is why the test holds a keeper.
  EXPECT_EQ(fs::canonical(QDir::currentPath().toStdString()), fs::canonical(other));
}

}  // namespace
