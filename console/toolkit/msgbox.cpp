#include "console/toolkit/msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>

namespace td {

namespace {
MsgBoxHook& hook() {
    static MsgBoxHook h;
    return h;
}
}  // namespace

MsgBoxHook SetMsgBoxHook(MsgBoxHook h) { return std::exchange(hook(), std::move(h)); }

QString MsgBoxTitle(const QString& title) {
    return title.isEmpty() ? QString::fromUtf8(kMsgBoxDefaultTitle) : title;
}

int MsgBox(const QString& text, int style, const QString& title) {
    if (hook()) return hook()(text, style, title);
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box((style & 0x70) == vbInformation ? QMessageBox::Information : QMessageBox::NoIcon,
                    MsgBoxTitle(title), shown, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
    return 1;
}

}  // namespace td
