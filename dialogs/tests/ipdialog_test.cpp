// The image-processing chain dialog shown through the framework's
// PixipDialog with the template of this test program: the filters of the
// category (the component's registered in the prefix, and filters of the
// test's own made in this process), adding, removing, moving, properties,
// OK and Cancel, and hostile filters and chains.
#include "dialogs/ipdialog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <commctrl.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ocidl.h>
#include <olectl.h>
#include <prsht.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/custctrl.h"
#include "isis/sdkprompt.h"
#include "platform/pixipcom/ipixip.h"
#include "sdklib/tests/testdriver.h"
#include "tests/dialogshot.h"

namespace {

// Classes of the test's own filters.
constexpr CLSID kSample = {0x5E1F0A01, 0x1111, 0x4A4A, {0x90, 0x01, 0, 0, 0, 0, 0, 0x01}};
constexpr CLSID kCloneless = {0x5E1F0A01, 0x1111, 0x4A4A, {0x90, 0x01, 0, 0, 0, 0, 0, 0x02}};
constexpr CLSID kNameless = {0x5E1F0A01, 0x1111, 0x4A4A, {0x90, 0x01, 0, 0, 0, 0, 0, 0x03}};
constexpr CLSID kNotAFilter = {0x5E1F0A01, 0x1111, 0x4A4A, {0x90, 0x01, 0, 0, 0, 0, 0, 0x04}};
constexpr CLSID kUnlicensed = {0x5E1F0A01, 0x1111, 0x4A4A, {0x90, 0x01, 0, 0, 0, 0, 0, 0x05}};
// This class is entered in the category but gets no class object, so creating it has to fail.
constexpr CLSID kNoServer = {0x5E1F0A01, 0x1111, 0x4A4A, {0x90, 0x01, 0, 0, 0, 0, 0, 0x06}};
// The one test class that the mode rows expect to be missing in mode 2 while the other usable test
// filters stay.
constexpr CLSID kEnhanced = {0x409C38BB, 0x4267, 0x435F, {0x9C, 0x58, 0x65, 0xAC, 0xFA, 0xDC, 0xA5, 0x5D}};
constexpr CLSID kSamplePage = {0x5E1F0A01, 0x1111, 0x4A4A, {0x90, 0x01, 0, 0, 0, 0, 0, 0x10}};

// Goes up and down with each TestFilter, so a test can read it after a dialog has closed and see
// whether a reference was kept too long. The component's own filters, Stranger and SamplePage are
// not counted.
std::atomic<long> g_liveFilters{0};

// A filter of the test: its name, whether it copies itself and whether it
// names a property page.
class TestFilter final : public IPixipFilter, public ISpecifyPropertyPages {
 public:
  // The new object starts with one reference, which belongs to whoever created it. The name
  // pointer is kept as it is, so it must outlive the object; the callers here pass literals or
  // null.
  TestFilter(CLSID clsid, const wchar_t* name, bool clones, bool pages)
      : m_clsid(clsid), m_name(name), m_clones(clones), m_pages(pages) {
    ++g_liveFilters;
  }
  ~TestFilter() { --g_liveFilters; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is answered with the IPixipFilter base. The class has two bases that each derive
    // from IUnknown, and COM identity needs the same pointer every time. The tests that compare
    // chain objects or cast them back to TestFilter depend on this choice.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPixipFilter))
      *out = static_cast<IPixipFilter*>(this);
    else if (m_pages && IsEqualIID(iid, IID_ISpecifyPropertyPages))
      *out = static_cast<ISpecifyPropertyPages*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++m_refs); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the members are gone once delete has run.
    const long n = --m_refs;
    if (n == 0) delete this;
    return ULONG(n);
  }
  HRESULT STDMETHODCALLTYPE Clone(IPixipFilter** copy) override {
    if (!copy) return E_POINTER;
    *copy = nullptr;
    // A filter made without the clones flag fails here with the out pointer already null; the
    // properties test uses this to show that Add then leaves the chain list unchanged.
    if (!m_clones) return E_FAIL;
    // The copy takes over the flags and the present settings but has its own string and its own
    // first reference, which passes to the caller. Later changes to the copy do not reach the
    // original.
    auto* made = new TestFilter(m_clsid, m_name, m_clones, m_pages);
    made->settings = settings;
    *copy = made;
    return S_OK;
  }
  // Hands out the stored pointer itself, with no allocation for the caller to free. A null name
  // yields a null pointer together with E_FAIL, which is how the nameless class gives no name.
  HRESULT STDMETHODCALLTYPE GetDisplayName(LPCWSTR* name) override {
    if (!name) return E_POINTER;
    *name = m_name;
    return m_name ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE GetFilterClass(CLSID* clsid) override {
    *clsid = m_clsid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSettings(LPCSTR text) override {
    settings = text ? text : "";
    return S_OK;
  }
  // The text goes out in a CoTaskMemAlloc block that includes the terminator, and the caller frees
  // it with CoTaskMemFree, as SamplePage::Activate does.
  HRESULT STDMETHODCALLTYPE GetSettings(LPSTR* text) override {
    *text = static_cast<LPSTR>(CoTaskMemAlloc(settings.size() + 1));
    std::memcpy(*text, settings.c_str(), settings.size() + 1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ProcessPage(PixipPage*) override { return S_FALSE; }
  // Names one page class. The array is allocated for the caller to free, and its id matches the
  // class object that TestClasses registers for SamplePage.
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override {
    pages->cElems = 1;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    pages->pElems[0] = kSamplePage;
    return S_OK;
  }

  // Public so that the tests can read the text of a chain entry directly, without going through
  // GetSettings.
  std::string settings;

 private:
  std::atomic<long> m_refs{1};
  CLSID m_clsid;
  const wchar_t* m_name;
  bool m_clones;
  bool m_pages;
};

// The property page of the sample filter: one edit field with the filter's
// settings text, written back at Apply.
class SamplePage final : public IPropertyPage {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IPropertyPage)) return E_NOINTERFACE;
    *out = static_cast<IPropertyPage*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++m_refs); }
  // The last release also gives back the site and every object the page still holds, so a frame
  // that does not clear them first leaves no filter alive through the page.
  ULONG STDMETHODCALLTYPE Release() override {
    const long n = --m_refs;
    if (n == 0) {
      if (m_site) m_site->Release();
      for (IUnknown* o : m_objects) o->Release();
      delete this;
    }
    return ULONG(n);
  }
  // The page holds one reference on its site. A null site just drops the one held before.
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    if (m_site) m_site->Release();
    m_site = site;
    if (m_site) m_site->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    std::string text;
    // The field shows the settings of the first object only; without objects it starts empty.
    if (!m_objects.empty()) {
      IPixipFilter* f = nullptr;
      if (SUCCEEDED(m_objects[0]->QueryInterface(IID_IPixipFilter, reinterpret_cast<void**>(&f)))) {
        LPSTR s = nullptr;
        f->GetSettings(&s);
        text = s ? s : "";
        CoTaskMemFree(s);
        f->Release();
      }
    }
    // The field sits 8 pixels in from the corner of the given rectangle and is a child of the
    // frame's window. Its id lets the test find it from outside.
    m_edit = CreateWindowExA(0, "EDIT", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER, rect->left + 8, rect->top + 8,
                             160, 20, parent, reinterpret_cast<HMENU>(kEditId), nullptr, nullptr);
    return m_edit ? S_OK : E_FAIL;
  }
  // Wine's property frame never sends its pages Apply, so this page also
  // keeps its edit when it goes.
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    // Apply has to run while the edit window still exists, because it reads the text from that
    // window.
    Apply();
    if (m_edit) DestroyWindow(m_edit);
    m_edit = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    info->cb = sizeof *info;
    // The title is allocated because the frame takes ownership of it. sizeof counts the terminator
    // too: seven characters of two bytes make 14 bytes on Windows.
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof L"Sample"));
    std::memcpy(info->pszTitle, L"Sample", sizeof L"Sample");
    info->size = {200, 80};
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return S_OK;
  }
  // Drops the references on the former objects before taking the new set, then holds one on each
  // new object, since Activate and Apply use them after this call has returned. A count of 0
  // leaves the page with none.
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    for (IUnknown* o : m_objects) o->Release();
    m_objects.assign(objects, objects + count);
    for (IUnknown* o : m_objects) o->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Show(UINT show) override {
    if (m_edit) ShowWindow(m_edit, show);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT) override { return S_OK; }
  // S_OK means that the page has changes, so it reports itself as changed whether or not the text
  // was edited.
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return S_OK; }
  // Writes the field's text into every object of the page, whereas Activate reads only the first.
  // The buffer holds 255 characters and a terminator, so longer text is cut there.
  HRESULT STDMETHODCALLTYPE Apply() override {
    char text[256] = {};
    if (m_edit) GetWindowTextA(m_edit, text, sizeof text);
    for (IUnknown* o : m_objects) {
      IPixipFilter* f = nullptr;
      if (SUCCEEDED(o->QueryInterface(IID_IPixipFilter, reinterpret_cast<void**>(&f)))) {
        f->SetSettings(text);
        f->Release();
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

  static constexpr int kEditId = 4242;

 private:
  std::atomic<long> m_refs{1};
  IPropertyPageSite* m_site = nullptr;
  std::vector<IUnknown*> m_objects;
  HWND m_edit = nullptr;
};

// A class factory of this process: makes what make() makes, or answers a
// fixed failure.
class Factory final : public IClassFactory {
 public:
  // make must return an object carrying one reference. It may be null when failure is a failing
  // code, because CreateInstance then returns before calling it.
  explicit Factory(std::function<IUnknown*()> make, HRESULT failure = S_OK)
      : m_make(std::move(make)), m_failure(failure) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // The counts are fixed because TestClasses owns the factories through unique_ptr. COM's calls to
  // Release must not delete them.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID iid, void** out) override {
    *out = nullptr;
    if (FAILED(m_failure)) return m_failure;
    IUnknown* object = m_make();
    // QueryInterface adds the caller's reference and the Release after it drops the maker's. If
    // the interface is refused, as Stranger does for the filter interface, that Release destroys
    // the object at once.
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  std::function<IUnknown*()> m_make;
  HRESULT m_failure;
};

// An object that is no filter at all.
class Stranger final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++m_refs); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long n = --m_refs;
    if (n == 0) delete this;
    return ULONG(n);
  }

 private:
  std::atomic<long> m_refs{1};
};

