/*
 * This code runs the editor for one recording: playback, the marker bar with its thumbnails, and
 * marker changes written to the recorder. Marker edits change m_markers and then go through
 * RefreshMarkers, which writes or reads the table, matches the slots to it, refills the bar and
 * starts a worker for missing pictures. The worker and playback share one recorder link, so the
 * button mode keeps them apart and StopWorker must come before other use of the link. Results from
 * the worker come back as posted events and are applied on the user-interface thread.
 */
#include "record_edit_dlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app_events.h"
#include "artwork.h"
#include "catalogue_entry.h"
#include "cp932.h"
#include "display_format.h"
#include "marker_bar.h"
#include "marker_place_dlg.h"
#include "recorder_link.h"
#include "resource_ids.h"

namespace {

constexpr int kPlayPollMs = 100;  // timer 501
constexpr int kDragPollMs = 20;   // timers 500 and 502
constexpr int kBarWidth = 420;
constexpr int kBarHeight = 95;
constexpr int kScrollLine = 10;
constexpr int kMaxFastSpeed = 999;
constexpr int kMaxSlowSpeed = 32;
// How long closing waits for a stopped playback to end on the recorder, and how long a stopped
// playback may go on before the stop key is sent again.
constexpr int kPlaybackEndMs = 5000;
constexpr int kStopAgainMs = 1000;

QString Utf8(const char* text) {
  return QString::fromUtf8(text);
}

// A picture the worker decoded, on its way to the user-interface thread.
class CPictureEvent final : public QEvent {
 public:
  CPictureEvent(int generation, const CThumbnailWorker::Job& job, DibImage picture)
      : QEvent(Kind()), m_generation(generation), m_job(job), m_picture(std::move(picture)) {}

  // The event type is registered on the first call and kept, so every caller compares against the
  // same number.
  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }

  int m_generation;
  CThumbnailWorker::Job m_job;
  DibImage m_picture;
};

// m_name serves both as the button's text and as its object name.
struct IconButton {
  EditButton m_id;
  int m_icon;
  const char* m_name;
  const char* m_tooltip;
};

// In the order they stand, each with its icon and tooltip.
const IconButton kIconButtons[] = {
    {EditButton::kPlay, res::kIconPlay, "再生", "再生"},
    {EditButton::kStop, res::kIconStop, "停止", "停止"},
    {EditButton::kRewind, res::kIconRewind, "巻戻し", "巻戻し"},
    {EditButton::kFastForward, res::kIconFastForward, "早送り", "早送り"},
    {EditButton::kPause, res::kIconPause, "ﾌﾘｰｽﾞ", "一時停止"},
    {EditButton::kSlow, res::kIconSlow, "ｽﾛｰ", "ｽﾛｰ"},
    {EditButton::kMarker, res::kIconMarker, "ﾏｰｶｰ", "ﾏｰｶｰ ｾｯﾄ"},
};

struct TextButton {
  EditButton m_id;
  const char* m_text;
};

const TextButton kTextButtons[] = {
    {EditButton::kDeleteMarker, "ﾏｰｶｰ削除"},
    {EditButton::kPlaceMarkers, "ﾏｰｶｰ位置設定"},
    {EditButton::kDeleteAllMarkers, "ﾏｰｶｰ 全削除"},
    {EditButton::kTruncate, "切詰"},
    {EditButton::kSplit, "分割"},
    {EditButton::kDeleteRange, "指定範囲削除"},
    {EditButton::kSplitAll, "ﾏｰｶｰ位置全分割"},
    {EditButton::kClose, "閉じる"},
};

}  // namespace

