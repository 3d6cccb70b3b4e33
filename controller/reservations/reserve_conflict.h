#pragma once
// Overlap rules: a new or changed reservation against the reservations already in the list,
// and the box the reservation dialog shows for each result.

#include <string_view>

#include "reserve_list.h"
#include "reserve_types.h"

// Compares the entry (a weekly one first gets its next occurrence) with every record of the list
// except `excludeIndex` (-1 for none): 0 free, -1 zero length, -2 overlap, -3 already taken, -4
// identical to a weekly reservation. A new reservation that wholly encloses an existing one is
// also reported as an overlap (-2).
int CheckConflict(CReserveList& list, const ReserveEntry& entry, int excludeIndex);

// A step of CheckConflict for an entry whose start lies inside `containing` (a reservation of
// the list): -3 when existing reservations (except `excludeIndex`) cover it to its end without
// a gap between them, else -2.
int IsCovered(CReserveList& list, const ReserveEntry& entry, const ReserveEntry& containing,
              int excludeIndex);

// The check for changing oldEntry into newEntry: 0 when the span stays the same, else
// CheckConflict with the old record left out.
int CheckConflictForChange(CReserveList& list, const ReserveEntry& newEntry,
                           const ReserveEntry& oldEntry);

// What the reservation dialog shows for a ConflictCode.
enum class ConflictBox { kNone, kYesNo, kError };
enum class ConflictIcon { kNone, kInformation, kStop };
enum class ConflictGoOn { kAlways, kOnYes, kNever };

struct ConflictResponse {
  ConflictBox m_box;
  ConflictIcon m_icon;
  std::string_view m_text;   // UTF-8
  std::string_view m_title;  // UTF-8
  ConflictGoOn m_goOn;
};

ConflictResponse ResponseToConflict(int code);
