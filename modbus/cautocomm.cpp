#include "modbus/cautocomm.h"

#include <cmath>
#include <limits>
#include <utility>

#include "modbus/module1.h"

// How the scan runs, tick by tick of the lent clock (every step switches the
// clock off first and on again only when it wants the next tick):
//
//   NextProbe  next rate (or next port), StartDetect, close, pump, open:
//              - rate refused by the serial object (OpenComm 3): EndDetect
//                false, this rate alone is skipped, next probe in 10 ms;
//              - port did not open: EndDetect false, the port's other rates
//                are skipped, next probe in 10 ms;
//              - port open: write the probe, pump, WaitReply for the probe's
//                wait (at least 100 ms).
//   WaitReply  the wait ended; pump once first, so that a poll of the serial
//              object due at the same moment reads what has come. Bytes
//              collected since the probe was written mean it was answered,
//              even though the serial object's end-of-burst notice has
//              not come yet (it comes 100..150 ms after the last byte): go
//              to GotReply for a 300 ms settle.
//              Otherwise close, next probe in 10 ms, EndDetect false.
//   GotReply   take the bytes, close, RecvData, EndDetect true, then AllOK
//              unless the holder set isContinue (next probe in 10 ms).
//
// End-of-burst notices (OnComm):
//   - in GotReply: a further burst, the 300 ms settle starts again;
//   - in WaitReply, or in NextProbe while a written probe has just ended
//     (the 10 ms pause): an answer to that probe when bytes were collected
//     since it was written; GotReply with the 300 ms settle. TestPort and
//     BaudIndex still name that probe, so it is reported with the port and
//     rate that drew it. A notice of bytes that were all there before the
//     probe went out is not its answer and is ignored; the bytes stay with
//     the serial object and go out with the next GetData;
//   - inside a step's own event pumps: ignored. Between the close and the
//     end of the write of the next probe, the burst ended more than 100 ms
//     earlier, before this probe was written, and the previous probe has
//     already been settled (an answer would have been seen at its wait's
//     end); at a wait's end the step itself looks at the bytes collected;
//   - in Idle (also after AllOK), or in NextProbe after a port that did not
//     open or after StartAutoDetect: ignored, no probe of this scan waits.

