// Chain objects of the image-processing COM component: making and searching.
#include "sdklib/sdkpixip.h"

IPixipFilterList* SDKMakeFilterList(const char* text, HRESULT* hr) {
  IPixipFilterList* chain = nullptr;
  const HRESULT r = CoCreateInstance(CLSID_PixipFilterList, nullptr,
                                     CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                     IID_IPixipFilterList, reinterpret_cast<void**>(&chain));
  if (hr) *hr = r;
  if (FAILED(r)) return nullptr;
  if (text && *text) chain->LoadSettings(text);  // a bad text leaves what could be loaded
  return chain;
}

IUnknown* FindFilterObject(IPixipFilterList* chain, REFIID iid, LONG* position) {
  if (position) *position = 0;
  LONG count = 0;
  if (!chain || FAILED(chain->GetCount(&count))) return nullptr;
  // Positions are 1-based: a count of 3 tries 3, 2, 1, so the last match wins. A position that
  // cannot be read is skipped, not treated as the end.
  for (LONG at = count; at >= 1; --at) {
    IUnknown* item = nullptr;
    if (FAILED(chain->GetItem(at, &item)) || !item) continue;
    IUnknown* wanted = nullptr;
    const HRESULT r = item->QueryInterface(iid, reinterpret_cast<void**>(&wanted));
    // QueryInterface gave wanted a reference of its own, so the item can go before the result is
    // tested; the caller releases what is returned.
    item->Release();
    if (SUCCEEDED(r) && wanted) {
      if (position) *position = at;
      return wanted;
    }
  }
  return nullptr;
}

std::string SDKDescribeFilterList(IPixipFilterList* chain) {
  LONG count = 0;
  // A failed count is treated as an empty chain, so the heading line is still answered, with 0.
  if (!chain || FAILED(chain->GetCount(&count))) count = 0;
  std::string text = "Image-processing filters: " + std::to_string(count);
  for (LONG at = 1; at <= count; ++at) {
    IUnknown* item = nullptr;
    IPixipFilter* filter = nullptr;
    // Stays the null identifier when the item or its filter interface cannot be had, so each
    // counted position still gets its line.
    CLSID clsid = CLSID_NULL;
    if (SUCCEEDED(chain->GetItem(at, &item)) && item) {
      if (SUCCEEDED(item->QueryInterface(IID_IPixipFilter, reinterpret_cast<void**>(&filter))) && filter) {
        filter->GetFilterClass(&clsid);
        filter->Release();
      }
      item->Release();
    }
    // A GUID in braces takes 38 characters and a terminator, which fits in 40; they are all ASCII,
    // so the narrowing cast below loses nothing.
    wchar_t wide[40] = {};
    StringFromGUID2(clsid, wide, 40);
    text += "\n";
    for (const wchar_t* p = wide; *p; ++p) text += char(*p);
  }
  return text;
}
