// The reply decoder from a table of blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/commands/decoder.h"
#include "console/commands/registers.h"
#include "modbus/module1.h"
#include "tests/support/with_crc.h"

namespace td::commands {
namespace {

// An empty text becomes an empty frame without going through the parser; the row "nothing
// collected" depends on it.
td::ByteFrame Bytes(const std::string& hex) {
    if (hex.empty()) return {};
    return Module1::GetByteArrForHexString(hex, " ");
}

// The block with its CRC appended, for answers the table composes itself.
std::string WithCrc(const std::string& hex) { return Module1::GetHEXString(tdtest::withCrc(hex)); }

// Takes the pending read from DescribeRead instead of writing it by hand, so a row also fails when
// a button's code, register count or resolution is described wrongly. temp_High true asks for
// hundredths, false for tenths.
PendingRead Sent(ReadButton button, bool temp_High) { return DescribeRead(button, temp_High).pending; }

FieldUpdate T(Field f, const char* text) { return FieldUpdate::Text(f, text); }
// The position is the raw one from the answer, not limited to the list: the row for input type 5
// expects 5 to come through.
FieldUpdate P(Field f, int position) { return FieldUpdate::Position(f, position); }

// Dropped means passed_crc is false and nothing is logged, LoggedOnly a log entry without a field,
// Decoded a log entry with updates. A scan counts as Dropped even when the CRC of the block is
// right.
enum class Expect { Dropped, LoggedOnly, Decoded };

struct DecodeCase {
    const char* name;
    // The request as it was sent. The answer is judged against this alone, so a resolution changed
    // later cannot alter how it is read.
    PendingRead pending;
    // Compared character for character with the log entry, so it must be spelled as the decoder
    // prints it: upper-case pairs with one space between them.
    std::string block;
    Expect expect;
    std::vector<FieldUpdate> updates;
    // Last and with a default, so that only the rows for a decimal comma need to name it.
    const char* sep = ".";
};

// Worked example for a tenths answer: in 01 03 02 00 FD 79 C5 the third byte announces two data
// bytes, 00 FD is 253, shown as 25.3, and 79 C5 is the CRC. The data is signed, so FF FB is -5 and
// gives -0.5. F8 00 (-2048) is the error marker in a temperature but the plain value -204.8 in a
// relay limit.
std::vector<DecodeCase> Cases() {
    using B = ReadButton;
    const auto lo = Sent(B::Command41, false);   // CH1, tenths
    // Hundredths come as two registers, so the answer has four data bytes: 00 00 09 E6 is 2534,
    // shown as 25.34, and FF FF B0 00 (-20480) is the error marker.
    const auto hi = Sent(B::Command41, true);    // CH1, hundredths
    const PendingRead after_write{};              // code 0
    // Paired below with a block that decodes well as a CH1 answer, which shows that the pending
    // code alone causes the drop.
    const PendingRead scan{kCodeScan, 0, false};
    // Four registers, 8 data bytes: 253, -5, the error marker and 01 2C = 300, one for each
    // channel in order.
    const std::string all_tenths = "01 03 08 00 FD FF FB F8 00 01 2C 79 EE";
    // The same four channels with two registers each, hence byte count 0x10 = 16. The last value,
    // 0B B8, is 3000 and must keep both decimals: 30.00.
    const std::string all_hundredths =
        WithCrc("01 03 10 00 00 09 E6 FF FF FE 0C FF FF B0 00 00 00 0B B8");
    // Rows that spell out their CRC pin the checksum bytes without help from WithCrc.
    return {
        // Temperatures.
        {"CH1 25.3", lo, "01 03 02 00 FD 79 C5", Expect::Decoded, {T(Field::PT_T1, "25.3")}},
        {"CH1 -0.5", lo, "01 03 02 FF FB B8 37", Expect::Decoded, {T(Field::PT_T1, "-0.5")}},
        {"CH1 error marker", lo, "01 03 02 F8 00 FB 84", Expect::Decoded, {T(Field::PT_T1, "错误")}},
        {"CH1 0.0", lo, WithCrc("01 03 02 00 00"), Expect::Decoded, {T(Field::PT_T1, "0.0")}},
        {"CH1 -3276.8", lo, WithCrc("01 03 02 80 00"), Expect::Decoded, {T(Field::PT_T1, "-3276.8")}},
        {"CH1 25.34", hi, "01 03 04 00 00 09 E6 7D E9", Expect::Decoded, {T(Field::PT_T1, "25.34")}},
        {"CH1 -5.00", hi, "01 03 04 FF FF FE 0C BA 72", Expect::Decoded, {T(Field::PT_T1, "-5.00")}},
        {"CH1 hundredths error", hi, "01 03 04 FF FF B0 00 8F D7", Expect::Decoded, {T(Field::PT_T1, "错误")}},
        {"CH1 0.05", hi, WithCrc("01 03 04 00 00 00 05"), Expect::Decoded, {T(Field::PT_T1, "0.05")}},
        {"CH2", Sent(B::Command43, false), "01 03 02 00 FD 79 C5", Expect::Decoded, {T(Field::PT_T2, "25.3")}},
        {"CH3", Sent(B::Command2, true), "01 03 04 00 00 09 E6 7D E9", Expect::Decoded,
         {T(Field::PT_T3, "25.34")}},
        {"CH4", Sent(B::Command3, false), "01 03 02 FF FB B8 37", Expect::Decoded, {T(Field::PT_T4, "-0.5")}},
        {"all four tenths", Sent(B::Command45, false), all_tenths, Expect::Decoded,
         {T(Field::PT_T1, "25.3"), T(Field::PT_T2, "-0.5"), T(Field::PT_T3, "错误"), T(Field::PT_T4, "30.0")}},
        {"all four hundredths", Sent(B::Command45, true), all_hundredths, Expect::Decoded,
         {T(Field::PT_T1, "25.34"), T(Field::PT_T2, "-5.00"), T(Field::PT_T3, "错误"), T(Field::PT_T4, "30.00")}},
        // Relay limits: no error marker.
        {"upper limit -204.8", Sent(B::Command50, false), "01 03 02 F8 00 FB 84", Expect::Decoded,
         {T(Field::ADCOUT1_H, "-204.8")}},
        {"lower limit 25.3", Sent(B::Command52, false), "01 03 02 00 FD 79 C5", Expect::Decoded,
         {T(Field::ADCOUT1_L, "25.3")}},
        // Offsets.
        {"offset 1.5", Sent(B::Command11, false), "01 03 02 00 0F F8 40", Expect::Decoded,
         {T(Field::TM_User_revise, "1.5")}},
        {"offset 1", Sent(B::Command11, false), "01 03 02 00 0A 38 43", Expect::Decoded,
         {T(Field::TM_User_revise, "1")}},
        {"offset -0.3", Sent(B::Command11, false), "01 03 02 FF FD 38 35", Expect::Decoded,
         {T(Field::TM_User_revise, "-0.3")}},
        {"offset 0", Sent(B::Command11, false), WithCrc("01 03 02 00 00"), Expect::Decoded,
         {T(Field::TM_User_revise, "0")}},
        {"offset -1", Sent(B::Command11, false), WithCrc("01 03 02 FF F6"), Expect::Decoded,
         {T(Field::TM_User_revise, "-1")}},
        // Whole numbers.
        {"random number 4660", Sent(B::Command29, false), "01 03 02 12 34 B5 33", Expect::Decoded,
         {T(Field::random_ID, "4660")}},
        {"random number 65535", Sent(B::Command29, false), WithCrc("01 03 02 FF FF"), Expect::Decoded,
         {T(Field::random_ID, "65535")}},
        {"station address: low byte of 258", Sent(B::Command20, false), "01 03 02 01 02 38 15", Expect::Decoded,
         {T(Field::fhGPRSaddr, "2")}},
        // List positions: byte 4, passed on whether or not the list has it.
        {"input type PT1000", Sent(B::Command30, false), "01 03 02 01 01 78 14", Expect::Decoded,
         {P(Field::IN_Type, 1)}},
        {"input type 5 (beyond the list)", Sent(B::Command30, false), "01 03 02 00 05 78 47", Expect::Decoded,
         {P(Field::IN_Type, 5)}},
        {"bt 8 (the list's guard makes it 5)", Sent(B::Command7, false), "01 03 02 00 08 B9 82",
         Expect::Decoded, {P(Field::bt, 8)}},
        {"stop bits", Sent(B::Command65, false), WithCrc("01 03 02 00 02"), Expect::Decoded,
         {P(Field::usart_stop, 2)}},
        {"parity from the low byte", Sent(B::Command55, false), WithCrc("01 03 02 01 01"), Expect::Decoded,
         {P(Field::usart_PS, 1)}},
        {"relay mode", Sent(B::Command9, false), WithCrc("01 03 02 00 01"), Expect::Decoded,
         {P(Field::relay_mode, 1)}},
        {"relay source", Sent(B::Command46, false), WithCrc("01 03 02 00 04"), Expect::Decoded,
         {P(Field::DACOUT_Type1, 4)}},
        // The station address is not examined.
        {"answer from station 0x05", lo, WithCrc("05 03 02 00 FD"), Expect::Decoded, {T(Field::PT_T1, "25.3")}},
        // Code 0: an echo is only logged.
        {"write echo under code 0", after_write, "01 06 00 1F 00 05 78 0F", Expect::LoggedOnly, {}},
        {"read answer under code 0", after_write, "01 03 02 00 FD 79 C5", Expect::LoggedOnly, {}},
        // Blocks that are no answer to the pending read: logged, no field.
        {"exception answer", lo, "01 83 02 C0 F1", Expect::LoggedOnly, {}},
        {"exception answer, offset read", Sent(B::Command11, false), "01 83 02 C0 F1", Expect::LoggedOnly, {}},
        {"write echo under a read code", lo, "01 06 00 1F 00 05 78 0F", Expect::LoggedOnly, {}},
        {"short: one register for all four", Sent(B::Command45, false), "01 03 02 00 FD 79 C5",
         Expect::LoggedOnly, {}},
        {"long: two registers for one", lo, "01 03 04 00 00 09 E6 7D E9", Expect::LoggedOnly, {}},
        {"byte count 2, three data bytes", lo, WithCrc("01 03 02 00 FD 00"), Expect::LoggedOnly, {}},
        {"byte count 4, two data bytes", hi, WithCrc("01 03 04 00 FD"), Expect::LoggedOnly, {}},
        // Length and register count fit the read; only the byte count does not.
        {"byte count 4 in a one-register answer", lo, WithCrc("01 03 04 00 FD"), Expect::LoggedOnly, {}},
        {"byte count 2 in a two-register answer", hi, WithCrc("01 03 02 00 00 09 E6"), Expect::LoggedOnly, {}},
        {"byte count only", lo, WithCrc("01 03 02"), Expect::LoggedOnly, {}},
        // A stray 00 after this frame happens to leave a valid CRC (the last two
        // bytes, C5 00, are the CRC of the six before): the length test stops it.
        {"stray 00 after a frame, CRC still valid", lo, "01 03 02 00 FD 79 C5 00", Expect::LoggedOnly, {}},
        {"function 04 with the right count", lo, WithCrc("01 04 02 00 FD"), Expect::LoggedOnly, {}},
        // Resolution changed in flight: the answer is read as the request was sent.
        {"tenths read, hundredths ticked since", lo, "01 03 02 00 FD 79 C5", Expect::Decoded,
         {T(Field::PT_T1, "25.3")}},
        {"hundredths read, unticked since", hi, "01 03 04 00 00 09 E6 7D E9", Expect::Decoded,
         {T(Field::PT_T1, "25.34")}},
        {"tenths answer to a hundredths read", hi, "01 03 02 00 FD 79 C5", Expect::LoggedOnly, {}},
        {"all four tenths answer to a hundredths read", Sent(B::Command45, true), all_tenths, Expect::LoggedOnly,
         {}},
        // Dropped: nothing logged, ReplyReceived untouched.
        {"two frames in one block", lo, "01 03 02 00 FD 79 C5 01 03 02 FF FB B8 37", Expect::Dropped, {}},
        {"stray byte before a frame", lo, "00 01 03 02 00 FD 79 C5", Expect::Dropped, {}},
        {"last byte changed", lo, "01 03 02 00 FD 79 C6", Expect::Dropped, {}},
        {"nothing collected", lo, "", Expect::Dropped, {}},
        {"one byte", lo, "01", Expect::Dropped, {}},
        {"two bytes", lo, "01 03", Expect::Dropped, {}},
        {"scan: nothing at all", scan, "01 03 02 00 FD 79 C5", Expect::Dropped, {}},
        // The locale's decimal separator.
        {"comma: 25,3", lo, "01 03 02 00 FD 79 C5", Expect::Decoded, {T(Field::PT_T1, "25,3")}, ","},
        {"comma: -5,00", hi, "01 03 04 FF FF FE 0C BA 72", Expect::Decoded, {T(Field::PT_T1, "-5,00")}, ","},
        {"comma: offset 1,5", Sent(B::Command11, false), "01 03 02 00 0F F8 40", Expect::Decoded,
         {T(Field::TM_User_revise, "1,5")}, ","},
        {"comma: offset 1", Sent(B::Command11, false), "01 03 02 00 0A 38 43", Expect::Decoded,
         {T(Field::TM_User_revise, "1")}, ","},
        {"comma: limit -204,8", Sent(B::Command50, false), "01 03 02 F8 00 FB 84", Expect::Decoded,
         {T(Field::ADCOUT1_H, "-204,8")}, ","},
    };
}

TEST(DecodeReply, EveryBlockOfTheTable) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Fresh for each row, so no value assembled for one block can reach the next.
        Scratch scratch;
        const td::ByteFrame block = Bytes(c.block);
        const DecodeResult r = DecodeReply(block, c.pending, scratch, c.sep);
        // LoggedOnly rows must pass the CRC test as well; this separates a damaged block from an
        // intact one that does not answer the pending read.
        EXPECT_EQ(r.passed_crc, c.expect != Expect::Dropped);
        if (c.expect == Expect::Dropped) {
            EXPECT_TRUE(r.log_entry.empty());
        } else {
            EXPECT_EQ(r.log_entry, "接收: \r\n" + c.block);
        }
        // Checked for all three outcomes: rows without a decoded field carry an empty list, so a
        // stray update fails them. The order of the updates counts too, as in the rows that read
        // four channels.
        EXPECT_EQ(r.updates, c.updates);
    }
}

