#include "console/toolkit/textbox.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace td {

namespace {
QString toLf(QString t) {
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}
}  // namespace

TextBox::TextBox(QWidget* parent) : QLineEdit(parent) { setAlignment(Qt::AlignCenter); }

void TextBox::setSelStart(int pos) {
    setCursorPosition(pos < 0 ? 0 : pos);  // QLineEdit keeps the caret in view
}

MonitorBox::MonitorBox(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Undo would keep every appended entry a second time.
    setUndoRedoEnabled(false);
}

QString MonitorBox::Text() const {
    QString t = toPlainText();
    t.replace(QChar('\n'), QStringLiteral("\r\n"));
    return t;
}

void MonitorBox::setText(const QString& t) { setPlainText(toLf(t)); }

void MonitorBox::appendText(const QString& t) {
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(toLf(t));
}

int MonitorBox::Len() const {
    const QTextDocument* doc = document();
    // characterCount() counts one separator per paragraph, the last included.
    return doc->characterCount() - 1 + doc->blockCount() - 1;
}

void MonitorBox::setSelStart(int pos) {
    QTextCursor c(document());
    if (pos >= Len()) {
        c.movePosition(QTextCursor::End);
    } else if (pos > 0) {
        // Walk the lines: each break is two characters of Text(), one here.
        int left = pos;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
            const int lineLen = b.length() - 1;
            if (left <= lineLen) {
                c.setPosition(b.position() + left);
                break;
            }
            left -= lineLen + 2;
            if (left < 0) {  // inside a CRLF: the caret goes before it
                c.setPosition(b.position() + lineLen);
                break;
            }
        }
    }
    setTextCursor(c);
    ensureCursorVisible();
}

}  // namespace td
