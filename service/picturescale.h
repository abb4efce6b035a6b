// The whole-number enlargement of the tool's icon and picture controls.
#pragma once

namespace vz::svc {

// An icon of width `iconWidth` in a control `clientWidth` wide: the factor
// it is drawn at (1 when the control is too small to enlarge it).
constexpr int IconScale(int clientWidth, int iconWidth) {
  if (iconWidth <= 0) return 1;
  const int n = clientWidth / iconWidth;
  return n >= 2 ? n : 1;
}

// The picture's square side (its bitmap width) in a control of width x
// height: the side it is drawn at.
constexpr int PictureSide(int width, int height, int bitmapWidth) {
  if (bitmapWidth <= 0) return 0;
  const int s = width < height ? width : height;
  const int n = s / bitmapWidth;
  return n >= 2 ? n * bitmapWidth : bitmapWidth;
}

}  // namespace vz::svc