// Only builds the window; the recorder is first contacted in Open. The link is not owned and must
// outlive the dialog, because the destructor still uses it.
CRecordEditDlg::CRecordEditDlg(CRecorderLink* link, int count, const CatalogueEntry* catalogue,
                               int index, QWidget* parent)
    : QDialog(parent), m_link(link), m_count(count), m_catalogue(catalogue), m_index(index) {
  RegisterAppMessages();
  setObjectName(QStringLiteral("CRecordEditDlg"));
  setWindowTitle(QStringLiteral("File Edit"));
  BuildControls();
  m_playTimer.setInterval(kPlayPollMs);
  connect(&m_playTimer, &QTimer::timeout, this, &CRecordEditDlg::OnPlayTimer);
  m_selectTimer.setInterval(kDragPollMs);
  // Both drag timers end in OnDragTimer; the flag is true for the selection timer and false for
  // the move timer.
  connect(&m_selectTimer, &QTimer::timeout, this, [this] { OnDragTimer(true); });
  m_moveTimer.setInterval(kDragPollMs);
  connect(&m_moveTimer, &QTimer::timeout, this, [this] { OnDragTimer(false); });
}

// OnClose leaves through accept, which does not call EndActivity, so it is done here at the
// latest. The worker's callbacks hold this pointer and must have ended before the members go.
CRecordEditDlg::~CRecordEditDlg() {
  EndActivity();
}

void CRecordEditDlg::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  m_titleText = new QLabel(this);
  m_titleText->setObjectName(QStringLiteral("title"));
  layout->addWidget(m_titleText);

  auto* position = new QHBoxLayout;
  m_slider = new QSlider(Qt::Horizontal, this);
  m_slider->setObjectName(QStringLiteral("position"));
  m_slider->setTickPosition(QSlider::TicksBelow);
  m_timeText = new QLineEdit(QStringLiteral("--:--:--"), this);
  m_timeText->setObjectName(QStringLiteral("1109"));
  m_timeText->setReadOnly(true);
  m_timeText->setFixedWidth(80);
  position->addWidget(m_slider, 1);
  position->addWidget(m_timeText);
  layout->addLayout(position);
  // Hooked to the value and not to the mouse, so the time text also follows when the play timer
  // moves the slider.
  connect(m_slider, &QSlider::valueChanged, this, [this](int value) { ShowTime(value); });
  connect(m_slider, &QSlider::sliderPressed, this, &CRecordEditDlg::OnSliderPressed);
  connect(m_slider, &QSlider::sliderReleased, this, &CRecordEditDlg::OnSliderReleased);

  auto* transport = new QHBoxLayout;
  for (const IconButton& b : kIconButtons) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromUtf8(b.m_name));
    button->setText(QString::fromUtf8(b.m_name));
    button->setToolTip(QString::fromUtf8(b.m_tooltip));
    button->setIcon(ArtworkIcon(b.m_icon));
    button->setIconSize(QSize(kToolbarIconSize, kToolbarIconSize));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    transport->addWidget(button);
    // Button() looks buttons up by enum value, so each EditButton must stand in one of the two
    // tables, or RefreshButtons would use a null pointer.
    m_buttons[static_cast<int>(b.m_id)] = button;
  }
  transport->addStretch();
  layout->addLayout(transport);

  m_bar = new CMarkerBar(this);
  m_bar->setFixedSize(kBarWidth, kBarHeight);
  // The bar itself handles painting only; the editor sees its mouse events through this filter.
  m_bar->installEventFilter(this);
  m_bar->setMouseTracking(false);
  layout->addWidget(m_bar);
  m_barScroll = new QScrollBar(Qt::Horizontal, this);
  m_barScroll->setObjectName(QStringLiteral("barScroll"));
  m_barScroll->setFixedWidth(kBarWidth);
  m_barScroll->setSingleStep(kScrollLine);
  // A page is 80 percent of the width, 336 of 420 pixels, so part of the old view stays visible.
  m_barScroll->setPageStep(kBarWidth * 8 / 10);
  m_barScroll->hide();
  layout->addWidget(m_barScroll);
  connect(m_barScroll, &QScrollBar::valueChanged, m_bar, &CMarkerBar::SetScroll);

  auto* edits = new QHBoxLayout;
  for (const TextButton& b : kTextButtons) {
    auto* button = new QPushButton(QString::fromUtf8(b.m_text), this);
    button->setObjectName(QString::fromUtf8(b.m_text));
    // Push buttons in a dialog are auto-default, so otherwise the Enter key could set off one of
    // these edits.
    button->setAutoDefault(false);
    edits->addWidget(button);
    m_buttons[static_cast<int>(b.m_id)] = button;
  }
  layout->addLayout(edits);
  // The window follows the layout's size, so it grows and shrinks as the scroll bar is shown or
  // hidden.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  const auto on = [this](EditButton id, void (CRecordEditDlg::*handler)()) {
    connect(Button(id), &QAbstractButton::clicked, this, handler);
  };
  on(EditButton::kPlay, &CRecordEditDlg::OnPlay);
  on(EditButton::kStop, &CRecordEditDlg::OnStop);
  // The three speed buttons differ only in mode, top speed and the link's method, which is passed
  // as a member pointer.
  const auto speed = [this](EditButton id, EditPlayMode mode, int most,
                            std::int32_t (CRecorderFiles::*key)(std::uint16_t)) {
    connect(Button(id), &QAbstractButton::clicked, this,
            [this, mode, most, key] { SendSpeedKey(mode, most, key); });
  };
  speed(EditButton::kRewind, EditPlayMode::kRewind, kMaxFastSpeed, &CRecorderFiles::Rewind);
  speed(EditButton::kFastForward, EditPlayMode::kFastForward, kMaxFastSpeed,
        &CRecorderFiles::FastForward);
  speed(EditButton::kSlow, EditPlayMode::kSlow, kMaxSlowSpeed, &CRecorderFiles::Slow);
  on(EditButton::kPause, &CRecordEditDlg::OnPause);
  on(EditButton::kMarker, &CRecordEditDlg::OnSetMarker);
  on(EditButton::kDeleteMarker, &CRecordEditDlg::OnDeleteMarker);
  on(EditButton::kPlaceMarkers, &CRecordEditDlg::OnPlaceMarkers);
  on(EditButton::kDeleteAllMarkers, &CRecordEditDlg::OnDeleteAllMarkers);
  connect(Button(EditButton::kTruncate), &QAbstractButton::clicked, this,
          [this] { CutAtSelectedMarker(false); });
  connect(Button(EditButton::kSplit), &QAbstractButton::clicked, this,
          [this] { CutAtSelectedMarker(true); });
  on(EditButton::kDeleteRange, &CRecordEditDlg::OnDeleteRange);
  on(EditButton::kSplitAll, &CRecordEditDlg::OnSplitAll);
  on(EditButton::kClose, &CRecordEditDlg::OnClose);
}

