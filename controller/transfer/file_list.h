#pragma once
// The file list of the multi-file send and receive windows: a report list of one row a file, one
// row selected at a time and shown selected while another window has the focus. Column 0 shows
// the recorder's name of the file and keeps its CP932 bytes beside the text, so that a name that
// does not decode cleanly is still named exactly.

#include <QString>
#include <QTreeWidget>
#include <initializer_list>
#include <string>
#include <vector>

class QLineEdit;

class CFileList final : public QTreeWidget {
  Q_OBJECT

 public:
  struct Column {
    QString m_heading;
    int m_width = 0;
    bool m_alignRight = false;  // numbers: the heading and the cells to the right
  };

  CFileList(const QString& object_name, std::initializer_list<Column> columns, QWidget* parent);

  // Appends a row: `name_cp932` decoded in column 0, then one text a further column.
  void AddFile(const std::string& name_cp932, std::initializer_list<QString> texts);
  // Changes the name a row keeps and shows.
  void SetName(int row, const std::string& name_cp932);

  // The name (CP932) and the texts of a row; empty for a row that does not exist.
  std::string Name(int row) const;
  QString Text(int row, int column) const;
  // The first row whose name is `name_cp932`, or whose `column` shows `text`; -1 for none.
  int FindName(const std::string& name_cp932) const;
  int FindText(int column, const QString& text) const;
  int SelectedRow() const;

 private:
  std::vector<bool> m_alignRight;
};

// A value the window shows and the user cannot type over: read-only, right-aligned, named.
QLineEdit* ReadOnlyValueEdit(const char* object_name, QWidget* parent);
