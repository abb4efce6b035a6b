// The scan set-up as the driver does it: the portable geometry, transfer-size,
// settings-block and scan-command pieces fed from the tags and members, their
// results committed back, and the driver as the scan commands' host.
#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include "device/commandstate.h"
#include "device/cscanner.h"
#include "device/outsidelibs.h"
#include "device/scansettings.h"
#include "device/tagvalue.h"
#include "device/transfersizes.h"
#include "isis/sdkisis.h"
#include "scsi/cmdport.h"
#include "sdklib/sdkkeptvalues.h"
#include "tags/sdktagres.h"

namespace {

using ReadMode = vz::BlankSkipReadMode;

using PrescanDialogFn = int32_t (*)(int32_t handle, int32_t value, int32_t flags);
using PanelHandleFn = int32_t (*)(int32_t handle);
using PanelCancelCheckFn = int32_t (*)(void* context);
using SetPanelCancelCheckFn = int32_t (*)(int32_t handle, PanelCancelCheckFn check, void* context);

}  // namespace

// The commands' state: the driver's members copied in, and the ones the
// commands changed written back at the end, also when a command throws.
class CScannerDriver::CommandStateSync {
 public:
  explicit CommandStateSync(CScannerDriver& d)
      : copy(vz::CommandStateMembers{d.m_PrescanStatus, d.m_BatchSep.State().batchSepStatus, d.m_Sheet.mode,
                                     d.m_bInPrescan, d.m_Cycle.LendToCommands().scanCommandExecuted,
                                     d.m_Cycle.LendToCommands().noPageTime, d.m_bSimulatedStop, d.m_BatchSep.Lock()},
             s) {
    s.duplexWhenDefineScanMode = d.m_Cycle.DuplexWhenDefineScanMode();
    s.blankSkipSheet = d.m_bBlankSkipSheet;
    s.spreadSheet = d.m_bSpreadSheet;
    s.twainPreview = d.m_Cycle.TwainPreview();
    s.driverStarted = d.m_bStarted;
    s.driverLoaded = d.m_bDriverLoaded;
    s.releaseUnitDisabled = d.Switch(vz::HostSwitch::ReleaseUnitDisabled);
    s.endDriver = d.m_bEndDriver;
  }
  CommandStateSync(const CommandStateSync&) = delete;
  CommandStateSync& operator=(const CommandStateSync&) = delete;
  vz::ScanCommandState s;
  vz::CommandStateCopy copy;
};

// m_bInPrescan (read by the service window's suspend check) is set while
// the panel's prescan dialog is open, and the library's wait is tied to the
// driver's cancel for that time.
class CScannerDriver::PrescanScope {
 public:
  // The prescan dialog's wait ends when the application cancels the scan or
  // the driver ends.
  static int32_t Cancelled(void* context) {
    const auto* d = static_cast<const CScannerDriver*>(context);
    return d->m_bScanCancel || d->m_bEndDriver ? 1 : 0;
  }

  explicit PrescanScope(CScannerDriver& d) : m_d(d) {
    m_d.m_bInPrescan = true;
    m_setCheck = vz::OutsideFn<SetPanelCancelCheckFn>(vz::OutsideLib::PanelLink, "SetPanelCancelCheck");
    if (m_setCheck) m_setCheck(static_cast<int32_t>(m_d.m_Panel.Handle()), &Cancelled, &m_d);
  }
  ~PrescanScope() {
    if (m_setCheck) m_setCheck(static_cast<int32_t>(m_d.m_Panel.Handle()), nullptr, nullptr);
    m_d.m_bInPrescan = false;
  }
  PrescanScope(const PrescanScope&) = delete;
  PrescanScope& operator=(const PrescanScope&) = delete;

 private:
  CScannerDriver& m_d;
  SetPanelCancelCheckFn m_setCheck = nullptr;
};

// The driver as the scan commands see it. The commands' state is handed
// back to the driver before a call that reads it there, and taken back
// after a call that changes it there.
class CScannerDriver::DriverCommandHost final : public vz::ScanCommandHost {
 public:
  // Runs `f` on the scan commands with the driver's state loaded and handed
  // back.
  template <class F>
  static auto Run(CScannerDriver& d, F&& f) {
    CommandStateSync sync(d);
    DriverCommandHost host(d, sync.copy);
    vz::ScanCommands commands(host, sync.s);
    return f(commands);
  }

