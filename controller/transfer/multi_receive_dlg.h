#pragma once
// The multi-file receive window (resource 213, "複数ﾌｧｲﾙ受信(ﾀﾋﾞﾎﾞ→PC)"): modeless, it gathers the
// recordings to copy to this computer in one run while the document is in multi-selection mode.
// Recordings ticked in the views (or found by its search) are offered to it; for each it proposes
// a local .m2t path inside the receive folder, settles paths already taken with the choice
// question, lets the user change a path, and on "受信開始" hands its rows to the document.
// However it closes, it tells the main window at once (0x1430, or the document itself when
// there is no main window) and then deletes itself.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "file_list.h"
#include "tavi_ctrl_doc.h"
#include "transfer_item.h"

class QLineEdit;
class QPushButton;

class CMultiReceiveDlg final : public QDialog, public CMultiReceiveTarget {
  Q_OBJECT

 public:
  // Columns of the list (control 1193).
  enum Column { kTitleColumn = 0, kSizeColumn = 1, kDurationColumn = 2, kPathColumn = 3 };

  // `folder`: the receive folder (the home folder when empty); `doc`: the partner, without which
  // the window closes as it opens.
  CMultiReceiveDlg(CTaviCtrlDoc* doc, const QString& folder);
  ~CMultiReceiveDlg() override;

  // True when a row was added. `path` empty: the folder's path for the title.
  bool AddRecording(const std::string& title_cp932, std::int64_t size_kib, std::int64_t duration,
                    const QString& path = {});
  // CMultiReceiveTarget
  bool OfferTitle(const std::string& title, std::uint32_t size_kib,
                  std::uint32_t duration) override;
  void RemoveTitle(const std::string& title) override;
  void CloseWindow() override;
  void SetBulkAdd(bool bulk) override { m_bulkAdd = bulk; }
  void ResetLastAnswer() override { m_lastAnswer = -1; }
  bool RemoveTitleRow(const std::string& title_cp932);

  bool IsTitleListed(const std::string& title_cp932) const;
  bool IsPathTaken(const QString& path) const;
  // The proposed path of a title: the folder (with its separator) and the title made a plain
  // file name that stays inside the folder, with ".m2t".
  QString ProposedPath(const std::string& title_cp932);
  bool RemoveRow(int row);

  // "ﾘｽﾄからﾌｧｲﾙを削除", "受信するﾌｫﾙﾀﾞ，ﾌｧｲﾙ名を変更", "検索して追加".
  void RemoveSelected();
  void ChangePath();
  void SearchAndAdd();
  // The rows as transfer items, first to last.
  std::vector<TransferItem> BuildItems() const;

  const QString& Folder() const { return m_folder; }
  int FileCount() const { return m_fileCount; }
  int TotalKB() const { return m_totalKB; }
  int LastAnswer() const { return m_lastAnswer; }
  bool BulkAdd() const { return m_bulkAdd; }
  CFileList* List() const { return m_list; }
  QLineEdit* FileCountEdit() const { return m_fileCountEdit; }
  QLineEdit* TotalEdit() const { return m_totalEdit; }
  std::string RowTitle(int row) const;
  QString RowPath(int row) const;

 public slots:
  // "受信開始": the document takes the rows and closes the window.
  void accept() override;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The save dialog "PC保存先変更" for `path`; empty on Cancel.
  QString AskPath(const QString& path);
  int SelectedRow() const;
  void ShowValues();
  // Tells the main window (or the document) once that the window has gone.
  void NotifyClosed();

  CTaviCtrlDoc* m_doc;
  QString m_folder;
  int m_fileCount = 0;
  int m_totalKB = 0;
  int m_lastAnswer = -1;
  bool m_bulkAdd = false;
  bool m_notified = false;
  CFileList* m_list = nullptr;           // 1193
  QLineEdit* m_fileCountEdit = nullptr;  // 1194
  QLineEdit* m_totalEdit = nullptr;      // 1195
  QPushButton* m_remove = nullptr;       // 1191
  QPushButton* m_change = nullptr;       // 1196
  QPushButton* m_search = nullptr;       // 1192
};
