#pragma once
// The progress line of a long operation on a terminal: percent, amount, rate and remaining
// time, redrawn in place at most ten times a second on standard error. When standard error is
// not a terminal (a pipe, a file) or --quiet was given, nothing at all is written.

#include <chrono>
#include <cstdint>
#include <string>

class CProgressLine final {
 public:
  // Shown only when `enabled` and standard error is a terminal.
  explicit CProgressLine(bool enabled);
  ~CProgressLine();
  CProgressLine(const CProgressLine&) = delete;
  CProgressLine& operator=(const CProgressLine&) = delete;

  // Starts a new operation: `label` (UTF-8) names it, `total` is its size (bytes, or per mille
  // with `per_mille`).
  void Start(std::string label, std::int64_t total, bool per_mille = false);
  // Redraws the line when 100 ms have passed since the last drawing.
  void Update(std::int64_t done);
  // Removes the line.
  void Finish();

  bool IsShown() const { return m_enabled; }

  // The text of the line (no control characters), for `done` of `total` after `seconds`.
  static std::string Format(const std::string& label, std::int64_t done, std::int64_t total,
                            double seconds, bool per_mille);

 private:
  using Clock = std::chrono::steady_clock;

  bool m_enabled;
  bool m_drawn = false;
  std::string m_label;
  std::int64_t m_total = 0;
  bool m_perMille = false;
  Clock::time_point m_start;
  Clock::time_point m_lastDraw;
};

// "1.07 GB", "35.0 MB", "512 B": powers of 1000, as transfer rates are counted.
std::string FormatBytes(double bytes);
// "1:02:05" or "2:05".
std::string FormatClock(std::int64_t seconds);
