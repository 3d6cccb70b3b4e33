#pragma once
// The program's one document: the recorder as the controller sees it. It owns the device link,
// the catalogue in display order, the selection and the multi-selection, the thumbnail cache,
// the recorder's activity and the user's settings, and announces every change through
// UpdateAll(hint, value) to the views first and then to the two dialog bars.

#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue_entry.h"
#include "recorder_link.h"
#include "thumbnail_entry.h"

class QWidget;

// Entries of the catalogue and thumbnail tables.
inline constexpr int kCatalogueSize = static_cast<int>(kCatalogueCapacity);

// What the document announces; who reacts to which hint is up to each observer.
enum UpdateHint : int {
  kHintConnected = 1,      // connection or refresh finished
  kHintCatalogueRead = 2,  // catalogue re-read
  kHintDisconnected = 3,
  kHintSelection = 4,  // selection or multi-selection changed
  kHintHover = 5,
  kHintLock = 6,
  kHintRenamed = 7,
  kHintDeleted = 8,     // deleted or joined away
  kHintSorted = 9,      // re-sorted, or a multi-join finished
  kHintMultiMode = 10,  // multi-selection mode switched on or off
  kHintMultiJoinOn = 11,
  kHintMultiJoinOff = 12,
};

// The main window as the document needs it.
class CDocumentHost {
 public:
  virtual ~CDocumentHost() = default;
  // Relays a notification to the remote controller (codes of RemoteNotify).
  virtual void RemoteNotify(int code, std::intptr_t value) = 0;
  // Owner of the document's dialogs and message boxes.
  virtual QWidget* DialogOwner() = 0;
};

// A view or a bar that hears the document's hints.
class CDocObserver {
 public:
  virtual ~CDocObserver() = default;
  virtual void OnDocUpdate(int hint, std::intptr_t value) = 0;
};

// The multi-file windows as the multi-selection talks to them.
class CMultiReceiveTarget {
 public:
  virtual ~CMultiReceiveTarget() = default;
  virtual bool OfferTitle(const std::string& title, std::uint32_t size_kib,
                          std::uint32_t duration) = 0;
  virtual void RemoveTitle(const std::string& title) = 0;
  virtual void CloseWindow() = 0;
  virtual void SetBulkAdd(bool bulk) = 0;
  virtual void ResetLastAnswer() = 0;
};
class CMultiJoinTarget {
 public:
  virtual ~CMultiJoinTarget() = default;
  virtual bool OfferRecord(const CatalogueEntry& record) = 0;
  virtual void RemoveTitle(const std::string& title) = 0;
};

struct DocumentSettings {
  QString cur_dir;   // "CurDir"
  QString app_path;  // "AppPath"
  int convert = 0;
  int convert_play = 0;
  int rec_time = 0;
  int bitrate = -1;
  int input_port = -1;
  int reso = -1;
  int sort_mode = 0;
  int sort_ascend = 1;
  int auto_close = 0;
};

class CTaviCtrlDoc final {
 public:
  CTaviCtrlDoc();   // loads the settings
  ~CTaviCtrlDoc();  // disconnects when still connected, then saves the settings
  CTaviCtrlDoc(const CTaviCtrlDoc&) = delete;
  CTaviCtrlDoc& operator=(const CTaviCtrlDoc&) = delete;

  void SetHost(CDocumentHost* host) { m_host = host; }
  CDocumentHost* Host() const { return m_host; }
  // Observers hear hints in the order they were added: the views, then the DATA bar and the
  // free-space bar.
  void AddObserver(CDocObserver* observer);
  void RemoveObserver(CDocObserver* observer);

  // --- Connection (true on success) ---
  bool ConnectRecorder();
  bool Refresh();
  bool ReloadCatalogue();
  bool DisconnectRecorder();
  // The close-document step at exit.
  void CloseDocument();
  bool IsConnected() const { return m_connected; }
  CRecorderLink& Link() { return m_link; }
  bool IsLinkOpen() const { return m_link.IsConnected(); }

