// Raw commands that start one page on the virtual scanner, for tests that
// drive a device with CDBs of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "scsi/sdkscannerdev.h"

// 200 dpi grey over the whole transport, 2 inches long: 2016 bytes a line,
// 400 lines. SET WINDOW, then SCAN of the front side; a failing command throws.
inline void StartGreyPage(SDKScannerDeviceC& device) {
  std::vector<uint8_t> window(52, 0);
  window[7] = 44;
  window[11] = 200;
  window[13] = 200;
  window[24] = 0x2F, window[25] = 0x40;
  window[28] = 0x09, window[29] = 0x60;
  window[30] = window[31] = window[32] = 128;
  window[33] = 2;
  window[34] = 8;
  const uint8_t setWindow[10] = {0x24, 0, 0, 0, 0, 0, 0, 0, 52, 0};
  device.ExecWrite(setWindow, window.data(), 52);
  const uint8_t scan[6] = {0x1B, 0, 0, 0, 1, 0};
  const uint8_t front = 0;
  device.ExecWrite(scan, &front, 1);
}
