/*
 * Runs a scanned page through a fixed chain of corrections, working in the caller's buffer.
 * FilterProc picks the stages by the bits of FilterType and hands each one the width, length and
 * line size that the stages before it left. Settings and tables come from the host, while much of
 * the pixel work is done by the outside entries in m_libs. FilterBinalize keeps a threshold and a
 * line position for each side between calls, so a page may arrive in strips; ResetBinalizeState
 * clears them. The grey page noted in m_gray lets blank, width and border checks look at grey data
 * after the buffer has become 1-bit.
 */
#include "device/filterproc.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "device/duplexsplit.h"
#include "isis/sdktype.h"
#include "scsi/calibtables.h"

namespace vzdev {
namespace {

using TableRow = std::array<const uint8_t*, vz::kContrastSlots>;

// The twelve contrast tables of one level; slots the model lacks are null.
TableRow ContrastRow(FilterHost& host, int level) {
  TableRow row{};
  for (int slot = 0; slot < vz::kContrastSlots; ++slot) row[slot] = host.ContrastTable(level, slot);
  return row;
}

// An image record over a page buffer; a colour line is three plane rows.
ImageRecord PageRecord(uint8_t* buffer, int32_t width, int32_t height, int32_t bytesPerWidth, int32_t bpp,
                       int32_t spp) {
  ImageRecord r;
  r.image = buffer;
  r.width = width;
  r.height = height;
  r.bpp = bpp;
  r.spp = spp;
  // The record wants the length of one plane row: a colour line of 7632 bytes has rows of 2544.
  r.sync = spp == 3 ? bytesPerWidth / 3 : bytesPerWidth;
  r.layout = spp == 3 ? 1 : 0;
  return r;
}

// Rounds up to a multiple of 4: 1001 pixels take 1004 bytes, 1000 stay 1000.
int32_t GreyRow(int32_t width) { return (width + 3) / 4 * 4; }

}  // namespace

// With logging off it returns before any formatting. A text longer than 1023 characters is cut,
// not overrun.
void CImageFilters::Log(const char* format, ...) {
  if (!m_host.FilterLogOn()) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_host.FilterLogLine(text);
}

void CImageFilters::LogImageRecord(const char* caption, const ImageRecord* image) {
  if (!LogOn() || !image) return;
  Log("%s", caption);
  Log("image=0x%08llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(image->image)));
  Log("x_pos=%d, y_pos=%d, width=%d, height=%d, sync=%d", image->x_pos, image->y_pos, image->width, image->height,
      image->sync);
  Log("bpp=%d, spp=%d", image->bpp, image->spp);
}

int32_t CImageFilters::FilterProc(uint32_t FilterType, bool bFront, uint8_t* pBuffer, int32_t nImageWidth,
                                  int32_t nImageLength, int32_t SamplesPerPixel, int32_t nBitsPerSample,
                                  int32_t BytesPerWidth, int32_t Brightness, int32_t Contrast, int32_t extra,
                                  FilterOutput* out) {
  // Filled before the checks, so the caller finds the input size here when no filter is asked for
  // and also when a later step throws.
  if (out) *out = {nImageWidth, nImageLength, BytesPerWidth};
  // Comes before the parameter check: with no filter chosen even a null buffer is accepted.
  if (FilterType == 0) return 0;
  Log("FilterProc; FilterType = %d, bFront = %d", int(FilterType), int(bFront));
  Log("            pBuffer = %#08llx, Brightness = %d, Contrast = %d",
      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pBuffer)), Brightness, Contrast);
  Log("            SamplesPerPixel = %d, nBitsPerSample = %d", SamplesPerPixel, nBitsPerSample);
  Log("            nImageWidth = %d, nImageLength = %d, BytesPerWidth = %d", nImageWidth, nImageLength, BytesPerWidth);
  // Checked after the log lines, so the refused values can be read in the log.
  if (!pBuffer || nImageWidth <= 0 || nImageLength <= 0 || (SamplesPerPixel != 1 && SamplesPerPixel != 3) ||
      (nBitsPerSample != 1 && nBitsPerSample != 8) || BytesPerWidth <= 0)
    SDKThrow(PIX_ERR_PARAM);

