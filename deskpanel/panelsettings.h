// The panel's settings block: its defaults, the fix-ups made when a stored
// block is loaded, the feed mode, and the one-field update a driver's
// settings message makes. Portable.
#pragma once

#include <cstdint>

#include "panellink/drvsetting.h"

namespace vz::panel {

// The panel's defaults: an A4 page at 200 dpi, line art; the current model
// also gets advanced text enhancement.
DRVSETTING InitScanSetting(bool newModel);

// What a freshly loaded block is adjusted for.
struct LoadContext {
  bool newModel = true;       // the current scanner is of the current model (or none is current)
  bool hasScanner = false;    // a scanner is current
  bool scannerFolio = false;  // the current scanner offers the folio feed
};

// The largest resolution and the largest position or size in pixels a
// block may carry: a 109-inch sheet at 1200 dpi.
inline constexpr std::int32_t kMaxSettingResolution = 1200;
inline constexpr std::int32_t kMaxSettingPixels = 1 << 17;

// Every number the panel computes with is fitted to its range: resolution,
// unit, positions and sizes, brightness, contrast, samples and bits. A block
// from the registry or a driver's message may hold anything.
void FitSettingRanges(DRVSETTING& block);

// The block fitted to its ranges; contrast is automatic for line art
// outside the current model's plain black and white, never for grey or
// colour; folio is dropped for a scanner without it.
void ApplyLoadFixups(DRVSETTING& block, const LoadContext& context);

// 1 when DRVSET_DUPLEX is folio (3), else DRVSET_MANUALFEED.
int32_t FeedMode(const DRVSETTING& block);
bool FeedsByHand(const DRVSETTING& block);

// Which group a settings message belongs to.
enum class FieldGroup { First, Second };

// Stores one field named by a single mask bit, fitted to its range; false
// (nothing stored) for a bit value that is not exactly one bit of the group.
bool StoreField(DRVSETTING& block, FieldGroup group, uint32_t bit, int32_t value);

}  // namespace vz::panel
