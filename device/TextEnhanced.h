// Text enhancement: an 8-bit grey page becomes a 1-bit page that keeps
// faint or coloured text legible, through the text-enhancement engine
// (parameters from the registry, chosen by side, dropout and emphasis) or
// through the table binarizer with a brightness offset.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/filterlibs.h"

namespace vzdev {

class CImageFilters;
class FilterHost;

// The page a binarizer works on.
struct TextSource {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerLine = 0;  // of the 1-bit result
  bool bFront = true;
  int32_t dropOut = 0;
  int32_t colorEmphasis = 0;
};

class CTextBinarizer {
 public:
  virtual ~CTextBinarizer() = default;
  void SetSource(const TextSource& source) { m_source = source; }
  // 1 when the page was binarised in place; a negative error code otherwise.
  virtual int32_t Run(uint8_t* page, CImageFilters& filters) = 0;

  int32_t m_nBrightness = 0;  // offset of the table binarizer

 protected:
  TextSource m_source;
};

class CEngineBinarizer : public CTextBinarizer {
 public:
  explicit CEngineBinarizer(const FilterLibs& libs);
  ~CEngineBinarizer() override;
  CEngineBinarizer(const CEngineBinarizer&) = delete;
  CEngineBinarizer& operator=(const CEngineBinarizer&) = delete;
  int32_t Run(uint8_t* page, CImageFilters& filters) override;

 private:
  const FilterLibs& m_libs;
  void* m_job = nullptr;
};

class CTableBinarizer : public CTextBinarizer {
 public:
  int32_t Run(uint8_t* page, CImageFilters& filters) override { return Table_Bina_ExProc(page, filters); }
  int32_t Table_Bina_ExProc(uint8_t* page, CImageFilters& filters);
};

// The registry key of the engine's parameter profiles (current user).
inline constexpr const char* kEngineParameterKey = "Software\\Zerin Electronics Inc.\\Marquell\\Marquell\\Clarivo";

EngineParameters DefaultEngineParameters();
// The parameters for a side, dropout colour and colour emphasis: the
// matching profile's values over the defaults, then the registry's texts.
// `subkey` receives the profile's subkey ("" when none matches).
EngineParameters ReadEngineParameters(FilterHost& host, bool bFront, int32_t dropOut, int32_t colorEmphasis,
                                      std::string* subkey = nullptr);
// The same over any reader of the registry's texts (key, value name, text);
// the reader answers false for a value that is missing or not a text.
using RegistryTextReader = std::function<bool(const std::string& key, const char* name, std::string& text)>;
EngineParameters ReadEngineParameters(const RegistryTextReader& read, bool bFront, int32_t dropOut,
                                      int32_t colorEmphasis, std::string* subkey = nullptr);

}  // namespace vzdev
