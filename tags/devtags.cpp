// Behaviour of the scanner's own tags (the overrides that depend on the
// model and on other tags are in tagsmisc.cpp).
#include <algorithm>

#include "tags/devicetags.h"
#include "tags/drvset.h"

namespace {
constexpr SDKDevValueText kDisableEnable[] = {{0, "Disable"}, {1, "Enable"}};
constexpr unsigned long kDetectPageSizePanel = 0x1000000;
constexpr unsigned long kDeskewPanelSet = 0xfc000000;
constexpr unsigned long kDeskewPanelRestore = 0x4000000;
constexpr unsigned long kMarginLengthPanel = 0x8000060;
constexpr unsigned long kSidePanel = DRVSET_DUPLEX | DRVSET_INITIALDUPLEX;
constexpr unsigned long kAutoStartDelayPanel = 0x80000;
constexpr unsigned long kAutoNewFilePanel = 0x2000000;
constexpr unsigned long kEdgeEmphasisPanel = 0x8000;
constexpr unsigned long kTextEnhancedBrightnessPanel2 = 0x10;
constexpr const char kAutoDetection[] = "Auto-detection";
}  // namespace

// ---- scan mode -------------------------------------------------------------------------

void CTwainScanModeExTag::GetChoice(SDKChoicePtrC& h) {
  if (Host().ScanAheadDisabled())
    SDKDevList<0, 2>(h, 0);
  else
    SDKDevList<0, 1, 2>(h, 0);
}

void CTwainScanModeExTag::SetLong(long index, long value) {
  StoreResetting(index, value);
  if (Host().AreAppSwitchesRead()) ApplyScanModeEx(value);
}

void CTwainScanModeExTag::RestoreValue() {
  if (RestoreChanged() && Host().AreAppSwitchesRead()) ApplyScanModeEx(GetLong(0));
}

std::string CTwainScanModeExTag::GetChoiceText(long index, unsigned long) {
  static constexpr SDKDevValueText kTexts[] = {{0, "Standard"}, {1, "Scan Ahead"}, {2, "Scan Single Page"}};
  return TextOf(index, kTexts);
}

void CTwainScanModeExTag::ApplyScanModeEx(long mode) {
  SDKReentryGuardC guard(m_bApplying);
  if (!guard.Entered()) return;
  if (mode == 1 && Host().ScanAheadDisabled()) mode = 0;
  switch (mode) {
    case 0:
      Assign("ScanAhead", 0);
      Assign("TwainScanMode", 0);
      break;
    case 1:
      Assign("ScanAhead", 1);
      Assign("TwainScanMode", 0);
      break;
    case 2:
      Assign("ScanAhead", 0);
      Assign("TwainScanMode", 1);
      break;
    default: break;
  }
}

void CResolutionExTag::GetChoice(SDKChoicePtrC& h) {
  if (LongOf("SamplesPerPixel", 1) == 1)
    SDKDevList<1, 2, 3, 4>(h, 1);
  else
    SDKDevList<0, 1>(h, 1);
}

std::string CTransparencyTypeTag::GetChoiceText(long index, unsigned long) { return TextOf(index, kDisableEnable); }

std::string CDropOutTag::GetChoiceText(long index, unsigned long) {
  static constexpr SDKDevValueText kTexts[] = {{0, "None"}, {1, "Red"}, {2, "Green"}, {3, "Blue"}};
  return TextOf(index, kTexts);
}

// ---- page-size detection, deskew, margin ---------------------------------------------------

long CDetectPageSizeTag::GetLong(long) {
  SDKTagBaseC* page = Tag("PageSize");
  if (page && page->GetAscii() == kAutoDetection) return 1;
  return LongOf("DetectPageSizeEx") == 1 ? 1 : 0;
}

// The value reads back through the switch it is kept in, so a write is
// never answered with success and no effect.
void CDetectPageSizeTag::SetLong(long index, long value) {
  SetStoredLong(index, value);
  if (SDKTagBaseC* ex = Tag("DetectPageSizeEx")) ex->SetLong(0, value);
  Notice(0, kDetectPageSizePanel);
  if (Host().LogOn()) Host().LogText("DetectPageSize.SetLong(" + std::to_string(value) + ")");
}

