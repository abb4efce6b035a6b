/*
 * Turns resolution, page orientation, scanner limits and margins into the pixel widths, lengths
 * and positions of a scan. ScanGeometry works from one set of inputs, m_in: limits held as
 * fractions of an inch are scaled by resolution, tightened by optional pixel limits, and swapped
 * between width and length when the page is a quarter turn round. The window with margins is
 * worked out around a page centred on the transport, so width and x position rest on the same
 * CentringWidth. The functions after the class settle page size, size detection, margins and the
 * line distance between front and back.
 */
#include "device/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "device/formattext.h"
#include "isis/sdkprompt.h"
#include "scsi/scannerops.h"

namespace vz {
namespace {

int32_t Times(int32_t resolution, const InchMeasure& m) {
  // A measure with a zero denominator counts as no length instead of dividing by zero. The product
  // is taken in 64 bits, and the division drops the fraction of a pixel.
  if (m.den == 0) return 0;
  return static_cast<int32_t>(int64_t{resolution} * m.num / m.den);
}

InchMeasure Normalised(int64_t num, int64_t den) {
  if (den == 0) return {0, 1};
  // Euclid's algorithm: the loop ends with the greatest common divisor in a. For 100 over 200 that
  // is 100, so the result is 1/2 inch.
  int64_t a = num < 0 ? -num : num, b = den;
  while (b != 0) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a == 0 ? InchMeasure{0, 1} : InchMeasure{num / a, den / a};
}

}  // namespace

void ScanGeometry::Log(const std::string& line) const {
  if (m_in.log) m_in.log(line);
}

// Orientations 2 and 4 are the quarter turns; any other value counts as upright, while
// LimitImageWidth acts on 1 and 3 alone.
bool ScanGeometry::Upright() const { return m_in.dataOrientation != 2 && m_in.dataOrientation != 4; }

int32_t ScanGeometry::XMarginPixels(int32_t marginMm) const { return MarginPixels(marginMm, m_in.xResolution); }
int32_t ScanGeometry::YMarginPixels(int32_t marginMm) const { return MarginPixels(marginMm, m_in.yResolution); }

InchMeasure ScanGeometry::MinimumWidthMeasure() const {
  // Taken from the pixel limit, not from minWidth; with no pixel limit set the measure is 0/1.
  return Normalised(m_in.limits.minWidthPixels, m_in.xResolution);
}
InchMeasure ScanGeometry::MinimumLengthMeasure() const {
  return Normalised(m_in.limits.minLengthPixels, m_in.yResolution);
}

int32_t ScanGeometry::GetMinimumWidth() const {
  int32_t w = Times(m_in.xResolution, m_in.limits.minWidth);
  // A pixel limit of zero means none is set. Where both limits exist the stricter one holds: the
  // larger for a minimum, the smaller for a maximum.
  if (m_in.limits.minWidthPixels != 0) w = std::max(w, m_in.limits.minWidthPixels);
  return w;
}

int32_t ScanGeometry::GetMinimumLength() const {
  int32_t l = Times(m_in.yResolution, m_in.limits.minLength);
  if (m_in.limits.minLengthPixels != 0) l = std::max(l, m_in.limits.minLengthPixels);
  return l;
}

int32_t ScanGeometry::GetMaximumWidth() const {
  const GeometryLimits& lim = m_in.limits;
  int32_t w;
  if (Upright()) {
    w = Times(m_in.xResolution, lim.maxWidth);
    if (lim.maxWidthPixels != 0) w = std::min(w, lim.maxWidthPixels);
  } else {  // a quarter-turned page: its length runs across the transport
    w = Times(m_in.xResolution, lim.maxLength);
    if (lim.maxLengthPixels != 0) w = std::min(w, lim.maxLengthPixels);
  }
  return LimitImageWidth(w);
}

int32_t ScanGeometry::GetMaximumLength() const {
  const GeometryLimits& lim = m_in.limits;
  int32_t l;
  if (Upright()) {
    l = Times(m_in.yResolution, lim.maxLength);
    if (lim.maxLengthPixels != 0) l = std::min(l, lim.maxLengthPixels);
  } else {
    l = Times(m_in.yResolution, lim.maxWidth);
    if (lim.maxWidthPixels != 0) l = std::min(l, lim.maxWidthPixels);
  }
  return l;
}

// Unlike GetMaximumWidth, this leaves out the pixel limits, so the centre line stays put when a
// pixel limit narrows what may be scanned.
int32_t ScanGeometry::CentringWidth() const {
  const GeometryLimits& lim = m_in.limits;
  return LimitImageWidth(Times(m_in.xResolution, Upright() ? lim.maxWidth : lim.maxLength));
}

int32_t ScanGeometry::TransportWidth() const {
  return static_cast<int32_t>(int64_t{m_in.xResolution} * kTransportUnits / kUnitsPerInch);
}

int32_t ScanGeometry::LimitImageWidth(int32_t width) const {
  if (m_in.dataOrientation != 1 && m_in.dataOrientation != 3) return width;
  // The transport width is applied last, so it wins should the minimum ever be larger.
  return std::min(std::max(width, GetMinimumWidth()), TransportWidth());
}

// Counterpart of LimitImageWidth for the quarter turns: for a given orientation at most one of the
// two changes the width.
int32_t ScanGeometry::LimitImageWidthRotated(int32_t width) const {
  if (m_in.dataOrientation != 2 && m_in.dataOrientation != 4) return width;
  return std::min(std::max(width, GetMinimumWidth()), TransportWidth());
}

int32_t ScanGeometry::AddMarginToWidth(int32_t x, int32_t pageWidth, int32_t imageWidth, int32_t marginMm) const {
  Log(Format("AddMarginToWidth; nXPosition = %d, nPageWidth = %d, nImageWidth = %d, nMarginLength = %d", x, pageWidth,
             imageWidth, marginMm));
  const int32_t m = XMarginPixels(marginMm);
  const int32_t maxW = GetMaximumWidth();
  const int32_t minW = GetMinimumWidth();
  // The sheet runs centred on the whole transport; above 300 dpi the transport
  // is wider in pixels than the width that may be scanned.
  const int32_t transport = CentringWidth();
  pageWidth = std::min(pageWidth, transport);
  // The page's left edge on the transport. With transport 2000, page 1000, x 0, image 1000 and a
  // margin of 50 pixels, c is 500, left 450 and right 1549, giving a width of 1100. A margin
  // reaching past the transport is cut off there.
  const int32_t c = (transport - pageWidth) / 2;
  const int32_t left = std::max(c + x - m, 0);
  const int32_t right = std::min(x + imageWidth - 1 + m + c, transport - 1);
  int32_t w = (right - c) - (left - c) + 1;
  // Rounds down to a multiple of 32, so 1100 becomes 1088.
  if (m_in.revisionDE) w = (w / 32) * 32;
  w = std::min(std::max(w, minW), maxW);
  Log(Format("-->AddMarginToWidth = %d", w));
  return w;
}

int32_t ScanGeometry::AddMarginToLength(int32_t length, int32_t marginMm) const {
  const int32_t tenMm = m_in.yResolution * 100 / 254;
  // autoLength counts 1/1200 inch: 13200 at 200 dpi gives 2200 lines.
  const int32_t autoLength = static_cast<int32_t>(uint64_t(uint32_t(m_in.yResolution)) * m_in.autoLength / 1200);
  // Without size detection the length may exceed the maximum by 10 mm at both ends, which leaves
  // room for a margin on a page of full length.
  const int32_t maxL = m_in.detectPageSize ? autoLength : GetMaximumLength() + 2 * tenMm;
  const int32_t minL = GetMinimumLength();
  int32_t l;
  if (marginMm == 0)
    l = length;
  else if (m_in.detectPageSize && !m_in.getImageSizeSwitch)
    l = autoLength;
  else
    l = length + 2 * YMarginPixels(marginMm);
  return std::min(std::max(l, minL), maxL);
}

int32_t ScanGeometry::GetImageWidthWithMargin(int32_t marginMm) const {
  // A folio width is returned as it is, past all limits and margins.
  if (m_in.folioWidth) return *m_in.folioWidth;
  if (m_in.detectPageSize || marginMm == 0) {
    Log("GetImageWidthWithMargin.1");
    const int32_t w = std::min(std::max(LimitImageWidth(m_in.imageWidth), GetMinimumWidth()), GetMaximumWidth());
    Log(Format("GetImageWidthWithMargin.1 = %d", w));
    return w;
  }
  Log("GetImageWidthWithMargin.2");
  return AddMarginToWidth(m_in.xPosition, m_in.pageWidth, m_in.imageWidth, marginMm);
}

int32_t ScanGeometry::GetImageLengthWithMargin(int32_t marginMm) const {
  if (m_in.folioLength) return *m_in.folioLength;
  return AddMarginToLength(m_in.imageLength, marginMm);
}

int32_t ScanGeometry::GetXPositionWithMargin(int32_t marginMm) const {
  const double transport = CentringWidth();
  double x = m_in.xPosition;
  // Kept as a fraction until the end; 5 mm at 200 dpi is 39.37 pixels.
  if (marginMm != 0 && !m_in.detectPageSize) x -= m_in.xResolution * marginMm * 10.0 / 254.0;
  const double c = (transport - m_in.pageWidth) / 2.0;
  // Clamped in transport coordinates, then brought back to the page's left edge below, so the
  // result is negative when the window starts left of the page.
  const double s = std::min(std::max(x + c, 0.0), transport - 1);
  double r = s - c;
  // The cast cuts towards zero, so this rounds negative positions to the nearest pixel: -39.37
  // gives -39 and -39.6 gives -40. Positive ones just lose their fraction.
  if (r < 0) r -= 0.5;
  return static_cast<int32_t>(std::trunc(r));
}

int32_t ScanGeometry::GetYPositionWithMargin(int32_t marginMm) const {
  int32_t y = m_in.yPosition;
  if (marginMm != 0 && !m_in.detectPageSize) y -= YMarginPixels(marginMm);
  // The window may start at most 10 mm above the page, matching the extra length AddMarginToLength
  // allows.
  y = std::max(y, -(m_in.yResolution * 100 / 254));
  return std::min(y, GetMaximumLength() - 1);
}

int32_t ScanGeometry::AutoScanWidth() const {
  const int32_t a = static_cast<int32_t>(uint64_t(uint32_t(m_in.xResolution)) * m_in.autoWidth / 1200);
  return AddMarginToWidth(0, a, a, 0);
}

PixelSize GetPageSizeEx(const ScanGeometry& geometry, const PageSizeInputs& page) {
  const GeometryInputs& in = geometry.Inputs();
  // With autoOnly set, size detection in the geometry is ignored and the page size setting alone
  // decides.
  const bool automatic = page.autoOnly ? page.pageSizeIsAuto : in.detectPageSize;
  PixelSize size;
  if (automatic) {
    if (in.log) {
      if (page.pageSizeIsAuto) in.log("PageSize == PAGESIZE_AUTO");
      if (in.detectPageSize) in.log("DetectPageSize == TAG_DETECTPAGESIZE_ON");
    }
    size.width = static_cast<int32_t>(uint64_t(uint32_t(in.xResolution)) * in.autoWidth / 1200);
    size.length = static_cast<int32_t>(uint64_t(uint32_t(in.yResolution)) * in.autoLength / 1200);
  } else {
    size.width = Times(in.xResolution, page.pageWidth);
    size.length = Times(in.yResolution, page.pageLength);
  }
  if (in.revisionDE) size.width = (size.width / 32) * 32;
  size.width = geometry.LimitImageWidth(size.width);
  if (in.log) in.log(Format("GetPageSizeEx(%d, %d)", size.width, size.length));
  return size;
}

DetectPageSizeDecision DecideDetectPageSize(bool pageSizeIsAuto, bool detectPageSizeEx, bool scannerReportsSize,
                                            bool deskew, bool deskewLibraryLoaded) {
  DetectPageSizeDecision d;
  if (pageSizeIsAuto)
    d.reason = DetectPageSizeReason::PageSizeAuto;
  else if (detectPageSizeEx)
    d.reason = DetectPageSizeReason::DetectEx;
  // Measuring by deskew is the fallback for a scanner that reports no size, and needs both deskew
  // switched on and its library loaded.
  d.sizeByDeskew = d.On() && !scannerReportsSize && deskew && deskewLibraryLoaded;
  return d;
}

InternalMargin ComputeInternalMargin(const MarginInputs& in) {
  InternalMargin out;
  // Deskew, or scan side 3, takes precedence: the user's margin and ignoreMargin are then not
  // looked at, and marginTag is left untouched.
  if (in.deskew != 0 || in.scanSide == 3) {
    if (!in.deskewNoMargin) {
      out.xLength = in.deskewXMargin;
      out.yLength = in.deskewYMargin;
    }
  } else if (in.ignoreMargin && !in.extendedDialogOpened) {
    // No margin at all.
  } else {
    out.marginTag = in.marginLength != 0 ? 1 : 0;
    out.xLength = out.yLength = static_cast<int32_t>(in.marginLength);
  }
  return out;
}

int32_t DefaultFrontBackOffset(bool model150Or151) { return model150Or151 ? 6500 : 6000; }

// The settings key comes first, then the scanner's service data, then the model's default. The
// result is kept, so later calls neither query the scanner nor repeat the warning.
int32_t FrontBackOffset::Get(ScannerCommandPort& port, bool model150Or151) {
  if (m_value) return *m_value;
  int32_t offset = port.ReadIniInt("Offset", kOffsetKeyAbsent);
  if (offset == kOffsetKeyAbsent) {
    std::array<uint8_t, kServiceDataSize> data{};
    if (ReadServiceData(port, data) == 0)
      offset =
          static_cast<int32_t>(uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3]);
    else
      offset = DefaultFrontBackOffset(model150Or151);
  }
  if (offset > kOffsetLimit || offset < -kOffsetLimit) {
    const std::string text = Format("Offset between front and back is illeagl(%d).", offset);
    port.LogText(text.c_str());
    SDKPrompt(nullptr, text.c_str(), "GetOffsetSize", SDK_PROMPT_OK | SDK_PROMPT_ICONWARNING);
    // The default replaces an out-of-range offset before it is stored; values exactly at the limit
    // are accepted.
    offset = DefaultFrontBackOffset(model150Or151);
  }
  m_value = offset;
  return offset;
}

DuplexScanStart InitializeDuplexScan(const DuplexScanInputs& in) {
  DuplexScanStart out;
  // The offset is in thousandths of a millimetre, 25400 to the inch: 6000 at 200 dpi gives 47
  // lines, halved to 23 in fast mode.
  out.backLineOffset = static_cast<int32_t>(int64_t{in.yResolution} * in.frontBackOffset / 25400);
  if (IsFastMode(in.xResolution, in.scanningSpeed)) out.backLineOffset /= 2;
  // A negative distance would wrap the unsigned lead; the back then leads and
  // nothing is read ahead.
  if (in.duplex2 && !in.detectPageSize && !in.patchcodeOn && out.backLineOffset > 0) {
    out.readAheadLead = 2u * static_cast<uint32_t>(out.backLineOffset);
    out.readAhead = true;
  }
  return out;
}

}  // namespace vz