  DriverCommandHost(CScannerDriver& d, vz::CommandStateCopy& state) : m_d(d), m_state(state) {}
  void ExecCommand(SDKCmdC& cdb) override { m_d.ExecCommand(cdb); }
  void ExecRead(SDKCmdC& cdb, void* buffer, uint32_t length) override { m_d.ExecRead(cdb, buffer, length); }
  void ExecWrite(SDKCmdC& cdb, SDKCmdC& data, uint32_t length) override { m_d.ExecWrite(cdb, data, length); }
  bool IsSimulated() const override { return m_d.IsSimulated(); }
  void LogText(const char* text) override { m_d.LogText(text); }
  uint32_t Now() override { return GetTickCount(); }
  int32_t ManualFeed() override { return m_d.GetManualFeed(); }
  long ScanAhead() override { return Long(m_d.m_TagMembers.m_ScanAhead); }
  long DetectPageSize() override { return Long(m_d.m_TagMembers.m_DetectPageSize); }
  void FixScannerBits() override { m_d.FixBitsPerSampleOfScanner(); }
  void SendSettingToScanner() override { m_d.SendSettingToScanner(); }
  void SendDriverStatusToPanel(int32_t status, int32_t option) override { m_d.SendDriverStatusToPanel(status, option); }
  // The wait may record a separator, sets up the next sheet and keeps the
  // no-paper time on the driver.
  void WaitForPaper(int32_t manualFeed, bool clearPanelStop) override {
    m_state.AroundDriverCall([&] {
      if (manualFeed == 3)
        m_d.WaitForPaperFeed(2, clearPanelStop);
      else
        m_d.WaitForUserOperationInCaseOfKorvanPanel(true, clearPanelStop);
    });
  }
  // The prescan runs in the panel program's window, through the panel link.
  bool PrescanAvailable() override {
    return m_d.m_Panel.Handle() != 0 && vz::PanelEntryNow("PrescanDialog") != nullptr;
  }
  int32_t PrescanDialog(int32_t kind) override {
    const auto handle = static_cast<int32_t>(m_d.m_Panel.Handle());
    // Asked only if the panel's Prescan box is checked (flag bit 0), the
    // answer for an unchecked box is known without waiting for the batch
    // start's messages to reach the panel: they do not change the box.
    constexpr int32_t kOnlyIfChecked = 0x1;
    if (kind & kOnlyIfChecked)
      if (auto checked = reinterpret_cast<PanelHandleFn>(vz::PanelEntryNow("IsPrescanChecked"))) {
        const int32_t box = checked(handle);
        if (box == -1) return 0;  // unknown handle
        if (box == -2) return vz::PRESCAN_PANELNOTFOUND;
        if (box != 1) return vz::PRESCAN_NOTCHECKED;
      }
    const PrescanDialogFn dialog = PrescanDialogExport();
    if (!dialog) return vz::PRESCAN_PANELNOTFOUND;
    PrescanScope open(m_d);
    return dialog(handle, 0, kind);
  }
  void SendSettingsToPanel(int32_t options, uint32_t mask) override {
    m_d.SendSettingToPanel(static_cast<uint32_t>(options), mask, 0);
  }
  void GetSettingFromPanel(int32_t how) override {
    // The transfer sizes worked out from the panel's settings follow the
    // prescan's outcome.
    m_state.HandBack();
    m_d.GetSettingFromPanel(how);
  }
  void KeepPrescanWidths() override { m_d.KeepPrescanWidths(); }
  // The page's first lines, for the width found in the image.
  void ReadDetectionLines(uint64_t bytes) override { m_d.ExecReadToDetectWidthBuffer(bytes); }
  std::optional<vz::DetectedWidth> DetectWidthInLines(uint32_t first, uint32_t lines) override {
    return m_d.DetectWidthInHeadLines(first, lines);
  }

 private:
  static PrescanDialogFn PrescanDialogExport() {
    return vz::OutsideFn<PrescanDialogFn>(vz::OutsideLib::PanelLink, "PrescanDialog");
  }
  CScannerDriver& m_d;
  vz::CommandStateCopy& m_state;
};

int32_t CScannerDriver::DitherValue() {
  // The dither's place in its list: 1 none, 2 error diffusion, 3 text enhanced.
  SDKTagBaseC& d = m_TagMembers.m_Dither;
  SDKChoicePtrC c;
  d.GetChoice(c);
  const std::string text = d.GetAscii();
  for (long i = 0; c && i < c->GetCount(); ++i)
    if (c->AsciiEquals(i, text)) return static_cast<int32_t>(i + 1);
  return vz::kDitherNone;
}

bool CScannerDriver::IsColourSmoothing() {
  // The smoothing switch last: its read consults the settings file, and the
  // page path asks this several times a page.
  return Long(m_TagMembers.m_SamplesPerPixel) == 3 && Resolution(m_TagMembers.m_XResolution) == 100 &&
         Long(m_TagMembers.m_ColorSmoothing) == 1;
}

bool CScannerDriver::IsPatchcodeOn() { return m_TagMembers.m_PatchcodeEnable.IsPatchcodeOn(); }

