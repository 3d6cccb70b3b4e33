/*
 * This code works out evenly spaced markers from a span, an interval text and the number of
 * markers already there. PlanMarkerPlacement checks the input, counts the markers and, if they do
 * not fit, trims the span and asks for consent, which ShortenQuestion puts into words. Nothing
 * here keeps state or touches the marker table.
 */
#include "marker_placement.h"

#include <cctype>
#include <climits>

#include "display_format.h"

// " 15s" gives 15, "-5" gives -5 and "abc" gives 0. The value is held in a long long and capped
// after each digit, so it cannot overflow however many digits follow.
int ParseIntervalText(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    value = value * 10 + (text[i++] - '0');
    if (value > INT_MAX) value = INT_MAX;  // a number too large for the field stays too large
  }
  return static_cast<int>(negative ? -value : value);
}

PlacementPlan PlanMarkerPlacement(const PlacementRequest& r) {
  PlacementPlan plan;
  if (r.m_span == PlacementSpan::kSecondsFrom && !r.m_secondsValid) {
    plan.m_outcome = PlacementOutcome::kBadSeconds;
    return plan;
  }
  int start = 0;
  int end = r.m_length;
  switch (r.m_span) {
    case PlacementSpan::kWhole:
      break;
    case PlacementSpan::kToPosition:
      end = r.m_position;
      break;
    case PlacementSpan::kFromPosition:
      start = r.m_position;
      break;
    case PlacementSpan::kSecondsFrom:
      start = r.m_position;
      end = r.m_position + r.m_seconds;
      break;
  }
  const int interval = ParseIntervalText(r.m_interval);
  // The interval must fit into the span at least once, so a valid plan has two markers or more and
  // an empty span refuses every interval.
  if (interval <= 0 || interval > end - start) {
    plan.m_outcome = PlacementOutcome::kBadInterval;
    return plan;
  }
  plan.m_interval = interval;
  // Both ends count: a span of 100 at interval 30 gives 100 / 30 + 1 = 4 markers, at 0, 30, 60 and
  // 90.
  const int count = (end - start) / interval + 1;
  // Must be at least 1 for the trimming below to make sense; the editor does not open the dialog
  // once kMaxEditorMarkers is reached.
  const int room = kMaxEditorMarkers - r.m_markers;
  if (count <= room) {
    plan.m_start = start;
    plan.m_end = end;
    plan.m_count = count;
    return plan;
  }
  // Too many: the span shrinks to room markers, from its end for "from P to the end", else from
  // its start.
  const int span = (room - 1) * interval;
  // With length 600, interval 2 and 20 markers present, room is 100 and span 198. The whole
  // recording shrinks to 0..198, while "from 100 to the end" becomes 402..600.
  if (r.m_span == PlacementSpan::kFromPosition) {
    start = end - span;
  } else {
    end = start + span;
  }
  plan.m_outcome = PlacementOutcome::kAskToShorten;
  plan.m_start = start;
  plan.m_end = end;
  plan.m_count = room;
  return plan;
}

std::string ShortenQuestion(const PlacementPlan& plan) {
  return "指定された範囲・間隔ではマーカーの設定可能個数をオーバーします。\r\n\r\n" +
         FormatMarkerTime(plan.m_start) + " から " + FormatMarkerTime(plan.m_end) + " まで " +
         std::to_string(plan.m_interval) + " 秒間隔で\r\n" +
         "で設定して宜しいですか?\r\n\r\n"
         "(マーカーは120個まで設定できます。必要ないマーカーは消すなどして下さい)";
}
