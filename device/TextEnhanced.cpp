/*
 * Turns a grey page into a 1-bit page in place, through one of two outside libraries. FilterText
 * checks the geometry, picks the table or the engine binarizer by the settings, runs it and turns
 * a failed outcome into a thrown error code. Both binarizers write into a scratch buffer and touch
 * the page only after their library succeeded. The engine's parameters come from built-in
 * defaults, then the matching profile, then stored values, each overriding the one before.
 */
#include "device/TextEnhanced.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <new>

#include "device/filterproc.h"
#include "isis/sdktype.h"

namespace vzdev {
namespace {

struct Profile {
  bool front;
  int32_t dropOut;   // -1 matches any
  int32_t emphasis;  // -1 matches any
  float param8, param9;
  int32_t param10, param11;
  const char* subkey;
};

// The first match wins. On the front, dropout 0 needs emphasis 0 or 1 exactly, while 1 to 3 take
// any emphasis: dropout 2 with emphasis 1 is Green. Dropout 9 matches nothing.
constexpr Profile kProfiles[] = {
    {true, 0, 0, 1.5f, 21.0f, 245, 25, "Front"}, {true, 0, 1, 1.8f, 27.0f, 245, 28, "RedEnhance"},
    {true, 1, -1, 2.0f, 28.0f, 250, 40, "Red"},  {true, 2, -1, 1.7f, 23.0f, 247, 23, "Green"},
    {true, 3, -1, 1.5f, 27.0f, 242, 27, "Blue"}, {false, -1, -1, 1.9f, 26.0f, 235, 10, "Back"},
};

bool Matches(int32_t want, int32_t value) { return want == -1 || want == value; }

// The C library's text-to-integer rule, kept within 32 bits.
int32_t TextToInt(const std::string& text) {
  // strtoll stops at the first non-digit and saturates on overflow, so "12abc" gives 12 and a huge
  // number ends at INT32_MAX. Text without leading digits gives 0, not the default.
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return int32_t(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// An outside library's refusal as the page's error code.
int32_t LibraryFailure(int32_t code, int32_t noMemoryCode) {
  return code == noMemoryCode ? PIX_ERR_MEMORY : PIX_ERR_SOFTWARE;
}

}  // namespace

EngineParameters DefaultEngineParameters() {
  // In field order, param1 to param13. A profile replaces only param8 to param11, and these values
  // equal the Front profile's.
  return EngineParameters{8, 1, 1, 1, 1, 0.0f, 0.1f, 1.5f, 21.0f, 245, 25, 64, 64};
}

EngineParameters ReadEngineParameters(FilterHost& host, bool bFront, int32_t dropOut, int32_t colorEmphasis,
                                      std::string* subkey) {
  return ReadEngineParameters([&host](const std::string& key, const char* name,
                                      std::string& text) { return host.ReadRegistryText(key, name, text); },
                              bFront, dropOut, colorEmphasis, subkey);
}

EngineParameters ReadEngineParameters(const RegistryTextReader& read, bool bFront, int32_t dropOut,
                                      int32_t colorEmphasis, std::string* subkey) {
  EngineParameters p = DefaultEngineParameters();
  // With no matching profile the key stays the base key, so values stored directly under it still
  // apply.
  std::string key = kEngineParameterKey;
  std::string chosen;
  for (const Profile& profile : kProfiles) {
    if (profile.front != bFront || !Matches(profile.dropOut, dropOut) || !Matches(profile.emphasis, colorEmphasis))
      continue;
    p.param8 = profile.param8;
    p.param9 = profile.param9;
    p.param10 = profile.param10;
    p.param11 = profile.param11;
    chosen = profile.subkey;
    key += "\\";
    key += chosen;
    break;
  }
  if (subkey) *subkey = chosen;

  // Two parallel tables indexed by parameter number less one; each index has a pointer in exactly
  // one of them. Param6 to Param9 are floats and the rest integers, so a new parameter needs an
  // entry in both tables and a larger loop bound.
  int32_t* ints[] = {&p.param1, &p.param2, &p.param3,  &p.param4,  &p.param5,  nullptr,   nullptr,
                     nullptr,   nullptr,   &p.param10, &p.param11, &p.param12, &p.param13};
  float* floats[] = {nullptr,   nullptr,   nullptr, nullptr, nullptr, &p.param6, &p.param7,
                     &p.param8, &p.param9, nullptr, nullptr, nullptr, nullptr};
  for (int i = 0; i < 13; ++i) {
    const std::string name = "Param" + std::to_string(i + 1);
    std::string text;
    // A missing value, or an empty reader, skips only this parameter and keeps what the defaults
    // or the profile set.
    if (!read || !read(key, name.c_str(), text)) continue;
    if (text.size() > 259) text.resize(259);  // the value's text buffer
    if (ints[i])
      *ints[i] = TextToInt(text);
    else
      *floats[i] = float(std::strtod(text.c_str(), nullptr));
  }
  return p;
}

CEngineBinarizer::CEngineBinarizer(const FilterLibs& libs) : m_libs(libs) {
  // A constructor cannot return a code, so a missing function or failed start just leaves no job,
  // and Run reports it.
  if (m_libs.StartCLVOJOB32) m_job = m_libs.StartCLVOJOB32();
}

CEngineBinarizer::~CEngineBinarizer() {
  // The job belongs to this object and is ended once, also when Run failed or threw.
  if (m_job && m_libs.EndCLVOJOB32) m_libs.EndCLVOJOB32(m_job);
}

int32_t CEngineBinarizer::Run(uint8_t* page, CImageFilters& filters) {
  if (!m_libs.StartCLVOJOB32 || !m_libs.SetCLVOParameter32 || !m_libs.CLVOBinarize32 || !m_libs.EndCLVOJOB32) {
    filters.Log("FilterText; CLVO function not found");
    return PIX_ERR_SOFTWARE;
  }
  if (!m_job) {
    filters.Log("FilterText; Failed to StartCLVOJOB32");
    return PIX_ERR_SOFTWARE;
  }
  // Read afresh on each run, so a changed stored value takes effect with the next page.
  const EngineParameters params =
      ReadEngineParameters(filters.Host(), m_source.bFront, m_source.dropOut, m_source.colorEmphasis);
  const int set = m_libs.SetCLVOParameter32(m_job, &params);
  if (set != 1) {
    filters.Log("FilterText; Failed to SetCLVOParameter32 (%d)", set);
    return PIX_ERR_SOFTWARE;
  }
  // bytesPerLine is the row size of the 1-bit result, so this is the output's size and not the
  // grey page's.
  const size_t size = size_t(m_source.bytesPerLine) * size_t(m_source.height);
  uint8_t* const work = filters.Scratch(0, size);
  if (!work) {
    filters.Log("FilterText; no memory for the work buffer");
    return PIX_ERR_MEMORY;
  }
  const EngineImage image{page, work, m_source.width, m_source.height};
  const int result = m_libs.CLVOBinarize32(m_job, &image);
  if (result != 1) {
    filters.Log("FilterText; Failed to CLVOBinarize32 Error %d", result);
    return PIX_ERR_SOFTWARE;
  }
  // Reached only on success; until here the grey page is unchanged, so an earlier return leaves it
  // whole.
  CImageFilters::InvertData(page, work, size);
  return 1;
}

int32_t CTableBinarizer::Table_Bina_ExProc(uint8_t* page, CImageFilters& filters) {
  const FilterLibs& libs = filters.Libs();
  if (!libs.Table_Bina_Ex) {
    filters.Log("Table_Bina_ExProc; Table_Bina_Ex not found");
    return PIX_ERR_SOFTWARE;
  }
  // The source row is padded to a multiple of four bytes: a width of 1701 gives a row of 1704. The
  // true width is passed separately so that the padding is not taken for image.
  TableSource src{page, (m_source.width + 3) / 4 * 4, m_source.height, 0, 0, m_source.width, m_source.height};
  const size_t size = size_t(m_source.bytesPerLine) * size_t(m_source.height);
  uint8_t* const work = filters.Scratch(0, size);
  if (!work) {
    filters.Log("Table_Bina_ExProc; no memory for the work buffer");
    return PIX_ERR_MEMORY;
  }
  const TableDestination dst{work, int32_t(size), m_source.bytesPerLine};
  if (!src.pAddr || src.nScanWidth % 4 != 0) return PIX_ERR_PARAM;
  filters.Log("Table_Bina_ExProc(src.pAddr=0x%08llx, dst.pAddr=0x%08llx, brightness=%d)",
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(src.pAddr)),
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(dst.pAddr)), m_nBrightness);
  filters.Log("src.nScanWidth=%d, src.nHeight=%d", src.nScanWidth, src.nHeight);
  filters.Log("dst.nLength=%d, dst.nScanWidth=%d", dst.nLength, dst.nScanWidth);
  const int result = libs.Table_Bina_Ex(src, dst, m_nBrightness);
  if (result != 1) {
    filters.Log("Table_Bina_ExProc; Table_Bina_Ex failed (%d)", result);
    return LibraryFailure(result, 3);
  }
  // The grey copy must be taken before the next step overwrites the page with the 1-bit result.
  if (filters.m_bKeepGrey)
    filters.Gray().Alloc(m_source.bFront, page, src.nScanWidth, m_source.width, m_source.height, 1, 8, 1);
  CImageFilters::InvertData(page, work, size);
  return 1;
}

bool CImageFilters::TextKeepsGrey(const FilterSettings& s) {
  // Blank skipping counts only when the scan type is not 4; each of the other settings is enough
  // by itself.
  return s.detectPageSize != 0 || s.cropDetect != 0 || (s.blankSkip != 0 && s.scanType != 4) || s.patchcodeOn;
}

// Returns 0 on success and throws for bad geometry or a failed binarizer, so a caller never gets a
// failure as a return value.
int32_t CImageFilters::FilterText(uint8_t* pBuffer, int32_t ImageWidth, int32_t ImageLength, int32_t BytesPerWidth,
                                  bool bFront, int32_t nDropOut, int32_t nColorEmphasis) {
  Log("FilterText; ImageWidth = %d, ImageLength = %d, BytesPerWidth = %d, bFront = %d, nDropOut = %d", ImageWidth,
      ImageLength, BytesPerWidth, int(bFront), nDropOut);
  const FilterSettings s = m_host.FilterSettingsNow();
  TextSource source;
  // The host's limit may narrow the image but never widen it past the rows actually in the buffer.
  source.width = std::min(m_host.LimitImageWidth(ImageWidth), ImageWidth);
  source.height = ImageLength;
  source.bytesPerLine = BytesPerWidth;
  source.bFront = bFront;
  source.dropOut = nDropOut;
  source.colorEmphasis = nColorEmphasis;
  // The 1-bit result is written over the grey page: it must fit, row for row.
  if (!pBuffer || source.width <= 0 || source.height <= 0 ||
      BytesPerWidth < int32_t(PlaneLineSize(uint32_t(source.width), 1)) || BytesPerWidth > (ImageWidth + 3) / 4 * 4) {
    Log("FilterText; throw %d", PIX_ERR_PARAM);
    SDKThrow(PIX_ERR_PARAM);
  }

  std::unique_ptr<CTextBinarizer> binarizer;
  if (s.textEnhancedMode == 1) {
    binarizer = std::make_unique<CTableBinarizer>();
    // The table library gets a brightness within -50 to 50: a setting of 80 is passed as 50. Only
    // this mode uses it here.
    binarizer->m_nBrightness = std::clamp(s.textEnhancedBrightness, -50, 50);
  } else {
    binarizer = std::make_unique<CEngineBinarizer>(m_libs);
  }
  // Must be set before Run, because the table binarizer reads it to decide whether to save the
  // grey page.
  m_bKeepGrey = TextKeepsGrey(s);

  // Sized by the unlimited width padded to four, since the buffer still holds the full grey rows.
  if (LogOn()) m_host.DumpTextInput(pBuffer, size_t((ImageWidth + 3) / 4 * 4) * size_t(ImageLength));

  int32_t outcome;
  try {
    binarizer->SetSource(source);
    outcome = binarizer->Run(pBuffer, *this);
  } catch (...) {
    // The binarizer runs outside code: whatever it raises fails the page.
    outcome = SDKCurrentErrorCode(PIX_ERR_UNKNOWN);
  }
  // Releases the binarizer, and with it any engine job, before the outcome is judged, so success
  // and failure both end it here.
  binarizer.reset();
  if (outcome != 1) {
    // The page is still grey: it must not go out as a 1-bit page.
    Log("FilterText; throw %d", outcome);
    // Negative outcomes pass through as error codes; a zero or positive one other than 1 is no
    // such code and becomes PIX_ERR_SOFTWARE.
    SDKThrow(outcome < 0 ? outcome : PIX_ERR_SOFTWARE);
  }
  return 0;
}

}  // namespace vzdev
