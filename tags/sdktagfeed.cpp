#include "tags/sdktagfeed.h"

#include <atomic>
#include <cstdio>

#include "isis/sdkprint.h"
#include "tags/drvset.h"
#include "tags/reentryguard.h"
#include "tags/valuetexts.h"

namespace {

// The device driver brings TwainScanModeEx into line; nested calls skip it.
// False when called back from inside its own update.
bool BringModeExIntoLine(SDKCatalogHostC& host) {
  static thread_local std::atomic<bool> busy{false};
  SDKReentryGuardC guard(busy);
  if (!guard.Entered()) return false;
  host.UpdateTwainScanModeEx();
  return true;
}

}  // namespace

void SDKTagScanTypeC::GetChoice(SDKChoicePtrC& h) {
  const auto& types = SDKCatalogHostC::Of(this).Caps().scanTypes;
  std::vector<long> list(types.begin(), types.end());
  if (list.empty()) list.push_back(0);
  SetLongList(h, std::move(list), 0);
}

std::string SDKTagScanTypeC::GetChoiceText(long index, unsigned long) {
  // Through the member: an unavailable tag answers from its disabled choice.
  return Translate(ScanTypeText(static_cast<int32_t>(SDKChoiceValue(*this, index))));
}

void SDKTagTwainScanModeC::GetChoice(SDKChoicePtrC& h) {
  if (SDKCatalogHostC::Of(this).Caps().featureWord & 0x4)
    SetLongList(h, {0, 1}, 0);
  else
    SetLongList(h, {1}, 1);
}

std::string SDKTagTwainScanModeC::GetChoiceText(long index, unsigned long) {
  return Translate(TwainScanModeText(static_cast<int32_t>(SDKChoiceValue(*this, index))));
}

void SDKTagScanAheadC::SetLong(long index, long value) {
  SetStoredLong(index, value);
  SDKDebugPrint(SDK_DEBUG_SCAN_APP, "Setting TAG_SCANAHEAD to %ld", value);
  if (value == 0) SDKCatalogHostC::Of(this).SetScanStop();
}

void SDKTagDialogPresentC::Initialize() {
  SDKTagLongC::Initialize();
  m_present = SDKCatalogHostC::Of(this).HasDialogTemplate(m_dialog) ? 1 : 0;
}

void SDKTagYieldProcC::SetAddress(uintptr_t address) {
  m_address = address;
  SDKCatalogHostC::Of(this).SetYieldProc(address);
}

// ---- device levels -----------------------------------------------------------------

bool CScanTypeTag::IsAvailable() {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  SDKTagBaseC* modeEx = m_modeEx.Get(this);
  return !(host.AreAppSwitchesRead() && modeEx && modeEx->GetLong(0) == 2);
}

namespace {
// One change of the duplex flags at a time on a thread: setting the flags
// must not come back into the scan type's own change.
thread_local std::atomic<bool> t_scanTypeBusy{false};

void SetDuplexOf(SDKCatalogHostC& host, long value, bool driverFlag) {
  if (value == 4)
    host.SetDuplex(true, driverFlag);
  else if (value == 0 || value == 3)
    host.SetDuplex(false, driverFlag);
}
}  // namespace

void CScanTypeTag::SetLong(long index, long value) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  host.LogScanTypeRequest();
  // Ignored in silence before anything changes: the host that asks for
  // this must not be given an error in the middle of its batch.
  if (host.BlankSkipReadsFromBuffer()) {
    if (host.LogOn()) host.LogText("ScanType is NOT changed because m_nBlankSkipReadMode == BLANKSKIP_FROMBUFFER");
    return;
  }
  if (value != GetStoredLong(index)) host.ResetPreferenceSelection();
  if (host.InScanPages()) {
    // The framework's own source choice writes the scan type at the start of
    // the page loop: it is not kept, and the loop goes on.
    if (host.LogOn()) host.LogText("Skip ScanType.SetLong because of m_bInScanPages");
    return;
  }
  SetStoredLong(index, value);
  {
    SDKReentryGuardC guard(t_scanTypeBusy);
    if (guard.Entered()) {
      if (host.LogOn()) {
        char line[48];
        std::snprintf(line, sizeof line, "ScanType.SetLong(%ld)", GetStoredLong(index));
        host.LogText(line);
      }
      SetDuplexOf(host, value, true);
    }
  }
  host.SendSettingToPanel(1, DRVSET_DUPLEX | DRVSET_INITIALDUPLEX, 0);
}

void CScanTypeTag::RestoreValue() {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  const long before = GetStoredLong(0);
  SDKTagScanTypeC::RestoreValue();
  const long after = GetStoredLong(0);
  if (after == before) return;
  SDKReentryGuardC guard(t_scanTypeBusy);
  if (!guard.Entered()) return;
  // On the scan side the driver's own flag follows only with the host's
  // switch: the scan already runs with the flag it set at its start.
  SDKTagTableC* table = GetTagTable();
  const bool scanSide = table && table->IsScanThread() && table->IsScanning();
  SetDuplexOf(host, after, !scanSide || host.SetScanTypeEnabled());
  host.SendSettingToPanel(1, DRVSET_DUPLEX | DRVSET_INITIALDUPLEX, 0);
}

void CTwainScanModeTag::SetLong(long index, long value) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  if (value != GetStoredLong(index)) host.ResetPreferenceSelection();
  SetStoredLong(index, value);
  BringModeExIntoLine(host);
  host.SendSettingToPanel(1, DRVSET_DUPLEX | DRVSET_INITIALDUPLEX, 0);
}

void CTwainScanModeTag::RestoreValue() {
  SDKTagTwainScanModeC::RestoreValue();
  BringModeExIntoLine(SDKCatalogHostC::Of(this));
}

void CScanAheadTag::SetLong(long index, long value) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  if (value == 1 && host.ScanAheadDisabled()) value = 0;
  SDKTagScanAheadC::SetLong(index, value);
  // A stop asked for before scan-ahead was switched on is not carried over.
  if (BringModeExIntoLine(host) && value == 1) host.ClearScanStop();
}

void CScanAheadTag::RestoreValue() {
  SDKTagScanAheadC::RestoreValue();
  BringModeExIntoLine(SDKCatalogHostC::Of(this));
}
