// The main window's arrangement: every control under its name, with its
// caption, entries, tooltip, initial text, font and place.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "console/branding.h"
#include "console_fixture.h"

namespace {

// The kind picks the widget class that captionOf() casts to and the getter it reads. The enum is
// unscoped so that the rows of controls() can name a kind bare. A new kind needs its own case in
// captionOf(), otherwise its rows fail as the wrong kind of control.
enum Kind { Frame, Button, Combo, Text, Label, Check, Monitor };

// An aggregate filled by position from the table, so the order of the fields matters. The last two
// have defaults, and a row may stop after the font size.
struct ControlRow {
    const char* name;
    Kind kind;
    const char* parent;           // objectName of the widget it sits on
    // Stays empty for a combo box, since captionOf() reads no text from one; its contents are
    // compared through entries instead.
    QString caption;              // title, caption or initial text
    QStringList entries;          // list entries of a combo box
    QString tip;
    double pt;                    // font size in points
    // A null rectangle switches the geometry check off. It is used for controls inside a frame,
    // whose arrangement ControlsStandInRowsInsideTheirFrames checks, and for the two hidden
    // buttons on the window itself.
    QRect place = {};             // pixels, where the window fixes it
    bool hidden = false;
};

// The table gives places in fifteenths of a pixel. The title label's px(225, 120, 10080, 615)
// becomes left 15, top 8, width 672 and height 41. The division truncates, so a value that is no
// multiple of 15 would silently lose its fraction; the ones in the table divide evenly.
QRect px(int l, int t, int w, int h) { return {l / 15, t / 15, w / 15, h / 15}; }

// Expected by both Combt and bt. The comparison is by order as well as by text, so an entry moved
// in one of the two boxes fails its row.
const QStringList kRates = {"300", "600", "1200", "2400", "4800", "9600",
                            "19200", "38400", "43000", "56000", "57600", "115200"};
const QString k254 = QStringLiteral("1~254");
const QString kLimits = QStringLiteral("-3276.8~3276.7");
const QString kLive = QStringLiteral("实时温度");

// Built on the first call, from inside a running test, so the namespace-scope strings it copies
// already exist. Two tests read it: one checks each row against the window, the other counts the
// Combo rows. A list box added to the window without a row here therefore fails that count, while
// a new control of another kind goes unnoticed until it gets a row.
const std::vector<ControlRow>& controls() {
    static const std::vector<ControlRow> rows = {
        {"Label5", Label, "frmMain", "ZT48调试软件", {}, {}, 27.75, px(225, 120, 10080, 615)},
        {"StopBits", Frame, "frmMain", "通迅口", {}, {}, 9, px(240, 840, 3810, 1095)},
        {"ComboPort", Combo, "StopBits", {}, {}, {}, 9},
        {"Combt", Combo, "StopBits", {}, kRates, "不支持43000", 9},
        {"StopBit", Combo, "StopBits", {}, {"1", "2"}, "不支持1.5位", 9},
        {"cmdClosePort", Button, "StopBits", "关闭", {}, {}, 9},
        {"cmdOpenPort", Button, "StopBits", "打开", {}, {}, 9},
        {"Parity", Combo, "StopBits", {}, {"None", "Odd", "Even"}, "不支持43000", 9},
        {"Command1", Button, "StopBits", "自动查找", {}, "请先关闭串口", 9, {}, true},
        {"Frame4", Frame, "frmMain", "通道选择", {}, {}, 10.5, px(4200, 1080, 1575, 810)},
        {"CHx", Combo, "Frame4", {}, {"CH1", "CH2", "CH3", "CH4"}, {}, 10.5},
        {"Frame15", Frame, "frmMain", "地址", {}, {}, 10.5, px(5880, 1080, 975, 810)},
        {"Slaveaddr", Text, "Frame15", "0", {}, "需要配置的设备的站地址", 10.5},
        {"Command38", Button, "frmMain", "重启模块", {}, {}, 14.25, px(6960, 1200, 1335, 615)},
        {"Frame11", Frame, "frmMain", "ID", {}, {}, 10.5, px(240, 2160, 3135, 810)},
        {"random_ID", Text, "Frame11", "", {}, "硬件随机编号", 10.5},
        {"Command29", Button, "Frame11", "读取", {}, {}, 10.5},
        {"Frame5", Frame, "frmMain", "站地址设置", {}, {}, 10.5, px(240, 3120, 3135, 855)},
        {"Command21", Button, "Frame5", "设置", {}, {}, 10.5},
        {"fhGPRSaddr", Text, "Frame5", "1", {}, k254, 10.5},
        {"Command20", Button, "Frame5", "读取", {}, {}, 10.5},
        {"Frame7", Frame, "frmMain", "波特率", {}, {}, 10.5, px(240, 4080, 3135, 855)},
        {"Command6", Button, "Frame7", "设置", {}, {}, 10.5},
        {"bt", Combo, "Frame7", {}, kRates, "不支持43000 56000", 10.5},
        {"Command7", Button, "Frame7", "读取", {}, {}, 10.5},
        {"Frame24", Frame, "frmMain", "停止位", {}, {}, 10.5, px(240, 5040, 3135, 855)},
        {"Command64", Button, "Frame24", "设置", {}, {}, 10.5},
        {"usart_stop", Combo, "Frame24", {}, {"1.0", "1.5", "2.0"}, "PC端不支持1.5，可使用2.0停止位测试", 10.5},
        {"Command65", Button, "Frame24", "读取", {}, {}, 10.5},
        {"Frame23", Frame, "frmMain", "校验", {}, {}, 10.5, px(240, 6000, 3135, 885)},
        {"Command60", Button, "Frame23", "设置", {}, {}, 10.5},
        {"usart_PS", Combo, "Frame23", {}, {"NONE", "ODD", "EVEN"}, {}, 10.5},
        {"Command55", Button, "Frame23", "读取", {}, {}, 10.5},
        {"Frame21", Frame, "frmMain", "继电器输出设置", {}, {}, 10.5, px(3480, 2160, 3375, 3135)},
        {"Label1", Label, "Frame21", "通道选择", {}, {}, 10.5},
        {"DACch", Combo, "Frame21", {}, {"RY1", "RY2", "RY3", "RY4"}, {}, 10.5},
        {"Command27", Button, "Frame21", "开", {}, {}, 10.5},
        {"Command28", Button, "Frame21", "关", {}, {}, 10.5},
        {"Command8", Button, "Frame21", "设置模式", {}, {}, 9},
        {"relay_mode", Combo, "Frame21", {}, {"报警模式", "温控模式"}, {}, 10.5},
        {"Command9", Button, "Frame21", "读取", {}, {}, 10.5},
        {"Command47", Button, "Frame21", "设置输入源", {}, {}, 9},
        {"DACOUT_Type1", Combo, "Frame21", {}, {"远程控制", "CH1温度", "CH2温度", "CH3温度", "CH4温度"}, {}, 10.5},
        {"Command46", Button, "Frame21", "读取", {}, {}, 10.5},
        {"Command51", Button, "Frame21", "上限设置", {}, {}, 10.5},
        {"ADCOUT1_H", Text, "Frame21", "0", {}, kLimits, 10.5},
        {"Command50", Button, "Frame21", "读取", {}, {}, 10.5},
        {"Command53", Button, "Frame21", "下限设置", {}, {}, 10.5},
        {"ADCOUT1_L", Text, "Frame21", "0", {}, kLimits, 10.5},
        {"Command52", Button, "Frame21", "读取", {}, {}, 10.5},
        {"Frame20", Frame, "frmMain", "四路实时温度", {}, {}, 10.5, px(6960, 2160, 3375, 2775)},
        {"temp_High", Check, "Frame20", "0.01度", {}, {}, 12},
        {"PT_T1", Text, "Frame20", "0", {}, kLive, 10.5},
        {"Command41", Button, "Frame20", "CH1读取", {}, {}, 10.5},
        {"PT_T2", Text, "Frame20", "0", {}, kLive, 10.5},
        {"Command43", Button, "Frame20", "CH2读取", {}, {}, 10.5},
        {"PT_T3", Text, "Frame20", "0", {}, kLive, 10.5},
        {"Command2", Button, "Frame20", "CH3读取", {}, {}, 10.5},
        {"PT_T4", Text, "Frame20", "0", {}, kLive, 10.5},
        {"Command3", Button, "Frame20", "CH4读取", {}, {}, 10.5},
        {"Command45", Button, "Frame20", "读取全部", {}, {}, 10.5},
        {"Frame1", Frame, "frmMain", "偏移值", {}, {}, 10.5, px(6960, 5040, 3375, 855)},
        {"Command10", Button, "Frame1", "设置", {}, {}, 10.5},
        {"TM_User_revise", Text, "Frame1", "1", {}, k254, 10.5},
        {"Command11", Button, "Frame1", "读取", {}, {}, 10.5},
        {"Frame12", Frame, "frmMain", "输入类型", {}, {}, 10.5, px(6960, 6000, 3375, 855)},
        {"Command31", Button, "Frame12", "设置", {}, {}, 10.5},
        {"IN_Type", Combo, "Frame12", {}, {"PT100", "PT1000"}, {}, 10.5},
        {"Command30", Button, "Frame12", "读取", {}, {}, 10.5},
        {"Command23", Button, "frmMain", "CLR", {}, {}, 14.25, px(9120, 6840, 825, 330)},
        {"txtMonitor", Monitor, "frmMain", kInitialMonitor, {}, {}, 9, px(240, 6960, 10050, 1605)},
        {"Command4", Button, "frmMain", "停止", {}, {}, 14.25, {}, true},
        {"Command5", Button, "frmMain", "Command5", {}, {}, 14.25, {}, true},
    };
    return rows;
}

// Title, caption or text, whichever the widget shows.
bool captionOf(QWidget* w, Kind kind, QString& out) {
    // A successful cast returns true at once, and a failed one breaks out to the false at the end.
    // The caller can thus tell a control of the wrong class from one whose text is merely empty. A
    // combo box leaves out untouched, which matches the empty caption in its row.
    switch (kind) {
        case Frame: if (auto* g = qobject_cast<QGroupBox*>(w)) { out = g->title(); return true; } break;
        case Button: if (auto* b = qobject_cast<QPushButton*>(w)) { out = b->text(); return true; } break;
        case Check: if (auto* b = qobject_cast<QCheckBox*>(w)) { out = b->text(); return true; } break;
        case Label: if (auto* l = qobject_cast<QLabel*>(w)) { out = l->text(); return true; } break;
        case Text: if (auto* t = qobject_cast<td::TextBox*>(w)) { out = t->Text(); return true; } break;
        case Monitor: if (auto* m = qobject_cast<td::MonitorBox*>(w)) { out = m->Text(); return true; } break;
        case Combo: if (qobject_cast<td::ListCombo*>(w)) return true; break;
    }
    return false;
}

using FrmMainLayoutTest = ConsoleTest;

// Works on a form that has been neither shown nor loaded. That is why ComboPort's row expects no
// entries: the port list is filled when the window loads.
TEST_F(FrmMainLayoutTest, EveryControlHasItsNameCaptionEntriesTipFontAndPlace) {
    auto form = makeForm();
    for (const ControlRow& row : controls()) {
        SCOPED_TRACE(row.name);
        // The search goes through the whole widget tree, so finding the name says nothing about
        // where the control sits; the parent's name is compared separately below.
        auto* w = form->findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), row.parent);