void CDetectPageSizeTag::RestoreValue() {
  if (RestoreChanged()) Notice(0, kDetectPageSizePanel);
}

void CDeskewTag::SetLong(long index, long value) {
  StoreResetting(index, value);
  Host().SetInternalMargin();
  Notice(0, kDeskewPanelSet);
}

void CDeskewTag::RestoreValue() {
  if (!RestoreChanged()) return;
  Host().SetInternalMargin();
  Notice(0, kDeskewPanelRestore);
}

std::string CDeskewTag::GetChoiceText(long index, unsigned long) { return TextOf(index, kDisableEnable); }

bool CMarginLengthTag::IsAvailable() {
  SDKTagBaseC* margin = Tag("Margin");
  return margin && margin->Available();
}

void CMarginLengthTag::SetLong(long index, long value) {
  StoreResetting(index, value);
  Host().SetInternalMargin();
  Notice(1, kMarginLengthPanel);
}

void CMarginLengthTag::RestoreValue() {
  if (!RestoreChanged()) return;
  Host().SetInternalMargin();
  Notice(1, kMarginLengthPanel);
}

std::string CMarginLengthTag::GetChoiceText(long index, unsigned long) {
  const long v = SDKDevChoiceValue(*this, index);
  char buf[32];
  switch (LongOf("Units")) {
    case 0: {
      SDKTagBaseC* x = Tag("XResolution");
      const long r = x ? x->GetRationalAsLong() : 0;
      std::snprintf(buf, sizeof buf, "%d ", static_cast<int>(r * v * 10 / 254));
      return buf;
    }
    case 1: return Formatted("%4.2f\"", v * 10 / 254.0);
    case 2: return Formatted("%3.1fcm", v / 10.0);
    case 3: return Formatted("%5.3fpt", v * 10 * 72 / 254.0);
    default: return Formatted("%dmm", static_cast<int>(v));
  }
}

// ---- blank skip, side, feed -------------------------------------------------------------------

void CBlankSkipTag::SetLong(long index, long value) {
  const long element = index < 0 ? 0 : index;
  const long before = GetLong(element);
  if (before != value) Host().ResetPreferenceSelection();
  SetStoredLong(element, value);
  SDKReentryGuardC guard(m_bNotifying);
  if (!guard.Entered()) return;
  if (value != 0 && value != before) Host().SetFront2();
  Notice(index < 0 ? 5 : 1, kSidePanel);
}

void CBlankSkipTag::RestoreValue() {
  if (!RestoreChanged()) return;
  Host().SetFront2();
  Notice(1, kSidePanel);
}

void CBlankSkipSliceTag::SetLong(long index, long value) {
  m_lLastValue = static_cast<int32_t>(std::clamp(value, 0L, 200L));
  StoreResetting(index, value);
}

void CBlankSkipSliceTag::SetDefaultOne() {
  SDKDevTagT::SetDefaultOne();
  m_lLastValue = static_cast<int32_t>(GetLong(0));
}

void CBlankSkipSliceTag::RestoreValue() {
  SDKDevTagT::RestoreValue();
  m_lLastValue = static_cast<int32_t>(GetLong(0));
}

std::string CBlankSkipSliceTag::GetChoiceText(long index, unsigned long) {
  return Formatted("%4.1f %%", SDKDevChoiceValue(*this, index) / 10.0);
}

std::string CBlankSkipSliceExTag::GetChoiceText(long index, unsigned long) {
  return Formatted("%4.1f %%", SDKDevChoiceValue(*this, index) / 10.0);
}

bool CAutoNewFileTag::IsAvailable() {
  if (LongOf("ManualFeed") == 0) return false;
  return !Host().AreAppSwitchesRead() || Host().TwainBatchSepSetting() != 0;
}

void CAutoNewFileTag::RestoreValue() {
  if (RestoreChanged()) Notice(1, kAutoNewFilePanel);
}

std::string CAutoNewFileTag::GetChoiceText(long index, unsigned long) {
  static constexpr SDKDevValueText kTexts[] = {{0, "None"}, {1, "Auto"}, {2, "Panel"}};
  return TextOf(index, kTexts);
}

