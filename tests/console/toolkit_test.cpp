// The toolkit adapters the console relies on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "console/toolkit/application.h"
#include "console/toolkit/fonts.h"
#include "console/toolkit/listcombo.h"
#include "console/toolkit/msgbox.h"
#include "console/toolkit/qteventpump.h"
#include "console/toolkit/qttimer.h"
#include "console/toolkit/settings.h"
#include "console/toolkit/stopsignals.h"
#include "console/toolkit/textbox.h"
#include "fifo_watch.h"
#include "qt_print.h"
#include "tests/support/env_restore.h"

namespace {

// Runs the event loop for ms milliseconds.
void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// --- ListCombo ---------------------------------------------------------------

class ListComboTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* e : {"300", "600", "1200"}) combo.AddItem(QString::fromLatin1(e));
        binding = combo.Click.bind([this] { ++clicks; });
    }
    td::ListCombo combo;
    int clicks = 0;
    td::Connection binding;
};

TEST_F(ListComboTest, AppendingKeepsTheChoice) {
    EXPECT_EQ(combo.ListIndex(), -1);  // appending to an empty list chooses nothing
    ASSERT_TRUE(combo.setListIndex(1));
    combo.AddItem(QStringLiteral("2400"));
    EXPECT_EQ(combo.ListIndex(), 1);
    EXPECT_EQ(combo.List(3), "2400");
}

TEST_F(ListComboTest, CodeAndOperatorChoiceRaiseTheSameClick) {
    EXPECT_TRUE(combo.setListIndex(1));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(combo.Text(), "600");

    QTest::keyClick(&combo, Qt::Key_Down);  // the operator moves to the next entry
    EXPECT_EQ(combo.ListIndex(), 2);
    EXPECT_EQ(clicks, 2);
}

TEST_F(ListComboTest, PositionOutsideTheListIsRefusedAndChangesNothing) {
    ASSERT_TRUE(combo.setListIndex(1));
    clicks = 0;
    for (int bad : {-2, 3, 100}) {
        EXPECT_FALSE(combo.setListIndex(bad)) << bad;
        EXPECT_EQ(combo.ListIndex(), 1) << bad;
        EXPECT_EQ(combo.ListCount(), 3) << bad;
    }
    EXPECT_EQ(clicks, 0);
}

TEST_F(ListComboTest, NoChoiceHasEmptyTextAndClearEmptiesTheList) {
    ASSERT_TRUE(combo.setListIndex(2));
    EXPECT_TRUE(combo.setListIndex(-1));
    EXPECT_EQ(combo.ListIndex(), -1);
    EXPECT_EQ(combo.Text(), "");

    ASSERT_TRUE(combo.setListIndex(0));
    combo.Clear();
    EXPECT_EQ(combo.ListCount(), 0);
    EXPECT_EQ(combo.ListIndex(), -1);
    EXPECT_EQ(combo.Text(), "");
    EXPECT_FALSE(combo.setListIndex(0));
}

// --- QtTimer -----------------------------------------------------------------

TEST(QtTimerTest, EveryHolderGetsEachTick) {
    td::QtTimer timer(QStringLiteral("t"));
    int a = 0, b = 0;
    auto ca = timer.Tick.bind([&] { ++a; });
    auto cb = timer.Tick.bind([&] { ++b; });
    timer.setInterval(20);
    timer.setEnabled(true);
    spin(150);
    timer.setEnabled(false);
    EXPECT_GE(a, 2);
    EXPECT_EQ(a, b);
}

TEST(QtTimerTest, IntervalZeroNeverTicksAndDisableStopsAtOnce) {
    td::QtTimer timer(QStringLiteral("t"));
    int ticks = 0;
    auto c = timer.Tick.bind([&] { ++ticks; });
    timer.setEnabled(true);  // interval 0
    EXPECT_TRUE(timer.enabled());
    spin(60);
    EXPECT_EQ(ticks, 0);

    timer.setInterval(30);
    QThread::msleep(50);     // a tick is due now ...
    timer.setEnabled(false); // ... and is dropped
    spin(60);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(timer.interval(), 30);
}

