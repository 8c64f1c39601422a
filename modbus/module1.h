// The frame codec: CRC-16/MODBUS, the CRC test of a received frame, and the
// conversions between byte frames and hex frame text ("00 03 00 00 00 05").
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace Module1 {

// A text that cannot be read as a frame or as a number list.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// CRC-16/MODBUS over the first Nums bytes of Data, computed bit by bit.
// crcL / crcH may be elements of Data itself: all Nums bytes are read first.
void GetCRC(const td::ByteFrame& Data, std::int16_t Nums, std::uint8_t& crcL, std::uint8_t& crcH);

// True when the last two of the first Nums bytes are the CRC (low byte
// first) of the bytes before them. False for Nums < 3.
bool CheckCRC(const td::ByteFrame& Data, std::int16_t Nums);

// "01 03 02 A8 00 02": two upper-case digits per byte, single blanks between.
std::string GetHEXString(const td::ByteFrame& bData);

// Reads hex frame text; throws ConversionError for an empty text, an empty
// part, a part that is not hexadecimal or a value above 255.
td::ByteFrame GetByteArrForHexString(const std::string& inHexString, const std::string& Delimiter);

// "300,600,1200" -> {300, 600, 1200}; throws ConversionError for an empty
// text, a part that is not a decimal whole number or one beyond 32 bits.
std::vector<std::int32_t> initArr_Long(const std::string& sArr);

}  // namespace Module1
