// Request texts of the read and write buttons, from tables of control values.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "console/commands/registers.h"
#include "console/commands/requests.h"
#include "modbus/module1.h"

namespace td::commands {
namespace {

using Set = std::function<void(ControlValues&)>;

// Levels letter case before a comparison, because the hundredths reads expect lower-case address
// bytes such as "02 a8". Digits and spaces come through unchanged.
std::string Upper(std::string s) {
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // so each char goes through unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// What the frame sender makes of a request text: the bytes, written back as
// hex text, must be the request in upper case.
void ExpectSameBytes(const std::string& text) {
    // The " " is the separator between the two-digit bytes of the text. The text is parsed and
    // formatted again, so a byte that is lost, added or changed on the way shows up as a
    // difference.
    const td::ByteFrame bytes = Module1::GetByteArrForHexString(text, " ");
    // The failure message prints the text as composed, since the comparison itself shows only its
    // upper-case form.
    EXPECT_EQ(Module1::GetHEXString(bytes), Upper(text)) << text;
}

// Values above 255 are cut down, not refused: 300 is 0x12C and gives "2C", 256 is 0x100 and gives
// "00". Blanks around the number and leading zeros are accepted. 2147483647 is the largest value
// taken; the refusal test below starts one above it.
TEST(StationField, WholeNumbersGiveTheirLowByte) {
    const struct { const char* text; const char* field; } cases[] = {
        {"0", "00"},   {"10", "0A"},  {"255", "FF"},         {"256", "00"}, {"300", "2C"},
        {" 7 ", "07"}, {"\t1", "01"}, {"007", "07"},         {"65535", "FF"},
        {"2147483647", "FF"},
    };
    for (const auto& c : cases) {
        const auto f = StationField(c.text);
        // Must stop the test here, because the next line dereferences the optional.
        ASSERT_TRUE(f.has_value()) << c.text;
        EXPECT_EQ(*f, c.field) << c.text;
    }
}

// A sign is refused even where the value would be zero or more, as in "-0" and "+1". Empty and
// blank texts are refused too and do not count as station 0. 2147483648 is one past the largest
// 32-bit signed value.
TEST(StationField, RefusesWhatIsNoWholeNumberOfZeroOrMore) {
    for (const char* text : {"", " ", "abc", "1a", "-1", "-0", "+1", "1.5", "1,0", "1 2", "2147483648",
                             "99999999999999999999", "0x10"}) {
        // The quotes make an empty or blank text visible in the failure message.
        EXPECT_FALSE(StationField(text).has_value()) << '"' << text << '"';
    }
}

// ----------------------------------------------------------------- reads

struct DescribeCase {
    ReadButton button;
    // Expected pending.code, the same whether or not hundredths are asked for.
    std::int32_t code;
    // Compared as a whole vector, so the order of the updates counts as well: the read of all four
    // temperatures must list PT_T1 to PT_T4 in that order.
    std::vector<FieldUpdate> clears;
    // Expected register count with the high flag off; the next field holds the count with it on.
    // The two differ only in the rows of temperature reads, and the test uses that difference to
    // recognise them.
    int tenths_registers;
    int hundredths_registers;
    // True in the rows of Command20 and Command29 alone.
    bool clear_before_code;
};

// Runs each row twice, with the high flag off and on. The code, the clears and their timing must
// not depend on the flag; only the register count and pending.hundredths may.
TEST(DescribeRead, CodeClearsAndRegisterCountOfEveryRead) {
    // Position -1 leaves a list with no entry chosen.
    const auto none = [](Field f) { return FieldUpdate::Position(f, -1); };
    // The cleared text is one space, not an empty string, and the comparison tells the two apart.
    const auto blank = [](Field f) { return FieldUpdate::Text(f, " "); };
    // TM_User_revise is the one field that is cleared to "0" and not to a blank or to no position.
    const DescribeCase cases[] = {
        {ReadButton::Command65, 34, {none(Field::usart_stop)}, 1, 1, false},
        {ReadButton::Command55, 35, {none(Field::usart_PS)}, 1, 1, false},
        {ReadButton::Command7, 10, {none(Field::bt)}, 1, 1, false},
        {ReadButton::Command20, 13, {blank(Field::fhGPRSaddr)}, 1, 1, true},
        {ReadButton::Command29, 8, {blank(Field::random_ID)}, 1, 1, true},
        {ReadButton::Command30, 7, {none(Field::IN_Type)}, 1, 1, false},
        {ReadButton::Command11, 9, {FieldUpdate::Text(Field::TM_User_revise, "0")}, 1, 1, false},
        {ReadButton::Command9, 29, {none(Field::relay_mode)}, 1, 1, false},
        {ReadButton::Command46, 28, {none(Field::DACOUT_Type1)}, 1, 1, false},
        {ReadButton::Command50, 30, {blank(Field::ADCOUT1_H)}, 1, 1, false},
        {ReadButton::Command52, 31, {blank(Field::ADCOUT1_L)}, 1, 1, false},
        {ReadButton::Command41, 22, {blank(Field::PT_T1)}, 1, 2, false},
        {ReadButton::Command43, 23, {blank(Field::PT_T2)}, 1, 2, false},
        {ReadButton::Command2, 24, {blank(Field::PT_T3)}, 1, 2, false},
        {ReadButton::Command3, 25, {blank(Field::PT_T4)}, 1, 2, false},
        {ReadButton::Command45, 26,
         {blank(Field::PT_T1), blank(Field::PT_T2), blank(Field::PT_T3), blank(Field::PT_T4)}, 4, 8, false},
    };
    // A button added to kAllReadButtons without a row here stops the test at once.
    ASSERT_EQ(std::size(cases), std::size(kAllReadButtons));
    for (const auto& c : cases) {
        SCOPED_TRACE(ButtonName(c.button));
        // Derived from the row: Command41 has 1 and 2 registers and counts as a temperature read,
        // Command7 has 1 and 1 and does not.
        const bool temperature = c.tenths_registers != c.hundredths_registers;
        for (const bool high : {false, true}) {
            const ReadCommand r = DescribeRead(c.button, high);
            EXPECT_EQ(r.pending.code, c.code);
            EXPECT_EQ(r.clears, c.clears);
            EXPECT_EQ(r.clear_before_code, c.clear_before_code);
            // A temperature in hundredths takes two registers where tenths take one, so one
            // channel goes from 1 to 2 and all four go from 4 to 8.
            EXPECT_EQ(r.pending.registers, high ? c.hundredths_registers : c.tenths_registers);
            // Needs both conditions: with the high flag on, a baud read must still report false,
            // or its reply would be marked as hundredths.
            EXPECT_EQ(r.pending.hundredths, temperature && high);
        }
    }
}

struct ReadCase {
    const char* name;
    ReadButton button;
    // Applied to a newly built ControlValues, so a row states only what differs from the initial
    // values.
    Set set;
    const char* text;
};

// Each text is six bytes: station, function 03, then register address and register count, both
// high byte first. "01 03 02 a8 00 08" asks station 1 for 8 registers from 0x02A8.
TEST(ComposeRead, RequestTextOfEveryReadAndItsBytes) {
    // Captures only the pointer, which is enough because the rows pass string literals, and those
    // live as long as the program.
    const auto st = [](const char* s) { return [s](ControlValues& v) { v.Slaveaddr = s; }; };
    // Sets station 1 first and then runs the row's own change, so that change could still override
    // the station. The inner function is captured by value because the returned lambda outlives
    // the parameter.
    const auto st1 = [](Set more) {
        return [more](ControlValues& v) {
            v.Slaveaddr = "1";
            more(v);
        };
    };
    const Set nothing = [](ControlValues&) {};
    // Channel and relay addresses move with the list position. With no entry chosen a read is
    // still composed, one register below the first entry: the input type is 00 DB without a
    // channel and 00 DC for CH1, and the offset goes from 02 F7 to 02 FB for CH4. The hundredths
    // addresses step by two per channel, 02 a8, 02 aa, 02 ac, 02 ae, to match their two registers.
    const ReadCase cases[] = {
        {"baud read, initial station 0", ReadButton::Command7, nothing, "00 03 00 1F 00 01"},
        {"station 10", ReadButton::Command7, st("10"), "0A 03 00 1F 00 01"},
        {"station 255", ReadButton::Command7, st("255"), "FF 03 00 1F 00 01"},
        {"station 256", ReadButton::Command7, st("256"), "00 03 00 1F 00 01"},
        {"station 300", ReadButton::Command7, st("300"), "2C 03 00 1F 00 01"},
        {"stop bits", ReadButton::Command65, st("1"), "01 03 00 08 00 01"},
        {"parity", ReadButton::Command55, st("1"), "01 03 00 09 00 01"},
        {"station address", ReadButton::Command20, st("1"), "01 03 00 1E 00 01"},
        {"random number", ReadButton::Command29, st("1"), "01 03 00 21 00 01"},
        {"input type, no channel", ReadButton::Command30, st("1"), "01 03 00 DB 00 01"},
        {"input type, CH1", ReadButton::Command30, st1([](auto& v) { v.CHx = 0; }), "01 03 00 DC 00 01"},
        {"offset, no channel", ReadButton::Command11, st("1"), "01 03 02 F7 00 01"},
        {"offset, CH4", ReadButton::Command11, st1([](auto& v) { v.CHx = 3; }), "01 03 02 FB 00 01"},
        {"relay mode, no relay", ReadButton::Command9, st("1"), "01 03 03 83 00 01"},
        {"relay mode, RY1", ReadButton::Command9, st1([](auto& v) { v.DACch = 0; }), "01 03 03 84 00 01"},
        {"relay source, no relay", ReadButton::Command46, st("1"), "01 03 03 97 00 01"},
        {"relay source, RY4", ReadButton::Command46, st1([](auto& v) { v.DACch = 3; }), "01 03 03 9B 00 01"},
        {"upper limit, no relay", ReadButton::Command50, st("1"), "01 03 03 AB 00 01"},
        {"upper limit, RY2", ReadButton::Command50, st1([](auto& v) { v.DACch = 1; }), "01 03 03 AD 00 01"},
        {"lower limit, no relay", ReadButton::Command52, st("1"), "01 03 03 BF 00 01"},
        {"lower limit, RY4", ReadButton::Command52, st1([](auto& v) { v.DACch = 3; }), "01 03 03 C3 00 01"},
        {"CH1 tenths", ReadButton::Command41, st("1"), "01 03 00 28 00 01"},
        {"CH1 hundredths", ReadButton::Command41, st1([](auto& v) { v.temp_High = true; }), "01 03 02 a8 00 02"},
        {"CH2 tenths", ReadButton::Command43, st("1"), "01 03 00 29 00 01"},
        {"CH2 hundredths", ReadButton::Command43, st1([](auto& v) { v.temp_High = true; }), "01 03 02 aa 00 02"},
        {"CH3 tenths", ReadButton::Command2, st("1"), "01 03 00 2A 00 01"},
        {"CH3 hundredths", ReadButton::Command2, st1([](auto& v) { v.temp_High = true; }), "01 03 02 ac 00 02"},
        {"CH4 tenths", ReadButton::Command3, st("1"), "01 03 00 2B 00 01"},
        {"CH4 hundredths", ReadButton::Command3, st1([](auto& v) { v.temp_High = true; }), "01 03 02 ae 00 02"},
        {"all four tenths", ReadButton::Command45, st("1"), "01 03 00 28 00 04"},
        {"all four hundredths", ReadButton::Command45, st1([](auto& v) { v.temp_High = true; }),
         "01 03 02 a8 00 08"},
        // Channel/relay lists leave the fixed reads alone; temp_High leaves non-temperature reads alone.
        {"stop bits ignores temp_High and the lists", ReadButton::Command65,
         st1([](auto& v) { v.temp_High = true; v.CHx = 2; v.DACch = 1; }), "01 03 00 08 00 01"},
        {"offset read ignores the relay", ReadButton::Command11, st1([](auto& v) { v.CHx = 1; v.DACch = 3; }),
         "01 03 02 F9 00 01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so no setting carries over from the row before.
        ControlValues v;
        c.set(v);
        const Request r = ComposeRead(c.button, v);
        ASSERT_TRUE(r.ok()) << r.message;
        // An exact comparison in which letter case counts: "02 a8" and "02 A8" are different texts
        // here. Only the byte check after it ignores case.
        EXPECT_EQ(r.text, c.text);
        ExpectSameBytes(r.text);
    }
}

// Follows one request to the complete frame: the six bytes of the text plus two check bytes, here
// B4 1D.
TEST(ComposeRead, BaudReadAtStationZeroBecomesTheFrameWithItsCrc) {
    const Request r = ComposeRead(ReadButton::Command7, ControlValues{});
    ASSERT_TRUE(r.ok());
    td::ByteFrame frame = Module1::GetByteArrForHexString(r.text, " ");
    // Taken before the frame grows, because it serves both as the number of bytes the CRC covers
    // and as the index of the first check byte. Here it is 6, so the check bytes are frame[6] and
    // frame[7].
    const auto n = static_cast<std::int16_t>(frame.size());
    // The room must exist before the next call: frame[n] and frame[n + 1] would be out of range
    // without it, and resizing later could move the bytes.
    frame.resize(frame.size() + 2);
    Module1::GetCRC(frame, n, frame[n], frame[n + 1]);
    EXPECT_EQ(Module1::GetHEXString(frame), "00 03 00 1F 00 01 B4 1D");
}

// Takes no control values, so neither the station text nor any list can change it.
TEST(ProbeRequest, FiveRegistersFromZeroAtStationZero) {
    EXPECT_EQ(ProbeRequest(), "00 03 00 00 00 05");
}

// Tries each bad text with each read button, so no read may skip the station check.
TEST(ComposeRead, EveryReadRefusesAStationTextThatIsNoWholeNumber) {
    for (const char* bad : {"", "abc", "-1", "1.5", "2147483648"}) {
        ControlValues v;
        // The other values keep their initial state, which leaves the station as the only reason
        // for a refusal.
        v.Slaveaddr = bad;
        for (const ReadButton b : kAllReadButtons) {
            const Request r = ComposeRead(b, v);
            EXPECT_FALSE(r.ok()) << ButtonName(b) << " \"" << bad << '"';
            // A refused request carries no text, so there is nothing that could be sent by
            // mistake.
            EXPECT_TRUE(r.text.empty());
            EXPECT_EQ(r.message, kBadSlaveaddrMessage);
        }
    }
}

// ----------------------------------------------------------------- writes

struct WriteCase {
    const char* name;
    WriteButton button;
    Set set;
    // Also decides how the next field is read: for Send it is compared with the text, for the
    // other outcomes with the message.
    WriteOutcome outcome;
    const char* expect;  // the request text, or the message
};

// Where a row has two faults, the expected message fixes the order of the checks: the lists first,
// then the limit value, then the station. With station "x" and limit "9999" the message is about
// the limit; with a usable limit it is about the station. Changing that order in ComposeWrite
// changes what the user is told.
std::vector<WriteCase> WriteCases() {
    // Sets station 1 before the row's own change. Rows that test the station field itself pass a
    // plain lambda instead.
    const auto with = [](Set s) {
        return [s](ControlValues& v) {
            v.Slaveaddr = "1";
            s(v);
        };
    };
    // Changes nothing, so these rows also pin the initial texts: the station address write sends
    // the value 1.
    const Set initial = [](ControlValues&) {};
    using O = WriteOutcome;
    using B = WriteButton;
    // The closing line break belongs to this message and is compared too; the messages about
    // values have none.
    const char* sel = "请先选择\r\n";
    // Limits and offsets go out as 16-bit two's complement tenths: -12.5 is -125, or FF 83, and
    // -3276.8 is -32768, or 80 00. 3276.75 is refused because 32767.5 rounds to 32768. Station
    // addresses round to a whole number, also half to even, and keep two bytes: 65792 is 0x10100
    // and gives 01 00. For negative ones the expected high byte fits a division by 256 that
    // truncates toward zero: -1 gives 0 and so 00 FF, -257 gives -1 and so FF FF.
    return {
        // Window just opened: station "0", no list entry chosen.
        {"restart, initial", B::Command38, initial, O::Send, "00 06 00 25 5A A5"},
        {"station address, initial", B::Command21, initial, O::Send, "00 06 00 1E 00 01"},
        {"relay on, initial", B::Command27, initial, O::NotSelected, sel},
        {"relay off, initial", B::Command28, initial, O::NotSelected, sel},
        {"stop bits, initial", B::Command64, initial, O::NotSelected, sel},
        {"parity, initial", B::Command60, initial, O::NotSelected, sel},
        {"baud, initial", B::Command6, initial, O::NotSelected, sel},
        {"offset, initial", B::Command10, initial, O::NotSelected, sel},
        {"input type, initial", B::Command31, initial, O::NotSelected, sel},
        {"relay mode, initial", B::Command8, initial, O::NotSelected, sel},
        {"relay source, initial", B::Command47, initial, O::NotSelected, sel},
        {"lower limit, initial", B::Command53, initial, O::NotSelected, sel},
        {"upper limit, initial", B::Command51, initial, O::NotSelected, sel},
        // One of two lists chosen is not enough.
        {"input type, channel only", B::Command31, with([](auto& v) { v.CHx = 0; }), O::NotSelected, sel},
        {"input type, type only", B::Command31, with([](auto& v) { v.IN_Type = 1; }), O::NotSelected, sel},
        {"relay mode, mode only", B::Command8, with([](auto& v) { v.relay_mode = 1; }), O::NotSelected, sel},
        {"relay source, relay only", B::Command47, with([](auto& v) { v.DACch = 1; }), O::NotSelected, sel},
        // The list test comes before the value: an unusable value behind a missing list.
        {"upper limit, no relay, bad value", B::Command51, with([](auto& v) { v.ADCOUT1_H = "x"; }),
         O::NotSelected, sel},
        // List values.
        {"stop bits 2.0", B::Command64, with([](auto& v) { v.usart_stop = 2; }), O::Send, "01 06 00 08 00 02"},
        {"parity EVEN", B::Command60, with([](auto& v) { v.usart_PS = 2; }), O::Send, "01 06 00 09 00 02"},
        {"baud 115200", B::Command6, with([](auto& v) { v.bt = 11; }), O::Send, "01 06 00 1F 00 0B"},
        {"input type CH1 PT1000", B::Command31, with([](auto& v) { v.CHx = 0; v.IN_Type = 1; }), O::Send,
         "01 06 00 DC 00 01"},
        {"input type CH4 PT100 at 10", B::Command31,
         [](auto& v) { v.Slaveaddr = "10"; v.CHx = 3; v.IN_Type = 0; }, O::Send, "0A 06 00 DF 00 00"},
        {"relay mode RY3 温控模式", B::Command8, with([](auto& v) { v.DACch = 2; v.relay_mode = 1; }), O::Send,
         "01 06 03 86 00 01"},
        {"relay source RY4 CH4温度", B::Command47, with([](auto& v) { v.DACch = 3; v.DACOUT_Type1 = 4; }),
         O::Send, "01 06 03 9B 00 04"},
        // Relay output.
        {"relay on RY1", B::Command27, with([](auto& v) { v.DACch = 0; }), O::Send, "01 06 03 D4 00 01"},
        {"relay off RY4", B::Command28, with([](auto& v) { v.DACch = 3; }), O::Send, "01 06 03 D7 00 00"},
        // Tenths values.
        {"lower limit RY4 -3276.8", B::Command53, with([](auto& v) { v.DACch = 3; v.ADCOUT1_L = "-3276.8"; }),
         O::Send, "01 06 03 C3 80 00"},
        {"upper limit RY2 -12.5", B::Command51, with([](auto& v) { v.DACch = 1; v.ADCOUT1_H = "-12.5"; }),
         O::Send, "01 06 03 AD FF 83"},
        {"upper limit RY1 3276.7", B::Command51, with([](auto& v) { v.DACch = 0; v.ADCOUT1_H = "3276.7"; }),
         O::Send, "01 06 03 AC 7F FF"},
        {"upper limit 0.25", B::Command51, with([](auto& v) { v.DACch = 0; v.ADCOUT1_H = "0.25"; }), O::Send,
         "01 06 03 AC 00 02"},
        {"upper limit 0.75", B::Command51, with([](auto& v) { v.DACch = 0; v.ADCOUT1_H = "0.75"; }), O::Send,
         "01 06 03 AC 00 08"},
        {"upper limit 3276.75 refused", B::Command51,
         with([](auto& v) { v.DACch = 0; v.ADCOUT1_H = "3276.75"; }), O::InvalidValue,
         "上限值必须是-3276.8~3276.7之间的数字"},
        {"lower limit not a number", B::Command53, with([](auto& v) { v.DACch = 0; v.ADCOUT1_L = "abc"; }),
         O::InvalidValue, "下限值必须是-3276.8~3276.7之间的数字"},
        {"limit value is read before the station", B::Command51,
         [](auto& v) { v.Slaveaddr = "x"; v.DACch = 0; v.ADCOUT1_H = "9999"; }, O::InvalidValue,
         "上限值必须是-3276.8~3276.7之间的数字"},
        {"limit with a bad station", B::Command51, [](auto& v) { v.Slaveaddr = "x"; v.DACch = 0; },
         O::InvalidValue, "地址必须是0或更大的整数"},
        // Channel offset: station 00 whatever Slaveaddr holds.
        {"offset CH2 1.5 at station 5", B::Command10,
         [](auto& v) { v.Slaveaddr = "5"; v.CHx = 1; v.TM_User_revise = "1.5"; }, O::Send, "00 06 02 F9 00 0F"},
        {"offset CH1 initial text", B::Command10, with([](auto& v) { v.CHx = 0; }), O::Send,
         "00 06 02 F8 00 0A"},
        {"offset CH4 -0.3", B::Command10, with([](auto& v) { v.CHx = 3; v.TM_User_revise = "-0.3"; }), O::Send,
         "00 06 02 FB FF FD"},
        {"offset ignores a bad station text", B::Command10, [](auto& v) { v.Slaveaddr = "abc"; v.CHx = 0; },
         O::Send, "00 06 02 F8 00 0A"},
        {"offset not a number", B::Command10, with([](auto& v) { v.CHx = 0; v.TM_User_revise = "1..5"; }),
         O::InvalidValue, "偏移值必须是-3276.8~3276.7之间的数字"},
        // Station-address value.
        {"station address 300", B::Command21, with([](auto& v) { v.fhGPRSaddr = "300"; }), O::Send,
         "01 06 00 1E 01 2C"},
        {"station address 254", B::Command21, with([](auto& v) { v.fhGPRSaddr = "254"; }), O::Send,
         "01 06 00 1E 00 FE"},
        {"station address 65535", B::Command21, with([](auto& v) { v.fhGPRSaddr = "65535"; }), O::Send,
         "01 06 00 1E FF FF"},
        {"station address 65536", B::Command21, with([](auto& v) { v.fhGPRSaddr = "65536"; }), O::Send,
         "01 06 00 1E 00 00"},
        {"station address 65792", B::Command21, with([](auto& v) { v.fhGPRSaddr = "65792"; }), O::Send,
         "01 06 00 1E 01 00"},
        {"station address -1", B::Command21, with([](auto& v) { v.fhGPRSaddr = "-1"; }), O::Send,
         "01 06 00 1E 00 FF"},
        {"station address -257", B::Command21, with([](auto& v) { v.fhGPRSaddr = "-257"; }), O::Send,
         "01 06 00 1E FF FF"},
        {"station address 2.5 rounds to 2", B::Command21, with([](auto& v) { v.fhGPRSaddr = "2.5"; }), O::Send,
         "01 06 00 1E 00 02"},
        {"station address 3.5 rounds to 4", B::Command21, with([](auto& v) { v.fhGPRSaddr = "3.5"; }), O::Send,
         "01 06 00 1E 00 04"},
        {"station address 2147483647", B::Command21, with([](auto& v) { v.fhGPRSaddr = "2147483647"; }),
         O::Send, "01 06 00 1E FF FF"},
        {"station address -2147483648", B::Command21, with([](auto& v) { v.fhGPRSaddr = "-2147483648"; }),
         O::Send, "01 06 00 1E 00 00"},
        {"station address 2147483648", B::Command21, with([](auto& v) { v.fhGPRSaddr = "2147483648"; }),
         O::InvalidValue, "站地址必须是-2147483648~2147483647之间的数字"},
        {"station address 2147483647.5", B::Command21, with([](auto& v) { v.fhGPRSaddr = "2147483647.5"; }),
         O::InvalidValue, "站地址必须是-2147483648~2147483647之间的数字"},
        {"station address empty", B::Command21, with([](auto& v) { v.fhGPRSaddr = ""; }), O::InvalidValue,
         "站地址必须是-2147483648~2147483647之间的数字"},
        {"station address with a bad station", B::Command21, [](auto& v) { v.Slaveaddr = "-1"; },
         O::InvalidValue, "地址必须是0或更大的整数"},
        // The station field of a write.
        {"stop bits with a bad station", B::Command64, [](auto& v) { v.Slaveaddr = "1.5"; v.usart_stop = 0; },
         O::InvalidValue, "地址必须是0或更大的整数"},
        {"restart at station 300", B::Command38, [](auto& v) { v.Slaveaddr = "300"; }, O::Send,
         "2C 06 00 25 5A A5"},
        {"restart with a bad station", B::Command38, [](auto& v) { v.Slaveaddr = ""; }, O::InvalidValue,
         "地址必须是0或更大的整数"},
    };
}

// Writes are compared through one table, and the branch follows the outcome the row expects, not
// the one that came back. A wrong outcome is therefore reported together with the text or message
// that came with it.
TEST(ComposeWrite, EveryCaseOfTheTable) {
    for (const auto& c : WriteCases()) {
        SCOPED_TRACE(c.name);
        ControlValues v;
        c.set(v);
        const WriteRequest r = ComposeWrite(c.button, v);
        EXPECT_EQ(r.outcome, c.outcome);
        // Holds for each row, including those that are sent and those refused.
        EXPECT_EQ(r.style, kStyleOk);
        if (c.outcome == WriteOutcome::Send) {
            // Ends the whole table at this row, whereas the EXPECT checks let the remaining rows
            // run.
            ASSERT_TRUE(r.ok()) << r.message;
            EXPECT_EQ(r.text, c.expect);
            ExpectSameBytes(r.text);
        } else {
            EXPECT_FALSE(r.ok());
            EXPECT_TRUE(r.text.empty());
            EXPECT_EQ(r.message, c.expect);
        }
    }
}

// Reads the value back from the bytes and compares it with the constant, independently of the
// literal text in the table.
TEST(ComposeWrite, RestartSendsTheRestartCodeHighByteFirst) {
    // Ties the constant to the 5A A5 written out in the table rows, so that changing one without
    // the other is noticed.
    ASSERT_EQ(kRestartCode, 0x5AA5);
    const WriteRequest r = ComposeWrite(WriteButton::Command38, ControlValues{});
    const td::ByteFrame bytes = Module1::GetByteArrForHexString(r.text, " ");
    // Bytes 4 and 5 are indexed next, so a shorter frame must stop the test here.
    ASSERT_EQ(bytes.size(), 6u);
    // The bytes are promoted to int before the shift, so nothing is lost: 0x5A << 8 is 0x5A00, and
    // with 0xA5 that makes 0x5AA5.
    EXPECT_EQ((bytes[4] << 8) | bytes[5], kRestartCode);
}

// Tenths values: the decimal text exactly as typed, times ten, half to even.
TEST(TenthsValue, ExactDecimalRounding) {
    // Digits far behind the point decide ties: 1.25 is exactly 12.5 tenths and goes to 12, 1.251
    // is 12.51 and goes to 13. 1.15 is 11.5 and goes to 12, which a binary fraction cannot be
    // relied on to give. At the lower end -3276.85 is -32768.5, which rounds to the even -32768
    // and still fits.
    const struct { const char* text; const char* sep; int tenths; } cases[] = {
        {"0.25", ".", 2},        {"0.75", ".", 8},        {"-12.5", ".", -125},  {"3276.7", ".", 32767},
        {"-3276.8", ".", -32768}, {"-0.3", ".", -3},       {"1.15", ".", 12},     {"1.25", ".", 12},
        {"1.251", ".", 13},      {"1.249999", ".", 12},   {"-0.25", ".", -2},    {"-0.05", ".", 0},
        {"-0.15", ".", -2},      {"-3276.85", ".", -32768}, {"3276.74", ".", 32767}, {"0", ".", 0},
        {" 2.5 ", ".", 25},      {".5", ".", 5},          {"5.", ".", 50},       {"+1", ".", 10},
        {"-0", ".", 0},          {"0003", ".", 30},       {"1.50000000000000000000001", ".", 15},
        // The locale's separator and the point are both accepted.
        {"1,5", ",", 15},        {"1.5", ",", 15},        {"-0,25", ",", -2},
    };
    for (const auto& c : cases) {
        const auto v = TenthsValue(c.text, c.sep);
        // The separator is passed in, so these results do not hang on the locale of the machine
        // that runs the test.
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(*v, c.tenths) << c.text;
    }
}

// The range applies after rounding: 3276.75 becomes 32768 and -3276.86 becomes -32769, each one
// step outside 16 bits. Exponents, hex prefixes, inner blanks, and signs or points without digits
// are refused.
TEST(TenthsValue, RefusesNoNumberAndOutOfRange) {
    // The separator belongs to the case: "1,5" is refused with "." but accepted with "," in the
    // table above. "1,000.5" is refused even with ",", so there is no grouping of thousands.
    const struct { const char* text; const char* sep; } cases[] = {
        {"3276.75", "."}, {"3276.8", "."},  {"-3276.86", "."}, {"-3276.9", "."}, {"99999999999999999999", "."},
        {"", "."},        {" ", "."},       {"-", "."},        {".", "."},       {"abc", "."},
        {"1e3", "."},     {"1.2.3", "."},   {"1,5", "."},      {"1 5", "."},     {"--1", "."},
        {"1,000.5", ","}, {"0x10", "."},
    };
    for (const auto& c : cases) EXPECT_FALSE(TenthsValue(c.text, c.sep).has_value()) << '"' << c.text << '"';
}

}  // namespace
}  // namespace td::commands
