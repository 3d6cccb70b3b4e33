#pragma once
// The QApplication of a test executable (offscreen platform), settings kept in a folder of the
// run's own, message boxes and file dialogs answered and recorded instead of shown, and a remote
// controller that records what it is told; and the controller of a tool run outside the tests.

#include <QApplication>
#include <QSettings>
#include <deque>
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

// Records every message box until destroyed; answers with `answer`.
class CMessageRecorder final {
 public:
  explicit CMessageRecorder(MessageResult answer = MessageResult::kOk);
  ~CMessageRecorder();
  const std::vector<MessageBoxRequest>& Boxes() const { return m_boxes; }

 private:
  std::vector<MessageBoxRequest> m_boxes;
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

// Starts `app` for a tool run outside the tests (screenshots, benchmarks) in its own
// QApplication: settings in a temporary folder of the run's own, every message box printed on
// standard error and answered OK, no splash screen. False when the controller did not start.
bool StartToolApp(CTaviCtrlApp& app);
