// The document's recording editor flow (command 32810).

#include "record_edit_dlg.h"
#include "tavi_ctrl_doc.h"

bool CTaviCtrlDoc::EditRecording() {
  if (!m_link.IsConnected() || m_busy) {
    return false;
  }
  const CatalogueEntry* selected = Record(m_selection);
  if (selected == nullptr) {
    return false;
  }
  // The remote controller would use the link beside the editor: closed until the flow ends.
  const CRemoteSuspend remote(m_host);
  const std::string title = selected->m_title;
  CRecordEditDlg dialog(&m_link, m_count, m_catalogue.data(), m_selection, DialogOwner());
  dialog.exec();
  ReloadCatalogue();
  const EditResult result = dialog.Result();
  if (result != EditResult::kSplit && result != EditResult::kSplitAll) {
    Select(FindByTitle(title));
    return true;
  }
  if (result == EditResult::kSplitAll) {
    PruneThumbnails();
  }
  // The new recordings get pictures: after a split at all markers the editor's own where it
  // has one, else each is fetched.
  int last_new = 0;
  for (int i = 0; i < m_count; ++i) {
    const std::string& name = m_catalogue[static_cast<std::size_t>(i)].m_title;
    if (FindThumbnail(name) >= 0) {
      continue;
    }
    const DibImage* picture =
        result == EditResult::kSplitAll ? dialog.PictureForPiece(name) : nullptr;
    if (picture == nullptr || !StoreThumbnail(name, *picture)) {
      FetchThumbnail(name);
    }
    last_new = i;
  }
  UpdateAll(UpdateHint::kCatalogueRead);
  Select(last_new);
  return true;
}