  const FilterSettings s = m_host.FilterSettingsNow();
  const bool tables = m_host.CalibrationLoaded();
  // The deskew, text and border steps each overwrite this, so the last of them to run decides the
  // return value.
  int32_t result = 0;
  int32_t width = nImageWidth;
  int32_t length = nImageLength;
  int32_t bytesPerWidth = BytesPerWidth;
  // The buffer still holds 8-bit grey although nBitsPerSample describes the page after
  // binarisation. Steps ahead of binarisation therefore take 8 bits and inputRow, and the sizes
  // reported at the end take nBitsPerSample.
  const bool stillGrey = (FilterType & filter::kStillGrey) != 0;
  const int32_t inputRow = InputLineBytes(FilterType, width, SamplesPerPixel, bytesPerWidth);

  // 1. Contrast and brightness: optional, skipped without tables.
  if (FilterType & (filter::kContrast | filter::kBrightness)) {
    Log("FilterBrightnessAndContrast; pBuffer = %#08llx, nSamplesPerPixel = %d, nBitsPerSample = %d, "
        "nImageWidth = %d, nImageLength = %d",
        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pBuffer)), SamplesPerPixel, nBitsPerSample, width,
        length);
    Log("                             bFront = %d, nBrightness = %d, nContrast = %d", int(bFront), Brightness,
        Contrast);
    if (tables)
      FilterBrightnessAndContrast(FilterType, pBuffer, SamplesPerPixel, stillGrey ? 8 : nBitsPerSample, width, length,
                                  inputRow, bFront, Brightness, Contrast);
    else
      Log("FilterBrightnessAndContrast; skipped: calibration tables not loaded");
  }

  // 2. Edge emphasis: optional.
  if (FilterType & filter::kEdgeEmphasis)
    FilterEdgeEmphasis(pBuffer, width, length, SamplesPerPixel, stillGrey ? 8 : nBitsPerSample, inputRow, bFront,
                       s.edgeEmphasisIntensity, 0);

  // 3. Deskew into the destination window.
  if (FilterType & filter::kDeskew) {
    // Without page-size detection the window comes from the image tags, with the width limited by
    // the host. The margin is the tag's position less the host's position for the margin: 120
    // against 60 gives 60.
    int32_t destWidth = m_host.LimitImageWidth(s.imageWidth);
    int32_t destLength = s.imageLength;
    int32_t marginX = s.xPosition - m_host.GetXPositionWithMargin(s.marginXLength);
    if (s.detectPageSize == 1) {
      // A side filtered before its sheet's width is known (a test copy taken
      // ahead of the detection) keeps its own width.
      const bool found = s.reportedImageWidth > 0;
      destWidth = found ? s.reportedImageWidth : width;
      // With detection the length is that of the page as passed in; the length tag is not used.
      destLength = nImageLength;
      marginX = found ? s.reportedXPosition - s.detectedXPosition : 0;
    }
    // Turns millimetres into lines, 10/254 being 1/25.4: at 300 lines per inch, 10 mm gives
    // 30000/254 = 118. The 64-bit product keeps large values from overflowing before the division.
    const int32_t marginY = int32_t(int64_t(s.yResolution) * s.marginYLength * 10 / 254);
    const int32_t bps = stillGrey ? 8 : nBitsPerSample;
    result =
        Deskew(pBuffer, width, length, SamplesPerPixel, bps, inputRow, extra, marginX, marginY, destWidth, destLength,
               (FilterType & filter::kDeskewCheckOnly) != 0, bFront, (FilterType & filter::kDeskewAlignRight) != 0);
    // A check-only run leaves the page's size alone, so the later steps go on with the input's
    // width, length and line size.
    if (!(FilterType & filter::kDeskewCheckOnly)) {
      width = s.sizeByDeskew ? m_nDeskewedWidth : destWidth;
      length = destLength;
      // Uses nBitsPerSample and not bps: this is the line of the finished page, which
      // FilterBinalize takes as its output line even while the buffer holds grey.
      bytesPerWidth = int32_t(PageLineSize(uint32_t(width), uint32_t(nBitsPerSample), uint32_t(SamplesPerPixel)));
    }
  }

  // 4.-6. Binarisation: the page must come out 1-bit or fail.
  const int32_t bright = std::clamp(Brightness, 1, 255);
  // The three binarising bits are tested separately and map to modes 1, 2 and 0 of FilterBinalize.
  // Missing tables stop the page here instead of skipping the step, because grey data would
  // otherwise pass as 1-bit.
  if (FilterType & filter::kTableBinarize) {
    if (!tables) {
      Log("FilterProc; table binarisation impossible: calibration tables not loaded");
      SDKThrow(PIX_ERR_SOFTWARE);
    }
    // Spreads brightness 1 to 255 over levels 1 to 7: 1 gives 1, 128 gives 127*7/255+1 = 4, and
    // 255 gives 1778/255+1 = 7. The contrast tables are thus chosen by brightness in this mode.
    const int32_t level = (bright - 1) * 7 / 255 + 1;
    const TableRow row = ContrastRow(m_host, level);
    FilterBinalize(bFront, 1, pBuffer, width, length, bytesPerWidth, bright, level, row.data(), nullptr);
  }
  // Needs no tables, as it goes on from the threshold the side's previous call left behind.
  if (FilterType & filter::kCarriedBinarize)
    FilterBinalize(bFront, 2, pBuffer, width, length, bytesPerWidth, bright, Contrast, nullptr, nullptr);
  if (FilterType & filter::kThresholdBinarize) {
    Log("FILTER_BINALIZE; ImageWidth = %d, ImageLength = %d, Brightness = %d, Contrast = %d", width, length, Brightness,
        Contrast);
    if (!tables) {
      Log("FilterProc; threshold binarisation impossible: calibration tables not loaded");
      SDKThrow(PIX_ERR_SOFTWARE);
    }
    // The clamp keeps the level within the tables that exist, where the contrast step would skip a
    // value out of range.
    const TableRow row = ContrastRow(m_host, std::clamp(Contrast, 1, vz::kContrastLevels));
    const std::array<const uint8_t*, 2> thresholds{m_host.ThresholdTable(0), m_host.ThresholdTable(1)};
    // Threshold tables count only as a pair: if either side's is absent, null is passed and the
    // brightness itself becomes the threshold.
    FilterBinalize(bFront, 0, pBuffer, width, length, bytesPerWidth, bright, Contrast, row.data(),
                   thresholds[0] && thresholds[1] ? thresholds.data() : nullptr);
  }

  // 7. Text enhancement.
  if (FilterType & filter::kTextEnhance) {
    // Worked out again from the current width, since the deskew may have changed it.
    const int32_t row = int32_t(PageLineSize(uint32_t(width), uint32_t(nBitsPerSample), uint32_t(SamplesPerPixel)));
    result = FilterText(pBuffer, width, length, row, bFront, s.dropOut, s.colorEmphasis);
  }

  // 8. Border removal.
  if (FilterType & (filter::kBorderPaperBox | filter::kBorderRuns)) {
    const int32_t row = int32_t(PageLineSize(uint32_t(width), uint32_t(nBitsPerSample), uint32_t(SamplesPerPixel)));
    ImageRecord page;
    page.image = pBuffer;
    page.width = width;
    page.height = length;
    page.sync = row / SamplesPerPixel;
    page.bpp = nBitsPerSample;
    page.spp = SamplesPerPixel;
    page.layout = 1;
    if (FilterType & filter::kBorderPaperBox) {
      ImageRecord grey;
      // May come back null when no grey page is held for this side; the pointer is handed on as it
      // is.
      const ImageRecord* g = m_gray.GetImage(bFront, &page, &grey);
      result = RemoveBorderByPaperBox(page, s.xResolution, s.thresholdLevel[bFront ? 0 : 1], g);
    }
    // Runs after the paper-box removal when both bits are set, on the page that step left, and its
    // result is the one returned.
    if (FilterType & filter::kBorderRuns) result = RemoveBorderRuns(page);
  }
  if (out)
    *out = {width, length, int32_t(PageLineSize(uint32_t(width), uint32_t(nBitsPerSample), uint32_t(SamplesPerPixel)))};
  return result;
}

