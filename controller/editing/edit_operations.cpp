/*
 * Builds each edit from single recorder calls, chained so that the first non-zero result stops the
 * sequence. The two range edits park parts of the recording under temporary names, reassemble them
 * under m_title, and only then adjust the marker slots and table, so markers are not moved for a
 * device sequence that failed. Splitting at all markers runs in three steps: CutPositions collects
 * the times, SplitBaseName picks a base, and SplitAtPositions cuts piece after piece. Steps depend
 * on the names left by the step before, so their order must not change.
 */
#include "edit_operations.h"

#include <algorithm>
#include <cstdio>

#include "cp932.h"
#include "recorder_link.h"

std::string CEditOperations::Stored(std::string_view name) {
  return CRecorderLink::SecondNameAsStored(name);
}

CEditOperations::CEditOperations(CRecorderLink& link, std::string title, MarkerTable& markers,
                                 MarkerSlots& slots)
    : m_link(link), m_title(std::move(title)), m_markers(markers), m_slots(slots) {}

// Keeps the part before `seconds`. Neither this nor Split touches the marker table or slots.
bool CEditOperations::Truncate(int seconds) {
  return Step(m_link.TruncateFile(m_title, static_cast<std::uint32_t>(seconds)));
}

bool CEditOperations::Split(int seconds) {
  return Step(m_link.SplitFile(m_title, static_cast<std::uint32_t>(seconds), std::string()));
}

// With A = 60, B = 90 in a 300 second recording, the split leaves 0..90 and 90..300, the truncate
// cuts the first to 0..60, and the join gives 270 seconds.
RangeEditResult CEditOperations::DeleteRange(int a, int b, int* removed_seconds) {
  if (removed_seconds != nullptr) *removed_seconds = 0;
  // Looked up before anything is cut; a negative index does not stop the edit, it only decides
  // between kAdjusted and kReread at the end.
  const int index_a = m_markers.FindSeconds(a);
  const int index_b = m_markers.FindSeconds(b);
  const std::string rest = Stored(kDeleteRangeName);
  const auto ua = static_cast<std::uint32_t>(a);
  const auto ub = static_cast<std::uint32_t>(b);
  // The part from B on becomes the temporary recording; then either the part before A gets it
  // back, or (A = 0) the temporary recording takes the place of the whole.
  bool ok = Step(m_link.SplitFile(m_title, ub, rest));
  if (ok && a != 0) {
    ok = Step(m_link.TruncateFile(m_title, ua)) && Step(m_link.JoinFiles(m_title, rest));
  } else if (ok) {
    // Deleting comes first because the rename needs the title to be free.
    ok = Step(m_link.DeleteFile(m_title)) && Step(m_link.RenameFile(rest, m_title));
  }
  if (!ok) return RangeEditResult::kFailed;
  // The recording is already shortened here, but `removed_seconds` stays 0.
  if (index_a < 0 || index_b < 0) return RangeEditResult::kReread;
  // Freeing must precede shifting: with A = 60 and B = 90 a slot at 100 moves to 70, inside the
  // span being freed.
  m_slots.FreeRange(a, b);
  m_slots.ShiftFrom(b, b - a);
  m_markers.ShiftAfterDeleteRange(index_a, index_b, a, b);
  if (removed_seconds != nullptr) *removed_seconds = b - a;
  return RangeEditResult::kAdjusted;
}

