// The driver behind the filter pipeline: tag values, settings keys, the
// calibration tables, the registry and the log, and the outside libraries
// bound by name.
#include <windows.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "device/cscanner.h"
#include "device/driverfilterlibs.h"
#include "device/driverlog.h"
#include "device/filterregistry.h"
#include "device/geometry.h"
#include "device/outsidelibs.h"
#include "platform/readprofile.h"

namespace {

// A bare name without a folder: the Windows profile call looks for it in the Windows directory,
// not beside the program or in the current folder.
constexpr const char* kIniFile = "SETSCAN.INI";

// Compares whole names with case, so the spelling here must match what BindFilterLibs passes:
// "TableOut_Ex.dll" is found, "tableout_ex.dll" is not. An unlisted name yields Count, which
// BoundDriverFilterLibs turns into a null entry. The name must not be null, because it is compared
// as a string_view.
vz::OutsideLib LibraryOf(const char* file) {
  struct Entry {
    const char* file;
    vz::OutsideLib lib;
  };
  static constexpr Entry kFiles[] = {
      {"vtqmisc.dll", vz::OutsideLib::VtqMisc},        {"vtqbfun.dll", vz::OutsideLib::VtqBfun},
      {"rmslant.dll", vz::OutsideLib::RmSlant},        {"skewdete.dll", vz::OutsideLib::SkewDete},
      {"imgrot.dll", vz::OutsideLib::ImgRot},          {"cvlib32.dll", vz::OutsideLib::CvLib32},
      {"TableOut_Ex.dll", vz::OutsideLib::TableOutEx},
  };
  for (const Entry& e : kFiles)
    if (std::string_view(e.file) == file) return e.lib;
  return vz::OutsideLib::Count;
}

}  // namespace

// The filters' view of the driver.
class CScannerDriver::DriverFilterHost : public vzdev::FilterHost {
 public:
  explicit DriverFilterHost(CScannerDriver& driver) : m_driver(driver) {}

  bool FilterLogOn() override { return GetDriverLogLevel() != 0; }
  void FilterLogLine(const std::string& line) override { m_driver.LogText(line.c_str()); }

  // A null section goes to the driver's own ReadIniInt, which is how the SkipContrast and
  // SkipBrightness switches are read. A named section reads kIniFile; that call returns an
  // unsigned value, so the cast gives a negative setting its sign back.
  int32_t FilterIniInt(const char* section, const char* key, int32_t fallback) override {
    if (!section) return m_driver.ReadIniInt(key, fallback);
    return static_cast<int32_t>(GetPrivateProfileIntA(section, key, fallback, kIniFile));
  }

  bool CalibrationLoaded() override { return m_driver.IsCalibrationLoaded(); }
  // The loaded check comes before the slot is asked for, here and in the two getters below. The
  // pointer leads into the driver's slot, so a filter must neither free it nor keep it across a
  // reload of the tables.
  const uint8_t* ContrastTable(int level, int slot) override {
    return Data(m_driver.IsCalibrationLoaded() ? m_driver.GetContrastTableSlot(level, slot) : nullptr);
  }
  const uint8_t* BrightnessTable(int code) override {
    return Data(m_driver.IsCalibrationLoaded() ? m_driver.GetBrightnessTableSlot(code) : nullptr);
  }
  const uint8_t* ThresholdTable(int side) override {
    return Data(m_driver.IsCalibrationLoaded() ? m_driver.GetSliceTableSlot(side) : nullptr);
  }

