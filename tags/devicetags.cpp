/*
 * Gives a few tags their device behaviour: some are views of another tag, others are settings the
 * panel program must hear about. The views pass index and value on to DropOutEx or BrightnessAuto
 * through a link. The settings share SetPanelSetting, which compares, stores and then notifies.
 */
#include "tags/devicetags.h"

namespace {
// The settings-block fields of the panel program's second change mask.
constexpr unsigned long kPanelColorSmoothing = 0x4;
constexpr unsigned long kPanelTextEnhancedBrightness = 0x10;

// A setting the panel program shows: a changed value deselects the current
// preference set; the panel hears of every write, changed or not.
void SetPanelSetting(SDKTagLongC& tag, long index, long value, long duplex, unsigned long mask2) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(&tag);
  // Compared before the store, because afterwards the old value is no longer there to compare
  // with.
  if (value != tag.GetLong(index)) host.ResetPreferenceSelection();
  // Stored directly: the callers are SetLong overrides, so going through SetLong here would
  // recurse.
  tag.SetStoredLong(index, value);
  host.SendSettingToPanel(duplex, 0, mask2);
}
}  // namespace

// ---- DropOutForDlg ------------------------------------------------------------

bool CDropOutForDlgTag::IsAvailable() {
  SDKTagBaseC* ex = m_dropOutEx.Get(this);
  // A missing DropOutEx only makes this tag unavailable; the methods below use Need, which gives a
  // reference and leaves no null to test.
  return ex && ex->IsAvailable() && ToneImageType(this) != 2;
}

void CDropOutForDlgTag::GetChoice(SDKChoicePtrC& h) { m_dropOutEx.Need(this).GetChoice(h); }

long CDropOutForDlgTag::GetLong(long index) { return m_dropOutEx.Need(this).GetLong(index); }

void CDropOutForDlgTag::SetLong(long index, long value) { m_dropOutEx.Need(this).SetLong(index, value); }

std::string CDropOutForDlgTag::GetChoiceText(long index, unsigned long mask) {
  return m_dropOutEx.Need(this).GetChoiceText(index, mask);
}

// ---- ColorSmoothing -----------------------------------------------------------

void CColorSmoothingTag::SetLong(long index, long value) {
  SetPanelSetting(*this, index, value, 1, kPanelColorSmoothing);
}

void CColorSmoothingTag::RestoreValue() {
  const long before = GetLong(0);
  // The qualified call bypasses the RestoreValue of SDKPanelTagT, which sends a notice itself;
  // going through it would tell the panel twice about one change.
  SDKDeviceTagT::RestoreValue();
  if (GetLong(0) != before) SDKCatalogHostC::Of(this).SendSettingToPanel(1, 0, kPanelColorSmoothing);
}

// ---- TextEnhance ----------------------------------------------------------------

uint16_t CTextEnhanceTag::GetTagNumber() {
  return SDKCatalogHostC::Of(this).TagTextEnhancedDisabled() ? 0 : sdktagno::kTextEnhance;
}

long CTextEnhanceTag::GetLong(long index) {
  SDKTagBaseC* b = m_brightnessAuto.Get(this);
  // Without BrightnessAuto the value reads 0, and GetChoice leaves h as it was.
  return b ? b->GetLong(index) : 0;
}

void CTextEnhanceTag::SetLong(long index, long value) { m_brightnessAuto.Need(this).SetLong(index, value); }

void CTextEnhanceTag::GetChoice(SDKChoicePtrC& h) {
  if (SDKTagBaseC* b = m_brightnessAuto.Get(this)) b->GetChoice(h);
}

// ---- TextEnhancedBrightness -----------------------------------------------------

void CTextEnhancedBrightnessTag::SetLong(long index, long value) {
  // Passes 0 as the duplex argument where ColorSmoothing passes 1.
  SetPanelSetting(*this, index, value, 0, kPanelTextEnhancedBrightness);
}
