#pragma once
// One persistent setting as a typed constant: it knows its section, its value name and its
// default, and it is the only way the value is read or written, so each key is written once.
// Declare a program's settings as `inline constexpr SettingValue<int> kName{section, key, 0};`.
// Reads take the default when the store has no value; writes are unconditional and report
// whether the store accepted them.

#include <QByteArray>
#include <QString>

#include "profile.h"

template <typename T>
class SettingValue;

// An integer value. A stored value outside [min, max] reads as the default.
template <>
class SettingValue<int> final {
 public:
  constexpr SettingValue(const char* section, const char* key, int fallback, int min = kNoLimitMin,
                         int max = kNoLimitMax)
      : m_section(section), m_key(key), m_default(fallback), m_min(min), m_max(max) {}

  const char* Section() const { return m_section; }
  const char* Key() const { return m_key; }
  int Default() const { return m_default; }

  int Get() const {
    const int value =
        GetProfileInt(QString::fromLatin1(m_section), QString::fromLatin1(m_key), m_default);
    return value < m_min || value > m_max ? m_default : value;
  }
  bool Set(int value) const {
    return WriteProfileInt(QString::fromLatin1(m_section), QString::fromLatin1(m_key), value);
  }

 private:
  static constexpr int kNoLimitMin = -2147483647 - 1;
  static constexpr int kNoLimitMax = 2147483647;

  const char* m_section;
  const char* m_key;
  int m_default;
  int m_min;
  int m_max;
};

// A text value. The default is a fixed UTF-8 text or the result of a named function (for a
// default that depends on the machine, such as the user's home folder). A stored text longer
// than `max_utf8_bytes` reads as the default, so that a value the program cannot keep whole is
// never cut into a different one.
template <>
class SettingValue<QString> final {
 public:
  using DefaultFunction = QString (*)();

  constexpr SettingValue(const char* section, const char* key, const char* fallback_utf8,
                         int max_utf8_bytes = -1)
      : m_section(section), m_key(key), m_fixedDefault(fallback_utf8), m_maxBytes(max_utf8_bytes) {}
  constexpr SettingValue(const char* section, const char* key, DefaultFunction fallback,
                         int max_utf8_bytes = -1)
      : m_section(section), m_key(key), m_computedDefault(fallback), m_maxBytes(max_utf8_bytes) {}

  const char* Section() const { return m_section; }
  const char* Key() const { return m_key; }
  QString Default() const {
    return m_computedDefault != nullptr ? m_computedDefault() : QString::fromUtf8(m_fixedDefault);
  }

  QString Get() const {
    const QString fallback = Default();
    const QString value =
        GetProfileString(QString::fromLatin1(m_section), QString::fromLatin1(m_key), fallback);
    return m_maxBytes >= 0 && value.toUtf8().size() > m_maxBytes ? fallback : value;
  }
  bool Set(const QString& value) const {
    return WriteProfileString(QString::fromLatin1(m_section), QString::fromLatin1(m_key), value);
  }

 private:
  const char* m_section;
  const char* m_key;
  const char* m_fixedDefault = "";
  DefaultFunction m_computedDefault = nullptr;
  int m_maxBytes;
};

// Opaque toolkit data (a docking state); empty when nothing is stored.
template <>
class SettingValue<QByteArray> final {
 public:
  constexpr SettingValue(const char* section, const char* key) : m_section(section), m_key(key) {}

  const char* Section() const { return m_section; }
  const char* Key() const { return m_key; }

  QByteArray Get() const {
    return GetProfileBinary(QString::fromLatin1(m_section), QString::fromLatin1(m_key));
  }
  bool Set(const QByteArray& value) const {
    return WriteProfileBinary(QString::fromLatin1(m_section), QString::fromLatin1(m_key), value);
  }

 private:
  const char* m_section;
  const char* m_key;
};
