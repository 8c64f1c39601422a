#include "console/commands/requests.h"

#include <cstdint>
#include <limits>

namespace td::commands {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kLowerHexDigits[] = "0123456789abcdef";

// The probe and the offset write go to station 0 whatever Slaveaddr holds.
constexpr std::uint8_t kStationZero = 0x00;

// Two upper-case hex digits of the low byte of v (two's complement for a
// negative v): "00" + Hex(v), last two characters.
std::string Hex2(std::int64_t v) {
    const auto b = static_cast<unsigned>(static_cast<std::uint64_t>(v) & 0xFFu);
    return {kHexDigits[b >> 4], kHexDigits[b & 0xFu]};
}

// The same in lower-case digits: the hundredths reads write their register
// so, and the frame codec reads either case.
std::string LowerHex2(std::int64_t v) {
    const auto b = static_cast<unsigned>(static_cast<std::uint64_t>(v) & 0xFFu);
    return {kLowerHexDigits[b >> 4], kLowerHexDigits[b & 0xFu]};
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Digits (no sign) as a number; nullopt beyond max. Leading zeros are fine.
std::optional<std::int64_t> DigitsValue(std::string_view digits, std::int64_t max) {
    std::int64_t v = 0;
    for (char c : digits) {
        v = v * 10 + (c - '0');
        if (v > max) return std::nullopt;
    }
    return v;
}

// A plain decimal number as the operator typed it: optional sign, digits,
// at most one separator (the locale's or the point), digits; at least one
// digit; blanks around it. No exponent, no grouping.
struct DecimalText {
    bool negative = false;
    std::string_view whole;     // digits before the separator
    std::string_view fraction;  // digits after it
};

std::optional<DecimalText> ParseDecimal(std::string_view text, std::string_view sep) {
    std::string_view s = Trim(text);
    DecimalText d;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        d.negative = s.front() == '-';
        s.remove_prefix(1);
    }
    std::size_t i = 0;
    while (i < s.size() && IsDigit(s[i])) ++i;
    d.whole = s.substr(0, i);
    s.remove_prefix(i);
    if (!s.empty()) {
        if (!sep.empty() && s.starts_with(sep)) {
            s.remove_prefix(sep.size());
        } else if (s.front() == '.') {
            s.remove_prefix(1);
        } else {
            return std::nullopt;
        }
        std::size_t j = 0;
        while (j < s.size() && IsDigit(s[j])) ++j;
        d.fraction = s.substr(0, j);
        if (j != s.size()) return std::nullopt;
    }
    if (d.whole.empty() && d.fraction.empty()) return std::nullopt;
    return d;
}

// The decimal number times 10^scale, rounded to a whole number with a half
// going to the even neighbour, computed on the digits themselves (no binary
// floating point, so "1.15" is exactly 11.5 tenths and rounds to 12).
// nullopt when the magnitude exceeds limit.
std::optional<std::int64_t> ScaleRounded(const DecimalText& d, std::size_t scale, std::int64_t limit) {
    std::int64_t m = 0;
    auto push = [&](char c) {
        m = m * 10 + (c - '0');
        return m <= limit;  // rounding only adds, so a larger m stays too large
    };
    for (char c : d.whole)
        if (!push(c)) return std::nullopt;
    for (std::size_t k = 0; k < scale; ++k)
        if (!push(k < d.fraction.size() ? d.fraction[k] : '0')) return std::nullopt;
    std::string_view rest = d.fraction.size() > scale ? d.fraction.substr(scale) : std::string_view{};
    if (!rest.empty()) {
        bool above_half = false;
        bool exact_half = false;
        if (rest.front() > '5') {
            above_half = true;
        } else if (rest.front() == '5') {
            exact_half = rest.substr(1).find_first_not_of('0') == std::string_view::npos;
            above_half = !exact_half;
        }
        if (above_half || (exact_half && (m % 2 != 0))) ++m;
    }
    if (m > limit) return std::nullopt;
    return d.negative ? -m : m;
}

// A read asks for one register, for the register the list position picks in
// a block of one register per channel or relay, or for temperatures.
enum class Select { Fixed, Channel, Relay, Temperature };

struct ReadRow {
    ReadButton button;
    std::int32_t code;
    Select select;
    // Fixed: the register; Channel, Relay: the block's first register;
    // Temperature: unused (the channels and temp_High give the registers).
    std::uint16_t reg;
    int count;          // Fixed, Channel, Relay: registers; Temperature: unused
    int firstChannel;   // Temperature: 0..3
    int channels;       // Temperature: 1, or 4 for all four
};

using S = Select;
constexpr ReadRow kReadRows[] = {
    {ReadButton::Command65, kCodeStopBits, S::Fixed, kRegStopBits, 1, 0, 0},
    {ReadButton::Command55, kCodeParity, S::Fixed, kRegParity, 1, 0, 0},
    {ReadButton::Command7, kCodeBaudCode, S::Fixed, kRegBaudCode, 1, 0, 0},
    {ReadButton::Command20, kCodeStationAddress, S::Fixed, kRegStationAddress, 1, 0, 0},
    {ReadButton::Command29, kCodeRandomId, S::Fixed, kRegRandomId, 1, 0, 0},
    {ReadButton::Command30, kCodeInputType, S::Channel, kRegInputType, 1, 0, 0},
    {ReadButton::Command11, kCodeChannelOffset, S::Channel, kRegChannelOffset, 1, 0, 0},
    {ReadButton::Command9, kCodeRelayMode, S::Relay, kRegRelayMode, 1, 0, 0},
    {ReadButton::Command46, kCodeRelaySource, S::Relay, kRegRelaySource, 1, 0, 0},
    {ReadButton::Command50, kCodeRelayUpper, S::Relay, kRegRelayUpper, 1, 0, 0},
    {ReadButton::Command52, kCodeRelayLower, S::Relay, kRegRelayLower, 1, 0, 0},
    {ReadButton::Command41, kCodeTempCh1, S::Temperature, 0, 0, 0, 1},
    {ReadButton::Command43, kCodeTempCh2, S::Temperature, 0, 0, 1, 1},
    {ReadButton::Command2, kCodeTempCh3, S::Temperature, 0, 0, 2, 1},
    {ReadButton::Command3, kCodeTempCh4, S::Temperature, 0, 0, 3, 1},
    {ReadButton::Command45, kCodeTempAll, S::Temperature, 0, 0, 0, kChannelCount},
};

const ReadRow& RowOf(ReadButton button) {
    for (const auto& r : kReadRows)
        if (r.button == button) return r;
    return kReadRows[0];  // unreachable for a valid enumerator
}

// A read's first register and register count.
struct Span {
    std::uint16_t reg;
    int count;
};

Span TemperatureSpan(const ReadRow& row, bool hundredths) {
    const int per = hundredths ? kTempHundredthsPerChannel : kTempTenthsPerChannel;
    const std::uint16_t first = hundredths ? kRegTempHundredths : kRegTempTenths;
    return {static_cast<std::uint16_t>(first + row.firstChannel * per), row.channels * per};
}

int RegisterCount(const ReadRow& row, bool hundredths) {
    return row.select == S::Temperature ? TemperatureSpan(row, hundredths).count : row.count;
}

// Two fields of a 16-bit value, high byte first: "HH LL".
std::string WordFields(std::uint16_t v) { return Hex2(v >> 8) + " " + Hex2(v & 0xFF); }
std::string LowerWordFields(std::uint16_t v) { return LowerHex2(v >> 8) + " " + LowerHex2(v & 0xFF); }

// The address fields of the register that position picks in the block that
// starts at first: the block's high byte, then the low byte of position +
// base (position -1 gives the register below the block).
std::string BlockFields(std::uint16_t first, int position) {
    return Hex2(first >> 8) + " " + ByteField(position, BlockBase(first));
}

// Station and function fields, then the rest: "SS FF rest".
std::string Frame(const std::string& station, std::uint8_t function, const std::string& rest) {
    return station + " " + Hex2(function) + " " + rest;
}

WriteRequest Refuse(WriteOutcome outcome, std::string_view message) {
    WriteRequest w;
    w.outcome = outcome;
    w.message = std::string(message);
    w.style = kStyleOk;
    return w;
}

WriteRequest Ready(std::string text) {
    WriteRequest w;
    w.outcome = WriteOutcome::Send;
    w.text = std::move(text);
    return w;
}

}  // namespace