QAbstractButton* CRecordEditDlg::Button(EditButton button) const {
  return m_buttons[static_cast<int>(button)];
}

int CRecordEditDlg::exec() {
  if (!Open()) {
    setResult(QDialog::Rejected);
    return QDialog::Rejected;
  }
  return QDialog::exec();
}

// Fails only when there is no valid recording to edit. If the markers cannot be read, a message is
// shown and the editor still opens, so playback remains possible.
bool CRecordEditDlg::Open() {
  if (m_link == nullptr || m_catalogue == nullptr || m_index < 0 || m_index >= m_count) {
    return false;
  }
  const CatalogueEntry& entry = m_catalogue[m_index];
  m_title = entry.m_title;
  // The duration is unsigned and is capped at the largest int, so the length cannot become
  // negative.
  m_length = static_cast<int>(std::min<std::uint32_t>(entry.m_duration, 0x7FFFFFFF));
  m_operations = std::make_unique<CEditOperations>(*m_link, m_title, m_markers, m_slots);
  m_bar->CreateResources();
  SetupSlider();
  SetButtonMode(EditButtonMode::kAllOff);
  m_titleText->setText(QString::fromStdString(Cp932ToUtf8(m_title)));
  if (!RefreshMarkers(false)) {
    ShowMarkerReadError();
  }
  // RefreshMarkers may have started a worker and set its mode already; idle is set only if nothing
  // else has replaced the opening mode.
  if (m_buttonMode == EditButtonMode::kAllOff) SetButtonMode(EditButtonMode::kIdle);
  return true;
}

