// The filter tags' side of the image-processing chain object.
#include "sdklib/sdkpixip.h"

#include <string>
#include <vector>

#include "isis/tagnumbers.h"
#include "sdklib/sdkdrvr.h"

namespace {}  // namespace

IPixipFilterList* LoadFilterList(SDKDriverBaseC& driver, HRESULT* hr) {
  std::string text;
  if (driver.FindTagNE(TAG_CUSTOMFILTER_PARAMETERS)) {
    const int32_t length = driver.TagGetLength(TAG_CUSTOMFILTER_PARAMETERS);
    // A length of 1 or less counts as no settings, and the chain is then made without loading any
    // text.
    if (length > 1) {
      std::vector<char> buffer(std::size_t(length) + 1, '\0');
      // The size argument is 16 bits wide, so length + 1 is capped at 65535 before the cast, which
      // would otherwise wrap.
      driver.TagGetAscii(TAG_CUSTOMFILTER_PARAMETERS, uint16_t(std::min<int32_t>(length + 1, 0xFFFF)), buffer.data());
      text = buffer.data();
    }
  }
  return SDKMakeFilterList(text.c_str(), hr);
}

HRESULT SaveFilterList(SDKDriverBaseC& driver, IPixipFilterList* chain) {
  if (!chain) return E_POINTER;
  LPSTR text = nullptr;
  LONG count = 0;
  HRESULT r = chain->SaveSettings(&text);
  if (SUCCEEDED(r)) r = chain->GetCount(&count);
  // Both reads must succeed before either tag is written, so a failed read leaves the stored
  // settings and the enabled flag untouched.
  if (SUCCEEDED(r)) {
    driver.TagSetAscii(TAG_CUSTOMFILTER_PARAMETERS, text ? text : "");
    driver.TagSetLong(TAG_CUSTOMFILTER_ENABLED, 0, count > 0 ? 1 : 0);
  }
  // Runs on the failure path too, because GetCount can fail after SaveSettings has handed over its
  // text.
  if (text) CoTaskMemFree(text);
  return r;
}
