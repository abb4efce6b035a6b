/*
 * Picks the message number for a failed scanner request. SenseSummary unpacks the raw sense bytes,
 * and ScannerMessageId searches a fixed table for the resulting key and code. A zero key hands the
 * choice to ByStatus; a nonzero key missing from the table does not fall back to the status.
 */
#include "deskpanel/scannererror.h"

namespace vz::panel {

ScsiResult SenseSummary(const uint8_t* s) {
  ScsiResult r;
  r.key = s[2] & 0x0F;
  r.ili = (s[2] & 0x20) != 0;
  r.asc = s[12];
  r.ascq = s[13];
  // Big-endian; the casts come before the shifts so that a high byte of 0x80 or more cannot
  // overflow int.
  r.information = uint32_t(s[3]) << 24 | uint32_t(s[4]) << 16 | uint32_t(s[5]) << 8 | s[6];
  return r;
}

namespace {

struct SenseRow {
  uint8_t key;
  uint16_t code;  // ASC << 8 | ASCQ
  int id;
};

// The key is part of the match: 0x3A00 gives 1002 under key 3 but 1017 under key 5.
constexpr SenseRow kSenseRows[] = {
    {1, 0x3700, 1001},  {3, 0x3A00, 1002},  {3, 0x8000, 1003},  {3, 0x8001, 1004},  {3, 0x8002, 1005},
    {4, 0x8001, 1006},  {4, 0x8002, 1007},  {4, 0x8003, 1008},  {4, 0x8004, 1009},  {5, 0x1A00, 1010},
    {5, 0x2000, 1011},  {5, 0x2400, 1012},  {5, 0x2500, 1013},  {5, 0x2600, 1014},  {5, 0x2C00, 1015},
    {5, 0x2C01, 1016},  {5, 0x3A00, 1017},  {5, 0x3D00, 1018},  {6, 0x2900, 1019},  {6, 0x2A00, 1020},
    {11, 0x0000, 1021}, {11, 0x4500, 1022}, {11, 0x4700, 1023}, {11, 0x4800, 1024}, {11, 0x4900, 1025},
    {11, 0x8000, 1026},
};

int ByStatus(uint8_t status) {
  switch (status) {
    case 0x02: return 1502;
    case 0x03: return 1503;
    case 0x04: return 2005;
    case 0x80: return 1505;
    case 0x81: return 1506;
    case 0x82: return 1507;
    case 0xE0: return 1508;
    case 0xE1: return 1509;
    default: break;
  }
  // Ten consecutive codes map to 1511 to 1520: 0xE4 gives 1511 + 2 = 1513.
  if (status >= 0xE2 && status <= 0xEB) return 1511 + (status - 0xE2);
  return kNoScannerMessage;
}

}  // namespace

int ScannerMessageId(uint8_t requestStatus, const ScsiResult& sense) {
  if (sense.key == 0) return ByStatus(requestStatus);
  const uint16_t code = uint16_t(sense.asc << 8 | sense.ascq);
  for (const SenseRow& row : kSenseRows)
    if (row.key == sense.key && row.code == code) return row.id;
  return kNoScannerMessage;
}

}  // namespace vz::panel
