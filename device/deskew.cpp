// Cutting the scan window out of raw lines, straightening a skewed page,
// painting the dark border around the paper white, and mirroring a page for
// right-aligned deskew.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "device/filterproc.h"
#include "device/pagebuffers.h"
#include "isis/sdktype.h"
#include "platform/docimage/paperlevel.h"
#include "platform/docimage/shadowbox.h"
#include "scsi/calibtables.h"

namespace vzdev {
namespace {

constexpr double kPi = 3.141593;

constexpr std::array<uint8_t, 256> MakeBitReverse() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= uint8_t(0x80 >> b);
    t[i] = r;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kBitReverse = MakeBitReverse();

// Pixel access for border removal. A pixel is paper when its bit is 0
// (1-bit) or its first sample is above the threshold (8-bit).
struct PixelView {
  const ImageRecord& r;
  int32_t threshold;
  size_t Line() const { return size_t(r.sync) * (r.spp == 3 && (r.layout & 1) ? 3 : 1); }
  bool Countable() const { return (r.spp == 1 && (r.bpp == 1 || r.bpp == 8)) || (r.spp == 3 && r.bpp == 8); }
  bool Paper(int32_t x, int32_t y) const {
    const uint8_t* row = static_cast<const uint8_t*>(r.image) + size_t(y) * Line();
    if (r.bpp == 1) return (row[x >> 3] & (0x80 >> (x & 7))) == 0;
    const size_t step = (r.spp == 3 && !(r.layout & 1)) ? 3 : 1;
    return row[size_t(x) * step] > threshold;
  }
  // Adds 1 to counts[i] for each paper pixel x0 + i of line y, i < n.
  void AddPaper(int32_t x0, int32_t n, int32_t y, int32_t* counts) const {
    const uint8_t* row = static_cast<const uint8_t*>(r.image) + size_t(y) * Line();
    if (r.bpp == 1) {
      for (int32_t i = 0; i < n; ++i) counts[i] += ((row[(x0 + i) >> 3] >> (7 - ((x0 + i) & 7))) & 1) ^ 1;
      return;
    }
    const size_t step = (r.spp == 3 && !(r.layout & 1)) ? 3 : 1;
    const uint8_t* p = row + size_t(x0) * step;
    for (int32_t i = 0; i < n; ++i) counts[i] += p[size_t(i) * step] > threshold;
  }
  // The first paper pixel of line y from x = from on in steps of `step`
  // (1 or -1), before `to`; `to` when there is none.
  int32_t FirstPaper(int32_t y, int32_t from, int32_t to, int32_t step) const {
    const uint8_t* row = static_cast<const uint8_t*>(r.image) + size_t(y) * Line();
    if (r.bpp == 1) {
      for (int32_t x = from; x != to; x += step)
        if (!(row[x >> 3] & (0x80 >> (x & 7)))) return x;
      return to;
    }
    const size_t pixel = (r.spp == 3 && !(r.layout & 1)) ? 3 : 1;
    for (int32_t x = from; x != to; x += step)
      if (row[size_t(x) * pixel] > threshold) return x;
    return to;
  }
  // True when at least `rate` percent of the block is paper.
  bool Block(int32_t x, int32_t y, int32_t w, int32_t h, int32_t rate) const {
    int64_t count = 0;
    if (Countable())
      for (int32_t j = y; j < y + h; ++j)
        for (int32_t i = x; i < x + w; ++i) count += Paper(i, j);
    return count * 100 >= int64_t(w) * h * rate;
  }
};

// Clears bits from .. to - 1 of a bit line, first pixel in the top bit.
void ClearBits(uint8_t* row, int32_t from, int32_t to) {
  if (from >= to) return;
  const int32_t first = from >> 3, last = (to - 1) >> 3;
  const uint8_t head = uint8_t(0xFF >> (from & 7)), tail = uint8_t(0xFF << (7 - ((to - 1) & 7)));
  if (first == last) {
    row[first] &= uint8_t(~(head & tail));
    return;
  }
  row[first] &= uint8_t(~head);
  if (last > first + 1) std::memset(row + first + 1, 0, size_t(last - first - 1));
  row[last] &= uint8_t(~tail);
}

// Whitens pixels from .. to - 1 of line y.
void WhitenSpan(const ImageRecord& r, int32_t y, int32_t from, int32_t to) {
  if (from >= to) return;
  const size_t planes = r.spp == 3 && (r.layout & 1) ? 3 : 1;
  uint8_t* row = static_cast<uint8_t*>(r.image) + size_t(y) * size_t(r.sync) * planes;
  if (r.bpp == 1) {
    ClearBits(row, from, to);
  } else if (planes == 3) {
    for (size_t p = 0; p < 3; ++p) std::memset(row + p * size_t(r.sync) + size_t(from), 255, size_t(to - from));
  } else {
    std::memset(row + size_t(from) * size_t(r.spp), 255, size_t(to - from) * size_t(r.spp));
  }
}

void Whiten(const ImageRecord& r, int32_t x, int32_t y) {
  const size_t planes = r.spp == 3 && (r.layout & 1) ? 3 : 1;
  uint8_t* row = static_cast<uint8_t*>(r.image) + size_t(y) * size_t(r.sync) * planes;
  if (r.bpp == 1) {
    row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
  } else if (planes == 3) {
    for (size_t p = 0; p < 3; ++p) row[p * size_t(r.sync) + size_t(x)] = 255;
  } else {
    const size_t step = size_t(r.spp);
    for (size_t s = 0; s < step; ++s) row[size_t(x) * step + s] = 255;
  }
}

}  // namespace

void MirrorBitRow(uint8_t* row, int32_t width, std::vector<uint8_t>& scratch) {
  if (width <= 0) return;
  const size_t len = (size_t(width) + 7) / 8;
  if (scratch.size() < len) scratch.resize(len);
  for (size_t i = 0; i < len; ++i) scratch[i] = kBitReverse[row[len - 1 - i]];
  // The padding bits of the last byte now lead: shift them out.
  const int shift = int(len * 8 - size_t(width));
  for (size_t i = 0; i < len; ++i) {
    const uint8_t next = i + 1 < len ? scratch[i + 1] : 0;
    row[i] = shift == 0 ? scratch[i] : uint8_t((scratch[i] << shift) | (next >> (8 - shift)));
  }
}

bool CImageFilters::MirrorImage(const ImageRecord& image) {
  if (!image.image || image.width <= 0 || image.height <= 0 || image.sync <= 0) return false;
  uint8_t* base = static_cast<uint8_t*>(image.image);
  if (image.bpp == 8 && (image.spp == 1 || (image.spp == 3 && (image.layout & 1)))) {
    if (image.width > image.sync) return false;
    const int64_t rows = int64_t(image.height) * image.spp;
    for (int64_t y = 0; y < rows; ++y) std::reverse(base + y * image.sync, base + y * image.sync + image.width);
    return true;
  }
  if (image.bpp == 1 && image.spp == 1) {
    if ((int64_t(image.width) + 7) / 8 > image.sync) return false;
    for (int64_t y = 0; y < image.height; ++y) MirrorBitRow(base + y * image.sync, image.width, m_mirrorRow);
    return true;
  }
  return false;
}

uint32_t CImageFilters::AutoSizeFilter(uint8_t* pDest, const uint8_t* pSource, int32_t SamplesPerPixel,
                                       int32_t BitsPerSample, bool bDuplex, int32_t OriginalWidth, int32_t XPosition,
                                       int32_t ImageWidth, uint32_t dwOriginalImageSize, bool bSingleRowColour,
                                       int32_t nDuplexMode) {
  Log("AutoSizeFilter; SamplesPerPixel = %d, BitsPerSample = %d, OriginalWidth = %d, dwOriginalImageSize = %d",
      SamplesPerPixel, BitsPerSample, OriginalWidth, int(dwOriginalImageSize));
  Log("                bDuplex = %d, nDuplexMode = %d", int(bDuplex), nDuplexMode);
  Log("                XPosition = %d, ImageWidth = %d, pDest = %#08llx, pSource = %#08llx", XPosition, ImageWidth,
      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pDest)),
      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pSource)));
  // A window outside the raw line would read past it (or mirror to a
  // negative back offset): nothing is cut.
  if (OriginalWidth <= 0 || ImageWidth <= 0 || XPosition < 0 || int64_t(XPosition) + ImageWidth > OriginalWidth ||
      (BitsPerSample != 1 && BitsPerSample != 8) || (SamplesPerPixel != 1 && SamplesPerPixel != 3) ||
      (pDest && !pSource)) {
    Log("AutoSizeFilter return %d bytes", 0);
    return 0;
  }
  if (XPosition == 0 && OriginalWidth == ImageWidth && (!bDuplex || nDuplexMode == 0)) {
    if (pDest && pDest != pSource) std::memmove(pDest, pSource, dwOriginalImageSize);
    Log("AutoSizeFilter return %d bytes", int(dwOriginalImageSize));
    return dwOriginalImageSize;
  }
  const size_t R = PlaneLineSize(uint32_t(OriginalWidth), uint32_t(BitsPerSample));
  const size_t W = PlaneLineSize(uint32_t(ImageWidth), uint32_t(BitsPerSample));
  const size_t F = size_t(BitsPerSample) * size_t(XPosition) / 8;
  const size_t B = size_t(BitsPerSample) * size_t(OriginalWidth - XPosition - ImageWidth) / 8;

  // Rows of one raw group and which of them go out, with their offsets.
  struct Piece {
    int row;
    size_t offset;
  };
  std::array<Piece, 6> pieces{};
  int count = 0;
  int rows = 1;
  const auto add = [&](int row, size_t offset) { pieces[count++] = Piece{row, offset}; };
  const int32_t model = m_host.FilterSettingsNow().model;
  if (!bDuplex) {
    add(0, F);
  } else if (SamplesPerPixel == 1 || bSingleRowColour) {
    rows = 2;
    if (nDuplexMode == 0 || nDuplexMode == 1) add(0, F);
    if (nDuplexMode == 0 || nDuplexMode == 2) add(1, B);
    if (SamplesPerPixel == 3 && count == 0) rows = 0;
  } else if (model == vz::kModel150) {
    rows = 6;
    if (nDuplexMode == 0)
      for (int i = 0; i < 6; ++i) add(i, i % 2 ? B : F);
    else if (nDuplexMode == 1)
      for (int i = 0; i < 6; i += 2) add(i, F);
    else if (nDuplexMode == 2)
      for (int i = 1; i < 6; i += 2) add(i, B);
  } else {
    rows = 4;
    if (nDuplexMode == 0) {
      add(0, F), add(1, F), add(2, F), add(3, B);
    } else if (nDuplexMode == 1) {
      add(0, F), add(1, F), add(2, F);
    } else if (nDuplexMode == 2) {
      add(3, B), add(3, B), add(3, B);
    }
  }
  uint32_t written = 0;
  if (rows > 0 && count > 0) {
    const size_t group = R * size_t(rows);
    const size_t groups = dwOriginalImageSize / group;
    for (size_t g = 0; g < groups; ++g)
      for (int k = 0; k < count; ++k) {
        if (pDest) std::memmove(pDest + written, pSource + g * group + size_t(pieces[k].row) * R + pieces[k].offset, W);
        written += uint32_t(W);
      }
  }
  Log("AutoSizeFilter return %d bytes", int(written));
  return written;
}

