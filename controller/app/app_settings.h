#pragma once
// Every persistent setting of the program, declared once as a typed constant that knows its
// section, value name and default. A setting is read with `settings::kName.Get()` and written
// with `settings::kName.Set(value)`; no other code names a section or a value.

#include <QByteArray>
#include <QString>
#include <array>

#include "setting_value.h"
#include "window_placement.h"

namespace settings {

inline constexpr const char* kSectionDocument = "DocumentData";
inline constexpr const char* kSectionControlBar = "ControlBar";
inline constexpr const char* kSectionRemote = "RmtCtrl";
inline constexpr const char* kSectionIndexView = "IndexView";
inline constexpr const char* kSectionReserve = "ReserveData";

// Longest path the folder settings hold (the stored buffers have 260 bytes with the zero).
inline constexpr int kMaxPathBytes = 259;

// The default of "CurDir": the user's home folder.
QString DefaultCurrentDirectory();

// --- "DocumentData": the document's settings (loaded at creation, stored at destruction) ---
inline constexpr SettingValue<int> kRecTime{kSectionDocument, "RecTime", 0};
inline constexpr SettingValue<int> kInputPort{kSectionDocument, "Inputport", -1};
inline constexpr SettingValue<int> kBitrate{kSectionDocument, "Bitrate", -1};
inline constexpr SettingValue<int> kReso{kSectionDocument, "Reso", -1};
inline constexpr SettingValue<QString> kCurDir{kSectionDocument, "CurDir", &DefaultCurrentDirectory,
                                               kMaxPathBytes};
inline constexpr SettingValue<QString> kAppPath{kSectionDocument, "AppPath", "", kMaxPathBytes};
inline constexpr SettingValue<int> kConvert{kSectionDocument, "Convert", 0};
inline constexpr SettingValue<int> kConvertPlay{kSectionDocument, "ConvertPlay", 0};
inline constexpr SettingValue<int> kSortMode{kSectionDocument, "SortMode", 0, 0, 5};
inline constexpr SettingValue<int> kSortAscend{kSectionDocument, "SortAscend", 1};
inline constexpr SettingValue<int> kAutoClose{kSectionDocument, "AutoClose", 0};

// --- "MainFrame" and "ControlBar": the main window's placement and its bars' docking state ---
inline constexpr PlacementSetting kMainFramePlacement{"MainFrame"};
inline constexpr SettingValue<QByteArray> kBarState{kSectionControlBar, "State"};

// --- "RmtCtrl": the remote controller ---
inline constexpr PlacementSetting kRemotePlacement{kSectionRemote};
// 1 when the remote controller was open at the last disconnection; it opens at the next connection.
inline constexpr SettingValue<int> kRemoteDisp{kSectionRemote, "Disp", 0};
// The remote controller shows the current recording's picture.
inline constexpr SettingValue<int> kRemoteDispPic{kSectionRemote, "DispPic", 1};

// --- "IndexView": the thumbnail view's size, 1 (80 x 60) to 5 (200 x 150) ---
inline constexpr SettingValue<int> kIndexSize{kSectionIndexView, "IndexSize", 3};

// --- "ReserveData": the reservation dialogs ---
// The detail settings of the four recording-quality presets, [preset][item].
inline constexpr std::array<std::array<SettingValue<int>, 3>, 4> kDetailData{{
    {{{kSectionReserve, "DetailData-00", 1},
      {kSectionReserve, "DetailData-01", 1},
      {kSectionReserve, "DetailData-02", 0}}},
    {{{kSectionReserve, "DetailData-10", 1},
      {kSectionReserve, "DetailData-11", 5},
      {kSectionReserve, "DetailData-12", 0}}},
    {{{kSectionReserve, "DetailData-20", 0},
      {kSectionReserve, "DetailData-21", 9},
      {kSectionReserve, "DetailData-22", 0}}},
    {{{kSectionReserve, "DetailData-30", 6},
      {kSectionReserve, "DetailData-31", 3},
      {kSectionReserve, "DetailData-32", 0}}},
}};
// The quality preset last chosen for a reservation.
inline constexpr SettingValue<int> kPrvQuality{kSectionReserve, "PrvQuality", 1};

}  // namespace settings
