// The device driver's side of the tag catalog: what the scanner's own tags
// ask of the driver, the scanner and the settings file.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "device/cscanner.h"
#include "device/geometry.h"
#include "device/hostrecord.h"
#include "device/outsidelibs.h"
#include "device/scanmode.h"
#include "drvstart/sdkcataloghostwin.h"
#include "scsi/devinfo.h"
#include "scsi/readsend.h"
#include "scsi/sdkblocks.h"
#include "tags/reentryguard.h"

namespace {
// Connects the tag catalog to a running scanner. An adapter class answers the catalog's calls by
// passing them to the CScannerDriver it was built with, and the driver methods after it bring
// scanner members and dependent tags in line with the current tag values. Those methods look tags
// up by name; the two larger ones fill an input record, let a vz function decide and store its
// result. While a scan runs, its thread owns part of this state, so some calls from other threads
// return without changing anything.
constexpr char kBatchSepDialog[] = "EXTENDEDBATCHSEPDIALOG";
}  // namespace

// The tags' view of the driver.
class CScannerDriver::CScannerTagHostC : public SDKDriverCatalogHostC {
 public:
  // The driver is kept by reference, so the host must not outlive it; InstallTagHost stores the
  // host in a member of that same driver.
  explicit CScannerTagHostC(CScannerDriver& driver) : SDKDriverCatalogHostC(driver), m_scanner(driver) {}

  void ResetPreferenceSelection() override { m_scanner.m_TagMembers.m_UserPreference.ResetSelection(); }
  void SetModeExTag() override { m_scanner.SetModeExTag(); }
  void UpdateTwainScanModeEx() override { m_scanner.ApplyTwainScanMode(); }
  void SetInternalMargin() override { m_scanner.SetInternalMargin(); }
  void GetPageSize() override { m_scanner.GetPageSize(); }
  void SetMinimumWidthAndLength() override { m_scanner.SetMinimumWidthAndLength(); }
  long RememberedDither() override { return m_scanner.m_nLastDither; }
  // The outside libraries the driver loaded, for the tags that offer what
  // they do.
  bool InfoLibraryLoaded() override { return vz::IsOutsideLibLoaded(vz::OutsideLib::VtqInfo); }
  bool TextEngineLoaded() override {
    // One missing entry is enough to count the engine as not loaded, so a tag does not offer a job
    // that could be started but not finished.
    for (const char* name : {"StartCLVOJOB32", "SetCLVOParameter32", "CLVOBinarize32", "EndCLVOJOB32"})
      if (!vz::OutsideEntry(vz::OutsideLib::CvLib32, name)) return false;
    return true;
  }
  bool TableBinarizerLoaded() override {
    return vz::OutsideEntry(vz::OutsideLib::TableOutEx, "Table_Bina_Ex") != nullptr;
  }
  void SetScannerStage(bool manualFeed, bool force) override { m_scanner.SetScannerStage(manualFeed, force); }
  void SetFront2() override { m_scanner.m_bFront2 = true; }
  // long is 32 bits wide on Windows, so the casts lose no bits; a negative options value keeps its
  // bit pattern.
  void SendSettingToPanel(long options, unsigned long mask, unsigned long mask2) override {
    m_scanner.SendSettingToPanel(static_cast<uint32_t>(options), static_cast<uint32_t>(mask),
                                 static_cast<uint32_t>(mask2));
  }