// With kStillGrey the caller's line size is ignored, because it belongs to the finished page: 1001
// colour pixels give 1004*3 = 3012 bytes.
int32_t CImageFilters::InputLineBytes(uint32_t FilterType, int32_t width, int32_t SamplesPerPixel,
                                      int32_t bytesPerWidth) {
  return (FilterType & filter::kStillGrey) ? GreyRow(width) * SamplesPerPixel : bytesPerWidth;
}

// Contrast goes first, so the brightness offset is added to pixels already corrected. A missing
// entry, a missing table or a value out of range skips that one correction and never fails the
// page.
int32_t CImageFilters::FilterBrightnessAndContrast(uint32_t FilterType, uint8_t* pBuffer, int32_t SamplesPerPixel,
                                                   int32_t BitsPerSample, int32_t width, int32_t height,
                                                   int32_t BytesPerWidth, bool bFront, int32_t Brightness,
                                                   int32_t Contrast) {
  if (!m_host.CalibrationLoaded() || BitsPerSample != 8) return 0;
  const int32_t model = m_host.FilterSettingsNow().model;
  const ImageRecord src = PageRecord(pBuffer, width, height, BytesPerWidth, BitsPerSample, SamplesPerPixel);
  // Both records point at the same pixels, so the library works in place.
  ImageRecord dst = src;
  const bool colour = SamplesPerPixel == 3;
  // True for a back side whose planes all share one table: any grey page, and a colour page on
  // models other than kModel150. On kModel150 a colour back has a table for each plane.
  const bool backAlike = !bFront && (!colour || model != vz::kModel150);

  if ((FilterType & filter::kContrast) && m_libs.GammaFunc) {
    if (Contrast < 1 || Contrast > vz::kContrastLevels) {
      Log("FilterBrightnessAndContrast; contrast %d out of range, skipped", Contrast);
    } else if (m_host.FilterIniInt(nullptr, "SkipContrast", 0) == 0) {
      const TableRow row = ContrastRow(m_host, Contrast);
      // Slots used: front grey 2, front colour 3 to 5, back with a shared table 8, back with
      // separate planes 9 to 11. A shared table is repeated three times because the library takes
      // one pointer per plane.
      std::array<const uint8_t*, 3> t{};
      if (bFront)
        t = colour ? std::array<const uint8_t*, 3>{row[3], row[4], row[5]}
                   : std::array<const uint8_t*, 3>{row[2], row[2], row[2]};
      else
        t = backAlike ? std::array<const uint8_t*, 3>{row[8], row[8], row[8]}
                      : std::array<const uint8_t*, 3>{row[9], row[10], row[11]};
      if (t[0] && t[1] && t[2])
        m_libs.GammaFunc(&src, &dst, t.data());
      else
        Log("FilterBrightnessAndContrast; no contrast table for this side, skipped");
    }
  }
  if ((FilterType & filter::kBrightness) && m_libs.OffsetFunc) {
    if (Brightness < 1 || Brightness > 255) {
      Log("FilterBrightnessAndContrast; brightness %d out of range, skipped", Brightness);
    } else if (m_host.FilterIniInt(nullptr, "SkipBrightness", 0) == 0) {
      // Codes run 0 for front grey, 1 to 3 for front colour, 4 for a shared back table and 5 to 7
      // for separate back planes.
      std::array<int, 3> codes{};
      if (bFront)
        codes = colour ? std::array<int, 3>{1, 2, 3} : std::array<int, 3>{0, 0, 0};
      else
        codes = backAlike ? std::array<int, 3>{4, 4, 4} : std::array<int, 3>{5, 6, 7};
      std::array<int32_t, 3> offsets{};
      bool ok = true;
      // Brightness 1 to 255 reads bytes 0 to 254 of the table. Each byte is taken as signed, so a
      // stored 246 is an offset of -10. One missing table drops the whole correction, so planes
      // are not shifted unevenly.
      for (int i = 0; i < 3; ++i) {
        const uint8_t* t = m_host.BrightnessTable(codes[i]);
        if (!t)
          ok = false;
        else
          offsets[i] = int8_t(t[Brightness - 1]);
      }
      if (ok)
        m_libs.OffsetFunc(&src, &dst, offsets.data());
      else
        Log("FilterBrightnessAndContrast; no brightness table for this side, skipped");
    }
  }
  return 0;
}

