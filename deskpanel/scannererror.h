// The message a failed scanner request shows: chosen by the request status
// and the sense key, additional sense code and qualifier. Portable.
#pragma once

#include <cstdint>

namespace vz::panel {

inline constexpr int kNoScannerMessage = 1000;  // not listed: no box
inline constexpr int kMessageNoPage = 1002;
inline constexpr int kMessageNoDevice = 1507;
// The driver refused the request: this panel program is not the installed one.
inline constexpr int kMessageNotInstalled = 2006;

// The sense summary of one request.
struct ScsiResult {
  uint8_t key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
  uint32_t information = 0;
  bool ili = false;  // incorrect length: a read ended at the end of the page
};

// Fills the summary from 14 sense bytes.
ScsiResult SenseSummary(const uint8_t* sense);

int ScannerMessageId(uint8_t requestStatus, const ScsiResult& sense);

}  // namespace vz::panel
