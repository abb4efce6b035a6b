// The driver's software filters on a whole side held in memory: contrast and
// brightness, edge emphasis, deskew, binarisation, text enhancement and
// border removal, run in one fixed order by FilterProc, plus the blank and
// width detectors and the per-side grey copy they read. Portable: the
// outside libraries come as a table of entry points and everything else the
// filters need of the driver through FilterHost.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/filterlibs.h"
#include "device/grayimage.h"
#include "device/imagerecord.h"
#include "platform/docimage/shadowbox.h"

namespace vzdev {

// FilterType bits.
namespace filter {
inline constexpr uint32_t kTableBinarize = 0x0001;
inline constexpr uint32_t kCarriedBinarize = 0x0002;
inline constexpr uint32_t kDeskew = 0x0004;
inline constexpr uint32_t kDeskewCheckOnly = 0x0008;
inline constexpr uint32_t kThresholdBinarize = 0x0010;
inline constexpr uint32_t kTextEnhance = 0x0020;
inline constexpr uint32_t kContrast = 0x0040;
inline constexpr uint32_t kBrightness = 0x0080;
inline constexpr uint32_t kEdgeEmphasis = 0x0100;
inline constexpr uint32_t kBorderRuns = 0x0400;
inline constexpr uint32_t kBorderPaperBox = 0x0800;
inline constexpr uint32_t kDeskewAlignRight = 0x1000;
// Bits that leave the page 8-bit grey until after the deskew step.
inline constexpr uint32_t kStillGrey = kTableBinarize | kCarriedBinarize | kThresholdBinarize | kTextEnhance;
// Binarisations that carry their state (line position, threshold) from one
// page of a side to the next.
inline constexpr uint32_t kCarriedState = kTableBinarize | kCarriedBinarize | kThresholdBinarize;
}  // namespace filter

// Tag values and driver members the filters read, taken once per page.
struct FilterSettings {
  int32_t model = 0;
  int32_t imageWidth = 0, imageLength = 0, xPosition = 0;  // tags, pixels
  int32_t xResolution = 200, yResolution = 200;            // whole parts
  int32_t detectPageSize = 0;
  int32_t reportedImageWidth = 0;  // what the scanner reported for the page
  int32_t reportedXPosition = 0;
  int32_t detectedXPosition = 0;
  int32_t marginXLength = 0, marginYLength = 0;  // driver margins, mm
  bool sizeByDeskew = false;                     // page size measured by the deskew library
  int32_t edgeEmphasisIntensity = 1;
  int32_t dropOut = 0, colorEmphasis = 0;
  int32_t cropDetect = 0;
  int32_t textEnhancedMode = 0;
  int32_t textEnhancedBrightness = 0;  // offset -50..50
  int32_t blankSkip = 0, scanType = 0;
  bool patchcodeOn = false;
  int32_t thresholdLevel[2] = {32, 32};  // scan window's width-detection level, front then back
  int32_t deskewMode = 6;
  bool operator==(const FilterSettings&) const = default;
};

// What the binarisations carry from one page of a side to the next, by side
// (index 1 front, 0 back): the lines binarised since the last reset and the
// carried threshold.
struct BinariseState {
  int32_t linePosition[2] = {0, 0};
  int32_t carriedThreshold[2] = {128, 128};
  bool operator==(const BinariseState&) const = default;
};

// The page as the pipeline leaves it: deskew and border cuts change its
// width and length, binarisation its bytes per line.
struct FilterOutput {
  int32_t width = 0, length = 0;
  int32_t bytesPerWidth = 0;  // one line, all samples
};

// What the filters need of the driver around them.
class FilterHost {
 public:
  virtual ~FilterHost() = default;
  virtual bool FilterLogOn() = 0;
  virtual void FilterLogLine(const std::string& line) = 0;
  // A key of the driver's settings section, or of `section` when given.
  virtual int32_t FilterIniInt(const char* section, const char* key, int32_t fallback) = 0;
  // The calibration tables: whether they are loaded, and one 256-entry
  // table (null when the model has none there).
  virtual bool CalibrationLoaded() = 0;
  virtual const uint8_t* ContrastTable(int level, int slot) = 0;
  virtual const uint8_t* BrightnessTable(int code) = 0;
  virtual const uint8_t* ThresholdTable(int side) = 0;
  virtual FilterSettings FilterSettingsNow() = 0;
  virtual int32_t LimitImageWidth(int32_t width) = 0;
  virtual int32_t GetXPositionWithMargin(int32_t marginMm) = 0;
  // A text (string-typed) value of the current user's registry; false when
  // the key cannot be opened, the value is missing or of another type.
  virtual bool ReadRegistryText(const std::string& key, const char* name, std::string& text) = 0;
  // With logging on: the skew detector's lines and the text engine's input.
  virtual void AppendSkewLog(const std::string& line) { (void)line; }
  virtual void DumpTextInput(const uint8_t* data, size_t size) { (void)data, (void)size; }
};

// Border-removal settings of the fixed "VZ5280" section.
struct CropSettings {
  int32_t rate = 5;  // percent of paper pixels that make a block paper
  int32_t cx = 64;   // band width for the top and bottom edges
  int32_t cy = 64;   // band height for the left and right edges
};

class CImageFilters {
 public:
  CImageFilters(FilterHost& host, const FilterLibs& libs) : m_host(host), m_libs(libs) {}

