/*
 * Checks the tables of port settings that InitPortTables fills and the baud rate lookup that
 * searches them. The tables are one set for the whole test process, so each test first calls
 * InitPortTables or builds a cComm, and may find them filled by an earlier test. Tests that
 * overwrite an entry put the saved text back, because the tables are not filled a second time and
 * later tests would read the changed entry.
 */
#include "serial/global.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "serial/ccomm.h"
#include "tests/support/recording_sio.h"
#include "tests/support/virtual_clock.h"

namespace {

// Holds copies of the texts and codes, so a later change to the tables does not reach a snapshot
// already taken.
struct Snapshot {
    std::vector<std::string> texts;
    std::vector<int> codes;
    bool operator==(const Snapshot&) const = default;
};

// The tables are appended in a fixed order, so two equal snapshots mean equal tables, entry by
// entry.
Snapshot takeSnapshot() {
    Snapshot s;
    for (const auto& t : Global::BaudTexts) s.texts.push_back(t);
    for (const auto& t : Global::ParityTexts) s.texts.push_back(t);
    for (const auto& t : Global::DataBitsTexts) s.texts.push_back(t);
    for (const auto& t : Global::StopBitsTexts) s.texts.push_back(t);
    for (auto c : Global::BaudCodes) s.codes.push_back(c);
    for (auto c : Global::ParityCodes) s.codes.push_back(c);
    for (auto c : Global::DataBitsCodes) s.codes.push_back(c);
    for (auto c : Global::StopBitsCodes) s.codes.push_back(c);
    return s;
}

TEST(PortTables, HoldTheLibraryCodes) {
    Global::InitPortTables();
    ASSERT_TRUE(Global::TablesFilled);
    const std::array<const char*, 20> baud = {"50",    "75",    "110",   "134",    "150",
                                              "300",   "600",   "1200",  "1800",   "2400",
                                              "4800",  "7200",  "9600",  "19200",  "38400",
                                              "57600", "115200", "230400", "460800", "921600"};
    // A baud code is the index of its text: "9600" stands at 12 and has code 12. The parity codes
    // below do not follow their index.
    for (int i = 0; i < Global::kBaudCount; ++i) {
        EXPECT_EQ(Global::BaudTexts[i], baud[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(Global::BaudCodes[i], i) << i;
    }
    const std::array<const char*, 5> parity = {"None", "Even", "Odd", "Mark", "Space"};
    const std::array<int, 5> parityCodes = {0, 24, 8, 40, 56};
    for (int i = 0; i < Global::kParityCount; ++i) {
        EXPECT_EQ(Global::ParityTexts[i], parity[static_cast<std::size_t>(i)]);
        EXPECT_EQ(Global::ParityCodes[i], parityCodes[static_cast<std::size_t>(i)]);
    }
    const std::array<const char*, 4> dataBits = {"5", "6", "7", "8"};
    for (int i = 0; i < Global::kDataBitsCount; ++i) {
        EXPECT_EQ(Global::DataBitsTexts[i], dataBits[static_cast<std::size_t>(i)]);
        EXPECT_EQ(Global::DataBitsCodes[i], i);
    }
    EXPECT_EQ(Global::StopBitsTexts[0], "1");
    EXPECT_EQ(Global::StopBitsTexts[1], "2");
    EXPECT_EQ(Global::StopBitsCodes[0], 0);
    EXPECT_EQ(Global::StopBitsCodes[1], 4);
}

// The three groups use separate bits: data bits 0 to 3, stop bits 4, parity multiples of 8. Eight
// data bits, even parity and two stop bits give 3 | 24 | 4 = 31.
TEST(PortTables, LineModesCombineByOr) {
    Global::InitPortTables();
    const int eight = Global::DataBitsCodes[3];
    EXPECT_EQ(eight | Global::ParityCodes[0] | Global::StopBitsCodes[0], 3);
    EXPECT_EQ(eight | Global::ParityCodes[1] | Global::StopBitsCodes[1], 31);
    EXPECT_EQ(eight | Global::ParityCodes[2], 11);
}

TEST(PortTables, LaterCallsChangeNothing) {
    Global::InitPortTables();
    const Snapshot first = takeSnapshot();
    Global::InitPortTables();
    EXPECT_EQ(takeSnapshot(), first);

    // A later call returns at once: it does not fill the tables again.
    const std::string saved = Global::BaudTexts[12];
    // Equal snapshots cannot tell an early return from a second filling with the same values. A
    // changed entry can, since a refill would overwrite it.
    Global::BaudTexts[12] = "marker";
    Global::InitPortTables();
    EXPECT_EQ(Global::BaudTexts[12], "marker");
    Global::BaudTexts[12] = saved;
}

// Objects are built and destroyed in turn: the end of one must not clear the tables that the
// others still use.
TEST(PortTables, SeveralSerialObjectsShareOneFilling) {
    tdtest::RecordingSio sio;
    tdtest::VirtualClock clock;
    auto a = std::make_unique<cComm>(sio, clock);
    const Snapshot first = takeSnapshot();
    auto b = std::make_unique<cComm>(sio, clock);
    a.reset();
    auto c = std::make_unique<cComm>(sio, clock);
    EXPECT_TRUE(Global::TablesFilled);
    EXPECT_EQ(takeSnapshot(), first);
    EXPECT_EQ(Global::LookupBaudCode(9600), 12);
}

struct LookupCase {
    std::int32_t rate;
    std::int32_t code;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.rate << " bit/s"; }

class LookupBaudCodeTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupBaudCodeTest, GivesTheCodeOrMinusOne) {
    Global::InitPortTables();
    EXPECT_EQ(Global::LookupBaudCode(GetParam().rate), GetParam().code);
}

// Code 0 is a hit, for 50 bit/s, so a caller has to test for -1 and not for zero. Rates missing
// from the table, zero and negative numbers give -1.
INSTANTIATE_TEST_SUITE_P(Rates, LookupBaudCodeTest,
                         ::testing::Values(LookupCase{9600, 12}, LookupCase{50, 0}, LookupCase{134, 3},
                                           LookupCase{921600, 19}, LookupCase{7200, 11},
                                           LookupCase{57600, 15}, LookupCase{43000, -1},
                                           LookupCase{56000, -1}, LookupCase{0, -1},
                                           LookupCase{-1, -1}, LookupCase{-9600, -1},
                                           LookupCase{14400, -1}, LookupCase{INT_MAX, -1},
                                           LookupCase{INT_MIN, -1}));

// Entry 5 normally reads "300". Once it is overwritten, 14400 finds code 5 and 300 finds nothing,
// so the lookup keeps no copy or index of its own that could go stale.
TEST(LookupBaudCode, ComparesTheTextsAtEveryCall) {
    Global::InitPortTables();
    const std::string saved = Global::BaudTexts[5];
    Global::BaudTexts[5] = "14400";
    EXPECT_EQ(Global::LookupBaudCode(14400), 5);
    EXPECT_EQ(Global::LookupBaudCode(300), -1);
    Global::BaudTexts[5] = saved;
    EXPECT_EQ(Global::LookupBaudCode(300), 5);
}

}  // namespace
