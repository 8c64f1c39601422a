// The window under test on the real serial library over ptys, with the
// message box replaced by a recorder and the settings store in a fresh
// folder per test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "console/frmmain.h"
#include "console/toolkit/msgbox.h"
#include "console/toolkit/qteventpump.h"
#include "console/toolkit/settings.h"
#include "platform/sio_posix.h"
#include "platform/ticks.h"
#include "qt_print.h"
#include "tests/support/env_restore.h"
#include "tests/support/pty.h"

// Runs the event loop until done() holds or ms milliseconds have passed.
// It sleeps in the event loop between events; a short repeating timer wakes
// it at least every kWaitRecheckMs to look at done() and the deadline again.
inline constexpr int kWaitRecheckMs = 2;

inline bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(kWaitRecheckMs);
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct RecordedBox {
    QString text;
    int style;
    QString title;
    bool operator==(const RecordedBox&) const = default;
};

inline void PrintTo(const RecordedBox& b, std::ostream* os) {
    *os << "{\"" << b.text.toStdString() << "\", " << b.style << ", \"" << b.title.toStdString() << "\"}";
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(settingsDir_.isValid());
        // The settings store follows XDG_CONFIG_HOME; xdg_ puts it back.
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(settingsDir_.path()).constData(), 1);
        oldHook_ = td::SetMsgBoxHook([this](const QString& text, int style, const QString& title) {
            boxes_.push_back({text, style, title});
            return 1;
        });
    }
    void TearDown() override { td::SetMsgBoxHook(std::move(oldHook_)); }

    std::unique_ptr<frmMain> makeForm() { return std::make_unique<frmMain>(sio_, ticks_, pump_); }
    std::unique_ptr<frmMain> loadForm() {
        auto f = makeForm();
        f->Form_Load();
        return f;
    }

    // Opens the chosen port of a loaded window at 9600 bit/s.
    static void openAt9600(frmMain& f) {
        ASSERT_TRUE(f.Combt->setListIndex(5));
        f.cmdOpenPort->click();
        ASSERT_TRUE(f.oComm->PortOpen());
    }

    void store(const char* key, const QString& value) {
        td::SaveSetting(td::AppName(), QStringLiteral("Config"), QString::fromLatin1(key), value);
    }
    QString stored(const char* key) {
        return td::GetSetting(td::AppName(), QStringLiteral("Config"), QString::fromLatin1(key), QStringLiteral("<none>"));
    }

    tdtest::PortDir ports_;  // before sio_: the ports outlive the library's descriptors
    tdtest::TempFolder locks_;  // the ports' lock files, not the machine's
    td::PosixSio sio_{locks_.path()};
    td::SystemTickCounter ticks_;
    td::QtEventPump pump_;
    QTemporaryDir settingsDir_;
    tdtest::EnvRestore xdg_{"XDG_CONFIG_HOME"};
    std::vector<RecordedBox> boxes_;
    td::MsgBoxHook oldHook_;
};

inline const QString kInitialMonitor = QStringLiteral("本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n");
