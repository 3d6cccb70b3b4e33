/*
 * Carries the private messages as Qt events, either handled before the call returns or queued; a
 * null target receives nothing.
 */
#include "app_events.h"

#include <QCoreApplication>

CAppMessageEvent::CAppMessageEvent(int message, std::intptr_t wparam, std::intptr_t lparam)
    : QEvent(static_cast<QEvent::Type>(message)), m_wparam(wparam), m_lparam(lparam) {}

void RegisterAppMessages() {
  static const bool registered = [] {
    for (int message : {kWmAppRemoteQuit, kWmAppRemoteEvent, kWmAppDocCommand, kWmAppThumbnailsDone,
                        kWmAppMultiReceiveClosed, kWmAppMultiJoinClosed}) {
      QEvent::registerEventType(message);
    }
    return true;
  }();
  (void)registered;
}

bool SendAppMessage(QObject* target, int message, std::intptr_t wparam, std::intptr_t lparam) {
  if (target == nullptr) {
    return false;
  }
  // sendEvent does not take ownership, so the event may live on the stack.
  CAppMessageEvent event(message, wparam, lparam);
  return QCoreApplication::sendEvent(target, &event);
}

void PostAppMessage(QObject* target, int message, std::intptr_t wparam, std::intptr_t lparam) {
  if (target != nullptr) {
    // postEvent takes ownership and deletes the event after delivery, so it must be on the heap.
    QCoreApplication::postEvent(target, new CAppMessageEvent(message, wparam, lparam));
  }
}