// Gives the braced form used both in registry keys and in the chain's settings text. The buffer of
// 64 is ample for 38 characters and a terminator, and since they are all ASCII, narrowing each
// wide character loses nothing.
std::string GuidText(REFGUID id) {
  wchar_t w[64] = {};
  StringFromGUID2(id, w, 64);
  return std::string(w, w + wcslen(w));
}

// The test's filter classes, made in this process and registered in the
// filter category for as long as the object lives.
class TestClasses {
 public:
  // COM must already be running on the calling thread, which the fixture's SetUp sees to. The
  // classes cover a filter that works fully, one that cannot copy itself, one without a name, an
  // object that is no filter, a refused licence and a class without a server.
  TestClasses() {
    Add(kSample, std::make_unique<Factory>([] { return static_cast<IPixipFilter*>(Sample()); }));
    Add(kCloneless, std::make_unique<Factory>([] {
          return static_cast<IPixipFilter*>(new TestFilter(kCloneless, L"Cloneless", false, false));
        }));
    Add(kNameless, std::make_unique<Factory>(
                       [] { return static_cast<IPixipFilter*>(new TestFilter(kNameless, nullptr, true, false)); }));
    Add(kEnhanced, std::make_unique<Factory>([] {
          return static_cast<IPixipFilter*>(new TestFilter(kEnhanced, L"Enhanced reader", true, false));
        }));
    Add(kNotAFilter, std::make_unique<Factory>([] { return new Stranger; }));
    Add(kUnlicensed, std::make_unique<Factory>(nullptr, CLASS_E_NOTLICENSED));
    Add(kNoServer, nullptr);
    // The page is not a filter, so it skips Add and stays out of the category. It only needs a
    // class object, through which the property frame can create it from the id that GetPages
    // returns.
    m_pageFactory = std::make_unique<Factory>([] { return new SamplePage; });
    DWORD cookie = 0;
    CoRegisterClassObject(kSamplePage, m_pageFactory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    m_cookies.push_back(cookie);
  }
  // The class objects are revoked while the factories still exist, since the members are destroyed
  // only after this body. Then the whole CLSID key of each class goes, which takes its category
  // entry with it.
  ~TestClasses() {
    for (DWORD c : m_cookies) CoRevokeClassObject(c);
    for (const CLSID& id : m_registered) RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + GuidText(id)).c_str());
  }
  TestClasses(const TestClasses&) = delete;
  TestClasses& operator=(const TestClasses&) = delete;

  static TestFilter* Sample() { return new TestFilter(kSample, L"Sample", true, true); }

 private:
  // Creating the deepest key also creates the missing keys above it, so this one call enters the
  // class and its category. A null factory stops after the registry part.
  void Add(REFCLSID id, std::unique_ptr<Factory> factory) {
    const std::string key = "CLSID\\" + GuidText(id) + "\\Implemented Categories\\" + GuidText(CATID_PixipFilters);
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) ==
        ERROR_SUCCESS)
      RegCloseKey(k);
    // Noted before the check for a factory, so the key of the class without a server is removed in
    // the destructor as well.
    m_registered.push_back(id);
    if (!factory) return;
    DWORD cookie = 0;
    CoRegisterClassObject(id, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    m_cookies.push_back(cookie);
    // Moving the unique_ptr does not move the Factory itself, so the pointer COM was given stays
    // valid.
    m_factories.push_back(std::move(factory));
  }

  std::vector<std::unique_ptr<Factory>> m_factories;
  std::unique_ptr<Factory> m_pageFactory;
  std::vector<DWORD> m_cookies;
  std::vector<CLSID> m_registered;
};

