/*
 * Draws one status line on standard error and rewrites it in place. Start records the label, the
 * total and the time, Update draws at most once per interval, and Finish erases the line. The flag
 * m_drawn is set only by a drawing, so Finish writes nothing when no line is on the screen. Format
 * builds the text from its arguments alone.
 */
#include "progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Room for the label; the line stays within 80 columns.
constexpr std::size_t kLabelBytes = 36;

// The label cut at a UTF-8 character boundary.
std::string ShortLabel(const std::string& label) {
  if (label.size() <= kLabelBytes) return label;
  // Three bytes are kept for the dots, 33 + 3 = 36. A byte of the form 10xxxxxx continues a
  // character, so the cut moves back to where one starts.
  std::size_t cut = kLabelBytes - 3;
  while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) --cut;
  return label.substr(0, cut) + "...";
}

}  // namespace

std::string FormatBytes(double bytes) {
  char text[32];
  if (bytes < 1000) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else if (bytes < 1e6) {
    std::snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
  } else if (bytes < 1e9) {
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
  }
  return text;
}

std::string FormatClock(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  // For example 3725 seconds give 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, so "1:02:05".
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

CProgressLine::CProgressLine(bool enabled) : m_enabled(enabled && ::isatty(STDERR_FILENO) == 1) {}

CProgressLine::~CProgressLine() {
  Finish();
}

void CProgressLine::Start(std::string label, std::int64_t total, bool per_mille) {
  Finish();
  m_label = std::move(label);
  m_total = total;
  m_perMille = per_mille;
  m_start = Clock::now();
  // Set back by one interval so that the first Update draws at once.
  m_lastDraw = m_start - kRedrawInterval;
}

std::string CProgressLine::Format(const std::string& label, std::int64_t done, std::int64_t total,
                                  double seconds, bool per_mille) {
  const double fraction =
      total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0)
                : 0.0;
  char text[160];
  const std::string name = ShortLabel(label);
  // Assumes the average rate so far holds: 25% after 10 s gives 10 * 0.75 / 0.25 = 30, "0:30
  // left". Without progress, or in the first half second, there is no estimate, which also avoids
  // dividing by zero.
  const std::string left =
      fraction > 0 && seconds > 0.5
          ? FormatClock(static_cast<std::int64_t>(seconds * (1 - fraction) / fraction + 0.5)) +
                " left"
          : "--:-- left";
  if (per_mille) {
    std::snprintf(text, sizeof text, "%s %5.1f%%  %s", name.c_str(), 100 * fraction, left.c_str());
  } else {
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    std::snprintf(text, sizeof text, "%s %3.0f%%  %s of %s  %s/s  %s", name.c_str(), 100 * fraction,
                  FormatBytes(static_cast<double>(done)).c_str(),
                  FormatBytes(static_cast<double>(total)).c_str(), FormatBytes(rate).c_str(),
                  left.c_str());
  }
  return text;
}

void CProgressLine::Update(std::int64_t done) {
  if (!m_enabled) return;
  const Clock::time_point now = Clock::now();
  // Dropping a call loses nothing, since done is the running amount and not an increment.
  if (now - m_lastDraw < kRedrawInterval) return;
  m_lastDraw = now;
  const double seconds = std::chrono::duration<double>(now - m_start).count();
  // Carriage return, the line, then erase what an earlier longer line left.
  std::fprintf(stderr, "\r%s\x1b[K", Format(m_label, done, m_total, seconds, m_perMille).c_str());
  std::fflush(stderr);
  m_drawn = true;
}

void CProgressLine::Finish() {
  if (!m_drawn) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  m_drawn = false;
}
