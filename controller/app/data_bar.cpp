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
  details.index = index;
  details.title = TitleText(record->m_title).toStdString();
  details.recorded_at = record->m_recordedAt;
  details.duration = record->m_duration;
  details.bit_rate = record->m_bitRate;
  details.peak_rate = record->m_peakRate;
  details.size = record->m_size;
  details.locked = record->m_locked != 0;
  return QString::fromStdString(FormatDetails(details));
}

void CDataBar::OnDocUpdate(int hint, std::intptr_t) {
  switch (hint) {
    case kHintConnected:
    case kHintHover:
    case kHintDeleted:
      Show(false);
      break;
    case kHintDisconnected:
      Blank();
      break;
    case kHintSelection:
    case kHintLock:
    case kHintRenamed:
    case kHintSorted:
      Show(true);
      break;
    default:
      break;
  }
}

void CDataBar::Show(bool forced) {
  int index = m_doc->GetSelection();
  if (!forced && m_doc->GetHover() >= 0) {
    index = m_doc->GetHover();
  }
  if (!forced && index == m_lastShown) {
    return;
  }
  m_text = DetailsText(*m_doc, index);
  m_lastShown = m_text.isEmpty() ? -1 : index;
  m_edit->setPlainText(QString::fromStdString(ToDisplayLines(m_text.toStdString())));
}

void CDataBar::Blank() {
  m_text.clear();
  m_lastShown = -1;
  m_edit->clear();
}
