// The frame sender and the monitor log.
#include <QTest>

#include "console_fixture.h"
#include "modbus/module1.h"

namespace {

class FrmMainMonitorTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        com1_ = &ports_.addPty(1);
        form_ = loadForm();
        ASSERT_TRUE(form_->Combt->setListIndex(5));
    }
    void TearDown() override {
        form_.reset();
        ConsoleTest::TearDown();
    }
    void open() {
        form_->cmdOpenPort->click();
        ASSERT_TRUE(form_->oComm->PortOpen());
    }
    // Whatever the console wrote to COM1, read within a short wait.
    td::ByteFrame written(std::size_t atMost = 64, int waitMs = 200) { return com1_->readPeer(atMost, waitMs); }

    tdtest::PtyPair* com1_ = nullptr;
    std::unique_ptr<frmMain> form_;
};

TEST_F(FrmMainMonitorTest, OpenPortWritesTheFrameWithItsCrcAndLogsIt) {
    open();
    form_->SendHexFrame(QStringLiteral("00 03 00 1F 00 01"));
    EXPECT_EQ(written(8, 1000), (td::ByteFrame{0x00, 0x03, 0x00, 0x1F, 0x00, 0x01, 0xB4, 0x1D}));
    EXPECT_EQ(form_->txtMonitor->Text(), kInitialMonitor + QStringLiteral("发送: \r\n00 03 00 1F 00 01 B4 1D\r\n"));
    EXPECT_TRUE(form_->txtMonitor->textCursor().atEnd());
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FrmMainMonitorTest, LowerCaseRequestSendsTheSameBytesAndLogsUpperCaseInOrder) {
    open();
    form_->SendHexFrame(QStringLiteral("01 03 02 A8 00 02"));
    const td::ByteFrame upper = written(8, 1000);
    form_->SendHexFrame(QStringLiteral("01 03 02 a8 00 02"));
    const td::ByteFrame lower = written(8, 1000);
    ASSERT_EQ(upper.size(), 8u);
    EXPECT_EQ(lower, upper);
    const QString entry = QStringLiteral("发送: \r\n") + QString::fromStdString(Module1::GetHEXString(upper)) +
                          QStringLiteral("\r\n");
    EXPECT_TRUE(entry.contains(QStringLiteral("01 03 02 A8 00 02 ")));
    EXPECT_EQ(form_->txtMonitor->Text(), kInitialMonitor + entry + entry);
}

TEST_F(FrmMainMonitorTest, ClosedPortTellsTheOperatorAndSendsNothing) {
    form_->PendingCommand = 10;
    form_->SendHexFrame(QStringLiteral("00 03 00 1F 00 01"));
    EXPECT_EQ(boxes_, (std::vector<RecordedBox>{{"串口未打开!", 64, ""}}));
    EXPECT_EQ(form_->txtMonitor->Text(), kInitialMonitor);
    EXPECT_EQ(form_->PendingCommand, 10);

    open();  // a frame refused earlier never goes out later
    EXPECT_TRUE(written(64, 150).empty());
}

TEST_F(FrmMainMonitorTest, ClrLeavesOneBlankThatStartsTheNextEntry) {
    open();
    form_->Command23->click();
    EXPECT_EQ(form_->txtMonitor->Text(), " ");
    form_->SendHexFrame(QStringLiteral("00 03 00 1F 00 01"));
    EXPECT_EQ(form_->txtMonitor->Text(), QStringLiteral(" 发送: \r\n00 03 00 1F 00 01 B4 1D\r\n"));
}

TEST_F(FrmMainMonitorTest, WithoutAllowMonitorFramesGoOutUnlogged) {
    open();
    form_->AllowMonitor = false;
    form_->SendHexFrame(QStringLiteral("00 03 00 1F 00 01"));
    EXPECT_EQ(written(8, 1000).size(), 8u);
    EXPECT_EQ(form_->txtMonitor->Text(), kInitialMonitor);
}

TEST_F(FrmMainMonitorTest, UnreadableRequestIsReportedAndNotSent) {
    open();
    for (const char* bad : {"", "00 03 zz", "00  03", "100 03"}) {
        SCOPED_TRACE(bad);
        boxes_.clear();
        form_->SendHexFrame(QString::fromLatin1(bad));
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("无法发送"))) << boxes_[0].text.toStdString();
        EXPECT_TRUE(boxes_[0].text.contains(QString::fromLatin1(bad)));
    }
    EXPECT_TRUE(written(64, 150).empty());
    EXPECT_EQ(form_->txtMonitor->Text(), kInitialMonitor);
}

TEST_F(FrmMainMonitorTest, EntriesFollowWhatTheOperatorTyped) {
    form_->txtMonitor->setSelStart(form_->txtMonitor->Len());
    QTest::keyClicks(form_->txtMonitor, QStringLiteral("note"));
    form_->AppendMonitor(QStringLiteral("x"));
    form_->AppendMonitor(QStringLiteral("y"));
    EXPECT_EQ(form_->txtMonitor->Text(), kInitialMonitor + QStringLiteral("notex\r\ny\r\n"));
    EXPECT_TRUE(form_->txtMonitor->textCursor().atEnd());
}

}  // namespace
