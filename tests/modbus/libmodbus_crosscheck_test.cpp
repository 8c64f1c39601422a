// Our codec against libmodbus, an implementation that is not ours: libmodbus
// as RTU master on one side of a pty, the codec on the other.
#include <gtest/gtest.h>
#include <modbus.h>

#include <cerrno>
#include <cstdint>
#include <future>
#include <memory>

#include "modbus/module1.h"
#include "tests/support/with_crc.h"
#include "tests/support/pty.h"

namespace {

using td::ByteFrame;

using tdtest::withCrc;

struct ModbusFree {
    void operator()(modbus_t* ctx) const {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};

class LibmodbusMaster : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.reset(modbus_new_rtu(pty.slavePath().c_str(), 9600, 'N', 8, 1));
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(modbus_set_slave(ctx.get(), 1), 0);
        ASSERT_EQ(modbus_set_response_timeout(ctx.get(), 2, 0), 0);
        ASSERT_EQ(modbus_connect(ctx.get()), 0);
    }

    // libmodbus reads five registers from 0 at station 1; the request it
    // writes is handed back, and reply is what the "slave" answers.
    struct Exchange {
        ByteFrame request;
        int result;
        int error;
        std::uint16_t regs[5];
    };
    Exchange readFive(const ByteFrame& reply) {
        Exchange ex{};
        modbus_t* c = ctx.get();
        auto call = std::async(std::launch::async, [c, &ex] {
            const int r = modbus_read_registers(c, 0, 5, ex.regs);
            ex.error = r < 0 ? errno : 0;
            return r;
        });
        ex.request = pty.readPeer(8, 2000);
        pty.writePeer(reply);
        ex.result = call.get();
        return ex;
    }

    tdtest::PtyPair pty;
    std::unique_ptr<modbus_t, ModbusFree> ctx;
};

TEST_F(LibmodbusMaster, ItsRequestPassesCheckCrcAndEqualsOurs) {
    const Exchange ex = readFive(withCrc("01 03 0A 00 01 00 02 00 03 00 04 01 2C"));
    ASSERT_EQ(ex.request.size(), 8u);
    EXPECT_TRUE(Module1::CheckCRC(ex.request, 8));
    EXPECT_EQ(ex.request, withCrc("01 03 00 00 00 05"));
}

TEST_F(LibmodbusMaster, AcceptsOurReply) {
    const Exchange ex = readFive(withCrc("01 03 0A 00 01 00 02 00 03 00 04 01 2C"));
    ASSERT_EQ(ex.result, 5) << modbus_strerror(ex.error);
    EXPECT_EQ(ex.regs[0], 1);
    EXPECT_EQ(ex.regs[3], 4);
    EXPECT_EQ(ex.regs[4], 300);
}

TEST_F(LibmodbusMaster, RejectsOurReplyWithItsCrcSpoilt) {
    ByteFrame reply = withCrc("01 03 0A 00 01 00 02 00 03 00 04 01 2C");
    reply.back() ^= 0xFF;
    const Exchange ex = readFive(reply);
    EXPECT_EQ(ex.result, -1);
    EXPECT_EQ(ex.error, EMBBADCRC);
}

}  // namespace
