// The scan end to end in real time: cAutoComm, cComm and the POSIX serial
// layer find the simulated module on a pty linked as COM3.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "modbus/cautocomm.h"
#include "modbus/module1.h"
#include "platform/sio_posix.h"
#include "platform/ticks.h"
#include "serial/ccomm.h"
#include "tests/sim/zt48_sim.h"
#include "tests/support/pty.h"
#include "tests/support/real_timers.h"

namespace {

using td::ByteFrame;

// Read request, function 3, for five registers from address 0, sent to station 0; the module, set
// up as station 1, still answers and puts 0x01 in its reply.
const ByteFrame kProbe{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};

struct Found {
    bool allOK = false;
    int answers = 0;
    std::int32_t port = 0;
    std::int32_t rate = 0;
    ByteFrame data;
    std::vector<std::int32_t> timedOutRates;  // EndDetect false on COM3
    bool endOK = false;
};

// Runs one scan against a module at moduleBaud. If the scan does not finish in time, allOK stays
// false, so callers assert it before reading the rest.
Found scanFor(int moduleBaud) {
    tdtest::PortDir dir;  // COM1 and COM2 are absent
    tdsim::Zt48Simulator::Options options;
    options.baud = moduleBaud;
    options.station = 1;
    tdsim::Zt48Simulator sim(dir.path(), 3, options);
    sim.start();

    tdtest::TempFolder locks;
    td::PosixSio sio(locks.path());
    tdtest::RealLoop loop;
    tdtest::RealTimer poll(loop);
    tdtest::RealTimer clock(loop);
    cComm comm(sio, td::systemTicks());
    comm.InitObject(poll);
    // Held by pointer so that the AllOK handler can destroy it; declared after comm and the
    // timers, so on a time-out it still goes before them.
    auto scanner = std::make_unique<cAutoComm>(loop);

    Found f;
    auto r = scanner->RecvData.bind([&](ByteFrame& data, bool& isContinue) {
        ++f.answers;
        f.port = scanner->ComPort();
        f.rate = scanner->Baudrate();
        f.data = data;
        // Ends the scan at this answer; true would go on to the next rate.
        isContinue = false;
    });
    auto e = scanner->EndDetect.bind([&](std::int32_t port, std::int32_t rate, bool ok) {
        // Without the port test, the failed opens of COM1 and COM2 would each add a 300 to the
        // list.
        if (port == 3 && !ok) f.timedOutRates.push_back(rate);
        // RecvData has already filled in port and rate by the time a successful EndDetect comes.
        if (ok) f.endOK = port == f.port && rate == f.rate;
    });
    auto a = scanner->AllOK.bind([&] {
        f.allOK = true;
        scanner.reset();  // as the console does
    });
    scanner->InitComm(&comm, &clock, kProbe);
    scanner->StartAutoDetect();
    loop.runUntil([&] { return f.allOK; }, std::chrono::seconds(30));
    // comm outlives the scanner, so this shows that the scan itself closed the port.
    EXPECT_FALSE(comm.PortOpen());
    sim.stop();
    return f;
}

TEST(ScannerOnPty, FindsTheModuleOnCom3At9600) {
    const Found f = scanFor(9600);
    ASSERT_TRUE(f.allOK);
    EXPECT_EQ(f.answers, 1);
    EXPECT_EQ(f.port, 3);
    EXPECT_EQ(f.rate, 9600);
    EXPECT_TRUE(f.endOK);
    // 9600 is absent because it was answered, and nothing follows because the scan stopped there.
    EXPECT_EQ(f.timedOutRates, (std::vector<std::int32_t>{300, 600, 1200, 2400, 4800}));
    // Five registers from station 1: 01 03 0A, ten data bytes, CRC.
    ASSERT_EQ(f.data.size(), 15u);
    EXPECT_EQ(f.data[0], 0x01);
    EXPECT_EQ(f.data[1], 0x03);
    EXPECT_EQ(f.data[2], 0x0A);
    EXPECT_TRUE(Module1::CheckCRC(f.data, 15));
}

TEST(ScannerOnPty, FindsTheModuleAt57600PastTheRefused56000) {
    const Found f = scanFor(57600);
    ASSERT_TRUE(f.allOK);
    EXPECT_EQ(f.answers, 1);
    EXPECT_EQ(f.port, 3);
    EXPECT_EQ(f.rate, 57600);
    EXPECT_TRUE(f.endOK);
    // The refused 56000 also ends with false, yet the scan stays on COM3 and goes on to 57600.
    EXPECT_EQ(f.timedOutRates,
              (std::vector<std::int32_t>{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000}));
    EXPECT_TRUE(Module1::CheckCRC(f.data, static_cast<std::int16_t>(f.data.size())));
}

}  // namespace