// A chain that passes every call to the component's chain object, with
// faults on request: an entry that cannot be read, an add that fails.
class FaultyChain final : public IPixipFilterList {
 public:
  // Holds its own reference on the wrapped chain until the wrapper's last Release.
  explicit FaultyChain(IPixipFilterList* inner) : m_inner(inner) { m_inner->AddRef(); }
  ~FaultyChain() { m_inner->Release(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch) && !IsEqualIID(iid, IID_IPixipFilterList))
      return E_NOINTERFACE;
    *out = static_cast<IPixipFilterList*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++m_refs); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long n = --m_refs;
    if (n == 0) delete this;
    return ULONG(n);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override { return m_inner->GetTypeInfoCount(n); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override {
    return m_inner->GetTypeInfo(i, l, t);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l, DISPID* d) override {
    return m_inner->GetIDsOfNames(r, n, c, l, d);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID d, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v, EXCEPINFO* e,
                                   UINT* a) override {
    return m_inner->Invoke(d, r, l, f, p, v, e, a);
  }
  HRESULT STDMETHODCALLTYPE GetCount(LONG* n) override { return m_inner->GetCount(n); }
  HRESULT STDMETHODCALLTYPE Insert(LONG at, IUnknown* f) override {
    // Every call counts, refused ones included. With failInsert at 2 the first add reaches the
    // inner chain, the second fails and a third would pass again. The count is at least 1 here, so
    // the default 0 refuses nothing.
    if (++inserts == failInsert) return E_OUTOFMEMORY;
    return m_inner->Insert(at, f);
  }
  HRESULT STDMETHODCALLTYPE Item(LONG at, VARIANT* v) override {
    // Positions start at 1, so the default 0 matches no valid entry. The variant is initialised
    // before the failure is returned, which leaves the caller an empty one that can be cleared.
    // GetItem is passed through even for this position.
    if (at == failItemAt) {
      VariantInit(v);
      return E_INVALIDARG;
    }
    return m_inner->Item(at, v);
  }
  HRESULT STDMETHODCALLTYPE Remove(LONG at) override { return m_inner->Remove(at); }
  HRESULT STDMETHODCALLTYPE RemoveAll() override { return m_inner->RemoveAll(); }
  HRESULT STDMETHODCALLTYPE GetItem(LONG at, IUnknown** f) override { return m_inner->GetItem(at, f); }
  HRESULT STDMETHODCALLTYPE LoadSettings(LPCSTR t) override { return m_inner->LoadSettings(t); }
  HRESULT STDMETHODCALLTYPE SaveSettings(LPSTR* t) override { return m_inner->SaveSettings(t); }
  HRESULT STDMETHODCALLTYPE ShowDialog(HWND w) override { return m_inner->ShowDialog(w); }
  HRESULT STDMETHODCALLTYPE ProcessPage(PixipPage* p) override { return m_inner->ProcessPage(p); }

  LONG failItemAt = 0;  // this position cannot be read
  int failInsert = 0;   // this add (counted from 1) fails
  int inserts = 0;

 private:
  std::atomic<long> m_refs{1};
  IPixipFilterList* m_inner;
};

