// The frame codec: CRC-16/MODBUS, CRC test, hex frame text both ways and the
// number list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modbus/cautocomm.h"
#include "modbus/module1.h"
#include "tests/support/with_crc.h"
#include "tests/support/virtual_clock.h"

namespace {

using td::ByteFrame;

using tdtest::withCrc;

// The CRC goes on the wire low byte first: the value 0x1884 ends the frame as 84 18.
TEST(GetCRC, ProbeFrameEndsIn8418) {
    EXPECT_EQ(withCrc("00 03 00 00 00 05"), (ByteFrame{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18}));
}

TEST(GetCRC, ReplyFrameGives4453AndUpperCaseText) {
    const ByteFrame f = withCrc("01 03 02 a8 00 02");
    EXPECT_EQ(f[6], 0x44);
    EXPECT_EQ(f[7], 0x53);
    EXPECT_EQ(Module1::GetHEXString(f), "01 03 02 A8 00 02 44 53");
}

TEST(GetCRC, CatalogueCheckValue) {
    const std::string text = "123456789";
    const ByteFrame f(text.begin(), text.end());
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    Module1::GetCRC(f, 9, lo, hi);
    // lo and hi are joined as a 16-bit number here, so this also fixes which output is which: lo
    // is 0x37 and hi is 0x4B.
    EXPECT_EQ((hi << 8) | lo, 0x4B37);
}

TEST(GetCRC, CoversOnlyTheFirstNumsBytes) {
    const ByteFrame probe{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0xEE, 0xEE, 0xEE};
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    // The three EE bytes lie beyond the count of 6. Including them would change the result, which
    // has to equal that of the bare probe.
    Module1::GetCRC(probe, 6, lo, hi);
    EXPECT_EQ(lo, 0x84);
    EXPECT_EQ(hi, 0x18);
}

// A count of 0 or below covers nothing, even though the frame holds two bytes. The outputs start
// as 0, so reading FF FF shows that they were written.
TEST(GetCRC, NoBytesGivesTheStartValue) {
    for (std::int16_t nums : {std::int16_t{0}, std::int16_t{-1}}) {
        std::uint8_t lo = 0;
        std::uint8_t hi = 0;
        Module1::GetCRC(ByteFrame{0x12, 0x34}, nums, lo, hi);
        EXPECT_EQ(lo, 0xFF) << nums;
        EXPECT_EQ(hi, 0xFF) << nums;
    }
}

TEST(GetCRC, OutputsMayBeBytesOfTheFrameItself) {
    // crcL aliases byte 0 and crcH byte 1 of the bytes it covers.
    ByteFrame f{0x00, 0x03, 0x00, 0x00, 0x00, 0x05};
    // The CRC has to be complete before either output is stored. Storing a start value of FF in
    // f[0] first, for example, would alter a byte still to be read.
    Module1::GetCRC(f, 6, f[0], f[1]);
    EXPECT_EQ(f[0], 0x84);
    EXPECT_EQ(f[1], 0x18);
}

TEST(CheckCRC, TrueOnTheProbeFalseWithAnyByteChanged) {
    const ByteFrame probe = withCrc("00 03 00 00 00 05");
    ASSERT_TRUE(Module1::CheckCRC(probe, 8));
    // Flips the lowest bit of each byte in turn, the two CRC bytes included; a CRC detects every
    // single-bit error.
    for (std::size_t i = 0; i < probe.size(); ++i) {
        ByteFrame bad = probe;
        bad[i] ^= 0x01;
        EXPECT_FALSE(Module1::CheckCRC(bad, 8)) << "byte " << i;
    }
}

TEST(CheckCRC, FalseBelowThreeBytes) {
    // FF FF is the CRC of no bytes: still not a frame.
    EXPECT_FALSE(Module1::CheckCRC(ByteFrame{0xFF, 0xFF}, 2));
    // The count decides, not the size of the frame: this one holds eight good bytes but is offered
    // as two.
    EXPECT_FALSE(Module1::CheckCRC(withCrc("00 03 00 00 00 05"), 2));
    EXPECT_FALSE(Module1::CheckCRC(ByteFrame{}, 0));
}

TEST(CheckCRC, LooksAtTheFirstNumsBytesOnly) {
    ByteFrame f = withCrc("00 03 00 00 00 05");
    f.push_back(0x99);  // trailing noise beyond Nums
    EXPECT_TRUE(Module1::CheckCRC(f, 8));
    // With a count of 9 the last two bytes, 18 99, are taken as the CRC of the seven before them,
    // so the noise byte spoils the test.
    EXPECT_FALSE(Module1::CheckCRC(f, 9));
    EXPECT_FALSE(Module1::CheckCRC(f, 10));  // more than the frame holds
}

// One table for both directions. bytes set and text set: the frame writes as
// that text and the text reads as that frame. text only with nullopt bytes:
// reading fails. A text that reads but writes differently has roundTrip false.
struct HexCase {
    const char* name;
    std::string text;
    std::optional<ByteFrame> bytes;
    // Looked at only when bytes is set; the rows that fail to read carry false as a filler.
    bool roundTrip;
};

// The limit is on the value, not on the number of digits: "0A8" reads as 168, while "100" would be
// 256 and fails. Blanks around the whole text are dropped, but a double blank inside leaves an
// empty item, which is an error.
const HexCase kHexCases[] = {
    {"single byte", "0A", ByteFrame{10}, true},
    {"lowest and highest", "00 FF", ByteFrame{0, 255}, true},
    {"empty frame", "", std::nullopt, false},  // writes as "", reading "" fails
    {"probe", "00 03 00 00 00 05", ByteFrame{0, 3, 0, 0, 0, 5}, true},
    {"outer blanks trimmed", "  00 03  ", ByteFrame{0, 3}, false},
    {"lower case", "a8", ByteFrame{168}, false},
    {"upper case", "A8", ByteFrame{168}, true},
    {"one digit", "5", ByteFrame{5}, false},
    {"leading zero", "0A8", ByteFrame{168}, false},
    {"double blank", "00  03", std::nullopt, false},
    {"above a byte", "100", std::nullopt, false},
    {"not hex", "zz", std::nullopt, false},
    {"only blanks", "   ", std::nullopt, false},
    {"sign", "-1", std::nullopt, false},
    {"plus sign", "+5", std::nullopt, false},
    {"0x prefix", "0x10", std::nullopt, false},
    {"tab inside", "00\t03", std::nullopt, false},
    {"stray comma", "00 03 ,", std::nullopt, false},
};

TEST(HexText, Table) {
    for (const HexCase& c : kHexCases) {
        SCOPED_TRACE(c.name);
        if (c.bytes) {
            EXPECT_EQ(Module1::GetByteArrForHexString(c.text, " "), *c.bytes);
            if (c.roundTrip) {
                EXPECT_EQ(Module1::GetHEXString(*c.bytes), c.text);
            }
        } else {
            EXPECT_THROW(Module1::GetByteArrForHexString(c.text, " "), Module1::ConversionError);
        }
    }
    // Writing an empty frame is checked apart from the table, because its row has no bytes and so
    // only tests that reading "" throws.
    EXPECT_EQ(Module1::GetHEXString(ByteFrame{}), "");
}

TEST(HexText, OtherDelimiters) {
    EXPECT_EQ(Module1::GetByteArrForHexString("01,03,FF", ","), (ByteFrame{1, 3, 255}));
    // The delimiter is a whole string, so "--" separates two items and leaves no empty one between
    // them.
    EXPECT_EQ(Module1::GetByteArrForHexString("01--03", "--"), (ByteFrame{1, 3}));
    EXPECT_THROW(Module1::GetByteArrForHexString("01,,03", ","), Module1::ConversionError);
    // Without a comma the text is one single item, "01 03", and the blank inside it is not a hex
    // digit.
    EXPECT_THROW(Module1::GetByteArrForHexString("01 03", ","), Module1::ConversionError);
}

TEST(InitArrLong, RateList) {
    const auto list = Module1::initArr_Long("300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200");
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list[0], 300);
    EXPECT_EQ(list[8], 56000);
    EXPECT_EQ(list[9], 57600);
    EXPECT_EQ(list[10], 115200);
    EXPECT_EQ(std::count(list.begin(), list.end(), 43000), 0);
}

