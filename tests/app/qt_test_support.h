#pragma once
// The QApplication of a test executable (offscreen platform), settings kept in a folder of the
// run's own, and message boxes answered and recorded instead of shown.

#include <QApplication>
#include <QSettings>
#include <vector>

#include "message_box.h"

QApplication* TestApp();
// Empties the settings store of the run.
void ClearSettings();

// Records every message box until destroyed; answers with `answer`.
class CMessageRecorder final {
 public:
  explicit CMessageRecorder(MessageResult answer = MessageResult::kOk);
  ~CMessageRecorder();
  const std::vector<MessageBoxRequest>& Boxes() const { return m_boxes; }

 private:
  std::vector<MessageBoxRequest> m_boxes;
};
