#include "console/toolkit/listcombo.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>

namespace td {

ListCombo::ListCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    // activated() is the operator's choice (mouse, keys or wheel), also of
    // the entry already chosen, as a click on the list would be.
    QObject::connect(this, &QComboBox::activated, this, [this](int) { Click.raise(); });
}

bool ListCombo::setListIndex(int index) {
    if (index < -1 || index >= count()) return false;
    setCurrentIndex(index);
    Click.raise();
    return true;
}

void ListCombo::AddItem(const QString& text) {
    const int before = currentIndex();
    addItem(text);  // QComboBox chooses the first entry of an empty list by itself
    if (before < 0) setCurrentIndex(-1);
    fitEntries();
}

void ListCombo::Clear() {
    clear();
    fitEntries();
}

int ListCombo::WidthForEntries() const {
    const QFontMetrics fm(font());
    int text = 0;
    for (int i = 0; i < count(); ++i) text = std::max(text, fm.horizontalAdvance(itemText(i)));
    // The closed box draws its text 1 px inside the edit field on each side.
    const int field = text + 2;

    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    auto fieldAt = [&](int width) {
        opt.rect = QRect(0, 0, width, std::max(height(), 1));
        return style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).width();
    };
    // The frame and the arrow take a fixed share in every style we know;
    // step on in case a style lets the field grow slower than the box.
    int width = field + std::max(0, field - fieldAt(field));
    for (int step = 0; step < 64 && fieldAt(width) < field; ++step) ++width;
    return width;
}

void ListCombo::fitEntries() { setMinimumWidth(WidthForEntries()); }

void ListCombo::changeEvent(QEvent* event) {
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fitEntries();
}

bool ListCombo::event(QEvent* event) {
    const bool handled = QComboBox::event(event);
    if (event->type() == QEvent::Polish) fitEntries();
    return handled;
}

QString ListCombo::Text() const { return currentIndex() < 0 ? QString() : currentText(); }

void ListCombo::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    Validate.raise();
}

}  // namespace td
