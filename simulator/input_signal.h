#pragma once
// The recorder's video input while it records: a source clip played in a loop, its PCRs and
// time stamps moved on by the clip's length at each turn and its continuity counters kept
// running, so that the recording is one continuous stream. Without a clip, a built-in test
// signal (a valid transport stream with a PCR, video and audio PES packets) stands in.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class InputSignal final {
 public:
  // Loads `clip` (an .m2t or plain transport stream, at most 64 MiB); false keeps the test
  // signal.
  bool Load(const std::string& clip);
  void UseTestSignal();

  double BytesPerSecond() const { return m_bytesPerSecond; }
  // Appends the next `packets` packets of the endless stream to `out`.
  void Produce(std::vector<std::uint8_t>& out, std::size_t packets);

 private:
  void Prepare();

  std::vector<std::uint8_t> m_clip;  // whole packets
  double m_period = 1;               // seconds of one turn of the clip
  double m_bytesPerSecond = 0;
  std::size_t m_next = 0;  // next packet of the clip
  std::uint64_t m_turn = 0;
  std::uint8_t m_counters[8192] = {};
};

}  // namespace sim
