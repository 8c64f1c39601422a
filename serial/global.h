// Process-wide code tables of the serial library: baud rates, parity modes,
// data bits and stop bits with the codes that sio_ioctl takes for them.
#pragma once

#include <cstdint>
#include <string>

namespace Global {

inline constexpr int kBaudCount = 20;
inline constexpr int kParityCount = 5;
inline constexpr int kDataBitsCount = 4;
inline constexpr int kStopBitsCount = 2;

extern std::string BaudTexts[kBaudCount];
extern std::int16_t BaudCodes[kBaudCount];
extern std::string ParityTexts[kParityCount];
extern std::int16_t ParityCodes[kParityCount];
extern std::string DataBitsTexts[kDataBitsCount];
extern std::int16_t DataBitsCodes[kDataBitsCount];
extern std::string StopBitsTexts[kStopBitsCount];
extern std::int16_t StopBitsCodes[kStopBitsCount];
extern bool TablesFilled;

// Fills the eight tables the first time it runs; later calls do nothing.
void InitPortTables();

// The library's baud code (0..19) of a rate in bit/s, or -1 when the rate is
// not one of the twenty.
std::int32_t LookupBaudCode(std::int32_t baudrate);

}  // namespace Global
