#pragma once
// The main menu, the context menus 138, 139 and 140 and the three toolbars, built over the
// actions of a command table so that every entry of a command follows its one rule.

#include <QString>
#include <vector>

class CCommandTable;
class QMenu;
class QMenuBar;
class QWidget;

// Menu text of a command of the main menu ("接続(&C)"); empty for commands without one.
QString CommandMenuText(int id);

void BuildMainMenu(QMenuBar* bar, CCommandTable& table);

// A context menu with its own item texts; each item runs the command through the table and is
// enabled and checked as the command's rule says at the moment the menu is built.
QMenu* BuildContextMenu(int menu_id, CCommandTable& table, QWidget* parent);

// Button ids of toolbar 128, 132 or 134 in order; 0 is a separator.
const std::vector<int>& ToolbarButtons(int toolbar_id);
