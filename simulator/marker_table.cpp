/*
 * Converts between seconds and recorder units and packs marker positions into a table. MarkerTable
 * puts a list in order and hands it to WriteMarkerPositions, which lays down the words that
 * MarkerPositions reads back.
 */
#include "marker_table.h"

#include <algorithm>

#include "byte_order.h"

namespace sim {
namespace {

constexpr std::size_t kFirstPosition = 28;  // word 7

}  // namespace

// 2500 seconds give 2 * 2498 = 4996 units, which UnitsToSeconds turns back into 2500; 999 and 1000
// both give 1998, which comes back as 999.
std::uint32_t SecondsToUnits(std::uint32_t t) {
  return 2 * (t - t / 1000);
}

std::uint32_t UnitsToSeconds(std::uint32_t u) {
  return u / 2 + (u / 2) / 1000;
}

std::vector<std::uint32_t> MarkerPositions(const std::vector<std::uint8_t>& block) {
  std::vector<std::uint32_t> out;
  if (block.size() < kMarkerBlockSize) return out;
  // The limit keeps a large count from reading past the block: 28 + 4 * 121 is exactly 512.
  const std::size_t count = std::min<std::size_t>(LoadBe32(block.data()), kMaxMarkers);
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(LoadBe32(block.data() + kFirstPosition + 4 * i));
  }
  return out;
}

void WriteMarkerPositions(std::vector<std::uint8_t>& block,
                          const std::vector<std::uint32_t>& positions) {
  std::fill(block.begin() + kFirstPosition, block.end(), 0xFF);
  StoreBe32(block.data(), static_cast<std::uint32_t>(positions.size()));
  for (std::size_t i = 0; i < positions.size(); ++i) {
    StoreBe32(block.data() + kFirstPosition + 4 * i, positions[i]);
  }
}

std::vector<std::uint8_t> MarkerTable(std::vector<std::uint32_t> positions) {
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  if (positions.empty() || positions[0] != 0) positions.insert(positions.begin(), 0);
  // Cut only after the 0 has gone in, so the start marker stays and the highest positions are
  // dropped.
  if (positions.size() > kMaxMarkers) positions.resize(kMaxMarkers);
  std::vector<std::uint8_t> block(kMarkerBlockSize, 0);
  StoreBe32(&block[12], 0xFFFFFFFF);  // word 3
  WriteMarkerPositions(block, positions);
  return block;
}

}  // namespace sim
