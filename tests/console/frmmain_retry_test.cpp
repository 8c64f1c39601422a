// The port retry on Timer2, its hidden buttons, and the window's utility
// routines.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCursor>
#include <cstdlib>
#include <unistd.h>

#include "console/branding.h"
#include "console/modopenfile.h"
#include "console_fixture.h"
#include "tests/support/virtual_clock.h"

namespace {

const QString kNotFound = QStringLiteral("未找到\r\n请确定硬件连接是否正常\r\n");

QString retryLine(int rate) { return QStringLiteral("使用%1波特率连接\t\r\n").arg(rate); }

class FrmMainRetryTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        ports_.addPty(3);
        form_ = loadForm();
        ASSERT_EQ(form_->ComboPort->Text(), "COM3");
        boxes_.clear();
    }
    std::unique_ptr<frmMain> form_;
};

TEST_F(FrmMainRetryTest, TickFromFiveLogsTheNextRateWithoutMovingTheCaret) {
    form_->ScanCounter = 5;
    form_->txtMonitor->setSelStart(0);
    form_->Timer2_Timer();
    EXPECT_EQ(form_->txtMonitor->Text(), kInitialMonitor + retryLine(19200));
    EXPECT_EQ(form_->ScanCounter, 6);
    EXPECT_EQ(form_->txtMonitor->textCursor().position(), 0);
    EXPECT_FALSE(form_->oComm->PortOpen());  // the port steps touch no port
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FrmMainRetryTest, TickAtTenEndsTheRetryWithItsMessage) {
    form_->ScanCounter = 10;
    form_->Timer2->setEnabled(true);
    form_->Timer2_Timer();
    EXPECT_EQ(form_->txtMonitor->Text(), kInitialMonitor);
    EXPECT_FALSE(form_->Timer2->enabled());
    EXPECT_EQ(form_->ScanCounter, 10);
    EXPECT_EQ(boxes_, (std::vector<RecordedBox>{{kNotFound, td::vbOKOnly, QString()}}));
}

TEST_F(FrmMainRetryTest, TickWithNoPortChosenStillLogs) {
    ASSERT_TRUE(form_->ComboPort->setListIndex(-1));
    form_->ScanCounter = 0;
    form_->Timer2_Timer();
    EXPECT_EQ(form_->txtMonitor->Text(), kInitialMonitor + retryLine(600));
    EXPECT_EQ(form_->ScanCounter, 1);
}

TEST_F(FrmMainRetryTest, FromTheOpenButtonFiveTicksLogAndTheSixthEnds) {
    form_->cmdOpenPort_Click();
    ASSERT_EQ(form_->ScanCounter, 5);
    form_->Timer2->setEnabled(true);
    const QString before = form_->txtMonitor->Text();
    for (int i = 0; i < 6; ++i) form_->Timer2_Timer();
    EXPECT_EQ(form_->txtMonitor->Text(), before + retryLine(19200) + retryLine(38400) + retryLine(56000) +
                                             retryLine(57600) + retryLine(115200));
    EXPECT_EQ(boxes_, (std::vector<RecordedBox>{{kNotFound, td::vbOKOnly, QString()}}));
    EXPECT_FALSE(form_->Timer2->enabled());
    EXPECT_TRUE(form_->oComm->PortOpen());  // the retry leaves the open port alone
}

TEST_F(FrmMainRetryTest, Command4SwitchesTimer2Off) {
    form_->Command4_Click();  // already off: nothing changes
    EXPECT_FALSE(form_->Timer2->enabled());
    EXPECT_EQ(form_->Timer2->interval(), 300);
    form_->Timer2->setEnabled(true);
    form_->Command4_Click();
    EXPECT_FALSE(form_->Timer2->enabled());
    EXPECT_EQ(form_->txtMonitor->Text(), kInitialMonitor);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FrmMainRetryTest, NothingSwitchesTimer2On) {
    EXPECT_FALSE(form_->Timer2->enabled());
    EXPECT_EQ(form_->Timer2->interval(), 300);
    EXPECT_FALSE(form_->Command4->isVisibleTo(form_.get()));
    EXPECT_FALSE(form_->Command5->isVisibleTo(form_.get()));
}

TEST_F(FrmMainRetryTest, ByteToIntegerReadsASigned16BitNumberHighByteFirst) {
    const struct {
        std::uint8_t a, b;
        std::int32_t v;
    } cases[] = {{0xFF, 0xFF, -1}, {0x80, 0x00, -32768}, {0x7F, 0xFF, 32767}, {0x01, 0x00, 256}, {0x00, 0x00, 0}};
    for (const auto& c : cases) {
        float nums = 12345.0f;
        form_->byte_to_Integer(nums, c.a, c.b);
        EXPECT_EQ(nums, static_cast<float>(c.v)) << int(c.a) << " " << int(c.b);
        EXPECT_EQ(form_->Scratch32, c.v);
    }
}

TEST_F(FrmMainRetryTest, OpenWebSiteOpensTheMakersAddressThroughTheShell) {
    QString file, directory;
    int mode = -1;
    ModOpenFile::SetOpenerForTests([&](const QString& f, const QString& d, int m) {
        file = f;
        directory = d;
        mode = m;
    });
    form_->OpenWebSite();
    ModOpenFile::SetOpenerForTests({});
    EXPECT_EQ(file, QString::fromLatin1(kMakerWebAddress));
    EXPECT_EQ(directory, QString());
    EXPECT_EQ(mode, 4);
}