std::string_view ButtonName(ReadButton button) {
    switch (button) {
        case ReadButton::Command65: return "Command65";
        case ReadButton::Command55: return "Command55";
        case ReadButton::Command7: return "Command7";
        case ReadButton::Command20: return "Command20";
        case ReadButton::Command29: return "Command29";
        case ReadButton::Command30: return "Command30";
        case ReadButton::Command11: return "Command11";
        case ReadButton::Command9: return "Command9";
        case ReadButton::Command46: return "Command46";
        case ReadButton::Command50: return "Command50";
        case ReadButton::Command52: return "Command52";
        case ReadButton::Command41: return "Command41";
        case ReadButton::Command43: return "Command43";
        case ReadButton::Command2: return "Command2";
        case ReadButton::Command3: return "Command3";
        case ReadButton::Command45: return "Command45";
    }
    return {};
}

std::string_view ButtonName(WriteButton button) {
    switch (button) {
        case WriteButton::Command38: return "Command38";
        case WriteButton::Command27: return "Command27";
        case WriteButton::Command28: return "Command28";
        case WriteButton::Command64: return "Command64";
        case WriteButton::Command60: return "Command60";
        case WriteButton::Command6: return "Command6";
        case WriteButton::Command21: return "Command21";
        case WriteButton::Command10: return "Command10";
        case WriteButton::Command31: return "Command31";
        case WriteButton::Command8: return "Command8";
        case WriteButton::Command47: return "Command47";
        case WriteButton::Command53: return "Command53";
        case WriteButton::Command51: return "Command51";
    }
    return {};
}

