/*
 * Presents brightness and contrast as single values while storing each as an automatic switch and
 * a manual level. The visible tags keep nothing themselves: reading asks the switch first and then
 * the level, and writing sets the switch before the level. The parts take their ranges and
 * defaults from the host's capabilities and their availability from the image type or the switch.
 * The device levels add the side effects: they drop the preference selection on a change, store
 * the value and then notify the panel.
 */
#include "tags/sdktagtone.h"

#include <atomic>

#include "tags/drvset.h"
#include "tags/reentryguard.h"

namespace {

struct Choice {
  long first, last, def;
};

Choice Read(SDKTagBaseC& tag) {
  SDKChoicePtrC c;
  tag.GetChoice(c);  // through the member: an unavailable part offers its disabled value
  return {static_cast<long>(c->GetLong(sdkchoice::kFirst)), static_cast<long>(c->GetLong(sdkchoice::kLast)),
          static_cast<long>(c->GetLongDefault(0))};
}

}  // namespace

// The result is used directly as an index into the capabilities' adjustable tables, so it has to
// stay within their size.
long SDKToneLinksC::ToneImageType(SDKTagBaseC* from) {
  return SDKCatalogHostC::Of(from).Caps().ImageKind(SDKTagLong0(m_spp, from, 1), SDKTagLong0(m_bps, from, 1),
                                                    SDKTagLong0(m_pm, from, 0));
}

// ---- visible tags ------------------------------------------------------------------

long SDKTagBrightnessC::GetLong(long i) {
  if (m_bAuto.Need(this).GetLong(i) == 1) return -3;
  return m_bManual.Need(this).GetLong(i);
}

// -3 stands for automatic and leaves the stored manual level alone. For other values the switch
// must be cleared first, because the manual part counts as unavailable while it is 1. The presets
// 0, -1 and -2 are replaced by real levels in the manual part, so they do not read back as
// written.
void SDKTagBrightnessC::SetLong(long i, long v) {
  if (v == -3) {
    m_bAuto.Need(this).SetLong(i, 1);
    return;
  }
  m_bAuto.Need(this).SetLong(i, 0);
  m_bManual.Need(this).SetLong(i, v);
}

void SDKTagBrightnessC::GetChoice(SDKChoicePtrC& h) {
  const Choice a = Read(m_bAuto.Need(this));
  // A range that does not start at 0 means the switch can only be 1, as when it is unavailable and
  // offers its disabled value. Automatic is then the sole choice.
  if (a.first != 0) return SetLongValue(h, -3);
  const Choice m = Read(m_bManual.Need(this));
  const long max = SDKCatalogHostC::Of(this).Caps().brightnessMax;
  // The presets -2 to 0 sit below the levels 1 to max. With a maximum of 100 the range is -3 to
  // 100 when automatic is offered and -2 to 100 when it is not.
  SetLongRange(h, a.last == 1 ? -3 : -2, max, 1, a.def == 1 ? -3 : m.def);
}

std::string SDKTagBrightnessC::GetChoiceText(long index, unsigned long mask) {
  SDKChoicePtrC c;
  GetChoice(c);
  if (static_cast<long>(c->GetLong(index)) == -3) return Translate("Auto");
  return SDKTagLongC::GetChoiceText(index, mask);
}

std::string SDKTagBrightnessC::GetValueText(long index, unsigned long mask) {
  // Automatic has no number to show, so the value text is empty; the word itself comes from
  // GetChoiceText.
  if (GetLongCheck(index, false) == -3) return std::string();
  return SDKTagLongC::GetValueText(index, mask);
}

void SDKTagBrightnessC::SetAutoValueText(long index, const char* text, unsigned long mask) {
  if (text && Translate("Auto") == text)
    SetLongCheck(index, -3);
  else
    SetValueTextAt(index, text, mask);
}

long SDKTagContrastC::GetLong(long i) {
  if (m_cAuto.Need(this).GetLong(i) == 1) return 0;
  return m_cManual.Need(this).GetLong(i);
}

// 0 can stand for automatic because manual levels start at 1. The device level of the switch may
// turn the request down when there is no gamma table, and the manual level then still reads back.
void SDKTagContrastC::SetLong(long i, long v) {
  if (v == 0) {
    m_cAuto.Need(this).SetLong(i, 1);
    return;
  }
  m_cAuto.Need(this).SetLong(i, 0);
  m_cManual.Need(this).SetLong(i, v);
}

