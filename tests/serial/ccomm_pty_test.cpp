// cComm end to end: the POSIX serial library on a pseudo-terminal, with the
// poll driven by the virtual clock.
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/sio_posix.h"
#include "serial/ccomm.h"
#include "tests/support/pty.h"
#include "tests/support/virtual_clock.h"

namespace {

// Waits (real time) until the console side of the port holds n unread bytes.
bool waitPending(td::PosixSio& sio, int port, int n) {
    // Waiting goes by the steady clock and leaves the virtual clock alone, so no poll can run and
    // take the bytes meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        int pending = 0;
        // FIONREAD counts the unread bytes without taking them, so the poll still finds them. A
        // failing ioctl, as on a port with no descriptor, is retried until the deadline and then
        // gives false.
        if (::ioctl(sio.fdOf(port), FIONREAD, &pending) == 0 && pending >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Opens port 5 at virtual time 0, so the polls fall at 50, 100, 150 and so on. Time moves only
// when a test advances the clock, while the bytes travel through the pseudo-terminal in real time;
// a test has to bring the two together itself.
class CommOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        comm.InitObject(timer);
        binding = comm.OnComm.bind([this] { onComm.push_back(clock.now()); });
        ASSERT_EQ(comm.OpenComm(5, 9600, 0, 0), 0);
        ASSERT_GE(sio.fdOf(5), 0);
    }

    // The order of the members matters. The port directory and the lock folder exist before the
    // library that uses them, and comm comes after sio, clock and timer. Destruction runs in
    // reverse, so comm, which closes its port when it goes, still finds the library and the timer
    // alive.
    tdtest::PortDir dir;
    tdtest::PtyPair& peer = dir.addPty(5);
    tdtest::TempFolder locks;
    td::PosixSio sio{locks.path()};
    tdtest::VirtualClock clock;
    tdtest::ManualTimer timer{clock};
    cComm comm{sio, clock};
    td::Connection binding;
    std::vector<std::uint64_t> onComm;
};

// The clock is not advanced here: SendData raises OnSend before it returns, and the frame goes out
// without help from a poll.
TEST_F(CommOnPty, SentFrameReachesThePeer) {
    td::ByteFrame frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC9};
    int sent = 0;
    auto b = comm.OnSend.bind([&](td::ByteFrame&) { ++sent; });
    comm.SendData(frame);
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(peer.readPeer(frame.size(), 2000), frame);
}

// The reply as the peer writes it: whole, halved, one byte per poll.
class ReplyOnPty : public CommOnPty, public ::testing::WithParamInterface<std::vector<td::ByteFrame>> {};

// With chunks read at 50 and 100, the polls at 150 and 200 see at most 100 ms of silence and the
// one at 250 is the first to see more, so OnComm comes 150 ms after the last receiving poll. A
// single chunk read at 50 gives 200.
TEST_P(ReplyOnPty, ArrivesWholeAfterOneOnComm) {
    td::ByteFrame whole;
    for (const auto& chunk : GetParam()) {
        whole.insert(whole.end(), chunk.begin(), chunk.end());
        peer.writePeer(chunk);
        // Without this wait the poll could run before the terminal has passed the chunk on, which
        // would shift the expected time. The size of this chunk alone is enough to wait for, since
        // the previous poll emptied the input.
        ASSERT_TRUE(waitPending(sio, 5, static_cast<int>(chunk.size())));
        clock.advance(50);  // one poll takes the chunk
        EXPECT_TRUE(onComm.empty());
    }
    const std::uint64_t lastReceiving = clock.now();
    // Runs well past the expected notice, so that a second one would show up in the list.
    clock.advance(500);
    EXPECT_EQ(onComm, (std::vector<std::uint64_t>{lastReceiving + 150}));
    EXPECT_EQ(comm.GetData(), whole);
}

INSTANTIATE_TEST_SUITE_P(
    Splits, ReplyOnPty,
    ::testing::Values(std::vector<td::ByteFrame>{{0x01, 0x03, 0x04, 0x00, 0xFA, 0x01, 0x2C, 0x7B, 0x8E}},
                      std::vector<td::ByteFrame>{{0x01, 0x03, 0x04, 0x00}, {0xFA, 0x01, 0x2C, 0x7B, 0x8E}},
                      std::vector<td::ByteFrame>{{0x01}, {0x03}, {0x02}, {0x00}, {0x11}, {0x79}, {0x88}}),
    [](const ::testing::TestParamInfo<std::vector<td::ByteFrame>>& info) {
        // Test names within a suite must be unique, so the splits need different chunk counts. A
        // further split into two chunks would clash with InChunks2.
        return "InChunks" + std::to_string(info.param.size());
    });

// The two bytes are read by the poll at 50 and the port is closed at that same time. The timer
// goes on after the close, so the burst ends at 200 as on an open port, and 0x77 never joins it.
TEST_F(CommOnPty, ClosedPortReadsNothingAndTheBurstStillEnds) {
    peer.writePeer({0x55, 0x66});
    ASSERT_TRUE(waitPending(sio, 5, 2));
    clock.advance(50);
    comm.CloseComm();
    EXPECT_FALSE(comm.PortOpen());
    peer.writePeer({0x77});  // nobody reads it now
    clock.advance(500);
    EXPECT_EQ(onComm, (std::vector<std::uint64_t>{200}));
    EXPECT_EQ(comm.GetData(), (td::ByteFrame{0x55, 0x66}));
}

