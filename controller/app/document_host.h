#pragma once
// The main window as the document and its flows need it: the owner of their dialogs, the relay
// of notifications to the remote controller, and the remote controller's on and off.

#include "remote_event.h"
#include "update_hint.h"

class QWidget;

class CDocumentHost {
 public:
  virtual ~CDocumentHost() = default;
  // Owner of the document's dialogs and message boxes.
  virtual QWidget* DialogOwner() = 0;
  // Tells the remote controller, if one runs, and returns when it has handled the event.
  virtual void RemoteNotify(const RemoteEvent& event) = 0;
  // True while the remote-controller window is open.
  virtual bool IsRemoteRunning() const = 0;
  // On: starts the remote controller if none runs and tells it the current state. Off: stops
  // any playback and ends the remote controller if one runs.
  virtual void ShowRemote(bool on) = 0;
  // The recorder's playback or recording has started: the main window polls the link (timer
  // 300, every 100 ms) until its worker ends.
  virtual void StartActivityPoll() {}
  // Brings the main window forward: restored when minimised, then raised above the others.
  virtual void BringToFront() {}
  // Only the DATA bar hears `hint` (the recorder's activity refreshes or blanks it).
  virtual void UpdateDataBar(UpdateHint /*hint*/) {}
};

// Keeps the remote controller closed for the lifetime of the object: it is ended here if it runs
// and started again when the object goes, on every way out of the flow that holds it (the copy,
// join, edit and multi-file send flows hold one while their dialogs run).
class CRemoteSuspend final {
 public:
  explicit CRemoteSuspend(CDocumentHost* host)
      : m_host(host), m_wasRunning(host != nullptr && host->IsRemoteRunning()) {
    if (m_wasRunning) {
      m_host->ShowRemote(false);
    }
  }
  ~CRemoteSuspend() {
    if (m_wasRunning) {
      m_host->ShowRemote(true);
    }
  }
  CRemoteSuspend(const CRemoteSuspend&) = delete;
  CRemoteSuspend& operator=(const CRemoteSuspend&) = delete;

  bool WasRunning() const { return m_wasRunning; }

 private:
  CDocumentHost* m_host;
  bool m_wasRunning;
};
