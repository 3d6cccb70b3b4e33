#include "command_table.h"

#include <QMenu>
#include <QWidget>

CCommandTable::CCommandTable(QWidget* owner) : QObject(owner), m_owner(owner) {
  connect(&m_idle, &QTimer::timeout, this, &CCommandTable::UpdateUi);
}

QAction* CCommandTable::Add(int id, const QString& menu_text, const QString& status_text,
                            const QString& tooltip, Handler handler, Rule rule, bool checkable) {
  Command& command = m_commands[id];
  if (command.action == nullptr) {
    command.action = new QAction(menu_text, m_owner);
    command.action->setData(id);
    connect(command.action, &QAction::triggered, this, [this, id] { Execute(id); });
  } else {
    command.action->setText(menu_text);
  }
  command.action->setStatusTip(status_text);
  command.action->setToolTip(tooltip.isEmpty() ? menu_text : tooltip);
  command.action->setCheckable(checkable);
  command.handler = std::move(handler);
  command.rule = std::move(rule);
  return command.action;
}

void CCommandTable::SetHandler(int id, Handler handler) {
  auto it = m_commands.find(id);
  if (it != m_commands.end()) {
    it->second.handler = std::move(handler);
  }
}

void CCommandTable::SetRule(int id, Rule rule) {
  auto it = m_commands.find(id);
  if (it != m_commands.end()) {
    it->second.rule = std::move(rule);
  }
}

QAction* CCommandTable::Action(int id) const {
  auto it = m_commands.find(id);
  return it == m_commands.end() ? nullptr : it->second.action;
}

CommandUi CCommandTable::State(int id) const {
  auto it = m_commands.find(id);
  if (it == m_commands.end()) {
    return CommandUi{false, false};
  }
  return it->second.rule ? it->second.rule() : CommandUi{};
}

bool CCommandTable::Execute(int id) {
  auto it = m_commands.find(id);
  if (it == m_commands.end()) {
    return false;
  }
  const CommandUi ui = State(id);
  QAction* action = it->second.action;
  // A checkable QAction flips its own state on trigger; the rule, not the click, owns it.
  if (action->isCheckable()) {
    action->setChecked(ui.checked);
  }
  if (!ui.enabled || !it->second.handler) {
    return false;
  }
  // Copy: a handler may replace the table entry while it runs.
  Handler handler = it->second.handler;
  handler();
  UpdateUi();
  return true;
}

void CCommandTable::UpdateUi() {
  for (auto& [id, command] : m_commands) {
    const CommandUi ui = command.rule ? command.rule() : CommandUi{};
    if (command.action->isEnabled() != ui.enabled) {
      command.action->setEnabled(ui.enabled);
    }
    if (command.action->isCheckable() && command.action->isChecked() != ui.checked) {
      command.action->setChecked(ui.checked);
    }
  }
}

void CCommandTable::WatchMenu(QMenu* menu) {
  connect(menu, &QMenu::aboutToShow, this, &CCommandTable::UpdateUi);
}

void CCommandTable::StartIdleUpdates(int period_ms) {
  m_idle.start(period_ms);
}
