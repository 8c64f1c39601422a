#include "console/toolkit/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace td {

namespace {
// Every application's file sits in the one folder of this program.
constexpr char kSettingsFolder[] = "thermodesk";

QString path(const QString& section, const QString& key) { return section + QChar('/') + key; }

// The application's INI file: <user folder>/thermodesk/<app>.ini. The user
// folder is the one QSettings keeps the user's INI files in on Linux,
// XDG_CONFIG_HOME or else ~/.config, which QSettings takes from the generic
// config location. It is looked up on every call, so a change of the
// environment counts at once, and nothing is made or read to find it.
QString iniFile(const QString& app) {
    const QDir folder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    return folder.filePath(QString::fromLatin1(kSettingsFolder) + QChar('/') + app + QStringLiteral(".ini"));
}

// Only a regular file, or nothing, is opened. Anything else at the path is
// left alone and the defaults hold: a FIFO's open would wait for a writer
// for ever, a device's could do anything.
bool usable(const QString& file) {
    const QFileInfo info(file);
    return !info.exists() || info.isFile();
}
}  // namespace

QString AppName() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

void SaveSetting(const QString& app, const QString& section, const QString& key, const QString& text) {
    const QString file = iniFile(app);
    // QSettings takes <file>.lock while it writes.
    if (!usable(file) || !usable(file + QStringLiteral(".lock"))) return;
    QSettings s(file, QSettings::IniFormat);
    s.setValue(path(section, key), text);
    s.sync();
}

QString GetSetting(const QString& app, const QString& section, const QString& key, const QString& def) {
    const QString file = iniFile(app);
    if (!usable(file)) return def;
    const QSettings s(file, QSettings::IniFormat);
    const QVariant v = s.value(path(section, key));
    return v.isValid() ? v.toString() : def;
}

}  // namespace td