int32_t CImageFilters::FilterEdgeEmphasis(uint8_t* pSource, int32_t nImageWidth, int32_t nImageLength,
                                          int32_t nSamplesPerPixel, int32_t nBitsPerSample, int32_t BytesPerWidth,
                                          bool bFront, int32_t nLevel, int32_t nMode) {
  Log("FilterEdgeEmphasis; pSource = %#08llx, nSamplesPerPixel = %d, nBitsPerSample = %d, bFront = %d",
      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pSource)), nSamplesPerPixel, nBitsPerSample,
      int(bFront));
  Log("                    nImageWidth = %d, nImageLength = %d, BytesPerWidth = %d, nLevel = %d, nMode = %d",
      nImageWidth, nImageLength, BytesPerWidth, nLevel, nMode);
  // All four entries are required whatever the mode, so a library with only some of them does
  // nothing at all.
  if (!m_libs.EdgeFunc || !m_libs.EdgeFuncStart || !m_libs.EdgeFuncCont || !m_libs.EdgeFuncFinish) {
    Log("  does nothing because EdgeFunc is NULL");
    return 0;
  }
  const int32_t level = std::clamp(nLevel, 1, 5);
  const ImageRecord src =
      PageRecord(pSource, nImageWidth, nImageLength, BytesPerWidth, nBitsPerSample, nSamplesPerPixel);
  ImageRecord dst = src;
  const int32_t model = m_host.FilterSettingsNow().model;
  // Only the destination record gets this extra layout bit, for colour backs on models other than
  // kModel150; a colour layout of 1 becomes 3.
  if (!bFront && nSamplesPerPixel == 3 && model != vz::kModel150) dst.layout |= 2;
  // Mode 0 does a page in one call, as FilterProc asks; 1, 2 and 3 start, continue and finish one
  // given in pieces. Another value changes nothing.
  switch (nMode) {
    case 0: m_libs.EdgeFunc(&src, &dst, level); break;
    case 1: m_libs.EdgeFuncStart(&src, &dst, level); break;
    case 2: m_libs.EdgeFuncCont(&src, &dst, level); break;
    case 3: m_libs.EdgeFuncFinish(&src, &dst, level); break;
    default: break;
  }
  return 0;
}

