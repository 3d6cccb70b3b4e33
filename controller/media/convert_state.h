#pragma once
// Process-wide values that the converters share with the user interface. They are the only
// mutable globals of the media library:
// - ConvertProgress / ConvertProgressBytes: written by the converter's input reads, polled by the
//   progress dialogs. The fraction is bytes read / input size as measured when the input was
//   opened, so it can pass 1.0 while a growing input is followed.
// - ConvertInputComplete: written by the receive code; while it is 0 a read that finds no data
//   waits for the file to grow instead of ending the input.
// - ConvertMutex: the converters keep state per run and report through the values above, so only
//   one conversion of any kind runs at a time; every converter entry holds this mutex.

#include <atomic>
#include <cstdint>
#include <mutex>

extern std::atomic<double> ConvertProgress;
extern std::atomic<std::int64_t> ConvertProgressBytes;
extern std::atomic<int> ConvertInputComplete;

std::mutex& ConvertMutex();

// Sets both progress values to 0 (the progress dialog does this when it opens).
void ResetConvertProgress();

// Sets ConvertInputComplete and wakes a read that waits for the input to grow.
void SetConvertInputComplete(int complete);

// Tells a waiting read that the input file has grown, so it need not sleep out its full second.
void NotifyConvertInputGrown();

// Waits up to `milliseconds` for SetConvertInputComplete or NotifyConvertInputGrown.
void WaitForConvertInput(int milliseconds);
