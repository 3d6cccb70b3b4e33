#pragma once
// The recording editor's five edit operations composed from the recorder's primitives (split,
// truncate, join, rename, delete), and the marker arithmetic that follows them. The editor
// dialog asks and reports; this class issues the exact sequence on the device link and keeps the
// editor's marker table and slots in step with what the recorder now holds.
//
// Positions are whole seconds. A recording made through a second-name stage is stored under at
// most 28 bytes of the name it was given, so every temporary name is used in that stored form
// throughout a sequence, and the pieces of a split at all markers get names that fit it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "marker_slots.h"
#include "marker_table.h"

class CRecorderLink;

// How a delete range or a move range ended.
enum class RangeEditResult {
  kFailed,    // a recorder step failed: the sequence stopped there, the markers are unchanged
  kAdjusted,  // done; the markers were adjusted to the new recording
  kReread,    // done; the markers could not be matched and must be read again
};

class CEditOperations final {
 public:
  // The temporary names, as given and as the recorder stores them after a second-name stage.
  static constexpr std::string_view kDeleteRangeName = "!!!!CHOICEDEL-DEFAULT-TITLE!!!!";
  static constexpr std::string_view kMoveTailName = "!!!FILE_MOVE_DEFAULT_TITLE_B!!!";
  static constexpr std::string_view kMoveRangeName = "!!!FILE_MOVE_DEFAULT_TITLE_C!!!";
  static constexpr std::string_view kMoveRestName = "!!!FILE_MOVE_DEFAULT_TITLE_D!!!";
  static std::string Stored(std::string_view name);

  // The bytes of a split at all markers' base name: "%s-%03d" then fits the 28 bytes of the
  // second-name stage.
  static constexpr std::size_t kSplitBaseBytes = kSecondNameSize - 4;
  // Pieces at most: the recorder's file limit.
  static constexpr int kMaxRecordings = 200;

  // `title` is the recording's name (CP932 bytes); the table and slots are the editor's.
  CEditOperations(CRecorderLink& link, std::string title, MarkerTable& markers, MarkerSlots& slots);
  CEditOperations(const CEditOperations&) = delete;
  CEditOperations& operator=(const CEditOperations&) = delete;

  // TruncateFile(N, t): true when the recorder did it.
  bool Truncate(int seconds);
  // SplitFile(N, t, empty name): the recorder names the new part.
  bool Split(int seconds);

  // Removes the part from A up to B (A < B). On success the markers are adjusted when markers
  // at A and B were found (`removed_seconds` then says how much shorter the recording is).
  RangeEditResult DeleteRange(int a, int b, int* removed_seconds);
  // Moves the part from A up to B (A < B) so that it starts where T was (T outside A..B, both
  // within 0..length). On success the markers follow the move and are sorted again.
  RangeEditResult MoveRange(int a, int b, int t, int length);

  // The base name for the pieces: the first kSplitBaseBytes of the title (on a character
  // boundary), made unique against `other_titles` (no other title may begin with it) by
  // appending "A", then trying "B" .. "Z" in its place, then appending a further "A" (ZA, ZB, ..),
  // cutting the title part shorter where the letters would not fit.
  static std::string SplitBaseName(const std::string& title,
                                   const std::vector<std::string>& other_titles);
  // "%s-%03d".
  static std::string PieceName(const std::string& base, int number);
  // The times of the used slots from 1 to length - 1, ascending. `outside` tells whether any
  // slot (a free one included) lies outside that span.
  static std::vector<int> CutPositions(const MarkerSlots& slots, int length, bool* outside);
  // Splits the recording at every position into base-001, base-002, .. (each cut relative to
  // the piece before it), then renames the first piece base-000. False at the first refusal.
  bool SplitAtPositions(const std::string& base, std::vector<int> positions);

  const std::string& Title() const { return m_title; }

 private:
  bool Step(std::int32_t result) { return result == 0; }

  CRecorderLink& m_link;
  std::string m_title;
  MarkerTable& m_markers;
  MarkerSlots& m_slots;
};
