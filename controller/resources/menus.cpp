/*
 * Builds the main menu and the context menus and lists the buttons of the toolbars, all keyed by
 * command id. The main menu shows the command table's own actions, so a command looks the same
 * wherever its action is placed. A context menu gets new actions with its own texts, which copy
 * the command's state once and pass a click back to the table. In the id lists and item arrays, 0
 * stands for a separator. The command table must outlive the menus built over it.
 */
#include "menus.h"

#include <QMenu>
#include <QMenuBar>

#include "command_table.h"
#include "resource_ids.h"

namespace {

struct MenuText {
  int m_id;
  const char* m_text;
};

// CommandMenuText searches this list, and an id's first row wins. It also holds texts for commands
// that BuildMainMenu does not place, such as kLarger and kSelectAll. An & marks the next letter as
// the access key.
constexpr MenuText kMenuTexts[] = {
    {res::kConnect, "接続(&C)"},
    {res::kRefresh, "再取得(&R)"},
    {res::kDisconnect, "切断(&D)"},
    {res::kAppExit, "ﾀﾋﾞﾎﾞII ｺﾝﾄﾛｰﾗｰの終了(&X)"},
    {res::kReceive, "受信(&R)"},
    {res::kSend, "送信(S)"},
    {res::kMultiReceive, "複数一括受信(&M)"},
    {res::kMultiSend, "複数一括送信(&U)"},
    {res::kPlayOnPc, "PCで再生(&P)"},
    {res::kDirectorySettings, "ﾃﾞｨﾚｸﾄﾘ設定(&D)"},
    {res::kShowRemote, "ﾘﾓｺﾝ表示(&R)"},
    {res::kRename, "ﾘﾈｰﾑ(&N)"},
    {res::kLock, "ﾛｯｸ(&L)"},
    {res::kDelete, "削除(&D)"},
    {res::kCopy, "コピー(&C)"},
    {res::kJoin, "結合(&J)"},
    {res::kEdit, "映像編集(&E)"},
    {res::kMultiJoin, "複数結合(&M)"},
    {res::kReservation, "録画予約(&E)"},
    {res::kPassThrough, "ﾊﾟｽ ｽﾙｰ(&P)"},
    {res::kViewSwitch, "ﾋﾞｭｰ切替(&C)"},
    {res::kViewToolbar, "接続(&C)"},
    {res::kToggleToolbar2, "ﾊﾟｿｺﾝ管理(&P)"},
    {res::kToggleToolbar3, "ﾀﾋﾞﾎﾞ操作(&R)"},
    {res::kToggleDataBar, "ﾃﾞｰﾀ表示"},
    {res::kToggleFreeSpaceBar, "空き容量"},
    {res::kViewStatusBar, "ｽﾃｰﾀｽ ﾊﾞｰ(&S)"},
    {res::kAppAbout, "TaviCtrl のﾊﾞｰｼﾞｮﾝ情報(&A)..."},
    {res::kSize1, "80 x 60"},
    {res::kSize1 + 1, "100 x 75"},
    {res::kSize1 + 2, "120 x 90"},
    {res::kSize1 + 3, "160 x 120"},
    {res::kSize5, "200 x 150"},
    {res::kLarger, "大きく表示"},
    {res::kSmaller, "小さく表示"},
    {res::kConvertToM2t, "ﾀﾋﾞﾎﾞ用ﾌｧｲﾙ変換"},
    {res::kSplitMpg, "mpg形式ﾌｧｲﾙ分割"},
    {res::kSelectAll, "すべて選択"},
};

QString Text(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Appends to the end of the menu, so several calls can fill one menu in stages. An id for which
// the table returns no action is skipped without a gap. The menu does not take ownership of the
// actions it shows.
void AddItems(QMenu* menu, CCommandTable& table, std::initializer_list<int> ids) {
  for (int id : ids) {
    if (id == 0) {
      menu->addSeparator();
    } else if (QAction* action = table.Action(id)) {
      menu->addAction(action);
    }
  }
}

// The text of a separator is null and is not read, because BuildContextMenu tests the id first.
struct ContextItem {
  int m_id;  // 0 = separator
  const char* m_text;
};

// Context texts may differ from the main menu's for the same command: kReceive is "このﾌｧｲﾙを受信(&R)"
// here and "受信(&R)" there. This is why the shared actions are not reused.
constexpr ContextItem kOnRecording[] = {
    {res::kReceive, "このﾌｧｲﾙを受信(&R)"},
    {0, nullptr},
    {res::kRename, "ﾘﾈｰﾑ(&N)"},
    {res::kLock, "ﾛｯｸ(&L)"},
    {res::kDelete, "削除(&D)"},
    {res::kCopy, "コピー(&C)"},
    {res::kJoin, "結合(&J)"},
    {res::kEdit, "映像編集(&E)"},
};
constexpr ContextItem kBesideRecordings[] = {
    {res::kSend, "送信(&S)"},
    {0, nullptr},
    {res::kPlayOnPc, "PCで再生(&P)"},
    {res::kShowRemote, "ﾘﾓｺﾝ表示(&R)"},
    {0, nullptr},
    {res::kReservation, "録画予約(&E)"},
    {0, nullptr},
    {res::kViewSwitch, "ﾋﾞｭｰ切替(&V)"},
    {res::kDirectorySettings, "ﾃﾞｨﾚｸﾄﾘ設定(&D)"},
};
constexpr ContextItem kDisconnected[] = {
    {res::kConnect, "接続(&C)"},        {0, nullptr},
    {res::kPlayOnPc, "PCで再生(&P)"},   {0, nullptr},
    {res::kViewSwitch, "ﾋﾞｭｰ切替(&V)"}, {res::kDirectorySettings, "ﾃﾞｨﾚｸﾄﾘ設定(&D)"},
};

}  // namespace

QString CommandMenuText(int id) {
  for (const MenuText& entry : kMenuTexts) {
    if (entry.m_id == id) {
      return Text(entry.m_text);
    }
  }
  return {};
}

void BuildMainMenu(QMenuBar* bar, CCommandTable& table) {
  QMenu* connect = bar->addMenu(Text("接続(&C)"));
  AddItems(connect, table, {res::kConnect, res::kRefresh, 0, res::kDisconnect, 0, res::kAppExit});

  QMenu* pc = bar->addMenu(Text("ﾊﾟｿｺﾝ管理(&M)"));
  AddItems(pc, table,
           {res::kReceive, res::kSend, 0, res::kMultiReceive, res::kMultiSend, 0, res::kPlayOnPc, 0,
            res::kDirectorySettings});

  QMenu* recorder = bar->addMenu(Text("ﾀﾋﾞﾎﾞ操作(&R)"));
  // The recorder menu is filled in two calls because the submenu has to land between them: remote,
  // separator, file submenu, separator, reservation, separator, pass-through.
  AddItems(recorder, table, {res::kShowRemote, 0});
  QMenu* files = recorder->addMenu(Text("ファイル操作(&F)"));
  AddItems(files, table,
           {res::kRename, res::kLock, res::kDelete, res::kCopy, res::kJoin, res::kEdit,
            res::kMultiJoin});
  AddItems(recorder, table, {0, res::kReservation, 0, res::kPassThrough});

  QMenu* sizes = bar->addMenu(Text("ｻﾑﾈｲﾙ ｻｲｽﾞ(&I)"));
  AddItems(sizes, table,
           {res::kSize1, res::kSize1 + 1, res::kSize1 + 2, res::kSize1 + 3, res::kSize5});

  QMenu* view = bar->addMenu(Text("表示(&V)"));
  AddItems(view, table, {res::kViewSwitch, 0});
  QMenu* toolbars = view->addMenu(Text("ﾂｰﾙ ﾊﾞｰ(&T)"));
  AddItems(toolbars, table, {res::kViewToolbar, res::kToggleToolbar2, res::kToggleToolbar3});
  QMenu* dialog_bars = view->addMenu(Text("ﾀﾞｲｱﾛｸﾞ ﾊﾞｰ(&D)"));
  AddItems(dialog_bars, table, {res::kToggleDataBar, res::kToggleFreeSpaceBar});
  AddItems(view, table, {res::kViewStatusBar});

  QMenu* help = bar->addMenu(Text("ﾍﾙﾌﾟ(&H)"));
  AddItems(help, table, {res::kAppAbout});

  // Submenus are listed next to the top-level menus, since each one is handed to WatchMenu
  // separately. A menu added above must be added here too.
  for (QMenu* menu : {connect, pc, recorder, files, sizes, view, toolbars, dialog_bars, help}) {
    table.WatchMenu(menu);
  }
}

QMenu* BuildContextMenu(int menu_id, CCommandTable& table, QWidget* parent) {
  const ContextItem* begin = nullptr;
  const ContextItem* end = nullptr;
  switch (menu_id) {
    case res::kMenuOnRecording:
      begin = std::begin(kOnRecording);
      end = std::end(kOnRecording);
      break;
    case res::kMenuBesideRecordings:
      begin = std::begin(kBesideRecordings);
      end = std::end(kBesideRecordings);
      break;
    // kMenuDisconnected arrives here together with any unknown id, so the range is never left
    // null.
    default:
      begin = std::begin(kDisconnected);
      end = std::end(kDisconnected);
      break;
  }
  // The menu deletes itself when it closes, so the caller must not keep the pointer beyond that.
  // Until then the parent, if there is one, owns it.
  auto* menu = new QMenu(parent);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const ContextItem* item = begin; item != end; ++item) {
    if (item->m_id == 0) {
      menu->addSeparator();
      continue;
    }
    // The state is read once, while the menu is being built. Later changes of the command do not
    // reach these actions, so a menu should be built anew each time it is shown.
    const CommandUi ui = table.State(item->m_id);
    QAction* action = menu->addAction(Text(item->m_text));
    // Lets code that holds only the action find out which command it stands for.
    action->setData(item->m_id);
    action->setEnabled(ui.m_enabled);
    // The main action decides whether a check mark applies at all; a command without one keeps a
    // plain item even if its state says checked.
    if (QAction* main = table.Action(item->m_id); main != nullptr && main->isCheckable()) {
      action->setCheckable(true);
      action->setChecked(ui.m_checked);
    }
    // The lambda takes the number by value because it runs after this loop has ended. With the
    // table as context object, a queued call still arrives when the menu is already deleted, and
    // is dropped if the table itself is gone.
    const int id = item->m_id;
    // Queued so that the menu has closed before the command opens its own dialogs.
    QObject::connect(
        action, &QAction::triggered, &table, [&table, id] { table.Execute(id); },
        Qt::QueuedConnection);
  }
  return menu;
}

// The lists are function statics, built on first use and kept until the program ends, so the
// returned reference stays valid and may be held.
const std::vector<int>& ToolbarButtons(int toolbar_id) {
  static const std::vector<int> kToolbar1 = {res::kConnect,    res::kDisconnect, 0,
                                             res::kViewSwitch, res::kShowRemote, 0,
                                             res::kLarger,     res::kSmaller};
  static const std::vector<int> kToolbar2 = {res::kReceive, res::kSend, res::kPlayOnPc};
  static const std::vector<int> kToolbar3 = {
      res::kReservation, 0,          res::kRename, res::kLock,
      res::kDelete,      res::kCopy, res::kJoin,   res::kEdit};
  static const std::vector<int> kNone;
  switch (toolbar_id) {
    case res::kToolbar1:
      return kToolbar1;
    case res::kToolbar2:
      return kToolbar2;
    case res::kToolbar3:
      return kToolbar3;
    // An unknown id gives an empty list, so a caller can loop over the result without a check.
    default:
      return kNone;
  }
}