void SDKTagContrastC::GetChoice(SDKChoicePtrC& h) {
  const Choice a = Read(m_cAuto.Need(this));
  if (a.first != 0) return SetLongValue(h, 0);
  const Choice m = Read(m_cManual.Need(this));
  const long max = SDKCatalogHostC::Of(this).Caps().contrastMax;
  // With a maximum of 7 this gives 0 to 7 when automatic is offered and 1 to 7 when it is not.
  SetLongRange(h, a.last == 1 ? 0 : 1, max, 1, a.def == 1 ? 0 : m.def);
}

std::string SDKTagContrastC::GetValueText(long index, unsigned long mask) {
  if (GetLongCheck(index, false) == 0) return std::string();
  return SDKTagLongC::GetValueText(index, mask);
}

void SDKTagContrastC::SetAutoValueText(long index, const char* text, unsigned long mask) {
  if (text && Translate("auto") == text)
    SetLongCheck(index, 0);
  else
    SetValueTextAt(index, text, mask);
}

// ---- internal tags ---------------------------------------------------------------

void SDKTagBrightnessAutoC::GetChoice(SDKChoicePtrC& h) {
  // The capability is the upper bound itself: 0 leaves off as the only choice, 1 offers both.
  SetLongRange(h, 0, SDKCatalogHostC::Of(this).Caps().brightnessAutoOffered, 1, 0);
}
bool SDKTagBrightnessAutoC::IsAvailable() {
  return SDKCatalogHostC::Of(this).Caps().brightnessAdjustable[ToneImageType(this)];
}

void SDKTagBrightnessManualC::GetChoice(SDKChoicePtrC& h) {
  const SDKCapabilitiesC& caps = SDKCatalogHostC::Of(this).Caps();
  // Only real levels are listed here; the preset codes 0, -1 and -2 are accepted by SetLong
  // without being part of this range.
  SetLongRange(h, 1, caps.brightnessMax, 1, caps.brightnessPreset[1]);
}
bool SDKTagBrightnessManualC::IsAvailable() { return SDKTagLong0(m_bAuto, this, 0) != 1; }
long SDKTagBrightnessManualC::GetDisabledValue() { return SDKCatalogHostC::Of(this).Caps().brightnessPreset[1]; }
void SDKTagBrightnessManualC::SetLong(long i, long v) {
  const SDKCapabilitiesC& caps = SDKCatalogHostC::Of(this).Caps();
  if (v == 0)
    v = caps.brightnessPreset[0];
  else if (v == -1)
    v = caps.brightnessPreset[1];
  else if (v == -2)
    v = caps.brightnessPreset[2];
  // Only a real level is stored for a preset code; other values pass through without a range check
  // here.
  SetStoredLong(i, v);
}

void SDKTagContrastAutoC::GetChoice(SDKChoicePtrC& h) {
  SetLongRange(h, 0, SDKCatalogHostC::Of(this).Caps().contrastAutoOffered, 1, 0);
}
bool SDKTagContrastAutoC::IsAvailable() {
  return SDKCatalogHostC::Of(this).Caps().contrastAdjustable[ToneImageType(this)];
}

void SDKTagContrastManualC::GetChoice(SDKChoicePtrC& h) {
  const long max = SDKCatalogHostC::Of(this).Caps().contrastMax;
  // The default is the middle level, rounded up: a maximum of 7 gives 4, a maximum of 255 gives
  // 128. GetDisabledValue uses the same formula, so keep the two in step.
  SetLongRange(h, 1, max, 1, (max + 1) / 2);
}
bool SDKTagContrastManualC::IsAvailable() { return SDKTagLong0(m_cAuto, this, 0) != 1; }
long SDKTagContrastManualC::GetDisabledValue() { return (SDKCatalogHostC::Of(this).Caps().contrastMax + 1) / 2; }

// ---- device levels -----------------------------------------------------------------