void CAutoStartDelayTag::SetLong(long index, long value) {
  StoreResetting(index, value);
  m_lLastValue = static_cast<int32_t>(std::clamp(value, 0L, 60L));
  Notice(0, kAutoStartDelayPanel);
}

void CAutoStartDelayTag::SetDefaultOne() {
  SDKDevTagT::SetDefaultOne();
  m_lLastValue = 0;
}

void CAutoStartDelayTag::RestoreValue() {
  const long before = GetLong(0);
  SDKDevTagT::RestoreValue();
  const long after = GetLong(0);
  m_lLastValue = static_cast<int32_t>(std::clamp(after, 0L, 60L));
  if (after != before) Notice(0, kAutoStartDelayPanel);
}

std::string CAutoStartDelayTag::GetChoiceText(long index, unsigned long) {
  return Formatted("%d sec", static_cast<int>(SDKDevChoiceValue(*this, index)));
}

std::string CScanSideTag::GetChoiceText(long index, unsigned long) {
  static constexpr SDKDevValueText kTexts[] = {{0, "Simplex"}, {1, "Duplex"}, {2, "Skip blank page"}, {3, "Folio"}};
  return TextOf(index, kTexts);
}

// ---- gamma, colour, emphasis ---------------------------------------------------------------------

void CGammaTag::RestoreValue() {
  if (RestoreChanged()) Notice(0, 0x100000);
}

std::string CGammaTag::GetChoiceText(long index, unsigned long) {
  static constexpr SDKDevValueText kTexts[] = {{0, "Standard"}, {1, "Custom"}};
  return TextOf(index, kTexts);
}

std::string CEdgeEmphasisIntensityTag::GetChoiceText(long index, unsigned long) {
  static constexpr SDKDevValueText kTexts[] = {
      {1, "Softest"}, {2, "Soft"}, {3, "Standard"}, {4, "Sharp"}, {5, "Sharpest"}};
  return TextOf(index, kTexts);
}

std::string CColorEmphasisTag::GetChoiceText(long index, unsigned long) {
  static constexpr SDKDevValueText kTexts[] = {{0, "None"}, {1, "Red"}, {2, "Green"}, {3, "Blue"}};
  return TextOf(index, kTexts);
}

bool CDropOutExTag::IsAvailable() {
  SDKTagBaseC* dropOut = Tag("DropOut");
  SDKTagBaseC* emphasis = Tag("ColorEmphasis");
  return (dropOut && dropOut->Available()) || (emphasis && emphasis->Available());
}

std::string CDropOutExTag::GetChoiceText(long index, unsigned long) {
  static constexpr SDKDevValueText kTexts[] = {{0, "None"},
                                               {1, "Red"},
                                               {2, "Green"},
                                               {3, "Blue"},
                                               {0x10000, "Red Enhance"},
                                               {0x20000, "Green Enhance"},
                                               {0x30000, "Blue Enhance"}};
  return TextOf(index, kTexts);
}

bool CDropOutForDlgTag::IsAvailable() {
  SDKTagBaseC* ex = m_dropOutEx.Get(this);
  return ex && ex->Available() && ToneImageType(this) != 2;
}

void CDropOutForDlgTag::GetChoice(SDKChoicePtrC& h) { m_dropOutEx.Need(this).GetChoice(h); }
long CDropOutForDlgTag::GetLong(long index) { return m_dropOutEx.Need(this).GetLong(index); }
void CDropOutForDlgTag::SetLong(long index, long value) { m_dropOutEx.Need(this).SetLong(index, value); }
std::string CDropOutForDlgTag::GetChoiceText(long index, unsigned long mask) {
  return m_dropOutEx.Need(this).GetChoiceText(index, mask);
}

uint16_t CTextEnhanceTag::GetTagNumber() { return Host().TagTextEnhancedDisabled() ? 0 : sdktagno::kTextEnhance; }

long CTextEnhanceTag::GetLong(long index) {
  SDKTagBaseC* b = m_brightnessAuto.Get(this);
  return b ? b->GetLong(index) : 0;
}

void CTextEnhanceTag::SetLong(long index, long value) { m_brightnessAuto.Need(this).SetLong(index, value); }

