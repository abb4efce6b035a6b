#include "deskpanel/panelsettings.h"

#include <bit>

namespace vz::panel {

DRVSETTING InitScanSetting(bool newModel) {
  DRVSETTING s{};
  s.Resolution = 200;
  s.UnitDivisor = 1200;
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

void ApplyLoadFixups(DRVSETTING& block, const LoadContext& context) {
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
  if (group == FieldGroup::First) {
    words[size_t(k) + 1] = value;
  } else {
    if (size_t(k) + kSecondGroupFirstWord >= kSettingWords) return false;
    words[kSecondGroupFirstWord + size_t(k)] = value;
  }
  block = FromWords(words);
  return true;
}

}  // namespace vz::panel
