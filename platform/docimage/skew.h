// Skew of a text page, measured from the direction of its text lines.
#pragma once

#include <numbers>
#include <optional>

#include "platform/docimage/image.h"

namespace docimage {

// One degree in radians, the unit the skew angles are given in.
inline constexpr double kDegree = std::numbers::pi / 180.0;

// The skew angle in radians: positive when text lines fall to the right
// (lines run along y = y0 + x * tan(angle), y growing downwards). Rotating
// the page by -angle straightens it. Measures angles up to about 6 degrees.
// Answers nothing for a page without text lines (blank, photo, noise).
// region limits the measurement (empty: the whole image).
std::optional<double> DetectSkew(const GrayView& image, Rect region = {});

// The same on a 1-bit page; inkIsSet tells whether black pixels are 1 bits.
std::optional<double> DetectSkew(const BitView& image, bool inkIsSet, Rect region = {});

}  // namespace docimage
