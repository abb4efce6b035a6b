// The rules of job separation: what a patch sheet means for the
// application's separation mode, how a recorded separator steps the batch,
// what the next page's start makes of it, and the blank separator page that
// may be handed out in its place. Pure; the driver keeps the state under
// its own lock and does the queueing.
#pragma once

#include <cstdint>

#include "device/readmode.h"

namespace vz {

// m_nBatchSepStatus values.
enum BatchSepStatus : int32_t {
  BATCHSEP_NONE = 0,
  BATCHSEP_ENDAFTERSHEET = 1,  // a separator was seen; the batch ends after this sheet
  BATCHSEP_NEXTBATCHSEP = 2,   // the next sheet opens the next batch
};

// m_nJobSepState values: what the read-ahead found on the current sheet.
enum JobSepAction : int32_t {
  kJobSepNone = 0,
  kJobSepNoPage = 1,      // a separator whose sheet is not handed out
  kJobSepPage = 2,        // handed out as a page
  kJobSepPageResume = 3,  // handed out as a page; the read-ahead resumes
};

// m_nSeparatorPageState values.
enum SeparatorPageState : int32_t { kSeparatorPageNone = 0, kSeparatorPageOut = 1, kSeparatorWithoutPage = 2 };

// The action for a patch type found on a sheet and the application's
// DetectJobSep value.
int32_t PatchCodeAction(int32_t patchType, int32_t detectJobSep);

// The separation members of the driver, copied in and out under its lock.
struct BatchSepState {
  int32_t batchSepStatus = BATCHSEP_NONE;
  int32_t jobSepState = kJobSepNone;
  uint32_t jobSepTime = 0, blankSkipTime = 0;
  int32_t separatorPageState = kSeparatorPageNone;
  BlankSkipReadMode blankSkipReadMode = BlankSkipReadMode::Direct;
  int32_t detectJobSepAtBatchStart = 0;
  bool thisPageIsJobSeparator = false;
  bool currentIsFront = false;
};

// HandleBatchSep's step: a separator was met on the current sheet.
void RecordSeparator(BatchSepState& s);

struct SeparatorDecision {
  bool separator = false;  // the application is told of a separation
  bool page = false;       // a blank separator page is handed out
  int32_t reportedDetectJobSep = 0;
};
// ExecBatchSep's steps at the start of a page's data. otherSideDue: the
// current sheet's other side is still to come, so a separator without page
// waits for it.
SeparatorDecision DecideSeparator(BatchSepState& s, bool otherSideDue, uint32_t now);

// The blank separator page.
struct SeparatorPageInputs {
  int32_t width = 0, length = 0;  // pixels
  int32_t samplesPerPixel = 1, bitsPerSample = 1;
};
inline constexpr uint32_t kSeparatorChunk = 0x100000;
// Bytes of the whole page: length times the 4-byte-aligned line per sample.
uint64_t SeparatorPageBytes(const SeparatorPageInputs& page);
// The page cut into data messages of at most kSeparatorChunk bytes: whole
// chunks, then the rest (0 when none).
struct SeparatorChunks {
  uint64_t wholeChunks = 0;
  uint32_t rest = 0;
};
SeparatorChunks CutSeparatorPage(uint64_t bytes);
// The byte that makes the page white in the scanner's data: bitonal data
// sets a bit for black, grey and colour data are brightness.
uint8_t SeparatorFillByte(int32_t bitsPerSample);

}  // namespace vz
