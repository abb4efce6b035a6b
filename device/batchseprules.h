// The rules of job separation: what a patch sheet means for the
// application's separation mode, how a recorded separator steps the batch,
// what the next page's start makes of it, and the blank separator page that
// may be handed out in its place; and the owner of the separation's state.
// Portable; the driver does the queueing.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "device/readmode.h"

namespace vz {

// The separation status (batchSepStatus) values.
enum BatchSepStatus : int32_t {
  BATCHSEP_NONE = 0,
  BATCHSEP_ENDAFTERSHEET = 1,  // a separator was seen; the batch ends after this sheet
  BATCHSEP_NEXTBATCHSEP = 2,   // the next sheet opens the next batch
};

// jobSepState values: what the read-ahead found on the current sheet.
enum JobSepAction : int32_t {
  kJobSepNone = 0,
  kJobSepNoPage = 1,      // a separator whose sheet is not handed out
  kJobSepPage = 2,        // handed out as a page
  kJobSepPageResume = 3,  // handed out as a page; the read-ahead resumes
};

// separatorPageState values.
enum SeparatorPageState : int32_t { kSeparatorPageNone = 0, kSeparatorPageOut = 1, kSeparatorWithoutPage = 2 };

// The action for a patch type found on a sheet and the application's
// DetectJobSep value.
int32_t PatchCodeAction(int32_t patchType, int32_t detectJobSep);

// What the separation keeps from page to page.
struct BatchSepState {
  int32_t batchSepStatus = BATCHSEP_NONE;
  int32_t jobSepState = kJobSepNone;
  uint32_t jobSepTime = 0, blankSkipTime = 0;
  int32_t separatorPageState = kSeparatorPageNone;
  int32_t detectJobSepAtBatchStart = 0;
  bool thisPageIsJobSeparator = false;
  // A separator page went out on a duplex front with scan-ahead: its back
  // ends the page.
  bool separatorBackPending = false;
  // The application's job-separation tag was pushed for this page.
  bool twainJobSepPushed = false;
};

// HandleBatchSep's step: a separator was met on the current sheet.
void RecordSeparator(BatchSepState& s);

struct SeparatorDecision {
  bool separator = false;  // the application is told of a separation
  bool page = false;       // a blank separator page is handed out
  int32_t reportedDetectJobSep = 0;
  // The read-ahead resumes: the next sheet is read whole, from its front.
  bool resumeReadAhead = false;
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

// The separation's state and its lock. The scan thread steps it and so does
// the application's thread, inside the paper waits of the page-loaded check;
// the sheet reader's read mode, which the separation also sets, is written
// under the same lock. It is always the outer lock: under it only a queue's
// lock and the log's are taken, never a command or a wait.
class BatchSeparation {
 public:
  std::recursive_mutex& Lock() const { return m_lock; }
  // Read and changed under Lock().
  BatchSepState& State() { return m_state; }
  const BatchSepState& State() const { return m_state; }

  // A separator met on the current sheet.
  void Record();
  // The step at the start of a page's data (the caller holds Lock() while it
  // applies a resumed read-ahead to the sheet reader).
  SeparatorDecision Decide(bool otherSideDue, uint32_t now);
  // The patch type found on a side of the held sheet (`sideHasImage`: the
  // side had lines to look at): its action for the batch's DetectJobSep,
  // timed from `now` when there is one.
  void PatchFound(int32_t patchType, bool sideHasImage, uint32_t now);
  // The driver's start and reset.
  void Clear();

  // Scan thread only. Set when the batch's page ended with the separation
  // reported to the application, with whether the scan was cancelled by
  // then: the application's end of the stack that follows cancels the
  // finishing scan, and must not cost the sheet kept for the next batch.
  // Cleared at each page start and taken at the batch's finish.
  void KeepCancelAtSeparation(bool cancelled) { m_cancelAtSeparation = cancelled; }
  void ForgetCancelAtSeparation() { m_cancelAtSeparation.reset(); }
  // What was kept, else `otherwise`; nothing is kept afterwards.
  bool TakeCancelAtSeparation(bool otherwise) {
    const bool cancelled = m_cancelAtSeparation.value_or(otherwise);
    m_cancelAtSeparation.reset();
    return cancelled;
  }

 private:
  mutable std::recursive_mutex m_lock;
  BatchSepState m_state;
  std::optional<bool> m_cancelAtSeparation;
};

}  // namespace vz
