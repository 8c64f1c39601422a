// cComm: one serial port through the serial library.
//
// Lists the COM ports that open, opens and configures one, writes frames under
// a write time-out scaled to the rate, polls received bytes every 50 ms on a
// timer lent by the holder, raises OnComm when a burst has ended (more than
// 100 ms without a new byte) and hands the bytes out with GetData. It carries
// bytes only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/bytes.h"
#include "platform/event.h"
#include "platform/sio.h"
#include "platform/ticks.h"
#include "platform/timer.h"

class cComm {
public:
    static constexpr int kReadChunk = 1024;
    static constexpr int kCollectionSize = 20480;
    static constexpr int kPollIntervalMs = 50;

    // The library and tick counter must outlive the object.
    cComm(td::SioLibrary& sio, td::TickCounter& ticks);
    ~cComm();
    cComm(const cComm&) = delete;
    cComm& operator=(const cComm&) = delete;

    // Takes the holder's timer as the poll clock: off, 50 ms.
    void InitObject(td::Timer& oFrmTimer);
    // Probes COM1..COM100; fills 100 entries (found ports first, then 0s)
    // and returns how many opened.
    std::int32_t GetComPortList(std::vector<std::int32_t>& outComPortList);
    // 0 opened, 1 open or configuration failed, 2 already open, 3 rate not in
    // the baud table. StopBit 0/1 = one/two; Parity 0/1/2 = none/odd/even.
    std::int32_t OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                          std::int32_t Parity);
    void CloseComm();
    // Writes every byte of arrData, then raises OnSend. Does not test PortOpen.
    void SendData(td::ByteFrame& arrData);
    // The bytes collected since the last GetData (one element when none).
    td::ByteFrame GetData();

    std::int32_t DataLen() const { return dataLen_; }
    bool PortOpen() const { return settings_.open; }

    td::Event<> OnComm;
    td::Event<td::ByteFrame&> OnSend;

private:
    struct PortSettings {
        bool open = false;
        std::int32_t port = 1;
        std::int16_t baudCode = 12;
        std::int16_t parityCode = 0;
        std::int16_t dataBitsCode = 3;
        std::int16_t stopBitsCode = 0;
        std::int16_t hardwareFlow = 0;
        std::int16_t softwareFlow = 0;
        std::int16_t dtrLevel = 1;
        std::int16_t rtsLevel = 1;
    };

    void PollPort();
    bool ApplyPortSettings();

    td::SioLibrary& sio_;
    td::TickCounter& ticks_;
    std::vector<std::uint8_t> readChunk_;
    std::uint32_t lastArrival_ = 0;
    bool idle_ = true;
    std::int32_t silenceTimeoutMs_ = 100;
    std::vector<std::uint8_t> collection_;
    std::int32_t dataLen_ = 0;
    PortSettings settings_;
    td::Timer* oTimer_ = nullptr;
    td::Connection tickBinding_;
};
