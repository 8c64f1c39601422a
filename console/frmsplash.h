// frmSplash: the start-up screen. Counts the ticks of its 100 ms timer: at
// the 15th it shows the main window, at the 20th it closes itself; a click on
// its picture closes it at once. Its link label opens the maker's web site.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>

#include "platform/event.h"
#include "platform/timer.h"

class QGroupBox;
class QLabel;

class frmSplash : public QWidget {
public:
    static constexpr int kTickMs = 100;
    static constexpr int kShowMainAtTick = 15;
    static constexpr int kCloseAtTick = 20;

    // timer: the splash's 100 ms clock (the holder keeps owning it).
    // showMain: shows the main window, loading it first.
    // endProgram: ends the program when the splash closes before the main
    // window was shown.
    frmSplash(td::Timer& timer, std::function<void()> showMain, std::function<void()> endProgram,
              QWidget* parent = nullptr);
    ~frmSplash() override;

    // The form's events; the widget's own event handlers call these.
    void Form_Load();
    void Form_Activate();
    void Form_Click();
    void Timer1_Timer();
    void labURL_Click();
    void labURL_MouseMove();
    void Frame1_MouseMove();

    int tickCount() const { return tickCount_; }
    td::Timer& Timer1;
    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* labURL = nullptr;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void closeSplash();

    QPixmap picture_;
    std::function<void()> showMain_;
    std::function<void()> endProgram_;
    td::Connection tickBinding_;
    int tickCount_ = 0;
    bool activatedOnce_ = false;
    bool loaded_ = false;
};

namespace Main {

// True from the start of the program until the splash shows the main window.
extern bool StartingUp;

// The entry routine: raises the start-up flag and shows the splash without
// waiting for it.
void Main(frmSplash& splash);

}  // namespace Main
