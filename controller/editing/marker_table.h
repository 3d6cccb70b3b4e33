#pragma once
// The marker table of one recording as the recording editor keeps it: the 128 words of its
// MarkerBlock in host order. Word 0 counts the markers, words 1 and 2 go out as 0, words 3..6 are
// kept as they came, and words 7.. hold the positions in recorder units, ascending, the unused
// ones all ones. Times are whole seconds (RecorderUnitsToSeconds / SecondsToRecorderUnits).

#include <array>
#include <cstdint>

#include "recorder_records.h"

class MarkerTable final {
 public:
  static constexpr int kCapacity = static_cast<int>(kMaxMarkerPositions);  // 121 positions
  static constexpr int kFirstPositionWord = 7;
  static constexpr std::uint32_t kUnused = 0xFFFFFFFFu;

  // A cleared table: one marker at the start.
  MarkerTable();

  // The block as read from the recorder (big-endian words).
  static MarkerTable FromBlock(const MarkerBlock& block);
  // The block to write: big-endian words, words 1 and 2 set to 0.
  MarkerBlock ToBlock() const;

  // Markers in use, at most kCapacity whatever word 0 says.
  int Count() const;
  std::uint32_t Position(int index) const;
  // The marker's time in whole seconds.
  int Seconds(int index) const;
  // Index of the first marker whose time is `seconds`, or -1.
  int FindSeconds(int seconds) const;

  // Removes every marker whose time is `seconds`.
  void RemoveSeconds(int seconds);
  // Every marker removed: one marker at position 0, words 1..6 = 0, 0, -1, 0, 0, 0.
  void Clear();
  // Inserts a position in ascending order (unsigned); false when it is there already or the
  // table is full.
  bool InsertPosition(std::uint32_t units);
  // Adds `count` markers at start, start + interval, ... up to `length` seconds, skipping
  // positions already there. False, with nothing added, when start < 0, interval < 0, count < 1
  // or the table would hold more than kCapacity markers.
  bool AddMarkers(int start, int interval, int count, int length);

  // After the part from A up to B was removed: the markers from index `index_b` on move
  // `index_b - index_a` places down and `seconds_b - seconds_a` seconds earlier.
  void ShiftAfterDeleteRange(int index_a, int index_b, int seconds_a, int seconds_b);
  // After the part from A up to B was moved to start where T was: every marker's time goes
  // where MovedSeconds puts it, and the positions are sorted again.
  void ShiftAfterMoveRange(int a, int b, int t);

  const std::array<std::uint32_t, kMarkerWords>& Words() const { return m_words; }
  std::array<std::uint32_t, kMarkerWords>& Words() { return m_words; }

 private:
  void SetCount(int count) { m_words[0] = static_cast<std::uint32_t>(count); }

  std::array<std::uint32_t, kMarkerWords> m_words{};
};

// Recorder units <-> seconds for the editor's int times.
int MarkerSeconds(std::uint32_t units);
std::uint32_t MarkerUnits(int seconds);

// Where a time lands when the part from A up to B moves to start where T was (T outside A..B):
// with T > B the part moves T - B later and what lay from B up to T moves B - A earlier; with
// T < A the part moves A - T earlier and what lay from T up to A moves B - A later. Other times
// stay.
int MovedSeconds(int seconds, int a, int b, int t);
