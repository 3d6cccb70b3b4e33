#pragma once
// Every persistent setting of the program, declared once: section, value name, type and default.
// Reads and writes of a setting go through this table so that a default lives in one place.

#include <QString>

#include "profile.h"

inline constexpr const char* kSectionDocument = "DocumentData";
inline constexpr const char* kSectionMainFrame = "MainFrame";
inline constexpr const char* kSectionControlBar = "ControlBar";
inline constexpr const char* kSectionRemote = "RmtCtrl";
inline constexpr const char* kSectionIndexView = "IndexView";
inline constexpr const char* kSectionReserve = "ReserveData";

// The whole table, in the order of its sections.
const SettingDecl* SettingsTable(int* count);
// The declaration of one value, or nullptr.
const SettingDecl* FindSetting(const char* section, const char* entry);

// Reads with the table's default (a value not in the table reads as 0 or "").
int ReadSettingInt(const char* section, const char* entry);
QString ReadSettingString(const char* section, const char* entry);
bool WriteSettingInt(const char* section, const char* entry, int value);
bool WriteSettingString(const char* section, const char* entry, const QString& value);

// The default of "CurDir": the user's home folder.
QString DefaultCurrentDirectory();
// Longest path the folder settings hold (the stored buffers have 260 bytes with the zero).
inline constexpr int kMaxSettingPath = 259;