namespace {
// The tag values the geometry reads, as read on this thread, per window. A
// page asks for its geometry many times and each area tag costs a whole
// evaluation of the scan area; while a batch runs they are kept until a
// stored value changes (the table's generations are unique, so a driver
// made later at the same address never matches). Plain values only: a
// thread-local with a destructor would pin the driver's DLL in the process.
struct GeometryTagKey {
  const void* driver = nullptr;
  SDKTagTableC::ValueStamp stamp;
  bool scanThread = false, ignoreAvailable = false;
  bool operator==(const GeometryTagKey&) const = default;
};
using GeometryTagMemo = SDKKeptValuesC<GeometryTagKey, CScannerDriver::GeometryTagValues, 4>;
static_assert(std::is_trivially_destructible_v<GeometryTagMemo>);
thread_local GeometryTagMemo t_geometryTags;
}  // namespace

vz::ScanGeometry CScannerDriver::Geometry() {
  SDKTagTableC* table = m_TagMembers.m_XResolution.GetTagTable();
  const GeometryTagKey key{this, table ? table->CurrentValueStamp() : SDKTagTableC::ValueStamp{}, IsScanThread(),
                           table && table->m_bIgnoreAvailable};
  const bool keep = table && m_bScanning;
  GeometryTagMemo& memo = t_geometryTags;
  if (keep) {
    if (const GeometryTagValues* kept = memo.Find(key)) return GeometryOf(*kept);
  }
  GeometryTagValues t;
  t.xResolution = static_cast<int32_t>(Resolution(m_TagMembers.m_XResolution));
  t.yResolution = static_cast<int32_t>(Resolution(m_TagMembers.m_YResolution));
  t.dataOrientation = static_cast<int32_t>(Long(m_TagMembers.m_DataOrientation));
  t.xPosition = static_cast<int32_t>(Long(m_TagMembers.m_XPosition));
  t.yPosition = static_cast<int32_t>(Long(m_TagMembers.m_YPosition));
  t.imageWidth = static_cast<int32_t>(Long(m_TagMembers.m_ImageWidth));
  t.imageLength = static_cast<int32_t>(Long(m_TagMembers.m_ImageLength));
  t.detectPageSize = Long(m_TagMembers.m_DetectPageSize) == 1;
  if (keep)
    memo.Keep(key, t);
  else
    memo.Clear();
  return GeometryOf(t);
}

vz::ScanGeometry CScannerDriver::GeometryOf(const GeometryTagValues& t) {
  vz::GeometryInputs g;
  g.xResolution = t.xResolution;
  g.yResolution = t.yResolution;
  g.dataOrientation = t.dataOrientation;
  g.xPosition = t.xPosition;
  g.yPosition = t.yPosition;
  g.imageWidth = t.imageWidth;
  g.imageLength = t.imageLength;
  g.detectPageSize = t.detectPageSize;
  g.pageWidth = m_nPageWidth;
  g.autoWidth = static_cast<uint32_t>(m_nAutoWidth);
  g.autoLength = static_cast<uint32_t>(m_nAutoLength);
  g.revisionDE = m_bRevisionDE != 0;
  g.getImageSizeSwitch = Switch(vz::HostSwitch::TrickGetImageSize);
  const vz::ScanGeometry plain(g);
  g.limits.minWidth = plain.MinimumWidthMeasure();
  g.limits.minLength = plain.MinimumLengthMeasure();
  g.log = [this](const std::string& line) { LogText(line.c_str()); };
  return vz::ScanGeometry(std::move(g));
}

int32_t CScannerDriver::LimitImageWidth(int32_t width) { return Geometry().LimitImageWidth(width); }

void CScannerDriver::GetPageSize() {
  if (m_bScanning && !IsScanThread()) {
    LogText("GetPageSize do nothing because not scan thread");
    return;
  }
  // Every area read checks its value against a choice worked out from the
  // other tags; the reads below share those choices.
  std::optional<SDKTagReadPassC> reads;
  if (!IsScanThread()) reads.emplace(m_Tags);
  vz::PageSizeInputs page;
  page.pageSizeIsAuto = m_TagMembers.m_PageSize.GetAscii() == "Auto-detection";
  if (auto* sizeTag = dynamic_cast<SDKTagPageSizeC*>(static_cast<SDKTagBaseC*>(&m_TagMembers.m_PageSize))) {
    SDKRationalC w, l;
    sizeTag->GetPageDimensions(&w, &l, true);
    page.pageWidth = {w.Num(), w.Den() ? w.Den() : 1};
    page.pageLength = {l.Num(), l.Den() ? l.Den() : 1};
  }
  const vz::PixelSize size = vz::GetPageSizeEx(Geometry(), page);
  m_nPageWidth = size.width;
  m_nPageLength = size.length;
}

