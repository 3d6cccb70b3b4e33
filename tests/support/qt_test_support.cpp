/*
 * Gives the tests one process-wide QApplication and stands in for the user and the remote
 * controller. The two recorders install a hook that stores each request and returns the next
 * queued answer, while the modal script polls for the active dialog and queues a step for it. The
 * start helpers bring up a CTaviCtrlApp without its splash screen. TestApp has to run before
 * anything resolves a settings path, because it redirects the XDG folders first.
 */
#include "qt_test_support.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "main_frame.h"
#include "resource_ids.h"
#include "string_table.h"
#include "tavi_ctrl_app.h"

// The lambda initialises a function-local static, so the set-up runs on the first call only; later
// calls return the same object, which is not deleted here.
QApplication* TestApp() {
  static QApplication* app = [] {
    // Before Qt reads any path: settings and desktop of the run's own.
    // Removed again when the process ends.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tavi-app-test-XXXXXX"));
    static const std::string home = dir.isValid() ? dir.path().toStdString() : std::string("/tmp");
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_DESKTOP_DIR", (home + "/Desktop").c_str(), 1);
    // The last argument 0 keeps a platform already chosen in the environment, unlike the XDG
    // variables above, which are overwritten.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication refers to argc and argv for as long as it lives, so they are static rather than
    // locals of the lambda.
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    auto* application = new QApplication(argc, argv);
    CTaviCtrlApp::SetStoreNames();
    SetStringLoader(&LoadTaviString);
    return application;
  }();
  return app;
}

const std::vector<int>& ArtworkIds() {
  static const std::vector<int> ids = {
      res::kConnect,
      res::kDisconnect,
      res::kViewSwitch,
      res::kShowRemote,
      res::kLarger,
      res::kSmaller,
      res::kReceive,
      res::kSend,
      res::kPlayOnPc,
      res::kReservation,
      res::kRename,
      res::kLock,
      res::kDelete,
      res::kCopy,
      res::kJoin,
      res::kEdit,
      res::kIconPlay,
      res::kIconRecord,
      res::kIconPause,
      res::kIconFastForward,
      res::kIconRewind,
      res::kIconStop,
      res::kIconStill,
      res::kIconSlow,
      res::kIconPreviousFile,
      res::kIconNextFile,
      res::kIconThumbnailToggle,
      res::kIconMarker,
      res::kIconRemoteWindow,
      res::kIconApp,
      res::kLockIcon,
      res::kDragCursor,
  };
  return ids;
}

// TestApp comes first so that the default QSettings opens the redirected store; without it the
// user's own settings could be emptied.
void ClearSettings() {
  TestApp();
  QSettings settings;
  settings.clear();
  settings.sync();
}

CMessageRecorder::CMessageRecorder(MessageResult answer) {
  SetMessageBoxHook([this, answer](const MessageBoxRequest& request) {
    m_boxes.push_back(request);
    if (m_answers.empty()) {
      return answer;
    }
    const MessageResult next = m_answers.front();
    m_answers.pop_front();
    return next;
  });
}

CMessageRecorder::~CMessageRecorder() {
  // The installed hook captured `this`, which would dangle once the recorder is gone.
  SetMessageBoxHook({});
}

CFileDialogRecorder::CFileDialogRecorder() {
  SetFileDialogHook([this](const FileDialogRequest& request) {
    m_requests.push_back(request);
    if (m_answers.empty()) {
      return FileDialogAnswer{};
    }
    FileDialogAnswer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
  });
}

CFileDialogRecorder::~CFileDialogRecorder() {
  SetFileDialogHook({});
}

CModalScript::CModalScript(QStringList waits_for_user) : m_waitsForUser(std::move(waits_for_user)) {
  TestApp();  // the timer needs the application's event loop
  m_timer.setInterval(10);
  // The timer also fires inside the nested event loop of a modal dialog, which is how Poll gets
  // control while the test is blocked in that dialog.
  connect(&m_timer, &QTimer::timeout, this, &CModalScript::Poll);
  m_timer.start();
}

CModalScript::~CModalScript() {
  m_timer.stop();
}

void CModalScript::Then(const QString& object_name, Step step) {
  m_steps.emplace_back(object_name, std::move(step));
}

void CModalScript::Poll() {
  // The cast gives null both when nothing is modal and when the modal widget is not a QDialog.
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  // A dialog is taken once: a new round of the same dialog class is a new object.
  if (dialog == nullptr || !dialog->isVisible() || dialog->property("tavi-scripted").toBool()) {
    return;
  }
  const QString name = dialog->objectName();
  // Only the front step is compared. With steps for A and then B queued, a B that appears first is
  // not matched, and is rejected if it is listed as waiting for the user.
  if (!m_steps.empty() && m_steps.front().first == name) {
    // Marked before the step has run, so that the next tick cannot spend a second step of the same
    // name on this dialog.
    dialog->setProperty("tavi-scripted", true);
    m_seen << name;
    // The step runs from the event queue rather than from this timer's signal: a timer does not
    // fire again while its own handler runs, so a dialog that the step opens in turn could not
    // be scripted.
    QMetaObject::invokeMethod(
        this,
        [step = std::move(m_steps.front().second), target = QPointer<QDialog>(dialog)] {
          // The QPointer turns null if the dialog is destroyed before the queued call runs, and
          // the step is then dropped.
          if (target != nullptr) step(target);
        },
        Qt::QueuedConnection);
    m_steps.pop_front();
    return;
  }
  // A dialog that is in neither list stays unmarked, so a step queued later can still take it.
  if (m_waitsForUser.contains(name)) {
    dialog->setProperty("tavi-scripted", true);
    m_seen << name;
    ++m_unexpected;
    dialog->reject();
  }
}

bool CRecordingRemote::Start() {
  ++m_record->m_starts;
  m_record->m_running = true;
  return true;
}

void CRecordingRemote::Stop() {
  ++m_record->m_stops;
  m_record->m_running = false;
}

RemoteControllerFactory CRecordingRemote::Factory(RemoteRecord* record) {
  // The parent widget is ignored. Controllers from one factory share the record, so starting two
  // of them gives m_starts == 2.
  return [record](QWidget*) { return std::make_unique<CRecordingRemote>(record); };
}

bool StartWithoutSplash(CTaviCtrlApp& app) {
  CTaviCtrlApp::Options options;
  options.m_splashMs = 0;
  return app.InitInstance(options);
}

bool StartTestWindow(CTaviCtrlApp& app) {
  if (!StartWithoutSplash(app)) {
    return false;
  }
  app.MainFrame()->resize(900, 600);
  QApplication::processEvents();
  return true;
}

bool StartToolApp(CTaviCtrlApp& app) {
  static QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
  // This hook captures nothing and therefore can stay installed after the function returns.
  SetMessageBoxHook([](const MessageBoxRequest& request) {
    std::fprintf(stderr, "message: %s\n", request.m_text.toLocal8Bit().constData());
    return MessageResult::kOk;
  });
  return StartWithoutSplash(app);
}

// The system's font library keeps caches for the life of the process; they are not ours.
extern "C" const char* __lsan_default_suppressions();
// LeakSanitizer looks this function up by name; each "leak:" line suppresses leaks whose stack
// matches the pattern.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libglib-2.0.so\n";
}
