// Loading, the port panel, the saved positions and the guard on bt, on the
// real serial library over ptys.
#include <termios.h>

#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QTest>

#include "console_fixture.h"
#include "fifo_watch.h"

namespace {

using FrmMainPortTest = ConsoleTest;

QStringList entriesOf(const td::ListCombo* c) {
    QStringList out;
    for (int i = 0; i < c->ListCount(); ++i) out << c->List(i);
    return out;
}

// The panel's state: close enabled / list and open enabled.
void expectPanel(frmMain& f, bool open) {
    EXPECT_EQ(f.cmdClosePort->isEnabled(), open);
    EXPECT_EQ(f.cmdOpenPort->isEnabled(), !open);
    EXPECT_EQ(f.ComboPort->isEnabled(), !open);
    EXPECT_TRUE(f.Combt->isEnabled());
    EXPECT_TRUE(f.StopBit->isEnabled());
    EXPECT_TRUE(f.Parity->isEnabled());
}

TEST_F(FrmMainPortTest, LoadWithoutPortsWarnsAndStillRestoresTheRate) {
    store("Baudrate", "5");
    store("ComPort", "1");
    auto form = loadForm();

    EXPECT_EQ(boxes_, (std::vector<RecordedBox>{{"未发现串口!", 64, "警告"}}));
    EXPECT_EQ(form->ComboPort->ListCount(), 0);
    EXPECT_EQ(form->ComboPort->ListIndex(), -1);
    EXPECT_EQ(form->Combt->Text(), "9600");
    EXPECT_EQ(form->StopBit->Text(), "1");
    EXPECT_EQ(form->Parity->Text(), "None");
    expectPanel(*form, false);

    // The open button does nothing without a port.
    form->cmdOpenPort->click();
    EXPECT_FALSE(form->oComm->PortOpen());
    EXPECT_EQ(stored("ComPort"), "1");
}

TEST_F(FrmMainPortTest, FirstRunListsThePortsAndSelectsTheFirstAndThe300) {
    for (int n : {1, 3, 4}) ports_.addPty(n);
    auto form = loadForm();

    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(entriesOf(form->ComboPort), (QStringList{"COM1", "COM3", "COM4"}));
    EXPECT_EQ(form->ComboPort->Text(), "COM1");
    EXPECT_EQ(form->Combt->Text(), "300");
    EXPECT_EQ(form->StopBit->Text(), "1");
    EXPECT_EQ(form->Parity->Text(), "None");
    expectPanel(*form, false);
    EXPECT_TRUE(form->AllowMonitor);
    EXPECT_EQ(form->PendingCommand, 0);
    EXPECT_EQ(form->RetryRates,
              (std::vector<std::int32_t>{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200}));
    EXPECT_FALSE(form->oComm->PortOpen());  // the probe leaves every port closed
}

// A stored position outside its list, or not a whole number, selects no
// port and the first rate.
TEST_F(FrmMainPortTest, StoredPositionsAreRestoredOrDropped) {
    struct Case {
        const char* comPort;
        int portCount;
        const char* baudrate;
        QString wantPort;
        QString wantRate;
    } cases[] = {
        {"2", 3, "11", "COM4", "115200"},
        {"2", 2, "0", "", "300"},
        {"0", 2, "7", "COM1", "38400"},
        {"-1", 3, "-1", "", "300"},
        {"x", 3, "x", "", "300"},
        {"99", 3, "99", "", "300"},
        {"1.5", 3, "12", "", "300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.comPort) + " / " + c.baudrate + " with ports " + std::to_string(c.portCount));
        tdtest::PortDir dir;
        for (int i = 0; i < c.portCount; ++i) dir.addPty(i == 0 ? 1 : i + 2);  // COM1, COM3, COM4
        store("ComPort", c.comPort);
        store("Baudrate", c.baudrate);
        auto form = loadForm();
        EXPECT_EQ(form->ComboPort->ListCount(), c.portCount);
        EXPECT_EQ(form->ComboPort->Text(), c.wantPort);
        EXPECT_EQ(form->Combt->Text(), c.wantRate);
    }
    EXPECT_TRUE(boxes_.empty());
}

// A FIFO where the settings file belongs would hold the window's loading
// for ever if it were opened: it is left alone, the window comes up with the
// first port and rate, and the port still opens.
TEST_F(FrmMainPortTest, SettingsFileThatIsAFifoIsLeftAloneAndTheDefaultsHold) {
    ports_.addPty(1);
    const QDir folder(settingsDir_.filePath(QStringLiteral("thermodesk")));
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    FifoWatch fifo(QFile::encodeName(folder.filePath(td::AppName() + QStringLiteral(".ini"))).toStdString());
    ASSERT_TRUE(fifo.made());

    auto form = loadForm();
    EXPECT_EQ(form->ComboPort->Text(), "COM1");
    EXPECT_EQ(form->Combt->Text(), "300");
    ASSERT_TRUE(form->Combt->setListIndex(5));
    form->cmdOpenPort->click();
    EXPECT_TRUE(form->oComm->PortOpen());
    EXPECT_GE(sio_.fdOf(1), 0);
    expectPanel(*form, true);
    EXPECT_TRUE(boxes_.empty());

    EXPECT_TRUE(fifo.stillThere());
    EXPECT_FALSE(fifo.finish()) << "the settings FIFO was opened";
    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{td::AppName() + QStringLiteral(".ini")});
}

TEST_F(FrmMainPortTest, OpenAndCloseSwitchThePanelAndSaveBothPositions) {
    ports_.addPty(1);
    ports_.addPty(3);
    auto form = loadForm();
    ASSERT_TRUE(form->ComboPort->setListIndex(1));
    ASSERT_TRUE(form->Combt->setListIndex(5));
    EXPECT_FALSE(form->cmdClosePort->isEnabled());  // until an open succeeds

    form->cmdOpenPort->click();
    EXPECT_TRUE(form->oComm->PortOpen());
    EXPECT_GE(sio_.fdOf(3), 0);
    expectPanel(*form, true);
    EXPECT_FALSE(form->Command1->isEnabled());
    EXPECT_EQ(form->ScanCounter, 5);
    EXPECT_EQ(stored("ComPort"), "1");
    EXPECT_EQ(stored("Baudrate"), "5");

    form->cmdClosePort->click();
    EXPECT_FALSE(form->oComm->PortOpen());
    EXPECT_LT(sio_.fdOf(3), 0);
    expectPanel(*form, false);
    EXPECT_TRUE(form->Command1->isEnabled());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FrmMainPortTest, OpenAt43000StaysClosedSilentlyAndTheRateComesBack) {
    ports_.addPty(1);
    {
        auto form = loadForm();
        ASSERT_TRUE(form->Combt->setListIndex(8));
        ASSERT_EQ(form->Combt->Text(), "43000");
        form->cmdOpenPort->click();
        EXPECT_FALSE(form->oComm->PortOpen());
        expectPanel(*form, false);
        EXPECT_FALSE(form->Command1->isEnabled());
        EXPECT_EQ(stored("Baudrate"), "8");
        EXPECT_EQ(stored("ComPort"), "0");
    }
    auto again = loadForm();
    EXPECT_EQ(again->Combt->ListIndex(), 8);
    EXPECT_EQ(again->ComboPort->Text(), "COM1");
    EXPECT_TRUE(boxes_.empty());
}

// The positions of StopBit and Parity reach the line. A pty keeps CSTOPB
// and PARODD as set (PARENB it does not report), so odd parity shows as
// PARODD and even parity as none.
TEST_F(FrmMainPortTest, OpenSetsTheChosenStopBitsAndParityOnTheLine) {
    struct Case {
        int stopBit;  // position in StopBit: "1", "2"
        int parity;   // position in Parity: "None", "Odd", "Even"
        bool cstopb;
        bool parodd;
    } cases[] = {
        {0, 0, false, false}, {1, 0, true, false}, {0, 1, false, true},
        {1, 1, true, true},   {0, 2, false, false}, {1, 2, true, false},
    };
    tdtest::PtyPair& com1 = ports_.addPty(1);
    auto form = loadForm();
    ASSERT_TRUE(form->Combt->setListIndex(5));
    for (const Case& c : cases) {
        SCOPED_TRACE("StopBit " + std::to_string(c.stopBit) + ", Parity " + std::to_string(c.parity));
        ASSERT_TRUE(form->StopBit->setListIndex(c.stopBit));
        ASSERT_TRUE(form->Parity->setListIndex(c.parity));
        form->cmdOpenPort->click();
        ASSERT_TRUE(form->oComm->PortOpen());
        termios t{};
        ASSERT_EQ(tcgetattr(com1.slaveFd(), &t), 0);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parodd);
        form->cmdClosePort->click();
        ASSERT_FALSE(form->oComm->PortOpen());
    }
}

