/*
 * Opens one port, sends frames through it and gathers received bytes into bursts. InitObject must
 * come before OpenComm for bytes to arrive, because OpenComm starts the lent timer and its ticks
 * are what run PollPort. PollPort appends to collection_ and raises OnComm after a silence;
 * GetData then hands the bytes out and resets the count. SendData and PollPort both reach the port
 * through settings_.port, which OpenComm fills.
 */
#include "serial/ccomm.h"

#include <cmath>

#include "serial/global.h"

namespace {

// Nearest whole number, a tie going to the even one (2.5 -> 2, 3.5 -> 4).
double roundHalfEven(double x) {
    const double lower = std::floor(x);
    const double diff = x - lower;
    if (diff < 0.5) return lower;
    if (diff > 0.5) return lower + 1.0;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

constexpr std::uint32_t kSendTimeoutFloorMs = 512;   // 512 bit times at >= 1000 bit/s
constexpr std::int32_t kConfigureTimeoutFloorMs = 100;

}  // namespace

// The tables must be filled before OpenComm looks up a rate: in empty ones no rate is found and it
// would return 3. The starting codes mean 9600 bit/s (position 12), 8 data bits (position 3), no
// parity and one stop bit; OpenComm takes no data-bits argument, so 8 stays.
cComm::cComm(td::SioLibrary& sio, td::TickCounter& ticks) : sio_(sio), ticks_(ticks) {
    Global::InitPortTables();
    silenceTimeoutMs_ = 100;
    readChunk_.assign(kReadChunk, 0);
    collection_.assign(kCollectionSize, 0);
    settings_ = PortSettings{};
    settings_.port = 1;
    settings_.baudCode = 12;
    settings_.parityCode = 0;
    settings_.dataBitsCode = 3;
    settings_.stopBitsCode = 0;
    settings_.hardwareFlow = 0;
    settings_.softwareFlow = 0;
    settings_.dtrLevel = 1;
    settings_.rtsLevel = 1;
    idle_ = true;
}

// The lent timer must outlive this object, since it is switched off here. The binding holds a bare
// this and has to go before the object does.
cComm::~cComm() {
    if (oTimer_ != nullptr) oTimer_->setEnabled(false);
    CloseComm();
    tickBinding_.reset();
    oTimer_ = nullptr;
}

void cComm::InitObject(td::Timer& oFrmTimer) {
    oFrmTimer.setEnabled(false);
    oFrmTimer.setInterval(kPollIntervalMs);
    oTimer_ = &oFrmTimer;
    tickBinding_ = oFrmTimer.Tick.bind([this] { PollPort(); });
}

std::int32_t cComm::GetComPortList(std::vector<std::int32_t>& outComPortList) {
    outComPortList.assign(100, 0);
    std::int32_t count = 0;
    for (std::int32_t n = 1; n <= 100; ++n) {
        if (sio_.sio_open(n) == 0) {
            outComPortList[static_cast<std::size_t>(count)] = n;
            ++count;
        }
        sio_.sio_close(n);
    }
    return count;
}

std::int32_t cComm::OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                             std::int32_t Parity) {
    if (settings_.open) return 2;

    settings_.port = ComPort;
    settings_.baudCode = static_cast<std::int16_t>(Global::LookupBaudCode(Baudrate));
    // 4 here, and 8 and 24 below, are the codes Global lists for two stop bits, odd and even
    // parity.
    switch (StopBit) {
        case 0: settings_.stopBitsCode = 0; break;
        case 1: settings_.stopBitsCode = 4; break;
        default: break;  // keeps the previous request's code
    }
    switch (Parity) {
        case 0: settings_.parityCode = 0; break;
        case 1: settings_.parityCode = 8; break;
        case 2: settings_.parityCode = 24; break;
        default: break;  // keeps the previous request's code
    }
    if (settings_.baudCode == -1) return 3;

    // No tick may read the port while it is opened and configured; after a failure the timer stays
    // off.
    if (oTimer_ != nullptr) oTimer_->setEnabled(false);

    if (sio_.sio_open(settings_.port) != 0) {
        sio_.sio_close(settings_.port);
        return 1;
    }
    if (!ApplyPortSettings()) {
        sio_.sio_close(settings_.port);
        return 1;
    }

    settings_.open = true;
    if (oTimer_ != nullptr) oTimer_->setEnabled(true);
    return 0;
}

