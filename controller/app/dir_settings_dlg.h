#pragma once
// The directory settings (resource 167, caption "ディレクトリ設定"): the first folder of the
// file dialogs for recorder files ("CurDir"), the player of .mpg files ("AppPath"), and whether
// a receive also writes the .mpg file ("Convert") and plays it after a single receive
// ("ConvertPlay", offered only while "Convert" is ticked). OK refuses a "CurDir" that is not an
// existing folder and otherwise makes it the process's current folder.

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;

class CDirSettingsDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CDirSettingsDlg(QWidget* parent = nullptr);

  // Filled in before exec, read back after OK.
  void SetCurDir(const QString& folder);
  void SetAppPath(const QString& path);
  void SetConvert(bool on);
  void SetConvertPlay(bool on);
  QString CurDir() const;
  QString AppPath() const;
  bool Convert() const;
  bool ConvertPlay() const;

  QLineEdit* CurDirEdit() const { return m_curDir; }
  QLineEdit* AppPathEdit() const { return m_appPath; }
  QPushButton* FolderBrowseButton() const { return m_browseFolder; }
  QPushButton* AppBrowseButton() const { return m_browseApp; }
  QCheckBox* ConvertBox() const { return m_convert; }
  QCheckBox* ConvertPlayBox() const { return m_convertPlay; }
  QPushButton* OkButton() const { return m_ok; }

 public slots:
  void accept() override;

 private:
  void BrowseFolder();
  void BrowseApplication();
  void UpdateConvertPlay();

  QLineEdit* m_curDir = nullptr;          // 1032
  QLineEdit* m_appPath = nullptr;         // 1033
  QPushButton* m_browseFolder = nullptr;  // 1034
  QPushButton* m_browseApp = nullptr;     // 1035
  QCheckBox* m_convert = nullptr;         // 1173
  QCheckBox* m_convertPlay = nullptr;     // 1271
  QPushButton* m_ok = nullptr;
};