TEST(CommPortList, ListsTheLinkedPortsThatOpen) {
    tdtest::PortDir dir;
    dir.addPty(3);
    dir.addPty(7);
    // Port 9 is linked to a path that does not exist, so its probe fails and it is left out of the
    // count and the list.
    dir.link(9, dir.path() + "/nothing-here");
    tdtest::TempFolder locks;
    td::PosixSio sio(locks.path());
    tdtest::VirtualClock clock;
    cComm comm(sio, clock);
    std::vector<std::int32_t> list;
    EXPECT_EQ(comm.GetComPortList(list), 2);
    // The list has a fixed length of 100: the ports found stand at the front and zeros follow, so
    // the return value tells how many entries count.
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list[0], 3);
    EXPECT_EQ(list[1], 7);
    EXPECT_EQ(list[2], 0);
    EXPECT_EQ(sio.fdOf(3), -1);  // every probe closed again
    EXPECT_EQ(sio.fdOf(7), -1);
}

// Another program has the port: its own descriptor of the device with input
// it has not read yet, and maybe the exclusive flag or a lock file. Listing
// the ports and an open that is refused leave all of it as it was; only an
// open that takes the port empties the input, at its first configuration.
TEST(CommWithAnotherHolder, ListingAndARefusedOpenLeaveTheHolderAsItWas) {
    enum class Hold { Plain, Exclusive, LiveLock, StaleLock };
    struct Case {
        const char* name;
        Hold hold;
        bool opens;
    };
    const Case cases[] = {
        {"holder without flag or lock", Hold::Plain, true},
        {"holder with TIOCEXCL", Hold::Exclusive, false},
        {"live lock file", Hold::LiveLock, false},
        {"stale lock file", Hold::StaleLock, true},
    };
    // A lock file counts by whether the process it names still runs: the live one makes the open
    // fail, the ended one lets it take the lock over.
    const tdtest::LiveProcess lockHolder;
    const pid_t ended = tdtest::EndedProcessId();
    const td::ByteFrame unread = {0x01, 0x03, 0x02, 0x00, 0xFA, 0x38, 0x0A, 0x11, 0x13, 0xFF};
    const int queued = static_cast<int>(unread.size());
    for (const Case& c : cases) {
        tdtest::PortDir dir;
        tdtest::PtyPair& holder = dir.addPty(4);
        tdtest::TempFolder locks;
        td::PosixSio sio(locks.path());
        tdtest::VirtualClock clock;
        tdtest::ManualTimer timer{clock};
        cComm comm(sio, clock);
        comm.InitObject(timer);
        const std::string lock = holder.lockFileName();
        // An ASSERT in this lambda leaves the lambda only, not the test. It is called twice per
        // case, so each branch must bear being repeated.
        const auto hold = [&] {
            switch (c.hold) {
            case Hold::Plain:
                break;
            case Hold::Exclusive:
                ASSERT_EQ(::ioctl(holder.slaveFd(), TIOCEXCL), 0);
                break;
            case Hold::LiveLock:
                locks.writeFile(lock, tdtest::HdbLockText(lockHolder.pid()));
                break;
            case Hold::StaleLock:
                locks.writeFile(lock, tdtest::HdbLockText(ended));
                break;
            }
        };
        hold();
        holder.writePeer(unread);
        // The input must have arrived before the listing starts, or the later counts would prove
        // nothing. A failure here ends the whole test, whereas the EXPECTs below let the remaining
        // cases run.
        ASSERT_TRUE(holder.waitQueued(queued, 1000)) << c.name;

        std::vector<std::int32_t> list;
        EXPECT_EQ(comm.GetComPortList(list), c.opens ? 1 : 0) << c.name;
        EXPECT_EQ(list.at(0), c.opens ? 4 : 0) << c.name;
        EXPECT_EQ(holder.queuedInput(), queued) << c.name << ": the listing took the input";

        hold();  // the listing's probe took a stale lock over and let it go
        const std::string lockBefore = locks.readFile(lock);
        EXPECT_EQ(comm.OpenComm(4, 9600, 0, 0), c.opens ? 0 : 1) << c.name;
        EXPECT_EQ(comm.PortOpen(), c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(locks.readFile(lock), tdtest::HdbLockText(::getpid())) << c.name;
            EXPECT_EQ(holder.queuedInput(), 0) << c.name << ": the configured port kept old input";
            comm.CloseComm();
            EXPECT_FALSE(locks.has(lock)) << c.name;
        } else {
            EXPECT_EQ(sio.fdOf(4), -1) << c.name;
            EXPECT_EQ(locks.readFile(lock), lockBefore) << c.name;
            // Counted before readHeld, which takes the bytes. Asking that call for one byte more
            // than was written lets a surplus byte show as a difference.
            EXPECT_EQ(holder.queuedInput(), queued) << c.name << ": the refused open took the input";
            EXPECT_EQ(holder.readHeld(unread.size() + 1), unread) << c.name;
        }
        // Checked after the close in the cases that open, so a port taken and released must leave
        // no exclusive flag behind, while a flag the holder set must still be there.
        EXPECT_EQ(holder.exclusiveFlag(), c.hold == Hold::Exclusive ? 1 : 0) << c.name;
    }
}

}  // namespace
