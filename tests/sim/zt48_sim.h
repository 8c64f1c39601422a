// A simulated ZT48 temperature module: a Modbus RTU slave on a pseudo-terminal.
//
//   tdsim::Zt48Simulator::Options o;
//   o.baud = 9600; o.station = 1;
//   tdsim::Zt48Simulator sim(portDir, 3, o);   // links <portDir>/COM3 -> pty slave
//   sim.start();                                // serves requests on a thread
//   ... the console opens COM3 and talks to it ...
//   sim.waitForRequests(1, std::chrono::milliseconds(500));
//
// The console opens the slave side of the pty through the link; the simulator
// holds the master side. Request frames end at a short pause on the line; each
// frame is checked and answered by libmodbus (frame length, CRC, reply
// building), which talks to the simulator over a private socket pair so that
// the simulator keeps the raw bytes of every reply in hand for its faults.
//
// The module answers
//   - only while the console side of the pty is set to the module's own rate
//     (the rate of its baud-rate code; codes 8 and 9, 43000 and 56000 bit/s,
//     are rates a pty cannot be set to, so a module on them never answers);
//     parity and stop bits are not checked,
//   - at its own station and at station 0, always with its own station in the
//     reply; frames for other stations, frames with a bad CRC or of the wrong
//     length are ignored, as on a bus,
//   - with exception 01 for a function other than 03, 06 and 16, exception 02
//     for a register outside the map (a read that spans one included, also a
//     read of the restart register and a write to a read-only register), and
//     exception 03 for a value outside a register's range.
// A new station address or baud-rate code takes effect right after the reply
// to its write (the reply goes out at the old settings). The restart code
// clears the relay outputs and counts a restart; the settings stay.
// A reply is dropped when the console has closed the port, or changed its
// rate, by the time the reply is due: those bytes would be lost on a line.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/zt48_registers.h"

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

namespace tdsim {

class Zt48Simulator {
public:
    struct Options {
        int baud = 9600;                  // one of kBaudRates
        int station = 1;                  // 1..254
        std::uint16_t randomNumber = 0x3A7C;
        // Temperatures of channels 1..4 as measured, in hundredths of a degree.
        std::int32_t temperatures[kChannels] = {2534, 2610, -500, 10025};
        int frameGapMs = 3;               // silence that ends a request frame
        // Called on the simulator's thread with one line per event
        // ("rx 01 03 ...", "tx 01 03 ...", "ignored: ..."). May be empty.
        std::function<void(const std::string&)> log;
    };

    // Creates the pty pair and links <portDir>/COM<com> to its slave side (a
    // link already there is replaced; anything else there is an error).
    // Throws std::invalid_argument for a bad option, std::runtime_error when
    // the pty or the link cannot be made.
    Zt48Simulator(const std::string& portDir, int com, Options options);
    Zt48Simulator(const std::string& portDir, int com);
    ~Zt48Simulator();  // stops, closes the pty and removes the link
    Zt48Simulator(const Zt48Simulator&) = delete;
    Zt48Simulator& operator=(const Zt48Simulator&) = delete;

    void start();
    void stop();

    const std::string& linkPath() const { return linkPath_; }
    const std::string& slavePath() const { return slavePath_; }

    // Current settings, as the module holds them.
    int station() const;
    int baudRate() const;        // bit/s of the current baud-rate code
    std::uint16_t holding(int reg) const;  // raw register content

    // Module state a test can set.
    void setBroken(int channel, bool broken);              // channel 1..4
    void setTemperature(int channel, std::int32_t hundredths);

    // Fault switches; each may be changed at any time from any thread.
    void setReplyDelayMs(int ms) { delayMs_.store(ms); }
    void setSilent(bool on) { silent_.store(on); }
    void setSplitReply(int pauseMs) { splitPauseMs_.store(pauseMs); }  // 0: off
    void setNoiseBeforeReply(bool on) { noise_.store(on); }            // FF 00 first
    void setCorruptCrc(bool on) { corruptCrc_.store(on); }             // last byte flipped

    // Counters. A frame is any burst read from the line; a request is a frame
    // the module took (right rate, its station or 0, sound frame) and has
    // finished with: answered, or not answered because of a fault switch.
    std::uint64_t framesSeen() const;
    std::uint64_t requestsHandled() const;
    std::uint64_t restartCount() const;
    std::vector<std::uint8_t> lastFrame() const;    // bytes of the last frame
    std::vector<std::uint8_t> lastRequest() const;  // bytes of the last request
    std::vector<std::uint8_t> lastReply() const;    // bytes of the last reply written
    // Wait until the counter reaches n; false on time-out.
    bool waitForFrames(std::uint64_t n, std::chrono::milliseconds timeout) const;
    bool waitForRequests(std::uint64_t n, std::chrono::milliseconds timeout) const;

private:
    void run();
    bool readFrame(std::vector<std::uint8_t>& frame);
    void handleFrame(const std::vector<std::uint8_t>& frame);
    // Builds the reply through libmodbus; empty when there is none.
    std::vector<std::uint8_t> answer(std::vector<std::uint8_t> request);
    void sendReply(const std::vector<std::uint8_t>& reply);
    bool consoleListening(bool needOpen, std::string* why) const;
    bool pause(int ms);  // false when stop() came first
    void refreshTemperaturesLocked();
    void restartLocked();
    void say(const std::string& line) const;
    void finishRequest(const std::vector<std::uint8_t>& request);
    void applyNewSettings();

    std::string linkPath_;
    std::string slavePath_;
    int master_ = -1;
    int wake_[2] = {-1, -1};      // stop() writes to wake_[1]
    int engine_[2] = {-1, -1};    // [0] simulator side, [1] libmodbus side
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    Options opt_;
    int pendingStation_ = -1;     // simulator thread only
    int pendingBaudCode_ = -1;

    mutable std::mutex mu_;       // guards everything below and the mapping
    mutable std::condition_variable changed_;
    int station_ = 1;
    int baudCode_ = 5;
    bool broken_[kChannels] = {};
    std::uint64_t frames_ = 0;
    std::uint64_t requests_ = 0;
    std::uint64_t restarts_ = 0;
    std::vector<std::uint8_t> lastFrame_, lastRequest_, lastReply_;

    std::atomic<int> delayMs_{0};
    std::atomic<bool> silent_{false};
    std::atomic<int> splitPauseMs_{0};
    std::atomic<bool> noise_{false};
    std::atomic<bool> corruptCrc_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Hex text of bytes, upper case, separated by blanks: "01 03 00 28".
std::string HexText(const std::vector<std::uint8_t>& bytes);
// Index of bit/s in kBaudRates, or -1.
int BaudCodeOf(int baud);

}  // namespace tdsim