// Turns grey rows into 1-bit rows through a work buffer and copies them back over the page. Mode 0
// uses a fixed threshold, mode 1 starts a carried one at 128, and mode 2 continues it.
// BytesPerWidth is the output line; the grey input is read at its own row length.
int32_t CImageFilters::FilterBinalize(bool bFront, int32_t mode, uint8_t* pBuffer, int32_t width, int32_t height,
                                      int32_t BytesPerWidth, int32_t Brightness, int32_t level,
                                      const uint8_t* const* contrastRow, const uint8_t* const* thresholdTables) {
  (void)level;
  if (mode < 0 || mode > 2) return 0;
  // Both entries must be bound even for mode 2, which applies no gamma.
  if (!m_libs.BinalizeRect || !m_libs.GammaFunc) {
    Log("FilterBinalize; BinalizeRect or GammaFunc not found");
    SDKThrow(PIX_ERR_SOFTWARE);
  }
  if (!pBuffer || width <= 0 || height <= 0 || BytesPerWidth <= 0) SDKThrow(PIX_ERR_PARAM);
  const size_t workSize = size_t(BytesPerWidth) * size_t(height);
  uint8_t* const work = Scratch(0, workSize);
  if (!work) {
    Log("FilterBinalize; no memory for the work buffer");
    SDKThrow(PIX_ERR_MEMORY);
  }
  // Input rows are padded to 4 bytes and output rows to 32 pixels: a width of 1001 is read at 1004
  // bytes a row and written 1024 pixels wide.
  const int32_t w4 = GreyRow(width);
  const int32_t w32 = (width + 31) / 32 * 32;
  // The front is index 1 in the carried state, but index 0 in the threshold tables and levels; the
  // two must not be mixed.
  const int side = bFront ? 1 : 0;
  const int32_t brightness = std::clamp(Brightness, 0, 255);

  // Applies one table to the grey rows in place, and does nothing for a null table. The host may
  // limit the width, and the clamp then holds it between 1 and the row length so that no row is
  // overrun.
  const auto gamma = [&](const uint8_t* table) {
    if (!table) return;
    ImageRecord r;
    r.image = pBuffer;
    r.width = m_host.LimitImageWidth(width);
    r.width = std::clamp(r.width, 1, w4);
    r.height = height;
    r.sync = w4;
    r.bpp = 8;
    r.spp = 1;
    ImageRecord d = r;
    const uint8_t* t[3] = {table, table, table};
    m_libs.GammaFunc(&r, &d, t);
  };

  int32_t threshold = 128;
  if (mode == 0) {
    if (contrastRow && m_host.FilterSettingsNow().model == vz::kModel150) gamma(contrastRow[bFront ? 0 : 6]);
    threshold = brightness;
    // The side's table is indexed by brightness, which was clamped to 0 to 255 above for this
    // purpose.
    if (thresholdTables && thresholdTables[bFront ? 0 : 1]) threshold = thresholdTables[bFront ? 0 : 1][brightness];
  } else if (mode == 1) {
    // The grey page has to be noted before the gamma and the copy back change the buffer. IsBlank,
    // DetectWidth and the paper-box removal ask for it by side.
    m_gray.Alloc(bFront, pBuffer, w4, width, height, 1, 8, 1);
    if (contrastRow) gamma(contrastRow[bFront ? 1 : 7]);
    m_nCarriedThreshold[side] = 128;
    threshold = m_nCarriedThreshold[side];
  } else {
    threshold = m_nCarriedThreshold[side];
  }
  // Starts as the threshold in use, so the side keeps that value if the library writes nothing
  // back.
  int carried = threshold;
  // Anything but 1 is a refusal. The line position moves on only after success, though the grey
  // rows may already have had their gamma applied.
  if (m_libs.BinalizeRect(mode, work, w32, height, pBuffer, threshold, m_nLinePosition[side], &carried, w4) != 1) {
    Log("FilterBinalize; BinalizeRect refused mode %d", mode);
    SDKThrow(PIX_ERR_SOFTWARE);
  }
  std::memcpy(pBuffer, work, workSize);
  // The next strip of this side starts where this one ended: strips of 500 lines are passed with
  // 0, 500 and 1000.
  m_nLinePosition[side] += height;
  m_nCarriedThreshold[side] = carried;
  return 0;
}