namespace {

constexpr int kSettleMs = 300;
constexpr int kPauseMs = 10;
constexpr int kMinWaitMs = 100;

// Nearest whole number, a tie going to the even one.
long long roundHalfEven(double x) {
    const double lower = std::floor(x);
    const double diff = x - lower;
    long long n = static_cast<long long>(lower);
    if (diff > 0.5 || (diff == 0.5 && (n % 2 != 0))) ++n;
    return n;
}

// Ten bit times per byte, four and a half times the probe's transmission.
int probeWaitMs(std::size_t bytes, std::int32_t rate) {
    if (rate <= 0) return kMinWaitMs;
    const double ms = static_cast<double>(bytes) * 10.0 / static_cast<double>(rate) * 4.5 * 1000.0;
    const long long rounded = roundHalfEven(ms);
    if (rounded > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(rounded);
}

}  // namespace

cAutoComm::cAutoComm(td::EventPump& pump)
    : pump_(pump),
      BaudList(initArr_Long("300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200")) {}

cAutoComm::~cAutoComm() { *alive_ = false; }

void cAutoComm::InitComm(cComm* oFrmComm, td::Timer* oFrmTimer, const td::ByteFrame& arrSendBuff) {
    if (oFrmComm) oFrmComm->CloseComm();
    if (oFrmTimer) {
        oFrmTimer->setEnabled(false);
        oFrmTimer->setInterval(kSettleMs);
    }

    oComm = oFrmComm;
    oTimer = oFrmTimer;
    if (oComm) {
        commBinding_ = oComm->OnComm.bind([this] { oComm_OnComm(); });
        sendBinding_ = oComm->OnSend.bind([this](td::ByteFrame& bytes) { oComm_OnSend(bytes); });
    } else {
        commBinding_.reset();
        sendBinding_.reset();
    }
    if (oTimer) {
        tickBinding_ = oTimer->Tick.bind([this] { ScanStep(); });
    } else {
        tickBinding_.reset();
    }

    SendBuff = arrSendBuff;

    DetectState = Idle;
    TestPort = 0;
    BaudIndex = -1;
    probeWritten_ = false;
    dataLenAtProbe_ = 0;
}

void cAutoComm::StartAutoDetect() {
    DetectState = NextProbe;
    TestPort = 0;
    BaudIndex = -1;
    probeWritten_ = false;
    if (oTimer) oTimer->setEnabled(true);
}

bool cAutoComm::CheckCRC(const td::ByteFrame& Data, std::int16_t Nums) const {
    return Module1::CheckCRC(Data, Nums);
}

void cAutoComm::GetCRC(const td::ByteFrame& Data, std::int16_t Nums, std::uint8_t& crcL,
                       std::uint8_t& crcH) const {
    Module1::GetCRC(Data, Nums, crcL, crcH);
}

std::string cAutoComm::GetHEXString(const td::ByteFrame& bData) const {
    return Module1::GetHEXString(bData);
}

td::ByteFrame cAutoComm::GetByteArrForHexString(const std::string& inHexString,
                                                const std::string& Delimiter) const {
    return Module1::GetByteArrForHexString(inHexString, Delimiter);
}

std::vector<std::int32_t> cAutoComm::initArr_Long(const std::string& sArr) const {
    return Module1::initArr_Long(sArr);
}

std::int32_t cAutoComm::Baudrate() const {
    if (BaudIndex < 0 || static_cast<std::size_t>(BaudIndex) >= BaudList.size()) return 0;
    return BaudList[static_cast<std::size_t>(BaudIndex)];
}

void cAutoComm::armClock(int ms) {
    if (!oTimer) return;
    oTimer->setEnabled(false);
    oTimer->setInterval(ms);
    oTimer->setEnabled(true);
}

bool cAutoComm::answeredSinceProbe() const {
    return probeWritten_ && oComm && oComm->DataLen() > dataLenAtProbe_;
}

void cAutoComm::oComm_OnComm() {
    if (inStep_) return;
    switch (DetectState) {
    case GotReply:
        armClock(kSettleMs);
        break;
    case WaitReply:
    case NextProbe:
        if (answeredSinceProbe()) {
            DetectState = GotReply;
            armClock(kSettleMs);
        }
        break;
    default:
        break;
    }
}

void cAutoComm::oComm_OnSend(td::ByteFrame& /*SendBytes*/) {}

void cAutoComm::finishScan() {
    // Idle, so that a notice of bytes still arriving cannot start the
    // finished scan again (a notice in GotReply would re-arm the clock).
    DetectState = Idle;
    probeWritten_ = false;
    AllOK.raise();  // the holder may release the scanner here: nothing follows
}

void cAutoComm::ScanStep() {
    if (oTimer) oTimer->setEnabled(false);
    // The holder may release the scanner in any handler that a step runs.
    const std::shared_ptr<bool> alive = alive_;
    const std::int32_t lastIndex = static_cast<std::int32_t>(BaudList.size()) - 1;

    switch (DetectState) {
    case NextProbe: {
        if (BaudIndex >= lastIndex || TestPort == 0) {
            BaudIndex = -1;
            ++TestPort;
            if (TestPort > kLastPort) {
                finishScan();  // last action of the step
                return;
            }
        }
        ++BaudIndex;
        probeWritten_ = false;
        const std::int32_t port = TestPort;
        const std::int32_t rate = Baudrate();

        StartDetect.raise(port, rate);
        if (!*alive) return;

        inStep_ = true;
        if (oComm) oComm->CloseComm();
        pump_.pump();
        if (!*alive) return;

        std::int32_t opened = 1;
        if (oComm) opened = oComm->OpenComm(port, rate, 0, 0);

        if (opened != 3 && oComm && oComm->PortOpen()) {
            dataLenAtProbe_ = oComm->DataLen();
            // SendData raises OnSend: its handlers get a copy of the probe,
            // which outlives the scanner should one of them release it.
            td::ByteFrame probe = SendBuff;
            oComm->SendData(probe);
            if (!*alive) return;
            probeWritten_ = true;
            pump_.pump();
            if (!*alive) return;
            inStep_ = false;
            DetectState = WaitReply;
            if (oTimer) {
                oTimer->setEnabled(false);
                oTimer->setInterval(probeWaitMs(SendBuff.size(), rate));
                if (oTimer->interval() < kMinWaitMs) oTimer->setInterval(kMinWaitMs);
                oTimer->setEnabled(true);
            }
            return;
        }

        inStep_ = false;
        EndDetect.raise(port, rate, false);
        if (!*alive) return;
        // A rate the serial object has no code for is skipped alone; a port
        // that does not open loses its remaining rates.
        if (opened != 3) BaudIndex = lastIndex;
        armClock(kPauseMs);
        DetectState = NextProbe;
        return;
    }

    case WaitReply: {
        // A poll of the serial object due on the wait's last millisecond may
        // not have run yet: let it read what has come before deciding.
        inStep_ = true;
        pump_.pump();
        if (!*alive) return;
        inStep_ = false;
        if (answeredSinceProbe()) {
            // Answered within the wait; its end-of-burst notice is still to
            // come. Settle as after a notice.
            DetectState = GotReply;
            armClock(kSettleMs);
            return;
        }
        const std::int32_t port = TestPort;
        const std::int32_t rate = Baudrate();
        if (oComm) oComm->CloseComm();
        armClock(kPauseMs);
        DetectState = NextProbe;
        EndDetect.raise(port, rate, false);
        return;
    }

    case GotReply: {
        const std::int32_t port = TestPort;
        const std::int32_t rate = Baudrate();
        RecvBuff = oComm ? oComm->GetData() : td::ByteFrame{};
        probeWritten_ = false;  // this probe's answer is taken
        ContinueScan = false;
        if (oComm) oComm->CloseComm();
        {
            // The handlers get references to locals: one of them may release
            // the scanner while later ones still read and write them.
            td::ByteFrame outData = RecvBuff;
            bool isContinue = ContinueScan;
            RecvData.raise(outData, isContinue);
            if (!*alive) return;
            RecvBuff = std::move(outData);
            ContinueScan = isContinue;
        }
        EndDetect.raise(port, rate, true);
        if (!*alive) return;
        if (ContinueScan) {
            armClock(kPauseMs);
            DetectState = NextProbe;
            return;
        }
        finishScan();  // last action of the step
        return;
    }

    case Idle:
    default:
        return;
    }
}
