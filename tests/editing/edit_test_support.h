#pragma once
// The recording editor's tests against an in-process virtual recorder: the recorder with the
// editing clips, a connected link, the recorder's log of file operations as readable lines, and
// the recorder's cut points computed the way it computes them, to judge recordings by content.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue_entry.h"
#include "cp932.h"
#include "recorder_fixture.h"
#include "recorder_link.h"
#include "test_files.h"
#include "test_text.h"
#include "ts_index.h"

namespace edittest {

// The clips (176 x 120, 5 pictures a second, one picture group a second, no sound).
inline std::string Clip(int seconds) {
  return std::string(TAVI_EDIT_FIXTURES) + "/edit_" + std::to_string(seconds) + ".ts";
}

// The recorder's file operations as text: "split(N, 120, B)", "truncate(N, 60)",
// "join(N, C)", "rename(N, C)", "delete(N)", "copy(N, C)".
inline std::string Describe(const sim::CommandRecord& c) {
  const std::string a = Cp932ToUtf8(c.m_name1);
  const std::string b = Cp932ToUtf8(c.m_name2);
  const std::string d = std::to_string(c.m_dword);
  switch (c.m_code) {
    case 0x20:
      return "delete(" + a + ")";
    case 0x21:
      return "rename(" + a + ", " + b + ")";
    case 0x23:
      return "truncate(" + a + ", " + d + ")";
    case 0x28:
      return "copy(" + a + ", " + b + ")";
    case 0x29:
      return "join(" + a + ", " + b + ")";
    case 0x2A:
      return "split(" + a + ", " + d + ", " + b + ")";
    default:
      return {};
  }
}

// Writes a marker table of these times (seconds) for a recording through `link`.
inline bool WriteMarkerTimes(CRecorderLink& link, const std::string& title_cp932,
                             const std::vector<int>& seconds) {
  std::uint32_t words[kMarkerWords];
  for (auto& w : words) w = 0xFFFFFFFFu;
  words[0] = static_cast<std::uint32_t>(seconds.size());
  words[1] = words[2] = words[4] = words[5] = words[6] = 0;
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    words[7 + i] = SecondsToRecorderUnits(static_cast<std::uint32_t>(seconds[i]));
  }
  const MarkerBlock block = MarkerBlock::FromWords(words);
  return link.WriteMarkers(title_cp932, block.m_bytes.data(), kMarkerBlockSize) == 0;
}

class EditRig {
 public:
  explicit EditRig(double rate_mb_per_s = 0, double time_scale = 1) {
    sim::RecorderConfig config;
    config.m_copyRate = 4e9;  // the disk work of split and join takes next to no time
    config.m_rateMbPerS = rate_mb_per_s;
    config.m_timeScale = time_scale;
    config.m_commandObserver = [this](const sim::CommandRecord& record) {
      std::lock_guard lock(m_mutex);
      m_commands.push_back(record);
    };
    m_recorder.Make(config);
  }
  ~EditRig() {
    if (m_link.IsConnected()) {
      m_link.WaitForWorker();
      m_link.Disconnect();
    }
  }

  simtest::RecorderFixture& Fixture() { return m_recorder; }
  sim::VirtualRecorder& Recorder() { return m_recorder.Recorder(); }
  CRecorderLink& Link() { return m_link; }

  bool Import(const std::string& path, const std::string& utf8) {
    return m_recorder.Import(path, utf8);
  }
  // Serves the recorder and connects the link.
  bool Connect() {
    if (m_recorder.Serve() <= 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_link.Open()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  std::vector<CatalogueEntry> Catalogue() {
    std::vector<CatalogueEntry> table(kCatalogueCapacity);
    const int n = m_link.ReadCatalogue(table.data(), table.size());
    table.resize(static_cast<std::size_t>(std::max(n, 0)));
    return table;
  }
  int Duration(const std::string& utf8) {
    for (const auto& r : m_recorder->Recordings()) {
      if (r.m_titleUtf8 == utf8) return static_cast<int>(r.m_duration);
    }
    ADD_FAILURE() << "no recording " << utf8;
    return 0;
  }
  std::vector<std::uint8_t> Bytes(const std::string& utf8) {
    for (const auto& r : m_recorder->Recordings()) {
      if (r.m_titleUtf8 == utf8) return ReadFileBytes(r.m_streamPath);
    }
    ADD_FAILURE() << "no recording " << utf8;
    return {};
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (const auto& r : m_recorder->Recordings()) titles.push_back(r.m_titleUtf8);
    return titles;
  }
  // The marker times the recorder keeps for a recording.
  std::vector<int> MarkerSeconds(const std::string& utf8) {
    for (const auto& r : m_recorder->Recordings()) {
      if (r.m_titleUtf8 != utf8) continue;
      std::vector<int> seconds;
      for (std::uint32_t u : r.m_markers)
        seconds.push_back(static_cast<int>(RecorderUnitsToSeconds(u)));
      return seconds;
    }
    ADD_FAILURE() << "no recording " << utf8;
    return {};
  }
  // Writes a marker table of these times (seconds) for the recording.
  bool SetMarkers(const std::string& utf8, const std::vector<int>& seconds) {
    return WriteMarkerTimes(m_link, Cp932(utf8), seconds);
  }

  // The file operations the recorder took since the last ClearLog.
  std::vector<std::string> Operations() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> lines;
    for (const auto& c : m_commands) {
      const std::string line = Describe(c);
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }
  std::vector<sim::CommandRecord> Commands() {
    std::lock_guard lock(m_mutex);
    return m_commands;
  }
  void ClearLog() {
    std::lock_guard lock(m_mutex);
    m_commands.clear();
  }

 private:
  simtest::RecorderFixture m_recorder;
  CRecorderLink m_link;
  std::mutex m_mutex;
  std::vector<sim::CommandRecord> m_commands;
};

using Bytes = std::vector<std::uint8_t>;

// Where the recorder cuts a stream at `seconds`: the last picture group starting at or before it
// (a split takes the first one after it when there is none).
inline std::size_t CutAt(const Bytes& stream, int seconds, bool split = true) {
  sim::TsIndex index;
  index.Feed(stream);
  index.Finish();
  std::uint64_t offset = index.OffsetAt(seconds);
  if (offset == 0 && split) offset = index.OffsetAt(seconds, true);
  return static_cast<std::size_t>(offset);
}

inline Bytes Part(const Bytes& stream, std::size_t from, std::size_t to) {
  return Bytes(stream.begin() + static_cast<long>(from), stream.begin() + static_cast<long>(to));
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace edittest