void CRecordEditDlg::SetupSlider() {
  // Signals are blocked while range and value change, which is why ShowTime is called by hand at
  // the end.
  const QSignalBlocker block(m_slider);
  m_slider->setRange(0, m_length);
  // Up to 60 s there is a tick each second, up to 3659 s each minute (3659 / 60 = 60), and from
  // 3660 s each hour.
  m_slider->setTickInterval(m_length <= 60 ? 1 : m_length / 60 < 61 ? 60 : 3600);
  m_slider->setSingleStep(1);
  // At least 1, since a recording under 10 s would otherwise get a page step of 0.
  m_slider->setPageStep(std::max(1, m_length / 10));
  m_slider->setValue(0);
  ShowTime(0);
}

void CRecordEditDlg::ShowTime(int seconds) {
  m_timeText->setText(seconds < 0 ? QStringLiteral("--:--:--")
                                  : QString::fromStdString(FormatMarkerTime(seconds)));
}

void CRecordEditDlg::ShowMarkerReadError() {
  ShowMessageBox(this, Utf8("マーカー情報の取得に失敗しました。"), Utf8("ﾏｰｶｰ取得 ｴﾗｰ"),
                 MessageIcon::kStop);
}

// Takes 0 for the start of the selection and any other value for its end; gives -1 when there is
// no such cell.
int CRecordEditDlg::SelectedSeconds(int which) const {
  const int index = which == 0 ? m_bar->SelectionStart() : m_bar->SelectionEnd();
  return index >= 0 && index < m_bar->Count() ? m_bar->GetCell(index).m_seconds : -1;
}

// ---------------------------------------------------------------------------------------------
// Markers

bool CRecordEditDlg::RefreshMarkers(bool write) {
  // Nobody else may use the link meanwhile.
  StopWorker();
  if (m_link == nullptr) return false;
  if (write) {
    const MarkerBlock block = m_markers.ToBlock();
    // A failed write returns before the bar or the slots are touched. The callers then put the
    // earlier table back, so that it matches what is still on display.
    if (m_link->WriteMarkers(m_title, block.m_bytes.data(), kMarkerBlockSize) != 0) return false;
  } else {
    MarkerBlock block;
    if (m_link->ReadMarkers(m_title, block.m_bytes.data()) != 0) return false;
    // The table is replaced only after the read has succeeded.
    m_markers = MarkerTable::FromBlock(block);
  }
  const int previous_scroll = m_barScroll->value();
  // The selection is remembered as a time and not as an index, because indices shift when cells
  // come or go.
  const int selected_seconds = SelectedSeconds(0);
  // Cleared before Reconcile, so that no cell points at the picture of a slot that is being freed.
  m_bar->Clear();
  m_slots.Reconcile(m_markers);
  int limit = 0;
  for (int slot : m_slots.UsedInTimeOrder()) {
    // The cell gets a pointer to the slot's picture, even if that is still empty. When the
    // thumbnail arrives in the slot, a repaint is enough and the cell need not be inserted again.
    limit = m_bar->Insert(MarkerCell{m_slots[slot].m_seconds, &m_slots[slot].m_picture});
  }
  UpdateScrollBar(limit, previous_scroll);
  // The cell that was selected, or the nearest one before it.
  for (int t = selected_seconds; t >= 0; --t) {
    // If the marker at 30 was deleted and others stand at 0, 10 and 50, the search goes down from
    // 30 and selects 10. With nothing selected before, the loop does not run.
    const int cell = m_bar->FindByTime(t);
    if (cell >= 0) {
      m_bar->SetSelection(cell);
      break;
    }
  }
  m_bar->update();
  StartWorker();
  // StartWorker sets a button mode only if it has work, so the buttons are brought up to date here
  // for the other case.
  RefreshButtons();
  return true;
}

