#include "message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// Process-wide hooks of the user-interface thread: the string source and the answering hook.
std::function<QString(int)>& Loader() {
  static std::function<QString(int)> loader;
  return loader;
}

std::function<MessageResult(const MessageBoxRequest&)>& Hook() {
  static std::function<MessageResult(const MessageBoxRequest&)> hook;
  return hook;
}

MessageResult Show(const MessageBoxRequest& request) {
  if (Hook()) {
    return Hook()(request);
  }
  QMessageBox box(request.m_owner);
  // The texts are plain (a title from the recorder is never markup) and may break lines the
  // Windows way.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString(request.m_text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  box.setWindowTitle(request.m_caption.isEmpty() ? QApplication::applicationName()
                                                 : request.m_caption);
  switch (request.m_icon) {
    case MessageIcon::kStop:
      box.setIcon(QMessageBox::Critical);
      break;
    case MessageIcon::kExclamation:
      box.setIcon(QMessageBox::Warning);
      break;
    case MessageIcon::kQuestion:
      box.setIcon(QMessageBox::Question);
      break;
    case MessageIcon::kInformation:
      box.setIcon(QMessageBox::Information);
      break;
  }
  switch (request.m_buttons) {
    case MessageButtons::kOk:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MessageButtons::kOkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case MessageButtons::kOkCancelDefaultCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Cancel);
      break;
    case MessageButtons::kYesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case MessageButtons::kYesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    case MessageButtons::kYesNoDefaultNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::No);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Yes:
      return MessageResult::kYes;
    case QMessageBox::No:
      return MessageResult::kNo;
    case QMessageBox::Cancel:
      return MessageResult::kCancel;
    case QMessageBox::Ok:
      return MessageResult::kOk;
    default:
      if (request.m_buttons == MessageButtons::kOkCancelDefaultCancel) {
        return MessageResult::kCancel;
      }
      return request.m_buttons == MessageButtons::kYesNo ||
                     request.m_buttons == MessageButtons::kYesNoDefaultNo
                 ? MessageResult::kNo
                 : MessageResult::kOk;
  }
}

}  // namespace

void SetStringLoader(std::function<QString(int)> loader) {
  Loader() = std::move(loader);
}

QString LoadUiString(int id) {
  // With no loader the text is a null QString, and Show then replaces an empty caption with the
  // application name.
  return Loader() ? Loader()(id) : QString();
}

void SetMessageBoxHook(std::function<MessageResult(const MessageBoxRequest&)> hook) {
  Hook() = std::move(hook);
}

MessageResult ShowMessageBox(QWidget* owner, const QString& text, const QString& caption,
                             MessageIcon icon, MessageButtons buttons) {
  // Both ids are 0 here, since the caller passes texts and not ids.
  return Show(MessageBoxRequest{owner, text, caption, icon, buttons, 0, 0});
}

MessageResult ShowMessageBoxId(QWidget* owner, int text_id, int caption_id, MessageIcon icon,
                               MessageButtons buttons) {
  return Show(MessageBoxRequest{owner, LoadUiString(text_id), LoadUiString(caption_id), icon,
                                buttons, text_id, caption_id});
}