void CScannerDriver::SetDetectPageSizeTag() {
  auto& t = m_TagMembers;
  LogPrintf("SetDetectPageSizeTag; ImageWidth = %ld", Long(t.m_ImageWidth));
  const bool pageAuto = t.m_PageSize.GetAscii() == "Auto-detection";
  const vz::DetectPageSizeDecision decision =
      vz::DecideDetectPageSize(pageAuto, Long(t.m_DetectPageSizeEx) == 1,
                               (m_ExtendedInquiry[28] & vz::kCapImageSize) != 0, Long(t.m_Deskew) != 0,
                               vz::OutsideFn<void*>(vz::OutsideLib::RmSlant, "get_slant") &&
                                   vz::OutsideFn<void*>(vz::OutsideLib::RmSlant, "rms_getwidth") &&
                                   vz::OutsideFn<void*>(vz::OutsideLib::RmSlant, "rms_getheight"));
  switch (decision.reason) {
    case vz::DetectPageSizeReason::PageSizeAuto:
      LogText("DetectPageSize set TAG_DETECTPAGESIZE_ON because PageSize is PAGESIZE_AUTO");
      break;
    case vz::DetectPageSizeReason::DetectEx: {
      // The area the application asked for comes back after the page.
      t.m_PageSizeOriginal.AssignAscii(t.m_PageSize.GetAscii().c_str());
      t.m_ImageWidthOriginal.AssignLong(Long(t.m_ImageWidth));
      t.m_ImageLengthOriginal.AssignLong(Long(t.m_ImageLength));
      t.m_XPositionOriginal.AssignLong(Long(t.m_XPosition));
      t.m_YPositionOriginal.AssignLong(Long(t.m_YPosition));
      t.m_PageSize.AssignAscii("Auto-detection");
      t.m_RestorePageSize.SetLong(0, 1);
      LogText("DetectPageSize set TAG_DETECTPAGESIZE_ON because DetectPageSizeEx is TAG_DETECTPAGESIZE_ON");
      break;
    }
    case vz::DetectPageSizeReason::Off: LogText("DetectPageSize set TAG_DETECTPAGESIZE_OFF"); break;
  }
  LogPrintf("SetDetectPageSizeTag return; ImageWidth = %ld", Long(t.m_ImageWidth));
  m_bSizeByDeskew = decision.sizeByDeskew;
}

// What the filter choice and the blank-skip set-up read of the tags.
struct CScannerDriver::TagReadings {
  static vz::FilterInputs FilterInputsOf(CScannerDriver& d);
  static vz::BlankSkipSnapshot CurrentSnapshot(CScannerDriver& d);
};

vz::FilterInputs CScannerDriver::TagReadings::FilterInputsOf(CScannerDriver& d) {
  auto& t = d.m_TagMembers;
  vz::FilterInputs in;
  in.bitsPerSample = static_cast<int32_t>(Long(t.m_BitsPerSample));
  in.samplesPerPixel = static_cast<int32_t>(Long(t.m_SamplesPerPixel));
  in.dither = d.DitherValue();
  in.deskew = Long(t.m_Deskew);
  in.brightnessAuto = Long(t.m_BrightnessAuto);
  in.gamma = Long(t.m_Gamma);
  in.cropDetect = Long(t.m_CropDetect);
  in.revisionDE = d.m_bRevisionDE != 0;
  in.capabilities = d.m_ExtendedInquiry[28];
  in.folioReady = d.m_Sheet.folioReady;
  in.prescanStatus = d.m_PrescanStatus;
  return in;
}

void CScannerDriver::SetFilterType() { m_dwFilterType = vz::SetFilterType(TagReadings::FilterInputsOf(*this)); }
uint32_t CScannerDriver::AddBinarizeFilterType(uint32_t filter) {
  return vz::AddBinarizeFilterType(TagReadings::FilterInputsOf(*this), filter);
}
uint32_t CScannerDriver::AddBinarizeFilterTypeEx(uint32_t filter) {
  return vz::AddBinarizeFilterTypeEx(TagReadings::FilterInputsOf(*this), filter);
}

void CScannerDriver::ApplyReadModeRule() {
  // Filters that need the whole side read it into the page buffer first,
  // unless a composed folio page is already there to deliver.
  constexpr uint32_t kWholePageFilters = 0x82D;
  m_nReadMode = (m_dwFilterType & kWholePageFilters) && !m_Sheet.folioReady ? 1 : 0;
}

namespace {
// The scanner's bits per sample, stored only when they change: every store
// moves the tag table's value generation, and with it every value kept from
// the tags, so the scan area would be worked out again several times a page.
void StoreScannerBits(CBitsPerSampleOfScannerTagMember& tag, long bits) {
  if (Long(tag) != bits) tag.AssignLong(bits);
}
}  // namespace

void CScannerDriver::FixBitsPerSampleOfScanner() {
  StoreScannerBits(m_TagMembers.m_BitsPerSampleOfScanner,
                   vz::ScannerBitsFor(m_dwFilterType, static_cast<int32_t>(Long(m_TagMembers.m_BitsPerSample))));
}