// Dialog windows of a thread other than skip, visible.
HWND WaitDialog(DWORD thread, HWND skip = nullptr) {
  // Looks again every 10 milliseconds and gives up with null after 10 seconds, so a dialog that
  // never appears fails the test and does not hang it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct Find {
    HWND skip;
    HWND found;
  } f{skip, nullptr};
  while (std::chrono::steady_clock::now() < end) {
    // The callback has to be a plain function pointer, so it captures nothing and reaches f
    // through the LPARAM.
    EnumThreadWindows(
        thread,
        [](HWND w, LPARAM p) -> BOOL {
          auto* f = reinterpret_cast<Find*>(p);
          char cls[16] = {};
          GetClassNameA(w, cls, sizeof cls);
          // "#32770" is the window class of standard dialogs. TRUE goes on to the next window,
          // FALSE ends the search at the first match. The skip window lets a caller wait for a
          // property sheet on a thread that already shows the chain dialog.
          if (std::string(cls) != "#32770" || !IsWindowVisible(w) || w == f->skip) return TRUE;
          f->found = w;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&f));
    if (f.found) return f.found;
    Sleep(10);
  }
  return nullptr;
}

// SendMessage waits for the thread that owns the list, so the helper thread reads the entries in
// the order shown. A missing list gives a count of zero and an empty result.
std::vector<std::string> Items(HWND dialog, int id) {
  HWND list = GetDlgItem(dialog, id);
  std::vector<std::string> items;
  const int n = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char t[256] = {};
    SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(t));
    items.push_back(t);
  }
  return items;
}

