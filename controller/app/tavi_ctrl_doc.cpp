#include "tavi_ctrl_doc.h"

#include <algorithm>
#include <cstdio>

#include "app_settings.h"
#include "catalogue_sort.h"
#include "file_info_dlg.h"
#include "read_recording_picture.h"
#include "wait_cursor.h"

CTaviCtrlDoc::CTaviCtrlDoc() {
  Reset();
  LoadSettings();
}

CTaviCtrlDoc::~CTaviCtrlDoc() {
  // Views and bars are gone by now; nobody hears the last hint.
  m_observers.clear();
  m_host = nullptr;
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
  m_connected = true;
  if (!Refresh()) {
    m_connected = false;
    // Close the half-open link so that the next Connect can try again.
    m_link.Disconnect();
    Reset();
    UpdateAll(kHintDisconnected);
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
    entry.picture.Clear();
    entry.title.clear();
  }
}

bool CTaviCtrlDoc::Refresh() {
  if (!m_link.IsConnected()) {
    return false;
  }
  Reset();
  if (!ReloadCatalogue()) {
    return false;
  }
  if (m_host != nullptr) {
    m_host->RemoteNotify(2, 4);
  }
  FetchAllThumbnails();
  m_selection = m_count >= 1 ? 0 : -1;
  if (m_link.ReadModelInfo() == 0) {
    m_generation = m_link.Generation();
    m_maxFiles = m_generation >= 3 ? 200 : 100;
    m_link.ReadVersion();
  }
  UpdateAll(kHintConnected);
  if (m_host != nullptr) {
    m_host->RemoteNotify(2, 0);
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
  SortBy(m_settings.sort_mode, m_settings.sort_ascend != 0);
  UpdateAll(kHintCatalogueRead);
  return true;
}

bool CTaviCtrlDoc::DisconnectRecorder() {
  if (!m_link.IsConnected()) {
    return false;
  }
  if (m_multiReceiveWindow != nullptr) {
    m_multiReceiveWindow->CloseWindow();
  }
  if (m_link.Disconnect()) {
    return false;
  }
  m_connected = false;
  Reset();
  UpdateAll(kHintDisconnected);
  if (m_host != nullptr) {
    m_host->RemoteNotify(2, 1);
  }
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

void CTaviCtrlDoc::GetDateRange(std::uint32_t& min, std::uint32_t& max) const {
  min = 0;
  max = 0;
  for (int i = 0; i < m_count; ++i) {
    const std::uint32_t d = m_catalogue[static_cast<std::size_t>(i)].m_recordedAt;
    if (i == 0 || d < min) {
      min = d;
    }
    if (i == 0 || d > max) {
      max = d;
    }
  }
}

int CTaviCtrlDoc::TitlesInDateRange(std::uint32_t from, std::uint32_t to,
                                    std::vector<std::string>& out) const {
  out.clear();
  if (!m_link.IsConnected() || from > to) {
    return -1;
  }
  for (int i = 0; i < m_count; ++i) {
    const CatalogueEntry& e = m_catalogue[static_cast<std::size_t>(i)];
    if (from <= e.m_recordedAt && e.m_recordedAt < to) {
      out.push_back(e.m_title);
    }
  }
  return static_cast<int>(out.size());
}

int CTaviCtrlDoc::TitlesWithChannel(int kind, int number, std::vector<std::string>& out) const {
  out.clear();
  char prefix[16] = {};
  switch (kind) {
    case 0:
      if (number < 1 || number > 62) {
        return -1;
      }
      std::snprintf(prefix, sizeof prefix, "%02dch", number);
      break;
    case 1:
      if (number < 13 || number > 63) {
        return -1;
      }
      std::snprintf(prefix, sizeof prefix, "C%02d-", number);
      break;
    case 2:
      std::snprintf(prefix, sizeof prefix, "in-S");
      break;
    case 3:
      std::snprintf(prefix, sizeof prefix, "in-V");
      break;
    default:
      return -1;
  }
  const std::string_view want(prefix, 4);
  for (int i = 0; i < m_count; ++i) {
    const std::string& title = m_catalogue[static_cast<std::size_t>(i)].m_title;
    if (title.size() >= 4 && std::string_view(title).substr(0, 4) == want) {
      out.push_back(title);
    }
  }
  return static_cast<int>(out.size());
}

int CTaviCtrlDoc::TitlesContaining(const std::string& text, std::vector<std::string>& out) const {
  out.clear();
  if (!m_link.IsConnected() || text.empty()) {
    return -1;
  }
  for (int i = 0; i < m_count; ++i) {
    const std::string& title = m_catalogue[static_cast<std::size_t>(i)].m_title;
    if (title.find(text) != std::string::npos) {
      out.push_back(title);
    }
  }
  return static_cast<int>(out.size());
}

int CTaviCtrlDoc::CombineTitleLists(const std::vector<std::string>& first,
                                    const std::vector<std::string>& second, bool all,
                                    std::vector<std::string>& out) {
  out.clear();
  if (all) {
    for (const std::string& title : first) {
      for (const std::string& other : second) {
        if (other == title) {
          out.push_back(title);
        }
      }
    }
  } else {
    out = first;
    for (const std::string& title : second) {
      if (std::find(first.begin(), first.end(), title) == first.end()) {
        out.push_back(title);
      }
    }
  }
  return static_cast<int>(out.size());
}

// --- Selection ---

bool CTaviCtrlDoc::Select(int index) {
  if (!m_link.IsConnected() || index < 0 || index >= m_count) {
    return false;
  }
  m_selection = index;
  UpdateAll(kHintSelection);
  PushCurrentToRemote(index);
  return true;
}

bool CTaviCtrlDoc::SetHover(int index) {
  if (index >= m_count) {
    return false;
  }
  m_hover = index < 0 ? -1 : index;
  UpdateAll(kHintHover);
  return true;
}

bool CTaviCtrlDoc::MoveCurrent(int index, bool notify) {
  if (!m_multiMode || index < 0 || index >= m_count) {
    return false;
  }
  m_selection = index;
  if (notify) {
    m_lastToggled = index;
    UpdateAll(kHintSelection);
  }
  return true;
}

// --- Multi-selection ---

bool CTaviCtrlDoc::MultiToggle(int index, int op) {
  if (!m_link.IsConnected() || !m_multiMode || index < 0 || index >= m_count || op < 0 || op > 2) {
    return false;
  }
  const CatalogueEntry& record = m_catalogue[static_cast<std::size_t>(index)];
  const auto found = std::find(m_multiTitles.begin(), m_multiTitles.end(), record.m_title);
  if (found != m_multiTitles.end()) {
    if (op == 0 || op == 2) {
      const std::string title = *found;
      m_multiTitles.erase(found);
      if (m_multiReceiveWindow != nullptr) {
        m_multiReceiveWindow->RemoveTitle(title);
      }
      if (m_multiJoinWindow != nullptr) {
        m_multiJoinWindow->RemoveTitle(title);
      }
    }
  } else if (op != 2) {
    bool accepted = false;
    if (m_multiReceiveWindow != nullptr) {
      accepted =
          m_multiReceiveWindow->OfferTitle(record.m_title, record.m_size / 2, record.m_duration);
    }
    if (m_multiJoinWindow != nullptr && record.m_locked == 0) {
      accepted = m_multiJoinWindow->OfferRecord(record) || accepted;
    }
    if (accepted) {
      m_multiTitles.push_back(record.m_title);
    }
  }
  m_lastToggled = index;
  UpdateAll(kHintSelection);
  return true;
}

bool CTaviCtrlDoc::MultiToggleTitle(const std::string& title, int op) {
  return MultiToggle(FindByTitle(title), op);
}

bool CTaviCtrlDoc::MultiRemoveTitle(const std::string& title) {
  if (!m_multiMode) {
    return false;
  }
  const auto found = std::find(m_multiTitles.begin(), m_multiTitles.end(), title);
  if (found == m_multiTitles.end()) {
    return false;
  }
  m_multiTitles.erase(found);
  m_lastToggled = FindByTitle(title);
  UpdateAll(kHintSelection);
  return true;
}

void CTaviCtrlDoc::GetMultiIndices(std::vector<int>& out) const {
  out.clear();
  for (const std::string& title : m_multiTitles) {
    out.push_back(FindByTitle(title));
  }
}

bool CTaviCtrlDoc::IsMultiSelected(int index) const {
  const CatalogueEntry* record = Record(index);
  return record != nullptr && std::find(m_multiTitles.begin(), m_multiTitles.end(),
                                        record->m_title) != m_multiTitles.end();
}

void CTaviCtrlDoc::MultiSelectAll() {
  if (!m_multiMode) {
    return;
  }
  if (m_multiReceiveWindow != nullptr) {
    m_multiReceiveWindow->ResetLastAnswer();
    m_multiReceiveWindow->SetBulkAdd(true);
  }
  for (int i = 0; i < m_count; ++i) {
    MultiToggle(i, 1);
  }
  if (m_multiReceiveWindow != nullptr) {
    m_multiReceiveWindow->SetBulkAdd(false);
    m_multiReceiveWindow->ResetLastAnswer();
  }
}

void CTaviCtrlDoc::SetMultiReceiveWindow(CMultiReceiveTarget* window) {
  m_multiReceiveWindow = window;
}

void CTaviCtrlDoc::SetMultiJoinWindow(CMultiJoinTarget* window) {
  m_multiJoinWindow = window;
}

void CTaviCtrlDoc::SetMultiMode(bool on) {
  if (m_multiMode == on) {
    return;
  }
  m_multiMode = on;
  m_multiTitles.clear();
  UpdateAll(kHintMultiMode);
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
  const std::string title = remembered ? selected->m_title : std::string();
  SortCatalogue(m_catalogue.data(), m_count, column, ascending);
  m_selection = remembered ? FindByTitle(title) : -1;
  if (m_selection >= 0) {
    UpdateAll(kHintSorted);
  }
  m_settings.sort_mode = column;
  m_settings.sort_ascend = ascending ? 1 : 0;
  return true;
}

// --- Thumbnails ---

int CTaviCtrlDoc::UsedThumbnails() const {
  int used = 0;
  while (used < kCatalogueSize &&
         m_thumbnails[static_cast<std::size_t>(used)].picture.IsPresent()) {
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
    if (m_thumbnails[static_cast<std::size_t>(i)].title == title) {
      return i;
    }
  }
  return -1;
}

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
  entry.title = title;
  const bool ok = ReadRecordingPicture(&m_link, title, &entry);
  entry.picture.SetStretch(true);
  return ok;
}

bool CTaviCtrlDoc::StoreThumbnail(const std::string& title, const DibImage& picture) {
  const int slot = FirstFreeThumbnail();
  if (title.empty() || !picture.IsValid() || slot < 0) {
    return false;
  }
  ThumbnailEntry& entry = m_thumbnails[static_cast<std::size_t>(slot)];
  entry.title = title;
  picture.CopyTo(entry.picture);
  entry.picture.SetStretch(true);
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
  const int used = UsedThumbnails();
  for (int i = slot; i + 1 < used; ++i) {
    ThumbnailEntry& to = m_thumbnails[static_cast<std::size_t>(i)];
    ThumbnailEntry& from = m_thumbnails[static_cast<std::size_t>(i + 1)];
    from.picture.CopyTo(to.picture);
    to.title = from.title;
  }
  ThumbnailEntry& last = m_thumbnails[static_cast<std::size_t>(used - 1)];
  last.picture.Clear();
  last.title.clear();
}

void CTaviCtrlDoc::PruneThumbnails() {
  int slot = 0;
  while (slot < UsedThumbnails()) {
    ThumbnailEntry& entry = m_thumbnails[static_cast<std::size_t>(slot)];
    if (FindByTitle(entry.title) >= 0) {
      ++slot;
      continue;
    }
    const int used = UsedThumbnails();
    for (int i = slot; i + 1 < used; ++i) {
      ThumbnailEntry& to = m_thumbnails[static_cast<std::size_t>(i)];
      ThumbnailEntry& from = m_thumbnails[static_cast<std::size_t>(i + 1)];
      from.picture.CopyTo(to.picture);
      to.title = from.title;
    }
    m_thumbnails[static_cast<std::size_t>(used - 1)].picture.Clear();
    m_thumbnails[static_cast<std::size_t>(used - 1)].title.clear();
  }
}

void CTaviCtrlDoc::FetchAllThumbnails() {
  CFileInfoDlg dialog(&m_link, m_count, m_catalogue.data(), m_thumbnails.data(),
                      m_host != nullptr ? m_host->DialogOwner() : nullptr);
  dialog.exec();
}

// --- Remote controller ---

void CTaviCtrlDoc::PushCurrentToRemote(int index) {
  const CatalogueEntry* record = Record(index);
  if (record == nullptr || m_host == nullptr) {
    return;
  }
  // The receiver owns the string.
  m_host->RemoteNotify(3, reinterpret_cast<std::intptr_t>(new std::string(record->m_title)));
  const int slot = FindThumbnail(record->m_title);
  m_host->RemoteNotify(
      4, slot >= 0 ? reinterpret_cast<std::intptr_t>(&m_thumbnails[static_cast<std::size_t>(slot)])
                   : 0);
  m_host->RemoteNotify(5, static_cast<std::intptr_t>(record->m_duration));
}

// --- Update ---

void CTaviCtrlDoc::UpdateAll(int hint, std::intptr_t value) {
  // Copy: an observer may remove itself while it handles the hint.
  const std::vector<CDocObserver*> observers = m_observers;
  for (CDocObserver* observer : observers) {
    observer->OnDocUpdate(hint, value);
  }
}

// --- Settings ---

void CTaviCtrlDoc::LoadSettings() {
  const auto path = [](const char* entry) {
    QString value = ReadSettingString(kSectionDocument, entry);
    // A stored folder longer than the program keeps is not cut into another folder's name.
    if (value.toUtf8().size() > kMaxSettingPath) {
      const SettingDecl* decl = FindSetting(kSectionDocument, entry);
      value = decl != nullptr && decl->string_default != nullptr
                  ? QString::fromUtf8(decl->string_default)
                  : DefaultCurrentDirectory();
    }
    return value;
  };
  m_settings.cur_dir = path("CurDir");
  m_settings.app_path = path("AppPath");
  m_settings.convert = ReadSettingInt(kSectionDocument, "Convert");
  m_settings.convert_play = ReadSettingInt(kSectionDocument, "ConvertPlay");
  m_settings.rec_time = ReadSettingInt(kSectionDocument, "RecTime");
  m_settings.bitrate = ReadSettingInt(kSectionDocument, "Bitrate");
  m_settings.input_port = ReadSettingInt(kSectionDocument, "Inputport");
  m_settings.reso = ReadSettingInt(kSectionDocument, "Reso");
  m_settings.sort_mode = ReadSettingInt(kSectionDocument, "SortMode");
  if (m_settings.sort_mode < 0 || m_settings.sort_mode > 5) {
    m_settings.sort_mode = 0;
  }
  m_settings.sort_ascend = ReadSettingInt(kSectionDocument, "SortAscend");
  m_settings.auto_close = ReadSettingInt(kSectionDocument, "AutoClose");
}

void CTaviCtrlDoc::SaveSettings() {
  WriteSettingInt(kSectionDocument, "RecTime", m_settings.rec_time);
  WriteSettingInt(kSectionDocument, "Inputport", m_settings.input_port);
  WriteSettingInt(kSectionDocument, "Bitrate", m_settings.bitrate);
  WriteSettingInt(kSectionDocument, "Reso", m_settings.reso);
  WriteSettingString(kSectionDocument, "CurDir", m_settings.cur_dir);
  WriteSettingString(kSectionDocument, "AppPath", m_settings.app_path);
  WriteSettingInt(kSectionDocument, "Convert", m_settings.convert);
  WriteSettingInt(kSectionDocument, "ConvertPlay", m_settings.convert_play);
  WriteSettingInt(kSectionDocument, "SortMode", m_settings.sort_mode);
  WriteSettingInt(kSectionDocument, "SortAscend", m_settings.sort_ascend);
  WriteSettingInt(kSectionDocument, "AutoClose", m_settings.auto_close);
}
