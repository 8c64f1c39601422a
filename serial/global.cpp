/*
 * Holds the code tables and finds the library's code for a bit rate. A text and its code share one
 * index in paired arrays. The cComm constructor runs InitPortTables before OpenComm calls
 * LookupBaudCode; until the fill, the texts are empty and the lookup gives -1.
 */
#include "serial/global.h"

#include <charconv>

namespace Global {

std::string BaudTexts[kBaudCount];
std::int16_t BaudCodes[kBaudCount] = {};
std::string ParityTexts[kParityCount];
std::int16_t ParityCodes[kParityCount] = {};
std::string DataBitsTexts[kDataBitsCount];
std::int16_t DataBitsCodes[kDataBitsCount] = {};
std::string StopBitsTexts[kStopBitsCount];
std::int16_t StopBitsCodes[kStopBitsCount] = {};
bool TablesFilled = false;

void InitPortTables() {
    if (TablesFilled) return;

    static const char* const baudTexts[kBaudCount] = {
        "50",   "75",   "110",  "134",   "150",   "300",   "600",    "1200",   "1800",   "2400",
        "4800", "7200", "9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600"};
    static const char* const parityTexts[kParityCount] = {"None", "Even", "Odd", "Mark", "Space"};
    static const char* const dataBitsTexts[kDataBitsCount] = {"5", "6", "7", "8"};
    static const char* const stopBitsTexts[kStopBitsCount] = {"1", "2"};
    // Same order as parityTexts, not ascending: Even is 0x18 (24) and Odd 0x08 (8), the values
    // cComm::OpenComm also uses.
    static const std::int16_t parityCodes[kParityCount] = {0x00, 0x18, 0x08, 0x28, 0x38};
    static const std::int16_t stopBitsCodes[kStopBitsCount] = {0, 4};

    for (int i = 0; i < kBaudCount; ++i) BaudTexts[i] = baudTexts[i];
    for (int i = 0; i < kParityCount; ++i) ParityTexts[i] = parityTexts[i];
    for (int i = 0; i < kDataBitsCount; ++i) DataBitsTexts[i] = dataBitsTexts[i];
    for (int i = 0; i < kStopBitsCount; ++i) StopBitsTexts[i] = stopBitsTexts[i];
    // The library numbers its baud codes and data-bit codes by table position.
    for (int i = 0; i < kBaudCount; ++i) BaudCodes[i] = static_cast<std::int16_t>(i);
    for (int i = 0; i < kParityCount; ++i) ParityCodes[i] = parityCodes[i];
    for (int i = 0; i < kDataBitsCount; ++i) DataBitsCodes[i] = static_cast<std::int16_t>(i);
    for (int i = 0; i < kStopBitsCount; ++i) StopBitsCodes[i] = stopBitsCodes[i];

    // Set last: if a string copy throws, the next call fills everything again.
    TablesFilled = true;
}

std::int32_t LookupBaudCode(std::int32_t baudrate) {
    // The table keeps texts; each is read as a decimal number at every call.
    // A text that spells no number (an unfilled table) matches nothing.
    for (int i = 0; i < kBaudCount; ++i) {
        const std::string& text = BaudTexts[i];
        long long value = 0;
        const char* first = text.data();
        const char* last = first + text.size();
        const auto [end, ec] = std::from_chars(first, last, value);
        // The whole text has to be a number; a partly read one such as 96x is skipped rather than
        // taken as 96.
        if (ec != std::errc() || end != last || first == last) continue;
        // Asked for 9600, the loop stops at position 12 and returns 12; 14400 falls through to -1,
        // which no code in the table uses.
        if (value == baudrate) return BaudCodes[i];
    }
    return -1;
}

}  // namespace Global