  const FilterLibs& Libs() const { return m_libs; }
  void SetLibs(const FilterLibs& libs) { m_libs = libs; }
  CGrayImage& Gray() { return m_gray; }

  // The pipeline. Returns the result of the last deskew, text-enhancement or
  // border-removal step that ran, else 0; a page that a needed filter
  // cannot treat fails with a thrown code. `extra` is the side's deskew
  // threshold of the scan window. `out`, when given, receives the page's
  // size after the pipeline (the input size when no filter ran).
  int32_t FilterProc(uint32_t FilterType, bool bFront, uint8_t* pBuffer, int32_t nImageWidth, int32_t nImageLength,
                     int32_t SamplesPerPixel, int32_t nBitsPerSample, int32_t BytesPerWidth, int32_t Brightness,
                     int32_t Contrast, int32_t extra, FilterOutput* out = nullptr);
  int32_t FilterBrightnessAndContrast(uint32_t FilterType, uint8_t* pBuffer, int32_t SamplesPerPixel,
                                      int32_t BitsPerSample, int32_t width, int32_t height, int32_t BytesPerWidth,
                                      bool bFront, int32_t Brightness, int32_t Contrast);
  int32_t FilterEdgeEmphasis(uint8_t* pSource, int32_t nImageWidth, int32_t nImageLength, int32_t nSamplesPerPixel,
                             int32_t nBitsPerSample, int32_t BytesPerWidth, bool bFront, int32_t nLevel, int32_t nMode);
  // Throws when the page cannot be binarised.
  // contrastRow: the twelve contrast tables of one level (null entries for
  // slots the model lacks), thresholdTables front and back; both may be null.
  int32_t FilterBinalize(bool bFront, int32_t mode, uint8_t* pBuffer, int32_t width, int32_t height,
                         int32_t BytesPerWidth, int32_t Brightness, int32_t level, const uint8_t* const* contrastRow,
                         const uint8_t* const* thresholdTables);
  void ResetBinalizeState();
  BinariseState BinariseStateNow() const;
  void SetBinariseState(const BinariseState& state);
  static void InvertData(uint8_t* dst, const uint8_t* src, size_t n);
  bool IsBlank(bool bFront, const ImageRecord* image, int32_t slice, int32_t threshold);
  bool DetectWidth(bool bFront, const ImageRecord* image, int32_t* pXPosition, int32_t* pImageWidth, int32_t slice);
  int FilterFolio(OwnedImageRecord& dest, const ImageRecord* pLeft, const ImageRecord* pRight);
  void LogImageRecord(const char* caption, const ImageRecord* image);