        QString caption;
        // An assertion rather than an expectation: with the wrong class the remaining comparisons
        // of the row would mean little. It ends the whole test, so later rows are not looked at.
        ASSERT_TRUE(captionOf(w, row.kind, caption)) << "wrong kind of control: " << w->metaObject()->className();
        EXPECT_EQ(caption, row.caption);
        if (auto* c = qobject_cast<td::ListCombo*>(w)) {
            QStringList entries;
            for (int i = 0; i < c->ListCount(); ++i) entries << c->List(i);
            EXPECT_EQ(entries, row.entries);
            // No entry is chosen at the start, not even the first one.
            EXPECT_EQ(c->ListIndex(), -1);
            EXPECT_FALSE(c->isEditable());
        }
        // A row without a tip holds a null string, which compares equal to an empty tooltip.
        EXPECT_EQ(w->toolTip(), row.tip);
        // family() returns the name that was asked for, not the font the system found for it, so
        // this holds on a machine without that font.
        EXPECT_EQ(w->font().family(), QStringLiteral("宋体"));
        // pointSizeF() gives -1 for a font sized in pixels, so this also requires the size to be
        // set in points.
        EXPECT_DOUBLE_EQ(w->font().pointSizeF(), row.pt);
        if (!row.place.isNull()) {
            EXPECT_EQ(w->geometry(), row.place);
        }
        // isHidden() tells whether the control itself was hidden. A child of a window not yet
        // shown is invisible but not hidden, so the check works without showing the form.
        EXPECT_EQ(w->isHidden(), row.hidden);
    }
    EXPECT_TRUE(form->Label5->font().bold());
    EXPECT_EQ(form->Label5->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_TRUE(form->Label5->alignment() & Qt::AlignHCenter);
}