void CScannerDriver::SetBytesPerRead() {
  auto& t = m_TagMembers;
  const vz::ScanGeometry geometry = Geometry();
  vz::TransferInputs in;
  in.width = geometry.GetImageWidthWithMargin(m_nMarginXLength);
  in.length = geometry.GetImageLengthWithMargin(m_nMarginYLength);
  in.limitedImageWidth = geometry.LimitImageWidth(static_cast<int32_t>(Long(t.m_ImageWidth)));
  in.bitsPerSample = static_cast<int32_t>(Long(t.m_BitsPerSample));
  in.samplesPerPixel = static_cast<int32_t>(Long(t.m_SamplesPerPixel));
  in.xResolution = static_cast<int32_t>(Resolution(t.m_XResolution));
  in.scanningSpeed = Long(t.m_ScanningSpeed);
  in.colorSmoothing = IsColourSmoothing();
  in.filterType = m_dwFilterType;
  in.bitsPerSampleOfScanner = static_cast<int32_t>(Long(t.m_BitsPerSampleOfScanner));
  in.folioHeld = m_Sheet.folioReady;
  in.folioReady = m_Sheet.folioReady;
  in.prescanStatus = m_PrescanStatus;
  in.gamma = Long(t.m_Gamma);
  in.dither = DitherValue();
  in.duplex2 = m_Cycle.Duplex2();
  in.detectPageSizeRead = m_bDetectPageSizeRead;
  in.patchcodeOn = IsPatchcodeOn();
  in.frontParts = m_nFrontParts;
  in.backParts = m_nBackParts;
  in.scanning = m_bScanning;
  in.maxTransferLength = m_dwMaxTransferLength;
  in.revisionDE = m_bRevisionDE != 0;
  in.detectPageSize = Long(t.m_DetectPageSize) == 1;
  in.blankSkipReadMode = m_Sheet.mode;
  in.backLineOffset = m_nBackLineOffset;
  in.originalBytesPerTransferWidth = m_Sizes.originalBytesPerTransferWidth;
  in.originalBytesPerTransferWidthSmoothing = m_Sizes.originalBytesPerTransferWidthSmoothing;
  in.originalWidthForDetectPageSize = m_Sizes.originalWidthForDetectPageSize;

  vz::TransferSizes out;
  const int32_t rc = vz::ComputeBytesPerRead(in, out, [this](const std::string& line) { LogText(line.c_str()); });
  if (rc != 0) {
    LogThrow("SetBytesPerRead", rc);
    SDKThrow(rc);
  }
  StoreScannerBits(t.m_BitsPerSampleOfScanner, out.bitsPerSampleOfScanner);
  m_Sizes = out;
}

bool CScannerDriver::UpdateBytesPerRead(uint32_t& widthA, uint32_t& widthB, bool& apply) {
  auto& t = m_TagMembers;
  vz::UpdateInputs in;
  in.prescanStatus = m_PrescanStatus;
  in.batchSepStatus = m_BatchSep.State().batchSepStatus;
  in.bitsPerSample = static_cast<int32_t>(Long(t.m_BitsPerSample));
  in.samplesPerPixel = static_cast<int32_t>(Long(t.m_SamplesPerPixel));
  in.revisionDE = m_bRevisionDE != 0;
  in.capabilities = m_ExtendedInquiry[28];
  in.filterType = m_dwFilterType;
  in.detectPageSize = Long(t.m_DetectPageSize) == 1;
  in.colorSmoothing = IsColourSmoothing();
  in.combinedDuplex = m_Cycle.Duplex2() && !m_bDetectPageSizeRead && !IsPatchcodeOn();
  in.frontParts = m_nFrontParts;
  in.backParts = m_nBackParts;
  const vz::UpdateResult r = vz::UpdateBytesPerRead(in, Geometry());
  apply = false;
  if (!r.updated) return false;
  m_dwFilterType = r.filterType;
  StoreScannerBits(t.m_BitsPerSampleOfScanner, r.bitsPerSampleOfScanner);
  if (in.detectPageSize) m_Sizes.originalWidthForDetectPageSize = r.autoWidth;
  SetBytesPerRead();
  widthA = r.transferWidth;
  widthB = r.transferWidthSmoothing;
  apply = r.apply;
  return true;
}

