#include "console/frmsplash.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "console/artwork.h"
#include "console/branding.h"
#include "console/modopenfile.h"
#include "console/toolkit/fonts.h"

namespace Main {

bool StartingUp = false;

void Main(frmSplash& splash) {
    StartingUp = true;
    splash.show();
}

}  // namespace Main

namespace {
// Layout in twips; 15 twips make one pixel.
constexpr int px(int twips) { return twips / 15; }
const QColor kLinkHover(0, 0, 255);
}  // namespace

frmSplash::frmSplash(td::Timer& timer, std::function<void()> showMain, std::function<void()> endProgram,
                     QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::Tool),
      Timer1(timer),
      showMain_(std::move(showMain)),
      endProgram_(std::move(endProgram)) {
    setObjectName("frmSplash");
    setFixedSize(px(12015), px(10680));
    picture_ = Artwork::SplashPicture();

    const QFont song = td::SongFont(9);

    Frame1 = new QGroupBox(QString::fromUtf8("版权信息"), this);
    Frame1->setObjectName("Frame1");
    Frame1->setGeometry(0, px(9630), px(12030), px(1005));
    Frame1->setFont(song);
    Frame1->setMouseTracking(true);
    Frame1->installEventFilter(this);

    Label1 = new QLabel(Frame1);
    Label1->setObjectName("Label1");
    Label1->setGeometry(px(135), px(270), px(7260), px(285));
    Label1->setFont(song);
    Label1->setMouseTracking(true);
    Label1->installEventFilter(this);

    labURL = new QLabel(QString::fromUtf8(kMakerWebAddress), Frame1);
    labURL->setObjectName("labURL");
    labURL->setFont(song);
    labURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labURL->setCursor(Qt::PointingHandCursor);
    labURL->setMouseTracking(true);
    labURL->installEventFilter(this);
    // Sized to its text.
    const QSize text = labURL->sizeHint();
    labURL->setGeometry(px(5190), px(540), text.width(), std::max(text.height(), px(180)));

    Timer1.setEnabled(false);
    Timer1.setInterval(kTickMs);
    tickBinding_ = Timer1.Tick.bind([this] { Timer1_Timer(); });

    Form_Load();
}

frmSplash::~frmSplash() {
    tickBinding_.reset();
    Timer1.setEnabled(false);
}

void frmSplash::Form_Load() {
    if (loaded_) return;
    loaded_ = true;
    Label1->setText(QString::fromUtf8("ZT48 温度变送模块调试软件 Varnel") + " " + "V1.1");
}

void frmSplash::Form_Activate() {
    if (Timer1.enabled() != Main::StartingUp) Timer1.setEnabled(Main::StartingUp);
}

void frmSplash::Timer1_Timer() {
    ++tickCount_;
    if (tickCount_ == kShowMainAtTick) {
        Main::StartingUp = false;
        if (showMain_) showMain_();
    } else if (tickCount_ == kCloseAtTick) {
        Timer1.setEnabled(false);
        tickCount_ = 0;
        closeSplash();
    }
}

void frmSplash::Form_Click() {
    Timer1.setEnabled(false);
    closeSplash();
}

void frmSplash::closeSplash() {
    const bool mainShown = !Main::StartingUp;
    close();
    // Before the main window is shown the splash is the program's only
    // window: closing it ends the program.
    if (!mainShown && endProgram_) endProgram_();
}

void frmSplash::labURL_Click() { ModOpenFile::ShellOpen(labURL->text(), QString(), 4); }

void frmSplash::labURL_MouseMove() {
    QPalette pal = labURL->palette();
    pal.setColor(QPalette::WindowText, kLinkHover);
    labURL->setPalette(pal);
}

void frmSplash::Frame1_MouseMove() {
    QPalette pal = labURL->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    labURL->setPalette(pal);
}

void frmSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
}

void frmSplash::mousePressEvent(QMouseEvent* e) {
    // Only the picture area closes the splash; the frame and its labels
    // take their own clicks.
    if (e->button() == Qt::LeftButton) Form_Click();
}

void frmSplash::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (QScreen* s = screen()) {
        const QRect avail = s->availableGeometry();
        move(avail.center() - rect().center());
    }
    if (!activatedOnce_) {
        activatedOnce_ = true;
        // The first activation follows the first show; a window manager may
        // or may not make a frameless tool window active, so do not wait.
        QTimer::singleShot(0, this, [this] { Form_Activate(); });
        activateWindow();
    }
}

void frmSplash::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && activatedOnce_) Form_Activate();
}

bool frmSplash::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseMove) {
        if (watched == labURL) labURL_MouseMove();
        else if (watched == Frame1) Frame1_MouseMove();
        // Label1 takes its own moves: the link keeps its colour.
        return watched == labURL || watched == Label1;
    }
    if (e->type() == QEvent::MouseButtonPress) {
        if (watched == labURL) {
            labURL_Click();
            return true;
        }
        // Clicks on the frame and on Label1 do nothing.
        return watched == Frame1 || watched == Label1;
    }
    return QWidget::eventFilter(watched, e);
}
