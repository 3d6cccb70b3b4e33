#pragma once
// The single top-level window: menu, three toolbars, two dialog bars, status bar, the two views
// of the document and the switch between them, every command with its enabling rule, the
// 100 ms poll (timer 300) during playback and recording, dropped files, and the relay between
// the remote controller and the document.

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>

#include "command_rules.h"
#include "command_table.h"
#include "remote_controller.h"
#include "tavi_ctrl_doc.h"
#include "view_host.h"

class CDataBar;
class CFreeSpaceBar;
class CTaviIndexView;
class CTaviListView;
class QLabel;
class QStackedWidget;
class QToolBar;

class CMainFrame final : public QMainWindow,
                         public CDocumentHost,
                         public CViewHost,
                         public CDocObserver {
  Q_OBJECT

 public:
  explicit CMainFrame(CTaviCtrlDoc* doc, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // CDocumentHost
  QWidget* DialogOwner() override { return this; }
  // A disconnection report also stores "RmtCtrl"/"Disp" (whether a remote controller runs).
  void RemoteNotify(const RemoteEvent& event) override;
  bool IsRemoteRunning() const override;
  // Without a remote-controller factory nothing starts: IsRemoteRunning() stays false.
  void ShowRemote(bool on) override;
  void StartActivityPoll() override { StartPollTimer(); }
  void BringToFront() override;
  void UpdateDataBar(UpdateHint hint) override;
  // CDocObserver: every update is followed by an update pass over the commands.
  void OnDocUpdate(UpdateHint hint) override;
  // CViewHost
  CCommandTable& Commands() override { return m_commands; }
  QRect MainWindowRect() const override;
  void DropFiles(const QStringList& paths) override;
  void ReceiveToPath(const QString& path) override;

  CTaviCtrlDoc* Document() const { return m_doc; }
  CTaviIndexView* IndexView() const { return m_indexView; }
  CTaviListView* ListView() const { return m_listView; }
  CDataBar* DataBar() const { return m_dataBar; }
  CFreeSpaceBar* FreeSpaceBar() const { return m_freeSpaceBar; }
  QToolBar* Toolbar(int n) const { return n >= 1 && n <= 3 ? m_toolbars[n - 1] : nullptr; }
  QWidget* ActiveView() const;
  // The state the enabling rules read.
  CommandState State() const;

  // Command 32789.
  void SwitchView();
  // Timer 300 (started by the playback and recording flows).
  void StartPollTimer() { m_pollTimer.start(); }
  bool IsPolling() const { return m_pollTimer.isActive(); }
  void OnPollTimer();

  // A command's handler, installed by the flow that carries it out (receive, send, edit, ...).
  void SetCommandHandler(int id, std::function<void()> handler) {
    m_commands.SetHandler(id, std::move(handler));
  }
  // Receives the selected recording into a path (a recording dragged out of a view).
  void SetReceiveToPathHandler(std::function<void(const QString&)> handler) {
    m_receiveToPath = std::move(handler);
  }
  // Sends a local file under a proposed name (a file dropped on the window and confirmed).
  void SetSendFileHandler(std::function<void(const QString&, const QString&)> handler) {
    m_sendFile = std::move(handler);
  }
  // The remote controller's keys, play-from and seek (DocCommand 2, 3 and 11) with their value;
  // the document's RemoteCommand unless replaced.
  void SetRemoteCommandHandler(std::function<void(DocCommand, int)> handler) {
    m_remoteCommand = std::move(handler);
  }
  // Makes the remote controller each time it is shown.
  void SetRemoteControllerFactory(RemoteControllerFactory factory) {
    m_remoteFactory = std::move(factory);
  }
  // Hears every notification RemoteNotify relays, whether a remote controller runs or not.
  void SetRemoteEventObserver(std::function<void(const RemoteEvent&)> observer) {
    m_remoteObserver = std::move(observer);
  }

  // Stores placement and docking state (done on close).
  void StorePlacement();
  // Loads the docking state saved under "ControlBar".
  void LoadBarState();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateCommands();
  void CreateBars();
  void OnConnect();
  void OnRefresh();
  void OnDisconnect();
  void OnDocCommand(DocCommand command, int value);
  void ToggleBar(QWidget* bar);
  // Ends the recorder's playback or recording for the controller (the document's stop).
  void StopRecorderActivity();
  // Ends the remote controller if one runs, and forgets it.
  void EndRemote();

  CTaviCtrlDoc* m_doc;
  CCommandTable m_commands;
  QToolBar* m_toolbars[3] = {};
  CDataBar* m_dataBar = nullptr;
  CFreeSpaceBar* m_freeSpaceBar = nullptr;
  QLabel* m_ready = nullptr;
  QStackedWidget* m_views = nullptr;
  CTaviIndexView* m_indexView = nullptr;
  CTaviListView* m_listView = nullptr;
  QTimer m_pollTimer;  // timer 300
  std::unique_ptr<CRemoteController> m_remote;
  RemoteControllerFactory m_remoteFactory;
  std::function<void(const RemoteEvent&)> m_remoteObserver;
  std::function<void(const QString&)> m_receiveToPath;
  std::function<void(const QString&, const QString&)> m_sendFile;
  std::function<void(DocCommand, int)> m_remoteCommand;
};
