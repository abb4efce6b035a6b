// Job separation in the driver: recording a separator (a patch sheet or a
// new sheet after a pause) and, at the start of a page's data, telling the
// application and handing out a blank separator page where one is due.
#include <windows.h>

#include <cstring>

#include "device/batchseprules.h"
#include "device/cscanner.h"
#include "device/hostrecord.h"
#include "isis/sdkisis.h"
#include "isis/sdktype.h"
#include "isis/tagnumbers.h"
#include "sdklib/sdkmsg.h"

namespace {

// Separation is off while an announced host has it switched off.
bool SeparationOff(bool twainBatchSep) { return vz::AreAppSwitchesRead() && !twainBatchSep; }

SDKMsgPtr TagLong(uint16_t tag, intptr_t value) { return std::make_unique<SDKMsgTagLongC>(tag, value); }

}  // namespace

void CScannerDriver::HandleBatchSep() {
  if (SeparationOff(m_bTwainBatchSep)) return;
  if (Switch(vz::HostSwitch::TrickScanTypeAutoIsScanPage) && m_nAppScanType == 0) return;
  m_BatchSep.Record();
}

int32_t CScannerDriver::ExecBatchSep(int32_t) {
  if (SeparationOff(m_bTwainBatchSep)) return 0;
  LogText("ExecBatchSep");
  vz::SeparatorDecision decision;
  {
    std::lock_guard lock(m_BatchSep.Lock());
    // A separator without page waits for the sheet's last side.
    const bool otherSideDue =
        m_bBlankSkipSheet ? (m_Sheet.currentFront && m_Sheet.backExists) : (m_Cycle.Duplex2() && m_bFront2);
    decision = m_BatchSep.Decide(otherSideDue, GetTickCount());
    if (decision.resumeReadAhead) {
      m_Sheet.currentFront = true;
      m_Sheet.mode = vz::BlankSkipReadMode::ToBuffer;
    }
    // Under the separation lock only this queue's lock and the log's are
    // taken, never a command or a wait.
    if (decision.separator && !m_BatchSep.State().twainJobSepPushed) {
      m_TagMembers.m_TwainJobSepDetected.PushValue(1);
      m_BatchSep.State().twainJobSepPushed = true;
    }
  }
  if (decision.separator) {
    m_TagMembers.m_JobSepDetected.AssignLong(1);
    PutBufferTraced(m_qScan, TagLong(TAG_JOBSEPDETECTED, 1));
    PutBufferTraced(m_qScan, TagLong(TAG_DETECTJOBSEP, decision.reportedDetectJobSep));
  }
  if (!decision.page) return 0;

  QueueSeparatorPage();
  if (vz::AreAppSwitchesRead()) {
    // The separator page ends like a scanned page.
    const bool frontWindow = m_TagMembers.m_Window.GetLong(0) == m_TagMembers.m_WindowCountFront.GetLong(0);
    if (m_Cycle.ScanAheadWhenDefineScanMode() == 1) {
      if (m_bDuplex && frontWindow) m_BatchSep.State().separatorBackPending = true;
    } else if (frontWindow) {
      m_bContinueBatch = false;
    }
    LogThrow("ExecBatchSep", PIX_ERR_ENDZONE);
    SDKThrow(PIX_ERR_ENDZONE);
  }
  // A plain ISIS host learns of the separation from the framework.
  m_BatchSep.KeepCancelAtSeparation(m_bScanCancel.load());
  LogThrow("ExecBatchSep", PIX_ERR_BATCHSEP);
  SDKThrow(PIX_ERR_BATCHSEP);
}

void CScannerDriver::QueueSeparatorPage() {
  vz::SeparatorPageInputs page;
  page.samplesPerPixel = static_cast<int32_t>(m_TagMembers.m_SamplesPerPixel.GetLong(0));
  page.bitsPerSample = static_cast<int32_t>(m_TagMembers.m_BitsPerSample.GetLong(0));
  PutBufferTraced(m_qScan, TagLong(TAG_SAMPLESPERPIXEL, page.samplesPerPixel));
  PutBufferTraced(m_qScan, TagLong(TAG_BITSPERSAMPLE, page.bitsPerSample));
  page.width = static_cast<int32_t>(m_TagMembers.m_ImageWidth.GetLong(0));
  page.length = static_cast<int32_t>(m_TagMembers.m_ImageLength.GetLong(0));
  if (m_TagMembers.m_DetectPageSize.GetLong(0) != 0) {
    GetPageSize();
    page.width = m_nPageWidth;
    page.length = m_nPageLength;
  }
  if (m_bSpreadSheet) page.width *= 2;
  // A plain ISIS host gets a one-line page.
  if (!vz::AreAppSwitchesRead()) page.length = 1;
  PutBufferTraced(m_qScan, TagLong(TAG_IMAGEWIDTH, page.width));
  PutBufferTraced(m_qScan, TagLong(TAG_IMAGELENGTH, page.length));

  const uint8_t white = vz::SeparatorFillByte(page.bitsPerSample);
  const vz::SeparatorChunks chunks = vz::CutSeparatorPage(vz::SeparatorPageBytes(page));
  auto put = [&](uint32_t bytes) {
    SDKMsgDataPtr data = CreateDataMessage(bytes);
    if (!data) SDKThrow(PIX_ERR_MEMORY);
    std::memset(data->GetData(), white, bytes);
    PutBufferTraced(m_qScan, std::move(data));
  };
  for (uint64_t i = 0; i < chunks.wholeChunks; ++i) put(vz::kSeparatorChunk);
  if (chunks.rest) put(chunks.rest);
}
