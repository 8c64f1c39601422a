// Appends 100,000 frame entries to the monitor pane and prints the time per
// entry around 1,000 and around 100,000 entries: the two should be alike.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "console/frmmain.h"
#include "console/toolkit/msgbox.h"
#include "console/toolkit/qteventpump.h"
#include "platform/sio_posix.h"
#include "platform/ticks.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    td::SetMsgBoxHook([](const QString&, int, const QString&) { return 1; });
    // The window looks for ports as it loads: an empty port folder, so no
    // device of the machine is opened.
    QTemporaryDir noPorts;
    qputenv("THERMODESK_PORTS", noPorts.path().toLocal8Bit());
    td::PosixSio sio("");
    td::QtEventPump pump;
    frmMain form(sio, td::systemTicks(), pump);
    form.show();

    const QString entry = QStringLiteral("发送: \r\n01 03 02 A8 00 08 C5 AC");
    constexpr int kTotal = 100000;
    constexpr int kWindow = 500;
    QElapsedTimer t;
    double early = 0, late = 0;
    for (int i = 1; i <= kTotal; ++i) {
        if (i == 1000 - kWindow || i == kTotal - kWindow) t.start();
        form.AppendMonitor(entry);
        if (i == 1000) early = static_cast<double>(t.nsecsElapsed()) / kWindow / 1000.0;
        if (i == kTotal) late = static_cast<double>(t.nsecsElapsed()) / kWindow / 1000.0;
    }
    std::printf("per entry at 1,000 entries:   %.1f us\n", early);
    std::printf("per entry at 100,000 entries: %.1f us\n", late);
    form.close();
    return 0;
}