void CImageFilters::CutWindow(uint8_t* pBuffer, const uint8_t* src, int32_t spp, int32_t bps, int32_t ImageWidth,
                              int32_t cutX, int32_t DestImageWidth, int32_t BytesPerWidth, int32_t DestImageLength) {
  AutoSizeFilter(pBuffer, src, spp, bps, false, ImageWidth, cutX, DestImageWidth,
                 uint32_t(BytesPerWidth) * uint32_t(DestImageLength), false, 0);
}

int32_t CImageFilters::Deskew(uint8_t* pBuffer, int32_t ImageWidth, int32_t ImageLength, int32_t SamplesPerPixel,
                              int32_t BitsPerSample, int32_t BytesPerWidth, int32_t threshold, int32_t MarginXLength,
                              int32_t MarginYLength, int32_t& DestImageWidth, int32_t DestImageLength, bool bCheckOnly,
                              bool bFront, bool bAlignToRight) {
  if (ImageWidth < DestImageWidth || ImageLength < DestImageLength) {
    Log("Deskew; throw %d", PIX_ERR_SOFTWARE);
    SDKThrow(PIX_ERR_SOFTWARE);
  }
  if (!pBuffer || DestImageWidth <= 0 || DestImageLength <= 0 || BytesPerWidth <= 0 ||
      PageLineSize(uint32_t(ImageWidth), uint32_t(BitsPerSample), uint32_t(SamplesPerPixel)) > uint32_t(BytesPerWidth))
    SDKThrow(PIX_ERR_PARAM);
  const FilterSettings s = m_host.FilterSettingsNow();
  const int32_t spp = SamplesPerPixel, bps = BitsPerSample;
  // The window the page is cut to when it is not straightened: inside the page.
  const int32_t marginY = std::max(MarginYLength, 0);
  const int32_t cutYFail = std::clamp(MarginYLength, 0, ImageLength - DestImageLength);
  const auto cutXFor = [&](int32_t x, int32_t w) { return std::clamp(x, 0, ImageWidth - w); };

  if (!m_nSkewDetectSwitch) m_nSkewDetectSwitch = m_host.FilterIniInt(nullptr, "SkewDetect", 0);
  if (*m_nSkewDetectSwitch != 0) {
    const int32_t r =
        DeskewByRotation(pBuffer, ImageWidth, ImageLength, SamplesPerPixel, BitsPerSample, BytesPerWidth, threshold,
                         MarginXLength, MarginYLength, DestImageWidth, DestImageLength, bCheckOnly);
    if (r != 0 && !bCheckOnly) {
      // Not straightened: the page is still cut so that it matches its size.
      CutWindow(pBuffer, pBuffer + size_t(BytesPerWidth) * size_t(cutYFail), spp, bps, ImageWidth,
                cutXFor(MarginXLength, DestImageWidth), DestImageWidth, BytesPerWidth, DestImageLength);
      m_nDeskewedWidth = DestImageWidth;
      m_nDeskewedLength = DestImageLength;
    }
    m_nLastDeskewResult = r;
    return r;
  }

  m_nLastDeskewResult = 0;
  const size_t workSize = size_t(BytesPerWidth) * (size_t(ImageLength) + 2 * size_t(marginY));
  uint8_t* const work = m_libs.rm_slant ? Scratch(0, workSize) : nullptr;
  if (!work) {
    // Without the library or its work buffer the page is not straightened,
    // but still cut to the destination window, in place.
    Log(m_libs.rm_slant ? "Deskew; no memory for the work buffer, page cut only"
                        : "Deskew; rm_slant not found, page cut only");
    if (!bCheckOnly)
      CutWindow(pBuffer, pBuffer + size_t(BytesPerWidth) * size_t(cutYFail), spp, bps, ImageWidth,
                cutXFor(MarginXLength, DestImageWidth), DestImageWidth, BytesPerWidth, DestImageLength);
    m_nDeskewedWidth = m_nDeskewedWidthSide[bFront ? 0 : 1] = DestImageWidth;
    m_nDeskewedLength = m_nDeskewedLengthSide[bFront ? 0 : 1] = DestImageLength;
    m_dSkewAngle = 0;
    return 0;
  }

  Log("Deskew; pBuffer = %#08llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pBuffer)));
  Log("        ImageWidth = %d, ImageLength = %d, SamplesPerPixel = %d, BitsPerSample = %d, threshold = %d", ImageWidth,
      ImageLength, SamplesPerPixel, BitsPerSample, threshold);
  Log("        MarginXLength = %d, MarginYLength = %d, DestImageWidth = %d, DestImageLength = %d", MarginXLength,
      MarginYLength, DestImageWidth, DestImageLength);
  Log("        bCheckOnly = %d, bAlignToRight = %d", int(bCheckOnly), int(bAlignToRight));

  if (m_libs.rms_modeset) {
    // Cropping asks for the straightened page at its full size; the
    // setting itself is kept for later jobs.
    const int32_t mode = s.cropDetect == 1 ? (s.deskewMode & ~2) : s.deskewMode;
    m_libs.rms_modeset(mode);
  }
  const size_t pageSize = size_t(BytesPerWidth) * size_t(ImageLength);
  int32_t pixelCode = spp * bps;
  if (pixelCode == 1) InvertData(pBuffer, pBuffer, pageSize);
  if (pixelCode == 24) pixelCode = 124;
  ImageRecord whole;
  whole.image = pBuffer;
  whole.width = ImageWidth;
  whole.height = ImageLength;
  whole.sync = BytesPerWidth / spp;
  whole.bpp = bps;
  whole.spp = spp;
  whole.layout = 1;
  if (bAlignToRight) MirrorImage(whole);

  const int32_t result =
      m_libs.rm_slant(pBuffer, work, BytesPerWidth / spp, ImageWidth, ImageLength, pixelCode, threshold);
  if (result == 0) {
    if (m_libs.get_slant && m_libs.rms_getwidth && m_libs.rms_getheight)
      Log("Deskew; succeeded, %7.3f degree, %d x %d", m_libs.get_slant() * 180 / kPi, m_libs.rms_getwidth(),
          m_libs.rms_getheight());
    else
      Log("Deskew; succeeded");
  } else {
    Log("Deskew; failed (%d)", result);
  }

  int32_t cutX = 0, cutY = 0;
  if (result != 0) {
    if (!bCheckOnly) {
      // The page as it came in, whatever the library left in the work buffer.
      if (pixelCode == 1)
        InvertData(work, pBuffer, pageSize);
      else
        std::memcpy(work, pBuffer, pageSize);
    }
    cutX = MarginXLength;
    cutY = cutYFail;
    if (s.sizeByDeskew) {
      ImageRecord r = whole;
      r.image = work;
      int32_t x = 0, w = 0;
      const int32_t slice = s.thresholdLevel[bFront ? 0 : 1] & 0xFF;
      if (!DetectWidth(bFront, &r, &x, &w, slice) || w <= 0 || x < 0 || w > ImageWidth) {
        x = 0;
        w = ImageWidth;
      }
      cutX = x;
      DestImageWidth = std::min(m_host.LimitImageWidth(w), ImageWidth);
      m_nDeskewedWidth = DestImageWidth;
    } else {
      m_nDeskewedWidth = DestImageWidth;
    }
    m_nDeskewedLength = ImageLength;
    m_dSkewAngle = 0;
  } else {
    const int32_t gotWidth = m_libs.rms_getwidth ? m_libs.rms_getwidth() : ImageWidth;
    const int32_t gotHeight = m_libs.rms_getheight ? m_libs.rms_getheight() : ImageLength;
    if (!bCheckOnly && pixelCode == 1) InvertData(work, work, pageSize);
    m_nDeskewedWidth = std::clamp(m_host.LimitImageWidth(gotWidth), 1, ImageWidth);
    m_nDeskewedLength = gotHeight;
    m_dSkewAngle = m_libs.get_slant ? m_libs.get_slant() : 0;
    if (s.sizeByDeskew) DestImageWidth = m_nDeskewedWidth;
    if (!bCheckOnly) {
      // What the library did not fill of the destination window is paper.
      const uint8_t white = bps == 1 ? 0x00 : 0xFF;
      const int32_t h = std::clamp(gotHeight, 0, ImageLength);
      if (h < DestImageLength)
        std::memset(work + size_t(BytesPerWidth) * size_t(h), white,
                    size_t(BytesPerWidth) * size_t(DestImageLength - h));
      if (gotWidth < DestImageWidth && gotWidth >= 0) {
        ImageRecord r = whole;
        r.image = work;
        for (int32_t y = 0; y < std::min(h, DestImageLength); ++y)
          for (int32_t x = gotWidth; x < DestImageWidth; ++x) Whiten(r, x, y);
      }
    }
    if (pixelCode == 1 && bCheckOnly) InvertData(pBuffer, pBuffer, pageSize);
  }
  m_nDeskewedWidthSide[bFront ? 0 : 1] = m_nDeskewedWidth;
  m_nDeskewedLengthSide[bFront ? 0 : 1] = m_nDeskewedLength;

  if (!bCheckOnly) {
    CutWindow(pBuffer, work + size_t(BytesPerWidth) * size_t(cutY), spp, bps, ImageWidth, cutXFor(cutX, DestImageWidth),
              DestImageWidth, BytesPerWidth, DestImageLength);
    if (bAlignToRight) {
      ImageRecord out;
      out.image = pBuffer;
      out.width = DestImageWidth;
      out.height = DestImageLength;
      out.sync = int32_t(PlaneLineSize(uint32_t(DestImageWidth), uint32_t(bps)));
      out.bpp = bps;
      out.spp = spp;
      out.layout = 1;
      MirrorImage(out);
    }
  } else {
    // A check leaves the page as it came.
    if (pixelCode == 1 && result != 0) InvertData(pBuffer, pBuffer, pageSize);
    whole.image = pBuffer;
    if (bAlignToRight) MirrorImage(whole);
  }
  m_nLastDeskewResult = result;
  return result;
}

int32_t CImageFilters::SkewDetect(const uint8_t* pBuffer, int32_t ImageWidth, int32_t ImageLength,
                                  int32_t SamplesPerPixel, int32_t BitsPerSample, int32_t XResolution,
                                  int32_t BytesPerWidth, double* pAngle) {
  if (!pAngle) return -1;
  if (!m_libs.OCRSkew_Detect) return 0;
  // The detector reads 1-bit pages only; for others there is no measurement.
  if (SamplesPerPixel != 1 || BitsPerSample != 1) {
    *pAngle = 0;
    return 1;
  }
  Log("SkewDetect; pBuffer = %#08llx, BytesPerWidth = %d, ImageWidth = %d, ImageLength = %d, XResolution = %d",
      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pBuffer)), BytesPerWidth, ImageWidth, ImageLength,
      XResolution);
  const int32_t r = m_libs.OCRSkew_Detect(pBuffer, BytesPerWidth, ImageWidth, ImageLength, XResolution, pAngle);
  if (LogOn()) {
    char line[80];
    if (r == 0)
      std::snprintf(line, sizeof line, "Skew_Detect; succeeded, %7.3f degree", *pAngle * 180 / kPi);
    else
      std::snprintf(line, sizeof line, "Skew_Detect failed");
    m_host.AppendSkewLog(line);
  }
  return r;
}

