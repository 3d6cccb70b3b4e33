/*
 * Builds the main window around the document and joins menu, toolbars, views, dock bars and remote
 * controller to it. The constructor creates the views, then the commands, then the bars that show
 * them, and only then registers itself and its panes with the document. Each command goes from its
 * action to a handler that mostly calls the document, while State() gives the enabling rules a
 * fresh picture of document and window. News for the remote controller leaves through
 * RemoteNotify, and its commands come back as events through event() and OnDocCommand. During
 * playback or recording a timer reads the link's worker result until it is no longer -1.
 */
#include "main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>

#include "about_dlg.h"
#include "app_events.h"
#include "app_settings.h"
#include "artwork.h"
#include "data_bar.h"
#include "free_space_bar.h"
#include "menus.h"
#include "message_box.h"
#include "resource_ids.h"
#include "string_table.h"
#include "tavi_index_view.h"
#include "tavi_list_view.h"
#include "window_placement.h"

namespace {

constexpr int kPollPeriodMs = 100;
constexpr int kIdleUpdateMs = 250;

}  // namespace

CMainFrame::CMainFrame(CTaviCtrlDoc* doc, QWidget* parent)
    : QMainWindow(parent), m_doc(doc), m_commands(this) {
  RegisterAppMessages();
  setObjectName(QStringLiteral("CMainFrame"));
  setAcceptDrops(true);
  // Replaces Qt's default options, which include tabbed docks: the bars can be nested side by side
  // or one above the other, but not stacked as tabs.
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);

  // Client: the thumbnail view first (active at start), then the list view.
  m_views = new QStackedWidget(this);
  // The views must exist before any command is evaluated: State() tests the toolbars and dock bars
  // for null, but reads m_indexView without a test.
  m_indexView = new CTaviIndexView(doc, this, m_views);
  m_listView = new CTaviListView(doc, this, m_views);
  m_views->addWidget(m_indexView);
  m_views->addWidget(m_listView);
  m_views->setCurrentWidget(m_indexView);
  setCentralWidget(m_views);

  // Commands come before menu and toolbars, because both are filled with the actions registered
  // here.
  CreateCommands();
  BuildMainMenu(menuBar(), m_commands);
  CreateBars();

  // From here on the document can call back into the window, so views, commands and bars have to
  // be complete. The destructor undoes each of these registrations.
  doc->SetHost(this);
  doc->AddObserver(m_indexView);
  doc->AddObserver(m_listView);
  doc->AddObserver(m_dataBar);
  doc->AddObserver(m_freeSpaceBar);
  doc->AddObserver(this);
  // The first update lets the views take their settings and empty layout.
  m_indexView->OnDocUpdate(UpdateHint::kDisconnected);

  m_pollTimer.setInterval(kPollPeriodMs);
  connect(&m_pollTimer, &QTimer::timeout, this, &CMainFrame::OnPollTimer);
  // The default route for the remote controller's keys, play-from and seek;
  // SetRemoteCommandHandler replaces it.
  m_remoteCommand = [this](DocCommand command, int value) { m_doc->RemoteCommand(command, value); };
  m_commands.UpdateUi();
  // Some changes send no document update, such as a toolbar hidden through the window's context
  // menu, so the commands can't rely on OnDocUpdate alone.
  m_commands.StartIdleUpdates(kIdleUpdateMs);
}

// The document must outlive the window, since it is used here. The remote controller ends first,
// while the host is still set, and the observers are removed before Qt deletes the child widgets
// they point to.
CMainFrame::~CMainFrame() {
  EndRemote();
  m_doc->RemoveObserver(this);
  m_doc->RemoveObserver(m_freeSpaceBar);
  m_doc->RemoveObserver(m_dataBar);
  m_doc->RemoveObserver(m_listView);
  m_doc->RemoveObserver(m_indexView);
  m_doc->SetHost(nullptr);
}

