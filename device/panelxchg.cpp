// The driver's side of the settings exchange with the panel program: the
// changed tag values announced to the panel, the panel's settings taken into
// the tags before a scan, the driver's status and the page count.
#include <windows.h>

#include <mutex>
#include <optional>
#include <string>

#include "device/cscanner.h"
#include "device/hostrecord.h"
#include "device/outsidelibs.h"
#include "device/panelsetting.h"
#include "device/tagvalue.h"
#include "panellink/panelproto.h"
#include "sdklib/sdkchoic.h"

namespace {

// The panel link library's entry points this file calls.
using SendSettingFn = int32_t (*)(int32_t handle, const DRVSETTING* block);
using GetPanelSettingFn = int32_t (*)(int32_t handle, DRVSETTING* block);
using SendDriverStatusFn = int32_t (*)(int32_t handle, int32_t status, int32_t detail);
using SetPanelCountFn = int32_t (*)(int32_t handle, int32_t count);

template <class F>
F PanelFn(const char* name) {
  return vz::OutsideFn<F>(vz::OutsideLib::PanelLink, name);
}

// The entry point for a call the exchange delivers (it keeps the order of
// the posted calls itself).
template <class F>
F DeliveredPanelFn(const char* name) {
  return reinterpret_cast<F>(vz::PanelEntryNow(name));
}

// Filter bits whose pages the scanner reads with 8 bits per sample.
constexpr uint32_t kEightBitFilters = 0x33;

// What the tag accepts of a value from the panel: a range clamps it and
// snaps it to its step; a list takes only its own entries (none otherwise:
// the tag keeps its value).
std::optional<long> FitLong(SDKTagBaseC& tag, long value) {
  SDKChoicePtrC choice;
  tag.GetChoice(choice);
  if (!choice) return value;
  const long flags = choice->GetFlags();
  if (flags == sdkchoice::kFlagRange) {
    const long long low = choice->GetLong(sdkchoice::kFirst), high = choice->GetLong(sdkchoice::kLast);
    const long long step = choice->GetLong(sdkchoice::kStep);
    long long v = value;
    if (v <= low) return static_cast<long>(low);
    if (v >= high) return static_cast<long>(high);
    if (step > 1) v = std::min(((v - low) + step / 2) / step * step + low, high);
    return static_cast<long>(v);
  }
  if (flags == sdkchoice::kFlagList) {
    for (long i = 0; i < choice->GetCount(); ++i)
      if (static_cast<long>(choice->GetLong(i)) == value) return value;
    return std::nullopt;
  }
  return value;
}

// The same for a resolution: the whole part of a range or list entry.
std::optional<long> FitResolution(SDKTagBaseC& tag, long value) {
  SDKChoicePtrC choice;
  tag.GetChoice(choice);
  if (!choice) return value;
  const long flags = choice->GetFlags();
  if (flags == sdkchoice::kFlagRange) {
    const long low = static_cast<long>(choice->GetRational(sdkchoice::kFirst));
    const long high = static_cast<long>(choice->GetRational(sdkchoice::kLast));
    return std::clamp(value, low, std::max(low, high));
  }
  if (flags == sdkchoice::kFlagList) {
    for (long i = 0; i < choice->GetCount(); ++i)
      if (static_cast<long>(choice->GetRational(i)) == value) return value;
    return std::nullopt;
  }
  return value;
}

// Resets the "settings come from the panel" flag on every way out.
class PanelSettingScope {
 public:
  explicit PanelSettingScope(std::atomic<bool>& flag) : m_flag(flag) { m_flag = true; }
  ~PanelSettingScope() { m_flag = false; }
  PanelSettingScope(const PanelSettingScope&) = delete;
  PanelSettingScope& operator=(const PanelSettingScope&) = delete;

 private:
  std::atomic<bool>& m_flag;
};

}  // namespace

