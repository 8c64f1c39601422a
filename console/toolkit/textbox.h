// Text boxes.
//
// TextBox: one line, text centred. MonitorBox: many lines with a vertical
// scroll bar, text left-aligned; its text model breaks lines at CRLF, as the
// console composes its entries, while the widget holds one paragraph per
// line. For both, setting the caret position to the text's length puts the
// caret at the end and scrolls it into view.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>

namespace td {

class TextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TextBox(QWidget* parent = nullptr);

    QString Text() const { return text(); }
    void setText(const QString& t) { QLineEdit::setText(t); }
    int Len() const { return static_cast<int>(text().size()); }
    void setSelStart(int pos);
};

class MonitorBox : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MonitorBox(QWidget* parent = nullptr);

    // The whole text with CRLF line breaks.
    QString Text() const;
    // Replaces the whole text; CRLF (or LF) breaks lines.
    void setText(const QString& t);
    // Adds t at the end of the text without touching what is there and
    // without moving the caret. Costs the length of t, not of the text.
    void appendText(const QString& t);
    // Length of Text(), each line break counting two characters.
    int Len() const;
    // Caret at position pos of Text(); at or beyond the end it goes to the
    // end and the last line is scrolled into view.
    void setSelStart(int pos);
};

}  // namespace td
