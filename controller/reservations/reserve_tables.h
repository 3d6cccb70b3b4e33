#pragma once
// The fixed tables of the reservation records: quality presets of generations 1 and 2, the audio
// rates, the resolutions and the quality names offered per generation. Texts are UTF-8.

#include <cstdint>
#include <span>
#include <string_view>

// One preset of generations 1 and 2; the preset row is Quality - 10.
struct QualityPreset {
  std::string_view m_name;
  std::uint8_t m_peakRate;
  std::uint8_t m_rateCode;
  std::uint32_t m_audioKbps;
  std::uint8_t m_resolution;
};

constexpr int kFirstPresetQuality = 10;
constexpr int kPresetCount = 6;

extern const QualityPreset kQualityPresets[kPresetCount];

// The preset of a quality code 10..15, or nullptr for any other code.
const QualityPreset* PresetForQuality(std::int32_t quality);

constexpr int kAudioRateCount = 10;
extern const std::uint32_t kAudioRateTable[kAudioRateCount];     // kbps
extern const std::string_view kAudioRateNames[kAudioRateCount];  // " 64Kbps" .. "384Kbps"

// Position of a rate in kAudioRateTable, or -1.
int AudioRateIndex(std::uint32_t kbps);

constexpr int kResolutionCount = 4;
extern const std::string_view kResolutionNames[kResolutionCount];  // "D1 (720 x 480)" ..

// The quality choices offered for a generation, in list order (empty for an unknown one).
std::span<const std::string_view> QualityChoices(int generation);
