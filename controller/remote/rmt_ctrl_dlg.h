#pragma once
// The remote controller's window (resource 141, "ﾀﾋﾞﾎﾞ ﾘﾓｰﾄｺﾝﾄﾛｰﾗｰ"): a small always-on-top
// window styled after a handheld remote. It never touches the device link: every key is posted
// to the main window as WM_APP_DOC_COMMAND, and the main window tells it the controller's state
// with WM_APP_REMOTE_EVENT (CRemoteEventMessage), handled before the sender goes on.

#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <array>

#include "remote_event.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

// Control ids of the window; the tooltips are the string-table entries under the same ids.
namespace remote_ids {
inline constexpr int kClose = 2;
inline constexpr int kPlay = 1002;
inline constexpr int kStop = 1003;
inline constexpr int kRewind = 1004;
inline constexpr int kFastForward = 1005;
inline constexpr int kPause = 1006;  // "ﾌﾘｰｽﾞ"
inline constexpr int kRecord = 1007;
inline constexpr int kSlow = 1008;
inline constexpr int kStill = 1009;
inline constexpr int kNextFile = 1010;
inline constexpr int kPreviousFile = 1011;
inline constexpr int kTitle = 1013;
inline constexpr int kSlider = 1014;
inline constexpr int kPicture = 1042;
inline constexpr int kPictureToggle = 1043;
inline constexpr int kTime = 1044;
}  // namespace remote_ids

// Which keys the window offers (the mode a state value gives).
enum class RemoteButtonMode : int {
  kIdle = 0,
  kDisconnected = 1,
  kPlaying = 2,
  kRecordingOrStopped = 3,
  kBusy = 4,
};

// The slider's notifications, numbered as the scroll codes of a horizontal scroll message.
enum class SliderCode : int {
  kLineLeft = 0,
  kLineRight = 1,
  kPageLeft = 2,
  kPageRight = 3,
  kThumbPosition = 4,
  kThumbTrack = 5,  // the thumb is being dragged
  kLeft = 6,
  kRight = 7,
  kEndScroll = 8,
};

// WM_APP_REMOTE_EVENT: one notification, its payload carried by value.
class CRemoteEventMessage final : public QEvent {
 public:
  explicit CRemoteEventMessage(RemoteEvent event);
  const RemoteEvent& Event() const { return m_event; }

 private:
  RemoteEvent m_event;
};

class CRmtCtrlDlg final : public QDialog {
  Q_OBJECT

 public:
  // The keys go to `main_window` (none: they go nowhere). The window reads its placement and
  // picture setting from the profile ("RmtCtrl") and starts in the disconnected mode.
  explicit CRmtCtrlDlg(QObject* main_window);
  // Writes the placement and "DispPic", then tells the main window that the window has gone.
  ~CRmtCtrlDlg() override;

  bool IsReady() const { return m_ready; }

  QAbstractButton* Button(int id) const;  // a key, the picture toggle or "閉じる"
  QSlider* Slider() const { return m_slider; }
  QWidget* PictureArea() const { return m_pictureArea; }
  QString TitleText() const;
  QString TimeText() const;
  const QImage& Picture() const { return m_picture; }
  bool ShowsPicture() const { return m_showPicture != 0; }
  bool IsPlaying() const { return m_playing; }
  bool IsRecording() const { return m_recording; }
  bool IsDragging() const { return m_dragging; }

  // "%02d:%02d:%02d" for s >= 0, else "--:--:--".
  static QString FormatTime(int seconds);
  // The slider's tick frequency for a duration: 1 up to a minute, 60 up to an hour, else 3600.
  static int TickFrequency(int duration);

  // Handles one notification (what WM_APP_REMOTE_EVENT carries).
  void OnRemoteEvent(const RemoteEvent& event);
  // A slider notification with the slider's position.
  void OnSliderNotification(SliderCode code, int position);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void CreateControls();
  void ApplyMode(RemoteButtonMode mode);
  void OnKey(int id);
  void OnToggle();
  void PostCommand(DocCommand command, int value);
  void SetTitleText(const QString& text);
  void SetTimeText(const QString& text);
  void ResetSlider();

  void OnFocus(const RemoteEvent& event);
  void OnState(const RemoteEvent& event);
  void OnTitle(const RemoteEvent& event);
  void OnThumbnail(const RemoteEvent& event);
  void OnDuration(const RemoteEvent& event);
  void OnPosition(const RemoteEvent& event);
  void OnRecordingStarted(const RemoteEvent& event);

  struct EventRow {
    RemoteCode m_code;
    void (CRmtCtrlDlg::*m_handle)(const RemoteEvent& event);
  };
  static const EventRow kEvents[];

  QPointer<QObject> m_mainWindow;
  QLabel* m_title = nullptr;  // 1013
  QLabel* m_time = nullptr;   // 1044
  QSlider* m_slider = nullptr;
  QWidget* m_pictureArea = nullptr;
  QPushButton* m_toggle = nullptr;
  QPushButton* m_close = nullptr;
  std::array<QToolButton*, 10> m_keys{};  // 1002 .. 1011
  QImage m_picture;
  int m_showPicture = 1;
  bool m_playing = false;
  bool m_dragging = false;
  bool m_recording = false;
  bool m_ready = false;
  SliderCode m_lastSliderCode = SliderCode::kLineLeft;
};
