// The request texts of the sixteen read buttons and the thirteen write
// buttons of frmMain, composed from plain control values.
//
// A request text is hex frame text without its CRC, exactly as the button
// hands it to SendHexFrame (literals keep their case: " 03 02 a8 00 02").
//
// A read button's handler:
//     auto values = currentControlValues();            // plain copy of the controls
//     auto read = DescribeRead(ReadButton::Command41, values.temp_High);
//     PendingCommand = read.pending.code;  pendingRead = read.pending;
//     for (auto& u : read.clears) apply(u);            // clear_before_code: order of the two
//     auto req = ComposeRead(ReadButton::Command41, values);
//     if (!req) { MessageBox(req.message, req.style); return; }
//     SendHexFrame(req.text);
// A write button's handler:
//     auto req = ComposeWrite(WriteButton::Command51, values);
//     if (req.outcome == WriteOutcome::NotSelected) { MessageBox(req.message, req.style); return; }
//     PendingCommand = kCodeWrite;                     // also when the value is refused
//     if (!req) { MessageBox(req.message, req.style); return; }
//     SendHexFrame(req.text);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/commands/fields.h"
#include "console/commands/registers.h"

namespace td::commands {

// What the window's controls hold when a button is pressed. List positions
// are 0-based, -1 = no entry chosen. The defaults are the window's initial
// state.
struct ControlValues {
    std::string Slaveaddr = "0";
    int CHx = -1;
    int DACch = -1;
    bool temp_High = false;

    int usart_stop = -1;
    int usart_PS = -1;
    int bt = -1;
    int IN_Type = -1;
    int relay_mode = -1;
    int DACOUT_Type1 = -1;

    std::string fhGPRSaddr = "1";
    std::string TM_User_revise = "1";
    std::string ADCOUT1_H = "0";
    std::string ADCOUT1_L = "0";

    // The user's locale decimal separator (UTF-8, QLocale().decimalPoint()).
    // Value texts accept it and the point.
    std::string decimal_separator = ".";
};

// Message box styles.
inline constexpr int kStyleOk = 0;

// "请先选择" + CRLF: a write whose list has no entry chosen.
inline constexpr std::string_view kSelectFirstMessage = "请先选择\r\n";

// Messages for texts that cannot be composed.
inline constexpr std::string_view kBadSlaveaddrMessage = "地址必须是0或更大的整数";
inline constexpr std::string_view kBadStationAddressMessage =
    "站地址必须是-2147483648~2147483647之间的数字";
inline constexpr std::string_view kBadOffsetMessage = "偏移值必须是-3276.8~3276.7之间的数字";
inline constexpr std::string_view kBadUpperLimitMessage = "上限值必须是-3276.8~3276.7之间的数字";
inline constexpr std::string_view kBadLowerLimitMessage = "下限值必须是-3276.8~3276.7之间的数字";

// Either a request text or the message that says why none could be made.
struct Request {
    std::string text;     // request text without CRC, when ok
    std::string message;  // when not ok: the message box text
    int style = kStyleOk; // when not ok: the message box style

    bool ok() const { return message.empty(); }
    explicit operator bool() const { return ok(); }
};

// ---------------------------------------------------------------- reads

enum class ReadButton {
    Command65,  // stop bits            code 34
    Command55,  // parity               code 35
    Command7,   // baud-rate code       code 10
    Command20,  // station address      code 13
    Command29,  // random number        code 8
    Command30,  // input type (CHx)     code 7
    Command11,  // offset (CHx)         code 9
    Command9,   // relay mode (DACch)   code 29
    Command46,  // relay source (DACch) code 28
    Command50,  // upper limit (DACch)  code 30
    Command52,  // lower limit (DACch)  code 31
    Command41,  // temperature CH1      code 22
    Command43,  // temperature CH2      code 23
    Command2,   // temperature CH3      code 24
    Command3,   // temperature CH4      code 25
    Command45,  // all four             code 26
};

inline constexpr ReadButton kAllReadButtons[] = {
    ReadButton::Command65, ReadButton::Command55, ReadButton::Command7,  ReadButton::Command20,
    ReadButton::Command29, ReadButton::Command30, ReadButton::Command11, ReadButton::Command9,
    ReadButton::Command46, ReadButton::Command50, ReadButton::Command52, ReadButton::Command41,
    ReadButton::Command43, ReadButton::Command2,  ReadButton::Command3,  ReadButton::Command45,
};

// The button's objectName ("Command41").
std::string_view ButtonName(ReadButton button);

// The read the window waits for: the code stored in PendingCommand, the
// register count asked for and the resolution the temperatures were asked
// in. The decoder decodes only an answer of exactly that many registers, and
// decodes temperatures with the resolution the read was sent with.
struct PendingRead {
    std::int32_t code = kCodeWrite;
    int registers = 0;        // 0: no read pending (after a write, at start)
    bool hundredths = false;  // temperatures asked in hundredths (temp_High was ticked)

