#include "console/toolkit/listcombo.h"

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
}

QString ListCombo::Text() const { return currentIndex() < 0 ? QString() : currentText(); }

void ListCombo::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    Validate.raise();
}

}  // namespace td
