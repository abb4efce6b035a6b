/*
 * Turns a settings block and a panel state into what the dialog shows. ApplyModeRule and
 * ApplyResolutionRule also correct the block, while the bar, control and Start functions only read
 * their arguments and return a result. The mode rule should run before the resolution rule, which
 * reads the SamplesPerPixel it sets, and before the bars, which read its automatic flags. Only
 * PageCounter keeps state, in one atomic value.
 */
#include "deskpanel/displayrules.h"

#include <cstdio>

namespace vz::panel {

ModeOutcome ApplyModeRule(DRVSETTING& s, const ScannerKind& scanner) {
  const bool newModelScanner = scanner.present && scanner.newModel;
  switch (s.ModeEx) {
    case 0:
      s.BitsPerSample = 1;
      s.SamplesPerPixel = 1;
      s.BrightnessAuto = s.UserGamma;
      // A present new model keeps its own ContrastAuto here, which is what lets ContrastBar offer
      // the bar in this mode.
      if (!newModelScanner) s.ContrastAuto = 1;
      s.Dither = 1;
      return {text::kBlackWhite, false};
    case 1:
      s.Dither = 3;
      s.BitsPerSample = 1;
      s.SamplesPerPixel = 1;
      s.BrightnessAuto = 1;
      s.ContrastAuto = 1;
      return {s.TextEnhanceMode == 1 ? text::kAdvancedTextEnhancement : text::kTextEnhanced, false};
    case 2:
      s.BitsPerSample = 1;
      s.SamplesPerPixel = 1;
      s.BrightnessAuto = s.UserGamma;
      s.ContrastAuto = 1;
      s.Dither = 2;
      return {text::kErrorDiffusion, false};
    case 3:
      s.BitsPerSample = 8;
      s.SamplesPerPixel = 1;
      s.BrightnessAuto = s.ContrastAuto = s.UserGamma;
      s.Dither = 1;
      return {text::kGrey256, false};
    case 4:
      s.BitsPerSample = 8;
      s.SamplesPerPixel = 3;
      s.BrightnessAuto = s.ContrastAuto = s.UserGamma;
      s.Dither = 1;
      if (scanner.present && scanner.modelIndex == 0) {  // no colour on this model
        // The mode falls back to grey and the block must be saved, or the stored mode would still
        // ask for colour.
        s.ModeEx = 3;
        s.SamplesPerPixel = 1;
        return {text::kGrey256, true};
      }
      return {text::kColour24, false};
    default:
      // An unknown mode becomes mode 0. ContrastAuto is set here even for a new model, unlike in
      // case 0.
      s.ModeEx = 0;
      s.BitsPerSample = 1;
      s.SamplesPerPixel = 1;
      s.BrightnessAuto = s.UserGamma;
      s.ContrastAuto = 1;
      s.Dither = 1;
      return {text::kBlackWhite, true};
  }
}

int ApplyResolutionRule(DRVSETTING& s) {
  if (s.SamplesPerPixel == 3) {
    s.Resolution = s.Resolution <= 100 ? 100 : 200;
  } else {
    // Rounds up to the next step and caps at 300: 201 becomes 240 and 600 becomes 300. In colour,
    // 101 already becomes 200.
    s.Resolution = s.Resolution <= 200 ? 200 : s.Resolution <= 240 ? 240 : 300;
  }
  switch (s.Resolution) {
    case 100: return text::kDpi100;
    case 200: return text::kDpi200;
    case 240: return text::kDpi240;
    default: return s.ScanningSpeed != 0 ? text::kDpi300Fast : text::kDpi300;
  }
}

// The folio entry is last in SideListText's table, so a count of 3 hides it without moving the
// other indexes.
int SideListCount(const ScannerKind& scanner) { return scanner.present && scanner.folio ? 4 : 3; }

int SideListText(int index) {
  static constexpr int kTexts[] = {text::kSimplex, text::kDuplex, text::kSkipBlank, text::kFolio};
  return index >= 0 && index < 4 ? kTexts[index] : 0;
}

bool BarsAdjustable(uint32_t state, const DRVSETTING& s) {
  return (state == kStateIdle || state == kStateWaitingForStart || state == kStateDriver3) && s.UserGamma == 0;
}

bool BrightnessIsTextEnhance(const DRVSETTING& s) { return s.ModeEx == 1 && s.TextEnhanceMode == 1; }

BarView BrightnessBar(uint32_t state, const DRVSETTING& s) {
  BarView v;
  v.value = BrightnessIsTextEnhance(s) ? s.TextEnhanceBrightness : s.Brightness;
  // A nonzero TextEnhanceMode overrides BrightnessAuto. Mode 1 sets BrightnessAuto to 1, yet with
  // TextEnhanceMode 1 the bar stays adjustable, working on TextEnhanceBrightness.
  v.automatic = s.UserGamma != 0 || (s.TextEnhanceMode == 0 && (s.BrightnessAuto != 0 || s.ModeEx == 1));
  v.enabled = !v.automatic && BarsAdjustable(state, s);
  return v;
}

BarView ContrastBar(uint32_t state, const DRVSETTING& s, const ScannerKind& scanner) {
  BarView v;
  v.value = s.Contrast;
  // Contrast applies to grey and colour, and to black and white only on a present new model. In
  // other modes the bar counts as automatic whatever ContrastAuto says.
  const bool applies = s.ModeEx == 3 || s.ModeEx == 4 || (s.ModeEx == 0 && scanner.present && scanner.newModel);
  v.automatic = s.UserGamma != 0 || s.ContrastAuto != 0 || !applies;
  v.enabled = !v.automatic && BarsAdjustable(state, s);
  return v;
}

StateControls ControlsFor(uint32_t state, bool usable, int32_t waitingValue, const DRVSETTING& s) {
  using E = Enable;
  StateControls c;
  // Without a usable scanner the state is ignored and the controls go off, but Count only keeps
  // its check mark.
  if (!usable) {
    c.bars = Bars::Off;
    c.side = c.separator = c.countOnly = c.prescan = E::Off;
    return c;
  }
  const E separatorByFile = s.AutoNewFile == 2 ? E::On : E::Off;
  switch (state) {
    case kStateIdle: c = {Bars::ByRule, E::On, E::Off, E::On, E::On, false}; break;
    case kStateDriverScanning: c = {Bars::Off, E::Off, E::Off, E::Off, E::Off, true}; break;
    case kStateWaitingForStart:
      // While waiting for Start, the side list is open only when the waiting value is 1.
      c = {Bars::ByRule, waitingValue == 1 ? E::On : E::Off, separatorByFile, E::On, E::On, false};
      break;
    case kStateCountScan:
    case kStateDriver5: c = {Bars::Off, E::Off, E::Off, E::Off, E::Off, false}; break;
    case kStateDriver3: c = {Bars::ByRule, E::On, separatorByFile, E::Off, E::On, true}; break;
    case kStateDriver4: c = {Bars::Off, E::Off, E::Off, E::On, E::On, false}; break;
    default: break;  // state 4 and unknown states change nothing
  }
  return c;
}

bool StartLit(bool hasScanner, uint32_t state, bool countOnlyChecked, int32_t feedMode) {
  // Feed mode 1 never lights Start. Otherwise waiting lights it by itself, while idle and
  // kStateDriver4 also need Count only checked.
  if (!hasScanner) return false;
  if (state == kStateWaitingForStart && feedMode != 1) return true;
  return (state == kStateIdle || state == kStateDriver4) && countOnlyChecked && feedMode != 1;
}

uint32_t PageCounter::Add() {
  uint32_t old = value_.load();
  uint32_t next;
  do {
    next = old + 1 >= kModulo ? 0 : old + 1;
  } while (!value_.compare_exchange_weak(old, next));
  return next;
}

uint32_t PageCounter::Set(uint32_t count) {
  // A reported 100005 is stored and returned as 5.
  const uint32_t v = count % kModulo;
  value_.store(v);
  return v;
}

std::string PageCounter::Digits() const {
  char b[16];
  // Pads with zeros, so 42 gives "00042"; the modulo holds the text to five digits.
  std::snprintf(b, sizeof b, "%05u", Value() % kModulo);
  return b;
}

}  // namespace vz::panel
