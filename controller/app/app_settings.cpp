#include "app_settings.h"

#include <QDir>
#include <cstring>
#include <iterator>

namespace {

constexpr SettingDecl kSettings[] = {
    {kSectionDocument, "RecTime", SettingType::kInt, 0, nullptr},
    {kSectionDocument, "Inputport", SettingType::kInt, -1, nullptr},
    {kSectionDocument, "Bitrate", SettingType::kInt, -1, nullptr},
    {kSectionDocument, "Reso", SettingType::kInt, -1, nullptr},
    {kSectionDocument, "CurDir", SettingType::kString, 0, nullptr},  // the home folder
    {kSectionDocument, "AppPath", SettingType::kString, 0, ""},
    {kSectionDocument, "Convert", SettingType::kInt, 0, nullptr},
    {kSectionDocument, "ConvertPlay", SettingType::kInt, 0, nullptr},
    {kSectionDocument, "SortMode", SettingType::kInt, 0, nullptr},
    {kSectionDocument, "SortAscend", SettingType::kInt, 1, nullptr},
    {kSectionDocument, "AutoClose", SettingType::kInt, 0, nullptr},
    // The ten placement values of the main window and the remote controller default to the
    // placement the window has when it opens (see ReadPlacement).
    {kSectionMainFrame, "flags", SettingType::kInt, 0, nullptr},
    {kSectionMainFrame, "showCmd", SettingType::kInt, 1, nullptr},
    {kSectionMainFrame, "ptMinPosition.x", SettingType::kInt, -1, nullptr},
    {kSectionMainFrame, "ptMinPosition.y", SettingType::kInt, -1, nullptr},
    {kSectionMainFrame, "ptMaxPosition.x", SettingType::kInt, -1, nullptr},
    {kSectionMainFrame, "ptMaxPosition.y", SettingType::kInt, -1, nullptr},
    {kSectionMainFrame, "rcNormalPosition.left", SettingType::kInt, 0, nullptr},
    {kSectionMainFrame, "rcNormalPosition.top", SettingType::kInt, 0, nullptr},
    {kSectionMainFrame, "rcNormalPosition.right", SettingType::kInt, 800, nullptr},
    {kSectionMainFrame, "rcNormalPosition.bottom", SettingType::kInt, 550, nullptr},
    {kSectionRemote, "flags", SettingType::kInt, 0, nullptr},
    {kSectionRemote, "showCmd", SettingType::kInt, 1, nullptr},
    {kSectionRemote, "ptMinPosition.x", SettingType::kInt, -1, nullptr},
    {kSectionRemote, "ptMinPosition.y", SettingType::kInt, -1, nullptr},
    {kSectionRemote, "ptMaxPosition.x", SettingType::kInt, -1, nullptr},
    {kSectionRemote, "ptMaxPosition.y", SettingType::kInt, -1, nullptr},
    {kSectionRemote, "rcNormalPosition.left", SettingType::kInt, 0, nullptr},
    {kSectionRemote, "rcNormalPosition.top", SettingType::kInt, 0, nullptr},
    {kSectionRemote, "rcNormalPosition.right", SettingType::kInt, 0, nullptr},
    {kSectionRemote, "rcNormalPosition.bottom", SettingType::kInt, 0, nullptr},
    {kSectionRemote, "Disp", SettingType::kInt, 0, nullptr},
    {kSectionRemote, "DispPic", SettingType::kInt, 1, nullptr},
    {kSectionIndexView, "IndexSize", SettingType::kInt, 3, nullptr},
    {kSectionReserve, "DetailData-00", SettingType::kInt, 1, nullptr},
    {kSectionReserve, "DetailData-01", SettingType::kInt, 1, nullptr},
    {kSectionReserve, "DetailData-02", SettingType::kInt, 0, nullptr},
    {kSectionReserve, "DetailData-10", SettingType::kInt, 1, nullptr},
    {kSectionReserve, "DetailData-11", SettingType::kInt, 5, nullptr},
    {kSectionReserve, "DetailData-12", SettingType::kInt, 0, nullptr},
    {kSectionReserve, "DetailData-20", SettingType::kInt, 0, nullptr},
    {kSectionReserve, "DetailData-21", SettingType::kInt, 9, nullptr},
    {kSectionReserve, "DetailData-22", SettingType::kInt, 0, nullptr},
    {kSectionReserve, "DetailData-30", SettingType::kInt, 6, nullptr},
    {kSectionReserve, "DetailData-31", SettingType::kInt, 3, nullptr},
    {kSectionReserve, "DetailData-32", SettingType::kInt, 0, nullptr},
    {kSectionReserve, "PrvQuality", SettingType::kInt, 1, nullptr},
    // "ControlBar" holds the toolkit's docking state (QMainWindow::saveState) under "State".
};

QString Q(const char* text) {
  return QString::fromUtf8(text);
}

}  // namespace

const SettingDecl* SettingsTable(int* count) {
  if (count != nullptr) {
    *count = static_cast<int>(std::size(kSettings));
  }
  return kSettings;
}

const SettingDecl* FindSetting(const char* section, const char* entry) {
  for (const SettingDecl& decl : kSettings) {
    if (std::strcmp(decl.section, section) == 0 && std::strcmp(decl.entry, entry) == 0) {
      return &decl;
    }
  }
  return nullptr;
}

QString DefaultCurrentDirectory() {
  return QDir::homePath();
}

int ReadSettingInt(const char* section, const char* entry) {
  const SettingDecl* decl = FindSetting(section, entry);
  return GetProfileInt(Q(section), Q(entry), decl != nullptr ? decl->int_default : 0);
}

QString ReadSettingString(const char* section, const char* entry) {
  const SettingDecl* decl = FindSetting(section, entry);
  QString fallback;
  if (decl != nullptr) {
    fallback =
        decl->string_default != nullptr ? Q(decl->string_default) : DefaultCurrentDirectory();
  }
  return GetProfileString(Q(section), Q(entry), fallback);
}

bool WriteSettingInt(const char* section, const char* entry, int value) {
  return WriteProfileInt(Q(section), Q(entry), value);
}

bool WriteSettingString(const char* section, const char* entry, const QString& value) {
  return WriteProfileString(Q(section), Q(entry), value);
}
