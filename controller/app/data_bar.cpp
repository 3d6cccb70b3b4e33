/*
 * Turns document notifications into the text of a docked, read-only panel. A hint redraws the
 * panel, blanks it or is ignored. A redraw picks a catalogue index, has DetailsText build the text
 * and passes it to the edit control with its line ends converted. m_text keeps the "\r\n" form,
 * and m_lastShown remembers the index on display so that repeated unforced requests for it do no
 * work.
 */
#include "data_bar.h"

#include <QPlainTextEdit>

#include "dialog_bar_frame.h"
#include "display_format.h"
#include "resource_ids.h"
#include "string_table.h"
#include "view_host.h"

CDataBar::CDataBar(CTaviCtrlDoc* doc, QWidget* parent)
    : QDockWidget(LoadTaviString(res::kStrBarData), parent), m_doc(doc) {
  setObjectName(QStringLiteral("CDataBar"));
  m_edit = BuildDialogBar(this, QStringLiteral("[ DATA ]"), QStringLiteral("1000"), 7);
}

QString CDataBar::Text() const {
  return m_text;
}

QString CDataBar::DetailsText(const CTaviCtrlDoc& doc, int index) {
  const CatalogueEntry* record = doc.Record(index);
  if (record == nullptr) {
    return {};
  }
  RecordingDetails details;
  details.m_index = index;
  details.m_title = TitleText(record->m_title).toStdString();
  details.m_recordedAt = record->m_recordedAt;
  details.m_duration = record->m_duration;
  details.m_bitRate = record->m_bitRate;
  details.m_peakRate = record->m_peakRate;
  details.m_size = record->m_size;
  details.m_locked = record->m_locked != 0;
  return QString::fromStdString(FormatDetails(details));
}

void CDataBar::OnDocUpdate(UpdateHint hint) {
  switch (hint) {
    case UpdateHint::kConnected:
    case UpdateHint::kHover:
    case UpdateHint::kDeleted:
      Show(false);
      break;
    case UpdateHint::kDisconnected:
      Blank();
      break;
    case UpdateHint::kSelection:
    case UpdateHint::kLock:
    case UpdateHint::kRenamed:
    case UpdateHint::kSorted:
      Show(true);
      break;
    default:
      break;
  }
}

// Unforced, a hovered recording wins over the selection. Forced, the selection is shown even while
// another one is hovered, and the text is rebuilt although the index may be unchanged.
void CDataBar::Show(bool forced) {
  int index = m_doc->GetSelection();
  if (!forced && m_doc->GetHover() >= 0) {
    index = m_doc->GetHover();
  }
  if (!forced && index == m_lastShown) {
    return;
  }
  m_text = DetailsText(*m_doc, index);
  // An index without a record counts as nothing shown, so a record that later appears there is
  // still drawn.
  m_lastShown = m_text.isEmpty() ? -1 : index;
  m_edit->setPlainText(QString::fromStdString(ToDisplayLines(m_text.toStdString())));
}

void CDataBar::Blank() {
  m_text.clear();
  m_lastShown = -1;
  m_edit->clear();
}