vz::PanelTagValues CScannerDriver::PanelValues() {
  SDKTagMembersC& t = m_TagMembers;
  vz::PanelTagValues v;
  v.xResolution = Resolution(t.m_XResolution);
  v.yResolution = Resolution(t.m_YResolution);
  v.scanningSpeed = static_cast<int32_t>(Long(t.m_ScanningSpeed));
  v.xPosition = static_cast<int32_t>(Long(t.m_XPosition));
  v.yPosition = static_cast<int32_t>(Long(t.m_YPosition));
  v.imageWidth = static_cast<int32_t>(Long(t.m_ImageWidth));
  v.imageLength = static_cast<int32_t>(Long(t.m_ImageLength));
  v.brightness = static_cast<int32_t>(Long(t.m_BrightnessManual));
  v.brightnessAuto = static_cast<int32_t>(Long(t.m_BrightnessAuto));
  v.contrast = static_cast<int32_t>(Long(t.m_ContrastManual));
  v.contrastAuto = static_cast<int32_t>(Long(t.m_ContrastAuto));
  v.samplesPerPixel = static_cast<int32_t>(Long(t.m_SamplesPerPixel));
  v.bitsPerSample = static_cast<int32_t>(Long(t.m_BitsPerSample));
  v.scanSide = static_cast<int32_t>(Long(t.m_ScanSide));
  v.duplex2 = m_bDuplex2;
  v.edgeEmphasis = static_cast<int32_t>(Long(t.m_EdgeEmphasisIntensity));
  v.dropOut = static_cast<int32_t>(Long(t.m_DropOut));
  v.manualFeed = static_cast<int32_t>(t.m_ManualFeed.UserGetLong(0));
  if (v.BlackAndWhite()) v.dither = DitherValue();
  v.autoStartDelay = static_cast<int32_t>(Long(t.m_AutoStartDelay));
  v.gamma = static_cast<int32_t>(Long(t.m_Gamma));
  v.modeEx = static_cast<int32_t>(Long(t.m_ModeEx));
  v.detectPageSize = static_cast<int32_t>(Long(t.m_DetectPageSize));
  v.autoNewFile = static_cast<int32_t>(Long(t.m_AutoNewFile));
  v.detectJobSep = static_cast<int32_t>(Long(t.m_DetectJobSep));
  v.deskew = static_cast<int32_t>(Long(t.m_Deskew));
  v.marginX = m_nMarginXLength;
  v.marginY = m_nMarginYLength;
  v.cropDetect = static_cast<int32_t>(Long(t.m_CropDetect));
  v.cropMethod = static_cast<int32_t>(Long(t.m_CropMethod));
  v.colorEmphasis = static_cast<int32_t>(Long(t.m_ColorEmphasis));
  v.colorSmoothing = static_cast<int32_t>(Long(t.m_ColorSmoothing));
  v.textEnhancedMode = static_cast<int32_t>(Long(t.m_TextEnhancedMode));
  v.textEnhancedBrightness = static_cast<int32_t>(Long(t.m_TextEnhancedBrightness));
  v.pageWidth = m_nPageWidth;
  v.pageLength = m_nPageLength;
  v.autoLength = static_cast<uint32_t>(m_nAutoLength);
  return v;
}

// On the application's side each read of an area tag checks the value against
// its choice, which evaluates the scan area anew: the geometry takes the
// values the panel's block has just read instead of reading them again.
std::pair<vz::PanelTagValues, vz::ScanGeometry> CScannerDriver::PanelValuesWithGeometry() {
  const vz::PanelTagValues v = PanelValues();
  const GeometryTagValues tags{v.xResolution, v.yResolution, static_cast<int32_t>(Long(m_TagMembers.m_DataOrientation)),
                               v.xPosition,   v.yPosition,   v.imageWidth,
                               v.imageLength, v.AutoSize()};
  return {v, GeometryOf(tags)};
}

uint32_t CScannerDriver::PanelHost::Now() { return GetTickCount(); }

uint64_t CScannerDriver::PanelHost::Now64() { return GetTickCount64(); }

void CScannerDriver::PanelHost::Log(const char* text) { m_d.LogText(text); }

// The courier carries the scan thread's messages: it runs at the scan
// thread's priority, so that the batch's end, which waits for them, does
// not wait for its turn behind the machine's other work.
void CScannerDriver::PanelHost::OnCourierThread() {
  static thread_local const bool raised = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
  (void)raised;
}