// Going from nine cells to eight in a 420 pixel bar lowers the limit from 715 to 590, so a scroll
// of 700 becomes 590. The blocked signal would have told the bar, so SetScroll is called directly.
void CRecordEditDlg::UpdateScrollBar(int limit, int previous) {
  const QSignalBlocker block(m_barScroll);
  const int position = std::min(previous, limit);
  m_barScroll->setRange(0, limit);
  m_barScroll->setPageStep(std::max(1, m_bar->width() * 8 / 10));
  m_barScroll->setValue(position);
  m_barScroll->setVisible(limit > 0);
  m_bar->SetScroll(position);
}

// ---------------------------------------------------------------------------------------------
// The thumbnail worker

void CRecordEditDlg::StartWorker() {
  std::vector<CThumbnailWorker::Job> jobs;
  for (int slot : m_slots.WithoutPicture()) {
    jobs.push_back(CThumbnailWorker::Job{slot, m_slots[slot].m_seconds});
  }
  // With no picture missing or no connection there is no worker and the mode stays as it was; the
  // caller must see to it.
  if (jobs.empty() || m_link == nullptr || !m_link->IsConnected()) return;
  // The number tells this worker's finish message from one an earlier worker left in the queue.
  const int generation = ++m_workerGeneration;
  m_worker = std::make_unique<CThumbnailWorker>(
      m_link, m_title, std::move(jobs),
      [this, generation](const CThumbnailWorker::Job& job, DibImage picture) {
        // postEvent may be called from another thread, and the event queue takes ownership of the
        // event. The slots themselves are thus written only on the dialog's own thread.
        QCoreApplication::postEvent(this, new CPictureEvent(generation, job, std::move(picture)));
      },
      [this, generation] { PostAppMessage(this, kWmAppThumbnailsDone, generation, 0); });
  m_worker->Start();
  // Comes after m_worker is set, and stays in force until StopWorker.
  SetButtonMode(EditButtonMode::kWorker);
}

void CRecordEditDlg::PauseWorker() {
  if (m_worker) m_worker->Pause();
}

void CRecordEditDlg::ResumeWorker() {
  if (m_worker) m_worker->Resume();
}

// May be called at any time and does nothing without a worker. The pointer must be reset before
// the mode is set, since SetButtonMode turns idle into worker mode while m_worker exists.
void CRecordEditDlg::StopWorker() {
  if (!m_worker) return;
  m_worker->Stop();
  m_worker.reset();
  // The pictures it delivered land now, before the markers can change under them.
  QCoreApplication::sendPostedEvents(this, CPictureEvent::Kind());
  SetButtonMode(EditButtonMode::kIdle);
}

void CRecordEditDlg::OnWorkerFinished(int generation) {
  // StopWorker delivers only the waiting picture events, so the finish message of a stopped worker
  // can still arrive later. Without this test it would stop the worker that has since taken its
  // place.
  if (!m_worker || generation != m_workerGeneration) return;
  StopWorker();
}

bool CRecordEditDlg::event(QEvent* event) {
  if (event->type() == CPictureEvent::Kind()) {
    auto* picture = static_cast<CPictureEvent*>(event);
    const int slot = picture->m_job.m_slot;
    // The slot may have been freed or given to another time since the job was made. The picture is
    // taken only if the slot still has the job's time and no picture yet; otherwise it is dropped.
    if (slot >= 0 && slot < MarkerSlots::kCount &&
        m_slots[slot].m_seconds == picture->m_job.m_seconds &&
        !m_slots[slot].m_picture.IsPresent()) {
      m_slots[slot].m_picture = std::move(picture->m_picture);
      m_bar->InvalidateCell(m_bar->FindByTime(picture->m_job.m_seconds), true);
    }
    return true;
  }
  if (event->type() == static_cast<QEvent::Type>(kWmAppThumbnailsDone)) {
    OnWorkerFinished(static_cast<int>(static_cast<CAppMessageEvent*>(event)->WParam()));
    return true;
  }
  return QDialog::event(event);
}

// ---------------------------------------------------------------------------------------------
// Buttons

void CRecordEditDlg::SetButtonMode(EditButtonMode mode) {
  // The worker holds the link until it has gone: nothing that needs the link may be enabled.
  if (mode == EditButtonMode::kIdle && m_worker) mode = EditButtonMode::kWorker;
  m_buttonMode = mode;
  RefreshButtons();
}

