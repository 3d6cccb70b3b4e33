/*
 * Moves the settings between a struct and their store, driven by a table that pairs each member
 * with its setting. Load and Save walk the same table, so a new row is both read and written
 * without further code. The table is a tuple because the rows differ in value type.
 */
#include "document_settings.h"

#include <tuple>

#include "app_settings.h"

namespace {

// One member of DocumentSettings and the setting that stores it.
template <typename T>
struct Binding {
  // A pointer to member names the field without an object, so one constant table serves every
  // instance.
  T DocumentSettings::*m_member;
  const SettingValue<T>* m_setting;
};

// The whole section, one row per value.
const auto kTable =
    std::make_tuple(Binding<int>{&DocumentSettings::m_recTime, &settings::kRecTime},
                    Binding<int>{&DocumentSettings::m_inputPort, &settings::kInputPort},
                    Binding<int>{&DocumentSettings::m_bitrate, &settings::kBitrate},
                    Binding<int>{&DocumentSettings::m_reso, &settings::kReso},
                    Binding<QString>{&DocumentSettings::m_curDir, &settings::kCurDir},
                    Binding<QString>{&DocumentSettings::m_appPath, &settings::kAppPath},
                    Binding<int>{&DocumentSettings::m_convert, &settings::kConvert},
                    Binding<int>{&DocumentSettings::m_convertPlay, &settings::kConvertPlay},
                    Binding<int>{&DocumentSettings::m_sortMode, &settings::kSortMode},
                    Binding<int>{&DocumentSettings::m_sortAscend, &settings::kSortAscend},
                    Binding<int>{&DocumentSettings::m_autoClose, &settings::kAutoClose});

}  // namespace

void DocumentSettings::Load() {
  std::apply([this](const auto&... row) { ((this->*row.m_member = row.m_setting->Get()), ...); },
             kTable);
}

bool DocumentSettings::Save() const {
  bool ok = true;
  std::apply(
      [this, &ok](const auto&... row) {
        ((ok = row.m_setting->Set(this->*row.m_member) && ok), ...);
      },
      kTable);
  return ok;
}