// Nothing is cached: each call asks the document and the widgets again, and the state callback of
// each command makes its own call.
CommandState CMainFrame::State() const {
  CommandState s;
  s.m_connected = m_doc->IsConnected();
  s.m_busy = m_doc->IsBusy();
  s.m_multi = m_doc->IsMultiMode();
  s.m_generation = m_doc->GetGeneration();
  s.m_count = m_doc->GetCount();
  // Record() may return null, for instance without a selection; the recording then counts as
  // unlocked.
  const CatalogueEntry* selected = m_doc->Record(m_doc->GetSelection());
  s.m_locked = selected != nullptr && selected->m_locked != 0;
  for (int i = 0; i < 3; ++i) {
    // isVisibleTo(this) tells whether the bar would show if the window did. Plain isVisible()
    // would report each bar as hidden while the window itself is hidden, and the check marks would
    // be wrong.
    const bool visible = m_toolbars[i] != nullptr && m_toolbars[i]->isVisibleTo(this);
    (i == 0 ? s.m_toolbar1Visible : i == 1 ? s.m_toolbar2Visible : s.m_toolbar3Visible) = visible;
  }
  s.m_dataBarVisible = m_dataBar != nullptr && m_dataBar->isVisibleTo(this);
  s.m_freeSpaceBarVisible = m_freeSpaceBar != nullptr && m_freeSpaceBar->isVisibleTo(this);
  s.m_statusBarVisible = statusBar()->isVisibleTo(this);
  s.m_indexSize = m_indexView->SizeIndex();
  s.m_indexViewEnabled = m_indexView->isEnabled();
  return s;
}

