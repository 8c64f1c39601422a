// A serial library double that records every call and answers as told.
//
//   RecordingSio sio;
//   sio.openable = {3, 7};             // only these ports open (empty = all)
//   sio.ioctlResult = -1;              // make configuration fail
//   sio.feed(1, {0x01, 0x03});         // bytes waiting to be read on COM1
//   ... sio.trace() == {"sio_open(1)", "sio_ioctl(1,12,3)", ...}
//
// Reads are counted but left out of the trace unless recordReads is set; the
// 50 ms poll would drown everything else.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/sio.h"

namespace tdtest {

class RecordingSio final : public td::SioLibrary {
public:
    // --- how the library answers ---
    std::set<int> openable;        // ports that open; empty = every port
    int openResult = 0;            // result for a port that opens
    int ioctlResult = 0;
    int flowctrlResult = 0;
    int dtrResult = 0;
    int rtsResult = 0;
    int writeResult = -999;        // -999: report every byte written
    // sio_getbaud: when set, this value; otherwise the rate of the last
    // sio_ioctl baud code on that port (table), or 9600 before any.
    std::function<int(int port)> getbaud;
    // Called after every sio_write with the bytes written.
    std::function<void(int port, const td::ByteFrame&)> onWrite;
    bool recordReads = false;

    // --- what happened ---
    std::vector<std::string> trace() const { return trace_; }
    void clearTrace() { trace_.clear(); }
    std::vector<td::ByteFrame> written;  // every sio_write's bytes, in order
    int readCalls = 0;
    bool isOpen(int port) const { return open_.count(port) != 0; }
    std::uint32_t writeTimeout(int port) const;
    // Write time-out in force during each sio_write, in order.
    std::vector<std::uint32_t> timeoutsAtWrite;

    // Bytes that the next sio_read calls on port hand out (whether or not
    // the port is open: a closed port reads nothing, as a real one).
    void feed(int port, const td::ByteFrame& bytes);
    // When true, reads of a port that is not open still hand out fed bytes.
    bool readWhenClosed = false;

    // --- SioLibrary ---
    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baud, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int level) override;
    int sio_RTS(int port, int level) override;
    int sio_getbaud(int port) override;
    int sio_read(int port, std::uint8_t* buf, int len) override;
    int sio_write(int port, const std::uint8_t* buf, int len) override;
    int sio_GetWriteTimeouts(int port, std::uint32_t* ms) override;
    int sio_SetWriteTimeouts(int port, std::uint32_t ms) override;

private:
    void record(const std::string& name, int port, std::initializer_list<long long> args = {});
    std::vector<std::string> trace_;
    std::set<int> open_;
    std::map<int, int> baudCode_;
    std::map<int, std::uint32_t> timeouts_;
    std::map<int, std::deque<std::uint8_t>> pending_;
};

}  // namespace tdtest
