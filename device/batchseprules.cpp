// Job separation rules: patch actions, the batch-status steps and the blank
// separator page's size and content.
#include "device/batchseprules.h"

#include "device/transfersizes.h"

namespace vz {

// Types 9 and 10 separate with a page whatever the mode, while 11 and 26 depend on detectJobSep:
// type 11 gives kJobSepNoPage in mode 3, kJobSepPageResume in mode 4 and nothing in mode 0.
int32_t PatchCodeAction(int32_t patchType, int32_t detectJobSep) {
  switch (patchType) {
    case 9:
    case 10: return kJobSepPage;
    case 11:
    case 26:
      if (detectJobSep == 1 || detectJobSep == 3) return kJobSepNoPage;
      if (detectJobSep == 2 || (detectJobSep >= 4 && detectJobSep <= 6)) return kJobSepPageResume;
      return kJobSepNone;
    default: return kJobSepNone;
  }
}

// Modes 1 and 3 go through jobSepState and leave batchSepStatus alone, so DecideSeparator sees one
// cause, not two.
void RecordSeparator(BatchSepState& s) {
  s.thisPageIsJobSeparator = true;
  // The "no eject" modes hand the sheet out as a separator page.
  if (s.detectJobSepAtBatchStart == 1 || s.detectJobSepAtBatchStart == 3) {
    s.jobSepState = kJobSepPage;
    return;
  }
  // A second separator on the same sheet finds BATCHSEP_ENDAFTERSHEET and changes nothing; one met
  // in BATCHSEP_NEXTBATCHSEP drops the pending step.
  if (s.batchSepStatus == BATCHSEP_NONE)
    s.batchSepStatus = BATCHSEP_ENDAFTERSHEET;
  else if (s.batchSepStatus == BATCHSEP_NEXTBATCHSEP)
    s.batchSepStatus = BATCHSEP_NONE;
}

// Combines two sources, the patch result in jobSepState and the recorded batchSepStatus; either
// one can raise the separator.
SeparatorDecision DecideSeparator(BatchSepState& s, bool otherSideDue, uint32_t now) {
  SeparatorDecision d;
  switch (s.jobSepState) {
    case kJobSepNoPage:
      // While the other side is due, jobSepState stays set, so a later call can still report the
      // separator.
      d.separator = !otherSideDue;
      s.separatorPageState = kSeparatorWithoutPage;
      break;
    case kJobSepPage:
      d.separator = d.page = true;
      s.blankSkipTime = now;
      s.separatorPageState = kSeparatorPageOut;
      break;
    case kJobSepPageResume:
      d.separator = d.page = true;
      d.resumeReadAhead = true;
      s.blankSkipTime = now;
      break;
    default: break;
  }
  // One call takes one step: status 1 hands out the page and becomes 2, and the next call turns 2
  // into 0 without a second page.
  if (s.batchSepStatus == BATCHSEP_ENDAFTERSHEET) {
    d.separator = d.page = true;
    s.batchSepStatus = BATCHSEP_NEXTBATCHSEP;
  } else if (s.batchSepStatus == BATCHSEP_NEXTBATCHSEP) {
    s.batchSepStatus = BATCHSEP_NONE;
  }
  // The action is used up only once it is reported, which keeps one sheet from being announced
  // twice.
  if (d.separator) {
    s.jobSepState = kJobSepNone;
    s.jobSepTime = 0;
    // A handed-out separator sheet turns the "no eject" modes into their
    // "eject" counterparts for the application.
    d.reportedDetectJobSep = s.detectJobSepAtBatchStart;
    if (d.page && d.reportedDetectJobSep == 1) d.reportedDetectJobSep = 2;
    if (d.page && d.reportedDetectJobSep == 3) d.reportedDetectJobSep = 4;
  }
  return d;
}

// A size of 0 for unusable dimensions makes CutSeparatorPage return no chunks, so no page data is
// queued.
uint64_t SeparatorPageBytes(const SeparatorPageInputs& page) {
  if (page.width <= 0 || page.length <= 0 || page.samplesPerPixel <= 0 || page.bitsPerSample <= 0) return 0;
  return static_cast<uint64_t>(page.length) * LineSize(page.width, page.bitsPerSample, page.samplesPerPixel);
}

// For example, 2,500,000 bytes give 2 whole chunks and a rest of 402,848.
SeparatorChunks CutSeparatorPage(uint64_t bytes) {
  return {bytes / kSeparatorChunk, static_cast<uint32_t>(bytes % kSeparatorChunk)};
}

uint8_t SeparatorFillByte(int32_t bitsPerSample) { return bitsPerSample == 1 ? 0x00 : 0xFF; }

void BatchSeparation::Record() {
  std::lock_guard lock(m_lock);
  RecordSeparator(m_state);
}

// ExecBatchSep already holds this lock when it calls here, which works only because the mutex is
// recursive.
SeparatorDecision BatchSeparation::Decide(bool otherSideDue, uint32_t now) {
  std::lock_guard lock(m_lock);
  return DecideSeparator(m_state, otherSideDue, now);
}

void BatchSeparation::PatchFound(int32_t patchType, bool sideHasImage, uint32_t now) {
  std::lock_guard lock(m_lock);
  // A side without lines leaves the flag as the other side set it.
  if (sideHasImage) m_state.thisPageIsJobSeparator = patchType != 0;
  m_state.blankSkipTime = 0;
  m_state.jobSepState = PatchCodeAction(patchType, m_state.detectJobSepAtBatchStart);
  m_state.jobSepTime = m_state.jobSepState != kJobSepNone ? now : 0;
}

// This also zeroes detectJobSepAtBatchStart, so patch types 11 and 26 have no effect until it is
// set again. The kept cancel is not part of this state and stays.
void BatchSeparation::Clear() {
  std::lock_guard lock(m_lock);
  m_state = {};
}

}  // namespace vz
