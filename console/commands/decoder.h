// The reply decoder: one block of received bytes, taken under the pending
// read, becomes the field updates and the log entry of the main window.
//
// The window's Timer1 handler:
//     if (PendingCommand == kCodeScan) return;          // bytes stay with the scanner
//     auto r = DecodeReply(oComm.GetData(), pendingRead, scratch, decimalSeparator);
//     if (r.passed_crc) ReplyReceived = true;
//     for (auto& u : r.updates) apply(u);
//     if (!r.log_entry.empty() && AllowMonitor) AppendMonitor(r.log_entry);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/commands/fields.h"
#include "console/commands/requests.h"
#include "platform/bytes.h"

namespace td::commands {

// Working values of the decoder; they live in the window and keep their
// content between decodes (Scratch32 is shared with byte_to_Integer).
struct Scratch {
    std::int32_t Scratch32 = 0;
    std::int16_t Scratch16 = 0;
};

struct DecodeResult {
    bool passed_crc = false;           // the block passed its CRC: ReplyReceived = true
    std::string log_entry;             // "接收: " CRLF hex, when passed_crc; AppendMonitor adds the CRLF
    std::vector<FieldUpdate> updates;  // in the order they are made
};

// pending.code -1 (a scan) gives an empty result: the caller takes no bytes
// then. A block of fewer than three bytes or with a bad CRC over its whole
// length is dropped: empty result. Otherwise the block is logged, and it is
// decoded into fields only when it answers the pending read: function 03,
// byte count (byte 2) twice pending.registers, length 5 + byte count, and a
// code with a row in the decode table. The station address is not examined.
DecodeResult DecodeReply(const td::ByteFrame& block, const PendingRead& pending, Scratch& scratch,
                         std::string_view decimal_separator);

// Number texts, with the locale's decimal separator, no grouping.
std::string TenthsText(std::int32_t v, std::string_view sep);      // pattern "0.0" of v / 10
std::string HundredthsText(std::int32_t v, std::string_view sep);  // pattern "0.00" of v / 100
std::string OffsetText(std::int32_t v, std::string_view sep);      // v / 10, shortest form

inline constexpr std::string_view kErrorText = "错误";
inline constexpr std::string_view kReceiveLabel = "接收: ";

}  // namespace td::commands
