/*
 * Builds the main window, runs the serial port's life cycle and carries request frames out and
 * replies in. The constructor lays out the controls and binds the handlers; the first show runs
 * Form_Load, which creates the port objects and restores the stored choices. A request goes
 * through SendHexFrame, which adds the CRC and sends it. Incoming data restarts Timer1, and its
 * tick hands the collected reply to DecodeReply. PendingCommand is the shared switch: at -1 a scan
 * has Timer1 and both reply handlers stand back. Closing or destroying the window runs
 * Form_Unload, whose effect happens once.
 */
#include "console/frmmain.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStringList>
#include <QUrl>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "console/artwork.h"
#include "console/branding.h"
#include "console/toolkit/fonts.h"
#include "console/toolkit/msgbox.h"
#include "console/toolkit/settings.h"
#include "modbus/module1.h"

namespace {

// Places are kept in twips, as the window was drawn; 15 twips make a pixel.
QRect tw(int left, int top, int width, int height) {
    // Integer division drops any remainder, so places should stay multiples of 15, as those passed
    // below are. The title's tw(225, 120, 10080, 615) becomes x 15, y 8, 672 wide and 41 high.
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

// The order matters: the Baudrate setting stores a position in this list, not the rate, and the
// guard constants below index it too. Inserting or moving an entry changes what already stored
// positions select.
const QStringList kRates = {"300",   "600",   "1200",  "2400",  "4800",  "9600",
                            "19200", "38400", "43000", "56000", "57600", "115200"};
// Positions here don't match kRates, because 43000 is left out: 56000 is entry 8 in this text but
// entry 9 there. Form_Load parses it into RetryRates.
constexpr char kRetryRates[] = "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200";
// The three guard constants are 0-based positions in kRates and must be adjusted whenever that
// list changes. bt_Click tests the first two by equality, so another barred rate between them
// would need its own test.
constexpr int kRateGuardFirst = 8;  // "43000"
constexpr int kRateGuardLast = 9;   // "56000"
constexpr int kRateGuardTarget = 5; // "9600"

// Controls created in the frame take over this font unless they set their own, as some of the
// longer-captioned buttons do. The frame itself is placed by pixels; only its content is laid out.
QGroupBox* makeFrame(QWidget* parent, const char* name, const QString& caption, const QRect& place, double pt) {
    auto* f = new QGroupBox(caption, parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setGeometry(place);
    f->setFont(td::SongFont(pt));
    return f;
}

// Controls inside a frame share its width by stretch, whatever their text.
template <typename W>
W* sized(W* w) {
    // Ignored makes the layout disregard the width hint, so the stretch numbers given to row()
    // alone decide the widths and a long caption can't push its neighbours aside.
    w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return w;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return sized(b);
}

td::ListCombo* makeCombo(QWidget* parent, const char* name, const QStringList& entries,
                         const QString& tip = {}) {
    auto* c = new td::ListCombo(parent);
    c->setObjectName(QString::fromLatin1(name));
    for (const QString& e : entries) c->AddItem(e);
    if (!tip.isEmpty()) c->setToolTip(tip);
    return sized(c);
}

td::TextBox* makeText(QWidget* parent, const char* name, const QString& text, const QString& tip = {}) {
    auto* t = new td::TextBox(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setText(text);
    if (!tip.isEmpty()) t->setToolTip(tip);
    return sized(t);
}

// The layout returned has no parent yet: the caller must pass it to addLayout, which takes
// ownership. The widgets are already children of their frame.
QHBoxLayout* row(std::initializer_list<std::pair<QWidget*, int>> cells) {
    auto* r = new QHBoxLayout;
    r->setSpacing(4);
    for (const auto& [w, stretch] : cells) r->addWidget(w, stretch);
    return r;
}

// Constructing the layout with the frame installs it there, and a widget holds just one layout.
// Call this once per frame and keep the pointer when several rows are to be added.
QVBoxLayout* rows(QGroupBox* frame) {
    auto* v = new QVBoxLayout(frame);
    v->setContentsMargins(6, 2, 6, 4);
    v->setSpacing(2);
    return v;
}

// A stored list position: a whole number, or nothing.
bool readPosition(const QString& text, int& pos) {
    // On failure pos keeps the caller's value, since toInt would deliver 0, which is a valid
    // position. " 7 " gives 7; "" and "3.5" are refused. "-1" is accepted as a number, so callers
    // check the range themselves.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok) pos = v;
    return ok;
}

}  // namespace

// BuildLayout has to come first, because the binding steps use the control and timer pointers it
// fills in. The three services are kept by reference and must outlive the window. The port objects
// don't exist until Form_Load, so handlers test oComm before using it.
frmMain::frmMain(td::SioLibrary& sio, td::TickCounter& ticks, td::EventPump& pump, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      sio_(sio), ticks_(ticks), pump_(pump) {
    setObjectName(QStringLiteral("frmMain"));
    BuildLayout();
    ConnectHandlers();
    BindCommandHandlers();
    BindScanHandlers();   // auto-find
    BindRetryHandlers();  // port retry
}

// Covers a window destroyed without being closed; after a close the call returns at once. The
// timers are child objects, which Qt deletes only after this body, so Form_Unload can still use
// them.
frmMain::~frmMain() { Form_Unload(); }

// QUrl finds a host only when the address has its "//" part; for a bare host name host() is empty
// and the caption would lack it.
QString frmMain::WindowCaption() {
    const QString host = QUrl(QString::fromLatin1(kMakerWebAddress)).host().toUpper();
    return QStringLiteral("ZT48 调试软件 ") + host + QChar(' ') + QString::fromLatin1(kCaptionVersion);
}

// Frames get fixed places and the controls inside them get layouts, so the client size must stay
// fixed too. Creation order also sets the stacking order and the default tab order of the
// controls.
void frmMain::BuildLayout() {
    setWindowTitle(WindowCaption());
    setWindowIcon(Artwork::ProgramIcon());
    setFixedSize(kClientWidth, kClientHeight);
    setFont(td::SongFont(14.25));

    Label5 = new QLabel(QStringLiteral("ZT48调试软件"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setGeometry(tw(225, 120, 10080, 615));
    Label5->setAlignment(Qt::AlignCenter);
    Label5->setFont(td::SongFont(27.75, true));
    {
        QPalette p = Label5->palette();
        p.setColor(QPalette::WindowText, Qt::blue);
        Label5->setPalette(p);
    }

    // Port panel.
    StopBits = makeFrame(this, "StopBits", QStringLiteral("通迅口"), tw(240, 840, 3810, 1095), 9);
    // Empty until Form_Load lists the ports found; cmdOpenPort_Click does nothing while its text
    // is empty.
    ComboPort = makeCombo(StopBits, "ComboPort", {});
    Combt = makeCombo(StopBits, "Combt", kRates, QStringLiteral("不支持43000"));
    // OpenComm receives the position, not the text: "1" is passed as 0 and "2" as 1. The same
    // holds for the Parity list, where "None", "Odd" and "Even" are 0, 1 and 2.
    StopBit = makeCombo(StopBits, "StopBit", {"1", "2"}, QStringLiteral("不支持1.5位"));
    cmdClosePort = makeButton(StopBits, "cmdClosePort", QStringLiteral("关闭"));
    cmdOpenPort = makeButton(StopBits, "cmdOpenPort", QStringLiteral("打开"));
    Parity = makeCombo(StopBits, "Parity", {"None", "Odd", "Even"}, QStringLiteral("不支持43000"));
    {
        auto* g = new QGridLayout(StopBits);
        g->setContentsMargins(6, 2, 6, 4);
        g->setHorizontalSpacing(4);
        g->setVerticalSpacing(2);
        g->addWidget(ComboPort, 0, 0);
        g->addWidget(Combt, 0, 1);
        g->addWidget(StopBit, 0, 2);
        g->addWidget(cmdClosePort, 1, 0);
        g->addWidget(cmdOpenPort, 1, 1);
        g->addWidget(Parity, 1, 2);
        for (int c = 0; c < 3; ++c) g->setColumnStretch(c, 1);
    }
    // Beyond the panel's right edge, outside every layout.
    Command1 = new QPushButton(QStringLiteral("自动查找"), StopBits);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setAutoDefault(false);
    Command1->setToolTip(QStringLiteral("请先关闭串口"));
    // Needs the frame's geometry set beforehand: the frame is 254 pixels wide, so x becomes 262. A
    // child is clipped to its parent, so the button would not be seen there even if made visible.
    Command1->setGeometry(StopBits->width() + 8, 16, 81, 25);
    Command1->setVisible(false);

    Frame4 = makeFrame(this, "Frame4", QStringLiteral("通道选择"), tw(4200, 1080, 1575, 810), 10.5);
    CHx = makeCombo(Frame4, "CHx", {"CH1", "CH2", "CH3", "CH4"});
    rows(Frame4)->addLayout(row({{CHx, 1}}));

    Frame15 = makeFrame(this, "Frame15", QStringLiteral("地址"), tw(5880, 1080, 975, 810), 10.5);
    Slaveaddr = makeText(Frame15, "Slaveaddr", QStringLiteral("0"), QStringLiteral("需要配置的设备的站地址"));
    rows(Frame15)->addLayout(row({{Slaveaddr, 1}}));

    Command38 = makeButton(this, "Command38", QStringLiteral("重启模块"));
    Command38->setGeometry(tw(6960, 1200, 1335, 615));

    Frame11 = makeFrame(this, "Frame11", QStringLiteral("ID"), tw(240, 2160, 3135, 810), 10.5);
    random_ID = makeText(Frame11, "random_ID", QString(), QStringLiteral("硬件随机编号"));
    Command29 = makeButton(Frame11, "Command29", QStringLiteral("读取"));
    rows(Frame11)->addLayout(row({{random_ID, 2}, {Command29, 1}}));

    const QString range254 = QStringLiteral("1~254");
    Frame5 = makeFrame(this, "Frame5", QStringLiteral("站地址设置"), tw(240, 3120, 3135, 855), 10.5);
    Command21 = makeButton(Frame5, "Command21", QStringLiteral("设置"));
    fhGPRSaddr = makeText(Frame5, "fhGPRSaddr", QStringLiteral("1"), range254);
    Command20 = makeButton(Frame5, "Command20", QStringLiteral("读取"));
    rows(Frame5)->addLayout(row({{Command21, 1}, {fhGPRSaddr, 1}, {Command20, 1}}));

    Frame7 = makeFrame(this, "Frame7", QStringLiteral("波特率"), tw(240, 4080, 3135, 855), 10.5);
    Command6 = makeButton(Frame7, "Command6", QStringLiteral("设置"));
    bt = makeCombo(Frame7, "bt", kRates, QStringLiteral("不支持43000 56000"));
    Command7 = makeButton(Frame7, "Command7", QStringLiteral("读取"));
    rows(Frame7)->addLayout(row({{Command6, 1}, {bt, 1}, {Command7, 1}}));

    Frame24 = makeFrame(this, "Frame24", QStringLiteral("停止位"), tw(240, 5040, 3135, 855), 10.5);
    Command64 = makeButton(Frame24, "Command64", QStringLiteral("设置"));
    usart_stop = makeCombo(Frame24, "usart_stop", {"1.0", "1.5", "2.0"},
                           QStringLiteral("PC端不支持1.5，可使用2.0停止位测试"));
    Command65 = makeButton(Frame24, "Command65", QStringLiteral("读取"));
    rows(Frame24)->addLayout(row({{Command64, 1}, {usart_stop, 1}, {Command65, 1}}));

    Frame23 = makeFrame(this, "Frame23", QStringLiteral("校验"), tw(240, 6000, 3135, 885), 10.5);
    Command60 = makeButton(Frame23, "Command60", QStringLiteral("设置"));
    usart_PS = makeCombo(Frame23, "usart_PS", {"NONE", "ODD", "EVEN"});
    Command55 = makeButton(Frame23, "Command55", QStringLiteral("读取"));
    rows(Frame23)->addLayout(row({{Command60, 1}, {usart_PS, 1}, {Command55, 1}}));

    // Relays: one row per line, top to bottom.
    const QString limits = QStringLiteral("-3276.8~3276.7");
    Frame21 = makeFrame(this, "Frame21", QStringLiteral("继电器输出设置"), tw(3480, 2160, 3375, 3135), 10.5);
    Label1 = sized(new QLabel(QStringLiteral("通道选择"), Frame21));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    // No entry is chosen here by Form_Load, nor in CHx or the lists of values to write. That
    // leaves position -1, for which a write reports NotSelected instead of giving a request.
    DACch = makeCombo(Frame21, "DACch", {"RY1", "RY2", "RY3", "RY4"});
    Command27 = makeButton(Frame21, "Command27", QStringLiteral("开"));
    Command28 = makeButton(Frame21, "Command28", QStringLiteral("关"));
    Command8 = makeButton(Frame21, "Command8", QStringLiteral("设置模式"));
    Command8->setFont(td::SongFont(9));
    relay_mode = makeCombo(Frame21, "relay_mode", {QStringLiteral("报警模式"), QStringLiteral("温控模式")});
    Command9 = makeButton(Frame21, "Command9", QStringLiteral("读取"));
    Command47 = makeButton(Frame21, "Command47", QStringLiteral("设置输入源"));
    Command47->setFont(td::SongFont(9));
    DACOUT_Type1 = makeCombo(Frame21, "DACOUT_Type1",
                             {QStringLiteral("远程控制"), QStringLiteral("CH1温度"), QStringLiteral("CH2温度"),
                              QStringLiteral("CH3温度"), QStringLiteral("CH4温度")});
    Command46 = makeButton(Frame21, "Command46", QStringLiteral("读取"));
    Command51 = makeButton(Frame21, "Command51", QStringLiteral("上限设置"));
    // The tip gives the range of a signed 16-bit value in tenths: 32767 stands for 3276.7. It only
    // informs; refusing other texts is the task of TenthsValue when the request is composed.
    ADCOUT1_H = makeText(Frame21, "ADCOUT1_H", QStringLiteral("0"), limits);
    Command50 = makeButton(Frame21, "Command50", QStringLiteral("读取"));
    Command53 = makeButton(Frame21, "Command53", QStringLiteral("下限设置"));
    ADCOUT1_L = makeText(Frame21, "ADCOUT1_L", QStringLiteral("0"), limits);
    Command52 = makeButton(Frame21, "Command52", QStringLiteral("读取"));
    {
        QVBoxLayout* v = rows(Frame21);
        v->addLayout(row({{Label1, 1}, {DACch, 1}}));
        v->addLayout(row({{Command27, 1}, {Command28, 1}}));
        // This row and the next three share the stretches 4, 4 and 3, so their columns line up at
        // 4/11, 4/11 and 3/11 of the width left after spacing. Change them together.
        v->addLayout(row({{Command8, 4}, {relay_mode, 4}, {Command9, 3}}));
        v->addLayout(row({{Command47, 4}, {DACOUT_Type1, 4}, {Command46, 3}}));
        v->addLayout(row({{Command51, 4}, {ADCOUT1_H, 4}, {Command50, 3}}));
        v->addLayout(row({{Command53, 4}, {ADCOUT1_L, 4}, {Command52, 3}}));
    }

    // Temperatures; the resolution box sits on the frame's top edge at the right.
    const QString live = QStringLiteral("实时温度");
    Frame20 = makeFrame(this, "Frame20", QStringLiteral("四路实时温度"), tw(6960, 2160, 3375, 2775), 10.5);
    temp_High = new QCheckBox(QStringLiteral("0.01度"), Frame20);
    temp_High->setObjectName(QStringLiteral("temp_High"));
    temp_High->setFont(td::SongFont(12));
    // The size must be settled after the font is set and before the move, because the move uses
    // the box's width to end 6 pixels short of the frame's right edge.
    temp_High->adjustSize();
    temp_High->move(Frame20->width() - temp_High->width() - 6, 0);
    PT_T1 = makeText(Frame20, "PT_T1", QStringLiteral("0"), live);
    Command41 = makeButton(Frame20, "Command41", QStringLiteral("CH1读取"));
    PT_T2 = makeText(Frame20, "PT_T2", QStringLiteral("0"), live);
    Command43 = makeButton(Frame20, "Command43", QStringLiteral("CH2读取"));
    PT_T3 = makeText(Frame20, "PT_T3", QStringLiteral("0"), live);
    Command2 = makeButton(Frame20, "Command2", QStringLiteral("CH3读取"));
    PT_T4 = makeText(Frame20, "PT_T4", QStringLiteral("0"), live);
    Command3 = makeButton(Frame20, "Command3", QStringLiteral("CH4读取"));
    Command45 = makeButton(Frame20, "Command45", QStringLiteral("读取全部"));
    {
        QVBoxLayout* v = rows(Frame20);
        // Replaces the top margin of 2 set by rows() with 8, leaving room for the resolution box,
        // which lies outside the layout.
        v->setContentsMargins(6, 8, 6, 4);
        v->addLayout(row({{PT_T1, 1}, {Command41, 1}}));
        v->addLayout(row({{PT_T2, 1}, {Command43, 1}}));
        v->addLayout(row({{PT_T3, 1}, {Command2, 1}}));
        v->addLayout(row({{PT_T4, 1}, {Command3, 1}}));
        v->addLayout(row({{Command45, 1}}));
        // The box was created before the texts and buttons, which therefore lie above it; raising
        // it keeps it visible and clickable where they might overlap.
        temp_High->raise();
    }

    Frame1 = makeFrame(this, "Frame1", QStringLiteral("偏移值"), tw(6960, 5040, 3375, 855), 10.5);
    Command10 = makeButton(Frame1, "Command10", QStringLiteral("设置"));
    TM_User_revise = makeText(Frame1, "TM_User_revise", QStringLiteral("1"), range254);
    Command11 = makeButton(Frame1, "Command11", QStringLiteral("读取"));
    rows(Frame1)->addLayout(row({{Command10, 1}, {TM_User_revise, 1}, {Command11, 1}}));

    Frame12 = makeFrame(this, "Frame12", QStringLiteral("输入类型"), tw(6960, 6000, 3375, 855), 10.5);
    Command31 = makeButton(Frame12, "Command31", QStringLiteral("设置"));
    IN_Type = makeCombo(Frame12, "IN_Type", {"PT100", "PT1000"});
    Command30 = makeButton(Frame12, "Command30", QStringLiteral("读取"));
    rows(Frame12)->addLayout(row({{Command31, 1}, {IN_Type, 1}, {Command30, 1}}));

    // The shared title colour ties together frames that depend on each other: the channel chosen
    // in Frame4 is the one the offset commands in Frame1 and the input type commands in Frame12
    // address.
    for (QGroupBox* f : {Frame1, Frame4, Frame12})
        f->setStyleSheet(QStringLiteral("QGroupBox::title { color: palette(highlight); }"));

    // Monitor pane, with "CLR" over its top edge.
    txtMonitor = new td::MonitorBox(this);
    txtMonitor->setObjectName(QStringLiteral("txtMonitor"));
    txtMonitor->setGeometry(tw(240, 6960, 10050, 1605));
    txtMonitor->setFont(td::SongFont(9));
    txtMonitor->setText(QStringLiteral("本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n"));
    Command23 = new QPushButton(QStringLiteral("CLR"), this);
    Command23->setObjectName(QStringLiteral("Command23"));
    Command23->setAutoDefault(false);
    Command23->setGeometry(tw(9120, 6840, 825, 330));
    // The button spans y 456 to 478 and the monitor starts at 464, so they overlap. Raising the
    // button keeps the monitor from covering it.
    Command23->raise();

    // Created here as a child of the window, but put to use only when Form_Load passes it to the
    // port object.
    timerPCComm = new td::QtTimer(QStringLiteral("timerPCComm"), this);
    Timer1 = new td::QtTimer(QStringLiteral("Timer1"), this);
    // Sets the quiet span after the last received data before a reply is decoded. The timer isn't
    // started here; oComm_OnComm does that.
    Timer1->setInterval(300);
    Timer2 = new td::QtTimer(QStringLiteral("Timer2"), this);
    Timer2->setInterval(300);

    // The port retry's buttons, below the client area.
    Command4 = new QPushButton(QStringLiteral("停止"), this);
    Command4->setObjectName(QStringLiteral("Command4"));
    // The window has a fixed size, so a place below kClientHeight can't be reached by resizing.
    Command4->setGeometry(16, kClientHeight + 16, 81, 33);
    Command4->setVisible(false);
    Command5 = new QPushButton(QStringLiteral("Command5"), this);
    Command5->setObjectName(QStringLiteral("Command5"));
    Command5->setGeometry(112, kClientHeight + 16, 81, 33);
    Command5->setVisible(false);
}

// Connects only the port buttons, the monitor's clear button, the rate guard and the reply timer.
// The read and write buttons are left to BindCommandHandlers.
void frmMain::ConnectHandlers() {
    connect(cmdOpenPort, &QPushButton::clicked, this, [this] { cmdOpenPort_Click(); });
    connect(cmdClosePort, &QPushButton::clicked, this, [this] { cmdClosePort_Click(); });
    connect(Command23, &QPushButton::clicked, this, [this] { Command23_Click(); });
    // The binding is kept in a member so that it lasts as long as the window. Click and Validate
    // both lead to the same guard, so a barred rate is replaced whichever of them reports it.
    btClickBinding_ = bt->Click.bind([this] { bt_Click(); });
    btValidateBinding_ = bt->Validate.bind([this] { bt_Click(); });
    timer1Binding_ = Timer1->Tick.bind([this] { Timer1_Timer(); });
}

// show() arrives here, so loading is finished before the window first appears; a message about
// missing ports therefore comes up ahead of the window. Later shows neither load nor move it
// again, which keeps the place the user gave it.
void frmMain::setVisible(bool visible) {
    if (visible && !loaded_) Form_Load();
    if (visible && !centred_) {
        centred_ = true;
        // Falls back to the primary screen; with no screen at all the position is left to the
        // platform. The available area leaves out space reserved by the desktop, such as a task
        // bar.
        if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
            const QRect area = s->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    QWidget::setVisible(visible);
}

void frmMain::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

void frmMain::Form_Load() {
    if (loaded_) return;
    // Set before any work, because the message box further down can process events, and a second
    // show during that time must not load again.
    loaded_ = true;
    const QString app = td::AppName();

    AllowMonitor = true;
    oAC = std::make_unique<cAutoComm>(pump_);
    oComm = std::make_unique<cComm>(sio_, ticks_);
    // The handler is bound before InitObject receives the timer, so it is in place when the port
    // object starts working.
    onCommBinding_ = oComm->OnComm.bind([this] { oComm_OnComm(); });
    oComm->InitObject(*timerPCComm);

    // Chooses "1" stop bit and "None" before the port can be opened; these two choices are not
    // stored between runs.
    StopBit->setListIndex(0);
    Parity->setListIndex(0);
    RetryRates = Module1::initArr_Long(kRetryRates);
    // The port is still closed, so this enables the port list and the open button and disables the
    // close button.
    SetButtonState();

    std::vector<std::int32_t> ports;
    const std::int32_t found = oComm->GetComPortList(ports);
    if (found > 0) {
        ComboPort->Clear();
        // Bounded by the reported count and by the vector's real size, so a count larger than the
        // list can't read past its end.
        for (std::int32_t i = 0; i < found && i < static_cast<std::int32_t>(ports.size()); ++i)
            ComboPort->AddItem(QStringLiteral("COM") + QString::number(ports[static_cast<std::size_t>(i)]));
        // The setting holds a position in the list, not a COM number: with COM3 and COM5 found, a
        // stored "1" chooses COM5. A setting never written reads as "0", the first port.
        int pos = -1;
        // Not a whole number, or outside the list: no port is chosen.
        if (readPosition(td::GetSetting(app, QStringLiteral("Config"), QStringLiteral("ComPort"), QStringLiteral("0")),
                         pos) &&
            pos >= 0 && pos < ComboPort->ListCount())
            ComboPort->setListIndex(pos);
    } else {
        td::MsgBox(QStringLiteral("未发现串口!"), td::vbInformation, QStringLiteral("警告"));
    }

    // A stored "5" gives "9600". With twelve rates the last valid position is 11, so "12" falls
    // back to 0, as do "-1" and "abc". Unlike the port, a rate is thus chosen in every case.
    int rate = 0;
    // Not a whole number, or outside the list: the first rate, "300".
    if (!readPosition(td::GetSetting(app, QStringLiteral("Config"), QStringLiteral("Baudrate"), QStringLiteral("0")),
                      rate) ||
        rate < 0 || rate >= Combt->ListCount())
        rate = 0;
    Combt->setListIndex(rate);
}

// Unloading is final for this object: loaded_ stays set, so showing the window again creates no
// new port objects. A window never shown has no oComm, hence the test, but its timers exist from
// the constructor on.
void frmMain::Form_Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    if (oComm) oComm->CloseComm();
    oAC.reset();
    // A scan released mid-way leaves Timer1 running, and the retry may have
    // Timer2 running: neither has anything left to do.
    Timer1->setEnabled(false);
    Timer2->setEnabled(false);
    // The event belongs to the port object, so the binding is released while that object still
    // exists, and no receive event can reach the window during its destruction.
    onCommBinding_.reset();
    oComm.reset();
}

void frmMain::cmdOpenPort_Click() {
    if (!oComm || ComboPort->Text().isEmpty()) return;
    ScanCounter = 5;
    // Drops the "COM" that Form_Load put in front of the number: "COM12" gives 12. Another prefix
    // length there would need the same change here.
    const int port = ComboPort->Text().mid(3).toInt();
    // The rate goes in as its value, such as 9600, while stop bits and parity go in as list
    // positions, so the order of those two lists is part of the call's meaning.
    oComm->OpenComm(port, Combt->Text().toInt(), StopBit->ListIndex(), Parity->ListIndex());
    // Asks the port object for its real state instead of assuming success: after a failed opening
    // the open button stays available.
    SetButtonState();
    const QString app = td::AppName();
    // Positions are stored, matching what Form_Load reads back, and they are stored whether or not
    // the port opened.
    td::SaveSetting(app, QStringLiteral("Config"), QStringLiteral("ComPort"), QString::number(ComboPort->ListIndex()));
    td::SaveSetting(app, QStringLiteral("Config"), QStringLiteral("Baudrate"), QString::number(Combt->ListIndex()));
    Command1->setEnabled(false);
}

void frmMain::cmdClosePort_Click() {
    if (oComm) oComm->CloseComm();
    SetButtonState();
    Command1->setEnabled(true);
}

void frmMain::SetButtonState() {
    // A missing port object counts as closed, so this can be called at any time. The rate, stop
    // bit and parity lists are not touched.
    const bool open = oComm && oComm->PortOpen();
    ComboPort->setEnabled(!open);
    cmdOpenPort->setEnabled(!open);
    cmdClosePort->setEnabled(open);
}

void frmMain::bt_Click() {
    const int pos = bt->ListIndex();
    // Picking "43000" (8) or "56000" (9) jumps to "9600" (5). Should setting the position raise
    // Click again, the second pass finds 5 and ends there.
    if (pos == kRateGuardFirst || pos == kRateGuardLast) bt->setListIndex(kRateGuardTarget);
}

// Takes hex text without CRC and sends the finished frame. "01 03 02 a8 00 02" gives n = 6; the
// frame grows to 8 bytes and the CRC over the first 6 goes into bytes 6 and 7.
void frmMain::SendHexFrame(const QString& text) {
    td::ByteFrame frame;
    try {
        // Text that is no valid hex raises ConversionError; the user sees the offending text and
        // nothing is sent.
        frame = Module1::GetByteArrForHexString(text.toStdString(), " ");
    } catch (const Module1::ConversionError&) {
        td::MsgBox(QStringLiteral("请求帧格式错误，无法发送: \"") + text + QStringLiteral("\""), td::vbInformation);
        return;
    }
    const std::size_t n = frame.size();
    // GetCRC takes its length as a signed 16-bit number, so the cast below must not overflow. The
    // complete frame may have 32767 bytes, leaving 32765 before the CRC.
    if (n + 2 > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) {
        td::MsgBox(QStringLiteral("请求帧过长，无法发送"), td::vbInformation);
        return;
    }
    // Must come before GetCRC: the two CRC bytes are passed as references into the frame, and
    // resizing later could move its storage and leave them dangling.
    frame.resize(n + 2);
    Module1::GetCRC(frame, static_cast<std::int16_t>(n), frame[n], frame[n + 1]);

    if (oComm && oComm->PortOpen()) {
        oComm->SendData(frame);
        // AllowMonitor governs only the log, not the sending. The logged frame includes the CRC
        // bytes.
        if (AllowMonitor)
            AppendMonitor(QStringLiteral("发送: \r\n") + QString::fromStdString(Module1::GetHEXString(frame)));
    } else {
        td::MsgBox(QStringLiteral("串口未打开!"), td::vbInformation);
    }
}

// Adds the line end itself, so callers pass entries without a closing one, then puts the caret at
// the end, behind the newest entry.
void frmMain::AppendMonitor(const QString& entry) {
    txtMonitor->appendText(entry + QStringLiteral("\r\n"));
    txtMonitor->setSelStart(txtMonitor->Len());
}

void frmMain::Command23_Click() { txtMonitor->setText(QStringLiteral(" ")); }

void frmMain::oComm_OnComm() {
    if (PendingCommand == -1) return;
    // Switching off and on starts the interval afresh, so a reply arriving in pieces is decoded
    // once, after the last one. With data at 0, 100 and 200 and an interval of 300, the tick comes
    // at 500, not at 300.
    Timer1->setEnabled(false);
    Timer1->setEnabled(true);
}

// While a scan runs (-1) the scanner owns Timer1: its tick is left alone.
void frmMain::Timer1_Timer() {
    if (PendingCommand == -1) return;
    // Stopped before decoding, so each quiet span leads to one decoding; left running, the timer
    // would tick again and decode without new data.
    Timer1->setEnabled(false);
    DecodeReply();
}
