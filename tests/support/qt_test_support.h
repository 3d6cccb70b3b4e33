#pragma once
// The QApplication of a test executable (offscreen platform), settings and application data kept
// in a folder of the run's own, message boxes and file dialogs answered and recorded instead of
// shown, and a remote controller that records what it is told; and the controller of a tool run
// outside the tests.

#include <QApplication>
#include <QDialog>
#include <QSettings>
#include <QTimer>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "file_dialog.h"
#include "message_box.h"
#include "remote_controller.h"

class CTaviCtrlApp;

QApplication* TestApp();
// Empties the settings store of the run.
void ClearSettings();

// Every id with a picture of its own: toolbar commands, then icon resources.
const std::vector<int>& ArtworkIds();

// Records every message box until destroyed; answers each with the next queued answer, or with
// `answer` when none is left.
class CMessageRecorder final {
 public:
  explicit CMessageRecorder(MessageResult answer = MessageResult::kOk);
  ~CMessageRecorder();
  void Answer(MessageResult answer) { m_answers.push_back(answer); }
  const std::vector<MessageBoxRequest>& Boxes() const { return m_boxes; }
  void Clear() { m_boxes.clear(); }

 private:
  std::vector<MessageBoxRequest> m_boxes;
  std::deque<MessageResult> m_answers;
};

// Plays the user of the program's own modal dialogs (those that are not message boxes or file
// dialogs): each new modal dialog whose object name a queued step names is handed to that step,
// in order, from inside the dialog's event loop; the step fills it in and closes it (or leaves
// it open to see what the dialog does). A dialog that a step opens in turn is taken by a later
// step while the first one waits for it. A dialog that no step expects and that would wait for
// the user is rejected and counted, so that a test never waits on it; other dialogs (progress)
// run by themselves.
class CModalScript final : public QObject {
 public:
  using Step = std::function<void(QDialog*)>;
  // `waits_for_user`: the object names of the dialogs that need a step to close.
  explicit CModalScript(QStringList waits_for_user);
  ~CModalScript() override;
  void Then(const QString& object_name, Step step);
  // Steps not yet taken, and dialogs rejected for want of a step.
  int Pending() const { return static_cast<int>(m_steps.size()); }
  int Unexpected() const { return m_unexpected; }
  // The object names of the dialogs seen, in order.
  const QStringList& Seen() const { return m_seen; }

 private:
  void Poll();

  QStringList m_waitsForUser;
  std::deque<std::pair<QString, Step>> m_steps;
  QStringList m_seen;
  int m_unexpected = 0;
  QTimer m_timer;
};

// Records every file dialog until destroyed; answers each with the next queued answer, or as
// cancelled when none is left.
class CFileDialogRecorder final {
 public:
  CFileDialogRecorder();
  ~CFileDialogRecorder();
  void Answer(QStringList paths) { m_answers.push_back(FileDialogAnswer{true, std::move(paths)}); }
  void Cancel() { m_answers.push_back(FileDialogAnswer{}); }
  const std::vector<FileDialogRequest>& Requests() const { return m_requests; }

 private:
  std::deque<FileDialogAnswer> m_answers;
  std::vector<FileDialogRequest> m_requests;
};

// What a CRecordingRemote was told; it outlives the remote controllers it watches.
struct RemoteRecord {
  int m_starts = 0;
  int m_stops = 0;
  bool m_running = false;
  std::vector<RemoteEvent> m_events;
};

// A remote controller without a window: it starts at once and records every notification.
class CRecordingRemote final : public CRemoteController {
 public:
  explicit CRecordingRemote(RemoteRecord* record) : m_record(record) {}
  bool Start() override;
  bool IsRunning() const override { return m_record->m_running; }
  void Stop() override;
  void Notify(const RemoteEvent& event) override { m_record->m_events.push_back(event); }
  // Makes CRecordingRemotes that write into `record`.
  static RemoteControllerFactory Factory(RemoteRecord* record);

 private:
  RemoteRecord* m_record;
};

// Starts `app` in a test without the splash screen; false when the controller did not start.
bool StartWithoutSplash(CTaviCtrlApp& app);
// Starts `app` for a window test: no splash screen, the main window shown (offscreen) at
// 900 x 600 and its first events handled. False when the controller did not start.
bool StartTestWindow(CTaviCtrlApp& app);

// Starts `app` for a tool run outside the tests (screenshots, benchmarks) in its own
// QApplication: settings in a temporary folder of the run's own, every message box printed on
// standard error and answered OK, no splash screen. False when the controller did not start.
bool StartToolApp(CTaviCtrlApp& app);