bool cComm::ApplyPortSettings() {
    const int port = settings_.port;
    // Separate bit groups joined into one value: even parity, 8 data bits and two stop bits give
    // 24 | 3 | 4 = 31.
    const int mode = settings_.parityCode | settings_.dataBitsCode | settings_.stopBitsCode;
    if (sio_.sio_ioctl(port, settings_.baudCode, mode) != 0) return false;

    const int flow = (settings_.hardwareFlow == 1 ? 3 : 0) | (settings_.softwareFlow == 1 ? 12 : 0);
    if (sio_.sio_flowctrl(port, flow) != 0) return false;

    if (sio_.sio_DTR(port, settings_.dtrLevel) != 0) return false;

    if (settings_.hardwareFlow == 0) {
        if (sio_.sio_RTS(port, settings_.rtsLevel) != 0) return false;
    }

    // Three bit times (at least one ms each), never under 100 ms.
    const int rate = sio_.sio_getbaud(port);
    std::int32_t d = kConfigureTimeoutFloorMs;
    if (rate > 0) {
        // At 50 bit/s this gives 20 ms, tripled 60, so the floor of 100 applies; only at 29 bit/s
        // or less does the product pass it (34 * 3 = 102).
        d = static_cast<std::int32_t>(roundHalfEven(1000.0 / rate));
        if (d < 1) d = 1;
        d *= 3;
        if (d < kConfigureTimeoutFloorMs) d = kConfigureTimeoutFloorMs;
    }
    sio_.sio_SetWriteTimeouts(port, static_cast<std::uint32_t>(d));
    return true;
}

void cComm::SendData(td::ByteFrame& arrData) {
    const int port = settings_.port;
    std::uint32_t old = 0;
    sio_.sio_GetWriteTimeouts(port, &old);

    // 512 bit times, one bit counted as at least 1 ms.
    const int rate = sio_.sio_getbaud(port);
    std::uint32_t t = kSendTimeoutFloorMs;
    if (rate > 0) {
        double v = 1000.0 / rate;
        if (v < 1.0) v = 1.0;
        // At 300 bit/s: 3.33 ms * 512 = 1706.67, rounded to 1707 ms; at 9600 the 1 ms minimum
        // gives 512.
        t = static_cast<std::uint32_t>(roundHalfEven(v * 256.0 * 2.0));
    }
    sio_.sio_SetWriteTimeouts(port, t);
    sio_.sio_write(port, arrData.data(), static_cast<int>(arrData.size()));
    sio_.sio_SetWriteTimeouts(port, old);

    OnSend.raise(arrData);  // a handler may release this object: nothing follows
}

void cComm::PollPort() {
    const int n = sio_.sio_read(settings_.port, readChunk_.data(), kReadChunk);
    if (n > 0) {
        const int got = n < kReadChunk ? n : kReadChunk;
        for (int i = 0; i < got; ++i) {
            // Bytes beyond the collection's size are dropped until GetData.
            if (dataLen_ >= kCollectionSize) break;
            collection_[static_cast<std::size_t>(dataLen_)] = readChunk_[static_cast<std::size_t>(i)];
            ++dataLen_;
        }
        idle_ = false;
        lastArrival_ = ticks_.GetTickCount();
    }

    // Unsigned subtraction: right across a wrap of the 32-bit counter.
    const std::uint32_t elapsed = ticks_.GetTickCount() - lastArrival_;
    if (!idle_ && elapsed > static_cast<std::uint32_t>(silenceTimeoutMs_)) {
        // Set before raising, so one burst raises OnComm once. With polls exactly 50 ms apart, 100
        // ms is not yet over the limit and the third empty poll raises it.
        idle_ = true;
        OnComm.raise();  // a handler may release this object: nothing follows
    }
}

td::ByteFrame cComm::GetData() {
    td::ByteFrame out;
    if (dataLen_ == 0) {
        // A call with nothing collected still returns one element; DataLen, asked beforehand,
        // tells it from a real byte.
        out.assign(1, collection_[0]);
    } else {
        out.assign(collection_.begin(), collection_.begin() + dataLen_);
    }
    dataLen_ = 0;
    return out;
}

void cComm::CloseComm() {
    sio_.sio_close(settings_.port);
    settings_.open = false;
}