// Gathers the facts about selection, bar and table; which buttons follow from them is decided in
// EvaluateEditButtons.
EditButtons CRecordEditDlg::CurrentButtons() const {
  EditSelectionState s;
  // A selection index past the last cell does not count as a selected marker.
  s.m_single = m_bar->HasSingle() && m_bar->SelectionStart() < m_bar->Count();
  s.m_singleSeconds = s.m_single ? SelectedSeconds(0) : 0;
  s.m_range = m_bar->HasRange();
  s.m_barEmpty = m_bar->Count() == 0;
  s.m_markerCount = m_markers.Count();
  s.m_recordingCount = m_count;
  return EvaluateEditButtons(m_buttonMode, s);
}

void CRecordEditDlg::RefreshButtons() {
  const EditButtons b = CurrentButtons();
  const auto set = [this](EditButton id, bool on) { Button(id)->setEnabled(on); };
  set(EditButton::kPlay, b.m_play);
  // These six share one flag, as they all act on a running playback.
  for (EditButton id : {EditButton::kStop, EditButton::kRewind, EditButton::kFastForward,
                        EditButton::kPause, EditButton::kSlow, EditButton::kMarker}) {
    set(id, b.m_transport);
  }
  set(EditButton::kTruncate, b.m_truncate);
  set(EditButton::kSplit, b.m_split);
  set(EditButton::kDeleteRange, b.m_deleteRange);
  set(EditButton::kSplitAll, b.m_splitAll);
  set(EditButton::kDeleteMarker, b.m_deleteMarker);
  set(EditButton::kPlaceMarkers, b.m_placeMarkers);
  set(EditButton::kDeleteAllMarkers, b.m_close);
  set(EditButton::kClose, b.m_close);
}

// ---------------------------------------------------------------------------------------------
// Playback

void CRecordEditDlg::OnPlay() {
  if (m_link == nullptr || !m_link->IsConnected()) return;
  // During playback the button means "back to normal speed", so it resumes after a pause or a
  // speed key and does not start a second playback.
  if (m_playing) {
    m_link->Resume();
    m_playMode = EditPlayMode::kPlay;
    return;
  }
  // The worker never runs beside a playback (play is off while it runs).
  if (m_worker) return;
  int start = m_slider->value();
  // With the slider at the very end there is nothing left to play, so playback starts from the
  // beginning.
  if (start >= m_length) start = 0;
  // On failure nothing has changed yet: the mode, the buttons and the timer stay as they were.
  if (m_link->Play(static_cast<std::uint32_t>(start), m_title, 0) != 0) return;
  m_playing = true;
  m_playMode = EditPlayMode::kPlay;
  m_speed = 1;
  SetButtonMode(EditButtonMode::kPlaying);
  m_playTimer.start();
}

void CRecordEditDlg::OnStop() {
  if (m_link == nullptr || !m_link->IsConnected()) return;
  m_link->Stop();
  // Starts the clock by which OnPlayTimer decides to send the stop again.
  m_sinceStop.start();
  if (m_playing) {
    // Only records that a stop was asked for. The recorder may go on for a while, so all buttons
    // stay off and the timer keeps running until the end is seen.
    m_playing = false;
    m_playMode = EditPlayMode::kStopped;
    // The end of the playback comes through timer 501.
    SetButtonMode(EditButtonMode::kAllOff);
  }
}

void CRecordEditDlg::SendSpeedKey(EditPlayMode mode, int most,
                                  std::int32_t (CRecorderFiles::*key)(std::uint16_t)) {
  if (m_link == nullptr || !m_link->IsConnected()) return;
  // Pressed again in the same mode the speed doubles, else it starts at 2.
  m_speed = m_playMode == mode ? std::min(m_speed * 2, most) : 2;
  (m_link->*key)(static_cast<std::uint16_t>(m_speed));
  // Remembered for the next press: fast forward goes 2, 4, 8 up to 512 and then 999, slow stops at
  // 32. Any other key in between changes the mode, so the next press starts at 2 again.
  m_playMode = mode;
}

