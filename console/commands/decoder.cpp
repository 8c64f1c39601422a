#include "console/commands/decoder.h"

#include <cstdlib>
#include <limits>

#include "console/commands/registers.h"
#include "modbus/module1.h"

namespace td::commands {
namespace {

std::string Digits(std::int64_t v) { return std::to_string(v); }

std::string Fixed(std::int32_t v, std::int64_t scale, int decimals, std::string_view sep) {
    const std::int64_t a = std::llabs(static_cast<std::int64_t>(v));
    std::string frac = Digits(a % scale);
    frac.insert(0, static_cast<std::size_t>(decimals) - frac.size(), '0');
    std::string s = v < 0 ? "-" : "";
    s += Digits(a / scale);
    s += sep;
    s += frac;
    return s;
}

// Data bytes (the byte count) that a code's answer carries; 0: no decode row.
int DataBytesFor(std::int32_t code, bool hundredths) {
    switch (code) {
        case kCodeInputType:
        case kCodeRandomId:
        case kCodeChannelOffset:
        case kCodeBaudCode:
        case kCodeStationAddress:
        case kCodeRelaySource:
        case kCodeRelayMode:
        case kCodeRelayUpper:
        case kCodeRelayLower:
        case kCodeStopBits:
        case kCodeParity: return 2;
        case kCodeTempCh1:
        case kCodeTempCh2:
        case kCodeTempCh3:
        case kCodeTempCh4: return hundredths ? 4 : 2;
        case kCodeTempAll: return hundredths ? 16 : 8;
        default: return 0;
    }
}

class Decoder {
public:
    Decoder(const td::ByteFrame& b, Scratch& s, std::string_view sep, std::vector<FieldUpdate>& out)
        : b_(b), s_(s), sep_(sep), out_(out) {}

    // Scratch16 from bytes p and p+1: low byte from p+1, high byte from p.
    void Assemble16(std::size_t p) {
        const auto u = static_cast<std::uint16_t>((b_.at(p) << 8) | b_.at(p + 1));
        s_.Scratch16 = static_cast<std::int16_t>(u);
    }
    // Scratch32 from bytes p..p+3, byte p highest.
    void Assemble32(std::size_t p) {
        const std::uint32_t u = (std::uint32_t{b_.at(p)} << 24) | (std::uint32_t{b_.at(p + 1)} << 16) |
                                (std::uint32_t{b_.at(p + 2)} << 8) | std::uint32_t{b_.at(p + 3)};
        s_.Scratch32 = static_cast<std::int32_t>(u);
    }

    void Text(Field f, std::string t) { out_.push_back(FieldUpdate::Text(f, std::move(t))); }
    void Position(Field f, std::size_t p) { out_.push_back(FieldUpdate::Position(f, b_.at(p))); }

    void Temperature(Field f, std::size_t p, bool hundredths) {
        if (hundredths) {
            Assemble32(p);
            Text(f, s_.Scratch32 == kHundredthsErrorMarker ? std::string(kErrorText)
                                                            : HundredthsText(s_.Scratch32, sep_));
        } else {
            Assemble16(p);
            Text(f, s_.Scratch16 == kTenthsErrorMarker ? std::string(kErrorText) : TenthsText(s_.Scratch16, sep_));
        }
    }

    void Run(std::int32_t code, bool hundredths) {
        switch (code) {
            case kCodeInputType: Position(Field::IN_Type, 4); break;
            case kCodeRandomId:
                s_.Scratch32 = b_.at(3);
                Text(Field::random_ID, Digits(std::int64_t{s_.Scratch32} * 256 + b_.at(4)));
                break;
            case kCodeChannelOffset:
                Assemble16(3);
                Text(Field::TM_User_revise, OffsetText(s_.Scratch16, sep_));
                break;
            case kCodeBaudCode:
                s_.Scratch32 = b_.at(3);
                Position(Field::bt, 4);
                break;
            case kCodeStationAddress: Text(Field::fhGPRSaddr, Digits(b_.at(4))); break;
            case kCodeTempCh1: Temperature(Field::PT_T1, 3, hundredths); break;
            case kCodeTempCh2: Temperature(Field::PT_T2, 3, hundredths); break;
            case kCodeTempCh3: Temperature(Field::PT_T3, 3, hundredths); break;
            case kCodeTempCh4: Temperature(Field::PT_T4, 3, hundredths); break;
            case kCodeTempAll: {
                const std::size_t step = hundredths ? 4 : 2;
                const Field fields[] = {Field::PT_T1, Field::PT_T2, Field::PT_T3, Field::PT_T4};
                for (std::size_t i = 0; i < 4; ++i) Temperature(fields[i], 3 + i * step, hundredths);
                break;
            }
            case kCodeRelaySource:
                s_.Scratch32 = b_.at(3);
                Position(Field::DACOUT_Type1, 4);
                break;
            case kCodeRelayMode:
                s_.Scratch32 = b_.at(3);
                Position(Field::relay_mode, 4);
                break;
            case kCodeRelayUpper:
                Assemble16(3);
                Text(Field::ADCOUT1_H, TenthsText(s_.Scratch16, sep_));
                break;
            case kCodeRelayLower:
                Assemble16(3);
                Text(Field::ADCOUT1_L, TenthsText(s_.Scratch16, sep_));
                break;
            case kCodeStopBits: Position(Field::usart_stop, 4); break;
            case kCodeParity: Position(Field::usart_PS, 4); break;
            default: break;
        }
    }

private:
    const td::ByteFrame& b_;
    Scratch& s_;
    std::string_view sep_;
    std::vector<FieldUpdate>& out_;
};

}  // namespace

std::string TenthsText(std::int32_t v, std::string_view sep) { return Fixed(v, 10, 1, sep); }

std::string HundredthsText(std::int32_t v, std::string_view sep) { return Fixed(v, 100, 2, sep); }

std::string OffsetText(std::int32_t v, std::string_view sep) {
    const std::int64_t a = std::llabs(static_cast<std::int64_t>(v));
    std::string s = v < 0 ? "-" : "";
    s += Digits(a / 10);
    if (a % 10 != 0) {
        s += sep;
        s += Digits(a % 10);
    }
    return s;
}

DecodeResult DecodeReply(const td::ByteFrame& block, const PendingRead& pending, Scratch& scratch,
                         std::string_view decimal_separator) {
    DecodeResult r;
    if (pending.code == kCodeScan) return r;
    // CheckCRC counts in 16 bits; no answer comes near that length, and a
    // block that does is no answer: dropped like a bad CRC.
    if (block.size() < 3 || block.size() > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()))
        return r;
    if (!Module1::CheckCRC(block, static_cast<std::int16_t>(block.size()))) return r;

    r.passed_crc = true;
    r.log_entry = std::string(kReceiveLabel) + "\r\n" + Module1::GetHEXString(block);

    // Decode only an answer to the pending read: function 03, the byte count
    // of the registers asked, and exactly that many data bytes.
    const int data_bytes = DataBytesFor(pending.code, pending.hundredths);
    const bool answers = data_bytes != 0 && pending.registers * 2 == data_bytes && block[1] == 0x03 &&
                         block[2] == data_bytes && block.size() == static_cast<std::size_t>(5 + data_bytes);
    if (answers) Decoder(block, scratch, decimal_separator, r.updates).Run(pending.code, pending.hundredths);
    return r;
}

}  // namespace td::commands