void CBrightnessAutoTag::SetLong(long i, long v) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  // Has to be compared before the store below, which would make the two values equal.
  if (v != GetStoredLong(i)) host.ResetPreferenceSelection();
  SetStoredLong(i, v);
  // Setting ModeEx may lead back into this method. The flag is shared by all calls on the thread,
  // so a nested call still stores and notifies but does not touch ModeEx again.
  static thread_local std::atomic<bool> busy{false};
  SDKReentryGuardC guard(busy);
  SDKTagBaseC* gamma = m_gamma.Get(this);
  SDKTagBaseC* modeEx = m_modeEx.Get(this);
  if (guard.Entered() && gamma && modeEx && gamma->GetLong(0) == 0) {
    // With Gamma at 0, ModeEx follows the switch: automatic on at one bit per sample selects 1,
    // and automatic off moves a ModeEx of 1 to 2 if the remembered dither is 2, otherwise to 0.
    // Other ModeEx values are left as they are.
    const long now = GetLong(i);
    if (now != 0 && SDKTagLong0(m_bps, this, 1) == 1)
      modeEx->SetLongAll(1);
    else if (now == 0 && modeEx->GetLong(0) == 1)
      modeEx->SetLongAll(host.RememberedDither() == 2 ? 2 : 0);
  }
  host.SendSettingToPanel(0, DRVSET_BRIGHTNESS | DRVSET_BRIGHTNESSAUTO, 0);
}

void CBrightnessManualTag::SetLong(long i, long v) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  if (v != GetStoredLong(i)) host.ResetPreferenceSelection();
  // Goes through the base method, not straight to the store, because that is where preset codes
  // become levels.
  SDKTagBrightnessManualC::SetLong(i, v);
  host.SendSettingToPanel(0, DRVSET_BRIGHTNESS, 0);
}

bool CContrastAutoTag::IsAvailable() {
  if (!SDKTagContrastAutoC::IsAvailable()) return false;
  if (ToneImageType(this) != 0) return true;
  // Bitonal: only model 150 with the first dither method.
  if (SDKCatalogHostC::Of(this).GetModelNumber() != 150) return false;
  SDKTagBaseC* dither = m_dither.Get(this);
  if (!dither) return false;
  SDKChoicePtrC c;
  dither->GetChoice(c);
  // Tests the position of the current dither in its choice list, not its wording, so the order of
  // that list matters here.
  return c && c->FindAscii(dither->GetAscii().c_str(), nullptr) == 1;
}

void CContrastAutoTag::SetLong(long i, long v) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  static thread_local std::atomic<bool> busy{false};
  SDKReentryGuardC guard(busy);
  SDKTagBaseC* gamma = m_gamma.Get(this);
  // Without a gamma table there is no automatic contrast: the manual level
  // stays in force.
  if (guard.Entered() && gamma && gamma->GetLong(0) == 0) v = 0;
  // Compared after v may have been forced to 0, so a refused request on a switch that is already
  // off keeps the preference selection.
  if (v != GetStoredLong(i)) host.ResetPreferenceSelection();
  SetStoredLong(i, v);
  host.SendSettingToPanel(0, DRVSET_CONTRAST | DRVSET_CONTRASTAUTO, 0);
}

void CContrastManualTag::SetLong(long i, long v) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  if (v != GetStoredLong(i)) host.ResetPreferenceSelection();
  SetStoredLong(i, v);
  host.SendSettingToPanel(0, DRVSET_CONTRAST, 0);
}

namespace {
// The stored restore, then the panel hears of a change.
template <class Restore>
void RestoreAndTell(SDKTagLongC& tag, Restore restore, unsigned long mask) {
  // Unlike the SetLong methods, which notify the panel each time, a restore does so only when the
  // stored value at index 0 really changed.
  const long before = tag.GetStoredLong(0);
  restore();
  if (tag.GetStoredLong(0) != before) SDKCatalogHostC::Of(&tag).SendSettingToPanel(0, mask, 0);
}
}  // namespace

void CBrightnessAutoTag::RestoreValue() {
  // The qualified base call inside the lambda keeps the restore from calling this override again
  // without end.
  RestoreAndTell(
      *this, [this] { SDKTagLongC::RestoreValue(); }, DRVSET_BRIGHTNESS | DRVSET_BRIGHTNESSAUTO);
}
void CBrightnessManualTag::RestoreValue() {
  RestoreAndTell(
      *this, [this] { SDKTagLongC::RestoreValue(); }, DRVSET_BRIGHTNESS);
}
void CContrastAutoTag::RestoreValue() {
  RestoreAndTell(
      *this, [this] { SDKTagLongC::RestoreValue(); }, DRVSET_CONTRAST | DRVSET_CONTRASTAUTO);
}
void CContrastManualTag::RestoreValue() {
  RestoreAndTell(
      *this, [this] { SDKTagLongC::RestoreValue(); }, DRVSET_CONTRAST);
}
