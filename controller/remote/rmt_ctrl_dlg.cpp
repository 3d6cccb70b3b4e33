/*
 * Shows a small window of keys, a position slider, a title, a time and a picture, and keeps them
 * in step with notifications. Clicks and slider moves go out through PostCommand and leave the
 * enabled keys as they are; those change when a notification comes in through event() and
 * OnRemoteEvent, which picks a handler from a table. Key layout, enabling and slider actions are
 * tables too, linked by control id. The handlers and the slider code share m_playing, m_recording
 * and m_dragging, which decide whether a drag posts commands and whether an incoming position may
 * move the slider.
 */
#include "rmt_ctrl_dlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <algorithm>
#include <utility>

#include "app_events.h"
#include "app_settings.h"
#include "artwork.h"
#include "cp932.h"
#include "resource_ids.h"
#include "string_table.h"
#include "window_placement.h"

namespace {

// The window in pixels: the keys, title, slider and time on the left, the picture on the right
// in the part that the picture toggle uncovers.
constexpr int kWidth = 400;
constexpr int kHeight = 190;
// The picture area starts at 400 - 160 + 5 = 245, so taking this width off the window leaves 240
// and puts the whole picture beyond the right edge.
constexpr int kPictureWidth = 160;
constexpr int kKeySize = 36;

// The keys: control id, icon, place, and the key code each posts as a recorder key (0 for the
// play key, which posts the slider's position instead).
struct KeyRow {
  int m_id;
  int m_icon;
  // OnKey recognises the play key by code 0, so no other row may use that code.
  int m_code;
  int m_x;
  int m_y;
};
constexpr int kPlayCode = 0;
// CreateControls stores the key of row i in m_keys[i] and Button() searches with the same index.
// The order of the rows is free, but there must not be more of them than the ten places of m_keys.
constexpr KeyRow kKeyRows[] = {
    {remote_ids::kPlay, res::kIconPlay, kPlayCode, 52, 36},
    {remote_ids::kStop, res::kIconStop, static_cast<int>(RemoteKey::kStop), 136, 36},
    {remote_ids::kRewind, res::kIconRewind, static_cast<int>(RemoteKey::kRewind), 10, 36},
    {remote_ids::kFastForward, res::kIconFastForward, static_cast<int>(RemoteKey::kFastForward), 94,
     36},
    {remote_ids::kPause, res::kIconPause, static_cast<int>(RemoteKey::kPause), 52, 78},
    {remote_ids::kRecord, res::kIconRecord, static_cast<int>(RemoteKey::kRecord), 178, 36},
    {remote_ids::kSlow, res::kIconSlow, static_cast<int>(RemoteKey::kSlow), 10, 78},
    {remote_ids::kStill, res::kIconStill, static_cast<int>(RemoteKey::kStill), 94, 78},
    {remote_ids::kNextFile, res::kIconNextFile, static_cast<int>(RemoteKey::kNextFile), 178, 78},
    {remote_ids::kPreviousFile, res::kIconPreviousFile, static_cast<int>(RemoteKey::kPreviousFile),
     136, 78},
};

// Which controls each button mode enables: idle, disconnected, playing, recording or stopped,
// busy.
struct ModeRow {
  int m_id;
  // Indexed by the value of RemoteButtonMode, so the columns must keep that enum's order. Column 3
  // leaves only the stop key enabled, columns 1 and 4 none of the listed controls.
  std::array<bool, 5> m_enabled;
};
// Each id must be the slider's or one that Button() finds, because ApplyMode uses the control at
// once. The picture toggle and the close button have no row and so stay enabled in every mode.
constexpr ModeRow kModeRows[] = {
    {remote_ids::kPlay, {true, false, true, false, false}},
    {remote_ids::kStop, {false, false, true, true, false}},
    {remote_ids::kRecord, {true, false, false, false, false}},
    {remote_ids::kFastForward, {false, false, true, false, false}},
    {remote_ids::kRewind, {false, false, true, false, false}},
    {remote_ids::kPause, {false, false, true, false, false}},
    {remote_ids::kSlow, {false, false, true, false, false}},
    {remote_ids::kStill, {false, false, true, false, false}},
    {remote_ids::kNextFile, {true, false, false, false, false}},
    {remote_ids::kPreviousFile, {true, false, false, false, false}},
    {remote_ids::kSlider, {true, false, true, false, false}},
};

// The slider's actions other than a drag, as scroll codes.
struct SliderActionRow {
  int m_action;
  SliderCode m_code;
};
constexpr SliderActionRow kSliderActions[] = {
    {QAbstractSlider::SliderSingleStepAdd, SliderCode::kLineRight},
    {QAbstractSlider::SliderSingleStepSub, SliderCode::kLineLeft},
    {QAbstractSlider::SliderPageStepAdd, SliderCode::kPageRight},
    {QAbstractSlider::SliderPageStepSub, SliderCode::kPageLeft},
    {QAbstractSlider::SliderToMinimum, SliderCode::kLeft},
    {QAbstractSlider::SliderToMaximum, SliderCode::kRight},
};

const QString kNoTime = QStringLiteral("--:--:--");

// The picture area: the current recording's picture stretched over it, or the button face.
class CPictureArea final : public QWidget {
 public:
  CPictureArea(const QImage* picture, QWidget* parent) : QWidget(parent), m_picture(picture) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (!m_picture->isNull()) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      // Scaled to the whole rectangle, so the proportions on screen are those of the widget, not
      // of the image.
      painter.drawImage(rect(), *m_picture);
    } else {
      painter.fillRect(rect(), palette().button());
    }
  }

 private:
  // Points at the dialog's m_picture and is read at each paint, so a new image appears once
  // update() has been called.
  const QImage* m_picture;
};

}  // namespace