// Equal minimum and maximum sizes are what keep the user from resizing the window. The fixed
// places rely on it: the monitor pane, for one, ends at 464 + 107 = 571, inside the 585 pixels of
// height.
TEST_F(FrmMainLayoutTest, WindowIsFixedAt703By585WithItsCaption) {
    auto form = makeForm();
    EXPECT_EQ(form->size(), QSize(703, 585));
    EXPECT_EQ(form->minimumSize(), QSize(703, 585));
    EXPECT_EQ(form->maximumSize(), QSize(703, 585));
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);

    // The host is taken from the address constant, so the expected title follows a change of it.
    // An address without a scheme would parse as a path and give an empty host, which the
    // assertion catches before the titles are compared. QUrl returns the host in lower case, hence
    // toUpper().
    const QString host = QUrl(QString::fromLatin1(kMakerWebAddress)).host();
    ASSERT_FALSE(host.isEmpty());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ZT48 调试软件 ") + host.toUpper() + QStringLiteral(" V1.1"));
}

TEST_F(FrmMainLayoutTest, TimersStartOffWithTheirIntervals) {
    auto form = makeForm();
    struct { const char* name; int interval; } rows[] = {{"timerPCComm", 0}, {"Timer1", 300}, {"Timer2", 300}};
    for (const auto& r : rows) {
        auto* t = form->findChild<td::QtTimer*>(QString::fromLatin1(r.name));
        // Each name has to be found twice, as td::QtTimer and as a plain QTimer, so that a lookup
        // by either type works.
        ASSERT_NE(t, nullptr) << r.name;
        EXPECT_NE(form->findChild<QTimer*>(QString::fromLatin1(r.name)), nullptr) << r.name;
        EXPECT_EQ(t->interval(), r.interval) << r.name;
        EXPECT_FALSE(t->enabled()) << r.name;
    }
    // Called directly, without showing the window. The interval going from 0 to 50 shows that
    // loading sets it, not the constructor.
    form->Form_Load();
    EXPECT_EQ(form->timerPCComm->interval(), 50);  // lent to the serial object
}

