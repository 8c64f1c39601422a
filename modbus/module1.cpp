#include "modbus/module1.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace Module1 {

namespace {

constexpr std::uint32_t kCrcStart = 0xFFFF;
constexpr std::uint32_t kCrcPolynomial = 0xA001;  // 0x8005 reflected

std::uint32_t crcOver(const std::uint8_t* bytes, std::size_t n) {
    std::uint32_t reg = kCrcStart;
    for (std::size_t i = 0; i < n; ++i) {
        reg ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            if (reg & 1u) {
                reg = (reg >> 1) ^ kCrcPolynomial;
            } else {
                reg >>= 1;
            }
        }
    }
    return reg;
}

// How many leading bytes of a frame a count covers: never more than it has.
std::size_t covered(const td::ByteFrame& frame, std::int16_t nums) {
    if (nums <= 0) return 0;
    return std::min(frame.size(), static_cast<std::size_t>(nums));
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Splits at every occurrence of delimiter; an empty delimiter leaves the
// text whole. "a,,b" gives three parts, the middle one empty.
std::vector<std::string> splitAt(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> parts;
    if (delimiter.empty()) {
        parts.push_back(text);
        return parts;
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(delimiter, from);
        if (at == std::string::npos) {
            parts.push_back(text.substr(from));
            return parts;
        }
        parts.push_back(text.substr(from, at - from));
        from = at + delimiter.size();
    }
}

std::string trimBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::uint8_t hexByte(const std::string& part, const std::string& whole) {
    if (part.empty()) throw ConversionError("empty byte in hex frame text \"" + whole + "\"");
    unsigned value = 0;
    for (char c : part) {
        if (!isHexDigit(c)) {
            throw ConversionError("\"" + part + "\" is not a hexadecimal byte");
        }
        value = value * 16 + static_cast<unsigned>(hexValue(c));
        // Leading zeros are fine; anything that leaves a byte is not.
        if (value > 0xFF) throw ConversionError("\"" + part + "\" is more than one byte");
    }
    return static_cast<std::uint8_t>(value);
}

std::int32_t decimalLong(const std::string& part) {
    std::size_t i = 0;
    bool negative = false;
    if (!part.empty() && part[0] == '-') {
        negative = true;
        i = 1;
    }
    if (i == part.size()) throw ConversionError("\"" + part + "\" is not a whole number");
    // Accumulate as a negative number so that the lowest 32-bit value fits.
    std::int64_t value = 0;
    const std::int64_t low = std::numeric_limits<std::int32_t>::min();
    const std::int64_t high = std::numeric_limits<std::int32_t>::max();
    for (; i < part.size(); ++i) {
        const char c = part[i];
        if (c < '0' || c > '9') throw ConversionError("\"" + part + "\" is not a whole number");
        value = value * 10 - (c - '0');
        if (value < low) throw ConversionError("\"" + part + "\" does not fit in 32 bits");
    }
    if (!negative) {
        value = -value;
        if (value > high) throw ConversionError("\"" + part + "\" does not fit in 32 bits");
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

void GetCRC(const td::ByteFrame& Data, std::int16_t Nums, std::uint8_t& crcL, std::uint8_t& crcH) {
    // crcL / crcH may alias bytes of Data: take the bytes first, write last.
    const td::ByteFrame bytes(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(covered(Data, Nums)));
    const std::uint32_t reg = crcOver(bytes.data(), bytes.size());
    crcL = static_cast<std::uint8_t>(reg & 0xFF);
    crcH = static_cast<std::uint8_t>(reg >> 8);
}

bool CheckCRC(const td::ByteFrame& Data, std::int16_t Nums) {
    if (Nums < 3 || static_cast<std::size_t>(Nums) > Data.size()) return false;
    const auto body = static_cast<std::int16_t>(Nums - 2);
    std::uint8_t lo = 0;
    std::uint8_t hi = 0;
    GetCRC(Data, body, lo, hi);
    return Data[static_cast<std::size_t>(Nums - 2)] == lo && Data[static_cast<std::size_t>(Nums - 1)] == hi;
}

std::string GetHEXString(const td::ByteFrame& bData) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bData.size() * 3);
    for (std::size_t i = 0; i < bData.size(); ++i) {
        if (i != 0) text.push_back(' ');
        text.push_back(kDigits[bData[i] >> 4]);
        text.push_back(kDigits[bData[i] & 0x0F]);
    }
    return text;
}

td::ByteFrame GetByteArrForHexString(const std::string& inHexString, const std::string& Delimiter) {
    const std::string text = trimBlanks(inHexString);
    if (text.empty()) throw ConversionError("empty hex frame text");
    td::ByteFrame frame;
    for (const std::string& part : splitAt(text, Delimiter)) {
        frame.push_back(hexByte(part, inHexString));
    }
    return frame;
}

std::vector<std::int32_t> initArr_Long(const std::string& sArr) {
    if (sArr.empty()) throw ConversionError("empty number list");
    std::vector<std::int32_t> numbers;
    for (const std::string& part : splitAt(sArr, ",")) {
        numbers.push_back(decimalLong(part));
    }
    return numbers;
}

}  // namespace Module1