// One Scratch goes through all the calls here on purpose. Each expectation builds on the calls
// before it, so the steps cannot be reordered or split into separate tests.
TEST(DecodeReply, ScratchValuesHoldTheLastAssemblyAndSurviveUndecodedBlocks) {
    Scratch s;
    DecodeReply(Bytes("01 03 02 12 34 B5 33"), Sent(ReadButton::Command29, false), s, ".");
    // The number in the answer is 0x1234 (4660), yet Scratch32 is expected to hold just the high
    // byte.
    EXPECT_EQ(s.Scratch32, 0x12);
    DecodeReply(Bytes("01 03 02 FF FB B8 37"), Sent(ReadButton::Command41, false), s, ".");
    // A tenths read assembles in Scratch16 (FF FB is -5) and must leave the 0x12 in Scratch32
    // alone.
    EXPECT_EQ(s.Scratch16, -5);
    EXPECT_EQ(s.Scratch32, 0x12);
    DecodeReply(Bytes("01 03 04 FF FF B0 00 8F D7"), Sent(ReadButton::Command41, true), s, ".");
    // The marker is stored as a number even though the field shows the error text.
    EXPECT_EQ(s.Scratch32, -20480);
    // A block that answers nothing, or is dropped, leaves both as they were.
    DecodeReply(Bytes("01 83 02 C0 F1"), Sent(ReadButton::Command11, false), s, ".");
    // This frame differs from a good one only in its last byte, C6 for C5, so the CRC test stops
    // it; the exception answer above passes that test and is turned away later.
    DecodeReply(Bytes("01 03 02 00 FD 79 C6"), Sent(ReadButton::Command11, false), s, ".");
    EXPECT_EQ(s.Scratch32, -20480);
    EXPECT_EQ(s.Scratch16, -5);
    // A complete answer overwrites every byte of what it assembles.
    DecodeReply(Bytes("01 03 04 00 00 09 E6 7D E9"), Sent(ReadButton::Command41, true), s, ".");
    // The value before was -20480, with FF in both upper bytes. Had either survived, the result
    // could not be 2534.
    EXPECT_EQ(s.Scratch32, 2534);
}

