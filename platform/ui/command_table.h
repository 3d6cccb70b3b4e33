#pragma once
// Command ids with their handlers and their enabling and check rules. Every menu item, toolbar
// button and accelerator of a command shares one QAction; the rules are evaluated in an
// update pass (before a menu opens, after every document update and on a short idle timer) that
// sets the actions' enabled and checked states, so a handler never runs for a disabled command.

#include <QAction>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>

class QMenu;
class QWidget;

struct CommandUi {
  bool m_enabled = true;
  bool m_checked = false;
};

class CCommandTable final : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<void()>;
  using Rule = std::function<CommandUi()>;

  explicit CCommandTable(QWidget* owner);

  // Declares command `id` with its menu text, status-bar text and tooltip. A command without a
  // rule is always enabled. A checkable command shows the rule's checked state.
  QAction* Add(int id, const QString& menu_text, const QString& status_text, const QString& tooltip,
               Handler handler, Rule rule = {}, bool checkable = false);
  // Replaces the handler or the rule of an existing command (a view or a flow installs its own).
  void SetHandler(int id, Handler handler);
  void SetRule(int id, Rule rule);

  QAction* Action(int id) const;
  bool Has(int id) const { return m_commands.count(id) != 0; }
  // Runs the rule, then the handler if the command is enabled; false when refused or unknown.
  bool Execute(int id);
  // The state the rule gives now (disabled for an unknown id).
  CommandUi State(int id) const;

  // The update pass over every command.
  void UpdateUi();
  // Runs the update pass whenever the menu is about to open.
  void WatchMenu(QMenu* menu);
  void StartIdleUpdates(int period_ms);

 private:
  struct Command {
    QAction* m_action = nullptr;
    Handler m_handler;
    Rule m_rule;
  };
  std::map<int, Command> m_commands;
  QWidget* m_owner;
  QTimer m_idle;
};
