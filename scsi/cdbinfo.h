// Facts about command descriptor blocks and the helpers of the command
// trace: CDB lengths, command names, the one-line command trace, read-buffer
// marking and the READ transfer size bounds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// CDB length by operation-code group (opcode >> 5): 6, 10, 10, -, -, 12, 6, 10.
// 0 for the groups without a defined length (the caller must give it).
uint32_t CdbLengthByGroup(uint8_t opcode);

// Length shown by the command trace: 0x20-0x3F and 0xE0-0xEF give 10,
// 0x40-0xBF and 0xF0-0xFF give 12, all others 6. For the trace only.
uint32_t GetCdbLength(uint8_t opcode);

// The scanner command's name for the trace, or "" when it has none.
const char* GetCommandName(uint8_t opcode);

// The command trace line: name padded to 32, "CDB:" and each CDB byte as
// "%02X " padded to 10 positions, "  DATA:" and at most 128 data bytes.
// A cdbLength of 0 takes the trace length of the opcode; a null name the
// command name table's.
std::string FormatCdbTrace(std::span<const uint8_t> cdb, uint32_t cdbLength, std::span<const uint8_t> data,
                           const char* name);

// The trace line of a REQUEST SENSE answered from the stored sense bytes.
std::string FormatSenseTrace(std::span<const uint8_t> sense);

// Marks a read buffer so that a transfer that ends early can be seen: the
// byte 0x6A at 256, 768, 1280... while the offset is below length - 256.
inline constexpr uint8_t kReadMark = 0x6A;
void MarkReadBuffer(uint8_t* buffer, uint32_t length);

// Bounds of a READ transfer on an ASPI adapter: the outside answer (0x4000
// when there is none) raised to 8192 and lowered to 65503.
inline constexpr uint32_t kDefaultScsiTransfer = 0x4000;
inline constexpr uint32_t kMinScsiTransfer = 8192;
inline constexpr uint32_t kMaxScsiTransfer = 65503;
uint32_t ClampScsiTransferSize(std::optional<uint32_t> answer);
