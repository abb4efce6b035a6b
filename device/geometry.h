// Scan geometry: the scanner's size limits at the current resolution, the
// page size in pixels, the margin scanned around the page, the scan area
// placed on the centred transport, and the distance between the front and the
// back reading lines. Pure arithmetic over the tag values and driver members
// it is given; the driver fills GeometryInputs from its tags.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "device/marginpixels.h"

namespace vz {

class ScannerCommandPort;

// The scanner's full readable width in 1/1200 inch, and its centre line.
inline constexpr int32_t kTransportUnits = 12096;
inline constexpr int32_t kTransportCentreUnits = kTransportUnits / 2;
inline constexpr int32_t kUnitsPerInch = 1200;

// A length in inches as a fraction, as the limit tags keep it.
struct InchMeasure {
  int64_t num = 0;
  int64_t den = 1;
};

// The scanner's geometry limits: measures in inches and the pixel bounds
// that hold at every resolution (0 = no bound).
struct GeometryLimits {
  InchMeasure minWidth{64, 200};
  InchMeasure maxWidth{252, 25};  // 10.08 inch
  InchMeasure minLength{128, 200};
  InchMeasure maxLength{1820, 127};  // 36.4 cm
  int32_t minWidthPixels = 64;       // raises
  int32_t maxWidthPixels = 3024;     // caps
  int32_t minLengthPixels = 128;     // raises
  int32_t maxLengthPixels = 0;       // caps
};

using GeometryLog = std::function<void(const std::string&)>;

// The tag values and driver members the geometry reads.
struct GeometryInputs {
  int32_t xResolution = 200;
  int32_t yResolution = 200;
  int32_t dataOrientation = 1;
  int32_t xPosition = 0, yPosition = 0;
  int32_t imageWidth = 0, imageLength = 0;
  bool detectPageSize = false;      // DetectPageSize is 1
  int32_t pageWidth = 0;            // m_nPageWidth
  uint32_t autoWidth = 0;           // m_nAutoWidth, 1/1200 inch
  uint32_t autoLength = 0;          // m_nAutoLength, 1/1200 inch
  bool revisionDE = false;          // widths in multiples of 32 pixels
  bool getImageSizeSwitch = false;  // host switch GetImageSize
  // The composed folio page, when one is held: its size replaces the scan size.
  std::optional<int32_t> folioWidth, folioLength;
  GeometryLimits limits;
  GeometryLog log;  // driver log lines; may be empty
};

class ScanGeometry {
 public:
  ScanGeometry() = default;
  explicit ScanGeometry(GeometryInputs in) : m_in(std::move(in)) {}
  const GeometryInputs& Inputs() const { return m_in; }

  // Minimum measures so that the pixel minima hold at this resolution.
  InchMeasure MinimumWidthMeasure() const;
  InchMeasure MinimumLengthMeasure() const;

  int32_t GetMinimumWidth() const;
  int32_t GetMaximumWidth() const;
  int32_t GetMinimumLength() const;
  int32_t GetMaximumLength() const;
  // The transport's full width in pixels at the X resolution.
  int32_t TransportWidth() const;

  int32_t LimitImageWidth(int32_t width) const;
  int32_t LimitImageWidthRotated(int32_t width) const;

  int32_t AddMarginToWidth(int32_t x, int32_t pageWidth, int32_t imageWidth, int32_t marginMm) const;
  int32_t AddMarginToLength(int32_t length, int32_t marginMm) const;
  int32_t GetImageWidthWithMargin(int32_t marginMm) const;
  int32_t GetImageLengthWithMargin(int32_t marginMm) const;
  int32_t GetXPositionWithMargin(int32_t marginMm) const;
  int32_t GetYPositionWithMargin(int32_t marginMm) const;

  // The automatic-size window's width: AddMarginToWidth(0, a, a, 0) with a the
  // automatic width in pixels.
  int32_t AutoScanWidth() const;

 private:
  bool Upright() const;  // orientation 1 or 3 (and any value outside 1..4)
  // The width the page is centred in: the maximum width before the pixel
  // bound caps it, that is the whole transport for an upright page.
  int32_t CentringWidth() const;
  int32_t XMarginPixels(int32_t marginMm) const;
  int32_t YMarginPixels(int32_t marginMm) const;
  void Log(const std::string& line) const;

  GeometryInputs m_in;
};

// The page size in pixels (GetPageSizeEx).
struct PageSizeInputs {
  bool autoOnly = false;
  bool pageSizeIsAuto = false;        // the PageSize text is "Auto-detection"
  InchMeasure pageWidth, pageLength;  // dimensions of the PageSize text
};
struct PixelSize {
  int32_t width = 0;
  int32_t length = 0;
};
PixelSize GetPageSizeEx(const ScanGeometry& geometry, const PageSizeInputs& page);

// Whether the scanner detects the page size, and why (SetDetectPageSizeTag).
enum class DetectPageSizeReason { Off, PageSizeAuto, DetectEx };
struct DetectPageSizeDecision {
  DetectPageSizeReason reason = DetectPageSizeReason::Off;
  bool sizeByDeskew = false;
  bool On() const { return reason != DetectPageSizeReason::Off; }
};
DetectPageSizeDecision DecideDetectPageSize(bool pageSizeIsAuto, bool detectPageSizeEx, bool scannerReportsSize,
                                            bool deskew, bool deskewLibraryLoaded);

// The margin scanned around the page (SetInternalMargin).
struct MarginInputs {
  long deskew = 0;
  long scanSide = 0;            // 3: folio
  bool deskewNoMargin = false;  // host switch
  bool ignoreMargin = false;    // host switch
  bool extendedDialogOpened = false;
  long marginLength = 0;       // MarginLength tag, mm
  int32_t deskewXMargin = 30;  // settings, mm
  int32_t deskewYMargin = 10;
};
struct InternalMargin {
  long marginTag = 0;                // the value for the Margin tag
  int32_t xLength = 0, yLength = 0;  // mm
};
InternalMargin ComputeInternalMargin(const MarginInputs& in);

// Front-to-back reading-line distance of one scanner, in micrometres: from
// the settings key "Offset", else from the scanner's service data, else the
// model's default. Resolved once per driver, so that drivers of different
// scanners keep their own distance.
inline constexpr int32_t kOffsetKeyAbsent = 99999999;
inline constexpr int32_t kOffsetLimit = 100000;
class FrontBackOffset {
 public:
  // Resolves on first use; an out-of-range distance is logged and shown
  // through the prompt function once, then replaced by the model default.
  int32_t Get(ScannerCommandPort& port, bool model150Or151);
  bool Resolved() const { return m_value.has_value(); }

 private:
  std::optional<int32_t> m_value;
};
int32_t DefaultFrontBackOffset(bool model150Or151);

// Per-sheet duplex set-up (InitializeDuplexScan).
struct DuplexScanInputs {
  int32_t xResolution = 200, yResolution = 200;
  long scanningSpeed = 0;       // 1: fast mode
  int32_t frontBackOffset = 0;  // micrometres
  bool duplex2 = false;
  bool detectPageSize = false;
  bool patchcodeOn = false;
};
struct DuplexScanStart {
  int32_t backLineOffset = 0;  // lines
  uint32_t readAheadLead = 0;  // interleaved lines the back trails by
  bool readAhead = false;
};
DuplexScanStart InitializeDuplexScan(const DuplexScanInputs& in);

// 300 dpi across with ScanningSpeed 1: the scanner reads every second line.
inline bool IsFastMode(int32_t xResolution, long scanningSpeed) { return xResolution == 300 && scanningSpeed == 1; }

}  // namespace vz
