#pragma once
// The recording editor's slot cache: one slot per distinct marker time, kept for the editor's
// lifetime so that a marker that stays keeps its thumbnail across every re-read and rewrite of
// the marker table. A slot holds the marker's position in recorder units, its time in seconds
// (-1 for a free slot) and its picture.

#include <array>
#include <cstdint>
#include <vector>

#include "dib_image.h"
#include "marker_table.h"

struct MarkerSlot {
  std::uint32_t m_position = 0;  // recorder units
  int m_seconds = -1;            // -1: free
  DibImage m_picture;

  bool IsUsed() const { return m_seconds >= 0; }
  void Free();
};

class MarkerSlots final {
 public:
  static constexpr int kCount = MarkerTable::kCapacity;

  MarkerSlots() = default;
  MarkerSlots(const MarkerSlots&) = delete;
  MarkerSlots& operator=(const MarkerSlots&) = delete;

  // Frees every slot whose time is no longer a marker's time in `table`, then gives each new
  // time the first free slot (position and time, no picture).
  void Reconcile(const MarkerTable& table);
  // Frees every slot whose time is from `from` up to (not including) `to`.
  void FreeRange(int from, int to);
  // Every used slot at `from` seconds or later moves `seconds` earlier.
  void ShiftFrom(int from, int seconds);
  // Every used slot's time goes where MovedSeconds puts it.
  void ShiftAfterMoveRange(int a, int b, int t);

  // The slot whose time is `seconds`, or -1.
  int FindSeconds(int seconds) const;
  // The slot whose position is `units`, or -1.
  int FindPosition(std::uint32_t units) const;
  // Used slots in ascending time.
  std::vector<int> UsedInTimeOrder() const;
  // Used slots without a picture, in slot order.
  std::vector<int> WithoutPicture() const;

  MarkerSlot& operator[](int slot) { return m_slots[static_cast<std::size_t>(slot)]; }
  const MarkerSlot& operator[](int slot) const { return m_slots[static_cast<std::size_t>(slot)]; }

 private:
  std::array<MarkerSlot, kCount> m_slots;
};
