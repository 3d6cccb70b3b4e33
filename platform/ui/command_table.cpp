/*
 * Keeps a map from command id to its QAction, handler and rule, and lets the rule decide both what
 * the action shows and whether the handler runs. A trigger leads to Execute, which asks the rule
 * again, runs the handler and then refreshes the actions through UpdateUi. The same refresh runs
 * from the idle timer, once started, and from watched menus.
 */
#include "command_table.h"

#include <QMenu>
#include <QWidget>

CCommandTable::CCommandTable(QWidget* owner) : QObject(owner), m_owner(owner) {
  connect(&m_idle, &QTimer::timeout, this, &CCommandTable::UpdateUi);
}

QAction* CCommandTable::Add(int id, const QString& menu_text, const QString& status_text,
                            const QString& tooltip, Handler handler, Rule rule, bool checkable) {
  Command& command = m_commands[id];
  // Adding a known id again reuses its QAction, so menus and toolbars that hold it stay valid and
  // the trigger is not connected a second time, which would run the handler twice.
  if (command.m_action == nullptr) {
    command.m_action = new QAction(menu_text, m_owner);
    command.m_action->setData(id);
    connect(command.m_action, &QAction::triggered, this, [this, id] { Execute(id); });
  } else {
    command.m_action->setText(menu_text);
  }
  command.m_action->setStatusTip(status_text);
  command.m_action->setToolTip(tooltip.isEmpty() ? menu_text : tooltip);
  command.m_action->setCheckable(checkable);
  command.m_handler = std::move(handler);
  command.m_rule = std::move(rule);
  return command.m_action;
}

void CCommandTable::SetHandler(int id, Handler handler) {
  auto it = m_commands.find(id);
  if (it != m_commands.end()) {
    it->second.m_handler = std::move(handler);
  }
}

void CCommandTable::SetRule(int id, Rule rule) {
  auto it = m_commands.find(id);
  if (it != m_commands.end()) {
    it->second.m_rule = std::move(rule);
  }
}

QAction* CCommandTable::Action(int id) const {
  auto it = m_commands.find(id);
  return it == m_commands.end() ? nullptr : it->second.m_action;
}

CommandUi CCommandTable::State(int id) const {
  auto it = m_commands.find(id);
  if (it == m_commands.end()) {
    return CommandUi{false, false};
  }
  // No rule means the defaults of CommandUi: enabled and unchecked.
  return it->second.m_rule ? it->second.m_rule() : CommandUi{};
}

bool CCommandTable::Execute(int id) {
  auto it = m_commands.find(id);
  if (it == m_commands.end()) {
    return false;
  }
  // The rule is asked now because the action's enabled state may date from the last update pass.
  const CommandUi ui = State(id);
  QAction* action = it->second.m_action;
  // A checkable QAction flips its own state on trigger; the rule, not the click, owns it.
  if (action->isCheckable()) {
    action->setChecked(ui.m_checked);
  }
  if (!ui.m_enabled || !it->second.m_handler) {
    return false;
  }
  // Copy: a handler may replace the table entry while it runs.
  Handler handler = it->second.m_handler;
  handler();
  UpdateUi();
  return true;
}

void CCommandTable::UpdateUi() {
  for (auto& [id, command] : m_commands) {
    const CommandUi ui = command.m_rule ? command.m_rule() : CommandUi{};
    if (command.m_action->isEnabled() != ui.m_enabled) {
      command.m_action->setEnabled(ui.m_enabled);
    }
    if (command.m_action->isCheckable() && command.m_action->isChecked() != ui.m_checked) {
      // setChecked emits toggled but not triggered, so this pass does not start Execute.
      command.m_action->setChecked(ui.m_checked);
    }
  }
}

void CCommandTable::WatchMenu(QMenu* menu) {
  connect(menu, &QMenu::aboutToShow, this, &CCommandTable::UpdateUi);
}

void CCommandTable::StartIdleUpdates(int period_ms) {
  m_idle.start(period_ms);
}
