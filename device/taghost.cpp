// The device driver's side of the tag catalog: what the scanner's own tags
// ask of the driver, the scanner and the settings file.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "device/cscanner.h"
#include "device/hostrecord.h"
#include "scsi/devinfo.h"
#include "scsi/readsend.h"
#include "scsi/sdkblocks.h"
#include "drvstart/sdkcataloghostwin.h"
#include "tags/reentryguard.h"

namespace {

constexpr char kBatchSepDialog[] = "EXTENDEDBATCHSEPDIALOG";
// The blank-skip read mode in which pages come out of the buffer.
constexpr int32_t kBlankSkipFromBuffer = 2;

class CScannerTagHostC : public SDKDriverCatalogHostC {
 public:
  explicit CScannerTagHostC(CScannerDriver& driver) : SDKDriverCatalogHostC(driver), m_scanner(driver) {}

  void ResetPreferenceSelection() override { m_scanner.m_TagMembers.m_UserPreference.ResetSelection(); }
  void SetModeExTag() override { m_scanner.SetModeExTag(); }
  void UpdateTwainScanModeEx() override { m_scanner.ApplyTwainScanMode(); }
  void SetInternalMargin() override { m_scanner.SetInternalMargin(); }
  void GetPageSize() override { m_scanner.GetPageSize(); }
  void SetScannerStage(bool manualFeed, bool force) override { m_scanner.SetScannerStage(manualFeed, force); }
  void SetFront2() override { m_scanner.m_bFront2 = true; }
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
  bool InScanPages() override { return m_scanner.m_bInScanPages; }
  bool BlankSkipReadsFromBuffer() override {
    return m_scanner.Switch(vz::HostSwitch::ScanTypeDisabledInBlankSkip) &&
           m_scanner.m_nBlankSkipReadMode == kBlankSkipFromBuffer;
  }
  std::string ApplicationName() override {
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
    uint8_t status = 0;
    m_scanner.ExecRead(cdb, &status, 1);
    return (status & 0x01) != 0;
  }
  long TotalScanningCount() override { return static_cast<long>(m_scanner.GetTotalScanningCount()); }
  void TestUnitReady() override {
    TestUnitReadyCB cdb;
    m_scanner.ExecCommand(cdb);
  }
  std::vector<uint8_t> Inquiry() override {
    std::vector<uint8_t> data(vz::kInquiryDataSize);
    m_scanner.ExecInquiry(data.data());
    return data;
  }

  // ---- the caller's batch-separation record ------------------------------------
  // The record may sit anywhere in the caller's memory: it is copied through
  // a read that fails, rather than faults, on an address that is not mapped.
  bool ReadCallerMemory(uintptr_t address, void* out, size_t size) override {
    SIZE_T read = 0;
    return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), out, size, &read) &&
           read == size;
  }
  void ShowBatchSepDialog(uintptr_t parentWindow) override {
    HWND parent = reinterpret_cast<HWND>(parentWindow);
    if (!parent || !IsWindow(parent)) parent = GetActiveWindow();
    m_scanner.RunDialog(parent, kBatchSepDialog, 0);
  }

 private:
  vz::ColorFeatures Features() {
    return vz::ColorFeaturesOf(m_scanner.m_ExtendedInquiry, static_cast<int>(m_scanner.m_nDialogNumber));
  }
  long IniInt(const char* key, long fallback) {
    const std::string text = ReadSetting(key, std::to_string(fallback).c_str(), 32);
    return std::strtol(text.c_str(), nullptr, 10);
  }

  CScannerDriver& m_scanner;
};

SDKTagBaseC* Tag(CScannerDriver& d, const char* name) { return d.FindTagByNameNE(name); }
long LongOf(CScannerDriver& d, const char* name, long fallback = 0) {
  SDKTagBaseC* t = Tag(d, name);
  return t ? t->GetLong(0) : fallback;
}

}  // namespace

bool CScannerDriver::InstallTagHost() {
  SDKDriverCatalogHostC::Install();
  m_pCatalogHost.reset(new CScannerTagHostC(*this));
  return true;
}

void CScannerDriver::SetModeExTag() {
  SDKReentryGuardC guard(m_bInSetModeExTag);
  if (!guard.Entered()) return;
  const long spp = LongOf(*this, "SamplesPerPixel", 1), bps = LongOf(*this, "BitsPerSample", 1);
  SDKTagBaseC* modeEx = Tag(*this, "ModeEx");
  if (!modeEx) return;
  if (spp == 1 && bps == 1) {
    // The dither's place in its list: 1 none, 2 error diffusion, 3 text enhanced.
    long dither = 0;
    if (SDKTagBaseC* d = Tag(*this, "Dither")) {
      SDKChoicePtrC c;
      d->GetChoice(c);
      const std::string text = d->GetAscii();
      for (long i = 0; c && i < c->GetCount(); ++i)
        if (c->GetAscii(i) == text) dither = i + 1;
    }
    if (dither == 1) modeEx->SetLong(0, 0);
    else if (dither == 2) modeEx->SetLongAll(2);
    else if (dither == 3) modeEx->SetLongAll(1);
  } else if (spp == 1 && bps == 8) {
    modeEx->SetLongAll(3);
  } else if (spp == 3 && bps == 8) {
    modeEx->SetLongAll(4);
  }
}

void CScannerDriver::ApplyTwainScanMode() {
  SDKTagBaseC* modeEx = Tag(*this, "TwainScanModeEx");
  if (!modeEx) return;
  if (LongOf(*this, "TwainScanMode") == 1) {
    if (SDKTagBaseC* blank = Tag(*this, "BlankSkip")) blank->SetLong(0, 0);
    modeEx->SetLong(0, 2);
  } else {
    modeEx->SetLong(0, LongOf(*this, "ScanAhead") != 0 ? 1 : 0);
  }
}

void CScannerDriver::SetInternalMargin() {
  SDKTagBaseC* margin = Tag(*this, "Margin");
  if (LongOf(*this, "Deskew") != 0 || LongOf(*this, "ScanSide") == 3) {
    if (margin) margin->SetLongAll(0);
    // Deskewing scans a fixed margin so the turned page keeps its corners.
    static const int32_t x = static_cast<int32_t>(std::strtol(
        SDKReadDriverSetting(*this, "DeskewXMargin", "30", 32).c_str(), nullptr, 10));
    static const int32_t y = static_cast<int32_t>(std::strtol(
        SDKReadDriverSetting(*this, "DeskewYMargin", "10", 32).c_str(), nullptr, 10));
    m_nMarginXLength = x;
    m_nMarginYLength = y;
  } else {
    const long length = LongOf(*this, "MarginLength");
    if (margin) margin->SetLongAll(length != 0 ? 1 : 0);
    m_nMarginXLength = m_nMarginYLength = static_cast<int32_t>(length);
  }
  if (IsDriverLogOn()) {
    char line[96];
    std::snprintf(line, sizeof line, "SetInternalMargin; m_nMarginXLength = %d, m_nMarginYLength = %d",
                  m_nMarginXLength, m_nMarginYLength);
    WriteLogFile(line);
  }
}