// The type number set here is what CRmtCtrlDlg::event() checks before it casts to this class, so
// no other event class may reach the window under it.
CRemoteEventMessage::CRemoteEventMessage(RemoteEvent event)
    : QEvent(static_cast<QEvent::Type>(kWmAppRemoteEvent)), m_event(std::move(event)) {}

// OnRemoteEvent stops at the first row with a matching code, so a second row for the same code
// would not run.
const CRmtCtrlDlg::EventRow CRmtCtrlDlg::kEvents[] = {
    {RemoteCode::kFocus, &CRmtCtrlDlg::OnFocus},
    {RemoteCode::kState, &CRmtCtrlDlg::OnState},
    {RemoteCode::kTitle, &CRmtCtrlDlg::OnTitle},
    {RemoteCode::kThumbnail, &CRmtCtrlDlg::OnThumbnail},
    {RemoteCode::kDuration, &CRmtCtrlDlg::OnDuration},
    {RemoteCode::kPosition, &CRmtCtrlDlg::OnPosition},
    {RemoteCode::kRecordingStarted, &CRmtCtrlDlg::OnRecordingStarted},
};

// The controls must exist before the settings are applied, since the toggle, ApplyMode and
// SetTitleText work on them. The window deletes itself on close, so it has to be created with new,
// and a holder needs a pointer that notices the deletion, such as the QPointer in CRmtCtrlThread.
CRmtCtrlDlg::CRmtCtrlDlg(QObject* main_window) : QDialog(nullptr), m_mainWindow(main_window) {
  RegisterAppMessages();
  setObjectName(QStringLiteral("CRmtCtrlDlg"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QString::fromUtf8("ﾀﾋﾞﾎﾞ ﾘﾓｰﾄｺﾝﾄﾛｰﾗｰ"));
  setWindowIcon(ArtworkIcon(res::kIconRemoteWindow));
  CreateControls();

  // Initialisation: the placement of the last run, the picture setting, the disconnected mode.
  WindowPlacement placement;
  settings::kRemotePlacement.Read(placement, GetWindowPlacement(this));
  SetWindowPlacement(this, placement);
  m_showPicture = settings::kRemoteDispPic.Get() != 0 ? 1 : 0;
  // setChecked does not emit clicked, so OnToggle does not run and the width just restored is not
  // changed a second time.
  m_toggle->setChecked(m_showPicture != 0);
  ApplyMode(RemoteButtonMode::kDisconnected);
  SetTitleText(LoadTaviString(res::kStrNotConnected));
  m_ready = true;
}

// Saving here rather than in closeEvent covers both a close by the user and a direct delete by
// CRmtCtrlThread, which produces no close event.
CRmtCtrlDlg::~CRmtCtrlDlg() {
  settings::kRemotePlacement.Write(GetWindowPlacement(this));
  settings::kRemoteDispPic.Set(m_showPicture);
  m_ready = false;
  // Posted, never sent: the main window may be waiting for this window to go.
  PostAppMessage(m_mainWindow.data(), kWmAppDocCommand, static_cast<int>(DocCommand::kRemoteClosed),
                 0);
}

void CRmtCtrlDlg::CreateControls() {
  resize(kWidth, kHeight);
  m_title = new QLabel(this);
  m_title->setObjectName(QString::number(remote_ids::kTitle));
  m_title->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  m_title->setGeometry(10, 8, 220, 22);
  for (std::size_t i = 0; i < std::size(kKeyRows); ++i) {
    const KeyRow& row = kKeyRows[i];
    auto* key = new QToolButton(this);
    key->setObjectName(QString::number(row.m_id));
    key->setIcon(ArtworkIcon(row.m_icon));
    key->setIconSize(QSize(kToolbarIconSize, kToolbarIconSize));
    key->setToolTip(LoadTaviString(row.m_id));
    key->setGeometry(row.m_x, row.m_y, kKeySize, kKeySize);
    const int id = row.m_id;
    connect(key, &QToolButton::clicked, this, [this, id] { OnKey(id); });
    m_keys[i] = key;
  }
  m_slider = new QSlider(Qt::Horizontal, this);
  m_slider->setObjectName(QString::number(remote_ids::kSlider));
  m_slider->setGeometry(10, 120, 220, 30);
  m_slider->setTickPosition(QSlider::NoTicks);
  // A stand-by range until OnDuration or OnRecordingStarted sets another; ResetSlider goes back to
  // it.
  m_slider->setRange(0, 1);
  // Qt's slider signals in the terms of the scroll codes: a drag is thumb tracking, its end the
  // thumb position and the end of the scroll; a click on the track or a key a page or line.
  connect(m_slider, &QSlider::sliderMoved, this,
          [this](int position) { OnSliderNotification(SliderCode::kThumbTrack, position); });
  // The signal carries no position, so it is read from the slider. The order of the two codes
  // matters: the first ends the tracking and causes the seek, the second then finds no drag to
  // end.
  connect(m_slider, &QSlider::sliderReleased, this, [this] {
    OnSliderNotification(SliderCode::kThumbPosition, m_slider->sliderPosition());
    OnSliderNotification(SliderCode::kEndScroll, m_slider->sliderPosition());
  });
  connect(m_slider, &QSlider::actionTriggered, this, [this](int action) {
    for (const SliderActionRow& row : kSliderActions) {
      if (row.m_action != action) continue;
      // While actionTriggered is emitted, sliderPosition() already holds the new place and value()
      // still the old one. With a page step of 10 from 30 they are 40 and 30, so value() would
      // show the time before the step.
      OnSliderNotification(row.m_code, m_slider->sliderPosition());
      OnSliderNotification(SliderCode::kEndScroll, m_slider->sliderPosition());
    }
    // The drag itself reports through sliderMoved.
  });
  m_time = new QLabel(kNoTime, this);
  m_time->setObjectName(QString::number(remote_ids::kTime));
  m_time->setGeometry(10, 158, 100, 22);
  m_toggle = new QPushButton(this);
  m_toggle->setObjectName(QString::number(remote_ids::kPictureToggle));
  m_toggle->setCheckable(true);
  m_toggle->setIcon(ArtworkIcon(res::kIconThumbnailToggle));
  m_toggle->setAccessibleName(QString::fromUtf8("サムネイル表示/非表示"));
  m_toggle->setToolTip(LoadTaviString(remote_ids::kPictureToggle));
  m_toggle->setGeometry(115, 154, 50, 30);
  // A checkable button emits clicked after its state has flipped, so OnToggle reads the new state.
  connect(m_toggle, &QPushButton::clicked, this, &CRmtCtrlDlg::OnToggle);
  m_close = new QPushButton(QString::fromUtf8("閉じる"), this);
  m_close->setObjectName(QString::number(remote_ids::kClose));
  m_close->setGeometry(170, 154, 60, 30);
  connect(m_close, &QPushButton::clicked, this, &CRmtCtrlDlg::close);
  m_pictureArea = new CPictureArea(&m_picture, this);
  m_pictureArea->setObjectName(QString::number(remote_ids::kPicture));
  m_pictureArea->setGeometry(kWidth - kPictureWidth + 5, 36, kPictureWidth - 15, 108);
}

// Gives null for an unknown id and also for the slider, which is not a button; ApplyMode therefore
// picks the slider itself.
QAbstractButton* CRmtCtrlDlg::Button(int id) const {
  for (std::size_t i = 0; i < std::size(kKeyRows); ++i) {
    if (kKeyRows[i].m_id == id) return m_keys[i];
  }
  if (id == remote_ids::kPictureToggle) return m_toggle;
  if (id == remote_ids::kClose) return m_close;
  return nullptr;
}

QString CRmtCtrlDlg::TitleText() const {
  return m_title->text();
}

QString CRmtCtrlDlg::TimeText() const {
  return m_time->text();
}

// Minutes and seconds wrap at 60, hours do not: 3725 gives 1, 62 % 60 = 2 and 5, so "01:02:05".
// From 100 hours on the first field grows to three digits.
QString CRmtCtrlDlg::FormatTime(int seconds) {
  if (seconds < 0) return kNoTime;
  return QString::asprintf("%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

// The division drops the remainder, so the hourly step starts at 3660 seconds: 3659 / 60 is 60 and
// gives 60, 3660 / 60 is 61 and gives 3600.
int CRmtCtrlDlg::TickFrequency(int duration) {
  if (duration <= 60) return 1;
  return duration / 60 <= 60 ? 60 : 3600;
}

void CRmtCtrlDlg::SetTitleText(const QString& text) {
  m_title->setText(text);
}

void CRmtCtrlDlg::SetTimeText(const QString& text) {
  m_time->setText(text);
}

void CRmtCtrlDlg::ResetSlider() {
  m_slider->setRange(0, 1);
  m_slider->setValue(0);
  SetTimeText(kNoTime);
}

// The mode is used directly as an array index, so it must be one of the five enum values; OnState
// checks the range of a received number before it casts.
void CRmtCtrlDlg::ApplyMode(RemoteButtonMode mode) {
  const auto column = static_cast<std::size_t>(mode);
  for (const ModeRow& row : kModeRows) {
    QWidget* control = row.m_id == remote_ids::kSlider ? static_cast<QWidget*>(m_slider)
                                                       : static_cast<QWidget*>(Button(row.m_id));
    control->setEnabled(row.m_enabled[column]);
  }
}

void CRmtCtrlDlg::PostCommand(DocCommand command, int value) {
  PostAppMessage(m_mainWindow.data(), kWmAppDocCommand, static_cast<int>(command), value);
}

// Play sends where the slider stands, so a slider at 90 asks for playback from 90. A disabled key
// emits no click, so the mode table decides which keys can get here.
void CRmtCtrlDlg::OnKey(int id) {
  for (const KeyRow& row : kKeyRows) {
    if (row.m_id != id) continue;
    if (row.m_code == kPlayCode) {
      PostCommand(DocCommand::kPlayFrom, m_slider->value());
    } else {
      PostCommand(DocCommand::kRecorderKey, row.m_code);
    }
  }
}

// Comparing each code with the previous one finds the start and the end of a drag. During playback
// a drag over 40 to 45 arrives as kThumbTrack 40, kThumbTrack 45, kThumbPosition 45 and kEndScroll
// 45: the first posts the pause, the third the seek to 45, and the other two only refresh the
// time.
void CRmtCtrlDlg::OnSliderNotification(SliderCode code, int position) {
  const bool tracking = code == SliderCode::kThumbTrack;
  const bool was_tracking = m_lastSliderCode == SliderCode::kThumbTrack;
  // A drag during playback pauses at its start and seeks once at its end; a click on the track
  // only moves the slider.
  if (!was_tracking && tracking && m_playing) {
    PostCommand(DocCommand::kRecorderKey, static_cast<int>(RemoteKey::kPause));
    // From here until the seek, OnPosition ignores incoming positions, which would otherwise pull
    // the thumb away from the user.
    m_dragging = true;
  }
  if (was_tracking && !tracking && m_playing) {
    PostCommand(DocCommand::kSeek, position);
    m_dragging = false;
  }
  // Must follow both tests above, which need the code of the previous call.
  m_lastSliderCode = code;
  SetTimeText(FormatTime(position));
}

void CRmtCtrlDlg::OnToggle() {
  m_showPicture = m_toggle->isChecked() ? 1 : 0;
  WindowPlacement placement = GetWindowPlacement(this);
  // Only the right edge moves, so the window keeps its place on the screen and the controls on the
  // left stay put.
  placement.m_right += m_showPicture != 0 ? kPictureWidth : -kPictureWidth;
  SetWindowPlacement(this, placement);
}

// --- WM_APP_REMOTE_EVENT ----------------------------------------------------------------------

bool CRmtCtrlDlg::event(QEvent* event) {
  if (static_cast<int>(event->type()) == kWmAppRemoteEvent) {
    OnRemoteEvent(static_cast<CRemoteEventMessage*>(event)->Event());
    return true;
  }
  return QDialog::event(event);
}

void CRmtCtrlDlg::OnRemoteEvent(const RemoteEvent& event) {
  for (const EventRow& row : kEvents) {
    if (row.m_code == event.m_code) {
      (this->*row.m_handle)(event);
      return;
    }
  }
  // Code 7 (an error ended the activity) and unknown codes change nothing here.
}

void CRmtCtrlDlg::OnFocus(const RemoteEvent&) {
  raise();
  activateWindow();
  setFocus();
}

void CRmtCtrlDlg::OnState(const RemoteEvent& event) {
  // The switch changes texts, picture and flags. Which controls are enabled is decided after it
  // from the raw number, so a state without a case of its own can still select a mode.
  switch (event.GetState()) {
    case RemoteState::kIdle:
      m_playing = false;
      // Lifts the block that OnRecordingStarted puts on incoming positions.
      m_recording = false;
      break;
    case RemoteState::kDisconnected:
    case RemoteState::kBusy:
      // No recording to show: the state's text, no picture, an empty slider.
      SetTitleText(LoadTaviString(event.GetState() == RemoteState::kBusy ? res::kStrUsbBusy
                                                                         : res::kStrNotConnected));
      m_picture = QImage();
      ResetSlider();
      break;
    case RemoteState::kPlaying:
      m_playing = true;
      break;
    case RemoteState::kNoTime:
      SetTimeText(kNoTime);
      break;
    default:
      SetTitleText(QString());
      break;
  }
  m_pictureArea->update();
  const int value = event.m_value;
  // kNoTime is tested first and takes the disconnected column whatever its own number is. Any
  // other number from 0 to 4 is itself the column, for example 2 for playing; numbers outside that
  // range leave the controls as they were.
  if (value == static_cast<int>(RemoteState::kNoTime)) {
    ApplyMode(RemoteButtonMode::kDisconnected);
  } else if (value >= 0 && value <= static_cast<int>(RemoteButtonMode::kBusy)) {
    ApplyMode(static_cast<RemoteButtonMode>(value));
  }
}

void CRmtCtrlDlg::OnTitle(const RemoteEvent& event) {
  // fromStdString expects UTF-8, so the CP932 title is converted first.
  SetTitleText(QString::fromStdString(Cp932ToUtf8(event.m_title)));
}

void CRmtCtrlDlg::OnThumbnail(const RemoteEvent& event) {
  // Assigning a QImage shares its pixels, and an image can be built over a buffer that belongs to
  // someone else. The deep copy keeps the picture valid after the event is gone.
  m_picture = event.m_picture.isNull() ? QImage() : event.m_picture.copy();
  m_pictureArea->update();
}

// A negative duration counts as 0. For 5400 seconds the range is 0 to 5400, and since 5400 / 60 =
// 90 is above 60 there is a tick every 3600.
void CRmtCtrlDlg::OnDuration(const RemoteEvent& event) {
  const int duration = std::max(0, event.m_value);
  m_slider->setRange(0, duration);
  m_slider->setTickPosition(QSlider::TicksBelow);
  m_slider->setTickInterval(TickFrequency(duration));
  m_slider->setValue(0);
  SetTimeText(FormatTime(0));
}

void CRmtCtrlDlg::OnPosition(const RemoteEvent& event) {
  if (m_recording || m_dragging || event.m_value < 0) return;
  // The slider stands one below the event's value: 61 puts it at 60 and shows "00:01:00". A value
  // of 0 gives -1, which the slider limits to its minimum and FormatTime turns into "--:--:--".
  m_slider->setValue(event.m_value - 1);
  SetTimeText(FormatTime(event.m_value - 1));
}

void CRmtCtrlDlg::OnRecordingStarted(const RemoteEvent& event) {
  ApplyMode(RemoteButtonMode::kRecordingOrStopped);
  // The upper end is at least 1, so a length of 0 or less still gives the range 0 to 1 of an empty
  // slider.
  m_slider->setRange(0, std::max(event.m_value, 1));
  m_slider->setTickPosition(QSlider::NoTicks);
  m_slider->setValue(0);
  SetTimeText(kNoTime);
  // From now on OnPosition does nothing until OnState receives kIdle.
  m_recording = true;
}

// QDialog's own handler calls reject(), which here calls close() again, so the event is accepted
// directly and not passed to the base class.
void CRmtCtrlDlg::closeEvent(QCloseEvent* event) {
  // "閉じる", the close box and Escape destroy the window (it deletes itself on close).
  event->accept();
}

// Sends Escape down the same path as the close button, through close() and closeEvent.
void CRmtCtrlDlg::reject() {
  close();
}
