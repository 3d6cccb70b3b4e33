#pragma once
// The single top-level window: menu, three toolbars, two dialog bars, status bar, the two views
// of the document and the switch between them, every command with its enabling rule, the
// 100 ms poll (timer 300) during playback and recording, dropped files, and the relay between
// the remote controller and the document.

#include <QMainWindow>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "command_rules.h"
#include "command_table.h"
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
  void RemoteNotify(int code, std::intptr_t value) override;
  QWidget* DialogOwner() override { return this; }
  // CDocObserver: every update is followed by an update pass over the commands.
  void OnDocUpdate(int hint, std::intptr_t value) override;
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

  // Flows of other windows plug their commands in here (receive, send, edit, ...).
  void SetCommandHandler(int id, std::function<void()> handler) {
    m_commands.SetHandler(id, std::move(handler));
  }
  // A receive of the selected recording into a path (the drag out of a view) once that flow exists.
  void SetReceiveToPathHandler(std::function<void(const QString&)> handler) {
    m_receiveToPath = std::move(handler);
  }
  // A single send of a local file with a proposed name, once that flow exists.
  void SetSendFileHandler(std::function<void(const QString&, const QString&)> handler) {
    m_sendFile = std::move(handler);
  }

  // Remote notifications made so far (there is no remote controller yet to receive them).
  const std::vector<std::pair<int, std::intptr_t>>& RemoteLog() const { return m_remoteLog; }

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
  void OnDocCommand(std::intptr_t command, std::intptr_t value);
  void ToggleBar(QWidget* bar);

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
  bool m_remoteRunning = false;
  std::function<void(const QString&)> m_receiveToPath;
  std::function<void(const QString&, const QString&)> m_sendFile;
  std::vector<std::pair<int, std::intptr_t>> m_remoteLog;
};