// Rows of controls inside their frames, as laid out once the window shows.
TEST_F(FrmMainLayoutTest, ControlsStandInRowsInsideTheirFrames) {
    auto form = makeForm();
    form->show();  // loads first: no port here, so the recorder gets the warning
    // Lets the pending show and layout events run. Before that the geometries read below might not
    // be the final ones.
    QCoreApplication::processEvents();
    // The order carries meaning: names run from left to right, and rows of one frame stand next to
    // each other from top to bottom, because each row is compared with the one just before it. A
    // row put among those of another frame would skip its vertical check.
    const std::vector<std::vector<const char*>> rows = {
        {"ComboPort", "Combt", "StopBit"}, {"cmdClosePort", "cmdOpenPort", "Parity"},
        {"CHx"}, {"Slaveaddr"}, {"random_ID", "Command29"},
        {"Command21", "fhGPRSaddr", "Command20"}, {"Command6", "bt", "Command7"},
        {"Command64", "usart_stop", "Command65"}, {"Command60", "usart_PS", "Command55"},
        {"Label1", "DACch"}, {"Command27", "Command28"}, {"Command8", "relay_mode", "Command9"},
        {"Command47", "DACOUT_Type1", "Command46"}, {"Command51", "ADCOUT1_H", "Command50"},
        {"Command53", "ADCOUT1_L", "Command52"},
        {"PT_T1", "Command41"}, {"PT_T2", "Command43"}, {"PT_T3", "Command2"}, {"PT_T4", "Command3"},
        {"Command45"}, {"Command10", "TM_User_revise", "Command11"}, {"Command31", "IN_Type", "Command30"},
    };
    QWidget* previousFirst = nullptr;
    for (const auto& r : rows) {
        // Starts empty for each row, so the leftmost control has no neighbour to be compared with.
        QWidget* prev = nullptr;
        for (const char* name : r) {
            SCOPED_TRACE(name);
            auto* w = form->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(w, nullptr);
            const QRect g = w->geometry();
            // Both rectangles are in the frame's own coordinates. The frame's rect() includes its
            // title strip, so a control overlapping the title would still pass.
            EXPECT_TRUE(w->parentWidget()->rect().contains(g)) << "sticks out of its frame";
            EXPECT_GE(g.width(), 20);
            if (prev) {
                EXPECT_EQ(g.top(), prev->geometry().top());
                // QRect::right() is left + width - 1. A box at 10 that is 50 wide has its right at
                // 59, so a neighbour starting at 60 passes: touching is allowed, overlapping is
                // not.
                EXPECT_GT(g.left(), prev->geometry().right());
            }
            prev = w;
        }
        // A row of the same frame stands below the row before it.
        QWidget* first = form->findChild<QWidget*>(QString::fromLatin1(r.front()));
        // A different parent means a new frame, where the vertical order starts afresh. Comparing
        // the leftmost controls places the whole row, since the loop above has held the others to
        // the same top.
        if (previousFirst && previousFirst->parentWidget() == first->parentWidget()) {
            EXPECT_GT(first->geometry().top(), previousFirst->geometry().bottom()) << r.front();
        }
        previousFirst = first;
    }
    EXPECT_EQ(form->Parity->geometry().left(), form->StopBit->geometry().left());
    // Hidden controls: beyond the panel's right edge, below the client area.
    EXPECT_GE(form->Command1->geometry().left(), form->StopBits->width());
    EXPECT_GE(form->Command4->geometry().top(), 585);
    EXPECT_GE(form->Command5->geometry().top(), 585);
    // "CLR" over the pane's top edge, drawn above it.
    EXPECT_TRUE(form->Command23->geometry().intersects(form->txtMonitor->geometry()));
    // Siblings are painted in the order of the child list, so the later one lies on top. If the
    // pane came later, it would cover the part of the button that overlaps it.
    EXPECT_GT(form->children().indexOf(form->Command23), form->children().indexOf(form->txtMonitor));
    // The resolution box on the temperature frame's top edge, at the right.
    const QRect check = form->temp_High->geometry();
    EXPECT_LT(check.top(), form->PT_T1->geometry().top());
    // The frame is 225 pixels wide, so the integer half is 112 and the box has to start at 113 or
    // further right.
    EXPECT_GT(check.left(), form->Frame20->width() / 2);
    EXPECT_LE(check.right(), form->Frame20->width());
    form->close();
}

