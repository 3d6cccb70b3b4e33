#pragma once
// The program's private messages. Each is a QEvent whose type number is the message number the
// windows exchange, carrying the two message parameters.

#include <QEvent>
#include <cstdint>

inline constexpr int kWmAppRemoteEvent = 0x1401;         // main window -> remote controller, sent
inline constexpr int kWmAppDocCommand = 0x1402;          // remote controller -> main window, posted
inline constexpr int kWmAppThumbnailsDone = 0x1420;      // thumbnail worker -> editor, posted
inline constexpr int kWmAppMultiReceiveClosed = 0x1430;  // multi-file receive window is gone
inline constexpr int kWmAppMultiJoinClosed = 0x1440;     // multi-file join window is gone
inline constexpr int kWmAppRemoteQuit = 0x1400;  // thread message ending the remote controller

class CAppMessageEvent final : public QEvent {
 public:
  CAppMessageEvent(int message, std::intptr_t wparam, std::intptr_t lparam);

  int Message() const { return static_cast<int>(type()); }
  std::intptr_t WParam() const { return m_wparam; }
  std::intptr_t LParam() const { return m_lparam; }

 private:
  std::intptr_t m_wparam;
  std::intptr_t m_lparam;
};

// Registers the message numbers with Qt once so that no other event type can take them.
void RegisterAppMessages();

// Delivers the message synchronously (like a sent message); returns whether it was handled.
bool SendAppMessage(QObject* target, int message, std::intptr_t wparam, std::intptr_t lparam);
// Queues the message for the receiver's event loop (like a posted message).
void PostAppMessage(QObject* target, int message, std::intptr_t wparam, std::intptr_t lparam);