  bool ColorEmphasisCapable() override { return Features().emphasis; }
  bool ColorSmoothingCapable() override { return Features().smoothing; }
  bool TwainButtonSetting() override { return IniInt("TwainButton", 0) != 0; }
  long TwainBatchSepSetting() override { return IniInt("TwainBatchSep", 1); }
  // The host program's record: the tags' rules for an announced host and for
  // a host known to use batch separation.
  bool AreAppSwitchesRead() override { return vz::AreAppSwitchesRead(); }
  bool HostBatchSepFlag() override { return vz::HostBatchSepFlag(); }
  // The host's switches that the tags themselves act on.
  bool ScanAheadDisabled() override { return vz::HostSwitchOn(vz::HostSwitch::ScanAheadDisabled); }
  bool TagTextEnhancedDisabled() override { return vz::HostSwitchOn(vz::HostSwitch::TagTextEnhancedDisabled); }
  bool TwainScanModeDisabled() override { return vz::HostSwitchOn(vz::HostSwitch::TwainScanModeDisabled); }
  bool IsDriverStarted() override { return m_scanner.m_bStarted; }
  void ClearScanStop() override { m_scanner.m_bScanStop = false; }
  bool InScanPages() override { return m_scanner.m_Cycle.InScanPages(); }
  // While a scan runs its thread owns the duplex flags; its batch start takes
  // them from the scan type again.
  void SetDuplex(bool duplex, bool driverFlag) override {
    // The call is dropped before the base sees it, so the base's flags and the cycle's copy stay
    // as they were together. Without driverFlag only the base is told and the cycle keeps its
    // value.
    if (m_scanner.m_bScanning && !m_scanner.IsScanThread()) return;
    SDKDriverCatalogHostC::SetDuplex(duplex, driverFlag);
    if (driverFlag) m_scanner.m_Cycle.SetDuplex2(duplex);
  }
  void LogScanTypeRequest() override {
    m_scanner.LogPrintf("ScanType.SetLong; m_nBlankSkipReadMode = %d, m_bFrontIsExist = %d, m_bCurrentIsFront = %d",
                        vz::LogValue(m_scanner.m_Sheet.mode), m_scanner.m_Sheet.frontExists ? 1 : 0,
                        m_scanner.m_Sheet.currentFront ? 1 : 0);
  }
  bool SetScanTypeEnabled() override { return vz::HostSwitchOn(vz::HostSwitch::SetScanTypeEnabled); }
  bool BlankSkipReadsFromBuffer() override {
    return m_scanner.Switch(vz::HostSwitch::ScanTypeDisabledInBlankSkip) &&
           m_scanner.m_Sheet.mode == vz::BlankSkipReadMode::FromBuffer;
  }
  std::string ApplicationName() override {
    // The name is the text of the ScannerID tag; a catalog without that tag gives an empty name.
    SDKTagBaseC* id = m_scanner.FindTagByNameNE("ScannerID");
    return id ? id->GetAscii() : std::string();
  }
  bool LogOn() override { return m_scanner.IsDriverLogOn(); }
  void LogText(const std::string& text) override { m_scanner.WriteLogFile(text.c_str()); }

  // ---- the scanner ----------------------------------------------------------
  bool PaperPresent() override {
    vz::CheckPaperCDB cdb;
    cdb.DataTypeCode.Set(vz::kReadPaperStatus);
    cdb.TransferLength.Set(1);
    // Only bit 0 counts: a status of 0x03 means paper, 0x02 means none. Starting from 0 makes a
    // read that stores nothing come out as no paper.
    uint8_t status = 0;
    m_scanner.ExecRead(cdb, &status, 1);
    return (status & 0x01) != 0;
  }
  void FeedSheet() override { m_scanner.ExecObjectPositionCommand(); }
  long TotalScanningCount() override { return static_cast<long>(m_scanner.GetTotalScanningCount()); }
  void TestUnitReady() override {
    TestUnitReadyCB cdb;
    m_scanner.ExecCommand(cdb);
  }
  std::vector<uint8_t> Inquiry() override {
    // The vector starts zeroed and keeps its full size, so a caller can index it up to
    // kInquiryDataSize even when the command stores nothing.
    std::vector<uint8_t> data(vz::kInquiryDataSize);
    m_scanner.ExecInquiry(data.data());
    return data;
  }

