/*
 * Supplies CDB lengths and command names, formats trace lines from them, marks read buffers and
 * bounds the transfer size. The functions keep no state between calls. FormatCdbTrace draws on the
 * name and length lookups when its caller leaves those out.
 */
#include "scsi/cdbinfo.h"

#include <algorithm>
#include <cstdio>

// The top three bits pick the group, so the index stays within 0 to 7: 0x28 gives group 1 and 10
// bytes.
uint32_t CdbLengthByGroup(uint8_t opcode) {
  static constexpr uint8_t kByGroup[8] = {6, 10, 10, 0, 0, 12, 6, 10};
  return kByGroup[opcode >> 5];
}

// Not interchangeable with CdbLengthByGroup: for 0x40 this gives 12, the group table 10.
uint32_t GetCdbLength(uint8_t opcode) {
  if ((opcode >= 0x20 && opcode <= 0x3F) || (opcode >= 0xE0 && opcode <= 0xEF)) return 10;
  if ((opcode >= 0x40 && opcode <= 0xBF) || opcode >= 0xF0) return 12;
  return 6;
}

const char* GetCommandName(uint8_t opcode) {
  switch (opcode) {
    case 0x00: return "TestUnitReady";
    case 0x12: return "Inquiry";
    case 0x15: return "ModeSelect";
    case 0x16: return "Reserve";
    case 0x17: return "Release";
    case 0x1B: return "Scan";
    case 0x24: return "SetWindow";
    case 0x25: return "GetWindow";
    case 0x28: return "Read";
    case 0x2A: return "Send";
    case 0x31: return "ObjectPosition";
    case 0xD5: return "GetScanMode";
    case 0xD6: return "DefineScanMode";
    case 0xD8: return "StopBatch";
    case 0xD9: return "Sleep";
    case 0xE4: return "ClipWindow";
    default: return "";
  }
}

namespace {
void AppendHex(std::string& line, uint8_t b) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X ", b);
  line += buf;
}
}  // namespace

std::string FormatCdbTrace(std::span<const uint8_t> cdb, uint32_t cdbLength, std::span<const uint8_t> data,
                           const char* name) {
  constexpr size_t kMaxTracedData = 128;
  constexpr size_t kNameColumn = 32;
  constexpr size_t kCdbPositions = 10;

  std::string line = name ? name : (cdb.empty() ? "" : GetCommandName(cdb[0]));
  if (line.size() < kNameColumn) line.append(kNameColumn - line.size(), ' ');
  line += "CDB:";
  size_t n = cdbLength ? cdbLength : (cdb.empty() ? 0 : GetCdbLength(cdb[0]));
  // A stated length beyond the bytes supplied is cut to what can be read.
  n = std::min(n, cdb.size());
  for (size_t i = 0; i < n; ++i) AppendHex(line, cdb[i]);
  // Each blank is as wide as one "%02X ", which keeps the data column aligned; a CDB of more than
  // 10 bytes pushes it right.
  for (size_t i = n; i < kCdbPositions; ++i) line += "   ";
  line += "  DATA:";
  const size_t shown = std::min(data.size(), kMaxTracedData);
  for (size_t i = 0; i < shown; ++i) AppendHex(line, data[i]);
  return line;
}

std::string FormatSenseTrace(std::span<const uint8_t> sense) {
  // The fixed text follows FormatCdbTrace's columns, so both kinds of line align.
  std::string line = "RequestSense                    CDB:03 00 00 00 0E 00               DATA:";
  for (uint8_t b : sense) AppendHex(line, b);
  return line;
}

void MarkReadBuffer(uint8_t* buffer, uint32_t length) {
  // Also keeps the unsigned length - 256 below from wrapping. With length 1024 the bound is 768,
  // so only offset 256 is marked.
  if (!buffer || length < 256) return;
  for (uint32_t offset = 256; offset < length - 256; offset += 512) buffer[offset] = kReadMark;
}

uint32_t ClampScsiTransferSize(std::optional<uint32_t> answer) {
  // An answer of 0 becomes 8192 and one of 100000 becomes 65503.
  return std::clamp(answer.value_or(kDefaultScsiTransfer), kMinScsiTransfer, kMaxScsiTransfer);
}
