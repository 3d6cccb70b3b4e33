/*
 * This code keeps thumbnails attached to marker times while the marker table changes. Reconcile
 * brings the slots into line with a table, and the shift and free operations repeat on the slots
 * what an edit did to the markers. Used slots are then listed by index, in time order for display
 * or by lack of a picture for loading.
 */
#include "marker_slots.h"

#include <algorithm>

// The time of -1 is what frees the slot. Position 0 is also a real marker position, so searches
// must test IsUsed first.
void MarkerSlot::Free() {
  m_position = 0;
  m_seconds = -1;
  m_picture.Clear();
}

// Freeing comes first, so that new times can take the slots that old ones gave up. A time found in
// both keeps its slot and its picture.
void MarkerSlots::Reconcile(const MarkerTable& table) {
  const int count = table.Count();
  for (MarkerSlot& slot : m_slots) {
    if (slot.IsUsed() && table.FindSeconds(slot.m_seconds) < 0) slot.Free();
  }
  for (int i = 0; i < count; ++i) {
    const int seconds = table.Seconds(i);
    // Markers that fall in the same second share one slot, which holds the position of the first.
    if (FindSeconds(seconds) >= 0) continue;
    const auto free = std::find_if(m_slots.begin(), m_slots.end(),
                                   [](const MarkerSlot& slot) { return !slot.IsUsed(); });
    if (free == m_slots.end()) break;
    free->m_position = table.Position(i);
    free->m_seconds = seconds;
  }
}

void MarkerSlots::FreeRange(int from, int to) {
  for (MarkerSlot& slot : m_slots) {
    if (slot.IsUsed() && slot.m_seconds >= from && slot.m_seconds < to) slot.Free();
  }
}

// With from = 60 and seconds = 20, a slot at 75 goes to 55 and one at 50 stays. The position is
// worked out again from the new time, as the table does, so that FindPosition still matches.
void MarkerSlots::ShiftFrom(int from, int seconds) {
  for (MarkerSlot& slot : m_slots) {
    if (slot.IsUsed() && slot.m_seconds >= from) {
      slot.m_seconds -= seconds;
      slot.m_position = MarkerUnits(slot.m_seconds);
    }
  }
}

// Uses the same MovedSeconds as the table's method of this name; called with the same a, b and t,
// slots and markers stay paired.
void MarkerSlots::ShiftAfterMoveRange(int a, int b, int t) {
  for (MarkerSlot& slot : m_slots) {
    if (!slot.IsUsed()) continue;
    const int moved = MovedSeconds(slot.m_seconds, a, b, t);
    if (moved != slot.m_seconds) {
      slot.m_seconds = moved;
      slot.m_position = MarkerUnits(moved);
    }
  }
}

int MarkerSlots::FindSeconds(int seconds) const {
  for (int i = 0; i < kCount; ++i) {
    if (m_slots[static_cast<std::size_t>(i)].IsUsed() &&
        m_slots[static_cast<std::size_t>(i)].m_seconds == seconds) {
      return i;
    }
  }
  return -1;
}

int MarkerSlots::FindPosition(std::uint32_t units) const {
  for (int i = 0; i < kCount; ++i) {
    if (m_slots[static_cast<std::size_t>(i)].IsUsed() &&
        m_slots[static_cast<std::size_t>(i)].m_position == units) {
      return i;
    }
  }
  return -1;
}

std::vector<int> MarkerSlots::UsedInTimeOrder() const {
  std::vector<int> used;
  for (int i = 0; i < kCount; ++i) {
    if (m_slots[static_cast<std::size_t>(i)].IsUsed()) used.push_back(i);
  }
  // Only the indices are sorted. The slots must stay where they are, because the marker bar's
  // cells point at the pictures inside them.
  std::sort(used.begin(), used.end(), [this](int x, int y) {
    return m_slots[static_cast<std::size_t>(x)].m_seconds <
           m_slots[static_cast<std::size_t>(y)].m_seconds;
  });
  return used;
}

std::vector<int> MarkerSlots::WithoutPicture() const {
  std::vector<int> slots;
  for (int i = 0; i < kCount; ++i) {
    const MarkerSlot& slot = m_slots[static_cast<std::size_t>(i)];
    if (slot.IsUsed() && !slot.m_picture.IsPresent()) slots.push_back(i);
  }
  return slots;
}