// While a batch runs, the calls that need no answer are posted to the panel
// (PanelCourier) instead of waiting for the panel to take them: the scan
// thread's, and the application's tag writes between its pages. The batch's
// end waits for them, and every other call of the panel link comes after
// them.
void CScannerDriver::SendSettingToPanel(uint32_t options, uint32_t mask, uint32_t mask2) {
  if (!m_bDriverLoaded || m_bEndDriver || m_Panel.settingApplied || m_Panel.handle == 0) return;
  auto send = DeliveredPanelFn<SendSettingFn>("SendSettingToPanel");
  if (!send) return;
  // The block accumulates the fields of every call; each call sends its own
  // copy, so the application's and the scan thread's calls never mix.
  DRVSETTING block;
  {
    std::lock_guard lock(m_Panel.toPanelLock);
    // The block reads the area tags many times over: on the application's
    // side they share the availability and choices their checks work out.
    std::optional<SDKTagReadPassC> reads;
    if (!IsScanThread()) reads.emplace(m_Tags);
    const auto [values, geometry] = PanelValuesWithGeometry();
    vz::FillSettingToPanel(m_Panel.toPanel, options, mask, mask2, values, geometry,
                           [this](const std::string& line) { LogText(line.c_str()); });
    block = m_Panel.toPanel;
  }
  const auto handle = static_cast<int32_t>(m_Panel.handle);
  m_Panel.Deliver([send, handle, block] { send(handle, &block); });
}

void CScannerDriver::GetSettingFromPanel(int32_t kind) {
  if (!m_bDriverLoaded || m_bEndDriver) return;
  if (m_bScanning && !IsScanThread()) {
    LogText("GetSettingFromPanel do nothing because not scan thread");
    return;
  }
  if (vz::SuIsMultiStartChecked() == 0) return;
  if (m_Dialogs.m_bInDialogExit) {
    LogText("GetSettingFromPanel skip");
    return;
  }
  LogPrintf("GetSettingFromPanel.1; ImageWidth = %d, ImageLength = %d",
            static_cast<int>(Long(m_TagMembers.m_ImageWidth)), static_cast<int>(Long(m_TagMembers.m_ImageLength)));
  SaveCurrentSetting(kind);
  auto get = PanelFn<GetPanelSettingFn>("GetPanelSetting");
  if (get && m_Panel.handle != 0 && FindWindowA(kPanelWindowClass, nullptr)) {
    DRVSETTING panel = m_Panel.snapshot;
    get(static_cast<int32_t>(m_Panel.handle), &panel);
    m_Panel.snapshot = panel;
    CopyPanelSettingToDriverSetting(kind);
    GetPageSize();
    SetFilterType();
    m_TagMembers.m_BitsPerSampleOfScanner.SetLongAll(
        (m_dwFilterType & kEightBitFilters) ? 8 : Long(m_TagMembers.m_BitsPerSample));
    try {
      SetBytesPerRead();
    } catch (const SDKErrorC& e) {
      LogPrintf("GetSettingFromPanel; SetBytesPerRead failed (%d)", e.code);
    }
  }
  LogPrintf("GetSettingFromPanel.2; ImageWidth = %d, ImageLength = %d",
            static_cast<int>(Long(m_TagMembers.m_ImageWidth)), static_cast<int>(Long(m_TagMembers.m_ImageLength)));
}

void CScannerDriver::SaveCurrentSetting(int32_t sideFlag) {
  const auto [values, geometry] = PanelValuesWithGeometry();
  vz::FillSettingSnapshot(m_Panel.snapshot, sideFlag, values, geometry);
}