int32_t CImageFilters::DeskewByRotation(uint8_t* pBuffer, int32_t ImageWidth, int32_t ImageLength,
                                        int32_t SamplesPerPixel, int32_t BitsPerSample, int32_t BytesPerWidth,
                                        int32_t threshold, int32_t MarginXLength, int32_t MarginYLength,
                                        int32_t DestImageWidth, int32_t DestImageLength, bool bCheckOnly) {
  (void)threshold;
  (void)bCheckOnly;
  double angle = 0;
  const FilterSettings s = m_host.FilterSettingsNow();
  if (SkewDetect(pBuffer, ImageWidth, ImageLength, SamplesPerPixel, BitsPerSample, s.xResolution, BytesPerWidth,
                 &angle) != 0)
    return -1;
  FilterLibs::RotateFn rotate = nullptr;
  if (SamplesPerPixel == 1 && BitsPerSample == 1)
    rotate = m_libs.free_rotate1;
  else if ((SamplesPerPixel == 1 || SamplesPerPixel == 3) && BitsPerSample == 8)
    rotate = m_libs.free_rotate8;
  if (!rotate) return -1;
  const int32_t marginY = std::clamp(MarginYLength, 0, ImageLength - DestImageLength);
  const size_t workSize = size_t(BytesPerWidth) * (size_t(ImageLength) + 2 * size_t(std::max(MarginYLength, 0)));
  uint8_t* const work = Scratch(0, workSize);
  if (!work) return -1;
  const int32_t planeBytes = BytesPerWidth / SamplesPerPixel;
  RotateBlock src{pBuffer, BytesPerWidth, ImageLength, 0, 0, ImageWidth, ImageLength};
  RotateBlock dst{work, BytesPerWidth, ImageLength, 0, 0, ImageWidth, ImageLength};
  const RotatePoint centre{ImageWidth / 2, ImageLength / 2};
  for (int32_t plane = 0; plane < SamplesPerPixel; ++plane) {
    if (rotate(&src, &dst, centre, centre, -angle) != 0) return -1;
    src.bits += planeBytes;
    dst.bits += planeBytes;
  }
  CutWindow(pBuffer, work + size_t(BytesPerWidth) * size_t(marginY), SamplesPerPixel, BitsPerSample, ImageWidth,
            std::clamp(MarginXLength, 0, ImageWidth - DestImageWidth), DestImageWidth, BytesPerWidth, DestImageLength);
  m_nDeskewedWidth = ImageWidth;
  m_nDeskewedLength = ImageLength;
  m_dSkewAngle = 0;
  return 0;
}