void CMainFrame::CreateCommands() {
  struct Decl {
    int m_id;
    bool m_checkable;
  };
  const Decl decls[] = {
      {res::kConnect, false},       {res::kRefresh, false},
      {res::kDisconnect, false},    {res::kAppExit, false},
      {res::kReceive, false},       {res::kSend, false},
      {res::kMultiReceive, false},  {res::kMultiSend, false},
      {res::kPlayOnPc, false},      {res::kDirectorySettings, false},
      {res::kShowRemote, false},    {res::kRename, false},
      {res::kLock, true},           {res::kDelete, false},
      {res::kCopy, false},          {res::kJoin, false},
      {res::kEdit, false},          {res::kMultiJoin, false},
      {res::kReservation, false},   {res::kPassThrough, false},
      {res::kViewSwitch, false},    {res::kViewToolbar, true},
      {res::kToggleToolbar2, true}, {res::kToggleToolbar3, true},
      {res::kToggleDataBar, true},  {res::kToggleFreeSpaceBar, true},
      {res::kViewStatusBar, true},  {res::kAppAbout, false},
      {res::kConvertToM2t, false},  {res::kSplitMpg, false},
      {res::kSize1, true},          {res::kSize1 + 1, true},
      {res::kSize1 + 2, true},      {res::kSize1 + 3, true},
      {res::kSize5, true},          {res::kLarger, false},
      {res::kSmaller, false},       {res::kSelectAll, false},
  };
  // Every command is added without a handler and gets it by id further down, so an id must be in
  // the table above before SetHandler names it. The id is copied into the lambda because decl is
  // gone when the lambda runs.
  for (const Decl& decl : decls) {
    const int id = decl.m_id;
    QAction* action = m_commands.Add(
        id, CommandMenuText(id), CommandStatusText(id), CommandTooltip(id), {},
        [this, id] {
          const CommandRule rule = EvaluateCommand(id, State());
          return CommandUi{rule.m_enabled, rule.m_checked};
        },
        decl.m_checkable);
    action->setIcon(ArtworkIcon(id));
    // The icon is for the toolbars; menu entries show text only.
    action->setIconVisibleInMenu(false);
  }
  m_commands.SetHandler(res::kConnect, [this] { OnConnect(); });
  m_commands.SetHandler(res::kRefresh, [this] { OnRefresh(); });
  m_commands.SetHandler(res::kDisconnect, [this] { OnDisconnect(); });
  // Goes through close() so that closeEvent stores the placement, stops the recorder and closes
  // the document.
  m_commands.SetHandler(res::kAppExit, [this] { close(); });
  m_commands.SetHandler(res::kViewSwitch, [this] { SwitchView(); });
  m_commands.SetHandler(res::kViewToolbar, [this] { ToggleBar(m_toolbars[0]); });
  m_commands.SetHandler(res::kToggleToolbar2, [this] { ToggleBar(m_toolbars[1]); });
  m_commands.SetHandler(res::kToggleToolbar3, [this] { ToggleBar(m_toolbars[2]); });
  m_commands.SetHandler(res::kToggleDataBar, [this] { ToggleBar(m_dataBar); });
  m_commands.SetHandler(res::kToggleFreeSpaceBar, [this] { ToggleBar(m_freeSpaceBar); });
  m_commands.SetHandler(res::kViewStatusBar, [this] { ToggleBar(statusBar()); });
  m_commands.SetHandler(res::kAppAbout, [this] {
    CAboutDlg about(this);
    about.exec();
  });
  m_commands.SetHandler(res::kShowRemote, [this] { ShowRemote(true); });
  // Receiving and sending one file.
  m_commands.SetHandler(res::kReceive,
                        [this] { m_doc->ReceiveSelected(CTaviCtrlDoc::kSelectedRecording); });
  m_commands.SetHandler(res::kSend, [this] { m_doc->SendPickedFile(); });
  // Operations on the selected recording.
  m_commands.SetHandler(res::kRename,
                        [this] { m_doc->RenameRecording(CTaviCtrlDoc::kSelectedRecording); });
  m_commands.SetHandler(res::kLock,
                        [this] { m_doc->ToggleLock(CTaviCtrlDoc::kSelectedRecording); });
  m_commands.SetHandler(res::kDelete,
                        [this] { m_doc->DeleteRecording(CTaviCtrlDoc::kSelectedRecording); });
  m_commands.SetHandler(res::kCopy,
                        [this] { m_doc->CopyRecording(CTaviCtrlDoc::kSelectedRecording); });
  m_commands.SetHandler(res::kJoin,
                        [this] { m_doc->JoinRecordings(CTaviCtrlDoc::kSelectedRecording); });
  // Pass-through and reservations; playback and recording come from the remote controller.
  m_commands.SetHandler(res::kPassThrough, [this] { m_doc->StartPassThrough(); });
  m_commands.SetHandler(res::kReservation, [this] { m_doc->EditReservations(); });
  m_commands.SetHandler(res::kEdit, [this] { m_doc->EditRecording(); });
  // The conversions and the directory settings.
  m_commands.SetHandler(res::kPlayOnPc, [this] { m_doc->RunConversion(0); });
  m_commands.SetHandler(res::kConvertToM2t, [this] { m_doc->RunConversion(1); });
  m_commands.SetHandler(res::kSplitMpg, [this] { m_doc->RunConversion(2); });
  m_commands.SetHandler(res::kDirectorySettings, [this] { m_doc->EditDirectories(); });
  m_commands.SetHandler(res::kMultiJoin, [this] { m_doc->StartMultiJoin(); });
  m_commands.SetHandler(res::kMultiReceive, [this] { m_doc->StartMultiReceive(); });
  m_commands.SetHandler(res::kMultiSend, [this] { m_doc->SendMultiple(); });
  // The ids must be consecutive from kSize1: size 1 is bound to kSize1 itself, size 3 to kSize1 +
  // 2, size 5 to kSize1 + 4.
  for (int size = 1; size <= 5; ++size) {
    m_commands.SetHandler(res::kSize1 + size - 1,
                          [this, size] { m_indexView->SetSizeIndex(size); });
  }
  m_commands.SetHandler(res::kLarger, [this] { m_indexView->Larger(); });
  m_commands.SetHandler(res::kSmaller, [this] { m_indexView->Smaller(); });
  m_commands.SetHandler(res::kSelectAll, [this] {
    if (ActiveView() == m_indexView) {
      m_indexView->SelectAll();
    } else {
      m_listView->SelectAll();
    }
  });
  // The accelerator: Ctrl+A goes to the active view.
  QAction* select_all = m_commands.Action(res::kSelectAll);
  select_all->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  select_all->setShortcutContext(Qt::WindowShortcut);
  // A shortcut works only when its action belongs to a widget; adding it to the window itself
  // makes Ctrl+A independent of menus and toolbars.
  addAction(select_all);
}