  // Reads the tags and driver fields anew at each call and returns them by value. A page that
  // needs consistent settings has to hold on to one result, as FilterProc does.
  vzdev::FilterSettings FilterSettingsNow() override {
    CScannerDriver& d = m_driver;
    SDKTagMembersC& t = d.m_TagMembers;
    vzdev::FilterSettings s;
    s.model = d.m_nDialogNumber;
    s.imageWidth = d.TagGetLongNE(TAG_IMAGEWIDTH, 0, 0);
    s.imageLength = d.TagGetLongNE(TAG_IMAGELENGTH, 0, 0);
    s.xPosition = d.TagGetLongNE(TAG_XPOSITION, 0, 0);
    s.xResolution = Resolution(TAG_XRESOLUTION);
    s.yResolution = Resolution(TAG_YRESOLUTION);
    s.detectPageSize = t.m_DetectPageSize.GetLong(0);
    // With page-size detection the deskew cuts the sheet the scanner
    // reported, at its place within the scanned window.
    s.reportedImageWidth = d.m_nDetectedImageWidth;
    s.reportedXPosition = d.m_nDetectedXPosition;
    // The same call FilterProc makes for a page without size detection, so both kinds of page
    // measure from the same origin. With detection it is subtracted from reportedXPosition: 300
    // against 60 gives a horizontal margin of 240.
    s.detectedXPosition = d.Geometry().GetXPositionWithMargin(d.m_nMarginXLength);
    s.marginXLength = d.m_nMarginXLength;
    s.marginYLength = d.m_nMarginYLength;
    // The deskew sets the page's width only where the page's size is
    // measured before it is announced; a spread side keeps its whole width
    // for the composition's cut; elsewhere the announced width stays.
    s.sizeByDeskew = d.m_DeskewWidth == CScannerDriver::DeskewWidth::Measured;
    // Has to follow the assignment of the detected width above. With detectPageSize 1, FilterProc
    // takes 0 as "width not found", keeps the page's own width and sets the horizontal margin to
    // 0.
    if (d.m_DeskewWidth == CScannerDriver::DeskewWidth::Whole) s.reportedImageWidth = 0;
    s.edgeEmphasisIntensity = t.m_EdgeEmphasisIntensity.GetLong(0);
    s.dropOut = t.m_DropOut.GetLong(0);
    s.colorEmphasis = t.m_ColorEmphasis.GetLong(0);
    s.cropDetect = t.m_CropDetect.GetLong(0);
    s.textEnhancedMode = t.m_TextEnhancedMode.GetLong(0);
    s.textEnhancedBrightness = t.m_TextEnhancedBrightness.GetBrightnessOffset();
    s.blankSkip = t.m_BlankSkip.GetLong(0);
    s.scanType = t.m_ScanType.GetLong(0);
    s.patchcodeOn = t.m_PatchcodeEnable.IsPatchcodeOn();
    // One detection threshold serves both sides; border removal picks index 0 for the front and 1
    // for the back.
    s.thresholdLevel[0] = s.thresholdLevel[1] = d.m_nDetectWidthThreshold;
    s.deskewMode = d.m_nDeskewMode;
    return s;
  }

  int32_t LimitImageWidth(int32_t width) override { return m_driver.LimitImageWidth(width); }
  int32_t GetXPositionWithMargin(int32_t marginMm) override { return Geometry().GetXPositionWithMargin(marginMm); }

  bool ReadRegistryText(const std::string& key, const char* name, std::string& text) override {
    return vzdev::ReadUserRegistryText(key, name, text);
  }

  void AppendSkewLog(const std::string& line) override {
    vz::DriverLog().WriteLogLine("c:\\skewdete.log", line.c_str());
  }

