#pragma once
// The recording editor ("File Edit"): one recording that stays on the recorder. The recorder
// plays it on its own output while the editor steers it and follows its position with a slider;
// the markers of the recording show in the marker bar with a picture each, fetched by the
// thumbnail worker; the user adds and deletes markers, and truncates, splits, deletes a range,
// moves a range or splits at all markers (CEditOperations). Modal; the document reads
// Result() when it has closed.
//
// The editor's source files: record_edit_dlg.cpp (opening, markers, worker, buttons, playback),
// record_edit_dlg_bar.cpp (the bar's mouse, timers and context menu) and
// record_edit_dlg_ops.cpp (the edit operations with their questions and messages).
//
// The worker and the playback never run together, and while the worker runs the dialog does not
// use the link: every operation that needs the link stops the worker first.

#include <QDialog>
#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>
#include <memory>
#include <string>

#include "edit_button_rules.h"
#include "edit_operations.h"
#include "marker_slots.h"
#include "marker_table.h"
#include "message_box.h"
#include "thumbnail_worker.h"

class CatalogueEntry;
class CMarkerBar;
class CRecorderFiles;
class CRecorderLink;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollBar;
class QSlider;

// What the document learns when the editor has closed.
enum class EditResult : int {
  kNone = 0,  // nothing to report
  kTruncated = 1,
  kSplit = 2,     // one new recording
  kSplitAll = 3,  // several new recordings, or pieces of them
};

// The editor's buttons.
enum class EditButton : int {
  kPlay,
  kStop,
  kRewind,
  kFastForward,
  kPause,
  kSlow,
  kMarker,  // a marker where playback stands
  kDeleteMarker,
  kPlaceMarkers,
  kDeleteAllMarkers,
  kTruncate,
  kSplit,
  kDeleteRange,
  kSplitAll,
  kClose,
};

// The play modes of the recorder as the editor drives it.
enum class EditPlayMode : int {
  kPlay = 1,
  kSlow = 2,
  kFastForward = 3,
  kRewind = 4,
  kPause = 5,
  kStopped = 6,
};

class CRecordEditDlg final : public QDialog {
  Q_OBJECT

 public:
  // The link, the catalogue with `count` recordings and the index of the one to edit; they
  // must stay while the dialog exists.
  CRecordEditDlg(CRecorderLink* link, int count, const CatalogueEntry* catalogue, int index,
                 QWidget* parent = nullptr);
  ~CRecordEditDlg() override;
  CRecordEditDlg(const CRecordEditDlg&) = delete;
  CRecordEditDlg& operator=(const CRecordEditDlg&) = delete;

  // Closes at once (rejected) when an input is missing.
  int exec() override;
  // What exec does before it runs the dialog: false when an input is missing. For a caller that
  // shows the dialog itself.
  bool Open();

  EditResult Result() const { return m_result; }
  // After a split at all markers: the pieces' base name, and the picture of the marker at which
  // a piece ("base-NNN") starts, or null.
  const std::string& SplitBase() const { return m_splitBase; }
  const DibImage* PictureForPiece(const std::string& title) const;

  // The editor's state as its window shows it.
  EditButtonMode ButtonMode() const { return m_buttonMode; }
  bool IsPlaying() const { return m_playing; }
  EditPlayMode PlayMode() const { return m_playMode; }
  int Speed() const { return m_speed; }
  bool IsWorkerRunning() const { return m_worker != nullptr; }
  int Length() const { return m_length; }
  const MarkerTable& Markers() const { return m_markers; }
  const MarkerSlots& Slots() const { return m_slots; }
  CMarkerBar* Bar() const { return m_bar; }
  QScrollBar* BarScroll() const { return m_barScroll; }
  QSlider* Slider() const { return m_slider; }
  QLineEdit* TimeText() const { return m_timeText; }
  QAbstractButton* Button(EditButton button) const;

  // The bar's context menu at a point of the bar (null: none there); its items run the
  // editor's commands.
  std::unique_ptr<QMenu> BarMenu(const QPoint& bar_point);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

 private:
  // record_edit_dlg.cpp
  void BuildControls();
  void SetupSlider();
  void ShowTime(int seconds);
  // Re-reads the markers (or writes the editor's table first), rebuilds the bar and starts the
  // worker for the markers without a picture. False when the exchange failed.
  bool RefreshMarkers(bool write);
  void UpdateScrollBar(int limit, int previous);
  void StartWorker();
  void PauseWorker();
  void ResumeWorker();
  void StopWorker();
  void OnWorkerFinished(int generation);
  void SetButtonMode(EditButtonMode mode);
  void RefreshButtons();
  EditButtons CurrentButtons() const;
  void OnPlay();
  void OnStop();
  // Fast forward, rewind and slow.
  void SendSpeedKey(EditPlayMode mode, int most,
                    std::int32_t (CRecorderFiles::*key)(std::uint16_t));
  void OnPause();
  void OnSetMarker();
  void OnSliderPressed();
  void OnSliderReleased();
  void OnPlayTimer();
  void OnDeleteMarker();
  void OnDeleteAllMarkers();
  void OnPlaceMarkers();
  void OnClose();
  // Ends a playback and the worker before the dialog goes.
  void EndActivity();
  void ShowMarkerReadError();
  int SelectedSeconds(int which) const;  // 0: selection start, 1: end

  // record_edit_dlg_bar.cpp
  void OnBarLeftDown(const QPoint& p);
  void OnBarMove(const QPoint& p);
  void OnBarLeftUp();
  void OnBarRightDown(const QPoint& p);
  void OnDragTimer(bool selecting);
  void ScrollBarTo(int offset);

  // record_edit_dlg_ops.cpp
  // Asks with the worker held; Yes stops it, No lets it go on.
  bool Confirm(const QString& text, const QString& caption, MessageIcon icon,
               MessageButtons buttons = MessageButtons::kYesNo);
  // Truncate at the selected marker, or split there; the editor then closes.
  void CutAtSelectedMarker(bool split);
  void OnDeleteRange();
  void OnMoveRange(int target);
  void OnSplitAll();

  CRecorderLink* m_link;
  int m_count;
  const CatalogueEntry* m_catalogue;
  int m_index;
  std::string m_title;  // CP932
  int m_length = 0;     // seconds
  EditResult m_result = EditResult::kNone;
  std::string m_splitBase;

  MarkerTable m_markers;
  MarkerSlots m_slots;
  std::unique_ptr<CEditOperations> m_operations;

  std::unique_ptr<CThumbnailWorker> m_worker;
  int m_workerGeneration = 0;

  EditButtonMode m_buttonMode = EditButtonMode::kAllOff;
  bool m_playing = false;
  EditPlayMode m_playMode = EditPlayMode::kStopped;
  int m_speed = 1;
  bool m_sliderDragging = false;
  QTimer m_playTimer;  // timer 501
  // Since the last stop key: a stop that overtook the play command is sent again.
  QElapsedTimer m_sinceStop;

  // The bar's drags.
  int m_anchor = -1;
  bool m_moveDrag = false;
  QPoint m_pointer;
  QTimer m_selectTimer;  // timer 500
  QTimer m_moveTimer;    // timer 502

  QLabel* m_titleText = nullptr;
  QSlider* m_slider = nullptr;
  QLineEdit* m_timeText = nullptr;  // control 1109
  CMarkerBar* m_bar = nullptr;
  QScrollBar* m_barScroll = nullptr;
  QAbstractButton* m_buttons[static_cast<int>(EditButton::kClose) + 1] = {};
};
