// Loads arbitrary bytes as a reservation list file. Loading must either succeed with at most 50
// records that convert, save and load again unchanged, or fail with a file error code.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reserve_display.h"
#include "reserve_list.h"

namespace {

// The process id keeps fuzzers running side by side from overwriting each other's files.
std::string TempPath(const char* tag) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/tavi-rsv-fuzz-" + tag + "-" +
                     std::to_string(::getpid());
  return path;
}

// Unlike assert, this still aborts when NDEBUG is defined, and the abort is what the fuzzer
// records as a failure.
void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string input = TempPath("in");
  static const std::string output = TempPath("out");
  // The static initialiser registers the handler once per process, not once per input.
  static const int cleanup = std::atexit([] { ::unlink(input.c_str()); });
  (void)cleanup;
  // A fixed time makes each input give the same result on every run.
  static const CManualClock clock([] {
    SystemTime t;
    t.m_year = 2026;
    t.m_month = 12;
    t.m_day = 18;
    t.m_hour = 12;
    return t;
  }());

  FILE* file = std::fopen(input.c_str(), "wb");
  if (file == nullptr) return 0;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  std::fclose(file);
  if (!written) return 0;

  static const int kGenerations[] = {1, 2, 3, 11};
  CReserveList list(clock);
  // The generation comes from the input length, so an input replays alike: 74 bytes give 74 % 4 =
  // 2, generation 3.
  list.SetGeneration(kGenerations[size % 4]);
  const bool loaded = list.Load(input);
  Check(list.Count() >= 0 && list.Count() <= 50);
  if (!loaded) {
    Check(list.LastError() == kReserveMalformed || list.LastError() == kReserveOpenFailed);
    return 0;
  }
  Check(list.LastError() == kReserveOk);

  std::vector<ReserveEntry> entries;
  Check(list.GetAll(entries));
  Check(static_cast<int>(entries.size()) == list.Count());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Check(!FormatReserveLine(static_cast<int>(i) + 1, entries[i]).empty());
    list.Find(entries[i]);  // unknown channel codes cannot match: only exercised
  }

  // The raw records are compared, which also covers bytes that ReserveEntry does not show.
  const std::vector<ReserveRecord> before = list.Records();
  Check(list.Save(output));
  Check(list.Load(output));
  Check(list.Records() == before);
  ::unlink(output.c_str());
  return 0;
}
