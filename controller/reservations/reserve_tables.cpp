/*
 * Holds the constant tables that give quality, audio rate and resolution codes their values and
 * display texts, with bounds-checked lookups. Position carries the meaning, so reordering rows
 * changes how codes are read.
 */
#include "reserve_tables.h"

#include "reserve_types.h"

// The row number is what preset records store as quality. kPresetNames lists the same names in the
// same order and must change with it.
const QualityPreset kQualityPresets[kPresetCount] = {
    {"長時間　ドラマ", 5, 1, 96, 2},   {"長時間　スポーツ", 5, 2, 96, 2},
    {"標準　ドラマ", 9, 5, 192, 0},    {"標準　スポーツ", 9, 3, 192, 1},
    {"高画質　ドラマ", 12, 7, 384, 0}, {"高画質　スポーツ", 12, 8, 384, 0},
};

const QualityPreset* PresetForQuality(std::int32_t quality) {
  if (quality < kFirstPresetQuality || quality >= kFirstPresetQuality + kPresetCount) {
    return nullptr;
  }
  return &kQualityPresets[quality - kFirstPresetQuality];
}

const std::uint32_t kAudioRateTable[kAudioRateCount] = {64,  96,  112, 128, 160,
                                                        192, 224, 256, 320, 384};

const std::string_view kAudioRateNames[kAudioRateCount] = {
    " 64Kbps", " 96Kbps", "112Kbps", "128Kbps", "160Kbps",
    "192Kbps", "224Kbps", "256Kbps", "320Kbps", "384Kbps",
};

// The index also selects the text in kAudioRateNames: 192 gives 5, "192Kbps".
int AudioRateIndex(std::uint32_t kbps) {
  for (int i = 0; i < kAudioRateCount; ++i) {
    if (kAudioRateTable[i] == kbps) return i;
  }
  return -1;
}

const std::string_view kResolutionNames[kResolutionCount] = {
    "D1 (720 x 480)",
    "ハーフD1 (360 x 480)",
    "SIF (360 x 240)",
    "QSIF (180 x 120)",
};

namespace {

constexpr std::string_view kPresetNames[kPresetCount] = {
    "長時間　ドラマ", "長時間　スポーツ", "標準　ドラマ",
    "標準　スポーツ", "高画質　ドラマ",   "高画質　スポーツ",
};
constexpr std::string_view kRateQualityNames[4] = {"長時間", "標準", "高画質", "カスタム"};

}  // namespace

// Generation 3 gets the first three rate names and 11 gets all four. The spans view static arrays,
// so they stay valid.
std::span<const std::string_view> QualityChoices(int generation) {
  if (UsesQualityPresets(generation)) return kPresetNames;
  if (generation == 3) return std::span<const std::string_view>(kRateQualityNames, 3);
  if (generation == 11) return kRateQualityNames;
  return {};
}
