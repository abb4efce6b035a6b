// Turns the prescan's raw front image into the preview the driver's
// settings would give: tone mapping or binarisation, edge emphasis,
// page-width detection, deskew and auto-crop, each step through the outside
// image libraries. A step whose library is missing leaves the image as it
// was before it; a step the library fails is named in the outcome instead of
// showing whatever its buffer held. Portable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "deskpanel/autocrop.h"
#include "deskpanel/prescantables.h"
#include "deskpanel/textparams.h"
#include "device/filterlibs.h"
#include "panellink/drvsetting.h"

namespace vz::panel {

// The processed image: lines of `planeLine` bytes per plane, colour as
// three plane rows per line.
struct PrescanWork {
  std::vector<std::uint8_t> data;
  std::int32_t width = 0, lines = 0;
  std::int64_t planeLine = 0;
  std::int32_t bits = 8;
  std::int32_t samples = 1;

  std::int64_t LineBytes() const { return planeLine * samples; }
  PrescanImage Image();
};

struct RenderRequest {
  const DRVSETTING* settings = nullptr;
  const std::uint8_t* front = nullptr;
  const std::uint8_t* back = nullptr;  // null for one side
  std::int64_t sideBytes = 0;
  bool newModel = true;
  bool noPadding = false;
  bool model150 = false;
  bool colourEdge = false;  // colour on a scanner without the colour capability
  const PrescanTables* tables = nullptr;
  DetectionThresholds ini;  // the driver section's thresholds
  CropSettings crop;
  StoredValueReader parameters;  // the text-enhancement sets
  // Told of each failure of the text-enhancement engine, in its own words
  // (the panel shows them in a warning box).
  std::function<void(const std::string& text)> engineWarning;
  // Called with the work image's size before a processing takes memory for
  // it; may throw std::bad_alloc (a test's way to make memory run out).
  std::function<void(std::int64_t bytes)> reserveWork;
};

class PrescanRenderer {
 public:
  explicit PrescanRenderer(const vzdev::FilterLibs& libs) : libs_(libs) {}

  // Processes the sheet again when brightness, contrast or the text
  // brightness changed since the last time, or when asked; otherwise the
  // work image stays (zoom and scroll only redraw it). True when it ran.
  // When memory runs out it throws std::bad_alloc and keeps the work image
  // of the last processing; the next call processes again.
  bool Process(const RenderRequest& request, bool reprocess);
  void MarkDirty() { dirty_ = true; }

  const PrescanWork& Work() const { return work_; }
  // The first step that the library failed, or empty.
  const std::string& Failure() const { return failure_; }

 private:
  // With `mapTone` false the image stays as scanned (for the geometry of a
  // tone-mapped page, found once on the scanned image).
  void ProcessImage(const RenderRequest& r, bool front, const std::uint8_t* source, PrescanWork& out,
                    bool mapTone = true);
  bool ToneMap(const RenderRequest& r, bool front, PrescanWork& img);
  DetectionThresholds Thresholds(const RenderRequest& r, bool front) const;
  void Binarise(const RenderRequest& r, bool front, PrescanWork& img);
  void DetectPageWidth(const RenderRequest& r);
  void Deskew(const RenderRequest& r);
  void Fail(const std::string& what);
  void ProcessAll(const RenderRequest& r, bool reprocess);

  vzdev::FilterLibs libs_;  // the entry points, copied: the libraries outlive the renderer
  PrescanWork work_;
  std::string failure_;
  bool dirty_ = true;
  std::int32_t lastBrightness_ = -1, lastContrast_ = -1, lastTextBrightness_ = -1;
  std::int32_t detectedLeft_ = -1, detectedWidth_ = 0;
  // A tone-mapped page is straightened and cut on the scanned image, with
  // the thresholds before tone mapping, once per sheet: a bar's change then
  // only maps the tones again.
  bool rawGeometry_ = false;
  bool geometryKept_ = false;
  PrescanWork straight_;
  std::string geometryFailure_;
};

// The page's extent from the front and the mirrored back: left and width,
// or width 0 when the image is to stay as it is.
struct WidthExtent {
  std::int32_t left = 0, width = 0;
};
WidthExtent MergeWidths(std::int32_t nominal, bool frontFound, std::int32_t frontLeft, std::int32_t frontWidth,
                        bool backFound, std::int32_t backLeft, std::int32_t backWidth);

// A copy of columns [left, left + width) and lines [top, top + lines) of an
// image, lines padded to 4 bytes; the part outside the image is white.
PrescanWork CutOut(const PrescanWork& from, std::int32_t left, std::int32_t top, std::int32_t width,
                   std::int32_t lines);

}  // namespace vz::panel