TEST_F(FrmMainPortTest, TwoDigitPortNumberReachesTheSerialObject) {
    ports_.addPty(10);
    auto form = loadForm();
    ASSERT_EQ(entriesOf(form->ComboPort), QStringList{"COM10"});
    form->cmdOpenPort->click();
    EXPECT_TRUE(form->oComm->PortOpen());
    EXPECT_GE(sio_.fdOf(10), 0);
    EXPECT_LT(sio_.fdOf(1), 0);
}

TEST_F(FrmMainPortTest, ClosingTheWindowUnloadsAndReleasesThePort) {
    ports_.addPty(1);
    auto form = loadForm();
    form->cmdOpenPort->click();
    ASSERT_GE(sio_.fdOf(1), 0);
    form->show();
    EXPECT_TRUE(form->close());
    EXPECT_EQ(form->oComm, nullptr);
    EXPECT_EQ(form->oAC, nullptr);
    EXPECT_LT(sio_.fdOf(1), 0);
}

TEST_F(FrmMainPortTest, ShowingLoadsOnce) {
    auto form = makeForm();
    EXPECT_FALSE(form->Loaded());
    form->show();
    EXPECT_TRUE(form->Loaded());
    EXPECT_EQ(boxes_.size(), 1u);
    form->hide();
    form->show();
    form->Form_Load();
    EXPECT_EQ(boxes_.size(), 1u);
    form->close();
}

