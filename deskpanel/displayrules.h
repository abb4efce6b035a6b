// What the panel dialog shows for a settings block and a display state: the
// mode and resolution texts (which also adjust the block), the brightness
// and contrast bars, which controls are enabled, the Start picture and the
// page counter. Portable, so each rule is tested as a table.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "panellink/drvsetting.h"

namespace vz::panel {

// Display states of the panel.
enum DisplayState : uint32_t {
  kStateIdle = 0,
  kStateDriverScanning = 1,
  kStateWaitingForStart = 2,
  kStateCountScan = 3,
  kStateUnused = 4,  // never set; applying it changes no control
  kStateDriver3 = 5,
  kStateDriver4 = 6,
  kStateDriver5 = 7,
};

// Message text ids the rules choose.
namespace text {
inline constexpr int kBlackWhite = 16, kTextEnhanced = 17, kErrorDiffusion = 18, kGrey256 = 19, kColour24 = 20;
inline constexpr int kAdvancedTextEnhancement = 42;
inline constexpr int kDpi100 = 21, kDpi200 = 22, kDpi240 = 23, kDpi300 = 24, kDpi300Fast = 25;
inline constexpr int kSimplex = 3, kDuplex = 4, kSkipBlank = 29, kFolio = 41;
}  // namespace text

// The scanner the rules are applied for.
struct ScannerKind {
  bool present = false;
  bool newModel = true;
  int32_t modelIndex = 1;  // 0: a model without colour
  bool folio = false;
};

struct ModeOutcome {
  int textId;
  bool save;  // the rule changed the mode itself: the block is saved
};
// Sets the fields that follow from DRVSET_MODEEX and names its text.
ModeOutcome ApplyModeRule(DRVSETTING& block, const ScannerKind& scanner);

// Rounds the resolution to one the scanner offers and names its text.
int ApplyResolutionRule(DRVSETTING& block);

// The side list's texts in order (the item index is DRVSET_DUPLEX).
int SideListCount(const ScannerKind& scanner);
int SideListText(int index);

struct BarView {
  int32_t value = 0;
  bool automatic = false;  // label empty, bar disabled
  bool enabled = false;    // bar enabled and set to the value
};
bool BarsAdjustable(uint32_t state, const DRVSETTING& block);
BarView BrightnessBar(uint32_t state, const DRVSETTING& block);
BarView ContrastBar(uint32_t state, const DRVSETTING& block, const ScannerKind& scanner);
// Where the brightness bar's value lives.
bool BrightnessIsTextEnhance(const DRVSETTING& block);

// The enabled state of the adjusting controls in a display state.
enum class Enable : uint8_t { Keep, On, Off };
enum class Bars : uint8_t { Keep, ByRule, Off };
struct StateControls {
  Bars bars = Bars::Keep;
  Enable side = Enable::Keep;
  Enable separator = Enable::Keep;
  Enable countOnly = Enable::Keep;
  Enable prescan = Enable::Keep;
  bool clearCountOnly = false;  // uncheck Count only and write CountOnly = 0
};
// `usable`: a scanner is current or simulation is on.
StateControls ControlsFor(uint32_t state, bool usable, int32_t waitingValue, const DRVSETTING& block);

// Whether Start shows its lit picture.
bool StartLit(bool hasScanner, uint32_t state, bool countOnlyChecked, int32_t feedMode);

// The page counter: 0 to 99999, changed atomically, stored as shown.
class PageCounter {
 public:
  static constexpr uint32_t kModulo = 100000;
  uint32_t Value() const { return value_.load(); }
  void Reset() { value_.store(0); }
  // One more page; above 99999 it starts again at 0.
  uint32_t Add();
  // A count the driver reports: kept modulo 100000.
  uint32_t Set(uint32_t count);
  // Five digits, most significant first.
  std::string Digits() const;

 private:
  std::atomic<uint32_t> value_{0};
};

}  // namespace vz::panel
