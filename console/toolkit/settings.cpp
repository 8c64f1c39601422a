#include "console/toolkit/settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace td {

namespace {
// Every application's file sits in the one folder of this program.
constexpr char kSettingsFolder[] = "thermodesk";

QString path(const QString& section, const QString& key) { return section + QChar('/') + key; }
}  // namespace

QString AppName() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

void SaveSetting(const QString& app, const QString& section, const QString& key, const QString& text) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(kSettingsFolder), app);
    s.setValue(path(section, key), text);
    s.sync();
}

QString GetSetting(const QString& app, const QString& section, const QString& key, const QString& def) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(kSettingsFolder), app);
    const QVariant v = s.value(path(section, key));
    return v.isValid() ? v.toString() : def;
}

}  // namespace td