void CScannerDriver::SendSettingToScanner() {
  auto& t = m_TagMembers;
  vz::ScanSettingsInputs in;
  in.driverLoaded = m_bDriverLoaded;
  in.prescanStatus = m_PrescanStatus;
  in.blankSkipReadMode = m_Sheet.mode;
  in.blankSkipDontSetScan = Switch(vz::HostSwitch::BlankSkipDontSetScan);
  in.scanAhead = Long(t.m_ScanAhead);
  in.scanAheadMaxPages = Long(t.m_ScanAheadMaxPages);
  in.duplex2 = m_Cycle.Duplex2();
  in.blankSkipSheet = m_bBlankSkipSheet;
  in.spreadSheet = m_bSpreadSheet;
  in.manualFeed = GetManualFeed();
  in.detectPageSize = Long(t.m_DetectPageSize) == 1;
  in.samplesPerPixel = static_cast<int32_t>(Long(t.m_SamplesPerPixel));
  in.bitsPerSample = static_cast<int32_t>(Long(t.m_BitsPerSample));
  in.colourImage = in.samplesPerPixel == 3;
  in.capabilities = m_ExtendedInquiry[28];
  in.dropOut = Long(t.m_DropOut);
  in.edgeEmphasisIntensity = Long(t.m_EdgeEmphasisIntensity);
  in.colorEmphasis = Long(t.m_ColorEmphasis);
  in.gamma = Long(t.m_Gamma);
  in.brightnessAuto = Long(t.m_BrightnessAuto);
  in.brightness = Long(t.m_Brightness);
  in.contrast = Long(t.m_Contrast);
  in.dither = DitherValue();
  in.bitsPerSampleOfScanner = static_cast<int32_t>(Long(t.m_BitsPerSampleOfScanner));
  static const bool rawData = ReadIniInt("ScanRawData", 0) != 0;
  in.scanRawData = rawData;
  in.compression = Long(t.m_Compression);
  in.colorSmoothing = Long(t.m_ColorSmoothing);
  in.scanningSpeed = Long(t.m_ScanningSpeed);
  in.marginXLength = m_nMarginXLength;
  in.marginYLength = m_nMarginYLength;

  vz::ScanSettingsBlocks blocks;
  vz::BuildScanSettings(in, Geometry(), blocks, [this](const std::string& line) { LogText(line.c_str()); });
  if (!blocks.send) return;
  StoreScannerBits(t.m_BitsPerSampleOfScanner, blocks.bitsPerSampleOfScanner);
  m_Cycle.ScanModeDefined(blocks.duplexWhenDefineScanMode, static_cast<int32_t>(blocks.scanAheadWhenDefineScanMode));
  vz::CommandLayerPort<CScannerDriver> port(*this);
  if (const int32_t rc = vz::SendScanSettings(port, blocks)) {
    LogThrow("SendSettingToScanner", rc);
    SDKThrow(rc);
  }
  // The page start keeps the filters to what this window makes the scanner send.
  m_nWindowBitsPerPixel = blocks.front.BitsPerPixel.Get();
  m_bWindowToneApplied = blocks.front.Brightness.Get() != 0 || blocks.front.Contrast.Get() != 0;
}

vz::BlankSkipSnapshot CScannerDriver::TagReadings::CurrentSnapshot(CScannerDriver& d) {
  auto& t = d.m_TagMembers;
  vz::BlankSkipSnapshot s;
  s.samplesPerPixel = Long(t.m_SamplesPerPixel);
  s.bitsPerSample = Long(t.m_BitsPerSample);
  s.modeEx = Long(t.m_ModeEx);
  s.xResolution = Resolution(t.m_XResolution);
  s.scanningSpeed = Long(t.m_ScanningSpeed);
  s.imageWidth = d.LimitImageWidth(static_cast<int32_t>(Long(t.m_ImageWidth)));
  s.imageLength = Long(t.m_ImageLength);
  s.scanSide = Long(t.m_ScanSide);
  s.scanAhead = Long(t.m_ScanAhead);
  s.marginLength = Long(t.m_MarginLength);
  return s;
}

bool CScannerDriver::IsInitializeBlankSkip() {
  vz::BlankSkipCheck check;
  check.scanAhead = Long(m_TagMembers.m_ScanAhead);
  check.prescanStatus = m_PrescanStatus;
  check.batchSepStatus = m_BatchSep.State().batchSepStatus;
  check.blankSkipReadMode = m_Sheet.mode;
  check.currentIsFront = m_Sheet.currentFront;
  check.ignoreScanAhead = Switch(vz::HostSwitch::IgnoreScanAheadWhetherBlankSkip);
  const bool again = vz::IsInitializeBlankSkip(check, m_BlankSkipSnapshot, TagReadings::CurrentSnapshot(*this));
  LogPrintf("IsInitializeBlankSkip return %d", again ? 1 : 0);
  return again;
}

void CScannerDriver::InitializeBlankSkip() {
  LogText("InitializeBlankSkip");
  m_PrescanStatus = 0;
  m_BlankSkipSnapshot = TagReadings::CurrentSnapshot(*this);
  vz::BlankSkipInputs in;
  in.blankSkip = Long(m_TagMembers.m_BlankSkip);
  in.spreadSize = Long(m_TagMembers.m_TagSpreadSize);
  in.twainPreview = m_Cycle.TwainPreview();
  in.duplex2 = m_Cycle.Duplex2();
  in.detectPageSize = Long(m_TagMembers.m_DetectPageSize) == 1;
  in.oldDetectPageSize = Switch(vz::HostSwitch::UseOldDetectPageSize);
  in.patchcodeOn = IsPatchcodeOn();
  const vz::BlankSkipSetup r = vz::InitializeBlankSkip(in);
  m_bBlankSkipSheet = r.blankSkipSheet;
  m_bSpreadSheet = r.spreadSheet;
  m_bDetectPageSizeRead = r.detectPageSizeRead;
  m_bReadWholeDuplex = r.readWholeDuplex;
  m_Sheet.mode = r.blankSkipReadMode;
  m_Side.ClearPutBufferSize();
  m_bFront2 = true;
  if (r.buffered) {
    m_Sheet.currentFront = true;
  }
  if (r.resetPatchState) m_nPatchTypeFront = m_nPatchTypeBack = 0;
  LogPrintf("InitializeBlankSkip: m_bReadWholeDuplex = %d", m_bReadWholeDuplex ? 1 : 0);
}

