// Auto-crop of the prescan image: finds the sheet's rectangle over the
// scanner's dark backing by the share of light pixels in blocks, and paints
// what lies outside it white, refining the edge line by line.
#pragma once

#include <cstdint>
#include <optional>

namespace vz::panel {

// An image handed between the preview's steps. Pixel (x, y) of the image's
// coordinates lies at data + (y − top) × line + (x − left) × pixel bytes.
struct PrescanImage {
  std::uint8_t* data = nullptr;
  std::int32_t left = 0, top = 0;
  std::int32_t width = 0, height = 0;
  std::int64_t bytesPerLine = 0;  // of one plane (layout 1) or of the whole line
  std::int32_t bits = 8;          // 1 or 8
  std::int32_t samples = 1;       // 1 or 3
  std::int32_t layout = 0;        // colour: 0 samples side by side, 1 red, green, blue planes per line
};

// Crop settings of the driver section; values outside their sense take the
// defaults.
struct CropSettings {
  std::int32_t rate = 5;  // percent of light pixels that makes a block part of the sheet
  std::int32_t cx = 64;   // band width for the top and bottom search
  std::int32_t cy = 64;   // band height for the left and right search
};
CropSettings SaneCropSettings(std::int32_t rate, std::int32_t cx, std::int32_t cy);
// Bands are at most this wide (no image is wider).
inline constexpr std::int32_t kMaxCropBand = 1 << 20;

// Inclusive pixel and line numbers.
struct PageRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PageRect&) const = default;
};

bool IsUsableImage(const PrescanImage& image);
bool IsLightPixel(const PrescanImage& image, std::int32_t x, std::int32_t y, int lightThreshold);
bool IsLightBlock(const PrescanImage& image, std::int32_t x, std::int32_t y, std::int32_t columns, std::int32_t lines,
                  int lightThreshold, const CropSettings& settings);
void PaintWhite(const PrescanImage& image, std::int32_t x, std::int32_t y);

// The sheet's rectangle; none when no light block sets both edges of a
// direction (a dark image, or one smaller than a band).
std::optional<PageRect> FindPageRect(const PrescanImage& image, int lightThreshold, const CropSettings& settings);

// Finds the rectangle in `search` (the image itself when null; it must have
// the image's size) and paints outside it. Returns false, leaving the image
// as it was, when no rectangle is found.
bool CropImage(const PrescanImage& image, std::int32_t resolution, int lightThreshold, const CropSettings& settings,
               const PrescanImage* search = nullptr);

}  // namespace vz::panel