TEST(InitArrLong, WholeNumbersAcross32Bits) {
    EXPECT_EQ(Module1::initArr_Long("7"), (std::vector<std::int32_t>{7}));
    // Leading zeros do not switch to octal: "007" is decimal 7.
    EXPECT_EQ(Module1::initArr_Long("-5,0,007"), (std::vector<std::int32_t>{-5, 0, 7}));
    // The lowest value is written as -2147483647 - 1 because the literal 2147483648 does not fit a
    // 32-bit int before the minus is applied.
    EXPECT_EQ(Module1::initArr_Long("2147483647,-2147483648"),
              (std::vector<std::int32_t>{2147483647, -2147483647 - 1}));
}

TEST(InitArrLong, Failures) {
    // Empty text is an error, not an empty list, and so is an empty item at any place. Unlike the
    // hex reader, this one does not trim blanks: " 300" fails. The two values ending in 48 and 49
    // lie one step outside the 32-bit range.
    for (const char* text : {"", ",", "300,,600", "300,", "12a", "1.5", "0x10", " 300", "+3", "-",
                             "2147483648", "-2147483649", "99999999999999999999"}) {
        EXPECT_THROW(Module1::initArr_Long(text), Module1::ConversionError) << '"' << text << '"';
    }
}

TEST(ScannerCodec, PublicMethodsMatchModule1) {
    tdtest::VirtualClock clock;
    cAutoComm ac(clock);
    const ByteFrame probe = ac.GetByteArrForHexString("00 03 00 00 00 05", " ");
    ByteFrame framed = probe;
    // Makes room for the CRC before references to bytes 6 and 7 are handed out, since a later
    // resize could move the storage. The count of 6 keeps those two bytes out of the sum.
    framed.resize(8);
    ac.GetCRC(framed, 6, framed[6], framed[7]);
    EXPECT_EQ(framed, withCrc("00 03 00 00 00 05"));
    EXPECT_TRUE(ac.CheckCRC(framed, 8));
    EXPECT_EQ(ac.GetHEXString(framed), "00 03 00 00 00 05 84 18");
    // The failure has to arrive as Module1's own exception type, so callers can catch the same one
    // for either route.
    EXPECT_THROW(ac.GetByteArrForHexString("100", " "), Module1::ConversionError);
}

}  // namespace