// Off and on again, or a new interval while on, starts a full interval anew.
TEST(QtTimerTest, RestartWaitsAFreshFullInterval) {
    for (bool byInterval : {false, true}) {
        td::QtTimer timer(QStringLiteral("t"));
        QElapsedTimer since;
        qint64 firstTickAt = -1;
        auto c = timer.Tick.bind([&] {
            if (firstTickAt < 0) firstTickAt = since.elapsed();
        });
        timer.setInterval(120);
        timer.setEnabled(true);
        spin(80);
        since.start();
        if (byInterval) {
            timer.setInterval(120);
        } else {
            timer.setEnabled(false);
            timer.setEnabled(true);
        }
        while (firstTickAt < 0 && since.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_GE(firstTickAt, 115) << (byInterval ? "setInterval" : "off/on");
    }
}

// --- text boxes --------------------------------------------------------------

TEST(TextBoxTest, OneLineBoxCentresMonitorDoesNot) {
    td::TextBox box;
    td::MonitorBox pane;
    EXPECT_TRUE(box.alignment() & Qt::AlignHCenter);
    EXPECT_FALSE(pane.document()->defaultTextOption().alignment() & Qt::AlignHCenter);
}

TEST(TextBoxTest, MonitorKeepsCrLfTextAndAppendsAtTheEnd) {
    td::MonitorBox pane;
    pane.setText(QStringLiteral("a\r\nb\r\n"));
    EXPECT_EQ(pane.Text(), "a\r\nb\r\n");
    EXPECT_EQ(pane.Len(), 6);

    pane.setSelStart(0);
    QTest::keyClicks(&pane, QStringLiteral("typed "));  // the operator's text stays
    pane.appendText(QStringLiteral("x\r\n"));
    EXPECT_EQ(pane.Text(), "typed a\r\nb\r\nx\r\n");
}

TEST(TextBoxTest, CaretAtTextLengthGoesToTheEnd) {
    td::MonitorBox pane;
    pane.resize(200, 60);
    pane.show();
    QString many;
    for (int i = 0; i < 50; ++i) many += QStringLiteral("line %1\r\n").arg(i);
    pane.setText(many);
    QCoreApplication::processEvents();
    ASSERT_EQ(pane.verticalScrollBar()->value(), 0);
    pane.setSelStart(pane.Len());
    EXPECT_TRUE(pane.textCursor().atEnd());
    EXPECT_TRUE(pane.viewport()->rect().contains(pane.cursorRect())) << "caret not scrolled into view";
    EXPECT_GT(pane.verticalScrollBar()->value(), 0);

    // Positions count CRLF as two characters: 4 of "ab\r\ncd" is before "c".
    pane.setText(QStringLiteral("ab\r\ncd"));
    pane.setSelStart(4);
    EXPECT_EQ(pane.textCursor().position(), 3);
}

// --- message box ---------------------------------------------------------------

TEST(MsgBoxTest, HookSeesTheCallAndBoxTitleFallsBackToTheProgramsTitle) {
    std::vector<std::tuple<QString, int, QString>> seen;
    auto old = td::SetMsgBoxHook([&](const QString& t, int s, const QString& ti) {
        seen.emplace_back(t, s, ti);
        return 1;
    });
    EXPECT_EQ(td::MsgBox(QStringLiteral("a\r\nb"), td::vbInformation), 1);
    td::MsgBox(QStringLiteral("c"), td::vbOKOnly, QStringLiteral("警告"));
    td::SetMsgBoxHook(std::move(old));

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_tuple(QStringLiteral("a\r\nb"), 64, QString()));
    EXPECT_EQ(seen[1], std::make_tuple(QStringLiteral("c"), 0, QStringLiteral("警告")));
    EXPECT_EQ(td::MsgBoxTitle({}), "ZT48调试软件");
    EXPECT_EQ(td::MsgBoxTitle(QStringLiteral("警告")), "警告");
}

// --- settings store ------------------------------------------------------------

// Names folder in XDG_CONFIG_HOME, where the settings store looks, for as
// long as it lives; the previous value is back afterwards.
class ConfigHome {
public:
    explicit ConfigHome(const QString& folder) {
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(folder).constData(), 1);
    }

private:
    tdtest::EnvRestore xdg_{"XDG_CONFIG_HOME"};
};