uint8_t* CImageFilters::Scratch(int slot, size_t bytes) {
  ScratchBlock& b = m_scratch[slot == 0 ? 0 : 1];
  bytes = std::max<size_t>(bytes, 1);
  if (bytes > b.size) {
    b.bytes.reset();
    b.size = 0;
    b.bytes.reset(new (std::nothrow) uint8_t[bytes]);
    if (!b.bytes) return nullptr;
    b.size = bytes;
    BringInPages(b.bytes.get(), bytes);
  }
  return b.bytes.get();
}

CropSettings CImageFilters::Crop() {
  if (!m_crop) {
    CropSettings c;
    c.rate = std::clamp(m_host.FilterIniInt("VZ5280", "CropRate", 5), 0, 100);
    c.cx = std::max(m_host.FilterIniInt("VZ5280", "CropCx", 64), 1);
    c.cy = std::max(m_host.FilterIniInt("VZ5280", "CropCy", 64), 1);
    m_crop = c;
  }
  return *m_crop;
}

int32_t CImageFilters::RemoveBorderByPaperBox(const ImageRecord& image, int32_t resolution, int32_t threshold,
                                              const ImageRecord* grey) {
  if (!image.image || image.width <= 0 || image.height <= 0) return 0;
  const CropSettings c = Crop();
  // The grey copy is read only when it covers the page exactly.
  const ImageRecord& probe =
      grey && grey->image && grey->width == image.width && grey->height == image.height ? *grey : image;
  // On a grey page the levels of the backing and the paper decide where the
  // given threshold lies in the backing's noise; what is left of the backing
  // at the edges is cleared up to the middle of the two levels.
  docimage::ScanLevels levels;
  docimage::Rect shadowBox;
  if (probe.bpp == 8 && (probe.spp == 1 || (probe.spp == 3 && (probe.layout & 1)))) {
    const docimage::GrayView first{static_cast<uint8_t*>(probe.image), probe.width, probe.height,
                                   std::ptrdiff_t(probe.sync) * probe.spp};
    levels = docimage::MeasureLevels(first);
    threshold = docimage::PaperThreshold(levels, threshold);
    // On white backing the sheet shows by the shadow around it, and what
    // lies outside that shadow is the border.
    if (levels.whiteBacking) {
      shadowBox = docimage::FindShadowedPaperBox(first, levels.shadowBelow, m_shadow);
      if (!shadowBox.Empty()) threshold = levels.shadowBelow;
    }
  }
  const int32_t backingBelow =
      levels.darkBacking ? std::max(threshold, (levels.backingHigh + levels.paper) / 2) : threshold;
  const PixelView view{probe, threshold};
  const int32_t W = image.width, H = image.height;
  const uint8_t* bits = static_cast<const uint8_t*>(probe.image);
  const auto darkByte = [&](int32_t x, int32_t y) {
    return probe.bpp == 1 && probe.spp == 1 && bits[size_t(y) * size_t(probe.sync) + size_t(x >> 3)] == 0xFF;
  };

  int32_t left = W - 1, top = H - 1, right = 0, bottom = 0;
  if (!shadowBox.Empty()) {
    left = shadowBox.left, top = shadowBox.top, right = shadowBox.right - 1, bottom = shadowBox.bottom - 1;
  } else {
    // Left and right: each band of lines walks in from the edge to its
    // fourth paper column. The paper in a stretch of columns is counted a
    // line at a time, in memory order; a band stops where an earlier band
    // already found paper further out.
    constexpr int32_t kStretch = 64;
    std::array<int32_t, kStretch> paperIn{};
    const auto countStretch = [&](int32_t x0, int32_t n, int32_t y, int32_t h) {
      std::fill_n(paperIn.begin(), n, 0);
      if (view.Countable())
        for (int32_t j = y; j < y + h; ++j) view.AddPaper(x0, n, j, paperIn.data());
    };
    const auto columnPasses = [&](int32_t count, int32_t h) { return int64_t(count) * 100 >= int64_t(h) * c.rate; };
    for (int32_t y = 0; y + c.cy <= H; y += c.cy) {
      const int32_t h = std::min(c.cy, H - y);
      int passes = 0;
      bool found = false;
      for (int32_t x0 = 0; x0 < left && !found; x0 += kStretch) {
        const int32_t n = std::min(kStretch, W - x0);
        countStretch(x0, n, y, h);
        for (int32_t x = x0; x < x0 + n && x < left; ++x) {
          if ((x & 7) == 0 && W - x >= 8 && darkByte(x, y) && probe.bpp == 1) {
            bool all = true;
            for (int32_t j = y; j < y + h && all; ++j) all = darkByte(x, j);
            if (all) {
              x += 7;
              continue;
            }
          }
          if (columnPasses(paperIn[size_t(x - x0)], h) && ++passes == 4) {
            left = x;
            found = true;
            break;
          }
        }
      }
    }
    for (int32_t y = 0; y + c.cy <= H; y += c.cy) {
      const int32_t h = std::min(c.cy, H - y);
      int passes = 0;
      bool found = false;
      for (int32_t x1 = W - 1; x1 >= left && x1 > right && !found; x1 -= kStretch) {
        const int32_t x0 = std::max(x1 - kStretch + 1, left);
        countStretch(x0, x1 - x0 + 1, y, h);
        for (int32_t x = x1; x >= x0 && x > right; --x)
          if (columnPasses(paperIn[size_t(x - x0)], h) && ++passes == 4) {
            right = x;
            found = true;
            break;
          }
      }
    }
    // Top and bottom: each band of columns walks in from the edge to its
    // fourth paper line. Walking all bands a line at a time keeps to memory
    // order, and the first band to finish gives the outermost line.
    std::vector<uint8_t> passes(size_t(W / c.cx));
    const auto firstPaperLine = [&](int32_t from, int32_t to, int32_t step) {
      if (passes.empty()) return std::optional<int32_t>{};
      std::fill(passes.begin(), passes.end(), uint8_t(0));
      for (int32_t y = from; y != to; y += step)
        for (size_t b = 0; b < passes.size(); ++b)
          if (view.Block(int32_t(b) * c.cx, y, c.cx, 1, c.rate) && ++passes[b] == 4) return std::optional{y};
      return std::optional<int32_t>{};
    };
    top = firstPaperLine(0, H, 1).value_or(top);
    bottom = firstPaperLine(H - 1, top - 1, -1).value_or(bottom);
  }
  Log("RemoveBorder; paper (%d, %d)-(%d, %d)", left, top, right, bottom);
  if (left > right || top > bottom) {
    // No paper: whitening towards the centre would erase the page.
    Log("RemoveBorder; no paper found, page unchanged");
    return 0;
  }

  const int32_t X = int32_t(resolution * 0.39370078740157477);
  const int32_t guard = X + 3;
  const bool packed = image.bpp == 1 && image.spp == 1;
  uint8_t* out = static_cast<uint8_t*>(image.image);
  for (int32_t y = 0; y < H; ++y) {
    // From the left: whole bytes first where the run allows.
    const int32_t nl = std::min(left + X, W);
    int32_t start = 0;
    if (packed && nl - guard >= 8) {
      const int32_t bytes = (nl - guard) / 8;
      std::memset(out + size_t(y) * size_t(image.sync), 0, size_t(bytes));
      start = bytes * 8;
    }
    const int32_t nr = std::min(W - std::max(right - X, 0), W);
    // Find where each run stops, then whiten up to there.
    const int32_t n = nl - start;
    if (n > 0) WhitenSpan(image, y, start, view.FirstPaper(y, start + std::max(n - guard, 0), start + n, 1));
    if (nr > 0) WhitenSpan(image, y, view.FirstPaper(y, W - 1 - std::max(nr - guard, 0), W - 1 - nr, -1) + 1, W);
  }
  // The column runs from the top and the bottom. A column's run reads and
  // whitens only its own pixels, so all columns walk a line at a time, in
  // memory order, each until its own stop; every top run still comes before
  // its column's bottom run.
  const auto columnRuns = [&](int32_t n, auto lineAt) {
    if (n <= 0) return;
    if (packed && &probe == &image) {
      // Bit masks of the columns still running; a dark pixel is a set bit.
      const size_t bytes = (size_t(W) + 7) / 8;
      std::vector<uint8_t> running(bytes, 0xFF);
      if (W & 7) running[bytes - 1] = uint8_t(0xFF << (8 - (W & 7)));
      for (int32_t p = 0; p < n; ++p) {
        uint8_t* row = out + size_t(lineAt(p)) * size_t(image.sync);
        uint8_t any = 0;
        for (size_t i = 0; i < bytes; ++i) {
          const uint8_t was = row[i];
          row[i] = uint8_t(was & ~running[i]);
          if (p >= n - guard) running[i] &= was;
          any |= running[i];
        }
        if (!any) break;
      }
      return;
    }
    for (int32_t p = 0; p < n - guard; ++p) WhitenSpan(image, lineAt(p), 0, W);
    std::vector<uint8_t> running(size_t(W), 1);
    for (int32_t p = std::max(n - guard, 0); p < n; ++p) {
      const int32_t y = lineAt(p);
      bool any = false;
      for (int32_t x = 0; x < W; ++x) {
        if (!running[size_t(x)]) continue;
        if (view.Paper(x, y)) {
          running[size_t(x)] = 0;
          continue;
        }
        Whiten(image, x, y);
        any = true;
      }
      if (!any) break;
    }
  };
  columnRuns(std::min(top + X, H), [](int32_t p) { return p; });
  columnRuns(std::min(H - std::max(bottom - X, 0), H), [&](int32_t p) { return H - 1 - p; });
  if (!shadowBox.Empty()) {
    // The shadow lies where the whitening above stops at the bright
    // backing: everything outside the box goes, and each line and column
    // up to its paper (the shadow of a skewed sheet's edges).
    for (int32_t y = 0; y < H; ++y) {
      docimage::Span s = m_shadow.rows[size_t(y)];
      if (y < top || y > bottom) s = {W, W};
      for (int32_t x = 0; x < std::min(std::max(s.begin, left), W); ++x) Whiten(image, x, y);
      for (int32_t x = std::max(std::min(s.Empty() ? W : s.end, right + 1), 0); x < W; ++x) Whiten(image, x, y);
    }
    for (int32_t x = left; x <= right; ++x) {
      const docimage::Span s = m_shadow.columns[size_t(x)];
      for (int32_t y = 0; y < std::max(s.Empty() ? 0 : s.begin, top); ++y) Whiten(image, x, y);
      for (int32_t y = std::min(s.Empty() ? H : s.end, bottom + 1); y < H; ++y) Whiten(image, x, y);
    }
  }
  // Backing joined to the page's edge that the whitening did not reach: the
  // corners of a skewed sheet, a sliver beside a cut.
  const PixelView own{image, backingBelow};
  if (own.Countable()) {
    const long long cleared = docimage::ClearEdgeConnected(
        W, H, std::max(X, 1), [&](int32_t x, int32_t y) { return !own.Paper(x, y); },
        [&](int32_t x, int32_t y) { Whiten(image, x, y); }, m_edgeStack);
    Log("RemoveBorder; %lld backing pixels joined to the edge cleared", cleared);
  }
  return 0;
}

