#pragma once
// The program's one document: the recorder as the controller sees it. It owns the device link,
// the catalogue in display order, the selection and the multi-selection, the thumbnail cache,
// the recorder's activity and the user's settings, and announces every change through
// UpdateAll(hint) to the views first and then to the two dialog bars. It reaches the main
// window only through its host (CDocumentHost): dialog owner, remote controller.
//
// Each family of operations has its own source file:
//   tavi_ctrl_doc.cpp             creation, connection, queries, selection, sorting, the remote
//                                 controller's current recording, updates, settings
//   tavi_ctrl_doc_multi.cpp       multi-selection and the multi-file windows' lookups
//   tavi_ctrl_doc_thumbnails.cpp  the thumbnail cache
//   tavi_ctrl_doc_operations.cpp  lock, rename, delete, copy and join of recordings on the
//                                 recorder
//   tavi_ctrl_doc_activity.cpp    playback, recording, pass-through and reservations
//   tavi_ctrl_doc_edit.cpp        the recording editor
//   tavi_ctrl_doc_convert.cpp     the conversion commands and the directory settings
//   tavi_ctrl_doc_multi_join.cpp  the multi-file join window and its joins
//   tavi_ctrl_doc_multi_transfer.cpp  the multi-file receive and send
// Another family of operations takes a file of its own, tavi_ctrl_doc_<family>.cpp, and a block
// of its own in the class below.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue_entry.h"
#include "document_host.h"
#include "document_settings.h"
#include "local_clock.h"
#include "recorder_link.h"
#include "thumbnail_entry.h"
#include "transfer_item.h"
#include "update_hint.h"

// Entries of the catalogue and thumbnail tables.
inline constexpr int kCatalogueSize = static_cast<int>(kCatalogueCapacity);

// What a tick of a recording in multi-selection mode does.
enum class MultiOp : int {
  kToggle = 0,  // ticked: untick it; not ticked: offer it to the open window
  kAdd = 1,     // offer it to the open window unless it is ticked
  kRemove = 2,  // untick it if it is ticked
};

// How a multi-file window's end reaches the document.
enum class MultiWindowEnd : int {
  kClose = 1,   // the document asks the open window to close; its closing notice follows
  kClosed = 2,  // the window's closing notice: it has gone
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
  // Closes the window; its closing notice reaches the document before this returns.
  virtual void CloseWindow() = 0;
  // Brings the window forward with the focus.
  virtual void Activate() = 0;
};

class CTaviCtrlDoc final {
 public:
  CTaviCtrlDoc();   // loads the settings
  ~CTaviCtrlDoc();  // disconnects when still connected, then saves the settings
  CTaviCtrlDoc(const CTaviCtrlDoc&) = delete;
  CTaviCtrlDoc& operator=(const CTaviCtrlDoc&) = delete;

  void SetHost(CDocumentHost* host) { m_host = host; }
  CDocumentHost* Host() const { return m_host; }
  // The window the document's dialogs and message boxes belong to (none without a host).
  QWidget* DialogOwner() const;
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
  // True when a dropped file may be sent: connected, the recorder neither playing nor recording
  // for the controller (a transfer must not start beside that worker), no multi-file window.
  bool AcceptsDrop() const { return m_connected && !m_busy && !m_multiMode; }
  // Asks the recorder each time; 0 while the link is closed or when the question fails.
  int GetFreeSpace();

  // --- Selection ---
  bool Select(int index);
  bool SetHover(int index);
  bool MoveCurrent(int index, bool notify);