  // ---- the caller's batch-separation record ------------------------------------
  // The record may sit anywhere in the caller's memory: it is copied through
  // a read that fails, rather than faults, on an address that is not mapped.
  bool ReadCallerMemory(uintptr_t address, void* out, size_t size) override {
    SIZE_T read = 0;
    // Only a complete copy counts as success; after false the contents of out must not be used.
    return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), out, size, &read) &&
           read == size;
  }
  void ShowBatchSepDialog(uintptr_t parentWindow) override {
    HWND parent = reinterpret_cast<HWND>(parentWindow);
    // A null or already destroyed window is replaced by the calling thread's active window, which
    // may itself be null.
    if (!parent || !IsWindow(parent)) parent = GetActiveWindow();
    m_scanner.RunDialog(parent, kBatchSepDialog, 0);
  }

 private:
  vz::ColorFeatures Features() {
    return vz::ColorFeaturesOf(m_scanner.m_ExtendedInquiry, static_cast<int>(m_scanner.m_nDialogNumber));
  }
  // The fallback is passed as text and goes through the same parsing as a stored value. Text that
  // does not begin with a number gives 0, not the fallback: "abc" for TwainBatchSep reads as 0
  // although its fallback is 1.
  long IniInt(const char* key, long fallback) {
    const std::string text = ReadSetting(key, std::to_string(fallback).c_str(), 32);
    return std::strtol(text.c_str(), nullptr, 10);
  }

  CScannerDriver& m_scanner;
};

namespace {

SDKTagBaseC* Tag(CScannerDriver& d, const char* name) { return d.FindTagByNameNE(name); }
// The fallback stands in for a missing tag only; a tag that holds 0 gives 0.
long LongOf(CScannerDriver& d, const char* name, long fallback = 0) {
  SDKTagBaseC* t = Tag(d, name);
  return t ? t->GetLong(0) : fallback;
}

}  // namespace

bool CScannerDriver::InstallTagHost() {
  SDKDriverCatalogHostC::Install();
  // A repeated call replaces the host and destroys the earlier one, so pointers to it must not be
  // kept across calls.
  m_pCatalogHost.reset(new CScannerTagHostC(*this));
  return true;
}

void CScannerDriver::SetModeExTag() {
  // The scan side's copies of the tags belong to the scan thread while a
  // scan runs.
  if (m_bScanning && !IsScanThread()) {
    LogText("SetModeExTag do nothing because not scan thread");
    return;
  }
  // Writing ModeEx at the end can lead back into this method; the guard makes such a nested call
  // return at once instead of recursing.
  SDKReentryGuardC guard(m_bInSetModeExTag);
  if (!guard.Entered()) return;
  SDKTagBaseC* modeEx = Tag(*this, "ModeEx");
  if (!modeEx) return;
  vz::ModeExInputs in;
  in.samplesPerPixel = static_cast<int32_t>(LongOf(*this, "SamplesPerPixel", 1));
  in.bitsPerSample = static_cast<int32_t>(LongOf(*this, "BitsPerSample", 1));
  in.trickDither = Switch(vz::HostSwitch::TrickDither);
  in.currentModeEx = modeEx->GetLong(0);
  in.modelFrontParts = m_nColorDuplexFirst;
  in.modelBackParts = m_nColorDuplexSecond;
  // Dither matters only for bitonal data; with 8 bits per sample, for example, in.dither keeps the
  // default of its record.
  if (in.samplesPerPixel == 1 && in.bitsPerSample == 1) {
    // The value the Dither choice gives its current text.
    in.dither = 0;
    if (SDKTagBaseC* d = Tag(*this, "Dither")) {
      SDKChoicePtrC c;
      d->GetChoice(c);
      bool found = false;
      // The tag's text is translated to the matching choice's number. Without a choice list or a
      // match, found stays false and dither stays 0.
      const long value = c ? c->FindAscii(d->GetAscii().c_str(), nullptr, &found) : 0;
      if (found) in.dither = static_cast<int32_t>(value);
    }
    LogPrintf("SetModeExTag; BitsPerSample = 1, lDither = %d", in.dither);
  }
  const vz::ModeExResult r = vz::SetModeExTag(in);
  // Each result is optional: what the rule leaves empty keeps its earlier value. RememberedDither
  // hands m_nLastDither back to the tags.
  if (r.lastDither) m_nLastDither = *r.lastDither;
  if (r.frontParts) m_nFrontParts = *r.frontParts;
  if (r.backParts) m_nBackParts = *r.backParts;
  if (r.modeEx) {
    if (r.firstIndexOnly)
      modeEx->SetLong(0, *r.modeEx);
    else
      modeEx->SetLongAll(*r.modeEx);
  }
}

