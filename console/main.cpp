// thermodesk: the ZT48 test console.
#include <QApplication>

#include "console/frmmain.h"
#include "console/toolkit/fonts.h"
#include "console/toolkit/qteventpump.h"
#include "platform/sio_posix.h"
#include "platform/ticks.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("thermodesk"));
    QApplication::setApplicationDisplayName(QStringLiteral("ZT48调试软件"));
    td::InstallSongFont();

    td::PosixSio sio;
    td::QtEventPump pump;
    frmMain form(sio, td::systemTicks(), pump);
    form.show();
    return QApplication::exec();
}