// The text area of a closed list box, where the chosen entry is drawn.
QRect textAreaOf(td::ListCombo* c) {
    // The option is filled by hand because the combo box's own initStyleOption() is protected.
    // initFrom() supplies the general state such as rectangle, direction and font metrics; the
    // fields particular to a combo box have to be set separately, and the style may use them to
    // place the edit field.
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.frame = c->hasFrame();
    opt.subControls = QStyle::SC_All;
    const QRect edit = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    return edit.adjusted(1, 0, -1, 0);  // the label's inset inside the edit field
}

// With the window at its fixed size, a closed list box shows every one of its
// entries whole, and the row around it still fits its frame.
TEST_F(FrmMainLayoutTest, EveryListBoxShowsEachOfItsEntriesWhole) {
    // The ports have to exist before the window loads, since loading is what lists them. The count
    // asserted below makes sure that the long entry really is among those measured.
    ports_.addPty(1);
    ports_.addPty(100);  // the longest port entry, "COM100"
    auto form = makeForm();
    form->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(form->ComboPort->ListCount(), 2);
    const QList<td::ListCombo*> combos = form->findChildren<td::ListCombo*>();
    // Guards against a loop that passes by finding too little: the window has to hold exactly as
    // many list boxes as the table has Combo rows, which is 12.
    const auto listRows = std::count_if(controls().begin(), controls().end(),
                                        [](const ControlRow& r) { return r.kind == Combo; });
    ASSERT_EQ(combos.size(), listRows);
    for (td::ListCombo* c : combos) {
        SCOPED_TRACE(c->objectName().toStdString());
        const QRect area = textAreaOf(c);
        // Measured with each box's own font, as the sizes differ between 9 and 10.5 points. The
        // widths come from the fonts installed where the test runs.
        const QFontMetrics fm(c->font());
        for (int i = 0; i < c->ListCount(); ++i) {
            EXPECT_LE(fm.horizontalAdvance(c->List(i)), area.width())
                << '"' << c->List(i).toStdString() << "\" in a box " << c->width() << " px wide";
        }
        // Keeps the other side of the bargain: a box widened to fit a long entry must not grow
        // past the edge of its frame.
        EXPECT_TRUE(c->parentWidget()->rect().contains(c->geometry())) << "sticks out of its frame";
    }
    form->close();
}

}  // namespace
