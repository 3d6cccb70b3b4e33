/*
 * Keeps a docked, read-only panel in step with the document: connecting, reading the catalogue and
 * deleting fetch the free space again and replace the whole text, while disconnecting clears it.
 */
#include "free_space_bar.h"

#include <QPlainTextEdit>

#include "dialog_bar_frame.h"
#include "display_format.h"
#include "resource_ids.h"
#include "string_table.h"

CFreeSpaceBar::CFreeSpaceBar(CTaviCtrlDoc* doc, QWidget* parent)
    : QDockWidget(LoadTaviString(res::kStrBarFreeSpace), parent), m_doc(doc) {
  setObjectName(QStringLiteral("CFreeSpaceBar"));
  m_edit = BuildDialogBar(this, QString::fromUtf8("[ 空き容量 ]"), QStringLiteral("1001"), 5);
}

// Read back from the control, so lines end in "\n" here, not in the "\r\n" that FormatFreeSpace
// produces.
QString CFreeSpaceBar::Text() const {
  return m_edit->toPlainText();
}

void CFreeSpaceBar::OnDocUpdate(UpdateHint hint) {
  switch (hint) {
    case UpdateHint::kConnected:
    case UpdateHint::kCatalogueRead:
    case UpdateHint::kDeleted:
      Refresh();
      break;
    case UpdateHint::kDisconnected:
      m_edit->clear();
      break;
    default:
      break;
  }
}

void CFreeSpaceBar::Refresh() {
  const double free_kb = m_doc->GetFreeSpace();
  m_edit->setPlainText(QString::fromStdString(ToDisplayLines(FormatFreeSpace(free_kb))));
}
