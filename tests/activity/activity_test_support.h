#pragma once
// What the activity tests share: the program's modal dialogs scripted by their class, the texts
// of the message boxes, and a wait on a condition with the event loop running.

#include <QDialog>
#include <QStringList>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "qt_test_support.h"

// Steps for the recording and reservation dialogs, which wait for their user: each dialog is
// named by its class (the dialogs' object names).
class CDialogSteps final {
 public:
  CDialogSteps()
      : m_script({QStringLiteral("CRecordDlg"), QStringLiteral("CReserveDlg"),
                  QStringLiteral("CReserveListDlg")}) {}

  template <typename Dialog>
  void On(std::function<void(Dialog*)> step) {
    m_script.Then(
        QString::fromLatin1(Dialog::staticMetaObject.className()),
        [step = std::move(step)](QDialog* dialog) { step(qobject_cast<Dialog*>(dialog)); });
  }
  // Every step taken, and no dialog that no step expected.
  bool AllRan() const { return m_script.Pending() == 0 && m_script.Unexpected() == 0; }
  const QStringList& Seen() const { return m_script.Seen(); }

 private:
  CModalScript m_script;
};

// The texts of the boxes shown so far, as UTF-8.
inline std::vector<std::string> BoxTexts(const CMessageRecorder& boxes) {
  std::vector<std::string> out;
  for (const MessageBoxRequest& box : boxes.Boxes()) out.push_back(box.m_text.toStdString());
  return out;
}

// Runs the event loop until `condition` holds, at most `timeout_ms`; true when it held.
inline bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = 20000) {
  return QTest::qWaitFor(condition, timeout_ms);
}