// "43000" and "56000" give way to "9600", whoever chooses them.
TEST_F(FrmMainPortTest, GuardOnBtLeaves9600) {
    enum How { ByCode, ByKeyDown, ByKeyUp, ByLeaving };
    struct Case {
        How how;
        int from;  // the position before
        int to;    // the position chosen
        int want;
    } cases[] = {
        {ByCode, -1, 8, 5}, {ByCode, -1, 9, 5}, {ByCode, -1, 7, 7}, {ByCode, -1, 10, 10},
        {ByKeyDown, 7, 8, 5}, {ByKeyUp, 10, 9, 5}, {ByKeyDown, 6, 7, 7},
        {ByLeaving, -1, 8, 5},
    };
    auto form = loadForm();
    td::ListCombo* bt = form->bt;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.how) + ": " + std::to_string(c.from) + " -> " + std::to_string(c.to));
        bt->setCurrentIndex(c.from);  // quietly, as a start
        switch (c.how) {
            case ByCode: EXPECT_TRUE(bt->setListIndex(c.to)); break;
            case ByKeyDown: QTest::keyClick(bt, Qt::Key_Down); break;
            case ByKeyUp: QTest::keyClick(bt, Qt::Key_Up); break;
            case ByLeaving: {
                bt->setCurrentIndex(c.to);
                QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
                QCoreApplication::sendEvent(bt, &out);
                break;
            }
        }
        EXPECT_EQ(bt->ListIndex(), c.want);
    }
}

}  // namespace
