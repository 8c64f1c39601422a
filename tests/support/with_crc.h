// Test frames: request or answer text with its CRC appended, low byte first.
// Header-only; the test must link the frame codec (thermodesk_modbus).
#pragma once

#include <cstdint>
#include <string>

#include "modbus/module1.h"
#include "platform/bytes.h"

namespace tdtest {

inline td::ByteFrame withCrc(const std::string& hex) {
    td::ByteFrame f = Module1::GetByteArrForHexString(hex, " ");
    const auto n = static_cast<std::int16_t>(f.size());
    f.resize(f.size() + 2);
    Module1::GetCRC(f, n, f[f.size() - 2], f[f.size() - 1]);
    return f;
}

}  // namespace tdtest
