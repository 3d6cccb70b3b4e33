#pragma once
// The multi-file send dialog (resource 212, "複数ﾌｧｲﾙ送信(PC→ﾀﾋﾞﾎﾞ)"): local .m2t files gathered
// by an open dialog or dropped on the dialog, each checked against the recorder's free places
// and free space and against the list, names the recorder already holds settled with the choice
// question, and on "送信開始" one transfer item per row for the document's send. Modal, on the
// user-interface thread; the list, counts and totals start empty every time.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "file_list.h"
#include "send_drop_target.h"
#include "transfer_item.h"

class CTaviCtrlDoc;
class QLineEdit;
class QPushButton;

// Why a file could not be listed.
enum class RefusalReason : int {
  kOther = 0,       // any other failure (no path)
  kLimit = 1,       // no free place left, or the file does not fit in the free space
  kExtension = 2,   // the extension is not m2t
  kListed = 3,      // the same local path is already listed
  kUnopenable = 4,  // the file cannot be opened
  kBroken = 5,      // not a recorder file
};
inline constexpr int kRefusalReasons = 6;

// The files refused in one add or drop, by reason (file name with extension, in order).
using RefusedFiles = std::array<QStringList, kRefusalReasons>;

class CMultiSendDlg final : public QDialog {
  Q_OBJECT

 public:
  // Columns of the list (control 1176).
  enum Column { kNameColumn = 0, kSizeColumn = 1, kPathColumn = 2 };
  // Bytes a name on the recorder may take.
  static constexpr std::size_t kMaxNameBytes = 31;

  // `doc` answers whether the recorder holds a name; without one no name is held.
  explicit CMultiSendDlg(CTaviCtrlDoc* doc, QWidget* parent = nullptr);

  // The caller's values, set before the dialog runs.
  void SetFreePlaces(int places);
  void SetFreeSpaceKB(int kib);
  void SetFolder(const QString& folder) { m_folder = folder; }

  int FreePlaces() const { return m_freePlaces; }
  int FreeSpaceKB() const { return m_freeSpaceKB; }
  int FileCount() const { return m_fileCount; }
  int TotalKB() const { return m_totalKB; }
  // The rows as transfer items, built on "送信開始"; empty otherwise.
  const std::vector<TransferItem>& Items() const { return m_items; }

  // The checks of one file, in their order; the first that fails gives `reason`. On success
  // `size_kib` is the file's length / 1024 + 1.
  bool CheckSendFile(const QString& path, int& size_kib, RefusalReason& reason) const;
  // At most 31 bytes, not empty, and no row holds it (byte for byte).
  bool IsNameUsable(const std::string& name_cp932) const;
  bool IsPathListed(const QString& path) const;
  // Appends a row, first giving it a usable name (MakeUniqueName) when its own is not; false
  // when no usable name could be made.
  bool AddRow(const std::string& name_cp932, int size_kib, const QString& path);
  // False for a row out of range.
  bool RemoveRow(int row);
  // The selected row's name through the rename dialog until it is usable or cancelled.
  void RenameRow();
  // The name cut to 29 bytes when it has 30 or more (never inside a double-byte character),
  // then "A", ..., "Y" appended until one is usable; empty when all 25 are taken.
  std::string MakeUniqueName(const std::string& name_cp932) const;

  // Command 1177: files picked in a multi-select open dialog.
  void AddFiles();
  // Files dropped on the dialog, in the drop's order.
  void AddDroppedFiles(const QStringList& paths);

  // The refusal message, reasons in the order 4, 2, 5, 3, 1, 0; empty when nothing was refused.
  static QString BuildRefusalText(const RefusedFiles& refused);
  // The proposed name on the recorder of a local file: its name without folder and extension
  // as CP932, a character CP932 lacks written as "_".
  static std::string ProposedName(const QString& path);

  CFileList* List() const { return m_list; }
  QLineEdit* FreePlacesEdit() const { return m_freePlacesEdit; }
  QLineEdit* FileCountEdit() const { return m_fileCountEdit; }
  QLineEdit* FreeSpaceEdit() const { return m_freeSpaceEdit; }
  QLineEdit* TotalEdit() const { return m_totalEdit; }
  QPushButton* AddButton() const { return m_add; }
  QPushButton* RemoveButton() const { return m_remove; }
  QPushButton* RenameButton() const { return m_rename; }
  // The name (CP932) and path of a row.
  std::string RowName(int row) const;
  QString RowPath(int row) const;

 public slots:
  // "送信開始": one item per row, first to last.
  void accept() override;

 private:
  // The loop AddFiles and AddDroppedFiles share; `dropped`: the several flag is set for every
  // file when more than one came.
  void AddPaths(const QStringList& paths, bool dropped);
  // The rename dialog until a name is usable and not held by the recorder; empty on Cancel.
  std::string AskNewName(const std::string& name_cp932);
  bool RecorderHolds(const std::string& name_cp932) const;
  int SelectedRow() const;
  void ShowValues();

  CTaviCtrlDoc* m_doc;
  int m_freePlaces = 0;
  int m_fileCount = 0;
  int m_freeSpaceKB = 0;
  int m_totalKB = 0;
  QString m_folder;
  std::vector<TransferItem> m_items;
  CSendDropTarget m_dropTarget;
  CFileList* m_list = nullptr;            // 1176
  QLineEdit* m_freePlacesEdit = nullptr;  // 1187
  QLineEdit* m_fileCountEdit = nullptr;   // 1188
  QLineEdit* m_freeSpaceEdit = nullptr;   // 1178
  QLineEdit* m_totalEdit = nullptr;       // 1179
  QPushButton* m_add = nullptr;           // 1177
  QPushButton* m_remove = nullptr;        // 1180
  QPushButton* m_rename = nullptr;        // 1181
  QPushButton* m_ok = nullptr;
};