  // --- Multi-selection (tavi_ctrl_doc_multi.cpp) ---
  bool MultiToggle(int index, MultiOp op);
  bool MultiToggleTitle(const std::string& title, MultiOp op);
  bool MultiRemoveTitle(const std::string& title);
  void GetMultiIndices(std::vector<int>& out) const;
  bool IsMultiSelected(int index) const;
  void MultiSelectAll();
  // Entering and leaving the mode for a multi-file window.
  void SetMultiReceiveWindow(CMultiReceiveTarget* window);
  void SetMultiJoinWindow(CMultiJoinTarget* window);
  void SetMultiMode(bool on);
  // A multi-file window opens: the remote controller is ended, and whether it ran is kept.
  void SuspendRemoteForMultiWindow();
  // The multi-file window has gone: the remote controller starts again if it ran.
  void ResumeRemoteAfterMultiWindow();
  // Lookups of the multi-file windows' searches.
  void GetDateRange(std::uint32_t& min, std::uint32_t& max) const;
  int TitlesInDateRange(std::uint32_t from, std::uint32_t to, std::vector<std::string>& out) const;
  int TitlesWithChannel(int kind, int number, std::vector<std::string>& out) const;
  int TitlesContaining(const std::string& text, std::vector<std::string>& out) const;
  static int CombineTitleLists(const std::vector<std::string>& first,
                               const std::vector<std::string>& second, bool all,
                               std::vector<std::string>& out);

  // --- Activity (the recorder plays back or records for the controller) ---
  void SetBusy(bool busy) { m_busy = busy; }
  int PlayMode() const { return m_playMode; }
  void SetPlayMode(int mode) { m_playMode = mode; }

  // --- Multi-file receive and send (tavi_ctrl_doc_multi_transfer.cpp) ---
  // Command 32829: multi-selection mode on and the multi-file receive window open (or brought
  // forward); the remote controller is closed until the window goes. False while the link is
  // closed.
  bool StartMultiReceive();
  // The receive window's confirmation: the window closes, the conversion questions are settled
  // (answers for all files when there are several), the transfers run and the failed files are
  // listed. Nothing happens without an open window.
  bool ReceiveMultiple(std::vector<TransferItem> items);
  // 1: asks the window to close. 2: the window's notice that it has gone: it is forgotten,
  // multi-selection mode ends and the remote controller runs again if it ran.
  bool EndMultiReceive(int how);
  // The open multi-file receive window, or nullptr.
  QWidget* MultiReceiveWindow() const { return m_multiReceiveDialog.data(); }
  // Command 32805: the multi-file send dialog, the transfers, the catalogue re-read with the new
  // recordings' pictures, the selection and the failed files listed.
  bool SendMultiple();

  // --- Playback, recording, pass-through and reservations (tavi_ctrl_doc_activity.cpp) ---
  // Every operation fails without effect while the link is closed.
  // The remote controller's play-from, seek and keys (DocCommand 3, 11 and 2).
  void RemoteCommand(DocCommand command, int value);
  // A key code of the remote controller (RemoteKey values; 3 and unknown codes do nothing).
  bool RecorderKey(int code);
  // Plays the selected recording from `position` seconds (from the start when that is not
  // before its end); while busy, back to normal play.
  bool PlaySelected(int position);
  bool SeekPlayback(int position);
  // Stops the recorder in every case; ends the playback or recording, re-reading the catalogue
  // after a recording.
  void StopPlayback();
  bool SpeedKey(RemoteKey key);
  bool ModeKey(RemoteKey key);
  bool SelectNext();
  bool SelectPrevious();
  // The recording dialog, the name check and the start of a recording.
  bool StartRecording();
  // Command 32782.
  bool StartPassThrough();
  // Command 32803: the recorder's reservation list through the reservation list dialog.
  bool EditReservations();
  int Speed() const { return m_speed; }
  bool IsCatalogueChanged() const { return m_catalogueChanged; }
  const std::string& LastRecordName() const { return m_lastRecordName; }
  // The local copy of the recorder's reservation list, in the user's application data folder.
  static QString ReservationFilePath();
  // "Now" for the recording dialog's proposed name and the reservation dialogs; the clock must
  // outlive the document.
  void SetClock(const LocalClock& clock) { m_clock = &clock; }

  // --- Sorting ---
  bool SortBy(int column, bool ascending);

