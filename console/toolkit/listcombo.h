// A combo box that offers a choice from its list only.
//
// ListIndex is the chosen position (0-based, -1 for none). Setting it from
// code raises Click exactly as the operator's choice does, so one handler
// serves both. A position outside -1 .. ListCount()-1 is refused: the call
// returns false and the list keeps its entries and its choice. Validate is
// raised when the box loses the focus.
//
// The box is never narrower than its longest entry needs to be shown whole
// when the list is closed: its minimum width follows its entries, its font
// and its style, so a layout that is short of room takes it from the
// controls beside it.
#pragma once

#include <QComboBox>
#include <QString>

#include "platform/event.h"

namespace td {

class ListCombo : public QComboBox {
    Q_OBJECT
public:
    explicit ListCombo(QWidget* parent = nullptr);

    int ListIndex() const { return currentIndex(); }
    bool setListIndex(int index);
    // The chosen entry's text, empty when nothing is chosen.
    QString Text() const;
    QString List(int index) const { return itemText(index); }
    int ListCount() const { return count(); }
    // Appends an entry; the choice stays as it was (none stays none).
    void AddItem(const QString& text);
    // No entries, no choice.
    void Clear();
    // The least width at which every entry fits the closed box's text area.
    int WidthForEntries() const;

    Event<> Click;
    Event<> Validate;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void fitEntries();
};

}  // namespace td
