#include "console/toolkit/application.h"

#include <QCoreApplication>
#include <QString>

#include "console/toolkit/fonts.h"

namespace td {

void SetUpApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("thermodesk"));
    InstallSongFont();
}

}  // namespace td