  // --- Thumbnails (tavi_ctrl_doc_thumbnails.cpp) ---
  ThumbnailEntry* ThumbnailFor(int index);
  const ThumbnailEntry* ThumbnailAt(int slot) const;
  ThumbnailEntry* Thumbnails() { return m_thumbnails.data(); }
  int FindThumbnail(const std::string& title) const;
  bool FetchThumbnail(const std::string& title);
  bool StoreThumbnail(const std::string& title, const DibImage& picture);
  void RemoveThumbnailOf(int index);
  void PruneThumbnails();
  void FetchAllThumbnails();

  // --- Operations on recordings (tavi_ctrl_doc_operations.cpp) ---
  // Each asks what it must, changes the recording on the recorder and brings the catalogue, the
  // thumbnails and the selection up to date. `index` kSelectedRecording is the selection. All
  // return false without effect while the link is closed or for an index out of range; a flow
  // the user cancels returns true.
  static constexpr int kSelectedRecording = -1;
  // Command 32780: the recording's lock the other way round.
  bool ToggleLock(int index);
  // Locks or unlocks under the wait cursor; false when the recorder refuses.
  bool SetRecordingLock(bool lock, int index);
  // Command 32779: refuses a locked recording, asks for the new name until it is usable.
  bool RenameRecording(int index);
  // Renames to `new_title` (CP932; as much of it as a rename carries, 31 bytes); false for an
  // empty name, one that exists, or when the recorder refuses.
  bool ApplyRename(const std::string& new_title, int index);
  // Command 32781: refuses a locked recording, asks, deletes.
  bool DeleteRecording(int index);
  // Takes a recording out of the catalogue and the thumbnail cache; the selection stays below
  // the count (none once the catalogue is empty).
  bool RemoveRecord(int index);
  // Command 32808: checks free space and the number of recordings, asks for the copy's name and
  // runs the copy's progress dialog; afterwards the copy is read and selected.
  bool CopyRecording(int index);
  // Command 32809: the join dialog, then `second` joined onto the first and reported.
  bool JoinRecordings(int index);
  // Joins the recording `second` onto the end of `first` under the wait cursor; true when the
  // recorder did it. A second title longer than the 28 bytes the join carries is refused before
  // anything is sent. The catalogue is left as it was.
  bool JoinPair(const std::string& first, const std::string& second);

  // --- Receiving and sending (tavi_ctrl_doc_transfers.cpp) ---
  // Each returns false without effect while the link is closed or when there is no such
  // recording; a flow the user cancels returns true.
  // Command 32774: the recording into a file chosen in the save dialog.
  bool ReceiveSelected(int index);
  // A recording dragged out of a view: the recording titled `title` (CP932) into `path`, an
  // existing file replaced only when the user agrees.
  bool ReceiveToPath(const QString& path, const std::string& title);
  // Command 32775: a .m2t file chosen in the open dialog, sent under a name the user gives.
  bool SendPickedFile();
  // A local .m2t file sent under a name the user gives, `proposed_name` offered first.
  bool SendLocalFile(const QString& path, const QString& proposed_name);
  // How a run of the transfer dialog ended: OK or Cancel, its check box, and its lists.
  struct TransferOutcome {
    bool m_accepted = false;
    bool m_autoClose = false;
    std::vector<TransferItem> m_succeeded;
    std::vector<TransferItem> m_failed;
  };
  // Runs the transfer dialog over `items` with the link, the firmware's abort and "AutoClose";
  // the caller takes the check box back as its flow says.
  TransferOutcome RunTransfers(TransferDirection direction, std::vector<TransferItem> items);
  // The convert flag of every receive item: with "Convert" on, an item converts unless its .mpg
  // file exists and the user declines (asked with the answers for all files when there are two
  // or more items); with "Convert" off, none converts.
  void DecideConversions(std::vector<TransferItem>& items);