TEST(SettingsTest, StoresTextPerApplicationSectionAndKeyInIniForm) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ConfigHome config(dir.path());

    EXPECT_EQ(td::GetSetting("app1", "Config", "ComPort", "0"), "0");
    td::SaveSetting("app1", "Config", "ComPort", "2");
    td::SaveSetting("app2", "Config", "ComPort", "7");
    EXPECT_EQ(td::GetSetting("app1", "Config", "ComPort", "0"), "2");
    EXPECT_EQ(td::GetSetting("app2", "Config", "ComPort", "0"), "7");
    EXPECT_EQ(td::GetSetting("app1", "Other", "ComPort", "d"), "d");

    QFile ini(dir.filePath("thermodesk/app1.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains("[Config]")) << text.toStdString();
    EXPECT_TRUE(text.contains("ComPort=2")) << text.toStdString();
}

// Where the INI file, or the lock file QSettings takes to write it, is not a
// regular file, reads give the defaults and a save changes nothing; a FIFO
// there is never opened, since its open would wait for a partner for ever.
TEST(SettingsTest, OnlyARegularFileIsReadOrWritten) {
    struct Case {
        const char* name;  // in the settings folder
        bool fifo;         // else a folder
    } cases[] = {
        {"app.ini", true},
        {"app.ini", false},
        {"app.ini.lock", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fifo ? "FIFO" : "folder") + " at " + c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const ConfigHome config(dir.path());
        const QDir folder(dir.filePath("thermodesk"));
        ASSERT_TRUE(QDir().mkpath(folder.path()));
        const QString at = folder.filePath(QString::fromLatin1(c.name));
        std::optional<FifoWatch> fifo;
        if (c.fifo) {
            fifo.emplace(QFile::encodeName(at).toStdString());
            ASSERT_TRUE(fifo->made());
        } else {
            ASSERT_TRUE(QDir().mkdir(at));
        }

        EXPECT_EQ(td::GetSetting("app", "Config", "ComPort", "0"), "0");
        td::SaveSetting("app", "Config", "ComPort", "2");
        EXPECT_EQ(td::GetSetting("app", "Config", "ComPort", "0"), "0");
        EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QString::fromLatin1(c.name)});
        if (fifo) {
            EXPECT_TRUE(fifo->stillThere());
            EXPECT_FALSE(fifo->finish()) << "the FIFO was opened";
        } else {
            EXPECT_TRUE(QFileInfo(at).isDir());
        }
    }
}

// The window's first saves on an account whose config folder is not there
// yet: both keys land in the one file under the folder QSettings keeps the
// user's INI files in, and only the folders on the way to it are made.
TEST(SettingsTest, FirstSavesWithoutAConfigFolderGoToOneFile) {
    struct Case {
        const char* name;
        const char* xdg;     // XDG_CONFIG_HOME under HOME; nullptr: unset
        const char* config;  // the config folder expected, under HOME
    } cases[] = {
        {"no ~/.config, XDG_CONFIG_HOME unset", nullptr, ".config"},
        {"XDG_CONFIG_HOME names a missing folder", "xdg/missing", "xdg/missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const tdtest::EnvRestore homeEnv{"HOME"};
        const tdtest::EnvRestore xdgEnv{"XDG_CONFIG_HOME"};
        ::setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
        if (c.xdg) {
            ::setenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QString::fromLatin1(c.xdg))).constData(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }

        // As the open button stores the choices.
        const QString app = td::AppName();
        td::SaveSetting(app, "Config", "ComPort", QStringLiteral("3"));
        td::SaveSetting(app, "Config", "Baudrate", QStringLiteral("5"));
        EXPECT_EQ(td::GetSetting(app, "Config", "ComPort", "<none>"), QStringLiteral("3"));
        EXPECT_EQ(td::GetSetting(app, "Config", "Baudrate", "<none>"), QStringLiteral("5"));

        const QDir top(home.path());
        QStringList files;
        QStringList folders;
        QDirIterator it(top.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            (info.isDir() && !info.isSymLink() ? folders : files).append(top.relativeFilePath(info.filePath()));
        }
        const QString file = QString::fromLatin1(c.config) + QStringLiteral("/thermodesk/") + app + QStringLiteral(".ini");
        EXPECT_EQ(files, QStringList{file});
        QStringList onTheWay;
        for (QString f = QFileInfo(file).path(); f != QStringLiteral("."); f = QFileInfo(f).path()) onTheWay.append(f);
        folders.sort();
        onTheWay.sort();
        EXPECT_EQ(folders, onTheWay);

        QFile ini(top.filePath(file));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        EXPECT_TRUE(text.contains("[Config]")) << text.toStdString();
        EXPECT_TRUE(text.contains("ComPort=3")) << text.toStdString();
        EXPECT_TRUE(text.contains("Baudrate=5")) << text.toStdString();
    }
}

TEST(SettingsTest, ApplicationNameIsTheProgramFileWithoutExtension) {
    EXPECT_EQ(td::AppName(), "console_tests");
}

// --- stop signals --------------------------------------------------------------

// SIGTERM, SIGINT and SIGHUP go to a harmless counter around each test, so a
// watch that fails to catch one, or to put the previous handler back, cannot
// end the test program.
volatile std::sig_atomic_t previousHandlerRuns = 0;
void previousHandler(int) { previousHandlerRuns = previousHandlerRuns + 1; }

class StopSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousHandlerRuns = 0;
        for (int i = 0; i < kCount; ++i) ASSERT_EQ(setHandler(kSignals[i].sig, previousHandler, &saved_[i]), 0);
    }
    void TearDown() override {
        for (int i = 0; i < kCount; ++i) ::sigaction(kSignals[i].sig, &saved_[i], nullptr);
    }

    static int setHandler(int sig, void (*handler)(int), struct sigaction* old = nullptr) {
        struct sigaction sa {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        return ::sigaction(sig, &sa, old);
    }
    // Runs loop until it quits, or for 5 s.
    static void runAtMost5s(QEventLoop& loop) {
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
        giveUp.start(5000);
        loop.exec();
    }

    struct Signal {
        int sig;
        const char* name;
    };
    static constexpr Signal kSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    static constexpr int kCount = sizeof kSignals / sizeof kSignals[0];
    struct sigaction saved_[kCount] {};
};

// The handler runs from the event loop, once for signals that came together;
// a second watch is refused and leaves the first one working; the previous
// handlers are back once the watch is gone.
TEST_F(StopSignalsTest, SignalsRunTheHandlerFromTheEventLoopOncePerBurst) {
    for (const auto& [sig, name] : kSignals) {
        SCOPED_TRACE(name);
        int calls = 0;
        QEventLoop loop;
        {
            td::StopSignals watch([&] {
                ++calls;
                loop.quit();
            });
            ASSERT_TRUE(watch.Installed());
            {
                int secondCalls = 0;
                td::StopSignals second([&] { ++secondCalls; });
                EXPECT_FALSE(second.Installed());
            }

            ASSERT_EQ(std::raise(sig), 0);
            ASSERT_EQ(std::raise(sig), 0);
            EXPECT_EQ(calls, 0) << "ran inside the signal handler";

            runAtMost5s(loop);
            // Anything still readable in the pipe would be dispatched here.
            QCoreApplication::processEvents();
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(previousHandlerRuns, 0);
        }
        struct sigaction now {};
        ASSERT_EQ(::sigaction(sig, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, &previousHandler);
    }
}

// A signal ignored when the watch begins (nohup, a script's background job)
// stays ignored, and the other two are watched as ever.
TEST_F(StopSignalsTest, ASignalIgnoredFromTheStartStaysIgnored) {
    for (int i = 0; i < kCount; ++i) {
        const auto& [sig, name] = kSignals[i];
        const int other = kSignals[(i + 1) % kCount].sig;
        SCOPED_TRACE(name);
        ASSERT_EQ(setHandler(sig, SIG_IGN), 0);
        int calls = 0;
        QEventLoop loop;
        {
            td::StopSignals watch([&] {
                ++calls;
                loop.quit();
            });
            ASSERT_TRUE(watch.Installed());
            ASSERT_EQ(std::raise(sig), 0);
            // A byte in the pipe would be dispatched here.
            QCoreApplication::processEvents();
            EXPECT_EQ(calls, 0) << "an ignored signal stops the program";

            ASSERT_EQ(std::raise(other), 0);
            runAtMost5s(loop);
            EXPECT_EQ(calls, 1) << "the other signals are not watched";
            EXPECT_EQ(previousHandlerRuns, 0);
        }
        struct sigaction now {};
        ASSERT_EQ(::sigaction(sig, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        ASSERT_EQ(setHandler(sig, previousHandler), 0);
    }
}

// --- the application ------------------------------------------------------------

// No display name may be set: on X11 Qt appends one to every window's title.
// Unset, Qt reports the application name, and follows it when it changes.
TEST(ApplicationTest, SetUpNamesTheOrganisationAndSetsNoDisplayName) {
    const QString oldOrganisation = QCoreApplication::organizationName();
    const QString oldName = QCoreApplication::applicationName();
    td::SetUpApplication();
    EXPECT_EQ(QCoreApplication::organizationName(), "thermodesk");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), oldName);
    QCoreApplication::setApplicationName(QStringLiteral("thermodesk-name-probe"));
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "thermodesk-name-probe");
    QCoreApplication::setApplicationName(oldName);
    QCoreApplication::setOrganizationName(oldOrganisation);
}

// --- fonts and pump ------------------------------------------------------------

TEST(FontsTest, SongStandsForAnInstalledCjkFont) {
    const QString family = td::InstallSongFont();
    ASSERT_FALSE(family.isEmpty()) << "no CJK font installed (Debian: fonts-arphic-uming)";
    EXPECT_EQ(QFontInfo(td::SongFont(10.5)).family(), family);
}

TEST(EventPumpTest, RunsPendingEventsBeforeReturning) {
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    td::QtEventPump pump;
    pump.pump();
    EXPECT_TRUE(ran);
}

}  // namespace