void CTextEnhanceTag::GetChoice(SDKChoicePtrC& h) {
  if (SDKTagBaseC* b = m_brightnessAuto.Get(this))
    b->GetChoice(h);
  else
    SDKDevList<0, 1>(h, 0);
}

void CTextEnhancedBrightnessTag::SetLong(long index, long value) {
  StoreResetting(index, value);
  Notice(0, 0, kTextEnhancedBrightnessPanel2);
}

// ---- patch codes, folio, aliases ----------------------------------------------------------------

std::string CPatchcodeEnableTag::GetChoiceText(long index, unsigned long) { return TextOf(index, kDisableEnable); }

std::string CPatchOrientationTag::GetChoiceText(long index, unsigned long) {
  static constexpr SDKDevValueText kTexts[] = {
      {1, "Portrait (0)"}, {2, "Landscape (90)"}, {3, "180 degrees"}, {4, "270 degrees"}};
  return TextOf(index, kTexts);
}

std::string CCropDetectTag::GetChoiceText(long index, unsigned long) { return TextOf(index, kDisableEnable); }

void CTagSpreadSizeTag::FollowChange() {
  Notice(1, kSidePanel);
  Host().SetInternalMargin();
  Host().SetScannerStage(LongOf("ManualFeed") == 1, false);
  Notice(1, DRVSET_MANUALFEED);
}

void CTagSpreadSizeTag::SetLong(long index, long value) {
  const long before = GetLong(0);
  if (before != value) Host().ResetPreferenceSelection();
  SetStoredLong(index, value);
  if (value != before) FollowChange();
}

void CTagSpreadSizeTag::RestoreValue() {
  const long spread = GetLong(0), feed = LongOf("ManualFeed");
  SDKDevTagT::RestoreValue();
  if (GetLong(0) != spread || LongOf("ManualFeed") != feed) FollowChange();
}

bool CVZ4KAutoNewFileTag::IsAvailable() {
  SDKTagBaseC* t = Tag("AutoNewFile");
  return t && t->Available();
}
long CVZ4KAutoNewFileTag::GetLong(long index) {
  SDKTagBaseC* t = Tag("AutoNewFile");
  return t ? t->GetLong(index) : 0;
}
void CVZ4KAutoNewFileTag::SetLong(long index, long value) {
  if (SDKTagBaseC* t = Tag("AutoNewFile")) t->SetLong(index, value);
}

long CVZ4KBlankSkipTag::GetLong(long index) {
  SDKTagBaseC* t = Tag("BlankSkip");
  return t ? t->GetLong(index) : 0;
}
void CVZ4KBlankSkipTag::SetLong(long index, long value) {
  if (SDKTagBaseC* t = Tag("BlankSkip")) t->SetLong(index, value);
}

bool CVZ4KBlankSkipSliceTag::IsAvailable() {
  SDKTagBaseC* t = Tag("BlankSkipSlice");
  return t && t->Available();
}

void CVZ4KBlankSkipSliceTag::GetChoice(SDKChoicePtrC& h) {
  h.Set(std::make_unique<SDKChoiceRangeC>(SDKRationalC(0L), SDKRationalC(200, 1000), SDKRationalC(1, 1000),
                                          SDKRationalC(20, 1000)));
}

SDKRationalC CVZ4KBlankSkipSliceTag::GetRational(long) { return SDKRationalC(LongOf("BlankSkipSlice", 20), 1000); }

// Thousandths, cut to a whole number in exact integer arithmetic: 1/20 is
// 50, and 4999/100000 is 49.
void CVZ4KBlankSkipSliceTag::SetRational(long, const SDKRationalC& value) {
  long long n = static_cast<long long>(value.Num()) * 1000, d = value.Den();
  if (d == 0) sdktagerr::Raise(PIX_ERR_PARAM);
  if (d < 0) n = -n, d = -d;
  Assign("BlankSkipSlice", static_cast<long>(std::clamp(n / d, -2147483648LL, 2147483647LL)));
}

// ---- service ---------------------------------------------------------------------------------------

bool CTwainYieldProcTag::CallYieldProc() {
  const uintptr_t address = m_address.load();
  if (address == 0) return false;
  auto* function = reinterpret_cast<int32_t (*)()>(address);
  return function() != 0;
}