void CRecordEditDlg::OnPause() {
  if (m_link == nullptr || !m_link->IsConnected()) return;
  m_link->Pause();
  m_playMode = EditPlayMode::kPause;
}

void CRecordEditDlg::OnSetMarker() {
  if (m_link == nullptr || !m_link->IsConnected()) return;
  // The recorder puts it where its playback stands; the editor reads it back after playback.
  m_link->SetMarker();
}

void CRecordEditDlg::OnSliderPressed() {
  if (!m_playing || m_link == nullptr || !m_link->IsConnected()) return;
  m_link->Pause();
  // While this is set, the play timer leaves the slider alone, so it does not jump away under the
  // user's hand.
  m_sliderDragging = true;
}

void CRecordEditDlg::OnSliderReleased() {
  if (!m_sliderDragging) return;
  m_sliderDragging = false;
  if (m_link == nullptr || !m_link->IsConnected()) return;
  int position = m_slider->value();
  // The slider's range includes the length itself, but the last second to seek to is length - 1.
  // Releasing it at the very end therefore goes back to the start.
  if (position < 0 || position > m_length - 1) position = 0;
  m_link->Seek(static_cast<std::uint32_t>(position));
  m_playMode = EditPlayMode::kPlay;
}

void CRecordEditDlg::OnPlayTimer() {
  // A result of -1 means that the playback is still running on the link's own thread.
  if (m_link != nullptr && m_link->WorkerResult() == -1) {
    // The status word is the position plus one.
    if (!m_sliderDragging) {
      // A status word of 43 means second 42; 0, when no position has come yet, is held at 0.
      m_slider->setValue(std::max(0, static_cast<int>(m_link->TransferProgress()) - 1));
    }
    // The link's worker sends the play command on its own thread: a stop pressed at once can
    // reach the recorder first, and the playback then goes on.
    if (!m_playing && m_sinceStop.isValid() && m_sinceStop.elapsed() >= kStopAgainMs &&
        m_link->IsConnected()) {
      m_link->Stop();
      m_sinceStop.start();
    }
    return;
  }
  // The playback has ended.
  m_playing = false;
  m_playMode = EditPlayMode::kStopped;
  m_sliderDragging = false;
  SetButtonMode(EditButtonMode::kAllOff);
  // Stopped before the markers are read, so that no further tick runs this end of playback a
  // second time.
  m_playTimer.stop();
  if (!RefreshMarkers(false)) ShowMarkerReadError();
  m_bar->update();
  // If the refresh started a worker for new markers, SetButtonMode turns this into worker mode.
  SetButtonMode(EditButtonMode::kIdle);
}

// ---------------------------------------------------------------------------------------------
// Marker edits

void CRecordEditDlg::OnDeleteMarker() {
  if (!m_bar->HasSingle()) return;
  const int seconds = SelectedSeconds(0);
  if (seconds < 0) return;
  // A full copy, so a failed write can be undone whatever the edit did to the table.
  const MarkerTable before = m_markers;
  m_markers.RemoveSeconds(seconds);
  // A table the recorder did not take is not the table the bar shows.
  if (!RefreshMarkers(true)) m_markers = before;
}

void CRecordEditDlg::OnDeleteAllMarkers() {
  StopWorker();
  const MarkerTable before = m_markers;
  // The cleared table still holds one marker at 0, so after a successful write the bar shows a
  // single cell.
  m_markers.Clear();
  if (!RefreshMarkers(true)) m_markers = before;
  SetButtonMode(EditButtonMode::kIdle);
}

