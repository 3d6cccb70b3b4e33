/*
 * Holds the process-wide progress values, the flag that says whether the input is complete, and
 * the means to wake a reader waiting for more. A change of the flag or a notice of growth raises a
 * generation number, and the waiter sleeps until that number differs or its time is up.
 */
#include "convert_state.h"

#include <chrono>
#include <condition_variable>

std::atomic<double> ConvertProgress{0.0};
std::atomic<std::int64_t> ConvertProgressBytes{0};
// Starts at 1, so an input counts as complete unless someone declares it growing.
std::atomic<int> ConvertInputComplete{1};

namespace {

// Guards the wake-up generation below; the waiter re-reads the input after any change.
std::mutex g_waitMutex;
std::condition_variable g_waitCondition;
std::uint64_t g_waitGeneration = 0;

void WakeWaiters() {
  {
    std::lock_guard<std::mutex> lock(g_waitMutex);
    ++g_waitGeneration;
  }
  g_waitCondition.notify_all();
}

}  // namespace

std::mutex& ConvertMutex() {
  static std::mutex mutex;
  return mutex;
}

void ResetConvertProgress() {
  ConvertProgress.store(0.0);
  ConvertProgressBytes.store(0);
}

void SetConvertInputComplete(int complete) {
  ConvertInputComplete.store(complete);
  WakeWaiters();
}

void NotifyConvertInputGrown() {
  WakeWaiters();
}

void WaitForConvertInput(int milliseconds) {
  std::unique_lock<std::mutex> lock(g_waitMutex);
  const std::uint64_t generation = g_waitGeneration;
  g_waitCondition.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [&] { return g_waitGeneration != generation; });
}