    friend bool operator==(const PendingRead&, const PendingRead&) = default;
};

// What a read does before it composes its request.
struct ReadCommand {
    PendingRead pending;              // pending.code goes into PendingCommand
    std::vector<FieldUpdate> clears;  // the fields cleared, in order
    bool clear_before_code = false;   // Command20 and Command29 clear first
};

// Store-and-clear part of a read; does not depend on the station text.
ReadCommand DescribeRead(ReadButton button, bool temp_High);

// The request text, or kBadSlaveaddrMessage when Slaveaddr holds no whole
// number of 0 or more (the code is stored and the field cleared already).
Request ComposeRead(ReadButton button, const ControlValues& values);

// ---------------------------------------------------------------- writes

enum class WriteButton {
    Command38,  // restart (kRestartCode)
    Command27,  // relay on (DACch)
    Command28,  // relay off (DACch)
    Command64,  // stop bits (usart_stop)
    Command60,  // parity (usart_PS)
    Command6,   // baud-rate code (bt)
    Command21,  // station address (fhGPRSaddr)
    Command10,  // channel offset (CHx, TM_User_revise), always station 00
    Command31,  // input type (CHx, IN_Type)
    Command8,   // relay mode (DACch, relay_mode)
    Command47,  // relay source (DACch, DACOUT_Type1)
    Command53,  // lower limit (DACch, ADCOUT1_L)
    Command51,  // upper limit (DACch, ADCOUT1_H)
};

inline constexpr WriteButton kAllWriteButtons[] = {
    WriteButton::Command38, WriteButton::Command27, WriteButton::Command28, WriteButton::Command64,
    WriteButton::Command60, WriteButton::Command6,  WriteButton::Command21, WriteButton::Command10,
    WriteButton::Command31, WriteButton::Command8,  WriteButton::Command47, WriteButton::Command53,
    WriteButton::Command51,
};

std::string_view ButtonName(WriteButton button);

enum class WriteOutcome {
    Send,          // text holds the request; PendingCommand = 0, send it
    NotSelected,   // a list has no entry chosen: show kSelectFirstMessage, store nothing
    InvalidValue,  // PendingCommand = 0, show the message, send nothing
};

struct WriteRequest : Request {
    WriteOutcome outcome = WriteOutcome::Send;
};

WriteRequest ComposeWrite(WriteButton button, const ControlValues& values);

// ---------------------------------------------------------------- probe

// The auto-find scan's probe: a read of the kProbeRegisterCount registers
// from kRegProbeBlock at station 0, as hex frame text without its CRC.
std::string ProbeRequest();

// ---------------------------------------------------------------- fields

// Station field from the Slaveaddr text: a whole number of 0 or more
// (blanks around it allowed, decimal digits only, at most 2147483647) as the
// two upper-case hex digits of its low byte. nullopt for anything else.
std::optional<std::string> StationField(std::string_view slaveaddr);

// Two upper-case hex digits of the low byte of (position + base): the
// channel, relay and list fields. Position -1 gives the register below.
std::string ByteField(int position, int base = 0);

// Operator's decimal text times 10, rounded half to even, as a signed 16-bit
// value; nullopt when it is no number or lies outside -32768..32767.
std::optional<std::int16_t> TenthsValue(std::string_view text, std::string_view decimal_separator);

// Whole number of the station-address text (a fraction rounded half to
// even); nullopt when it is no number or lies outside the signed 32-bit range.
std::optional<std::int32_t> StationAddressValue(std::string_view text, std::string_view decimal_separator);

}  // namespace td::commands
