#include "console/modopenfile.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace ModOpenFile {

namespace {
Opener& opener() {
    static Opener o;
    return o;
}
}  // namespace

void SetOpenerForTests(Opener o) { opener() = std::move(o); }

void ShellOpen(const QString& file, const QString& directory, int showMode) {
    if (opener()) {
        opener()(file, directory, showMode);
        return;
    }
    const QString text = file.trimmed();
    if (text.isEmpty()) return;
    QUrl url = QUrl::fromUserInput(text, directory, QUrl::AssumeLocalFile);
    if (!url.isValid()) return;
    QDesktopServices::openUrl(url);
}

}  // namespace ModOpenFile
