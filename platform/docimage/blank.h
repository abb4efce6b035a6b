// Blank-side test. A side is blank when nothing on it forms a mark of text
// size (a word, a short line, a signature stroke, a picture) and its dark
// pixels, whatever they are, stay within the allowed share. Paper noise,
// dust specks and faint bleed-through are neither.
#pragma once

#include <cstdint>

#include "platform/docimage/imagerecord.h"

namespace docimage {

struct BlankVerdict {
  bool blank = false;
  bool markFound = false;  // a connected mark of text size
  std::int64_t darkPixels = 0;
  std::int64_t pixels = 0;
  int darkBelow = 0;  // the grey level under which a pixel counted as dark
};

// `allowed` / `scale` is the share of dark pixels a blank side may have;
// a pixel is dark below `threshold`, or below the paper's own level less a
// margin when the paper is darker than that (tinted paper is not content).
// An unusable record is never blank.
BlankVerdict JudgeBlank(const ImageRecord& region, int allowed, int threshold, int scale);

}  // namespace docimage