// Belongs before a new page; without it the page would start at the line where the last one
// stopped, and mode 2 would take over its threshold.
void CImageFilters::ResetBinalizeState() {
  m_nCarriedThreshold[0] = m_nCarriedThreshold[1] = 128;
  m_nLinePosition[0] = m_nLinePosition[1] = 0;
}

// Pairs with SetBinariseState: a caller can save both sides, filter something in between and put
// the state back, so the strips that follow continue undisturbed.
BinariseState CImageFilters::BinariseStateNow() const {
  BinariseState s;
  for (int side = 0; side < 2; ++side) {
    s.linePosition[side] = m_nLinePosition[side];
    s.carriedThreshold[side] = m_nCarriedThreshold[side];
  }
  return s;
}

void CImageFilters::SetBinariseState(const BinariseState& s) {
  for (int side = 0; side < 2; ++side) {
    m_nLinePosition[side] = s.linePosition[side];
    m_nCarriedThreshold[side] = s.carriedThreshold[side];
  }
}

// Goes byte by byte, so source and destination may be the same buffer; 0x0F becomes 0xF0.
void CImageFilters::InvertData(uint8_t* dst, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = uint8_t(~src[i]);
}

// Prefers the grey page held for the side and falls back to the image given. A null image, or no
// bound library entry, counts as not blank.
bool CImageFilters::IsBlank(bool bFront, const ImageRecord* image, int32_t slice, int32_t threshold) {
  if (!image) return false;
  ImageRecord grey;
  const ImageRecord* region = m_gray.GetImage(bFront, image, &grey);
  if (!region) region = image;
  LogImageRecord("IsBlank: image is", region);
  Log("slice=%d, threshold=%d", slice, threshold);
  // The slice is in thousandths, as the scale of 1000 tells the newer entry. The older one takes
  // percent, so 25 becomes 2 and anything below 10 becomes 0.
  if (m_libs.IsBlankPageEx) return m_libs.IsBlankPageEx(region, slice, threshold, 1000) != 0;
  if (m_libs.IsBlankPage) return m_libs.IsBlankPage(region, slice * 100 / 1000, threshold) != 0;
  return false;
}