void CMainFrame::CreateBars() {
  const int toolbar_ids[3] = {res::kToolbar1, res::kToolbar2, res::kToolbar3};
  const int captions[3] = {res::kStrBarConnect, res::kStrBarPc, res::kStrBarRecorder};
  const int bar_ids[3] = {res::kBarToolbar1, res::kBarToolbar2, res::kBarToolbar3};
  for (int i = 0; i < 3; ++i) {
    QToolBar* bar = new QToolBar(LoadTaviString(captions[i]), this);
    // saveState() and restoreState() match toolbars by object name, so these names must stay
    // unique and unchanged, or saved layouts no longer apply. The id is written in hexadecimal:
    // 255 would give "Toolbarff".
    bar->setObjectName(QStringLiteral("Toolbar%1").arg(bar_ids[i], 0, 16));
    bar->setIconSize(QSize(kToolbarIconSize, kToolbarIconSize));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (int id : ToolbarButtons(toolbar_ids[i])) {
      // An id of 0 in the button list stands for a separator.
      if (id == 0) {
        bar->addSeparator();
      } else {
        bar->addAction(m_commands.Action(id));
      }
    }
    addToolBar(Qt::TopToolBarArea, bar);
    m_toolbars[i] = bar;
  }
  m_dataBar = new CDataBar(m_doc, this);
  m_freeSpaceBar = new CFreeSpaceBar(m_doc, this);
  addDockWidget(Qt::RightDockWidgetArea, m_dataBar);
  addDockWidget(Qt::RightDockWidgetArea, m_freeSpaceBar);
  // Places the data bar above the free-space bar; both must already be docked in the same area.
  splitDockWidget(m_dataBar, m_freeSpaceBar, Qt::Vertical);

  // Message pane, then the kana, caps-lock, num-lock and scroll-lock indicators.
  statusBar()->addWidget(new QLabel(LoadTaviString(kStrReady), this), 1);
  for (const char* name : {"KANA", "CAP", "NUM", "SCRL"}) {
    auto* indicator = new QLabel(this);
    indicator->setObjectName(QString::fromLatin1(name));
    // Keeps a pane's width while its label is blank, as it is at the start.
    indicator->setMinimumWidth(36);
    indicator->setAlignment(Qt::AlignCenter);
    statusBar()->addPermanentWidget(indicator);
  }
}

// Needs the bars and their object names, so it can run only after construction. With nothing
// saved, the layout made by CreateBars stays.
void CMainFrame::LoadBarState() {
  const QByteArray state = settings::kBarState.Get();
  if (!state.isEmpty()) {
    restoreState(state);
  }
}

// Two settings are needed because saveState() covers toolbars and docks but not the window's own
// position and size.
void CMainFrame::StorePlacement() {
  settings::kMainFramePlacement.Write(GetWindowPlacement(this));
  settings::kBarState.Set(saveState());
}

// The hint is ignored, since any change in the document can alter what a command allows.
void CMainFrame::OnDocUpdate(UpdateHint) {
  m_commands.UpdateUi();
}

QWidget* CMainFrame::ActiveView() const {
  return m_views->currentWidget();
}

void CMainFrame::SwitchView() {
  QWidget* target = ActiveView() == m_indexView ? static_cast<QWidget*>(m_listView) : m_indexView;
  if (target == ActiveView()) {
    return;
  }
  m_views->setCurrentWidget(target);
  // Without this the keyboard would stay with the view that has just been hidden.
  target->setFocus();
}

void CMainFrame::ToggleBar(QWidget* bar) {
  if (bar != nullptr) {
    bar->setVisible(!bar->isVisibleTo(this));
  }
}

// For a maximised or minimised window this is the rectangle it returns to when restored; otherwise
// it is the present outline including title bar and borders.
QRect CMainFrame::MainWindowRect() const {
  return isMaximized() || isMinimized() ? normalGeometry() : frameGeometry();
}

void CMainFrame::OnConnect() {
  if (!m_doc->ConnectRecorder()) {
    ShowMessageBoxId(this, res::kStrConnectFailed, res::kStrConnectError, MessageIcon::kStop);
    return;
  }
  // The remote controller opens again when it was open at the last disconnection.
  if (settings::kRemoteDisp.Get() != 0 && m_doc->GetGeneration() >= 3) {
    ShowRemote(true);
  }
}

void CMainFrame::OnRefresh() {
  if (!m_doc->Refresh()) {
    ShowMessageBoxId(this, res::kStrRefreshFailed, res::kStrConnectError, MessageIcon::kStop);
  }
}

