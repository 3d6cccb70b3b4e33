#pragma once
// The arithmetic of the marker placement dialog: from the chosen span and interval, the start,
// interval and count of evenly spaced markers, kept so that the recording holds at most 120.

#include <string>

// The span the markers are spread over.
enum class PlacementSpan {
  kWhole,         // the whole recording
  kToPosition,    // from the start to the position P
  kFromPosition,  // from P to the end
  kSecondsFrom,   // N seconds from P
};

struct PlacementRequest {
  int m_position = 0;  // P, seconds
  int m_length = 0;    // L, seconds
  int m_markers = 0;   // M, markers the recording has
  PlacementSpan m_span = PlacementSpan::kWhole;
  int m_seconds = 0;           // N, for kSecondsFrom
  bool m_secondsValid = true;  // the N box holds a number within its range
  std::string m_interval;      // the interval box's text
};

enum class PlacementOutcome {
  kPlace,         // m_start, m_interval, m_count are the markers to add
  kBadSeconds,    // "「設定方法」で入力された数値がおかしいです。"
  kBadInterval,   // "「設定間隔」で入力された値がおかしいです。"
  kAskToShorten,  // too many: ask whether m_start .. m_end at m_interval (m_count markers) will do
};

struct PlacementPlan {
  PlacementOutcome m_outcome = PlacementOutcome::kPlace;
  int m_start = 0;
  int m_end = 0;
  int m_interval = 0;
  int m_count = 0;
};

// The most markers a recording holds through the editor.
inline constexpr int kMaxEditorMarkers = 120;

// The interval text read as a decimal integer the way C's atoi reads it: leading blanks, a sign,
// digits up to the first other character; text without digits reads as 0.
int ParseIntervalText(const std::string& text);

PlacementPlan PlanMarkerPlacement(const PlacementRequest& request);

// The question for kAskToShorten (UTF-8, lines ending in "\r\n").
std::string ShortenQuestion(const PlacementPlan& plan);