TEST(DecodeReply, AGivenPendingReadThatDoesNotFitItsCodeDecodesNothing) {
    // A caller's inconsistent pending read (all four, one register asked)
    // must not make the decoder read past the block, nor take a block that
    // fits the code but not the one register asked.
    const PendingRead odd{kCodeTempAll, 1, false};
    // The first block carries one register, which fits the count asked but not the code; the
    // second carries four, which fits the code but not the count. Both have to be refused.
    for (const char* block : {"01 03 02 00 FD 79 C5", "01 03 08 00 FD FF FB F8 00 01 2C 79 EE"}) {
        SCOPED_TRACE(block);
        Scratch s;
        const DecodeResult r = DecodeReply(Bytes(block), odd, s, ".");
        // The CRC is right in both blocks, so the empty update list can only come from the
        // mismatch with the pending read.
        EXPECT_TRUE(r.passed_crc);
        EXPECT_TRUE(r.updates.empty());
    }
}

TEST(NumberTexts, PatternsAndOffsetText) {
    // Each row runs one integer through three formats. For -5 the sign must survive a whole part
    // of 0 (-0.5), and hundredths need a padding zero (-0.05). The offset text is the tenths text
    // without a zero decimal: 10 gives 1, -500 gives -50, but 15 stays 1.5. The last row is the
    // smallest 32-bit value, written as a subtraction because 2147483648 does not fit an int; its
    // positive counterpart does not fit either, so a formatter that negates in 32 bits would fail
    // here.
    const struct { std::int32_t v; const char* tenths; const char* hundredths; const char* offset; } cases[] = {
        {253, "25.3", "2.53", "25.3"},   {-5, "-0.5", "-0.05", "-0.5"},  {0, "0.0", "0.00", "0"},
        {-32768, "-3276.8", "-327.68", "-3276.8"}, {2534, "253.4", "25.34", "253.4"},
        {-500, "-50.0", "-5.00", "-50"}, {15, "1.5", "0.15", "1.5"},     {10, "1.0", "0.10", "1"},
        {-3, "-0.3", "-0.03", "-0.3"},   {5, "0.5", "0.05", "0.5"},
        {-2147483647 - 1, "-214748364.8", "-21474836.48", "-214748364.8"},
    };
    for (const auto& c : cases) {
        // The value is streamed into the message because the rows have no names; without it a
        // failure would not tell which row it came from.
        EXPECT_EQ(TenthsText(c.v, "."), c.tenths) << c.v;
        EXPECT_EQ(HundredthsText(c.v, "."), c.hundredths) << c.v;
        EXPECT_EQ(OffsetText(c.v, "."), c.offset) << c.v;
    }
}

}  // namespace
}  // namespace td::commands