void CScannerDriver::SetMinimumWidthAndLength() {
  if (m_bScanning && !IsScanThread()) {
    LogText("SetMinimumWidthAndLength do nothing because not scan thread");
    return;
  }
  // The minima in inches at the current resolutions, so that the pixel
  // minima hold at every resolution.
  const SDKRationalC x = m_TagMembers.m_XResolution.GetRational(0), y = m_TagMembers.m_YResolution.GetRational(0);
  // With 400 minimum pixels, 200 dpi gives 2 inches and 400 dpi gives 1. A resolution of zero or
  // less skips the division and leaves that axis's earlier minimum in place.
  if (x > SDKRationalC(0)) m_Caps.minX = SDKRationalC(m_Caps.minPixelsX) / x;
  if (y > SDKRationalC(0)) m_Caps.minY = SDKRationalC(m_Caps.minPixelsY) / y;
}

void CScannerDriver::ApplyTwainScanMode() {
  SDKTagBaseC* modeEx = Tag(*this, "TwainScanModeEx");
  if (!modeEx) return;
  // Mode 1 switches BlankSkip off and selects 2. Any other mode, or a missing TwainScanMode tag,
  // which reads as 0, selects 1 or 0 by ScanAhead and leaves BlankSkip alone.
  if (LongOf(*this, "TwainScanMode") == 1) {
    if (SDKTagBaseC* blank = Tag(*this, "BlankSkip")) blank->SetLong(0, 0);
    modeEx->SetLong(0, 2);
  } else {
    modeEx->SetLong(0, LongOf(*this, "ScanAhead") != 0 ? 1 : 0);
  }
}

void CScannerDriver::SetInternalMargin() {
  vz::MarginInputs in;
  in.deskew = LongOf(*this, "Deskew");
  in.scanSide = LongOf(*this, "ScanSide");
  in.deskewNoMargin = Switch(vz::HostSwitch::TrickDeskewNoMargin);
  in.ignoreMargin = Switch(vz::HostSwitch::TrickIgnoreMargin);
  in.extendedDialogOpened = m_Dialogs.ExtendedDialogOpened();
  in.marginLength = LongOf(*this, "MarginLength");
  if ((in.deskew != 0 || in.scanSide == 3) && !in.deskewNoMargin) {
    // Deskewing scans a fixed margin so the turned page keeps its corners.
    static const int32_t x =
        static_cast<int32_t>(std::strtol(SDKReadDriverSetting(*this, "DeskewXMargin", "30", 32).c_str(), nullptr, 10));
    // Both statics are read the first time this branch runs and then kept while the module stays
    // loaded, so a later change to either setting has no effect until then. They are also shared
    // by every CScannerDriver in the process.
    static const int32_t y =
        static_cast<int32_t>(std::strtol(SDKReadDriverSetting(*this, "DeskewYMargin", "10", 32).c_str(), nullptr, 10));
    in.deskewXMargin = x;
    in.deskewYMargin = y;
  }
  const vz::InternalMargin margin = vz::ComputeInternalMargin(in);
  // The tag and the two members come from one computation and must be updated together; a missing
  // Margin tag does not stop the members from being set.
  if (SDKTagBaseC* tag = Tag(*this, "Margin")) tag->SetLongAll(margin.marginTag);
  m_nMarginXLength = margin.xLength;
  m_nMarginYLength = margin.yLength;
  if (IsDriverLogOn()) {
    // The fixed text takes 59 characters and two 32-bit numbers at most 22 more, so the line fits
    // with its terminator.
    char line[96];
    std::snprintf(line, sizeof line, "SetInternalMargin; m_nMarginXLength = %d, m_nMarginYLength = %d",
                  m_nMarginXLength, m_nMarginYLength);
    WriteLogFile(line);
  }
}
