#pragma once
// The profile functions: integers and strings per section and value name in the settings store
// of the organisation and application names of QCoreApplication ("Orvane", "Tavi2Ctrl"), one
// QSettings group per section. Reads take a default; writes are unconditional.

#include <QByteArray>
#include <QString>

int GetProfileInt(const QString& section, const QString& entry, int default_value);
bool WriteProfileInt(const QString& section, const QString& entry, int value);
QString GetProfileString(const QString& section, const QString& entry,
                         const QString& default_value);
bool WriteProfileString(const QString& section, const QString& entry, const QString& value);

// Docking state and other opaque toolkit data kept under a section.
QByteArray GetProfileBinary(const QString& section, const QString& entry);
bool WriteProfileBinary(const QString& section, const QString& entry, const QByteArray& value);
