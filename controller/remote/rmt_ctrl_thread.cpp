/*
 * Keeps at most one remote window and creates, notifies and destroys it on request. The QPointer
 * to the window turns null when the user closes it, which makes IsRunning() false and lets Start()
 * build a new one.
 */
#include "rmt_ctrl_thread.h"

#include <QCoreApplication>
#include <memory>

#include "app_events.h"
#include "rmt_ctrl_dlg.h"

CRmtCtrlThread::CRmtCtrlThread(QWidget* main_window) : m_mainWindow(main_window) {
  RegisterAppMessages();
}

CRmtCtrlThread::~CRmtCtrlThread() {
  delete m_window.data();
}

bool CRmtCtrlThread::Start() {
  if (m_window != nullptr) return true;
  // The window is made and initialised in one go, so it is ready (or not) once it exists.
  m_window = new CRmtCtrlDlg(m_mainWindow.data());
  if (!m_window->IsReady()) {
    delete m_window.data();
    return false;
  }
  m_window->show();
  m_window->raise();
  return true;
}

bool CRmtCtrlThread::IsRunning() const {
  return m_window != nullptr;
}

bool CRmtCtrlThread::IsReady() const {
  return m_window != nullptr && m_window->IsReady();
}

void CRmtCtrlThread::Stop(bool wait) {
  PostAppMessage(this, kWmAppRemoteQuit, 0, 0);
  // Delivers only this object's quit events, so the window is gone on return while other posted
  // events stay queued.
  if (wait) QCoreApplication::sendPostedEvents(this, kWmAppRemoteQuit);
}

void CRmtCtrlThread::Notify(const RemoteEvent& event) {
  if (m_window == nullptr) return;
  // sendEvent does not take ownership, so the message can live on the stack.
  CRemoteEventMessage message(event);
  QCoreApplication::sendEvent(m_window.data(), &message);
}

bool CRmtCtrlThread::event(QEvent* event) {
  if (static_cast<int>(event->type()) == kWmAppRemoteQuit) {
    delete m_window.data();
    return true;
  }
  return QObject::event(event);
}

RemoteControllerFactory CRmtCtrlThread::Factory() {
  return [](QWidget* main_window) { return std::make_unique<CRmtCtrlThread>(main_window); };
}