void CScannerDriver::CopyPanelSettingToDriverSetting(int32_t kind) {
  if (!m_bDriverLoaded || m_bEndDriver) return;
  PanelSettingScope applying(m_Panel.settingApplied);
  const DRVSETTING panel = m_Panel.snapshot;
  SDKTagMembersC& t = m_TagMembers;

  // Each value passes the tag's own choices; one a tag refuses leaves it.
  auto assign = [this](SDKTagBaseC& tag, long value) {
    try {
      if (const std::optional<long> fitted = FitLong(tag, value)) tag.SetLongAll(*fitted);
    } catch (const SDKErrorC& e) {
      LogPrintf("CopyPanelSettingToDriverSetting; %s refused (%d)", tag.GetName(), e.code);
    }
  };
  assign(t.m_BitsPerSample, panel.BitsPerSample);
  assign(t.m_SamplesPerPixel, panel.SamplesPerPixel);
  assign(t.m_ModeEx, panel.ModeEx);
  assign(t.m_BrightnessManual, panel.Brightness);
  assign(t.m_BrightnessAuto, panel.BrightnessAuto);
  LogPrintf("CopyPanelSettingToDriverSetting; BrightnessManual = %d, BrightnessAuto = %d",
            static_cast<int>(Long(t.m_BrightnessManual)), static_cast<int>(Long(t.m_BrightnessAuto)));
  assign(t.m_ContrastManual, panel.Contrast);
  assign(t.m_ContrastAuto, panel.ContrastAuto);
  assign(t.m_TextEnhancedBrightness, panel.TextEnhanceBrightness);

  const vz::PanelSideChange side = vz::PanelSideRule(kind, panel, static_cast<int32_t>(Long(t.m_TwainScanModeEx)));
  if (side.apply) {
    if (const std::optional<long> scanSide = FitLong(t.m_ScanSide, side.scanSide)) {
      try {
        if (side.leaveSinglePage) t.m_TwainScanModeEx.SetLong(0, 0);
        m_bDuplex2 = side.duplex2;
        t.m_ScanSide.SetLongAll(*scanSide);
      } catch (const SDKErrorC& e) {
        LogPrintf("CopyPanelSettingToDriverSetting; ScanSide refused (%d)", e.code);
      }
    }
  }

  if (Long(t.m_BitsPerSample) == 1)
    if (const char* text = vz::PanelDitherText(panel.Dither)) {
      try {
        t.m_Dither.SetAscii(text);
      } catch (const SDKErrorC& e) {
        LogPrintf("CopyPanelSettingToDriverSetting; Dither refused (%d)", e.code);
      }
    }

  // One panel resolution for both directions.
  for (SDKTagBaseC* tag : {static_cast<SDKTagBaseC*>(&t.m_XResolution), static_cast<SDKTagBaseC*>(&t.m_YResolution)}) {
    if (Resolution(*tag) == panel.Resolution) continue;
    try {
      if (const std::optional<long> fitted = FitResolution(*tag, panel.Resolution))
        tag->SetRationalAll(SDKRationalC(*fitted));
    } catch (const SDKErrorC& e) {
      LogPrintf("CopyPanelSettingToDriverSetting; %s refused (%d)", tag->GetName(), e.code);
    }
  }
  assign(t.m_ScanningSpeed, panel.ScanningSpeed);
}

void CScannerDriver::SendDriverStatusToPanel(int32_t status, int32_t detail) {
  auto send = DeliveredPanelFn<SendDriverStatusFn>("SendDriverStatus");
  if (!send || m_Panel.handle == 0) return;
  LogPrintf("SendDriverStatusToPanel(%d, %d)", static_cast<int>(status), static_cast<int>(detail));
  const auto handle = static_cast<int32_t>(m_Panel.handle);
  m_Panel.Deliver([send, handle, status, detail] { send(handle, status, detail); });
}

// The page count goes after what was posted before, as the panel shows the
// count of a page while the driver still scans it. It is posted too: it is
// sent from the scan thread at the end of each sheet's data, where the
// scanner waits until the sheet is let go, and waiting there for the calls
// posted before it (the batch start's status and settings) held the batch's
// first sheet up.
void CScannerDriver::SendPanelCount(int32_t count) {
  auto set = DeliveredPanelFn<SetPanelCountFn>("SetPanelCount");
  if (!set || m_Panel.handle == 0) return;
  const auto handle = static_cast<int32_t>(m_Panel.handle);
  m_Panel.Deliver([set, handle, count] { set(handle, count); }, false);
}
