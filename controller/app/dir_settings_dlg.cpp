/*
 * Lets the user edit two paths and two check boxes, which the caller fills in through the setters
 * and reads back after OK. The widgets themselves hold the values; there is no second copy, so the
 * getters return whatever the fields show, even after Cancel. The browse buttons write only into
 * their edit fields. The first box controls whether the second is enabled, and accept() is the one
 * place where a path is tested.
 */
#include "dir_settings_dlg.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialog_buttons.h"
#include "file_dialog.h"
#include "message_box.h"
#include "resource_ids.h"
#include "string_table.h"

namespace {

QPushButton* Button(const QString& text, const char* id, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(id));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

CDirSettingsDlg::CDirSettingsDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CDirSettingsDlg"));
  setWindowTitle(QString::fromUtf8("ディレクトリ設定"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(
      new QLabel(QString::fromUtf8("タビボ ファイルを操作する時に最初に表示させるフォルダ"), this),
      0, 0, 1, 2);
  m_curDir = new QLineEdit(this);
  m_curDir->setObjectName(QStringLiteral("1032"));
  m_curDir->setMinimumWidth(360);
  grid->addWidget(m_curDir, 1, 0);
  m_browseFolder = Button(QString::fromUtf8("参照"), "1034", this);
  grid->addWidget(m_browseFolder, 1, 1);
  grid->addWidget(
      new QLabel(QString::fromUtf8("「PCで再生」時に使用するアプリケーションの実行ファイル"), this),
      2, 0, 1, 2);
  m_appPath = new QLineEdit(this);
  m_appPath->setObjectName(QStringLiteral("1033"));
  grid->addWidget(m_appPath, 3, 0);
  m_browseApp = Button(QString::fromUtf8("参照"), "1035", this);
  grid->addWidget(m_browseApp, 3, 1);
  layout->addLayout(grid);
  m_convert =
      new QCheckBox(QString::fromUtf8("受信(タビボ→PC)時に .mpg形式ファイルを同時作成"), this);
  m_convert->setObjectName(QStringLiteral("1173"));
  layout->addWidget(m_convert);
  m_convertPlay =
      new QCheckBox(QString::fromUtf8("1つのﾌｧｲﾙのみ受信した場合は同時に再生を行う"), this);
  m_convertPlay->setObjectName(QStringLiteral("1271"));
  layout->addWidget(m_convertPlay);
  const DialogButtons buttons = MakeDialogButtons(this, QStringLiteral("OK"));
  m_ok = buttons.m_accept;
  // As the browse buttons: Enter means OK whichever button has the focus.
  m_ok->setAutoDefault(false);
  buttons.m_cancel->setAutoDefault(false);
  layout->addLayout(buttons.m_row);
  connect(m_browseFolder, &QPushButton::clicked, this, &CDirSettingsDlg::BrowseFolder);
  connect(m_browseApp, &QPushButton::clicked, this, &CDirSettingsDlg::BrowseApplication);
  connect(m_convert, &QCheckBox::toggled, this, &CDirSettingsDlg::UpdateConvertPlay);
  // The toggled signal comes only with a change, so the initial state of the second box has to be
  // set here by hand.
  UpdateConvertPlay();
}

void CDirSettingsDlg::SetCurDir(const QString& folder) {
  m_curDir->setText(folder);
}

void CDirSettingsDlg::SetAppPath(const QString& path) {
  m_appPath->setText(path);
}

void CDirSettingsDlg::SetConvert(bool on) {
  m_convert->setChecked(on);
  // Called directly as well, because setChecked() emits nothing when the box already has the value
  // `on`.
  UpdateConvertPlay();
}

void CDirSettingsDlg::SetConvertPlay(bool on) {
  // Works on a disabled box too, so the order of SetConvert and SetConvertPlay does not matter.
  m_convertPlay->setChecked(on);
}

QString CDirSettingsDlg::CurDir() const {
  return m_curDir->text();
}

QString CDirSettingsDlg::AppPath() const {
  return m_appPath->text();
}

bool CDirSettingsDlg::Convert() const {
  return m_convert->isChecked();
}

bool CDirSettingsDlg::ConvertPlay() const {
  // Can be true while Convert() is false, because unticking the first box only disables this one.
  // A caller that wants the effective setting must look at both.
  return m_convertPlay->isChecked();
}

void CDirSettingsDlg::UpdateConvertPlay() {
  // Only the enabling follows: the mark stays as it was.
  m_convertPlay->setEnabled(m_convert->isChecked());
}

void CDirSettingsDlg::BrowseFolder() {
  const QString folder =
      BrowseForFolder(this, LoadTaviString(res::kStrFolderBrowseTitle), m_curDir->text());
  // An empty result keeps the folder entered before.
  if (!folder.isEmpty()) {
    m_curDir->setText(QDir::toNativeSeparators(folder));
  }
}

void CDirSettingsDlg::BrowseApplication() {
  // The browse opens beside the player chosen before, else in the home folder.
  const QFileInfo current(m_appPath->text());
  // Only the folder is tested, not the program: for C:/Tools/player.exe the browse opens in
  // C:/Tools even when player.exe is gone.
  const QString folder = !m_appPath->text().isEmpty() && current.absoluteDir().exists()
                             ? current.absolutePath()
                             : QDir::homePath();
  const QString path = BrowseForApplication(this, QString(), folder);
  if (!path.isEmpty()) {
    // Stored as an absolute path, since a relative one would change its meaning when accept()
    // moves the process to another current folder.
    m_appPath->setText(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
  }
}

void CDirSettingsDlg::accept() {
  // Changing into the folder proves it exists and is a folder; a file or nothing is refused.
  const QString folder = m_curDir->text();
  // The test has a lasting effect: on success relative paths in the whole process resolve against
  // this folder. A refused folder leaves the current one as it was.
  if (folder.isEmpty() || !QDir::setCurrent(folder)) {
    ShowMessageBox(
        this, LoadTaviString(res::kStrReceiveFolderLabel) + LoadTaviString(res::kStrFolderMissing),
        LoadTaviString(res::kStrInputError), MessageIcon::kStop);
    // Returning without QDialog::accept() keeps the dialog open, with the focus on the field to
    // correct.
    m_curDir->setFocus();
    return;
  }
  QDialog::accept();
}
