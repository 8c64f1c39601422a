// cAutoComm: finds the COM port and rate at which a device answers.
//
// Takes COM1..COM16 in turn and tries each at the rates of its list, lowest
// first: close, open, write the probe, wait for an answer. Every probe and
// answer is reported by events; after an answer the holder decides (through
// RecvData's isContinue) whether the scan goes on. The scanner has no port,
// timer or thread of its own: the holder lends it a cComm and a timer with
// InitComm and keeps owning both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/event.h"
#include "platform/eventpump.h"
#include "platform/timer.h"
#include "serial/ccomm.h"

class cAutoComm {
public:
    enum State : std::int32_t { Idle = 0, NextProbe = 1, WaitReply = 2, GotReply = 3 };
    static constexpr int kLastPort = 16;

    // pump runs the pending events of the user-interface thread inside a step.
    explicit cAutoComm(td::EventPump& pump);
    ~cAutoComm();
    cAutoComm(const cAutoComm&) = delete;
    cAutoComm& operator=(const cAutoComm&) = delete;

    void InitComm(cComm* oFrmComm, td::Timer* oFrmTimer, const td::ByteFrame& arrSendBuff);
    void StartAutoDetect();

    // The frame codec, as in Module1.
    bool CheckCRC(const td::ByteFrame& Data, std::int16_t Nums) const;
    void GetCRC(const td::ByteFrame& Data, std::int16_t Nums, std::uint8_t& crcL, std::uint8_t& crcH) const;
    std::string GetHEXString(const td::ByteFrame& bData) const;
    td::ByteFrame GetByteArrForHexString(const std::string& inHexString, const std::string& Delimiter) const;

    std::int32_t ComPort() const { return TestPort; }
    // Defined while a rate is under test (inside every event that carries one).
    std::int32_t Baudrate() const;

    td::Event<td::ByteFrame&, bool&> RecvData;                      // outData, isContinue
    td::Event<std::int32_t, std::int32_t> StartDetect;             // CurCommPort, CurBaudrate
    td::Event<std::int32_t, std::int32_t, bool> EndDetect;         // CurCommPort, CurBaudrate, isOK
    td::Event<> AllOK;

    std::int32_t CurrentState() const { return DetectState; }

private:
    std::vector<std::int32_t> initArr_Long(const std::string& sArr) const;
    void ScanStep();
    void oComm_OnComm();
    void oComm_OnSend(td::ByteFrame& SendBytes);
    // Off, interval, on: the clock's next tick comes one full interval later.
    void armClock(int ms);
    // Ends the scan: Idle, then AllOK as the very last action.
    void finishScan();
    // True when the serial object has collected bytes since the probe last
    // written; that probe has then been answered.
    bool answeredSinceProbe() const;

    td::EventPump& pump_;
    std::int32_t DetectState = Idle;
    std::vector<std::int32_t> BaudList;
    std::int32_t TestPort = 0;
    std::int32_t BaudIndex = 0;
    td::ByteFrame SendBuff;
    td::ByteFrame RecvBuff;
    bool ContinueScan = false;
    cComm* oComm = nullptr;
    td::Timer* oTimer = nullptr;
    td::Connection commBinding_;
    td::Connection sendBinding_;
    td::Connection tickBinding_;

    // Ties a late answer to the probe that drew it.
    bool probeWritten_ = false;        // the probe of TestPort / BaudIndex went out
    std::int32_t dataLenAtProbe_ = 0;  // oComm->DataLen() just before it was written
    bool inStep_ = false;              // inside a step's own event pumps
    // Cleared by the destructor. The holder may release the scanner in any
    // handler that a step runs, so after every pump and every raised event a
    // step checks it before it touches a member.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
