#include "console/commands/fields.h"

namespace td::commands {

std::string_view FieldName(Field field) {
    switch (field) {
        case Field::usart_stop: return "usart_stop";
        case Field::usart_PS: return "usart_PS";
        case Field::bt: return "bt";
        case Field::fhGPRSaddr: return "fhGPRSaddr";
        case Field::random_ID: return "random_ID";
        case Field::IN_Type: return "IN_Type";
        case Field::TM_User_revise: return "TM_User_revise";
        case Field::relay_mode: return "relay_mode";
        case Field::DACOUT_Type1: return "DACOUT_Type1";
        case Field::ADCOUT1_H: return "ADCOUT1_H";
        case Field::ADCOUT1_L: return "ADCOUT1_L";
        case Field::PT_T1: return "PT_T1";
        case Field::PT_T2: return "PT_T2";
        case Field::PT_T3: return "PT_T3";
        case Field::PT_T4: return "PT_T4";
    }
    return {};
}

}  // namespace td::commands