// Selects exactly the named entries of a list, as a person clicking them
// would, and tells the dialog.
void Select(HWND dialog, int id, const std::vector<std::string>& names) {
  HWND list = GetDlgItem(dialog, id);
  // Index -1 addresses every entry of a multiple-selection list, so the selection starts out
  // empty.
  SendMessageA(list, LB_SETSEL, FALSE, -1);
  for (const std::string& name : names) {
    // Searches the whole list for the complete text, so "Inversion 1" would not match an
    // "Inversion 10".
    const LRESULT at = SendMessageA(list, LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(name.c_str()));
    EXPECT_NE(at, LB_ERR) << name;
    SendMessageA(list, LB_SETSEL, TRUE, at);
  }
  // LB_SETSEL does not notify the parent, so the dialog would not learn of the new selection and
  // its buttons would keep their old state.
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// The notification code of a button click is 0, so the bare id is the full WPARAM. The call
// returns only when the dialog has handled the click, and it is delivered even if the button is
// disabled.
void Click(HWND dialog, int id) {
  SendMessageA(dialog, WM_COMMAND, id, reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Sends the notification the up-down control would send, with a delta of the caller's choice:
// negative for up, positive for down. ClickArrow takes the longer way through the control itself.
void Step(HWND dialog, int delta) {
  NMUPDOWN n{};
  n.hdr.hwndFrom = GetDlgItem(dialog, ipdlgid::kMove);
  n.hdr.idFrom = ipdlgid::kMove;
  n.hdr.code = UDN_DELTAPOS;
  n.iDelta = delta;
  SendMessageA(dialog, WM_NOTIFY, ipdlgid::kMove, reinterpret_cast<LPARAM>(&n));
}

// A click on the up-down control's upper or lower arrow.
void ClickArrow(HWND dialog, bool up) {
  HWND arrows = GetDlgItem(dialog, ipdlgid::kMove);
  RECT r{};
  GetClientRect(arrows, &r);
  // Aims at the middle of one half: in a control 40 pixels high the upper arrow is hit at 10 and
  // the lower at 30.
  const LPARAM at = MAKELPARAM(r.right / 2, up ? r.bottom / 4 : r.bottom * 3 / 4);
  SendMessageA(arrows, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageA(arrows, WM_LBUTTONUP, 0, at);
}

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// Works on its own copy. The tests use it for the list of available filters, whose order they do
// not rely on.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// What the chain holds: the filters' classes and settings, in order.
std::string ChainText(IPixipFilterList* chain) {
  LPSTR text = nullptr;
  EXPECT_EQ(chain->SaveSettings(&text), S_OK);
  std::string s = text ? text : "";
  CoTaskMemFree(text);
  return s;
}

// The pointers come back without references. They are good for comparing identity, and may be used
// only while the chain itself still holds the objects. Entries that cannot be read are skipped, so
// the size may be below GetCount.
std::vector<IUnknown*> ChainObjects(IPixipFilterList* chain) {
  std::vector<IUnknown*> objects;
  LONG n = 0;
  chain->GetCount(&n);
  for (LONG i = 1; i <= n; ++i) {
    IUnknown* o = nullptr;
    if (SUCCEEDED(chain->GetItem(i, &o)) && o) {
      objects.push_back(o);
      o->Release();
    }
  }
  return objects;
}

// Class ids of component filters as they appear in the settings text, where each filter has one
// line of class, equals sign and its settings.
const std::string kInvert = "{EDC4FC98-A64B-4B37-B84C-A43AC19185FC}";
const std::string kPatch = "{CDB28ED4-98B4-40EA-BBED-D711EAA7B5B7}";
const std::string kBar = "{603804C6-0181-11D2-84A3-006097933B36}";

class ChainDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM has to be up before the chain object is created, and the apartment made here is also the
    // one the test's own classes are registered in.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    InstallDialogSystem();
    driver = std::make_unique<TestDriver>();
    // Prompts are recorded and answered with OK, so no message box waits for a person. The handler
    // refers to this fixture, which is why TearDown replaces it.
    SDKSetPromptHandler([this](const SDKPromptRequest& r) {
      boxes.push_back(r.caption + ": " + r.text);
      return SDK_ANSWER_OK;
    });
    ASSERT_EQ(CoCreateInstance(CLSID_PixipFilterList, nullptr, CLSCTX_INPROC_SERVER, IID_IPixipFilterList,
                               reinterpret_cast<void**>(&chain)),
              S_OK)
        << "the image-processing component is registered by scripts/setup";
  }
  void TearDown() override {
    // The chain must go before CoUninitialize. It is null if SetUp stopped early.
    if (chain) chain->Release();
    SDKSetPromptHandler({});
    driver.reset();
    CoUninitialize();
  }

  // Shows the chain dialog for list through the framework while person()
  // acts on it from a helper thread.
  int32_t Run(IPixipFilterList* list, int32_t mode, const std::function<void(HWND)>& person) {
    // Taken here and not in the helper, because the dialog will belong to this thread and
    // WaitDialog searches by thread.
    const DWORD self = GetCurrentThreadId();
    bool found = false;
    // PixipDialog blocks this thread until the dialog closes, so whatever acts on the dialog has
    // to run on a second one.
    std::thread helper([&] {
      HWND dialog = WaitDialog(self);
      if (!dialog) return;
      found = true;
      person(dialog);
      // Closes a dialog that person() left open. If person() has already posted its own closing
      // message, that one is first in the queue and decides the answer. Posting lets the helper
      // finish without waiting for the dialog to end.
      if (IsWindow(dialog)) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    const int32_t answer = driver->PixipDialog(list, nullptr, mode);
    // Only after the join may found and the variables filled by person() be read on this thread.
    helper.join();
    EXPECT_TRUE(found) << "no chain dialog";
    return answer;
  }

  std::unique_ptr<TestDriver> driver;
  IPixipFilterList* chain = nullptr;
  std::vector<std::string> boxes;
};

// The component's filters and the chain as the user first sees them (and,
// on a display, the picture of the dialog).
TEST_F(ChainDialog, ShowsTheComponentsFiltersAndTheChainWithNumberedNames) {
  ASSERT_EQ(chain->LoadSettings((kInvert + "=a\n" + kPatch + "=\n" + kInvert + "=b\n").c_str()), S_OK);
  const std::string before = ChainText(chain);
  std::vector<std::string> from, to;
  // These start as true so that the expected false can only come from the dialog.
  bool add = true, remove = true, properties = true;
  const int32_t answer = Run(chain, 0, [&](HWND dialog) {
    from = Items(dialog, ipdlgid::kFrom);
    to = Items(dialog, ipdlgid::kTo);
    add = Enabled(dialog, ipdlgid::kAdd);
    remove = Enabled(dialog, ipdlgid::kRemove);
    properties = Enabled(dialog, ipdlgid::kProperties);
    // The picture is taken only when the variable names a folder, and after all values have been
    // read, so the selections made for it do not affect the checks.
    if (const char* dir = std::getenv("VZ_SCREENS_DIR")) {
      Select(dialog, ipdlgid::kFrom, {"Inversion"});
      Select(dialog, ipdlgid::kTo, {"Patch-code reader 1"});
      WriteShot(dialog, std::string(dir) + "\\pixipdialog.bmp");
    }
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(answer, PIX_ERR_CANCEL);
  EXPECT_EQ(Sorted(from), (std::vector<std::string>{"Bar-code reader", "Inversion", "Patch-code reader"}));
  EXPECT_EQ(to, (std::vector<std::string>{"Inversion 1", "Patch-code reader 1", "Inversion 2"}));
  EXPECT_FALSE(add) << "nothing selected";
  EXPECT_FALSE(remove);
  EXPECT_FALSE(properties);
  EXPECT_EQ(ChainText(chain), before);
  EXPECT_TRUE(boxes.empty());
}

// Modes keep reader classes out; classes that cannot be made, give no name
// or are no filter are left out; a thread without COM still fills the list.
TEST_F(ChainDialog, ListsTheCategorysFiltersPerModeAndLeavesOutWhatCannotServe) {
  // As a local of the test body it is destroyed before TearDown ends COM, which revoking the class
  // objects requires.
  TestClasses classes;
  struct Row {
    int32_t mode;
    std::vector<std::string> from;
  } rows[] = {
      {0, {"Bar-code reader", "Cloneless", "Enhanced reader", "Inversion", "Patch-code reader", "Sample"}},
      {1, {"Cloneless", "Inversion", "Sample"}},
      {2, {"Bar-code reader", "Cloneless", "Inversion", "Patch-code reader", "Sample"}},
      {7, {"Bar-code reader", "Cloneless", "Enhanced reader", "Inversion", "Patch-code reader", "Sample"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    std::vector<std::string> from;
    // The callback only reads the list; Run then closes the dialog with Cancel. Mode 1 leaves out
    // all three readers, mode 2 only the enhanced one, and modes 0 and 7 list everything that can
    // serve.
    EXPECT_EQ(Run(chain, r.mode, [&](HWND dialog) { from = Items(dialog, ipdlgid::kFrom); }), PIX_ERR_CANCEL);
    EXPECT_EQ(Sorted(from), r.from);
  }
  // The dialog brings COM to a thread that has none.
  std::vector<std::string> from;
  // A new thread has not initialised COM. The helper inside it searches for the dialog by the id
  // of this bare thread, not by that of the test's main thread.
  std::thread bare([&] {
    const DWORD self = GetCurrentThreadId();
    std::thread helper([&] {
      if (HWND dialog = WaitDialog(self)) {
        from = Items(dialog, ipdlgid::kFrom);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      }
    });
    EXPECT_EQ(driver->PixipDialog(chain, nullptr, 0), PIX_ERR_CANCEL);
    helper.join();
  });
  bare.join();
  // The test's classes belong to this thread's apartment; the component's
  // must be there.
  const std::vector<std::string> component{"Bar-code reader", "Inversion", "Patch-code reader"};
  from = Sorted(from);
  // std::includes needs both ranges sorted, and the literal list already is. Further entries are
  // allowed, so the result does not hinge on whether the test's own classes can be reached from
  // that thread.
  EXPECT_TRUE(std::includes(from.begin(), from.end(), component.begin(), component.end()))
      << testing::PrintToString(from);
  EXPECT_EQ(g_liveFilters.load(), 0) << "every object of the lists is released";
}

// Add, remove with the button and the Delete key, move up and down, then OK
// writes the chain in the order shown; Cancel after the same leaves it.
TEST_F(ChainDialog, EditsReachTheChainAtOkOnlyAndCancelLeavesIt) {
  TestClasses classes;
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    ASSERT_EQ(chain->LoadSettings((kInvert + "=kept\n" + kPatch + "=p\n").c_str()), S_OK);
    const std::string before = ChainText(chain);
    // Kept as bare pointers to compare with later. In the Cancel pass they show that the entries
    // were left in place and not rebuilt from the same settings.
    const std::vector<IUnknown*> objectsBefore = ChainObjects(chain);
    std::vector<std::string> afterAdd, afterRemove, afterUp, afterDown;
    bool addEnabled = false;
    const int32_t answer = Run(chain, 0, [&](HWND dialog) {
      // Added one at a time, so each lands at the end in turn: Inversion 2, Sample 1, Inversion 3
      // after the chain's two loaded entries.
      for (const char* name : {"Inversion", "Sample", "Inversion"}) {
        Select(dialog, ipdlgid::kFrom, {name});
        addEnabled = Enabled(dialog, ipdlgid::kAdd);
        Click(dialog, ipdlgid::kAdd);
      }
      // Two selected filters at once, in the list's order.
      Select(dialog, ipdlgid::kFrom, {"Sample", "Inversion"});
      Click(dialog, ipdlgid::kAdd);
      afterAdd = Items(dialog, ipdlgid::kTo);
      // The last two come from one Add and follow the order of the available list, which is not
      // fixed, so they are sorted before comparing. The size check keeps the begin() + 5 iterator
      // inside the vector: 2 loaded, 3 single and 2 joint adds make 7.
      if (afterAdd.size() == 7) std::sort(afterAdd.begin() + 5, afterAdd.end());
      // The Delete key in the chain list, then the button.
      Select(dialog, ipdlgid::kTo, {"Inversion 2", "Inversion 4"});
      // Goes to the list window itself and not to the dialog, as the key would with the focus in
      // the list.
      SendMessageA(GetDlgItem(dialog, ipdlgid::kTo), WM_KEYDOWN, VK_DELETE, 0);
      Select(dialog, ipdlgid::kTo, {"Sample 2"});
      Click(dialog, ipdlgid::kRemove);
      afterRemove = Items(dialog, ipdlgid::kTo);
      // Two entries apart close up one place nearer the top, then the
      // patch-code reader goes to the bottom.
      Select(dialog, ipdlgid::kTo, {"Patch-code reader 1", "Inversion 3"});
      // The selected entries stand at places 2 and 4 of four and end at places 1 and 2. The two
      // that were not selected keep their order below them.
      ClickArrow(dialog, true);
      afterUp = Items(dialog, ipdlgid::kTo);
      Select(dialog, ipdlgid::kTo, {"Patch-code reader 1"});
      // One click and two steps take the reader from place 1 to place 4. The entry is selected
      // only once, so this also needs the selection to travel with it.
      ClickArrow(dialog, false);
      Step(dialog, 1);
      Step(dialog, 1);
      afterDown = Items(dialog, ipdlgid::kTo);
      PostMessageA(dialog, WM_COMMAND, ok ? IDOK : IDCANCEL, 0);
    });
    EXPECT_TRUE(addEnabled);
    // Names count per dialog: the chain's two entries, then the adds.
    EXPECT_EQ(afterAdd, (std::vector<std::string>{"Inversion 1", "Patch-code reader 1", "Inversion 2", "Sample 1",
                                                  "Inversion 3", "Inversion 4", "Sample 2"}));
    EXPECT_EQ(afterRemove, (std::vector<std::string>{"Inversion 1", "Patch-code reader 1", "Sample 1", "Inversion 3"}));
    EXPECT_EQ(afterUp, (std::vector<std::string>{"Patch-code reader 1", "Inversion 3", "Inversion 1", "Sample 1"}));
    EXPECT_EQ(afterDown, (std::vector<std::string>{"Inversion 3", "Inversion 1", "Sample 1", "Patch-code reader 1"}));
    if (ok) {
      EXPECT_EQ(answer, 0);
      // The chain's own entries keep their settings; added ones start
      // empty.
      EXPECT_EQ(ChainText(chain), kInvert + "=\n" + kInvert + "=kept\n" + GuidText(kSample) + "=\n" + kPatch + "=p\n");
      EXPECT_EQ(ChainObjects(chain).size(), 4u);
      // Sample 1 is the only test filter left in the chain, as Sample 2 was removed. A higher
      // count would mean that the dialog had not let go of a listed or removed object.
      EXPECT_EQ(g_liveFilters.load(), 1) << "only the sample in the chain lives on";
    } else {
      EXPECT_EQ(answer, PIX_ERR_CANCEL);
      EXPECT_EQ(ChainText(chain), before);
      EXPECT_EQ(ChainObjects(chain), objectsBefore) << "the very same objects stay";
      EXPECT_EQ(g_liveFilters.load(), 0);
    }
  }
  EXPECT_TRUE(boxes.empty());
}

// The properties button serves one selected entry that names pages; the
// pages change the dialog's copy, which OK writes and Cancel drops.
TEST_F(ChainDialog, PropertiesConfigureTheSelectedStage) {
  TestClasses classes;
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    IPixipFilter* sample = TestClasses::Sample();
    sample->SetSettings("old");
    IPixipFilter* cloneless = new TestFilter(kCloneless, L"Cloneless", false, false);
    ASSERT_EQ(chain->RemoveAll(), S_OK);
    ASSERT_EQ(chain->Insert(1, sample), S_OK);
    ASSERT_EQ(chain->Insert(2, cloneless), S_OK);
    // The same object stands at places 1 and 3. The list numbers it as two entries, and the later
    // checks show that editing the second leaves the settings at the first place as they were.
    ASSERT_EQ(chain->Insert(3, sample), S_OK);
    // Each flag starts at the opposite of what is expected, so a step that does not run cannot
    // pass.
    bool forSample = false, forCloneless = true, forTwo = true, sheetShown = false;
    std::vector<std::string> to;
    std::vector<std::string> afterCloneless;
    const int32_t answer = Run(chain, 0, [&](HWND dialog) {
      to = Items(dialog, ipdlgid::kTo);
      // An available filter that cannot copy itself adds nothing.
      Select(dialog, ipdlgid::kFrom, {"Cloneless"});
      Click(dialog, ipdlgid::kAdd);
      afterCloneless = Items(dialog, ipdlgid::kTo);
      Select(dialog, ipdlgid::kTo, {"Cloneless 1"});
      forCloneless = Enabled(dialog, ipdlgid::kProperties);
      Select(dialog, ipdlgid::kTo, {"Sample 1", "Sample 2"});
      forTwo = Enabled(dialog, ipdlgid::kProperties);
      Select(dialog, ipdlgid::kTo, {"Sample 2"});
      forSample = Enabled(dialog, ipdlgid::kProperties);
      // The property frame runs modally on the dialog's thread.
      const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
      // The click on the properties button returns only when the property sheet has closed, so
      // another thread has to fill in and close that sheet.
      std::thread person([&] {
        // The chain dialog stays visible on the same thread and has the same window class, so it
        // must be skipped for the sheet to be found.
        HWND sheet = WaitDialog(thread, dialog);
        if (!sheet) return;
        const HWND page = PropSheet_GetCurrentPageHwnd(sheet);
        HWND edit = page ? GetDlgItem(page, SamplePage::kEditId) : nullptr;
        if (!edit) edit = FindWindowExA(page, nullptr, "EDIT", nullptr);
        sheetShown = edit != nullptr;
        if (edit) SetWindowTextA(edit, "new");
        // OK closes the frame, which deactivates the page; the page's Deactivate then writes "new"
        // into the filter it was given.
        PropSheet_PressButton(sheet, PSBTN_OK);
      });
      Click(dialog, ipdlgid::kProperties);
      // The sheet thread must be finished before the chain dialog is told to close, and it uses
      // variables of this callback by reference.
      person.join();
      PostMessageA(dialog, WM_COMMAND, ok ? IDOK : IDCANCEL, 0);
    });
    EXPECT_EQ(to, (std::vector<std::string>{"Sample 1", "Cloneless 1", "Sample 2"}));
    EXPECT_EQ(afterCloneless, to);
    EXPECT_FALSE(forCloneless) << "an entry shown as the chain's own object offers no pages";
    EXPECT_FALSE(forTwo);
    EXPECT_TRUE(forSample);
    EXPECT_TRUE(sheetShown);
    const std::vector<IUnknown*> objects = ChainObjects(chain);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[1], static_cast<IUnknown*>(cloneless)) << "kept as it was";
    // Casts in two steps, back along the base that TestFilter::QueryInterface gives out for
    // IUnknown. It is valid only for objects that really are TestFilter, which holds for all three
    // entries of this chain.
    auto settings = [](IUnknown* o) { return static_cast<TestFilter*>(static_cast<IPixipFilter*>(o))->settings; };
    EXPECT_EQ(settings(objects[0]), "old");
    EXPECT_EQ(settings(objects[2]), ok ? "new" : "old");
    EXPECT_EQ(answer, ok ? 0 : PIX_ERR_CANCEL);
    // Gives back the test's own references; the chain keeps the objects it holds until the next
    // RemoveAll.
    sample->Release();
    cloneless->Release();
  }
  // Empties the chain before counting, since its entries would still be alive and the count could
  // not be zero.
  ASSERT_EQ(chain->RemoveAll(), S_OK);
  EXPECT_EQ(g_liveFilters.load(), 0);
}

// A chain that cannot be read whole, or that refuses an add while the new
// chain is written, keeps the chain it had; the user is told, and the
// dialog ends as cancelled.
TEST_F(ChainDialog, ChainFaultsKeepTheOldChainAndAreShown) {
  struct Row {
    const char* name;
    LONG failItemAt;
    int failInsert;
    std::vector<std::string> shown;
  } rows[] = {
      {"unreadable second entry", 2, 0, {"Inversion 1"}},
      {"second add refused", 0, 2, {"Inversion 1", "Patch-code reader 1", "Bar-code reader 1"}},
      {"first add refused", 0, 1, {"Inversion 1", "Patch-code reader 1", "Bar-code reader 1"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The box count is checked per row, so messages from the row before must not remain.
    boxes.clear();
    ASSERT_EQ(chain->LoadSettings((kInvert + "=i\n" + kPatch + "=p\n" + kBar + "=b\n").c_str()), S_OK);
    const std::string before = ChainText(chain);
    // Starts with one reference owned by the test, and its faults are set before the dialog first
    // reads the chain. The wrapper forwards to the fixture's chain, so the result can be checked
    // there directly.
    auto* faulty = new FaultyChain(chain);
    faulty->failItemAt = r.failItemAt;
    faulty->failInsert = r.failInsert;
    std::vector<std::string> shown;
    const int32_t answer = Run(faulty, 0, [&](HWND dialog) {
      shown = Items(dialog, ipdlgid::kTo);
      // Picks the last entry shown. In the unreadable row that is the single entry before the
      // fault, so the step has nowhere to move it; in the other two rows it changes the order.
      Select(dialog, ipdlgid::kTo, {shown.back()});
      Step(dialog, -1);  // a change the chain should have taken
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
    // Releases the test's reference on the wrapper. The fixture keeps its own on the chain inside,
    // which is compared next.
    faulty->Release();
    EXPECT_EQ(shown, r.shown);
    // The person pressed OK, yet the answer is that of a cancelled dialog, so the caller can tell
    // that nothing was taken over.
    EXPECT_EQ(answer, PIX_ERR_CANCEL);
    // In the row where the second add is refused, the first has already passed through to this
    // chain, so equal text means that the old content came back.
    EXPECT_EQ(ChainText(chain), before);
    EXPECT_EQ(boxes.size(), 1u) << "the failure is shown once";
  }
}

}  // namespace
