// The auto-find scan through the window, in real time on ptys: the log of
// every probe, the port and rate selected at the answer, and the window's
// state once the scanner has been released.
#include <QCoreApplication>
#include <QStringList>

#include "console_fixture.h"
#include "modbus/module1.h"
#include "tests/sim/zt48_sim.h"

namespace {

const QStringList kPortRates = {"300",   "600",   "1200",  "2400",  "4800", "9600",
                                "19200", "38400", "56000", "57600", "115200"};

QString startLine(int port, const QString& rate) {
    return QStringLiteral("开始检测: COM-%1, 波特率 = %2").arg(port).arg(rate);
}
QString endLine(int port, const QString& rate, bool ok) {
    return QStringLiteral("完成检测: COM-%1, 波特率 = %2, %3")
        .arg(port)
        .arg(rate)
        .arg(ok ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时"));
}
void probeTimesOut(QStringList& log, int port, const QString& rate) {
    log << startLine(port, rate) << endLine(port, rate, false);
}

// The module's answer to the probe: its station, 03, ten bytes of
// registers 0..4, CRC.
td::ByteFrame probeReply(const tdsim::Zt48Simulator& sim, std::uint8_t station) {
    td::ByteFrame reply = {station, 0x03, 0x0A};
    for (int r = tdsim::reg::kProbeFirst; r <= tdsim::reg::kProbeLast; ++r) {
        reply.push_back(static_cast<std::uint8_t>(sim.holding(r) >> 8));
        reply.push_back(static_cast<std::uint8_t>(sim.holding(r) & 0xFF));
    }
    reply.resize(reply.size() + 2);
    Module1::GetCRC(reply, 13, reply[13], reply[14]);
    return reply;
}
void probeAnswered(QStringList& log, int port, const QString& rate, const td::ByteFrame& reply) {
    log << startLine(port, rate) << QStringLiteral("收到: ")
        << QStringLiteral("    ") + QString::fromStdString(Module1::GetHEXString(reply)) << endLine(port, rate, true);
}

class FrmMainScanTest : public ConsoleTest {
protected:
    // Clicks the hidden auto-find button and runs the event loop until the
    // scan has given Command1 back, or the deadline has passed.
    bool runScan(frmMain& form, int deadlineMs) {
        form.Command1_Click();
        EXPECT_FALSE(form.Command1->isEnabled());
        EXPECT_EQ(form.PendingCommand, -1);
        return waitUntil([&] { return form.Command1->isEnabled(); }, deadlineMs);
    }
    // The scan's lines: the pane's text after the two lines of its opening note.
    static QStringList scanLog(const frmMain& form) {
        QStringList lines = form.txtMonitor->Text().split(QStringLiteral("\r\n"));
        EXPECT_GE(lines.size(), 3);
        EXPECT_EQ(lines.last(), QString());  // every entry ends with CRLF
        return lines.mid(2, lines.size() - 3);
    }
};

TEST_F(FrmMainScanTest, FindsTheModuleOnCom3At9600) {
    ports_.addPty(1);  // silent
    ports_.addPty(4);  // silent, never reached
    tdsim::Zt48Simulator::Options o;
    o.baud = 9600;
    o.station = 1;
    tdsim::Zt48Simulator sim(ports_.path(), 3, o);
    sim.start();

    auto form = loadForm();
    ASSERT_EQ(form->ComboPort->ListCount(), 3);  // COM1, COM3, COM4
    ASSERT_TRUE(form->Combt->setListIndex(0));

    ASSERT_TRUE(runScan(*form, 15000)) << "the scan did not end";

    // The probe as it reached the module: station 0, five registers from 0.
    EXPECT_EQ(sim.lastRequest(), (std::vector<std::uint8_t>{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18}));
    QStringList expected;
    for (const QString& rate : kPortRates) probeTimesOut(expected, 1, rate);
    probeTimesOut(expected, 2, QStringLiteral("300"));  // absent: no other rate
    for (const QString& rate : kPortRates.mid(0, 5)) probeTimesOut(expected, 3, rate);
    probeAnswered(expected, 3, QStringLiteral("9600"), probeReply(sim, 0x01));
    expected << QStringLiteral("检测完成!");
    EXPECT_EQ(scanLog(*form), expected);

    EXPECT_EQ(form->ComboPort->Text(), "COM3");
    EXPECT_EQ(form->Combt->Text(), "9600");
    EXPECT_TRUE(form->Command1->isEnabled());
    EXPECT_FALSE(form->Command1->isVisible());
    EXPECT_EQ(form->oAC, nullptr);
    EXPECT_EQ(form->PendingCommand, -1);
    EXPECT_FALSE(form->oComm->PortOpen());
    EXPECT_EQ(form->bt->Text(), "300");
    EXPECT_EQ(form->fhGPRSaddr->Text(), " ");
    EXPECT_EQ(form->Timer1->interval(), 300);
}

// The module answers on a port that did not open at load, so ComboPort has
// no entry for it: the port chosen stays chosen, the rate found is selected.
TEST_F(FrmMainScanTest, AnswerFromAPortNotInTheListKeepsThePortChosen) {
    ports_.addPty(5);
    ports_.addPty(6);
    ports_.addPty(7);
    auto form = loadForm();
    ASSERT_EQ(form->ComboPort->ListCount(), 3);  // COM5, COM6, COM7
    ASSERT_TRUE(form->ComboPort->setListIndex(1));  // neither end of the list
    ASSERT_TRUE(form->Combt->setListIndex(5));

    tdsim::Zt48Simulator::Options o;
    o.baud = 300;
    o.station = 7;
    tdsim::Zt48Simulator sim(ports_.path(), 2, o);  // COM2 appears after the load
    sim.start();

    ASSERT_TRUE(runScan(*form, 5000)) << "the scan did not end";

    QStringList expected;
    probeTimesOut(expected, 1, QStringLiteral("300"));
    probeAnswered(expected, 2, QStringLiteral("300"), probeReply(sim, 0x07));
    expected << QStringLiteral("检测完成!");
    EXPECT_EQ(scanLog(*form), expected);

    EXPECT_EQ(form->ComboPort->ListCount(), 3);
    EXPECT_EQ(form->ComboPort->ListIndex(), 1);
    EXPECT_EQ(form->ComboPort->Text(), "COM6");
    EXPECT_EQ(form->Combt->Text(), "300");
    EXPECT_EQ(form->oAC, nullptr);
}

TEST_F(FrmMainScanTest, WithNoPortEveryPortIsTriedAt300Only) {
    auto form = loadForm();
    ASSERT_EQ(boxes_.size(), 1u);  // "未发现串口!" at load
    ASSERT_TRUE(form->Combt->setListIndex(5));

    ASSERT_TRUE(runScan(*form, 5000)) << "the scan did not end";

    QStringList expected;
    for (int port = 1; port <= 16; ++port) probeTimesOut(expected, port, QStringLiteral("300"));
    expected << QStringLiteral("检测完成!");
    EXPECT_EQ(scanLog(*form), expected);
    EXPECT_EQ(form->Combt->Text(), "9600");  // nothing found, nothing selected
    EXPECT_EQ(form->oAC, nullptr);
    EXPECT_EQ(form->Timer1->interval(), 10);
    EXPECT_EQ(boxes_.size(), 1u);
}

// Closing the window mid-scan releases the scanner, whose clock Timer1 was;
// no timer is left running, and the loop carries on without the scanner.
TEST_F(FrmMainScanTest, WindowClosedMidScanLeavesNoTimerRunning) {
    auto form = loadForm();
    ASSERT_EQ(boxes_.size(), 1u);  // "未发现串口!" at load
    form->Command1_Click();
    ASSERT_TRUE(waitUntil([&] { return form->txtMonitor->Text().contains(startLine(3, QStringLiteral("300"))); },
                          5000));
    ASSERT_NE(form->oAC, nullptr);
    ASSERT_TRUE(form->Timer1->enabled());
    form->Timer2->setEnabled(true);  // as the port retry leaves it

    form->Form_Unload();
    EXPECT_EQ(form->oAC, nullptr);
    EXPECT_EQ(form->oComm, nullptr);
    EXPECT_FALSE(form->Timer1->enabled());
    EXPECT_FALSE(form->Timer2->enabled());

    const QString log = form->txtMonitor->Text();
    waitUntil([] { return false; }, 200);  // many of the scan's 10 ms ticks
    EXPECT_FALSE(form->Timer1->enabled());
    EXPECT_EQ(form->txtMonitor->Text(), log);
}

}  // namespace
