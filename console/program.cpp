#include "console/program.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <functional>
#include <memory>

#include "console/artwork.h"
#include "console/frmmain.h"
#include "console/frmsplash.h"
#include "console/toolkit/application.h"
#include "console/toolkit/qteventpump.h"
#include "console/toolkit/qttimer.h"
#include "console/toolkit/stopsignals.h"
#include "platform/ticks.h"

namespace td {

namespace {

// Tells when one of the watched windows has closed.
class CloseWatch : public QObject {
public:
    explicit CloseWatch(std::function<void()> closed) : closed_(std::move(closed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        // Checked once the close has run to its end.
        if (e->type() == QEvent::Close) QTimer::singleShot(0, this, [this] { closed_(); });
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> closed_;
};

}  // namespace

int RunProgram(SioLibrary& sio) {
    SetUpApplication();
    QApplication::setWindowIcon(Artwork::ProgramIcon());

    QtEventPump pump;
    std::unique_ptr<frmMain> mainForm;  // created at the splash's 15th tick

    // The program ends when none of its windows is left. The splash is a tool
    // window, which Qt would not count, and the main window's loading (a
    // message box included) runs before it is visible: so count by hand.
    QApplication::setQuitOnLastWindowClosed(false);
    bool mainShowing = false;
    frmSplash* splashWindow = nullptr;
    auto quitIfNoWindowLeft = [&] {
        if (splashWindow != nullptr && splashWindow->isVisible()) return;
        if (mainShowing || (mainForm && mainForm->isVisible())) return;
        QCoreApplication::quit();
    };
    CloseWatch watch(quitIfNoWindowLeft);

    QtTimer splashTimer(QStringLiteral("Timer1"));
    frmSplash splash(
        splashTimer,
        [&] {
            if (!mainForm) {
                mainForm = std::make_unique<frmMain>(sio, systemTicks(), pump);
                mainForm->installEventFilter(&watch);
            }
            mainShowing = true;
            mainForm->show();
            mainShowing = false;
        },
        quitIfNoWindowLeft);
    splashWindow = &splash;
    splash.installEventFilter(&watch);

    // SIGINT / SIGTERM / SIGHUP close the windows the ordinary way, so the
    // port is closed and the program ends cleanly.
    StopSignals stopWatch([] {
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });

    Main::Main(splash);
    const int rc = QApplication::exec();
    mainForm.reset();  // before the serial library and the pump
    return rc;
}

}  // namespace td