  // --- Queries ---
  int GetCount() const { return m_count; }
  int GetMaxFiles() const { return m_maxFiles; }
  int GetGeneration() const { return m_link.IsConnected() ? m_generation : -1; }
  bool GetRecord(int index, CatalogueEntry& out) const;
  // The record at index, or nullptr.
  const CatalogueEntry* Record(int index) const;
  CatalogueEntry* Catalogue() { return m_catalogue.data(); }
  int FindByTitle(const std::string& title) const;
  int GetSelection() const { return m_selection; }
  int GetHover() const { return m_hover; }
  bool IsMultiMode() const { return m_multiMode; }
  bool IsBusy() const { return m_busy; }
  // Asks the recorder each time; 0 while the link is closed or when the question fails.
  int GetFreeSpace();
  void GetDateRange(std::uint32_t& min, std::uint32_t& max) const;
  int TitlesInDateRange(std::uint32_t from, std::uint32_t to, std::vector<std::string>& out) const;
  int TitlesWithChannel(int kind, int number, std::vector<std::string>& out) const;
  int TitlesContaining(const std::string& text, std::vector<std::string>& out) const;
  static int CombineTitleLists(const std::vector<std::string>& first,
                               const std::vector<std::string>& second, bool all,
                               std::vector<std::string>& out);

  // --- Selection ---
  bool Select(int index);
  bool SetHover(int index);
  bool MoveCurrent(int index, bool notify);

  // --- Multi-selection (op 0 toggle, 1 add, 2 remove) ---
  bool MultiToggle(int index, int op);
  bool MultiToggleTitle(const std::string& title, int op);
  bool MultiRemoveTitle(const std::string& title);
  void GetMultiIndices(std::vector<int>& out) const;
  bool IsMultiSelected(int index) const;
  void MultiSelectAll();
  // Entering and leaving the mode for a multi-file window (the windows' own flows call these).
  void SetMultiReceiveWindow(CMultiReceiveTarget* window);
  void SetMultiJoinWindow(CMultiJoinTarget* window);
  void SetMultiMode(bool on);

  // --- Activity (the playback and recording flows set it) ---
  void SetBusy(bool busy) { m_busy = busy; }
  int PlayMode() const { return m_playMode; }
  void SetPlayMode(int mode) { m_playMode = mode; }

  // --- Sorting ---
  bool SortBy(int column, bool ascending);

  // --- Thumbnails ---
  ThumbnailEntry* ThumbnailFor(int index);
  const ThumbnailEntry* ThumbnailAt(int slot) const;
  ThumbnailEntry* Thumbnails() { return m_thumbnails.data(); }
  int FindThumbnail(const std::string& title) const;
  bool FetchThumbnail(const std::string& title);
  bool StoreThumbnail(const std::string& title, const DibImage& picture);
  void RemoveThumbnailOf(int index);
  void PruneThumbnails();
  void FetchAllThumbnails();

  // --- Remote controller ---
  void PushCurrentToRemote(int index);

  // --- Update ---
  void UpdateAll(int hint, std::intptr_t value = 0);

  // --- Settings ---
  void LoadSettings();
  void SaveSettings();
  DocumentSettings& Settings() { return m_settings; }
  const DocumentSettings& Settings() const { return m_settings; }

 private:
  void Reset();
  int UsedThumbnails() const;
  int FirstFreeThumbnail() const;

  CRecorderLink m_link;
  bool m_connected = false;
  int m_generation = 0;
  std::array<CatalogueEntry, kCatalogueCapacity> m_catalogue;
  int m_count = 0;
  int m_maxFiles = 100;
  int m_selection = -1;
  int m_hover = -1;
  bool m_multiMode = false;
  std::vector<std::string> m_multiTitles;
  int m_lastToggled = -1;
  DocumentSettings m_settings;
  std::string m_lastRecordName;
  bool m_busy = false;
  bool m_catalogueChanged = false;
  int m_playMode = 7;
  int m_speed = 1;
  std::array<ThumbnailEntry, kCatalogueCapacity> m_thumbnails;
  bool m_remoteWasOpen = false;
  CMultiReceiveTarget* m_multiReceiveWindow = nullptr;
  CMultiJoinTarget* m_multiJoinWindow = nullptr;
  CDocumentHost* m_host = nullptr;
  std::vector<CDocObserver*> m_observers;
};
