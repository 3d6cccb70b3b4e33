/*
 * Each call builds its own default-constructed QSettings, addresses one value as section/entry and
 * drops the object on return, so the functions share no state of their own. Writes finish in
 * Commit, so their result reflects the store and not just QSettings' memory.
 */
#include "profile.h"

#include <QSettings>

namespace {

// The slash is QSettings' group separator, so a slash inside either part would add another group
// level.
QString Key(const QString& section, const QString& entry) {
  return section + u'/' + entry;
}

// setValue returns nothing and may only change the cached copy, so sync() has to come before
// status() for a failed write to show up.
bool Commit(QSettings& settings) {
  settings.sync();
  return settings.status() == QSettings::NoError;
}

}  // namespace

int GetProfileInt(const QString& section, const QString& entry, int default_value) {
  QSettings settings;
  bool ok = false;
  // A missing entry yields default_value through the same conversion; a stored "12" gives 12,
  // while "abc" gives 0 and not the default.
  const int value = settings.value(Key(section, entry), default_value).toInt(&ok);
  return ok ? value : 0;  // a value that is not a number reads as 0, like the registry's reader
}

bool WriteProfileInt(const QString& section, const QString& entry, int value) {
  QSettings settings;
  settings.setValue(Key(section, entry), value);
  return Commit(settings);
}

QString GetProfileString(const QString& section, const QString& entry,
                         const QString& default_value) {
  QSettings settings;
  return settings.value(Key(section, entry), default_value).toString();
}

bool WriteProfileString(const QString& section, const QString& entry, const QString& value) {
  QSettings settings;
  settings.setValue(Key(section, entry), value);
  return Commit(settings);
}

QByteArray GetProfileBinary(const QString& section, const QString& entry) {
  QSettings settings;
  return settings.value(Key(section, entry)).toByteArray();
}

bool WriteProfileBinary(const QString& section, const QString& entry, const QByteArray& value) {
  QSettings settings;
  settings.setValue(Key(section, entry), value);
  return Commit(settings);
}