void CRecordEditDlg::OnPlaceMarkers() {
  // Tested against 120, although the table itself has room for 121 positions; the dialog's
  // arithmetic needs at least one place left.
  if (m_markers.Count() >= kMaxEditorMarkers) {
    ShowMessageBox(this,
                   Utf8("ﾏｰｶｰの設定個数が最大になっていて，これ以上設定できません。\r\n(ﾏｰｶｰは120個"
                        "まで設定できます)\r\n\r\n不必要なﾏｰｶｰを削除してください。"),
                   Utf8("ﾏｰｶｰ最大ｴﾗｰ"), MessageIcon::kStop);
    return;
  }
  CMarkerPlaceDlg place(this);
  place.SetInputs(m_slider->value(), m_length, m_markers.Count());
  const int start = m_bar->SelectionStart();
  const int end = m_bar->SelectionEnd();
  if (start != end && start >= 0 && end >= 1) {
    // A selected range from 30 to 90 opens the dialog on 60 seconds. The range gives only the
    // length; the starting point is still the slider's position.
    place.SetPresetSeconds(SelectedSeconds(1) - SelectedSeconds(0));
  }
  if (place.exec() != QDialog::Accepted) return;
  const MarkerTable before = m_markers;
  // A refusal leaves the table as it was, so only a failed write needs the copy.
  if (!m_markers.AddMarkers(place.Start(), place.Interval(), place.MarkerCount(), m_length)) {
    return;
  }
  if (!RefreshMarkers(true)) m_markers = before;
}

// ---------------------------------------------------------------------------------------------
// Closing

void CRecordEditDlg::OnClose() {
  StopWorker();
  m_result = EditResult::kNone;
  accept();
}

// The Escape key and the window's close button end here as well, so playback and worker are
// stopped on those ways out too.
void CRecordEditDlg::reject() {
  EndActivity();
  QDialog::reject();
}

// Can run twice, from reject and again from the destructor. The second run finds no worker and,
// once the playback has ended, returns at the link test.
void CRecordEditDlg::EndActivity() {
  StopWorker();
  m_playTimer.stop();
  m_selectTimer.stop();
  m_moveTimer.stop();
  if (m_link == nullptr || m_link->WorkerResult() != -1) return;
  // A playback still runs (or has been stopped and not yet ended): stop it and let the link's
  // worker see the end, so that the link is free for whoever uses it next.
  QElapsedTimer waited;
  waited.start();
  QElapsedTimer since_stop;
  // The wait is bounded, so a recorder that does not answer cannot hold the dialog open for good.
  // The first stop goes out at once, because since_stop is not yet valid.
  while (m_link->WorkerResult() == -1 && waited.elapsed() < kPlaybackEndMs) {
    // Sent again now and then, in case one overtook the play command.
    if ((!since_stop.isValid() || since_stop.elapsed() >= kStopAgainMs) && m_link->IsConnected()) {
      m_link->Stop();
      since_stop.start();
    }
    // Sleeps without handling events, so no button or timer of the dialog can act during the wait.
    QThread::msleep(10);
  }
  m_playing = false;
}

// Finds the thumbnail for a piece made by splitting: the title must begin with m_splitBase and end
// in three digits, whose number leads to a marker and from there to its slot. Any mismatch gives
// null.
const DibImage* CRecordEditDlg::PictureForPiece(const std::string& title) const {
  const std::size_t base = m_splitBase.size();
  if (base == 0 || title.size() < base + 3 || title.compare(0, base, m_splitBase) != 0) {
    return nullptr;
  }
  int number = 0;
  for (std::size_t i = title.size() - 3; i < title.size(); ++i) {
    if (title[i] < '0' || title[i] > '9') return nullptr;
    number = number * 10 + (title[i] - '0');
  }
  // The pieces count from the first marker after the start when the first marker is at 0.
  const int index = m_markers.Position(0) != 0 ? number - 1 : number;
  // For number 7 the index is 7 when the first marker is at 0, and 6 otherwise. Number 0 without a
  // marker at 0 gives -1 and has no picture.
  if (index < 0 || index >= m_markers.Count()) return nullptr;
  const int slot = m_slots.FindPosition(m_markers.Position(index));
  // The pointer leads into the slot and is not owned by the caller; freeing the slot clears the
  // picture behind it.
  return slot >= 0 && m_slots[slot].m_picture.IsPresent() ? &m_slots[slot].m_picture : nullptr;
}
