// The answer fields of the main window that the reads clear and the reply
// decoder fills, and one change to one of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace td::commands {

enum class Field {
    usart_stop,      // list
    usart_PS,        // list
    bt,              // list
    fhGPRSaddr,      // text
    random_ID,       // text
    IN_Type,         // list
    TM_User_revise,  // text
    relay_mode,      // list
    DACOUT_Type1,    // list
    ADCOUT1_H,       // text
    ADCOUT1_L,       // text
    PT_T1,           // text
    PT_T2,           // text
    PT_T3,           // text
    PT_T4,           // text
};

// The control's objectName in frmMain: "usart_stop", "PT_T1", ...
std::string_view FieldName(Field field);

// One change to one field: a text box gets a text, a drop-down list a
// selected position. A position is passed on as found (-1 = no entry
// chosen, or the byte a reply carried, 0..255): it may lie beyond the
// list's last entry, and it is the list (the widget layer) that refuses
// such a position and keeps its state. bt's guard (8/9 -> 5) also belongs
// to the widget layer.
struct FieldUpdate {
    enum class Kind { Text, Position };

    Field field{};
    Kind kind = Kind::Text;
    std::string text;   // Kind::Text
    int position = -1;  // Kind::Position

    static FieldUpdate Text(Field f, std::string t) { return {f, Kind::Text, std::move(t), -1}; }
    static FieldUpdate Position(Field f, int p) { return {f, Kind::Position, {}, p}; }

    friend bool operator==(const FieldUpdate&, const FieldUpdate&) = default;
};

}  // namespace td::commands
