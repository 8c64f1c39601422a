// The ZT48 module's holding registers as the console reads and writes them,
// the bases of the channel and relay fields, the pending-command codes and
// the restart code.
#pragma once

#include <cstdint>

namespace td::commands {

// Registers (Modbus holding-register addresses as they travel, high byte
// first). Every request text is composed from these; a block of one register
// per channel or relay starts at its kReg* and the list position picks the
// register in it.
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

inline constexpr int kProbeRegisterCount = 5;             // registers 0..4
inline constexpr int kTempTenthsPerChannel = 1;           // registers per channel
inline constexpr int kTempHundredthsPerChannel = 2;

// Modbus function codes of the requests.
inline constexpr std::uint8_t kFunctionRead = 0x03;       // read holding registers
inline constexpr std::uint8_t kFunctionWrite = 0x06;      // write one register

// The code that makes the module restart when written to kRegRestart.
// The simulated module accepts exactly this value.
inline constexpr std::uint16_t kRestartCode = 0x5AA5;

// A channel or relay register travels as the block's high byte and the low
// byte of list position + base, the base being the low byte of the block's
// first register (position -1 asks for the register below the block).
inline constexpr int BlockBase(std::uint16_t firstRegister) { return firstRegister & 0xFF; }

// No block of four crosses a high byte, and neither does the register just
// below it, so a position never carries into the high byte.
inline constexpr bool BlockKeepsItsHighByte(std::uint16_t firstRegister, int count) {
    return BlockBase(firstRegister) >= 1 && BlockBase(firstRegister) + count - 1 <= 0xFF;
}
static_assert(BlockKeepsItsHighByte(kRegInputType, kChannelCount));
static_assert(BlockKeepsItsHighByte(kRegChannelOffset, kChannelCount));
static_assert(BlockKeepsItsHighByte(kRegRelayMode, kRelayCount));
static_assert(BlockKeepsItsHighByte(kRegRelaySource, kRelayCount));
static_assert(BlockKeepsItsHighByte(kRegRelayUpper, kRelayCount));
static_assert(BlockKeepsItsHighByte(kRegRelayLower, kRelayCount));
static_assert(BlockKeepsItsHighByte(kRegRelayOutput, kRelayCount));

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