// Works in three stages: cut off the tail, isolate the range, insert it at T. When B reaches the
// end no tail is made, and the second stage must not name one.
RangeEditResult CEditOperations::MoveRange(int a, int b, int t, int length) {
  const std::string tail = Stored(kMoveTailName);
  const std::string range = Stored(kMoveRangeName);
  const std::string rest = Stored(kMoveRestName);
  const auto seconds = [](int s) { return static_cast<std::uint32_t>(s); };
  // Cut off the tail after B.
  bool ok = b >= length || Step(m_link.SplitFile(m_title, seconds(b), tail));
  // Take the range out: N without the range, and the range alone.
  if (ok && a > 0 && b < length) {
    ok =
        Step(m_link.SplitFile(m_title, seconds(a), range)) && Step(m_link.JoinFiles(m_title, tail));
  } else if (ok && a > 0) {
    ok = Step(m_link.SplitFile(m_title, seconds(a), range));
  } else if (ok) {
    // With A = 0 what is left under the title is the range itself, so it is renamed away before
    // the tail can take the title.
    ok = Step(m_link.RenameFile(m_title, range)) && Step(m_link.RenameFile(tail, m_title));
  }
  // Put the range back where T was.
  if (ok && t == 0) {
    if (Stored(m_title) == m_title) {
      ok = Step(m_link.JoinFiles(range, m_title)) && Step(m_link.RenameFile(range, m_title));
    } else {
      // A title longer than a second-name stage cannot be joined on as it stands: the rest
      // goes under a temporary name first.
      ok = Step(m_link.RenameFile(m_title, rest)) && Step(m_link.JoinFiles(range, rest)) &&
           Step(m_link.RenameFile(range, m_title));
    }
  } else if (ok && t == length) {
    ok = Step(m_link.JoinFiles(m_title, range));
  } else if (ok) {
    // T counts in the old recording, but the range is already out. With A = 60, B = 90 and T = 200
    // the cut is at 170; a T before A needs no correction.
    const int cut = t > b ? t - (b - a) : t;
    ok = Step(m_link.SplitFile(m_title, seconds(cut), rest)) &&
         Step(m_link.JoinFiles(m_title, range)) && Step(m_link.JoinFiles(m_title, rest));
  }
  if (!ok) return RangeEditResult::kFailed;
  m_slots.ShiftAfterMoveRange(a, b, t);
  m_markers.ShiftAfterMoveRange(a, b, t);
  return RangeEditResult::kAdjusted;
}

std::string CEditOperations::SplitBaseName(const std::string& title,
                                           const std::vector<std::string>& other_titles) {
  // Entries equal to the title itself are passed over, otherwise the recording would clash with
  // its own name.
  const auto unique = [&](const std::string& base) {
    return std::none_of(other_titles.begin(), other_titles.end(), [&](const std::string& other) {
      return other != title && other.compare(0, base.size(), base) == 0;
    });
  };
  std::string letters;
  for (;;) {
    const std::size_t room = kSplitBaseBytes - letters.size();
    const std::string base = title.substr(0, Cp932PrefixLength(title, room)) + letters;
    // The length test ends the search once letters fill the whole base, even without a unique
    // result, and keeps `room` from going below zero.
    if (unique(base) || letters.size() >= kSplitBaseBytes) return base;
    if (letters.empty()) {
      letters.push_back('A');
    } else if (letters.back() < 'Z') {
      ++letters.back();
    } else {
      letters += 'A';
    }
  }
}

// Base "NEWS" and number 7 give "NEWS-007". Sixteen bytes hold the suffix for any int.
std::string CEditOperations::PieceName(const std::string& base, int number) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "-%03d", number);
  return base + suffix;
}

std::vector<int> CEditOperations::CutPositions(const MarkerSlots& slots, int length,
                                               bool* outside) {
  std::vector<int> positions;
  bool any_outside = false;
  for (int i = 0; i < MarkerSlots::kCount; ++i) {
    const int seconds = slots[i].m_seconds;
    // Both ends are excluded because a cut at 0 or at the full length would leave an empty piece.
    if (seconds >= 1 && seconds <= length - 1) {
      positions.push_back(seconds);
    } else {
      any_outside = true;
    }
  }
  std::sort(positions.begin(), positions.end());
  if (outside != nullptr) *outside = any_outside;
  return positions;
}

// Needs ascending positions. Cuts at 60, 150 and 200 are issued as 60, 90 and 50, each on the
// piece created just before.
bool CEditOperations::SplitAtPositions(const std::string& base, std::vector<int> positions) {
  std::string current = m_title;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const int cut = positions[i];
    // The stored form is needed because this name addresses the piece in the next split.
    const std::string piece = Stored(PieceName(base, static_cast<int>(i) + 1));
    if (!Step(m_link.SplitFile(current, static_cast<std::uint32_t>(cut), piece))) return false;
    current = piece;
    // Later positions count from the start of the new piece.
    for (std::size_t j = i + 1; j < positions.size(); ++j) positions[j] -= cut;
  }
  // Renamed last, since the first split addresses the recording by its title. Without positions
  // this rename is the only step.
  return Step(m_link.RenameFile(m_title, PieceName(base, 0)));
}
