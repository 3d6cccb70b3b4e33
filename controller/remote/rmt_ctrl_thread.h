#pragma once
// The remote controller as the main window runs it. It keeps the shape of a user-interface
// thread of its own (start, ready, stop by the thread message 0x1400) while its window lives on
// the main thread, where the toolkit's widgets must live; the window stays responsive because
// the link's long operations run on the link's worker, never in the window's event handlers.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "remote_controller.h"
#include "rmt_ctrl_dlg.h"

class CRmtCtrlThread final : public QObject, public CRemoteController {
  Q_OBJECT

 public:
  // The window's keys go to `main_window`.
  explicit CRmtCtrlThread(QWidget* main_window);
  // Ends the window if it still exists.
  ~CRmtCtrlThread() override;
  CRmtCtrlThread(const CRmtCtrlThread&) = delete;
  CRmtCtrlThread& operator=(const CRmtCtrlThread&) = delete;

  // The thread's start: creates the window without a parent, shows it on top of the others and
  // waits until it is ready. False when it could not be made ready.
  bool Start() override;
  // True while the window exists.
  bool IsRunning() const override;
  // Stop(true).
  void Stop() override { Stop(true); }
  // Posts the thread message 0x1400; with `wait`, returns once it has been handled.
  void Stop(bool wait);
  // WM_APP_REMOTE_EVENT to the window, handled before this returns.
  void Notify(const RemoteEvent& event) override;
  // The window's ready flag; false without a window.
  bool IsReady() const;
  CRmtCtrlDlg* Window() const { return m_window.data(); }

  // Makes a CRmtCtrlThread for a main window (CMainFrame::SetRemoteControllerFactory).
  static RemoteControllerFactory Factory();

 protected:
  // The thread message 0x1400: the window is destroyed and forgotten.
  bool event(QEvent* event) override;

 private:
  QPointer<QWidget> m_mainWindow;
  QPointer<CRmtCtrlDlg> m_window;
};