// HOME points at a fresh folder for the test.
class SaveMonitorTextTest : public FrmMainRetryTest {
protected:
    void SetUp() override {
        FrmMainRetryTest::SetUp();
        ASSERT_TRUE(home_.isValid());
        const char* old = std::getenv("HOME");
        hadHome_ = old != nullptr;
        if (hadHome_) oldHome_ = old;
        setenv("HOME", home_.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override {
        if (hadHome_)
            setenv("HOME", oldHome_.c_str(), 1);
        else
            unsetenv("HOME");
        FrmMainRetryTest::TearDown();
    }
    QTemporaryDir home_;
    bool hadHome_ = false;
    std::string oldHome_;
};

TEST_F(SaveMonitorTextTest, WritesThePaneToTheFixedFile) {
    ASSERT_TRUE(QDir(home_.path()).mkdir(QStringLiteral("dtat")));
    form_->AppendMonitor(QStringLiteral("收到: \r\n    01 03 02 00 01 79 84"));
    form_->SaveMonitorText();
    EXPECT_EQ(frmMain::MonitorTextFile(), home_.path() + QStringLiteral("/dtat/ccc.txt"));
    QFile f(frmMain::MonitorTextFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              kInitialMonitor + QStringLiteral("收到: \r\n    01 03 02 00 01 79 84\r\n"));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(SaveMonitorTextTest, WithoutTheFolderTellsSoAndWritesNothing) {
    form_->SaveMonitorText();
    EXPECT_FALSE(QDir(home_.path()).exists(QStringLiteral("dtat")));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("无法写入文件: ") + home_.path() + QStringLiteral("/dtat/ccc.txt"));
    EXPECT_EQ(boxes_[0].style, td::vbInformation);
}

TEST_F(SaveMonitorTextTest, EmptiesALongerFileFirst) {
    ASSERT_TRUE(QDir(home_.path()).mkdir(QStringLiteral("dtat")));
    {
        QFile old(frmMain::MonitorTextFile());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        ASSERT_EQ(old.write(QByteArray(4096, 'x')), 4096);
    }
    form_->SaveMonitorText();
    QFile f(frmMain::MonitorTextFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), kInitialMonitor);
    EXPECT_TRUE(boxes_.empty());
}

// The file is a link to a device that takes no bytes: a short text fails
// only when it is flushed at close, a long one at the write itself. Either
// way the operator is told.
TEST_F(SaveMonitorTextTest, AWriteThatFailsTellsSo) {
    ASSERT_EQ(::access("/dev/full", W_OK), 0);
    ASSERT_TRUE(QDir(home_.path()).mkdir(QStringLiteral("dtat")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), frmMain::MonitorTextFile()));
    const struct { const char* name; int lines; } cases[] = {{"short text", 0}, {"long text", 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        for (int i = 0; i < c.lines; ++i) form_->AppendMonitor(QString(100, QChar('x')));
        form_->SaveMonitorText();
        EXPECT_EQ(boxes_, (std::vector<RecordedBox>{
                              {QStringLiteral("无法写入文件: ") + home_.path() + QStringLiteral("/dtat/ccc.txt"),
                               td::vbInformation, QString()}}));
    }
}

// WaitForReply on a window whose tick counter and event pump are a virtual
// clock: each pump moves it on by 10 ms.
struct WaitCase {
    const char* name;
    std::int32_t waitMs;
    bool flag;
    int replyAtMs;  // -1: no reply; 0: one has passed before the wait
    std::uint64_t expectedEnd;
    int expectedPumps;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitForReplyTest : public ConsoleTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitForReplyTest, PumpsUntilTheWaitEndsOrAReplyIsIn) {
    const WaitCase c = GetParam();
    tdtest::VirtualClock clock(0xFFFFFFFFu - 40);  // the counter wraps during the wait
    clock.setPumpStep(10);
    frmMain form(sio_, clock, clock);
    if (c.replyAtMs == 0) form.ReplyReceived = true;
    if (c.replyAtMs > 0) clock.after(static_cast<std::uint64_t>(c.replyAtMs), [&] { form.ReplyReceived = true; });
    bool flag = c.flag;
    form.WaitForReply(c.waitMs, flag);
    EXPECT_EQ(clock.now(), c.expectedEnd);
    EXPECT_EQ(clock.pumpCount(), c.expectedPumps);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, WaitForReplyTest,
    ::testing::Values(WaitCase{"ZeroWait", 0, true, 0, 0, 0},                      //
                      WaitCase{"NegativeWait", -5, true, 0, 0, 0},                 //
                      WaitCase{"NoReply", 100, true, -1, 100, 10},                 //
                      WaitCase{"FlagFalseWaitsDespiteReply", 100, false, 0, 100, 10},  //
                      WaitCase{"ReplyAlreadyIn", 100, true, 0, 10, 1},             //
                      WaitCase{"ReplyDuringTheWait", 100, true, 50, 50, 5}),
    [](const ::testing::TestParamInfo<WaitCase>& i) { return std::string(i.param.name); });

TEST_F(ConsoleTest, WaitForReplyReadsItsFlagOnEveryPass) {
    tdtest::VirtualClock clock;
    clock.setPumpStep(10);
    frmMain form(sio_, clock, clock);
    form.ReplyReceived = true;
    bool flag = false;
    clock.after(30, [&] { flag = true; });  // a handler inside the wait sets it
    form.WaitForReply(100, flag);
    EXPECT_EQ(clock.now(), 30u);
}

}  // namespace