  // A diagnostic copy, so a failure is dropped silently and the page goes on. The name is the
  // local time down to the millisecond; two dumps within the same millisecond share a name, and
  // the later one replaces the earlier.
  void DumpTextInput(const uint8_t* data, size_t size) override {
    char folder[MAX_PATH] = {};
    const DWORD n = GetTempPathA(sizeof folder, folder);
    // Zero means the call failed, and a value of the buffer's size or more means the path did not
    // fit. On success the path ends in a backslash, so the file name can follow it directly.
    if (n == 0 || n >= sizeof folder) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    // The name adds 26 characters (4 for "text", 8 for the day, a dash, 9 for the time, 4 for the
    // extension), so the 64 extra bytes hold it after the longest folder.
    char path[MAX_PATH + 64];
    std::snprintf(path, sizeof path, "%stext%04d%02d%02d-%02d%02d%02d%03d.dat", folder, t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    if (FILE* f = std::fopen(path, "wb")) {
      std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
  }

 private:
  // Both a missing slot and a slot without a table become null, the one sign of absence the
  // filters test for.
  static const uint8_t* Data(const vz::CalibrationSlot* slot) { return slot && *slot ? (*slot)->data() : nullptr; }
  // Whole-number division drops the fraction: 601/2 becomes 300. The presets 0 and 1 make an
  // untouched pair come out as 0, and a denominator of zero or less gives 0 instead of a division
  // fault.
  int32_t Resolution(uint16_t tag) {
    int32_t num = 0, den = 1;
    m_driver.TagGetRational(tag, 0, &num, &den);
    return den > 0 ? num / den : 0;
  }
  vz::ScanGeometry Geometry() { return m_driver.Geometry(); }

  CScannerDriver& m_driver;
};

// Builds a whole new table at each call. An entry's address holds only while its library stays
// loaded, so callers fetch the table again before use instead of keeping an old one.
vzdev::FilterLibs BoundDriverFilterLibs() {
  return vzdev::BindFilterLibs([](const char* file, const char* name) -> void* {
    const vz::OutsideLib lib = LibraryOf(file);
    return lib == vz::OutsideLib::Count ? nullptr : vz::OutsideEntry(lib, name);
  });
}

// The filter object is made on first use and then kept, because it carries each side's
// binarisation state from one call to the next. Threads arriving together get the same object; if
// construction throws, the next call tries again.
vzdev::CImageFilters& CScannerDriver::Filters() {
  std::call_once(m_filtersMade, [this] {
    // The host is made first because the filters are constructed with a reference to it.
    m_pFilterHost = std::make_unique<DriverFilterHost>(*this);
    m_pFilters = std::make_unique<vzdev::CImageFilters>(*m_pFilterHost, BoundDriverFilterLibs());
  });
  return *m_pFilters;
}

// An SDK error is logged and then thrown on, so the caller still has to handle it; an exception of
// another type passes through unlogged.
int32_t CScannerDriver::FilterProc(uint32_t FilterType, bool bFront, uint8_t* pBuffer, int32_t nImageWidth,
                                   int32_t nImageLength, int32_t SamplesPerPixel, int32_t nBitsPerSample,
                                   int32_t BytesPerWidth, int32_t Brightness, int32_t Contrast, int32_t extra,
                                   vzdev::FilterOutput* out) {
  vzdev::CImageFilters& f = Filters();
  // The libraries may have been loaded or freed since the last page.
  f.SetLibs(BoundDriverFilterLibs());
  try {
    // Started after the binding, so the time spent looking up entries is not counted as filter
    // time.
    readprofile::Timer timer(&readprofile::Counters::scanFilterNs);
    return f.FilterProc(FilterType, bFront, pBuffer, nImageWidth, nImageLength, SamplesPerPixel, nBitsPerSample,
                        BytesPerWidth, Brightness, Contrast, extra, out);
  } catch (const SDKErrorC& e) {
    LogThrow("FilterProc", e.code);
    throw;
  }
}

// Runs the edge step alone, outside the pipeline, with level and mode chosen by the caller and not
// from the settings.
int32_t CScannerDriver::FilterEdgeEmphasis(uint8_t* pSource, int32_t nImageWidth, int32_t nImageLength,
                                           int32_t nSamplesPerPixel, int32_t nBitsPerSample, int32_t BytesPerWidth,
                                           bool bFront, int32_t nLevel, int32_t nMode) {
  vzdev::CImageFilters& f = Filters();
  f.SetLibs(BoundDriverFilterLibs());
  return f.FilterEdgeEmphasis(pSource, nImageWidth, nImageLength, nSamplesPerPixel, nBitsPerSample, BytesPerWidth,
                              bFront, nLevel, nMode);
}

void CScannerDriver::ResetBinalizeState() { Filters().ResetBinalizeState(); }

void CScannerDriver::InvertData(uint8_t* dst, const uint8_t* src, size_t n) {
  vzdev::CImageFilters::InvertData(dst, src, n);
}

// The binding decides the answer here: with neither blank-page entry present the result is false,
// and the page counts as not blank.
bool CScannerDriver::IsBlank(bool bFront, const vzdev::ImageRecord* image, int32_t slice, int32_t threshold) {
  vzdev::CImageFilters& f = Filters();
  f.SetLibs(BoundDriverFilterLibs());
  return f.IsBlank(bFront, image, slice, threshold);
}

bool CScannerDriver::DetectWidth(bool bFront, const vzdev::ImageRecord* image, int32_t* pXPosition,
                                 int32_t* pImageWidth, int32_t slice) {
  vzdev::CImageFilters& f = Filters();
  f.SetLibs(BoundDriverFilterLibs());
  return f.DetectWidth(bFront, image, pXPosition, pImageWidth, slice);
}

// No binding is needed, since the composition calls none of the outside entries.
int CScannerDriver::FilterFolio(vzdev::OwnedImageRecord& dest, const vzdev::ImageRecord* pLeft,
                                const vzdev::ImageRecord* pRight) {
  return Filters().FilterFolio(dest, pLeft, pRight);
}

uint32_t CScannerDriver::AutoSizeFilter(uint8_t* pDest, const uint8_t* pSource, int32_t SamplesPerPixel,
                                        int32_t BitsPerSample, bool bDuplex, int32_t OriginalWidth, int32_t XPosition,
                                        int32_t ImageWidth, uint32_t dwOriginalImageSize, bool bSingleRowColour,
                                        int32_t nDuplexMode) {
  return Filters().AutoSizeFilter(pDest, pSource, SamplesPerPixel, BitsPerSample, bDuplex, OriginalWidth, XPosition,
                                  ImageWidth, dwOriginalImageSize, bSingleRowColour, nDuplexMode);
}

int32_t CScannerDriver::SkewDetect(const uint8_t* pBuffer, int32_t ImageWidth, int32_t ImageLength,
                                   int32_t SamplesPerPixel, int32_t BitsPerSample, int32_t XResolution,
                                   int32_t BytesPerWidth, double* pAngle) {
  vzdev::CImageFilters& f = Filters();
  f.SetLibs(BoundDriverFilterLibs());
  return f.SkewDetect(pBuffer, ImageWidth, ImageLength, SamplesPerPixel, BitsPerSample, XResolution, BytesPerWidth,
                      pAngle);
}

void CScannerDriver::LogImageRecord(const char* caption, const vzdev::ImageRecord* image) {
  Filters().LogImageRecord(caption, image);
}
