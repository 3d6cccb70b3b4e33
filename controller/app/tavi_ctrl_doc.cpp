#include "tavi_ctrl_doc.h"

#include <algorithm>

#include "catalogue_sort.h"
#include "dib_static.h"

CTaviCtrlDoc::CTaviCtrlDoc() {
  Reset();
  LoadSettings();
}

CTaviCtrlDoc::~CTaviCtrlDoc() {
  // Views and bars are gone by now; nobody hears the last hint.
  m_observers.clear();
  m_host = nullptr;
  // A join window still open goes first: it must not outlive the document it calls.
  EndMultiJoin(MultiWindowEnd::kClose);
  // A playback or recording still under way is stopped before the link closes.
  if (m_busy) {
    StopPlayback();
  }
  if (m_link.IsConnected()) {
    DisconnectRecorder();
  }
  SaveSettings();
}

void CTaviCtrlDoc::AddObserver(CDocObserver* observer) {
  if (observer != nullptr &&
      std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) {
    m_observers.push_back(observer);
  }
}

void CTaviCtrlDoc::RemoveObserver(CDocObserver* observer) {
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer),
                    m_observers.end());
}

// --- Connection ---

bool CTaviCtrlDoc::ConnectRecorder() {
  if (m_link.IsConnected()) {
    return false;
  }
  if (m_link.Open()) {
    return false;
  }
  // Set before Refresh so that observers asking IsConnected() during its hints already get true.
  m_connected = true;
  if (!Refresh()) {
    m_connected = false;
    // Close the half-open link so that the next Connect can try again.
    m_link.Disconnect();
    Reset();
    // Refresh announced its failure while the link was still open; this hint goes out once link
    // and flag are both down.
    UpdateAll(UpdateHint::kDisconnected);
    return false;
  }
  return true;
}

void CTaviCtrlDoc::Reset() {
  m_generation = 0;
  m_count = 0;
  m_maxFiles = 100;
  m_selection = -1;
  m_hover = -1;
  for (CatalogueEntry& entry : m_catalogue) {
    entry.Clear();
  }
  for (ThumbnailEntry& entry : m_thumbnails) {
    entry.m_picture.Clear();
    entry.m_title.clear();
  }
}

bool CTaviCtrlDoc::Refresh() {
  if (!m_link.IsConnected()) {
    return false;
  }
  Reset();
  // Observers get kCatalogueRead inside this call, while the selection is still -1 and the
  // thumbnails are empty. kConnected follows once both are filled.
  if (!ReloadCatalogue()) {
    // The recordings shown before are gone from the document: the views and bars show the
    // empty state, as after a disconnection, rather than rows that no longer exist.
    Reset();
    UpdateAll(UpdateHint::kDisconnected);
    return false;
  }
  RemoteNotify(RemoteEvent::State(RemoteState::kBusy));
  FetchAllThumbnails();
  m_selection = m_count >= 1 ? 0 : -1;
  // If the model cannot be read, the values from Reset stand: generation 0 and 100 files.
  if (m_link.ReadModelInfo() == 0) {
    m_generation = m_link.Generation();
    m_maxFiles = m_generation >= 3 ? 200 : 100;
    m_link.ReadVersion();
  }
  UpdateAll(UpdateHint::kConnected);
  if (m_host != nullptr) {
    RemoteNotify(RemoteEvent::State(RemoteState::kIdle));
    PushCurrentToRemote(m_selection);
  }
  return true;
}

bool CTaviCtrlDoc::ReloadCatalogue() {
  if (!m_link.IsConnected()) {
    return false;
  }
  const std::int32_t listed = m_link.ReadCatalogue(m_catalogue.data(), m_catalogue.size());
  if (listed < 0) {
    return false;
  }
  // A recorder that lists more than the table holds shows the first 200.
  m_count = std::min<int>(listed, kCatalogueSize);
  if (m_link.ReadFreeSpace() < 0) {
    return false;
  }
  // A stored mode of 0 or outside 1 to 5 keeps the recorder's own order, because SortBy returns
  // before sorting.
  SortBy(m_settings.m_sortMode, m_settings.m_sortAscend != 0);
  UpdateAll(UpdateHint::kCatalogueRead);
  return true;
}

QWidget* CTaviCtrlDoc::DialogOwner() const {
  return m_host != nullptr ? m_host->DialogOwner() : nullptr;
}

bool CTaviCtrlDoc::DisconnectRecorder() {
  if (!m_link.IsConnected()) {
    return false;
  }
  // The remote controller ends with the connection, so no window's end brings it back.
  m_remoteWasOpen = false;
  EndMultiReceive(1);
  // An open join window stays: its join refuses to run until a recorder is connected again.
  if (m_link.Disconnect()) {
    return false;
  }
  m_connected = false;
  Reset();
  UpdateAll(UpdateHint::kDisconnected);
  RemoteNotify(RemoteEvent::State(RemoteState::kDisconnected));
  return true;
}

