// The image-processing COM component: the filter chain, the bar-code and
// patch-code readers and the help settings, served in process.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pixipcom/ipixip.h"

namespace {

// Counts the living ComObject instances and the server locks. DllCanUnloadNow reads both; they are
// atomic because objects may be made and released on different threads.
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

// Hands a text out as a CoTaskMemAlloc copy that the caller frees. An empty text still gives a
// one-byte block holding the terminator, so null in *out means that memory ran out.
HRESULT CopyOut(const std::string& s, LPSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPSTR>(CoTaskMemAlloc(s.size() + 1));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, s.c_str(), s.size() + 1);
  return S_OK;
}

// IUnknown for an object whose interfaces are listed by IsOwnIid.
template <class Derived, class Interface>
class ComObject : public Interface {
 public:
  ComObject() { ++g_objects; }
  // Virtual because Release deletes through this base; without it the strings and filter
  // references of the derived class would not be released.
  virtual ~ComObject() { --g_objects; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // Derived must list every interface it answers to except IUnknown. One pointer serves them
    // all, since the interfaces here form a single line of inheritance.
    if (IsEqualIID(iid, IID_IUnknown) || static_cast<Derived*>(this)->IsOwnIid(iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++m_refs); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local, because m_refs is gone once the object has deleted itself.
    const long n = --m_refs;
    if (n == 0) delete this;
    return ULONG(n);
  }

 private:
  // Starts at 1: whoever creates the object holds that first reference and must release it or pass
  // it on.
  std::atomic<long> m_refs{1};
};

// What every filter shares: its settings text, kept as given, its display
// name and copies of itself. Derived names its class and display name.
template <class Derived, class Interface>
class Filter : public ComObject<Derived, Interface> {
 public:
  // The copy leaves with its initial reference, which belongs to the caller. Just the settings
  // text is carried over, so state that a new filter keeps elsewhere has to be copied here as
  // well.
  HRESULT STDMETHODCALLTYPE Clone(IPixipFilter** copy) override {
    if (!copy) return E_POINTER;
    auto* made = new (std::nothrow) Derived;
    *copy = made;
    if (!made) return E_OUTOFMEMORY;
    made->m_settings = m_settings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDisplayName(LPCWSTR* name) override {
    if (!name) return E_POINTER;
    *name = Derived::kDisplayName;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFilterClass(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = Derived::kClass;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSettings(LPCSTR text) override {
    // Null is taken as an empty text. The text is not checked here; a filter interprets it when it
    // needs it, as GetTypeMask does.
    m_settings = text ? text : "";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSettings(LPSTR* text) override { return CopyOut(m_settings, text); }

 protected:
  std::string m_settings;
};

// Reading codes from the page is not offered by this component: a reader's
// ProcessPage finds nothing.
class BarcodeReader final : public Filter<BarcodeReader, IBarcodeReader> {
 public:
  static constexpr const CLSID& kClass = CLSID_BarcodeReader;
  static constexpr const wchar_t* kDisplayName = L"Bar-code reader";
  // The base interface has to be named too: FilterList asks for IID_IPixipFilter and refuses an
  // object that does not answer to it.
  bool IsOwnIid(REFIID iid) const { return IsEqualIID(iid, IID_IPixipFilter) || IsEqualIID(iid, IID_IBarcodeReader); }
  HRESULT STDMETHODCALLTYPE ProcessPage(PixipPage*) override { return S_FALSE; }
  // The settings name the types as "types=<mask>" (decimal or 0x hex).
  HRESULT STDMETHODCALLTYPE GetTypeMask(ULONG* mask) override {
    if (!mask) return E_POINTER;
    *mask = 0;
    const auto at = m_settings.find("types=");
    // The 6 skips "types=". Base 0 lets strtoul read decimal, 0x hex and, after a leading 0,
    // octal. The mask 2047 (0x7FF) keeps the 11 type bits: "types=0x803" gives 3. A missing number
    // gives 0, the same as no entry at all.
    if (at != std::string::npos) *mask = ULONG(std::strtoul(m_settings.c_str() + at + 6, nullptr, 0) & 2047);
    return S_OK;
  }
};

class PatchcodeReader final : public Filter<PatchcodeReader, IPatchcodeReader> {
 public:
  static constexpr const CLSID& kClass = CLSID_PatchcodeReader;
  static constexpr const wchar_t* kDisplayName = L"Patch-code reader";
  bool IsOwnIid(REFIID iid) const { return IsEqualIID(iid, IID_IPixipFilter) || IsEqualIID(iid, IID_IPatchcodeReader); }
  HRESULT STDMETHODCALLTYPE ProcessPage(PixipPage*) override { return S_FALSE; }
};

// A plain filter: inverts every sample of the page (black and white swap).
class Inverter final : public Filter<Inverter, IPixipFilter> {
 public:
  static constexpr const CLSID& kClass = CLSID_PixipInvert;
  static constexpr const wchar_t* kDisplayName = L"Inversion";
  bool IsOwnIid(REFIID iid) const { return IsEqualIID(iid, IID_IPixipFilter); }
  HRESULT STDMETHODCALLTYPE ProcessPage(PixipPage* page) override {
    // An empty page may come without bytes; a page with rows may not.
    if (!page || (page->height > 0 && !page->bytes)) return E_POINTER;
    if (page->height < 0) return E_INVALIDARG;
    // Both factors are widened before the multiplication, so that the product is formed in size_t.
    // A stride of 4 and a height of 2 give 8 bytes.
    const std::size_t n = std::size_t(page->stride) * std::size_t(page->height);
    // Works on whole rows, so padding at the end of a row is inverted as well, whatever the width
    // and bits per pixel.
    for (std::size_t i = 0; i < n; ++i) page->bytes[i] = uint8_t(~page->bytes[i]);
    return n ? S_OK : S_FALSE;
  }
};

class HelpSettings final : public ComObject<HelpSettings, IPixipHelp> {
 public:
  bool IsOwnIid(REFIID iid) const { return IsEqualIID(iid, IID_IPixipHelp); }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPCSTR file) override {
    m_file = file ? file : "";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHelpFile(LPSTR* file) override { return CopyOut(m_file, file); }

 private:
  std::string m_file;
};

// Keeps the settings of a filter on one line, as LoadSettings splits its text at line ends. The
// backslash is escaped too, so that Unescape can tell a written backslash from the start of an
// escape.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// Reverses Escape. An escape is consumed as a pair, so an escaped backslash followed by the letter
// n gives a backslash and an n, not a line end.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    // For a character other than n and r the backslash is dropped and the character kept, which
    // also covers the escaped backslash.
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// Holds one reference for each entry, taken when the filter enters the list and given back in
// Remove or Clear. Positions count from 1, so the index into the vector is the position less 1.
class FilterList final : public ComObject<FilterList, IPixipFilterList> {
 public:
  ~FilterList() override { Clear(); }
  bool IsOwnIid(REFIID iid) const { return IsEqualIID(iid, IID_IPixipFilterList) || IsEqualIID(iid, IID_IDispatch); }

  // The list offers no type information and no members by name: callers
  // reach it through the interface's own methods.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
    // Callers may look at the identifiers despite the error, so each is marked unknown.
    for (UINT i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT STDMETHODCALLTYPE GetCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = LONG(m_filters.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Insert(LONG position, IUnknown* filter) override {
    if (!filter) return E_POINTER;
    // With two filters, positions 1 to 3 are valid; 3 appends.
    if (position < 1 || position > LONG(m_filters.size()) + 1) return E_INVALIDARG;
    IPixipFilter* f = nullptr;
    // The reference that QueryInterface adds is the one the list keeps, so there is no further
    // AddRef and the caller still owns its own. An object that is not a filter is refused before
    // the list changes.
    if (FAILED(filter->QueryInterface(IID_IPixipFilter, reinterpret_cast<void**>(&f)))) return E_NOINTERFACE;
    m_filters.insert(m_filters.begin() + (position - 1), f);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Remove(LONG position) override {
    if (position < 1 || position > LONG(m_filters.size())) return E_INVALIDARG;
    // Gives back the list's reference while the pointer is still at hand; the filter lives on if
    // someone else holds it.
    m_filters[std::size_t(position - 1)]->Release();
    m_filters.erase(m_filters.begin() + (position - 1));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Item(LONG position, VARIANT* entry) override {
    if (!entry) return E_POINTER;
    // Comes before the position check, so that a caller can clear the variant after an error too.
    // Earlier content is overwritten without being released.
    VariantInit(entry);
    if (position < 1 || position > LONG(m_filters.size())) return E_INVALIDARG;
    IPixipFilter* f = m_filters[std::size_t(position - 1)];
    // This reference belongs to the variant; VariantClear gives it back.
    f->AddRef();
    V_VT(entry) = VT_UNKNOWN;
    V_UNKNOWN(entry) = f;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveAll() override {
    Clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItem(LONG position, IUnknown** filter) override {
    if (!filter) return E_POINTER;
    if (position < 1 || position > LONG(m_filters.size())) return E_INVALIDARG;
    *filter = m_filters[std::size_t(position - 1)];
    (*filter)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE LoadSettings(LPCSTR text) override {
    // The old list goes before the text is looked at, so a null or empty text leaves an empty list
    // and answers S_OK.
    Clear();
    if (!text) return S_OK;
    bool skipped = false;
    std::string all(text);
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t end = all.find('\n', start);
      // The last line needs no line end. The start then moves past the end of the text and the
      // loop stops.
      if (end == std::string::npos) end = all.size();
      const std::string line = all.substr(start, end - start);
      start = end + 1;
      if (line.empty()) continue;
      // The first equals sign divides the line, so settings may contain more of them:
      // "{class}=types=3" gives the settings "types=3". A line without one is a class with empty
      // settings.
      const std::size_t eq = line.find('=');
      std::wstring clsidText(line.begin(), line.begin() + std::ptrdiff_t(eq == std::string::npos ? line.size() : eq));
      CLSID clsid{};
      IPixipFilter* f = nullptr;
      // The filter is made through COM, so the calling thread must have COM initialised and the
      // class must be registered, even for the filters of this component. Either failure skips the
      // line and loading goes on.
      if (FAILED(CLSIDFromString(clsidText.c_str(), &clsid)) ||
          FAILED(
              CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPixipFilter, reinterpret_cast<void**>(&f)))) {
        skipped = true;
        continue;
      }
      // The unescaped text is a temporary that lasts until the call returns, so a filter has to
      // copy what it wants to keep.
      f->SetSettings(eq == std::string::npos ? "" : Unescape(line.substr(eq + 1)).c_str());
      // The reference from CoCreateInstance passes to the list.
      m_filters.push_back(f);
    }
    return skipped ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE SaveSettings(LPSTR* text) override {
    std::string out;
    for (IPixipFilter* f : m_filters) {
      CLSID clsid{};
      LPOLESTR clsidText = nullptr;
      LPSTR settings = nullptr;
      // A filter that cannot name its class could not be made again when loading, so saving fails
      // as a whole and hands out no text.
      if (FAILED(f->GetFilterClass(&clsid)) || FAILED(StringFromCLSID(clsid, &clsidText))) return E_FAIL;
      // The text of a class identifier is plain ASCII (braces, hex digits, hyphens), so cutting
      // each character to a byte loses nothing.
      for (const wchar_t* p = clsidText; *p; ++p) out += char(*p);
      CoTaskMemFree(clsidText);
      out += '=';
      // A filter that gives no settings is still written, as "{class}=", and comes back with empty
      // settings.
      if (SUCCEEDED(f->GetSettings(&settings)) && settings) {
        out += Escape(settings);
        CoTaskMemFree(settings);
      }
      out += '\n';
    }
    return CopyOut(out, text);
  }
  // The chain's own dialog lists its filters for the user to keep (OK) or
  // not (Cancel). An unattended process (the environment variable
  // VZ_UNATTENDED set to anything but "0") shows nothing and answers
  // S_FALSE, so that no host waits on it.
  HRESULT STDMETHODCALLTYPE ShowDialog(HWND parent) override {
    const char* unattended = std::getenv("VZ_UNATTENDED");
    if (unattended && std::strcmp(unattended, "0") != 0) return S_FALSE;
    std::string text = "Image-processing filters:\n";
    if (m_filters.empty()) text += "(none)";
    for (IPixipFilter* f : m_filters) {
      LPCWSTR name = nullptr;
      // The name belongs to the filter and is not freed here.
      if (FAILED(f->GetDisplayName(&name)) || !name) name = L"Filter";
      char ansi[256] = {};
      // One byte less than the buffer is offered, so the zero at its end remains as terminator.
      WideCharToMultiByte(CP_ACP, 0, name, -1, ansi, sizeof ansi - 1, nullptr, nullptr);
      text += ansi;
      text += '\n';
    }
    return MessageBoxA(parent, text.c_str(), "Image Processing", MB_OKCANCEL | MB_ICONINFORMATION) == IDOK ? S_OK
                                                                                                           : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE ProcessPage(PixipPage* page) override {
    if (!page) return E_POINTER;
    // S_OK as soon as one filter worked on the page: a reader answering S_FALSE followed by the
    // inverter gives S_OK. An empty list gives S_FALSE.
    HRESULT result = S_FALSE;
    for (IPixipFilter* f : m_filters) {
      const HRESULT r = f->ProcessPage(page);
      // The first failure ends the run. What earlier filters did to the page is not undone.
      if (FAILED(r)) return r;
      if (r == S_OK) result = S_OK;
    }
    return result;
  }

 private:
  void Clear() {
    for (IPixipFilter* f : m_filters) f->Release();
    m_filters.clear();
  }
  std::vector<IPixipFilter*> m_filters;
};

// Class factory for T. It exists once per class as a static object, so its reference counts are
// constants and nothing deletes it. It is not counted in g_objects either; a client that wants the
// module to stay loaded calls LockServer.
template <class T>
class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // static object
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // T has no support for being part of an outer object.
    if (outer) return CLASS_E_NOAGGREGATION;
    T* object = new (std::nothrow) T;
    if (!object) return E_OUTOFMEMORY;
    const HRESULT r = object->QueryInterface(iid, out);
    // Gives up the creation reference. After a successful query the caller's reference keeps the
    // object alive; after a failed one this call deletes it.
    object->Release();
    return r;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    lock ? ++g_locks : --g_locks;
    return S_OK;
  }
};

Factory<FilterList> g_listFactory;
Factory<BarcodeReader> g_barcodeFactory;
Factory<PatchcodeReader> g_patchcodeFactory;
Factory<HelpSettings> g_helpFactory;
Factory<Inverter> g_invertFactory;

}  // namespace

// Finds the static factory for a class identifier. A new filter class needs a branch here as well
// as its factory above, or it cannot be created from outside.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  IClassFactory* factory = nullptr;
  if (IsEqualCLSID(clsid, CLSID_PixipFilterList))
    factory = &g_listFactory;
  else if (IsEqualCLSID(clsid, CLSID_BarcodeReader))
    factory = &g_barcodeFactory;
  else if (IsEqualCLSID(clsid, CLSID_PatchcodeReader))
    factory = &g_patchcodeFactory;
  else if (IsEqualCLSID(clsid, CLSID_PixipHelp))
    factory = &g_helpFactory;
  else if (IsEqualCLSID(clsid, CLSID_PixipInvert))
    factory = &g_invertFactory;
  if (!factory) {
    if (out) *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return factory->QueryInterface(iid, out);
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  // Filters held by a list count as well, so the module stays as long as a client holds a list, a
  // filter or a lock.
  return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}
