#pragma once
// A recording's marker table as it travels and as the store keeps it: 512 bytes of big-endian
// words, word 0 the count, words 1 to 6 reserved, from word 7 the positions in recorder units,
// the unused rest 0xFF.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

inline constexpr std::size_t kMarkerBlockSize = 512;
inline constexpr std::size_t kMaxMarkers = 121;

// Recorder units: two a second, less two for every whole thousand seconds.
std::uint32_t SecondsToUnits(std::uint32_t seconds);
std::uint32_t UnitsToSeconds(std::uint32_t units);

// The positions of a table, at most kMaxMarkers (empty when the table is too short).
std::vector<std::uint32_t> MarkerPositions(const std::vector<std::uint8_t>& block);
// Puts `positions` (at most kMaxMarkers) and their count into `block` (kMarkerBlockSize bytes),
// keeping its reserved words.
void WriteMarkerPositions(std::vector<std::uint8_t>& block,
                          const std::vector<std::uint32_t>& positions);
// A table of `positions` sorted, without repeats, with one at the start; of its reserved words
// word 3 is all ones, the others zero.
std::vector<std::uint8_t> MarkerTable(std::vector<std::uint32_t> positions);

}  // namespace sim
