#pragma once
// The remote-controller window as the main window drives it. The main window makes one through
// its factory when the remote controller is shown, ends it when it is hidden, and hands it every
// notification while it runs. The window posts its keys to the main window as
// WM_APP_DOC_COMMAND and, when it has gone, DocCommand::kRemoteClosed.

#include <functional>
#include <memory>

#include "remote_event.h"

class QWidget;

class CRemoteController {
 public:
  virtual ~CRemoteController() = default;
  // Creates and shows the window; returns when it is ready. False when it could not start.
  virtual bool Start() = 0;
  // True from a successful Start until the window has gone (ended, or closed by its user).
  virtual bool IsRunning() const = 0;
  // Ends the window; returns when it has gone.
  virtual void Stop() = 0;
  // Handles one notification; returns when it has been handled.
  virtual void Notify(const RemoteEvent& event) = 0;
};

// Makes a remote controller whose commands go to `main_window`.
using RemoteControllerFactory =
    std::function<std::unique_ptr<CRemoteController>(QWidget* main_window)>;
