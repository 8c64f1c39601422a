// The splash screen on a virtual clock: when the main window appears, when
// the splash closes, and what clicks and pointer moves do.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "console/branding.h"
#include "console/frmsplash.h"
#include "console/modopenfile.h"
#include "tests/support/virtual_clock.h"

namespace {

class SplashTest : public ::testing::Test {
protected:
    tdtest::VirtualClock clock;
    tdtest::ManualTimer timer{clock};
    int mainShown = 0;
    std::uint64_t mainShownAt = 0;
    int programEnded = 0;
    std::unique_ptr<frmSplash> splash;

    void SetUp() override {
        splash = std::make_unique<frmSplash>(
            timer,
            [this] {
                ++mainShown;
                mainShownAt = clock.now();
            },
            [this] { ++programEnded; });
        Main::Main(*splash);
        splash->Form_Activate();  // the first activation after the show
    }
    void TearDown() override { ModOpenFile::SetOpenerForTests({}); }

    static void move(QWidget* w) {
        QMouseEvent e(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    static void click(QWidget* w) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    QColor linkColour() const { return splash->labURL->palette().color(QPalette::WindowText); }
};

TEST_F(SplashTest, ShowsTheMainWindowAtTheFifteenthTickAndClosesAtTheTwentieth) {
    EXPECT_TRUE(Main::StartingUp);
    EXPECT_TRUE(timer.enabled());
    EXPECT_EQ(timer.interval(), 100);

    clock.advance(1499);
    EXPECT_EQ(mainShown, 0);
    clock.advance(1);
    EXPECT_EQ(mainShown, 1);
    EXPECT_EQ(mainShownAt, 1500u);
    EXPECT_FALSE(Main::StartingUp);
    EXPECT_TRUE(splash->isVisible());

    clock.advance(499);
    EXPECT_TRUE(splash->isVisible());
    clock.advance(1);
    EXPECT_FALSE(splash->isVisible());
    EXPECT_FALSE(timer.enabled());
    EXPECT_EQ(splash->tickCount(), 0);

    clock.advance(5000);
    EXPECT_EQ(mainShown, 1);
    EXPECT_EQ(programEnded, 0);
}

TEST_F(SplashTest, AClickBeforeTheMainWindowEndsTheProgram) {
    clock.advance(700);
    click(splash.get());
    EXPECT_FALSE(splash->isVisible());
    EXPECT_EQ(programEnded, 1);
    clock.advance(5000);
    EXPECT_EQ(mainShown, 0);
}

TEST_F(SplashTest, AClickAfterTheMainWindowClosesOnlyTheSplash) {
    clock.advance(1600);
    ASSERT_EQ(mainShown, 1);
    click(splash.get());
    EXPECT_FALSE(splash->isVisible());
    EXPECT_EQ(programEnded, 0);
    EXPECT_FALSE(timer.enabled());
}

TEST_F(SplashTest, ClicksOnTheFrameAndItsLabelDoNotCloseIt) {
    click(splash->Frame1);
    click(splash->Label1);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_TRUE(timer.enabled());
}

TEST_F(SplashTest, AnActivationAfterTheMainWindowStopsTheTimerAndTheSplashStays) {
    clock.advance(1700);
    ASSERT_EQ(mainShown, 1);
    splash->Form_Activate();
    EXPECT_FALSE(timer.enabled());
    clock.advance(5000);
    EXPECT_TRUE(splash->isVisible());
    click(splash.get());
    EXPECT_FALSE(splash->isVisible());
}

TEST_F(SplashTest, AnActivationWhileStartingUpKeepsTheCountGoing) {
    clock.advance(800);
    splash->Form_Activate();
    clock.advance(700);
    EXPECT_EQ(mainShown, 1);
    EXPECT_EQ(mainShownAt, 1500u);
}

TEST_F(SplashTest, TheLinkTurnsBlueUnderThePointerAndBlackOverTheFrameOnly) {
    const QColor initial = linkColour();
    move(splash->labURL);
    EXPECT_EQ(linkColour(), QColor(0, 0, 255));
    move(splash->Label1);
    EXPECT_EQ(linkColour(), QColor(0, 0, 255));
    move(splash.get());
    EXPECT_EQ(linkColour(), QColor(0, 0, 255));
    move(splash->Frame1);
    EXPECT_EQ(linkColour(), QColor(Qt::black));
    EXPECT_NE(initial, QColor(0, 0, 255));
}

TEST_F(SplashTest, CaptionsAndTheLinkOpeningTheMakersAddress) {
    EXPECT_EQ(splash->Label1->text(), QString::fromUtf8("ZT48 温度变送模块调试软件 Varnel V1.1"));
    EXPECT_EQ(splash->Frame1->title(), QString::fromUtf8("版权信息"));
    EXPECT_EQ(splash->labURL->text(), QString::fromUtf8(kMakerWebAddress));
    EXPECT_EQ(splash->size(), QSize(801, 712));
    EXPECT_EQ(splash->labURL->x(), 346);  // 5190 twips

    std::vector<std::tuple<QString, QString, int>> opened;
    ModOpenFile::SetOpenerForTests(
        [&](const QString& f, const QString& d, int mode) { opened.emplace_back(f, d, mode); });
    click(splash->labURL);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(std::get<0>(opened[0]), QString::fromUtf8(kMakerWebAddress));
    EXPECT_EQ(std::get<1>(opened[0]), QString());
    EXPECT_EQ(std::get<2>(opened[0]), 4);
    EXPECT_TRUE(splash->isVisible());
}

}  // namespace
