// The ZT48 module's holding registers as the console reads and writes them,
// the bases of the channel and relay fields, the pending-command codes and
// the restart code.
#pragma once

#include <cstdint>

namespace td::commands {

// Registers (Modbus holding-register addresses as they travel, high byte first).
inline constexpr std::uint16_t kRegProbeBlock = 0;          // 0..4, the auto-find probe
inline constexpr std::uint16_t kRegStopBits = 8;            // position in usart_stop
inline constexpr std::uint16_t kRegParity = 9;              // position in usart_PS
inline constexpr std::uint16_t kRegStationAddress = 30;     // the module's own address
inline constexpr std::uint16_t kRegBaudCode = 31;           // position in bt
inline constexpr std::uint16_t kRegRandomId = 33;           // hardware random number, read only
inline constexpr std::uint16_t kRegRestart = 37;            // write kRestartCode to restart
inline constexpr std::uint16_t kRegTempTenths = 40;         // 40..43, one register per channel
inline constexpr std::uint16_t kRegInputType = 220;         // 220..223, position in IN_Type
inline constexpr std::uint16_t kRegTempHundredths = 680;    // 680..687, two registers per channel
inline constexpr std::uint16_t kRegChannelOffset = 760;     // 760..763, tenths
inline constexpr std::uint16_t kRegRelayMode = 900;         // 900..903, position in relay_mode
inline constexpr std::uint16_t kRegRelaySource = 920;       // 920..923, position in DACOUT_Type1
inline constexpr std::uint16_t kRegRelayUpper = 940;        // 940..943, tenths
inline constexpr std::uint16_t kRegRelayLower = 960;        // 960..963, tenths
inline constexpr std::uint16_t kRegRelayOutput = 980;       // 980..983, 1 on / 0 off, write only

inline constexpr int kChannelCount = 4;
inline constexpr int kRelayCount = 4;

// The code that makes the module restart when written to kRegRestart.
// The simulated module accepts exactly this value.
inline constexpr std::uint16_t kRestartCode = 0x5AA5;

// Low byte of a channel or relay register = list position + base; the high
// byte travels as a literal in the request text.
inline constexpr int kBaseInputType = 220;    // CHx   -> 0x00DC..0x00DF
inline constexpr int kBaseChannelOffset = 248;  // CHx -> 0x02F8..0x02FB
inline constexpr int kBaseRelayMode = 132;    // DACch -> 0x0384..0x0387
inline constexpr int kBaseRelaySource = 152;  // DACch -> 0x0398..0x039B
inline constexpr int kBaseRelayUpper = 172;   // DACch -> 0x03AC..0x03AF
inline constexpr int kBaseRelayLower = 192;   // DACch -> 0x03C0..0x03C3
inline constexpr int kBaseRelayOutput = 212;  // DACch -> 0x03D4..0x03D7

// PendingCommand values.
inline constexpr std::int32_t kCodeScan = -1;         // a scan owns the reply path
inline constexpr std::int32_t kCodeWrite = 0;         // writes and the restart
inline constexpr std::int32_t kCodeInputType = 7;
inline constexpr std::int32_t kCodeRandomId = 8;
inline constexpr std::int32_t kCodeChannelOffset = 9;
inline constexpr std::int32_t kCodeBaudCode = 10;
inline constexpr std::int32_t kCodeStationAddress = 13;
inline constexpr std::int32_t kCodeTempCh1 = 22;      // 22..25: channels 1..4
inline constexpr std::int32_t kCodeTempCh2 = 23;
inline constexpr std::int32_t kCodeTempCh3 = 24;
inline constexpr std::int32_t kCodeTempCh4 = 25;
inline constexpr std::int32_t kCodeTempAll = 26;
inline constexpr std::int32_t kCodeRelaySource = 28;
inline constexpr std::int32_t kCodeRelayMode = 29;
inline constexpr std::int32_t kCodeRelayUpper = 30;
inline constexpr std::int32_t kCodeRelayLower = 31;
inline constexpr std::int32_t kCodeStopBits = 34;
inline constexpr std::int32_t kCodeParity = 35;

// A channel whose sensor is broken reads as these markers (both -204.8 degrees).
inline constexpr std::int16_t kTenthsErrorMarker = -2048;
inline constexpr std::int32_t kHundredthsErrorMarker = -20480;

}  // namespace td::commands
