// Holding registers of the ZT48 temperature module, as the simulated module
// serves them. The console uses the same numbers and the same restart code.
#pragma once

#include <array>
#include <cstdint>

namespace tdsim {

// Written to register 37, this value restarts the module; any other value is
// refused with exception 03.
inline constexpr std::uint16_t kRestartCode = 0x5AA5;

namespace reg {
inline constexpr int kProbeFirst = 0;        // 0..4: identification block
inline constexpr int kProbeLast = 4;
inline constexpr int kStopBits = 8;          // 0 "1.0", 1 "1.5", 2 "2.0"
inline constexpr int kParity = 9;            // 0 none, 1 odd, 2 even
inline constexpr int kStation = 30;          // 1..254
inline constexpr int kBaudCode = 31;         // index into kBaudRates
inline constexpr int kRandom = 33;           // fixed per module
inline constexpr int kRestart = 37;          // write only: kRestartCode
inline constexpr int kTempTenths = 40;       // 40..43, signed tenths
inline constexpr int kInputType = 220;       // 220..223, 0 PT100, 1 PT1000
inline constexpr int kTempHundredths = 680;  // 680..687, signed 32 bit, high first
inline constexpr int kOffset = 760;          // 760..763, signed tenths
inline constexpr int kRelayMode = 900;       // 900..903, 0 alarm, 1 control
inline constexpr int kRelaySource = 920;     // 920..923, 0 remote, 1..4 channel
inline constexpr int kRelayUpper = 940;      // 940..943, signed tenths
inline constexpr int kRelayLower = 960;      // 960..963, signed tenths
inline constexpr int kRelayOutput = 980;     // 980..983, 0 off, 1 on
inline constexpr int kLast = 983;
}  // namespace reg

// Rates by baud-rate code (register 31).
inline constexpr std::array<int, 12> kBaudRates = {
    300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200};

// Error markers of a broken channel.
inline constexpr std::int16_t kBrokenTenths = -2048;
inline constexpr std::int32_t kBrokenHundredths = -20480;

inline constexpr int kChannels = 4;
inline constexpr int kRelays = 4;

}  // namespace tdsim