  // --- Multi-file join (tavi_ctrl_doc_multi_join.cpp) ---
  // Command 32830: refuses when fewer than two recordings are unlocked; otherwise multi-selection
  // mode with the lock marks on, the remote controller ended (and remembered), and the join
  // window opened, or brought forward when it is open already. False when the link is closed,
  // nothing can be joined or another multi-file window has the mode.
  bool StartMultiJoin();
  // The join window's confirmation with its titles in list order: refuses fewer than two and
  // locked or vanished recordings, asks, joins the second, third … onto the first until one
  // fails, closes the window, re-reads the catalogue, selects the first and reports. True when
  // every join was done, or the user declined.
  bool JoinMultiple(const std::vector<std::string>& titles);
  // kClose: closes the open join window. kClosed (its closing notice): forgets the window,
  // leaves multi-selection mode with the lock marks off and starts the remote controller again
  // when it ran before the window opened.
  void EndMultiJoin(MultiWindowEnd how);
  bool HasMultiJoinWindow() const { return m_multiJoinWindow != nullptr; }

  // --- Editing (tavi_ctrl_doc_edit.cpp) ---
  // Command 32810: the selected recording in the recording editor, with the remote controller
  // closed meanwhile; then the catalogue, thumbnails and selection as the edit left them. False
  // when the link is closed or the document is busy.
  bool EditRecording();

  // --- Conversions and directory settings (tavi_ctrl_doc_convert.cpp) ---
  // Commands 32791 (mode 0: a received .m2t file into .mpg, then the player), 32823 (mode 1:
  // .mpg into the recorder's format) and 32824 (mode 2: an .mpg split into its pieces): the
  // conversion dialog with "CurDir", "AppPath" and "AutoClose", the last taken back afterwards.
  // True when the conversion ran and ended well.
  bool RunConversion(int mode);
  // Command 32777: the directory settings dialog; its four settings are taken on OK (true).
  bool EditDirectories();

  // --- Remote controller ---
  // The recording at index as the remote controller shows it: title, picture, duration.
  void PushCurrentToRemote(int index);

  // --- Update ---
  void UpdateAll(UpdateHint hint);

  // --- Settings ---
  void LoadSettings();
  void SaveSettings();
  DocumentSettings& Settings() { return m_settings; }
  const DocumentSettings& Settings() const { return m_settings; }

 private:
  void Reset();
  int UsedThumbnails() const;
  int FirstFreeThumbnail() const;
  // Removes the used thumbnail entry `slot`; the later used entries move one place forward.
  void EraseThumbnail(int slot);
  void RemoteNotify(const RemoteEvent& event);
  // Operations on recordings: the catalogue index an operation's index names, -1 for none.
  int OperationIndex(int index) const;
  // Fetches the picture of every recording the cache lacks; the index of the last one, 0 if none.
  int FetchMissingThumbnails();
  // The name check of a new recording: true when the name is free or the user agreed to
  // replace the unlocked recording of that name.
  bool CheckRecordName(const std::string& title);
  // Receiving and sending: the refusal of files too large for the system (true: refused and
  // shown); the conversion question for one .mpg file, `remembered` keeping an answer for all
  // files (true: convert); one recording received into `path` with what follows it.
  bool RefuseLargeFile(const CatalogueEntry& record);
  bool AskConversion(const QString& mpg_path, bool several, int& remembered);
  void ReceiveRecord(const CatalogueEntry& record, const QString& path);
  // Waits until the playback's or recording's worker has ended, so that the link is free again.
  void WaitForActivityEnd();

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
  DocumentSettings m_settings;
  bool m_busy = false;
  int m_playMode = 7;
  int m_speed = 1;
  bool m_catalogueChanged = false;
  std::string m_lastRecordName;
  const LocalClock* m_clock = &SystemClock();
  std::array<ThumbnailEntry, kCatalogueCapacity> m_thumbnails;
  bool m_remoteWasOpen = false;
  CMultiReceiveTarget* m_multiReceiveWindow = nullptr;
  QPointer<QWidget> m_multiReceiveDialog;  // the same window as a widget
  CMultiJoinTarget* m_multiJoinWindow = nullptr;
  CDocumentHost* m_host = nullptr;
  std::vector<CDocObserver*> m_observers;
};