void CMainFrame::OnDisconnect() {
  // Must come before EndRemote: a kDisconnected report sent during this call then still finds the
  // remote controller running and stores 1, which lets OnConnect open it again. The other way
  // round, 0 would be stored.
  if (!m_doc->DisconnectRecorder()) {
    ShowMessageBoxId(this, res::kStrDisconnectFailed, res::kStrDisconnectError, MessageIcon::kStop);
  }
  // In both cases a running remote controller ends here.
  EndRemote();
}

void CMainFrame::RemoteNotify(const RemoteEvent& event) {
  // The flag is stored before the remote controller hears the event, so its reaction can't change
  // the stored value.
  if (event.Is(RemoteState::kDisconnected)) {
    settings::kRemoteDisp.Set(IsRemoteRunning() ? 1 : 0);
  }
  if (m_remoteObserver) {
    m_remoteObserver(event);
  }
  if (IsRemoteRunning()) {
    m_remote->Notify(event);
  }
}

// The object can outlive its window: after the window closes, m_remote stays set until
// kRemoteClosed is handled, so a null test alone is not enough.
bool CMainFrame::IsRemoteRunning() const {
  return m_remote != nullptr && m_remote->IsRunning();
}

void CMainFrame::ShowRemote(bool on) {
  if (!on) {
    // Playback is stopped only on behalf of a running remote controller; EndRemote follows in
    // either case and also drops an object that no longer runs.
    if (IsRemoteRunning()) {
      StopRecorderActivity();
    }
    EndRemote();
    return;
  }
  if (IsRemoteRunning() || !m_remoteFactory) {
    return;
  }
  m_remote = m_remoteFactory(this);
  // A controller that fails to start is dropped at once, so that nothing is sent to it and a later
  // call can try again.
  if (m_remote == nullptr || !m_remote->Start()) {
    m_remote.reset();
    return;
  }
  if (m_doc->IsConnected()) {
    RemoteNotify(RemoteEvent::State(m_doc->IsBusy() ? RemoteState::kPlaying : RemoteState::kIdle));
  } else {
    RemoteNotify(RemoteEvent::State(RemoteState::kDisconnected));
  }
  if (m_doc->IsLinkOpen()) {
    m_doc->PushCurrentToRemote(m_doc->GetSelection());
  } else {
    RemoteNotify(RemoteEvent::State(RemoteState::kDisconnected));
  }
}

// Can be called at any time, also twice or with no controller. A running one is stopped before its
// object is destroyed.
void CMainFrame::EndRemote() {
  if (m_remote != nullptr && m_remote->IsRunning()) {
    m_remote->Stop();
  }
  m_remote.reset();
}

// Leaves the poll timer alone; OnPollTimer and closeEvent stop it themselves.
void CMainFrame::StopRecorderActivity() {
  m_doc->StopPlayback();
}

void CMainFrame::BringToFront() {
  if (isMinimized()) {
    // Only the show state is changed in the placement read back, so the window returns to its
    // former position and size.
    WindowPlacement placement = GetWindowPlacement(this);
    placement.m_showCmd = kShowNormal;
    SetWindowPlacement(this, placement);
  }
  // Raised above the other windows without staying on top of them.
  raise();
  activateWindow();
}

void CMainFrame::UpdateDataBar(UpdateHint hint) {
  m_dataBar->OnDocUpdate(hint);
}

// The worker's result is -1 while it runs, 0 after a normal end and another value after a failure.
// A result of 5, for example, stops the activity, reports kIdle, ends the polling and then reports
// the failure.
void CMainFrame::OnPollTimer() {
  CRecorderLink& link = m_doc->Link();
  const std::int32_t result = link.WorkerResult();
  if (result == -1) {
    RemoteNotify(RemoteEvent::Position(static_cast<int>(link.TransferProgress())));
    return;
  }
  StopRecorderActivity();
  RemoteNotify(RemoteEvent::State(RemoteState::kIdle));
  // Otherwise the next tick, 100 ms later, would find the finished worker again and repeat the
  // stop and the kIdle report.
  m_pollTimer.stop();
  if (result != 0) {
    RemoteNotify(RemoteEvent::Failed());
  }
}

