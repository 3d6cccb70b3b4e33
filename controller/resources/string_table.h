#pragma once
// The string table: every text of the program by id.

#include <QString>

// UTF-8 text of `id`, "" for an unknown id.
const char* TaviStringUtf8(int id);
QString LoadTaviString(int id);
// For a command id: the status-bar part and the tooltip part of its entry.
QString CommandStatusText(int id);
QString CommandTooltip(int id);

inline constexpr int kStrIniName = 28900;
inline constexpr int kStrReady = 28901;
