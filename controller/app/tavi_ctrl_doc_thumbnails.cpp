/*
 * Keeps the table of recording pictures and finds them by title. The used entries form one run
 * from slot 0, which ends at the first entry without a picture; searching, appending and erasing
 * all depend on that run having no gap. A slot number is not a catalogue index, so lookups for a
 * recording go through its title. New pictures go into the first free slot, and erasing moves the
 * later ones down. After the catalogue is reloaded, pruning drops the entries whose title it no
 * longer holds.
 */
#include "file_info_dlg.h"
#include "read_recording_picture.h"
#include "tavi_ctrl_doc.h"
#include "wait_cursor.h"

// The picture decides, not the title: with pictures in slots 0 to 2 and none in slot 3 the result
// is 3, whatever slot 3 has as its title.
int CTaviCtrlDoc::UsedThumbnails() const {
  int used = 0;
  while (used < kCatalogueSize &&
         m_thumbnails[static_cast<std::size_t>(used)].m_picture.IsPresent()) {
    ++used;
  }
  return used;
}

int CTaviCtrlDoc::FirstFreeThumbnail() const {
  const int used = UsedThumbnails();
  return used < kCatalogueSize ? used : -1;
}

int CTaviCtrlDoc::FindThumbnail(const std::string& title) const {
  const int used = UsedThumbnails();
  for (int i = 0; i < used; ++i) {
    if (m_thumbnails[static_cast<std::size_t>(i)].m_title == title) {
      return i;
    }
  }
  return -1;
}

// Without an entry for the title, the result is the slot numbered like the catalogue index, so a
// non-null pointer does not prove that the picture belongs to this recording.
ThumbnailEntry* CTaviCtrlDoc::ThumbnailFor(int index) {
  const CatalogueEntry* record = Record(index);
  if (record == nullptr) {
    return nullptr;
  }
  const int slot = FindThumbnail(record->m_title);
  return &m_thumbnails[static_cast<std::size_t>(slot >= 0 ? slot : index)];
}

const ThumbnailEntry* CTaviCtrlDoc::ThumbnailAt(int slot) const {
  return slot >= 0 && slot < kCatalogueSize ? &m_thumbnails[static_cast<std::size_t>(slot)]
                                            : nullptr;
}

bool CTaviCtrlDoc::FetchThumbnail(const std::string& title) {
  const int slot = FirstFreeThumbnail();
  if (slot < 0) {
    return false;
  }
  ThumbnailEntry& entry = m_thumbnails[static_cast<std::size_t>(slot)];
  // The title alone does not occupy the slot. If the read leaves no picture, the slot still counts
  // as free and the next fetch writes over the title.
  entry.m_title = title;
  const bool ok = ReadRecordingPicture(&m_link, title, &entry);
  entry.m_picture.SetStretch(true);
  return ok;
}

bool CTaviCtrlDoc::StoreThumbnail(const std::string& title, const DibImage& picture) {
  const int slot = FirstFreeThumbnail();
  if (title.empty() || !picture.IsValid() || slot < 0) {
    return false;
  }
  ThumbnailEntry& entry = m_thumbnails[static_cast<std::size_t>(slot)];
  entry.m_title = title;
  picture.CopyTo(entry.m_picture);
  entry.m_picture.SetStretch(true);
  return true;
}

void CTaviCtrlDoc::RemoveThumbnailOf(int index) {
  CWaitCursor wait;
  const CatalogueEntry* record = Record(index);
  if (record == nullptr) {
    return;
  }
  const int slot = FindThumbnail(record->m_title);
  if (slot < 0) {
    return;
  }
  EraseThumbnail(slot);
}

void CTaviCtrlDoc::EraseThumbnail(int slot) {
  const int used = UsedThumbnails();
  // With 4 used slots, erasing slot 1 copies 2 to 1 and 3 to 2, then clears slot 3. The slot
  // passed in must be a used one.
  for (int i = slot; i + 1 < used; ++i) {
    ThumbnailEntry& to = m_thumbnails[static_cast<std::size_t>(i)];
    ThumbnailEntry& from = m_thumbnails[static_cast<std::size_t>(i + 1)];
    from.m_picture.CopyTo(to.m_picture);
    to.m_title = from.m_title;
  }
  ThumbnailEntry& last = m_thumbnails[static_cast<std::size_t>(used - 1)];
  last.m_picture.Clear();
  last.m_title.clear();
}

void CTaviCtrlDoc::PruneThumbnails() {
  int slot = 0;
  // The used count is read again each round because an erase shortens it. After an erase the slot
  // is not advanced, since the next entry has moved into it.
  while (slot < UsedThumbnails()) {
    ThumbnailEntry& entry = m_thumbnails[static_cast<std::size_t>(slot)];
    if (FindByTitle(entry.m_title) >= 0) {
      ++slot;
      continue;
    }
    EraseThumbnail(slot);
  }
}

void CTaviCtrlDoc::FetchAllThumbnails() {
  // The dialog is given pointers to the document's own tables, and exec() returns only once it has
  // closed.
  CFileInfoDlg dialog(&m_link, m_count, m_catalogue.data(), m_thumbnails.data(), DialogOwner());
  dialog.exec();
}
