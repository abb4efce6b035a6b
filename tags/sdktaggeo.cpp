/*
 * Computes the limits and values of the window tags in inches and in pixels. The inch tag holds
 * the value; the pixel tag reads its number from the host and turns writes into inches through the
 * resolution, so the two cannot drift apart. Each tag serves one axis, as either a position or an
 * extent, and an extent's upper limit shrinks as its position grows. Orientation decides which of
 * the scanner's pixel limits applies to an axis.
 */
#include "tags/sdktaggeo.h"

#include <cstdio>

#include "sdklib/sdkmeasure.h"
#include "tags/sdktagres.h"

// The array is static, so the caller must not free it. The count has to match the number of names.
const char* const* SDKWindowIndexTags(int& count) {
  static const char* const names[] = {"Window", "SubWindow"};
  count = 2;
  return names;
}

namespace {

// Whether an axis runs along the scanner's X axis, by the orientations.
bool AlongScannerX(SDKTagLinkC& scanO, SDKTagLinkC& dataO, SDKTagBaseC* from, long axis) {
  return SDKCapabilitiesC::RunsAlongScannerX(SDKTagLong0(scanO, from, 1), SDKTagLong0(dataO, from, 1), axis);
}

// Rounds a nonnegative length up to a whole step: 10 with step 8 gives 16. The sum is formed in
// long long so that it cannot overflow a 32-bit long, and a step of 0 or less returns the length
// unchanged.
long RoundUp(long a, long s) { return s > 0 ? static_cast<long>((static_cast<long long>(a) + s - 1) / s * s) : a; }
long RoundDown(long a, long s) { return s > 0 ? a / s * s : a; }

}  // namespace

// ---- inch tags -----------------------------------------------------------------

void SDKInchTagC::GetChoice(SDKChoicePtrC& h) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  SDKRationalC min, max;
  host.GetAreaLimits(this, m_q.axis, &min, &max);
  if (!m_q.extent) {
    // A position may go no further than the point where the smallest extent still fits.
    h.Set(std::make_unique<SDKChoiceRangeC>(SDKRationalC(0), max - min, SDKRationalC(0), SDKRationalC(0), 1));
    return;
  }
  SDKTagBaseC& pos = (m_q.axis == 1 ? m_xPos : m_yPos).Need(this);
  const SDKRationalC p = pos.GetRational(0);
  SDKRationalC top = max - p;
  const SDKRationalC def = top;
  // The scanner delivers at most so many pixels along its axis.
  const SDKCapabilitiesC& caps = host.Caps();
  // The limit belongs to a scanner axis, not an image axis, so a rotated image can take the other
  // one.
  const bool alongX = AlongScannerX(m_scanO, m_dataO, this, m_q.axis);
  const long cap = alongX ? caps.pixelCapX : caps.pixelCapY;
  if (cap != 0) {
    const long res = (alongX ? m_xRes : m_yRes).Need(this).GetRationalAsLong();
    if (res > 0) {
      // A limit of 3000 pixels at 300 dots per inch allows 10 inches. The check above keeps a zero
      // resolution out of the division.
      SDKRationalC capInches(cap, res);
      if (top > capInches) top = capInches;
    }
  }
  h.Set(std::make_unique<SDKChoiceRangeC>(min, top, SDKRationalC(0), def, 1));
}

std::string SDKInchTagC::GetValueText(long index, unsigned long mask) {
  const long units = SDKTagLong0(m_units, this, 1);
  // Units of 0 mean pixels, so the text comes from the paired pixel tag and no inch value is
  // formatted.
  if (units == 0) return m_pixel.Need(this).GetValueText(index, 0);
  return FormatMeasure(GetRational(index), units);
}

void SDKInchTagC::SetValueText(const char* text, unsigned long) {
  const SDKRationalC res = (m_q.axis == 1 ? m_xRes : m_yRes).Need(this).GetRational(0);
  const long units = SDKTagLong0(m_units, this, 1);
  // Pixels need a resolution to become inches.
  if (units == 0 && res.Num() == 0) sdktagerr::Raise(sdktagerr::kParam);
  SetRational(0, ParseMeasure(text, units, res));
}

