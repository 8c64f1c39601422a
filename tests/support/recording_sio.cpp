/*
 * Answers serial calls from memory and logs them as text, reads only on request. Most results come
 * from fields the test sets beforehand, while state kept per port number links the calls: the code
 * stored by sio_ioctl decides what sio_getbaud reports, and bytes queued by feed leave through
 * sio_read in order.
 */
#include "tests/support/recording_sio.h"

#include <algorithm>

namespace tdtest {

namespace {
// Indexed by baud code: 12 gives 9600, 16 gives 115200.
constexpr int kRates[20] = {50,   75,   110,   134,   150,   300,    600,    1200,   1800,   2400,
                            4800, 7200, 9600,  19200, 38400, 57600,  115200, 230400, 460800, 921600};
}

void RecordingSio::record(const std::string& name, int port, std::initializer_list<long long> args) {
    std::string s = name + "(" + std::to_string(port);
    for (long long a : args) s += "," + std::to_string(a);
    s += ")";
    trace_.push_back(std::move(s));
}

std::uint32_t RecordingSio::writeTimeout(int port) const {
    auto it = timeouts_.find(port);
    return it == timeouts_.end() ? 0 : it->second;
}

void RecordingSio::feed(int port, const td::ByteFrame& bytes) {
    auto& q = pending_[port];
    q.insert(q.end(), bytes.begin(), bytes.end());
}

int RecordingSio::sio_open(int port) {
    record("sio_open", port);
    const bool ok = openable.empty() || openable.count(port) != 0;
    if (!ok) return td::SIO_BADPORT;
    if (open_.count(port)) return td::SIO_BUSY;
    // Comes after the port checks, so a refused or already open port keeps its own code; a nonzero
    // result leaves the port closed.
    if (openResult != 0) return openResult;
    open_.insert(port);
    return 0;
}

// Succeeds even if the port was not open. Unread bytes, baud code and write time-out survive into
// the next open.
int RecordingSio::sio_close(int port) {
    record("sio_close", port);
    open_.erase(port);
    return 0;
}

int RecordingSio::sio_ioctl(int port, int baud, int mode) {
    record("sio_ioctl", port, {baud, mode});
    // A failed call keeps the earlier code, so sio_getbaud still reports the earlier rate.
    if (ioctlResult == 0) baudCode_[port] = baud;
    return ioctlResult;
}

int RecordingSio::sio_flowctrl(int port, int mode) {
    record("sio_flowctrl", port, {mode});
    return flowctrlResult;
}

int RecordingSio::sio_DTR(int port, int level) {
    record("sio_DTR", port, {level});
    return dtrResult;
}

int RecordingSio::sio_RTS(int port, int level) {
    record("sio_RTS", port, {level});
    return rtsResult;
}

int RecordingSio::sio_getbaud(int port) {
    record("sio_getbaud", port);
    if (getbaud) return getbaud(port);
    auto it = baudCode_.find(port);
    if (it == baudCode_.end() || it->second < 0 || it->second > 19) return 9600;
    return kRates[it->second];
}

int RecordingSio::sio_read(int port, std::uint8_t* buf, int len) {
    ++readCalls;
    if (recordReads) record("sio_read", port, {len});
    if (!readWhenClosed && !open_.count(port)) return td::SIO_BADPORT;
    auto& q = pending_[port];
    // Never waits: with 3 bytes queued and len 8 it returns 3, with none queued 0.
    const int n = std::min<int>(len, static_cast<int>(q.size()));
    for (int i = 0; i < n; ++i) {
        buf[i] = q.front();
        q.pop_front();
    }
    return n;
}

int RecordingSio::sio_write(int port, const std::uint8_t* buf, int len) {
    record("sio_write", port, {len});
    td::ByteFrame bytes;
    if (buf != nullptr && len > 0) bytes.assign(buf, buf + len);
    written.push_back(bytes);
    // Sampled before onWrite runs, and pushed along with written, so equal indexes describe the
    // same write, including one that reports failure.
    timeoutsAtWrite.push_back(writeTimeout(port));
    if (onWrite) onWrite(port, bytes);
    return writeResult == -999 ? len : writeResult;
}

int RecordingSio::sio_GetWriteTimeouts(int port, std::uint32_t* ms) {
    record("sio_GetWriteTimeouts", port);
    *ms = writeTimeout(port);
    return 0;
}

int RecordingSio::sio_SetWriteTimeouts(int port, std::uint32_t ms) {
    record("sio_SetWriteTimeouts", port, {static_cast<long long>(ms)});
    timeouts_[port] = ms;
    return 0;
}

}  // namespace tdtest