void CScannerDriver::InitializeOriginalWidthForBlankSkip() {
  auto& t = m_TagMembers;
  vz::OriginalWidthInputs in;
  in.limitedImageWidth = LimitImageWidth(static_cast<int32_t>(Long(t.m_ImageWidth)));
  in.bytesPerTransferWidth = m_Sizes.bytesPerTransferWidth;
  in.bytesPerTransferWidthSmoothing = m_Sizes.bytesPerTransferWidthSmoothing;
  in.detectPageSize = Long(t.m_DetectPageSize) == 1;
  in.revisionDE = m_bRevisionDE != 0;
  in.bitsPerSampleOfScanner = static_cast<int32_t>(Long(t.m_BitsPerSampleOfScanner));
  in.samplesPerPixel = static_cast<int32_t>(Long(t.m_SamplesPerPixel));
  in.combinedDuplex = m_Cycle.Duplex2() && !m_bDetectPageSizeRead && !IsPatchcodeOn();
  in.frontParts = m_nFrontParts;
  in.backParts = m_nBackParts;
  in.colorSmoothing = IsColourSmoothing();
  const vz::OriginalWidths r = vz::InitializeOriginalWidthForBlankSkip(in, Geometry());
  m_Sizes.originalWidthForDetectPageSize = r.originalWidthForDetectPageSize;
  m_Sizes.originalBytesPerTransferWidth = r.originalBytesPerTransferWidth;
  m_Sizes.originalBytesPerTransferWidthSmoothing = r.originalBytesPerTransferWidthSmoothing;
  if (r.imageWidth) t.m_ImageWidth.AssignLong(*r.imageWidth);
  if (in.detectPageSize)
    LogPrintf("InitializeOriginalWidthForBlankSkip; OriginalBytesPerTransferWidth = %u",
              m_Sizes.originalBytesPerTransferWidth);
}

int32_t CScannerDriver::GetOffsetSize() {
  vz::CommandLayerPort<CScannerDriver> port(*this);
  m_nFrontBackOffset = m_FrontBackOffsetSource.Get(port, IsModel150Or151());
  return m_nFrontBackOffset;
}

void CScannerDriver::InitializeDuplexScan() {
  LogText("InitializeDuplexScan");
  m_bReadAheadEnd = false;
  m_Side.ClearPutBufferSize();
  m_bFront2 = true;
  m_bReadAhead = false;
  m_dwReadAheadLead = 0;
  vz::DuplexScanInputs in;
  in.xResolution = static_cast<int32_t>(Resolution(m_TagMembers.m_XResolution));
  in.yResolution = static_cast<int32_t>(Resolution(m_TagMembers.m_YResolution));
  in.scanningSpeed = Long(m_TagMembers.m_ScanningSpeed);
  in.frontBackOffset = m_FrontBackOffsetSource.Resolved() ? m_nFrontBackOffset : GetOffsetSize();
  in.duplex2 = m_Cycle.Duplex2();
  in.detectPageSize = Long(m_TagMembers.m_DetectPageSize) == 1;
  in.patchcodeOn = IsPatchcodeOn();
  const vz::DuplexScanStart r = vz::InitializeDuplexScan(in);
  m_nBackLineOffset = r.backLineOffset;
  SetBytesPerRead();
  m_dwReadAheadLead = r.readAheadLead;
  m_bReadAhead = r.readAhead;
}

void CScannerDriver::SetScanCancel() {
  LogText("SetScanCancel");
  // The next batch start sees a change and sets the buffered reading up again.
  m_BlankSkipSnapshot.samplesPerPixel = 0;
  SDKBaseClassC::SetScanCancel();
  // A command the scanner keeps is not waited out: the scan thread gets the
  // cancel within a moment and the command is left to time out on its own.
  AbandonCommands();
}

void CScannerDriver::SetScanStop() {
  LogText("SetScanStop");
  if (m_bScanning) SDKBaseClassC::SetScanStop();
}

void CScannerDriver::SetScannerStage(bool manualFeed, bool force) {
  LogText("SetScannerStage");
  vz::StageGate gate;
  gate.force = force;
  gate.driverLoaded = m_bDriverLoaded;
  gate.scanning = m_bScanning;
  gate.releaseUnitDisabled = Switch(vz::HostSwitch::ReleaseUnitDisabled);
  gate.endDriver = m_bEndDriver;
  gate.switchesRead = CatalogHost().AreAppSwitchesRead();
  gate.inSetDefault = m_bInSetDefault;
  gate.inRestoreValue = m_bInRestoreValue;
  gate.panelStatus = GetPanelStatus();
  if (!vz::ScannerStageAllowed(gate)) return;
  vz::CommandLayerPort<CScannerDriver> port(*this);
  vz::SendScannerStage(port, manualFeed);
}