int32_t CImageFilters::RemoveBorderRuns(const ImageRecord& image) {
  if (!image.image || image.bpp != 1 || image.spp != 1 || image.width <= 0 || image.height <= 0) return 0;
  const int32_t W = image.width;
  const int32_t nbytes = (W + 7) / 8;
  if (nbytes > image.sync) return 0;
  const int lastBit = (W - 1) & 7;
  const uint8_t padMask = uint8_t(0xFF >> (lastBit + 1));  // bits past the last pixel
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t* row = static_cast<uint8_t*>(image.image) + size_t(y) * size_t(image.sync);
    // From the left.
    int count = 0;
    int32_t noted = -1;
    for (int32_t i = 0; i < nbytes; ++i) {
      const uint8_t b = uint8_t(row[i] | (i == nbytes - 1 ? padMask : 0));
      if (b == 0xFF) continue;
      if (noted < 0) noted = i * 8 + std::countl_one(b);
      count += std::popcount(uint8_t(~b));
      if (count >= 3) {
        std::memset(row, 0, size_t(i));
        const int lead = std::clamp(noted - i * 8, 0, 8);
        if (lead > 0) row[i] &= uint8_t(0xFF >> lead);
        break;
      }
    }
    // From the right.
    count = 0;
    noted = -1;
    for (int32_t i = nbytes - 1; i >= 0; --i) {
      const uint8_t b = uint8_t(row[i] | (i == nbytes - 1 ? padMask : 0));
      if (b == 0xFF) continue;
      if (noted < 0) noted = i * 8 + 7 - std::countr_one(b);
      count += std::popcount(uint8_t(~b));
      if (count >= 3) {
        if (i + 1 < nbytes) std::memset(row + i + 1, 0, size_t(nbytes - i - 1));
        if (noted / 8 == i) row[i] &= uint8_t(~(0xFF >> (noted & 7)));
        break;
      }
    }
  }
  return 0;
}

}  // namespace vzdev
