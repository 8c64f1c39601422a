// The program as main() runs it: td::RunProgram in the tests' QApplication,
// on the real serial library over a pty linked as COM1, with real timers
// (the splash shows the main window after 1.5 s).
#include <termios.h>

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <csignal>
#include <functional>
#include <ostream>
#include <string>

#include "console/program.h"
#include "console_fixture.h"

namespace {

// Every signal the program watches goes to a harmless counter around each
// run, so one the program fails to catch cannot end the test program.
volatile std::sig_atomic_t uncaughtSignals = 0;
void countUncaught(int) { uncaughtSignals = uncaughtSignals + 1; }

struct StopSignal {
    int sig;
    const char* name;
};
void PrintTo(const StopSignal& s, std::ostream* os) { *os << s.name; }
constexpr StopSignal kStopSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// How long a run may take before the test ends it and fails.
constexpr int kGiveUpMs = 10000;
// How often a run looks for the shown main window.
constexpr int kLookMs = 20;

bool sameLine(const termios& a, const termios& b) {
    for (int i = 0; i < NCCS; ++i)
        if (a.c_cc[i] != b.c_cc[i]) return false;
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

class ProgramTest : public ConsoleTest, public ::testing::WithParamInterface<StopSignal> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ConsoleTest::SetUp());
        uncaughtSignals = 0;
        struct sigaction sa {};
        sa.sa_handler = countUncaught;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < kStopSignalCount; ++i) {
            ASSERT_EQ(::sigaction(kStopSignals[i].sig, &sa, &savedSignals_[i]), 0);
            signalsSaved_ = i + 1;
        }
        quitOnLastWindowClosed_ = QApplication::quitOnLastWindowClosed();
        windowIcon_ = QApplication::windowIcon();
        organisation_ = QCoreApplication::organizationName();
    }
    // What the program sets up for itself goes back, for the tests after.
    void TearDown() override {
        QApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed_);
        QApplication::setWindowIcon(windowIcon_);
        QCoreApplication::setOrganizationName(organisation_);
        for (int i = 0; i < signalsSaved_; ++i) ::sigaction(kStopSignals[i].sig, &savedSignals_[i], nullptr);
        ConsoleTest::TearDown();
    }

    // Runs the program until it returns, calling whenUp once with the main
    // window the splash has shown. A run still going kGiveUpMs after the
    // start, or after a fatal failure in whenUp, is ended by closing the
    // windows, and the first of these fails the test.
    int runProgram(const std::function<void(frmMain&)>& whenUp) {
        auto endProgram = [] {
            QApplication::closeAllWindows();
            QCoreApplication::quit();
        };
        QTimer look;
        look.setInterval(kLookMs);
        QObject::connect(&look, &QTimer::timeout, &look, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* form = qobject_cast<frmMain*>(w);
                if (form == nullptr || !form->isVisible()) continue;
                look.stop();
                mainWindow_ = form;
                whenUp(*form);
                if (HasFatalFailure()) endProgram();
                return;
            }
        });
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, &giveUp, [&] {
            ADD_FAILURE() << (mainWindow_ ? "the program was still running " : "no main window ") << kGiveUpMs
                          << " ms after the start";
            endProgram();
        });
        look.start();
        giveUp.start(kGiveUpMs);
        return td::RunProgram(sio_);
    }

    QPointer<frmMain> mainWindow_;

private:
    struct sigaction savedSignals_[kStopSignalCount] {};
    int signalsSaved_ = 0;
    bool quitOnLastWindowClosed_ = true;
    QIcon windowIcon_;
    QString organisation_;
};

// The main window's title is its caption alone, and the program sets no
// display name (Qt on X11 would append one to every title): unset, Qt
// reports the application name and follows it. A stop signal with the port
// open closes the window the ordinary way: the program returns 0, the lock
// file is gone and the device is as it was before the open.
TEST_P(ProgramTest, StopSignalClosesTheWindowAndPutsThePortBack) {
    const StopSignal signal = GetParam();
    tdtest::PtyPair& com1 = ports_.addPty(1);
    termios before{};
    ASSERT_EQ(::tcgetattr(com1.slaveFd(), &before), 0);

    const int rc = runProgram([&](frmMain& form) {
        const QString name = QCoreApplication::applicationName();
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), name);
        QCoreApplication::setApplicationName(QStringLiteral("thermodesk-name-probe"));
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), "thermodesk-name-probe");
        QCoreApplication::setApplicationName(name);
        EXPECT_EQ(form.windowTitle(), frmMain::WindowCaption());

        ASSERT_NO_FATAL_FAILURE(openAt9600(form));
        EXPECT_TRUE(locks_.has(com1.lockFileName()));
        EXPECT_EQ(com1.exclusiveFlag(), 1);
        termios open{};
        ASSERT_EQ(::tcgetattr(com1.slaveFd(), &open), 0);
        ASSERT_EQ(cfgetospeed(&open), speed_t(B9600));
        ASSERT_FALSE(sameLine(open, before));

        ASSERT_EQ(std::raise(signal.sig), 0);
        ASSERT_EQ(uncaughtSignals, 0) << signal.name << " went past the program's watch";
    });

    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(mainWindow_.isNull()) << "the main window outlived the program";
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_FALSE(locks_.has(com1.lockFileName()));
    EXPECT_EQ(com1.exclusiveFlag(), 0);
    termios after{};
    ASSERT_EQ(::tcgetattr(com1.slaveFd(), &after), 0);
    EXPECT_TRUE(sameLine(after, before)) << "the line keeps the console's settings";
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(uncaughtSignals, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramTest, ::testing::ValuesIn(kStopSignals),
                         [](const ::testing::TestParamInfo<StopSignal>& info) { return std::string(info.param.name); });

}  // namespace