  // deskew.cpp
  uint32_t AutoSizeFilter(uint8_t* pDest, const uint8_t* pSource, int32_t SamplesPerPixel, int32_t BitsPerSample,
                          bool bDuplex, int32_t OriginalWidth, int32_t XPosition, int32_t ImageWidth,
                          uint32_t dwOriginalImageSize, bool bSingleRowColour, int32_t nDuplexMode);
  int32_t Deskew(uint8_t* pBuffer, int32_t ImageWidth, int32_t ImageLength, int32_t SamplesPerPixel,
                 int32_t BitsPerSample, int32_t BytesPerWidth, int32_t threshold, int32_t MarginXLength,
                 int32_t MarginYLength, int32_t& DestImageWidth, int32_t DestImageLength, bool bCheckOnly, bool bFront,
                 bool bAlignToRight);
  int32_t DeskewByRotation(uint8_t* pBuffer, int32_t ImageWidth, int32_t ImageLength, int32_t SamplesPerPixel,
                           int32_t BitsPerSample, int32_t BytesPerWidth, int32_t threshold, int32_t MarginXLength,
                           int32_t MarginYLength, int32_t DestImageWidth, int32_t DestImageLength, bool bCheckOnly);
  int32_t SkewDetect(const uint8_t* pBuffer, int32_t ImageWidth, int32_t ImageLength, int32_t SamplesPerPixel,
                     int32_t BitsPerSample, int32_t XResolution, int32_t BytesPerWidth, double* pAngle);
  int32_t RemoveBorderByPaperBox(const ImageRecord& image, int32_t resolution, int32_t threshold,
                                 const ImageRecord* grey);
  int32_t RemoveBorderRuns(const ImageRecord& image);
  bool MirrorImage(const ImageRecord& image);
  CropSettings Crop();

  // TextEnhanced.cpp. Throws when the page cannot be enhanced.
  int32_t FilterText(uint8_t* pBuffer, int32_t ImageWidth, int32_t ImageLength, int32_t BytesPerWidth, bool bFront,
                     int32_t nDropOut, int32_t nColorEmphasis);
  // Whether the text enhancement keeps the grey page as the side's copy (for
  // the width, blank, border and patch code readers after it).
  static bool TextKeepsGrey(const FilterSettings& s);
  // The bytes of one line the pipeline reads of a side `width` pixels wide
  // given at `bytesPerWidth` (the grey line of a page binarised here).
  static int32_t InputLineBytes(uint32_t FilterType, int32_t width, int32_t SamplesPerPixel, int32_t bytesPerWidth);

  // Work memory kept from page to page: a page's filters reuse what the
  // largest page before them took instead of allocating (fresh memory costs
  // far more under Wine than memory reused). Two slots may be held at once;
  // null when memory runs out. Valid until the next call for the same slot.
  uint8_t* Scratch(int slot, size_t bytes);

  FilterHost& Host() { return m_host; }
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool LogOn() { return m_host.FilterLogOn(); }

  // Deskew results.
  int32_t m_nDeskewedWidth = 0;
  int32_t m_nDeskewedLength = 0;
  int32_t m_nDeskewedWidthSide[2] = {};  // front, back
  int32_t m_nDeskewedLengthSide[2] = {};
  double m_dSkewAngle = 0;
  int32_t m_nLastDeskewResult = 0;
  // Tells the table binarizer to keep the grey page as the side's copy.
  bool m_bKeepGrey = false;

 private:
  // Cuts the destination window out of `src` into pBuffer (rows of
  // BytesPerWidth in, destination rows out).
  void CutWindow(uint8_t* pBuffer, const uint8_t* src, int32_t spp, int32_t bps, int32_t ImageWidth, int32_t cutX,
                 int32_t DestImageWidth, int32_t BytesPerWidth, int32_t DestImageLength);

  FilterHost& m_host;
  FilterLibs m_libs;
  CGrayImage m_gray;
  // Binarisation state by side (index 1 front, 0 back).
  int32_t m_nLinePosition[2] = {};
  int32_t m_nCarriedThreshold[2] = {128, 128};
  std::optional<int32_t> m_nSkewDetectSwitch;
  std::optional<CropSettings> m_crop;
  std::vector<uint8_t> m_mirrorRow;
  std::vector<uint32_t> m_edgeStack;  // scratch of the border clean-up, kept between pages
  docimage::ShadowScratch m_shadow;   // paper inside a white backing's shadow
  struct ScratchBlock {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
  };
  ScratchBlock m_scratch[2];
};

// A 1-bit row of `width` pixels mirrored in place (bits reversed, padding
// shifted out), using `scratch` for the bytes.
void MirrorBitRow(uint8_t* row, int32_t width, std::vector<uint8_t>& scratch);

}  // namespace vzdev