bool SDKInchTagC::IsAvailable() {
  // Comes first so that the window stays available during a scan, whatever the two tests below
  // would say.
  if (GetTagTable() && GetTagTable()->IsScanning()) return true;
  if (SDKTagLong0(m_scanSide, this, 0) == 3) return false;
  if (SDKTagLong0(m_detect, this, 0) == 1) return false;
  return true;
}

SDKRationalC SDKInchTagC::GetDisabledValue() {
  if (!m_q.extent) return SDKRationalC(0);
  // Without a page size tag of this type the extent falls back to 0.
  auto* page = dynamic_cast<SDKTagPageSizeC*>(m_page.Get(this));
  if (!page) return SDKRationalC(0);
  SDKRationalC w, l;
  page->GetPageDimensions(&w, &l, false);
  return m_q.axis == 1 ? w : l;
}

// ---- pixel tags ----------------------------------------------------------------

void SDKPixelTagC::GetChoice(SDKChoicePtrC& h) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  long minExt = 0, maxExt = 0, es = 1, ps = 1;
  host.GetPixelGrid(this, m_q.axis, &minExt, &maxExt, &es, &ps);
  // Keeps the range step at 1 or more, even if the grid reports zero.
  if (es < 1) es = 1;
  if (ps < 1) ps = 1;
  if (!m_q.extent) {
    SetLongRange(h, 0, RoundUp(maxExt - minExt, ps), ps, 0);
    return;
  }
  const long pos = SDKTagLong0(m_q.axis == 1 ? m_xPos : m_yPos, this, 0);
  long top = RoundUp(maxExt - pos, es);
  const SDKCapabilitiesC& caps = host.Caps();
  const SDKGeometryInputs in = host.GeometryInputs(*GetTagTable(), false);
  const long cap = SDKCapabilitiesC::RunsAlongScannerX(in.scanOrientation, in.dataOrientation, m_q.axis)
                       ? caps.pixelCapX
                       : caps.pixelCapY;
  // The limit is rounded down to remain within what the scanner delivers. With an end of 2550,
  // position 100 and step 8, the top is 2456; a limit of 2403 lowers it to 2400.
  if (cap != 0 && RoundDown(cap, es) < top) top = RoundDown(cap, es);
  SetLongRange(h, minExt, top, es, top);
}

long SDKPixelTagC::GetLong(long) { return SDKCatalogHostC::Of(this).GetPixelGeometry(this, m_q.axis, m_q.extent); }

long SDKPixelTagC::DriverGetLong(long) {
  return SDKCatalogHostC::Of(this).GetDevicePixelGeometry(this, m_q.axis, m_q.extent);
}

void SDKPixelTagC::SetLong(long index, long value) {
  SDKCatalogHostC& host = SDKCatalogHostC::Of(this);
  // Must precede the write to the inch tag, because GetLong would then already show the new value.
  if (value != GetLong(index)) host.ResetPreferenceSelection();
  const SDKRationalC res = (m_q.axis == 1 ? m_xRes : m_yRes).Need(this).GetRational(0);
  // A resolution of zero has no inch form.
  if (res.Num() == 0) sdktagerr::Raise(sdktagerr::kParam);
  // 600 pixels at a resolution of 300 are stored as 2 inches; the pixel count itself is not kept.
  m_inch.Need(this).SetRational(0, SDKRationalC(value) / res);
  if (host.LogOn() && m_q.extent) {
    char buf[96];
    if (m_q.axis == 1)
      std::snprintf(buf, sizeof buf, "ImageWidth.SetLong(%ld)", value);
    else
      std::snprintf(buf, sizeof buf, "ImageLength.SetLong(%ld); m_bFront = %d", value, host.IsFrontSide() ? 1 : 0);
    host.LogText(buf);
  }
  host.SendSettingToPanel(0, m_q.panelMask, 0);
}

void SDKPixelTagC::RestoreValue() {
  const long before = GetLongValue();
  // The inch tag owns the stored value, so that is what gets restored. The panel hears of it only
  // if the pixel value moved.
  m_inch.Need(this).RestoreValue();
  if (GetLongValue() != before) SDKCatalogHostC::Of(this).SendSettingToPanel(0, m_q.panelMask, 0);
}
