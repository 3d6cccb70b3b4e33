/*
 * This code edits the list of marker positions inside the raw words of a recorder block. Positions
 * are stored in recorder units, but edits that move time go through whole seconds. Each edit keeps
 * the positions ascending, refills the freed words with kUnused and corrects the count in word 0.
 * FromBlock and ToBlock are the way in and out.
 */
#include "marker_table.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int kWordCount = static_cast<int>(kMarkerWords);

}  // namespace

// Clamped before the cast, so a very large unit value cannot turn into a negative time.
int MarkerSeconds(std::uint32_t units) {
  const std::uint32_t seconds = RecorderUnitsToSeconds(units);
  return static_cast<int>(std::min<std::uint32_t>(
      seconds, static_cast<std::uint32_t>(std::numeric_limits<int>::max())));
}

std::uint32_t MarkerUnits(int seconds) {
  return SecondsToRecorderUnits(static_cast<std::uint32_t>(std::max(seconds, 0)));
}

// With a = 10, b = 20, t = 50, time 12 goes to 42 and time 30 to 20. With a = 30, b = 40, t = 10,
// time 32 goes to 12 and time 15 to 25. The ranges are half-open, so a marker exactly at b belongs
// to what follows the part.
int MovedSeconds(int seconds, int a, int b, int t) {
  if (t > b) {
    if (seconds >= a && seconds < b) return seconds + (t - b);
    if (seconds >= b && seconds < t) return seconds - (b - a);
  } else if (t < a) {
    if (seconds >= a && seconds < b) return seconds - (a - t);
    if (seconds >= t && seconds < a) return seconds + (b - a);
  }
  return seconds;
}

MarkerTable::MarkerTable() {
  Clear();
}

MarkerTable MarkerTable::FromBlock(const MarkerBlock& block) {
  MarkerTable table;
  block.ToWords(table.m_words.data());
  return table;
}

// Works on a copy, so the table keeps its own words 1 and 2.
MarkerBlock MarkerTable::ToBlock() const {
  std::array<std::uint32_t, kMarkerWords> words = m_words;
  words[1] = 0;
  words[2] = 0;
  return MarkerBlock::FromWords(words.data());
}

int MarkerTable::Count() const {
  // The minimum is taken while the value is still unsigned; after a cast a huge count could be
  // negative and slip under the limit.
  return static_cast<int>(std::min<std::uint32_t>(m_words[0], kCapacity));
}

std::uint32_t MarkerTable::Position(int index) const {
  return index >= 0 && index < kCapacity
             ? m_words[static_cast<std::size_t>(kFirstPositionWord + index)]
             : kUnused;
}

int MarkerTable::Seconds(int index) const {
  return MarkerSeconds(Position(index));
}

int MarkerTable::FindSeconds(int seconds) const {
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    if (Seconds(i) == seconds) return i;
  }
  return -1;
}

// Closes the gaps in place: kept never runs ahead of i, so no position is overwritten before it is
// read. Removing 10 from 0, 10, 20 leaves 0, 20 and one unused word. The count may fall to 0.
void MarkerTable::RemoveSeconds(int seconds) {
  const int count = Count();
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t u = Position(i);
    if (MarkerSeconds(u) != seconds) {
      m_words[static_cast<std::size_t>(kFirstPositionWord + kept++)] = u;
    }
  }
  for (int i = kept; i < count; ++i) {
    m_words[static_cast<std::size_t>(kFirstPositionWord + i)] = kUnused;
  }
  SetCount(kept);
}

void MarkerTable::Clear() {
  m_words.fill(kUnused);
  m_words[0] = 1;
  m_words[1] = 0;
  m_words[2] = 0;
  m_words[3] = kUnused;
  m_words[4] = 0;
  m_words[5] = 0;
  m_words[6] = 0;
  m_words[kFirstPositionWord] = 0;
}

// The table must already be ascending, since the place is found by walking up to the first
// position that is not smaller.
bool MarkerTable::InsertPosition(std::uint32_t units) {
  const int count = Count();
  if (count >= kCapacity) return false;
  int at = 0;
  while (at < count && Position(at) < units) ++at;
  if (at < count && Position(at) == units) return false;
  // Moves from the top down, so that each position is copied before its word is overwritten.
  for (int i = count; i > at; --i) {
    m_words[static_cast<std::size_t>(kFirstPositionWord + i)] =
        m_words[static_cast<std::size_t>(kFirstPositionWord + i - 1)];
  }
  m_words[static_cast<std::size_t>(kFirstPositionWord + at)] = units;
  SetCount(count + 1);
  return true;
}

bool MarkerTable::AddMarkers(int start, int interval, int count, int length) {
  // Duplicates are counted as if they were new, so a request can be refused even though skipping
  // them would have made it fit. In return the table cannot fill up halfway through the loop.
  if (start < 0 || interval < 0 || count < 1 || Count() + count > kCapacity) return false;
  for (int k = 0; k < count; ++k) {
    // Computed in long long, as start + k * interval can exceed an int before it is compared with
    // the length.
    const long long t = static_cast<long long>(start) + static_cast<long long>(k) * interval;
    if (t > length) break;
    InsertPosition(MarkerUnits(static_cast<int>(t)));
  }
  return true;
}

// For times 0, 10, 20, 30 with the part 10..20 removed (indices 1 and 2), 20 and 30 become 10 and
// 20 and the count drops to 3. The marker at B thus lands where A was. A marker must exist at
// index_b, or nothing changes.
void MarkerTable::ShiftAfterDeleteRange(int index_a, int index_b, int seconds_a, int seconds_b) {
  const int count = Count();
  const int n = index_b - index_a;
  const int d = seconds_b - seconds_a;
  if (index_a < 0 || n <= 0 || index_b >= count) return;
  // Going upwards is right here: the target lies n words below the source, so it has already been
  // read.
  for (int i = index_b; i < count; ++i) {
    // Through seconds, so that a marker past 1,000 s keeps its time exactly.
    m_words[static_cast<std::size_t>(kFirstPositionWord + i - n)] = MarkerUnits(Seconds(i) - d);
  }
  for (int i = count - n; i < count; ++i) {
    m_words[static_cast<std::size_t>(kFirstPositionWord + i)] = kUnused;
  }
  SetCount(count - n);
}

void MarkerTable::ShiftAfterMoveRange(int a, int b, int t) {
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    const int seconds = Seconds(i);
    const int moved = MovedSeconds(seconds, a, b, t);
    // Markers that do not move keep their exact units and are not rounded through seconds.
    if (moved != seconds) {
      m_words[static_cast<std::size_t>(kFirstPositionWord + i)] = MarkerUnits(moved);
    }
  }
  const auto first = m_words.begin() + kFirstPositionWord;
  // The sort must precede unique, which only removes neighbours that are equal.
  std::sort(first, first + count);
  // Two markers that met on one position become one.
  const auto end = std::unique(first, first + count);
  const int kept = static_cast<int>(end - first);
  std::fill(end, m_words.begin() + std::min(kFirstPositionWord + count, kWordCount), kUnused);
  SetCount(kept);
}
