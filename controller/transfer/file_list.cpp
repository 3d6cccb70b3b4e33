/*
 * A tree widget used as a flat table, one top-level item a row. Each row holds its name twice, as
 * decoded text for display and as raw bytes under kNameRole; lookups by name use the bytes,
 * lookups by text use what is shown. Rows are plain indexes, and -1 stands for none.
 */
#include "file_list.h"

#include <QLineEdit>

#include "view_host.h"

namespace {

constexpr int kNameRole = Qt::UserRole;  // column 0 keeps the name's CP932 bytes
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;

}  // namespace

CFileList::CFileList(const QString& object_name, std::initializer_list<Column> columns,
                     QWidget* parent)
    : QTreeWidget(parent) {
  setObjectName(object_name);
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setColumnCount(static_cast<int>(columns.size()));
  QStringList headings;
  for (const Column& column : columns) {
    headings << column.m_heading;
    // Kept because the cells are created later, in AddFile, and need the same alignment as their
    // heading.
    m_alignRight.push_back(column.m_alignRight);
  }
  setHeaderLabels(headings);
  int index = 0;
  for (const Column& column : columns) {
    setColumnWidth(index, column.m_width);
    if (column.m_alignRight) {
      headerItem()->setTextAlignment(index, kRight);
    }
    ++index;
  }
  // The selection stays shown while another window has the focus.
  QPalette shown = palette();
  // palette() supplies a copy, so the change takes effect only through setPalette below.
  shown.setColor(QPalette::Inactive, QPalette::Highlight,
                 shown.color(QPalette::Active, QPalette::Highlight));
  shown.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 shown.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(shown);
}

void CFileList::AddFile(const std::string& name_cp932, std::initializer_list<QString> texts) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, TitleText(name_cp932));
  item->setData(0, kNameRole, QByteArray::fromStdString(name_cp932));
  // Column 0 is the name, so the first of `texts` goes to column 1.
  int column = 1;
  for (const QString& text : texts) {
    item->setText(column, text);
    // A text beyond the declared columns has no flag and keeps the default alignment.
    if (static_cast<std::size_t>(column) < m_alignRight.size() && m_alignRight[column]) {
      item->setTextAlignment(column, kRight);
    }
    ++column;
  }
  // The tree takes ownership of the item here.
  addTopLevelItem(item);
}

// Text and bytes change together; otherwise FindName would still find the old name. A row that
// does not exist is ignored.
void CFileList::SetName(int row, const std::string& name_cp932) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (item != nullptr) {
    item->setText(0, TitleText(name_cp932));
    item->setData(0, kNameRole, QByteArray::fromStdString(name_cp932));
  }
}

std::string CFileList::Name(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item == nullptr ? std::string() : item->data(0, kNameRole).toByteArray().toStdString();
}

QString CFileList::Text(int row, int column) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item == nullptr ? QString() : item->text(column);
}

int CFileList::FindName(const std::string& name_cp932) const {
  for (int row = 0; row < topLevelItemCount(); ++row) {
    // Compares bytes, so two names that decode to the same text remain distinct.
    if (Name(row) == name_cp932) {
      return row;
    }
  }
  return -1;
}

int CFileList::FindText(int column, const QString& text) const {
  for (int row = 0; row < topLevelItemCount(); ++row) {
    if (Text(row, column) == text) {
      return row;
    }
  }
  return -1;
}

int CFileList::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  // With nothing selected the -1 can be passed on to Name, which then returns an empty string.
  return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.front());
}

QLineEdit* ReadOnlyValueEdit(const char* object_name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(object_name));
  edit->setReadOnly(true);
  edit->setAlignment(Qt::AlignRight);
  return edit;
}