void CMainFrame::DropFiles(const QStringList& paths) {
  // A transfer must not start beside the recorder's playback or recording, nor while a
  // multi-file window holds the document.
  if (!AcceptsDroppedFiles(m_doc->AcceptsDrop(), paths)) {
    return;
  }
  // Only the first path is used. front() needs a non-empty list, so the check above has to refuse
  // an empty one.
  const QFileInfo file(paths.front());
  const QString question =
      QStringLiteral("\"%1\"%2").arg(file.fileName(), LoadTaviString(res::kStrSendQuestion));
  // Nothing is sent without an explicit yes; closing the box counts as a refusal.
  const MessageResult answer = ShowMessageBox(this, question, LoadTaviString(res::kStrConfirm),
                                              MessageIcon::kQuestion, MessageButtons::kYesNo);
  if (answer != MessageResult::kYes) {
    return;
  }
  if (m_sendFile) {
    // The proposed name loses only the last extension: "news.2.m2t" becomes "news.2".
    m_sendFile(file.absoluteFilePath(), file.completeBaseName());
  } else {
    m_doc->SendLocalFile(file.absoluteFilePath(), file.completeBaseName());
  }
}

void CMainFrame::ReceiveToPath(const QString& path) {
  // An installed handler takes over completely; the selection is then not looked up here.
  if (m_receiveToPath) {
    m_receiveToPath(path);
    return;
  }
  // The views drag the selected recording.
  const CatalogueEntry* record = m_doc->Record(m_doc->GetSelection());
  // Without a selected recording there is no title to receive under, and the call does nothing.
  if (record != nullptr) {
    m_doc->ReceiveToPath(path, record->m_title);
  }
}

// Reached only through event(). Commands not listed here are ignored, and key, play-from and seek
// are dropped when the installed handler is empty.
void CMainFrame::OnDocCommand(DocCommand command, int value) {
  switch (command) {
    case DocCommand::kRemoteClosed:
      // The window has gone; a remote controller started since then is kept.
      if (!IsRemoteRunning()) {
        m_remote.reset();
      }
      break;
    case DocCommand::kRecorderKey:
    case DocCommand::kPlayFrom:
    case DocCommand::kSeek:
      if (m_remoteCommand) {
        m_remoteCommand(command, value);
      }
      break;
    default:
      break;
  }
}

bool CMainFrame::event(QEvent* event) {
  // The application's own event numbers are not QEvent::Type enumerators, hence the switch over
  // int. Everything else must reach the base class, or the window would no longer handle its
  // ordinary events.
  switch (static_cast<int>(event->type())) {
    case kWmAppDocCommand: {
      auto* message = static_cast<CAppMessageEvent*>(event);
      OnDocCommand(static_cast<DocCommand>(message->WParam()), static_cast<int>(message->LParam()));
      return true;
    }
    case kWmAppMultiReceiveClosed:
      // The window has gone: forgotten, so that a later disconnection does not reach it; the
      // mode ends and the remote controller comes back.
      m_doc->EndMultiReceive(2);
      return true;
    case kWmAppMultiJoinClosed:
      m_doc->EndMultiJoin(MultiWindowEnd::kClosed);
      return true;
    default:
      return QMainWindow::event(event);
  }
}

// The order matters: the layout is saved while the bars still stand as the user left them, and the
// timer stops before CloseDocument so that no tick reads a closed link. The remote controller is
// ended by the destructor, not here.
void CMainFrame::closeEvent(QCloseEvent* event) {
  StorePlacement();
  // A playback or recording that still runs is stopped before the link closes.
  if (m_doc->IsBusy()) {
    StopRecorderActivity();
  }
  m_pollTimer.stop();
  m_doc->CloseDocument();
  event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  // Only what could be sent is offered a drop; the views refuse the rest the same way.
  if (AcceptsDroppedFiles(m_doc->AcceptsDrop(), DroppedFiles(event->mimeData()))) {
    event->acceptProposedAction();
  } else {
    // A refused drag enter means that Qt delivers no drop to this window for that drag.
    event->ignore();
  }
}

void CMainFrame::dropEvent(QDropEvent* event) {
  const QStringList files = DroppedFiles(event->mimeData());
  event->acceptProposedAction();
  // DropFiles repeats the acceptance check, because the document can have become busy since the
  // drag entered and because the views call it too.
  DropFiles(files);
}
