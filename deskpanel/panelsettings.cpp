/*
 * Builds the default settings block and brings blocks from storage or from a driver into ranges
 * the panel can compute with. Loading fits the ranges first and then settles the fields that
 * depend on each other or on the scanner, while storing a single field fits the whole block
 * afterwards. The feed mode is derived from two fields, and folio wins over the manual feed
 * setting.
 */
#include "deskpanel/panelsettings.h"

#include <algorithm>
#include <bit>

namespace vz::panel {

DRVSETTING InitScanSetting(bool newModel) {
  DRVSETTING s{};
  s.Resolution = 200;
  s.UnitDivisor = 1200;
  // A4 in pixels at 200 dpi: 210 / 25.4 * 200 is 1653.5 and 297 / 25.4 * 200 is 2338.6, both cut
  // to whole pixels.
  s.ImageWidth = s.PageWidth = s.OriginalImageWidth = 1653;
  s.ImageLength = s.PageLength = s.OriginalImageLength = 2338;
  s.Brightness = 128;
  s.Contrast = 4;
  s.SamplesPerPixel = 1;
  s.BitsPerSample = 1;
  s.EdgeEmphasis = 3;
  s.Dither = 1;
  s.AutoStartDelay = 10;
  s.TextEnhanceMode = newModel ? 1 : 0;
  return s;
}

void FitSettingRanges(DRVSETTING& b) {
  const auto fit = [](std::int32_t& v, std::int32_t lo, std::int32_t hi) { v = std::clamp(v, lo, hi); };
  fit(b.Resolution, 1, kMaxSettingResolution);
  fit(b.UnitDivisor, 1, 0xFFFF);
  for (std::int32_t* v : {&b.WindowLeft, &b.WindowTop, &b.ImageWidth, &b.ImageLength, &b.PageWidth, &b.PageLength,
                          &b.OriginalWindowLeft, &b.OriginalWindowTop, &b.OriginalImageWidth, &b.OriginalImageLength})
    fit(*v, 0, kMaxSettingPixels);
  fit(b.Brightness, 1, 255);
  fit(b.TextEnhanceBrightness, 0, 255);
  fit(b.Contrast, 1, 7);
  fit(b.SamplesPerPixel, 1, 3);
  fit(b.BitsPerSample, 1, 8);
}

void ApplyLoadFixups(DRVSETTING& block, const LoadContext& context) {
  FitSettingRanges(block);
  if (block.BitsPerSample == 1) {
    if (block.ModeEx != 0 || !context.newModel) block.ContrastAuto = 1;
  } else {
    block.ContrastAuto = 0;
  }
  if (context.hasScanner && block.Duplex == 3 && !context.scannerFolio) block.Duplex = 0;
}

int32_t FeedMode(const DRVSETTING& block) { return block.Duplex == 3 ? 1 : block.ManualFeed; }

bool FeedsByHand(const DRVSETTING& block) {
  const int32_t mode = FeedMode(block);
  return mode == 1 || mode == 3;
}

bool StoreField(DRVSETTING& block, FieldGroup group, uint32_t bit, int32_t value) {
  if (!std::has_single_bit(bit)) return false;
  const int k = std::countr_zero(bit);
  DrvSettingWords words = ToWords(block);
  // Bit 0x4 has k = 2 and so names word 3 of the first group. In the second group k counts from
  // kSecondGroupFirstWord, and a bit past the block's end is refused before anything changes.
  if (group == FieldGroup::First) {
    words[size_t(k) + 1] = value;
  } else {
    if (size_t(k) + kSecondGroupFirstWord >= kSettingWords) return false;
    words[kSecondGroupFirstWord + size_t(k)] = value;
  }
  block = FromWords(words);
  FitSettingRanges(block);
  return true;
}

}  // namespace vz::panel
