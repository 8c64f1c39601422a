// The per-user settings store: texts under application / section / key.
//
// Kept in INI form by QSettings in the one file <folder>/thermodesk/<app>.ini,
// where <folder> is the user's config folder: $XDG_CONFIG_HOME, else
// ~/.config, as it stands at each call (QSettings::setPath plays no part).
// A missing folder is made on the first save. AppName() is the program
// file's name without its extension, taken at run time.
//
// Only a regular file (or none) at that path is read or written: where
// something else stands (a FIFO, a device, a folder) GetSetting gives the
// default and SaveSetting does nothing.
#pragma once

#include <QString>

namespace td {

QString AppName();
void SaveSetting(const QString& app, const QString& section, const QString& key, const QString& text);
// The stored text, or def when the key is missing.
QString GetSetting(const QString& app, const QString& section, const QString& key, const QString& def = {});

}  // namespace td
