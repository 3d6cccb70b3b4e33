#pragma once
// Waiting in a test for what another thread or process does: in real time, polled every few
// milliseconds, with a generous limit so that a loaded machine passes too. (Window tests wait
// with QTest::qWaitFor, which runs the event loop meanwhile.)

#include <chrono>
#include <functional>
#include <thread>

inline constexpr std::chrono::milliseconds kWaitLimit{20000};

// True as soon as `done` holds; false when it still does not after `limit`.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = kWaitLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
