// The window against the simulated module, in real time: a request goes out,
// the reply comes back through the serial object's OnComm, and Timer1 runs
// the one-shot wait of the reply path.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>

#include "console_fixture.h"
#include "tests/sim/zt48_sim.h"

namespace {

class FrmMainSimTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        sim_ = std::make_unique<tdsim::Zt48Simulator>(ports_.path(), 1);
        sim_->start();
        form_ = loadForm();
        ASSERT_EQ(form_->ComboPort->Text(), "COM1");
        openAt9600(*form_);
        if (HasFatalFailure()) return;
    }
    void TearDown() override {
        form_.reset();
        sim_.reset();
        ConsoleTest::TearDown();
    }
    std::unique_ptr<tdsim::Zt48Simulator> sim_;
    std::unique_ptr<frmMain> form_;
};

TEST_F(FrmMainSimTest, ReplyRestartsTimer1WhoseTickSwitchesItOff) {
    form_->PendingCommand = 10;
    form_->SendHexFrame(QStringLiteral("01 03 00 1F 00 01"));
    ASSERT_TRUE(sim_->waitForRequests(1, std::chrono::milliseconds(1000)));
    EXPECT_EQ(sim_->lastRequest(), (td::ByteFrame{0x01, 0x03, 0x00, 0x1F, 0x00, 0x01, 0xB5, 0xCC}));

    ASSERT_TRUE(waitUntil([&] { return form_->Timer1->enabled(); }, 2000)) << "no OnComm";
    EXPECT_EQ(form_->oComm->DataLen(), 7);  // 01 03 02 hi lo crc crc
    ASSERT_TRUE(waitUntil([&] { return !form_->Timer1->enabled(); }, 2000)) << "Timer1 never ticked";
    EXPECT_EQ(form_->Timer1->interval(), 300);
    EXPECT_EQ(form_->PendingCommand, 10);
}

}  // namespace