void CTaviCtrlDoc::CloseDocument() {
  DisconnectRecorder();
}

// --- Queries ---

bool CTaviCtrlDoc::GetRecord(int index, CatalogueEntry& out) const {
  const CatalogueEntry* record = Record(index);
  if (record == nullptr) {
    return false;
  }
  out = *record;
  return true;
}

// Bounded by m_count, not by the table size: entries past the count are not recordings. The
// pointer names a table slot, so after a sort or reload it may show another recording.
const CatalogueEntry* CTaviCtrlDoc::Record(int index) const {
  return index >= 0 && index < m_count ? &m_catalogue[static_cast<std::size_t>(index)] : nullptr;
}

int CTaviCtrlDoc::FindByTitle(const std::string& title) const {
  for (int i = 0; i < m_count; ++i) {
    if (m_catalogue[static_cast<std::size_t>(i)].m_title == title) {
      return i;
    }
  }
  return -1;
}

int CTaviCtrlDoc::GetFreeSpace() {
  if (!m_link.IsConnected()) {
    return 0;
  }
  const std::int32_t free_kib = m_link.ReadFreeSpace();
  return free_kib < 0 ? 0 : free_kib;
}

// --- Selection ---

bool CTaviCtrlDoc::Select(int index) {
  if (!m_link.IsConnected() || index < 0 || index >= m_count) {
    return false;
  }
  m_selection = index;
  UpdateAll(UpdateHint::kSelection);
  PushCurrentToRemote(index);
  return true;
}

// Any negative index clears the hover, even with an empty catalogue.
bool CTaviCtrlDoc::SetHover(int index) {
  if (index >= m_count) {
    return false;
  }
  m_hover = index < 0 ? -1 : index;
  UpdateAll(UpdateHint::kHover);
  return true;
}

// Works only in multi-selection mode and, unlike Select, leaves the remote controller alone.
// Without notify the views are not told either.
bool CTaviCtrlDoc::MoveCurrent(int index, bool notify) {
  if (!m_multiMode || index < 0 || index >= m_count) {
    return false;
  }
  m_selection = index;
  if (notify) {
    UpdateAll(UpdateHint::kSelection);
  }
  return true;
}

// --- Sorting ---

bool CTaviCtrlDoc::SortBy(int column, bool ascending) {
  if (column < 0 || column > 5) {
    return false;
  }
  if (column == 0) {
    return true;
  }
  const CatalogueEntry* selected = Record(m_selection);
  const bool remembered = selected != nullptr;
  // The title is copied because sorting rearranges the entries under the pointer. If row 4 is
  // selected and its recording sorts to row 1, the selection becomes 1.
  const std::string title = remembered ? selected->m_title : std::string();
  SortCatalogue(m_catalogue.data(), m_count, column, ascending);
  m_selection = remembered ? FindByTitle(title) : -1;
  if (m_selection >= 0) {
    UpdateAll(UpdateHint::kSorted);
  }
  m_settings.m_sortMode = column;
  m_settings.m_sortAscend = ascending ? 1 : 0;
  return true;
}

// --- Remote controller ---

void CTaviCtrlDoc::RemoteNotify(const RemoteEvent& event) {
  if (m_host != nullptr) {
    m_host->RemoteNotify(event);
  }
}

void CTaviCtrlDoc::PushCurrentToRemote(int index) {
  const CatalogueEntry* record = Record(index);
  if (record == nullptr || m_host == nullptr) {
    return;
  }
  RemoteNotify(RemoteEvent::Title(record->m_title));
  const int slot = FindThumbnail(record->m_title);
  const DibImage* picture =
      slot >= 0 ? &m_thumbnails[static_cast<std::size_t>(slot)].m_picture : nullptr;
  // A recording without a usable picture sends an empty image, so title, picture and duration
  // still go out together.
  RemoteNotify(RemoteEvent::Thumbnail(
      picture != nullptr && picture->IsValid() ? DibToQImage(*picture) : QImage()));
  RemoteNotify(RemoteEvent::Duration(record->m_duration));
}

// --- Update ---

void CTaviCtrlDoc::UpdateAll(UpdateHint hint) {
  // Copy: an observer may remove itself while it handles the hint.
  const std::vector<CDocObserver*> observers = m_observers;
  // An observer removed during this loop is still called from the copy, so it must stay alive
  // until the loop ends.
  for (CDocObserver* observer : observers) {
    observer->OnDocUpdate(hint);
  }
}

// --- Settings ---

void CTaviCtrlDoc::LoadSettings() {
  m_settings.Load();
}

void CTaviCtrlDoc::SaveSettings() {
  m_settings.Save();
}
