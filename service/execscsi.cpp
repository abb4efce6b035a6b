/*
 * Runs SCSI commands through a ScsiPort and puts their failures into words. ExecScsi builds the
 * request and returns only when all three statuses report success; otherwise it throws an Error
 * with the command bytes, the statuses and, on CHECK CONDITION, the sense. Those sense bytes suit
 * GetSenseText, which looks up the number GetSenseCode forms, and the first command byte suits
 * GetCommandName. Nothing is kept between calls.
 */
#include "service/execscsi.h"

#include <cstdio>
#include <cstring>

namespace vz::svc {

// Only the low four bits of byte 2 are the sense key; the upper ones are flags. With s[2] = 0x43,
// s[12] = 0x3A and s[13] = 0 the result is 0x033A00. Needs at least 14 readable bytes.
uint32_t GetSenseCode(const uint8_t* s) { return (uint32_t(s[2] & 0x0F) << 16) | (uint32_t(s[12]) << 8) | s[13]; }

const char* GetCommandName(uint8_t op) {
  switch (op) {
    case 0x00: return "TestUnitReady";
    case 0x03: return "RequestSense";
    case 0x12: return "Inquiry";
    case 0x15: return "ModeSelect";
    case 0x16: return "ReserveUnit";
    case 0x17: return "ReleaseUnit";
    case 0x1A: return "ModeSense";
    case 0x1B: return "Scan";
    case 0x1D: return "SendDiagnostic";
    case 0x24: return "SetWindow";
    case 0x25: return "GetWindow";
    case 0x28: return "Read";
    case 0x2A: return "Send";
    case 0x31: return "ObjectPosition";
    case 0xD5: return "GetScanMode";
    case 0xD6: return "DefineScanMode";
    case 0xD8: return "StopBatch";
    case 0xD9: return "SleepControl";
    case 0xE0: return "GetStatus";
    case 0xE1: return "AdjustLight";
    default: return "UnknownCommand";
  }
}

void GetSenseText(const uint8_t* s, char* out, size_t size) {
  struct Entry {
    uint32_t code;
    const char* text;
  };
  static const Entry kTexts[] = {
      {0, "No Error"},
      {0x013700, "Rounded Parameter"},
      {0x033A00, "No Medium"},
      {0x038000, "Jam"},
      {0x038001, "Cover Open"},
      {0x038002, "Pickup Jam"},
      {0x048001, "CPU Error"},
      {0x048002, "RAM Error"},
      {0x048003, "ROM Error"},
      {0x048004, "HARDWARE Error"},
      {0x051A00, "ParameterLength Error"},
      {0x052000, "Invalid Command Code"},
      {0x052400, "Invalid Field CDB"},
      {0x052500, "Unsupported LUN"},
      {0x052600, "Invalid Parameter"},
      {0x052C00, "Sequence Error"},
      {0x053A00, "No Paper"},
      {0x053D00, "Invalid IDENTIFY"},
      {0x062900, "Power on Reset"},
      {0x062A00, "Parameter changed"},
      {0x0B0000, "No AdditionalSense"},
      {0x0B4500, "Reselect Fail"},
      {0x0B4700, "Parity Error"},
      {0x0B4800, "Initiator detect error"},
      {0x0B4900, "Invalid Message"},
      {0x0B8000, "Timeout"},
  };
  const uint32_t code = GetSenseCode(s);
  for (const Entry& e : kTexts)
    if (e.code == code) {
      std::snprintf(out, size, "%s", e.text);
      return;
    }
  std::snprintf(out, size, "Unknown %02X %02X %02X", unsigned(s[2] & 0x0F), unsigned(s[12]), unsigned(s[13]));
}

void ExecScsi(ScsiPort& port, uint8_t adapter, uint8_t target, std::span<const uint8_t> cdb, uint8_t direction,
              uint8_t* data, uint32_t length) {
  ScsiRequest r;
  r.adapter = adapter;
  r.target = target;
  r.cdb = cdb.first(std::min<size_t>(cdb.size(), 16));
  r.direction = uint8_t(direction & (kDirIn | kDirOut));
  // Data and length go together: if either is missing the request carries neither, so the port
  // gets no length without a buffer.
  r.data = length ? data : nullptr;
  r.length = data ? length : 0;
  const ScsiOutcome o = port.Exec(r);
  // A completed request alone is not enough: a nonzero adapter or target status also makes it a
  // failure.
  if (o.srbStatus == 1 /* SS_COMP */ && o.haStat == 0 && o.targStat == 0) return;
  Error e;
  // The error has room for ten command bytes, so the copy stops there for longer commands.
  std::memcpy(e.cdb, cdb.data(), std::min<size_t>(cdb.size(), sizeof e.cdb));
  e.cdbLength = uint8_t(cdb.size());
  e.srbStatus = o.srbStatus;
  e.haStat = o.haStat;
  e.targStat = o.targStat;
  if (e.checkCondition()) std::memcpy(e.sense, o.sense.data(), sizeof e.sense);
  throw e;
}

}  // namespace vz::svc
