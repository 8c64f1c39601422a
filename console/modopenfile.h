// Opening a file or web address with the desktop's default handler.
#pragma once

#include <QString>
#include <functional>

namespace ModOpenFile {

// Opens `file` (a web address or a local path) with its default handler.
// The text is handed over as one address, never as a command line, so
// nothing in it can add arguments or run a program. `directory` and
// `showMode` are accepted for the callers' sake; the desktop decides how the
// handler's window appears. Failures are not reported.
void ShellOpen(const QString& file, const QString& directory, int showMode);

// Tests put a recorder here; empty = the desktop's handler.
using Opener = std::function<void(const QString& file, const QString& directory, int showMode)>;
void SetOpenerForTests(Opener opener);

}  // namespace ModOpenFile