bool CImageFilters::DetectWidth(bool bFront, const ImageRecord* image, int32_t* pXPosition, int32_t* pImageWidth,
                                int32_t slice) {
  if (!m_libs.DetectWidth || !image || !pXPosition || !pImageWidth) return false;
  ImageRecord grey;
  const ImageRecord* region = m_gray.GetImage(bFront, image, &grey);
  if (!region) region = image;
  Log("DetectWidth; (%d, %d)-(%d, %d)", region->x_pos, region->y_pos, region->x_pos + region->width - 1,
      region->y_pos + region->height - 1);
  Log("             image = %#08llx, sync = %d, bpp = %d, spp = %d, slice = %d",
      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(region->image)), region->sync, region->bpp,
      region->spp, slice);
  // The library takes the width pointer before the position pointer, the reverse of this method's
  // own order.
  const int found = m_libs.DetectWidth(region, pImageWidth, pXPosition, slice);
  // Both values are read whatever the result, so the caller should set them before the call.
  Log("             XPosition = %d, ImageWidth = %d", *pXPosition, *pImageWidth);
  return found != 0;
}

// The destination is logged before and after the composition, to show what changed. Either side
// may be null as far as the logging goes, since LogImageRecord skips it.
int CImageFilters::FilterFolio(OwnedImageRecord& dest, const ImageRecord* pLeft, const ImageRecord* pRight) {
  LogImageRecord("pDest is", &dest.record());
  LogImageRecord("pLeft is", pLeft);
  LogImageRecord("pRight is", pRight);
  const int result = PutImageOnSide(dest, pLeft, pRight);
  Log("FilterFolio return %d", result);
  LogImageRecord("pDest is", &dest.record());
  return result;
}

}  // namespace vzdev