std::string ProbeRequest() {
    return Frame(Hex2(kStationZero), kFunctionRead,
                 WordFields(kRegProbeBlock) + " " + WordFields(static_cast<std::uint16_t>(kProbeRegisterCount)));
}

std::optional<std::string> StationField(std::string_view slaveaddr) {
    const std::string_view s = Trim(slaveaddr);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (!IsDigit(c)) return std::nullopt;
    const auto v = DigitsValue(s, std::numeric_limits<std::int32_t>::max());
    if (!v) return std::nullopt;
    return Hex2(*v);
}

std::string ByteField(int position, int base) { return Hex2(static_cast<std::int64_t>(position) + base); }

std::optional<std::int16_t> TenthsValue(std::string_view text, std::string_view decimal_separator) {
    const auto d = ParseDecimal(text, decimal_separator);
    if (!d) return std::nullopt;
    // Magnitude up to 32768 so that -32768 passes; the sign test follows.
    const auto v = ScaleRounded(*d, 1, 32768);
    if (!v || *v > std::numeric_limits<std::int16_t>::max()) return std::nullopt;
    return static_cast<std::int16_t>(*v);
}

std::optional<std::int32_t> StationAddressValue(std::string_view text, std::string_view decimal_separator) {
    const auto d = ParseDecimal(text, decimal_separator);
    if (!d) return std::nullopt;
    const auto v = ScaleRounded(*d, 0, std::int64_t{1} << 31);
    if (!v || *v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

ReadCommand DescribeRead(ReadButton button, bool temp_High) {
    const ReadRow& row = RowOf(button);
    ReadCommand r;
    r.pending.code = row.code;
    r.pending.hundredths = row.select == S::Temperature && temp_High;
    r.pending.registers = RegisterCount(row, r.pending.hundredths);
    const auto blank = [](Field f) { return FieldUpdate::Text(f, " "); };
    const auto none = [](Field f) { return FieldUpdate::Position(f, -1); };
    switch (button) {
        case ReadButton::Command65: r.clears = {none(Field::usart_stop)}; break;
        case ReadButton::Command55: r.clears = {none(Field::usart_PS)}; break;
        case ReadButton::Command7: r.clears = {none(Field::bt)}; break;
        case ReadButton::Command20:
            r.clears = {blank(Field::fhGPRSaddr)};
            r.clear_before_code = true;
            break;
        case ReadButton::Command29:
            r.clears = {blank(Field::random_ID)};
            r.clear_before_code = true;
            break;
        case ReadButton::Command30: r.clears = {none(Field::IN_Type)}; break;
        case ReadButton::Command11: r.clears = {FieldUpdate::Text(Field::TM_User_revise, "0")}; break;
        case ReadButton::Command9: r.clears = {none(Field::relay_mode)}; break;
        case ReadButton::Command46: r.clears = {none(Field::DACOUT_Type1)}; break;
        case ReadButton::Command50: r.clears = {blank(Field::ADCOUT1_H)}; break;
        case ReadButton::Command52: r.clears = {blank(Field::ADCOUT1_L)}; break;
        case ReadButton::Command41: r.clears = {blank(Field::PT_T1)}; break;
        case ReadButton::Command43: r.clears = {blank(Field::PT_T2)}; break;
        case ReadButton::Command2: r.clears = {blank(Field::PT_T3)}; break;
        case ReadButton::Command3: r.clears = {blank(Field::PT_T4)}; break;
        case ReadButton::Command45:
            r.clears = {blank(Field::PT_T1), blank(Field::PT_T2), blank(Field::PT_T3), blank(Field::PT_T4)};
            break;
    }
    return r;
}

Request ComposeRead(ReadButton button, const ControlValues& values) {
    const ReadRow& row = RowOf(button);
    Request r;
    const auto station = StationField(values.Slaveaddr);
    if (!station) {
        r.message = std::string(kBadSlaveaddrMessage);
        r.style = kStyleOk;
        return r;
    }
    std::string fields;
    switch (row.select) {
        case S::Fixed:
            fields = WordFields(row.reg) + " " + WordFields(static_cast<std::uint16_t>(row.count));
            break;
        case S::Channel:
            fields = BlockFields(row.reg, values.CHx) + " " + WordFields(static_cast<std::uint16_t>(row.count));
            break;
        case S::Relay:
            fields = BlockFields(row.reg, values.DACch) + " " + WordFields(static_cast<std::uint16_t>(row.count));
            break;
        case S::Temperature: {
            const Span span = TemperatureSpan(row, values.temp_High);
            const auto count = static_cast<std::uint16_t>(span.count);
            // The hundredths requests go out in lower-case digits.
            fields = values.temp_High ? LowerWordFields(span.reg) + " " + LowerWordFields(count)
                                      : WordFields(span.reg) + " " + WordFields(count);
            break;
        }
    }
    r.text = Frame(*station, kFunctionRead, fields);
    return r;
}

WriteRequest ComposeWrite(WriteButton button, const ControlValues& v) {
    // 1. Every list the row names must have an entry chosen.
    const auto chosen = [](int position) { return position >= 0; };
    bool lists_ok = true;
    switch (button) {
        case WriteButton::Command38:
        case WriteButton::Command21: break;
        case WriteButton::Command27:
        case WriteButton::Command28:
        case WriteButton::Command53:
        case WriteButton::Command51: lists_ok = chosen(v.DACch); break;
        case WriteButton::Command64: lists_ok = chosen(v.usart_stop); break;
        case WriteButton::Command60: lists_ok = chosen(v.usart_PS); break;
        case WriteButton::Command6: lists_ok = chosen(v.bt); break;
        case WriteButton::Command10: lists_ok = chosen(v.CHx); break;
        case WriteButton::Command31: lists_ok = chosen(v.CHx) && chosen(v.IN_Type); break;
        case WriteButton::Command8: lists_ok = chosen(v.DACch) && chosen(v.relay_mode); break;
        case WriteButton::Command47: lists_ok = chosen(v.DACch) && chosen(v.DACOUT_Type1); break;
    }
    if (!lists_ok) return Refuse(WriteOutcome::NotSelected, kSelectFirstMessage);

    // 2. Compose, in the order the button reads its controls.
    const auto tenths = [&](const std::string& text) { return TenthsValue(text, v.decimal_separator); };
    const auto bad_station = [] { return Refuse(WriteOutcome::InvalidValue, kBadSlaveaddrMessage); };

    if (button == WriteButton::Command10) {  // station 00 always; Slaveaddr is not read
        const auto value = tenths(v.TM_User_revise);
        if (!value) return Refuse(WriteOutcome::InvalidValue, kBadOffsetMessage);
        return Ready(Frame(Hex2(kStationZero), kFunctionWrite,
                           BlockFields(kRegChannelOffset, v.CHx) + " " +
                               WordFields(static_cast<std::uint16_t>(*value))));
    }
    if (button == WriteButton::Command51 || button == WriteButton::Command53) {
        const bool upper = button == WriteButton::Command51;
        const auto value = tenths(upper ? v.ADCOUT1_H : v.ADCOUT1_L);
        if (!value) return Refuse(WriteOutcome::InvalidValue, upper ? kBadUpperLimitMessage : kBadLowerLimitMessage);
        const auto station = StationField(v.Slaveaddr);
        if (!station) return bad_station();
        return Ready(Frame(*station, kFunctionWrite,
                           BlockFields(upper ? kRegRelayUpper : kRegRelayLower, v.DACch) + " " +
                               WordFields(static_cast<std::uint16_t>(*value))));
    }

    const auto station = StationField(v.Slaveaddr);
    if (!station) return bad_station();
    const auto write = [&](const std::string& address, const std::string& value) {
        return Ready(Frame(*station, kFunctionWrite, address + " " + value));
    };
    // A list position as the register's value: high byte 00, the position's low byte.
    const auto listValue = [](int position) { return "00 " + ByteField(position); };
    switch (button) {
        case WriteButton::Command38: return write(WordFields(kRegRestart), WordFields(kRestartCode));
        case WriteButton::Command27: return write(BlockFields(kRegRelayOutput, v.DACch), WordFields(1));
        case WriteButton::Command28: return write(BlockFields(kRegRelayOutput, v.DACch), WordFields(0));
        case WriteButton::Command64: return write(WordFields(kRegStopBits), listValue(v.usart_stop));
        case WriteButton::Command60: return write(WordFields(kRegParity), listValue(v.usart_PS));
        case WriteButton::Command6: return write(WordFields(kRegBaudCode), listValue(v.bt));
        case WriteButton::Command21: {
            const auto n = StationAddressValue(v.fhGPRSaddr, v.decimal_separator);
            if (!n) return Refuse(WriteOutcome::InvalidValue, kBadStationAddressMessage);
            // Quotient truncated toward zero, remainder with the sign of n;
            // each part as the low byte of its 32-bit two's complement.
            return write(WordFields(kRegStationAddress), Hex2(*n / 256) + " " + Hex2(*n % 256));
        }
        case WriteButton::Command31: return write(BlockFields(kRegInputType, v.CHx), listValue(v.IN_Type));
        case WriteButton::Command8: return write(BlockFields(kRegRelayMode, v.DACch), listValue(v.relay_mode));
        case WriteButton::Command47:
            return write(BlockFields(kRegRelaySource, v.DACch), listValue(v.DACOUT_Type1));
        case WriteButton::Command10:
        case WriteButton::Command51:
        case WriteButton::Command53: break;  // handled above
    }
    return Refuse(WriteOutcome::InvalidValue, kBadSlaveaddrMessage);  // unreachable
}

}  // namespace td::commands
