#pragma once
// Message boxes owned by a window, with text and caption from the string table by id or given
// literally, and the four icon kinds the program uses: stop for errors and refusals,
// exclamation for warnings, question for questions, information for completed operations.

#include <QString>
#include <functional>

class QWidget;

enum class MessageIcon { kStop, kExclamation, kQuestion, kInformation };
// kYesNoDefaultNo: Yes and No with No as the default button (questions whose Yes cannot be undone);
// kOkCancelDefaultCancel likewise with OK and Cancel.
enum class MessageButtons {
  kOk,
  kOkCancel,
  kYesNo,
  kYesNoCancel,
  kYesNoDefaultNo,
  kOkCancelDefaultCancel
};
// The button that closed the box.
enum class MessageResult { kOk, kCancel, kYes, kNo };

struct MessageBoxRequest {
  QWidget* m_owner = nullptr;
  QString m_text;
  QString m_caption;
  MessageIcon m_icon = MessageIcon::kStop;
  MessageButtons m_buttons = MessageButtons::kOk;
  int m_textId = 0;     // 0 when the text was given literally
  int m_captionId = 0;  // 0 when the caption was given literally
};

// Where string ids are looked up (the resources install it at start).
void SetStringLoader(std::function<QString(int)> loader);
QString LoadUiString(int id);

// An installed hook answers every box instead of the user (tests, scripted runs).
void SetMessageBoxHook(std::function<MessageResult(const MessageBoxRequest&)> hook);

MessageResult ShowMessageBox(QWidget* owner, const QString& text, const QString& caption,
                             MessageIcon icon, MessageButtons buttons = MessageButtons::kOk);
MessageResult ShowMessageBoxId(QWidget* owner, int text_id, int caption_id, MessageIcon icon,
                               MessageButtons buttons = MessageButtons::kOk);