void CScannerDriver::ExecScanCommand(bool waitOnNoPaper, bool prescanFirst, bool clearPanelStop) {
  DriverCommandHost::Run(*this,
                         [&](vz::ScanCommands& c) { c.ExecScanCommand(waitOnNoPaper, prescanFirst, clearPanelStop); });
}
void CScannerDriver::ExecPrescan() {
  DriverCommandHost::Run(*this, [&](vz::ScanCommands& c) { c.ExecPrescan(); });
}

void CScannerDriver::KeepPrescanWidths() {
  auto& t = m_TagMembers;
  const vz::ScanGeometry geometry = Geometry();
  vz::PrescanWidthInputs in;
  in.detectPageSize = Long(t.m_DetectPageSize) == 1;
  in.maximumWidth = geometry.GetMaximumWidth();
  in.bitsPerSampleOfScanner = static_cast<int32_t>(Long(t.m_BitsPerSampleOfScanner));
  in.gamma = Long(t.m_Gamma);
  in.ditherChoiceIndex3 = DitherValue() == vz::kDitherTextEnhanced;
  in.samplesPerPixel = static_cast<int32_t>(Long(t.m_SamplesPerPixel));
  in.colorSmoothing = IsColourSmoothing();
  in.bytesPerTransferWidth = m_Sizes.bytesPerTransferWidth;
  in.bytesPerTransferWidthSmoothing = m_Sizes.bytesPerTransferWidthSmoothing;
  in.limitedImageWidth = geometry.LimitImageWidth(static_cast<int32_t>(Long(t.m_ImageWidth)));
  const vz::PrescanWidths widths = vz::ComputePrescanWidths(in);
  m_Sizes.originalWidthForDetectPageSize = widths.originalWidthForDetectPageSize;
  m_Sizes.originalBytesPerTransferWidth = widths.originalBytesPerTransferWidth;
  m_Sizes.originalBytesPerTransferWidthSmoothing = widths.originalBytesPerTransferWidthSmoothing;
  // The page start keeps its filters to what the prescan's window sends.
  m_nWindowBitsPerPixel = widths.window.bitsPerPixel;
  m_bWindowToneApplied = widths.window.toneApplied;
  LogPrintf("ExecPrescan: OriginalWidthForDetectPageSize = %d, OriginalBytesPerTransferWidth = %u",
            m_Sizes.originalWidthForDetectPageSize, m_Sizes.originalBytesPerTransferWidth);
}

void CScannerDriver::ExecObjectPositionCommand() {
  DriverCommandHost::Run(*this, [&](vz::ScanCommands& c) { c.ExecObjectPositionCommand(); });
}
void CScannerDriver::ExecAbortCommand(bool sendStatus) {
  DriverCommandHost::Run(*this, [&](vz::ScanCommands& c) { c.ExecAbortCommand(sendStatus); });
}
void CScannerDriver::ExecStopBatchCommand(bool sendStatus) {
  // The scanner finishes the sheets it holds: none is fed ahead of a page
  // start for the rest of the batch.
  m_Sheet.next.stopped = true;
  DriverCommandHost::Run(*this, [&](vz::ScanCommands& c) { c.ExecStopBatchCommand(sendStatus); });
}

vz::DetectedWidth CScannerDriver::ReadImageSizeReply() {
  const auto xres = static_cast<int32_t>(Resolution(m_TagMembers.m_XResolution));
  return DriverCommandHost::Run(*this, [&](vz::ScanCommands& c) { return c.ReadImageSize(xres); });
}

vz::LimitedWidth CScannerDriver::ExecReadImageSize() {
  auto& t = m_TagMembers;
  vz::ImageSizeRequest r;
  r.capabilities = m_ExtendedInquiry[28];
  r.xResolution = static_cast<int32_t>(Resolution(t.m_XResolution));
  r.yResolution = static_cast<int32_t>(Resolution(t.m_YResolution));
  r.scanningSpeed = Long(t.m_ScanningSpeed);
  r.marginXLength = m_nMarginXLength;
  r.marginYLength = m_nMarginYLength;
  r.marginTag = Long(t.m_Margin);
  r.xPosition = static_cast<int32_t>(Long(t.m_XPosition));
  r.originalBytesPerTransferWidth = m_Sizes.originalBytesPerTransferWidth;
  r.originalWidthForDetectPageSize = m_Sizes.originalWidthForDetectPageSize;
  const vz::ScanGeometry geometry = Geometry();
  return DriverCommandHost::Run(*this, [&](vz::ScanCommands& c) { return c.ExecReadImageSize(r, geometry); });
}
