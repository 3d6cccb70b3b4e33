#pragma once
// The messages between the main window and the remote controller. The main window tells the
// remote controller of the controller's state with a RemoteEvent (WM_APP_REMOTE_EVENT, handled
// before RemoteNotify returns); the remote controller posts its keys back as WM_APP_DOC_COMMAND
// with a DocCommand and a value.

#include <QImage>
#include <cstdint>
#include <string>
#include <utility>

// What a notification tells.
enum class RemoteCode : int {
  kFocus = 1,             // give the remote controller's window the focus
  kState = 2,             // the controller's state changed (a RemoteState)
  kTitle = 3,             // the current recording changed, or a recording started: its title
  kThumbnail = 4,         // the current recording's picture
  kDuration = 5,          // the current recording's duration in seconds
  kPosition = 6,          // the poll while playing or recording: the link's progress value
  kFailed = 7,            // playback or recording ended with an error
  kRecordingStarted = 8,  // a recording started: its recording time in seconds
};

// The value of a kState notification.
enum class RemoteState : int {
  kIdle = 0,          // the controller is idle again
  kDisconnected = 1,  // disconnected, or the remote controller opened without a connection
  kPlaying = 2,  // playback started, or the remote controller opened while the recorder is busy
  kStopped = 3,  // playback or recording stopped
  kBusy = 4,     // an operation with the recorder runs (refresh, receive, send)
  kNoTime = 5,   // the buttons of the disconnected state, with no time shown
};

// One notification. The payload travels by value: the receiver keeps copies, never pointers.
struct RemoteEvent {
  RemoteCode m_code = RemoteCode::kState;
  // kState: the RemoteState; kDuration and kRecordingStarted: seconds; kPosition: the progress
  // value (during playback the position in seconds plus one).
  int m_value = 0;
  std::string m_title;  // kTitle: the title as CP932 bytes
  QImage m_picture;     // kThumbnail: a copy of the picture; null when the recording has none

  static RemoteEvent Focus() { return {RemoteCode::kFocus, 0, {}, {}}; }
  static RemoteEvent State(RemoteState state) {
    return {RemoteCode::kState, static_cast<int>(state), {}, {}};
  }
  static RemoteEvent Title(std::string title_cp932) {
    return {RemoteCode::kTitle, 0, std::move(title_cp932), {}};
  }
  static RemoteEvent Thumbnail(QImage picture) {
    return {RemoteCode::kThumbnail, 0, {}, std::move(picture)};
  }
  static RemoteEvent Duration(std::uint32_t seconds) {
    return {RemoteCode::kDuration, static_cast<int>(seconds), {}, {}};
  }
  static RemoteEvent Position(int progress) { return {RemoteCode::kPosition, progress, {}, {}}; }
  static RemoteEvent Failed() { return {RemoteCode::kFailed, 0, {}, {}}; }
  static RemoteEvent RecordingStarted(int seconds) {
    return {RemoteCode::kRecordingStarted, seconds, {}, {}};
  }

  // The state of a kState notification.
  RemoteState GetState() const { return static_cast<RemoteState>(m_value); }
  bool Is(RemoteState state) const { return m_code == RemoteCode::kState && GetState() == state; }
};

// WM_APP_DOC_COMMAND: what the remote controller asks of the main window (the wParam).
enum class DocCommand : int {
  kRemoteClosed = 1,  // the remote controller's window has gone (value 0)
  kRecorderKey = 2,   // a key of the remote controller (value: a RemoteKey)
  kPlayFrom = 3,      // play the selected recording from a position (value: seconds)
  kSeek = 11,         // seek during playback (value: seconds)
};

// The value of a kRecorderKey command.
enum class RemoteKey : int {
  kRecord = 1,
  kStop = 2,
  kRewind = 4,
  kFastForward = 5,
  kPause = 6,
  kStill = 7,
  kSlow = 8,
  kNextFile = 9,
  kPreviousFile = 10,
};
