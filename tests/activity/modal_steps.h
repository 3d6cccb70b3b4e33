#pragma once
// Drives the modal dialogs of a flow as they open, and answers its message boxes from a script.
//
//   CModalSteps steps;
//   steps.On<CReserveListDlg>([](CReserveListDlg* d) { d->AddButton()->click(); });
//   steps.On<CReserveDlg>([](CReserveDlg* d) { ...; d->OkButton()->click(); });
//   doc->EditReservations();            // runs the steps inside the dialogs' own event loops
//   EXPECT_TRUE(steps.AllRan());
//
// A step runs when the active modal dialog is of its type and it is the first step left; a step
// may open a further modal dialog, whose step then runs inside it. A modal dialog that no step
// expects is closed after a while with a test failure, so that a flow never hangs a test.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "message_box.h"

class CModalSteps final {
 public:
  CModalSteps() {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
  }
  CModalSteps(const CModalSteps&) = delete;
  CModalSteps& operator=(const CModalSteps&) = delete;

  template <typename Dialog>
  void On(std::function<void(Dialog*)> step) {
    m_steps.push_back(
        Step{[](QWidget* w) { return qobject_cast<Dialog*>(w) != nullptr; },
             [step = std::move(step)](QWidget* w) { step(qobject_cast<Dialog*>(w)); }});
  }
  bool AllRan() const { return m_steps.empty(); }
  std::size_t Left() const { return m_steps.size(); }

 private:
  struct Step {
    std::function<bool(QWidget*)> m_matches;
    std::function<void(QWidget*)> m_run;
  };

  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
      m_unexpected.invalidate();
      return;
    }
    if (m_queued) return;
    if (!m_steps.empty() && m_steps.front().m_matches(modal)) {
      m_unexpected.invalidate();
      // Run from the event queue, not from this timer's signal: a timer is not fired again
      // while its own handler runs, and a step may open a modal dialog whose step must run.
      m_queued = true;
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [this, run = std::move(m_steps.front().m_run), target = QPointer<QWidget>(modal)] {
            m_queued = false;
            if (target != nullptr) run(target);
          },
          Qt::QueuedConnection);
      m_steps.pop_front();
      return;
    }
    if (!m_unexpected.isValid()) {
      m_unexpected.start();
    } else if (m_unexpected.elapsed() > 5000) {
      ADD_FAILURE() << "a modal dialog that no step expects: " << modal->metaObject()->className();
      m_unexpected.invalidate();
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(QDialog::Rejected);
    }
  }

  std::deque<Step> m_steps;
  QTimer m_timer;
  QElapsedTimer m_unexpected;
  bool m_queued = false;
};

// Answers message boxes from a queue (then with `fallback`) and keeps every box.
class CBoxScript final {
 public:
  explicit CBoxScript(MessageResult fallback = MessageResult::kOk) : m_fallback(fallback) {
    SetMessageBoxHook([this](const MessageBoxRequest& request) {
      m_boxes.push_back(request);
      if (m_answers.empty()) return m_fallback;
      const MessageResult answer = m_answers.front();
      m_answers.pop_front();
      return answer;
    });
  }
  ~CBoxScript() { SetMessageBoxHook({}); }
  CBoxScript(const CBoxScript&) = delete;
  CBoxScript& operator=(const CBoxScript&) = delete;

  void Answer(MessageResult answer) { m_answers.push_back(answer); }
  const std::vector<MessageBoxRequest>& Boxes() const { return m_boxes; }
  void Clear() { m_boxes.clear(); }
  // The texts of the boxes so far, as UTF-8.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const MessageBoxRequest& box : m_boxes) out.push_back(box.m_text.toStdString());
    return out;
  }

 private:
  MessageResult m_fallback;
  std::deque<MessageResult> m_answers;
  std::vector<MessageBoxRequest> m_boxes;
};

// Runs the event loop until `condition` holds, at most `timeout_ms`; true when it held.
inline bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = 20000) {
  return QTest::qWaitFor(condition, timeout_ms);
}
