/*
 * Runs the dialog in which a chain of image filters is edited, and writes the chain back on OK.
 * WM_INITDIALOG fills one list with an object per registered filter and the other with copies of
 * the chain's entries; adding, removing and moving then change the lists alone. SaveChain replaces
 * the chain, or puts the old one back when that fails. Each list item's data carries a reference
 * to its filter, released when the item is removed or at WM_DESTROY. An SDKErrorC thrown while a
 * message is handled ends the dialog as cancelled.
 */
#include "dialogs/ipdialog.h"

#include <comcat.h>
#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include <olectl.h>
#include <vector>

#include "dialogs/custctrl.h"
#include "isis/sdkisis.h"
#include "sdklib/sdkdrvr.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;  // the driver library, holder of the template

namespace {

// The three reader classes that callers may keep out of the list: the
// standard bar-code reader, the enhanced one and the patch-code reader.
constexpr CLSID kEnhancedBarcodeReader = {0x409C38BB, 0x4267, 0x435F, {0x9C, 0x58, 0x65, 0xAC, 0xFA, 0xDC, 0xA5, 0x5D}};

// Asked for the filters on offer, not for the chain: a reader already in the chain is listed
// whatever the mode.
bool HiddenInMode(REFCLSID clsid, int32_t mode) {
  if (mode == ipdlgmode::kNoReaders)
    return IsEqualCLSID(clsid, CLSID_BarcodeReader) || IsEqualCLSID(clsid, kEnhancedBarcodeReader) ||
           IsEqualCLSID(clsid, CLSID_PatchcodeReader);
  if (mode == ipdlgmode::kNoEnhanced) return IsEqualCLSID(clsid, kEnhancedBarcodeReader);
  return false;
}

// A COM interface released when the holder goes.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (m_p) m_p->Release();
  }
  // Two holders of one pointer would release the same reference twice, so copying is ruled out.
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  // Hands a COM call the place to write its result. What is held is not released first, so the
  // holder must be empty.
  T** Out() { return &m_p; }
  void** OutVoid() { return reinterpret_cast<void**>(&m_p); }
  T* operator->() const { return m_p; }
  T* Get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // Gives the reference to the caller, who must release it or pass it on; the destructor then
  // finds null.
  T* Detach() {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }

 private:
  T* m_p = nullptr;
};

// The filter's display name in the ANSI code page; empty when it gives none.
std::string DisplayName(IPixipFilter* filter) {
  LPCWSTR name = nullptr;
  if (FAILED(filter->GetDisplayName(&name)) || !name) return {};
  // The length asked for includes the closing zero: "Crop" gives 5, and 1 means an empty name. The
  // last resize drops that zero again.
  const int n = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string text(std::size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, name, -1, text.data(), n, nullptr, nullptr);
  text.resize(std::size_t(n - 1));
  return text;
}

// The pointer is borrowed: no reference is added, so it may be used as long as the item keeps its
// own. Null stands for a bad index as well as for an item without an object.
IUnknown* ItemObject(HWND list, int index) {
  const LRESULT data = SendMessageA(list, LB_GETITEMDATA, WPARAM(index), 0);
  return data == LB_ERR ? nullptr : reinterpret_cast<IUnknown*>(data);
}

// Works on multiple-selection lists; a single-selection one answers LB_ERR and gives an empty
// result. The indexes come in ascending order.
std::vector<int> SelectedIndexes(HWND list) {
  const LRESULT n = SendMessageA(list, LB_GETSELCOUNT, 0, 0);
  if (n == LB_ERR || n <= 0) return {};
  std::vector<int> items(static_cast<std::size_t>(n));
  const LRESULT got = SendMessageA(list, LB_GETSELITEMS, WPARAM(n), reinterpret_cast<LPARAM>(items.data()));
  items.resize(got == LB_ERR ? 0 : static_cast<std::size_t>(got));
  return items;
}

std::string ItemText(HWND list, int index) {
  const LRESULT n = SendMessageA(list, LB_GETTEXTLEN, WPARAM(index), 0);
  if (n == LB_ERR || n < 0) return {};
  std::string text(std::size_t(n) + 1, '\0');
  SendMessageA(list, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text.data()));
  // LB_GETTEXTLEN may answer more than the real length, so the text is cut at its first zero.
  text.resize(std::strlen(text.c_str()));
  return text;
}

// A negative position goes through LB_ADDSTRING, which follows the list's sort style; others
// insert at exactly that place. The item takes over the caller's reference only when the result is
// 0 or more; after -1 the caller still holds it.
int AddItem(HWND list, int at, const std::string& text, IUnknown* object) {
  const LRESULT index = at < 0
                            ? SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()))
                            : SendMessageA(list, LB_INSERTSTRING, WPARAM(at), reinterpret_cast<LPARAM>(text.c_str()));
  if (index == LB_ERR || index == LB_ERRSPACE) return -1;
  SendMessageA(list, LB_SETITEMDATA, WPARAM(index), reinterpret_cast<LPARAM>(object));
  return static_cast<int>(index);
}

void ThrowOnFailure(HRESULT hr) {
  if (FAILED(hr)) SDKThrow(static_cast<int32_t>(hr));
}

// COM for the dialog's thread, whatever the caller did: initialised here
// when needed and uninitialised again; a thread already in another
// apartment keeps it.
class ComScope {
 public:
  ComScope() : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    // S_FALSE, the answer on a thread that already had COM in this mode, is a success and needs
    // its own CoUninitialize. A refused change of apartment took no count, so nothing may be
    // undone.
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT m_hr;
};

}  // namespace

SDKIPDialogC::SDKIPDialogC(SDKDriverBaseC* driver, IPixipFilterList* filterList, HWND parent, int32_t mode)
    : m_pDriver(driver), m_pFilterList(filterList), m_hParent(parent), m_nMode(mode) {
  m_mapNameCounts.Clear();
}

SDKIPDialogC::~SDKIPDialogC() {
  FreePages();
  m_mapNameCounts.Clear();
}

int32_t SDKIPDialogC::ShowDialog() {
  if (!m_pFilterList) return PIX_ERR_CANCEL;
  // Must outlive the dialog: the list items are released at WM_DESTROY, while COM is still needed.
  ComScope com;
  m_cauuid = {};
  const INT_PTR result = DialogBoxParamA(reinterpret_cast<HMODULE>(&__ImageBase), "PIXIPDIALOG", m_hParent,
                                         IPDialogProc, reinterpret_cast<LPARAM>(this));
  FreePages();
  // The -1 of a dialog that could not be created also counts as cancelled.
  return result == 0 ? 0 : PIX_ERR_CANCEL;
}

// The object of each dialog lives in the window's user data, so two chain
// dialogs on two threads never answer for each other.
INT_PTR CALLBACK SDKIPDialogC::IPDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The object arrives with WM_INITDIALOG. Messages sent before it, such as WM_SETFONT, find no
  // object and get FALSE, the answer for a message not handled.
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    reinterpret_cast<SDKIPDialogC*>(lParam)->m_hDlg = dialog;
  }
  auto* self = reinterpret_cast<SDKIPDialogC*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (!self) return FALSE;
  try {
    return self->OnMessage(message, wParam, lParam);
  } catch (const SDKErrorC& e) {
    SDKShowError(self->m_pDriver, e.code);
    EndDialog(dialog, PIX_ERR_CANCEL);
    return TRUE;
  }
}

INT_PTR SDKIPDialogC::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      m_mapNameCounts.Clear();
      // The caption and the texts of the template, translated.
      char text[256] = {};
      GetWindowTextA(m_hDlg, text, sizeof text);
      SetWindowTextA(m_hDlg, LocalizeText(text).c_str());
      EnumChildWindows(
          m_hDlg,
          [](HWND child, LPARAM) -> BOOL {
            char t[256] = {};
            if (GetWindowTextA(child, t, sizeof t) > 0) SetWindowTextA(child, LocalizeText(t).c_str());
            return TRUE;
          },
          0);
      // Far bounds, the larger first, so that the up arrow steps by -1
      // (nearer the top) and the control never runs into a bound.
      SendDlgItemMessageA(m_hDlg, ipdlgid::kMove, UDM_SETRANGE32, 1000000, -1000000);
      FillFilterList();
      FillChainList();
      // Comes after both lists are filled, since the button states are read from their selections.
      UpdateButtons();
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && header->idFrom == ipdlgid::kMove && header->code == UDN_DELTAPOS) {
        MoveSelectedFilters(reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta);
        // A dialog answers a notification through DWLP_MSGRESULT; 0 lets the arrow control take
        // its step.
        SetWindowLongPtrA(m_hDlg, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      return FALSE;
    }
    case WM_VKEYTOITEM:
      if (reinterpret_cast<HWND>(lParam) == List(ipdlgid::kTo) && LOWORD(wParam) == VK_DELETE) {
        RemoveSelectedFilters();
        return 0;
      }
      // Asks the list box for its default action on the key.
      return -1;
    case WM_COMMAND: return OnCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_DESTROY:
      // A parent gets WM_DESTROY before its children are destroyed, so the item data can still be
      // read here.
      ReleaseListItems(List(ipdlgid::kFrom));
      ReleaseListItems(List(ipdlgid::kTo));
      return 0;
    default: return FALSE;
  }
}

INT_PTR SDKIPDialogC::OnCommand(int id, int code) {
  if ((id == ipdlgid::kFrom || id == ipdlgid::kTo) && code == LBN_SELCHANGE) {
    UpdateButtons();
    return 0;
  }
  if (id == ipdlgid::kTo && code == LBN_DBLCLK) {
    if (m_cauuid.cElems != 0) ShowFilterProperties();
    return 0;
  }
  if (id == ipdlgid::kFrom && code == LBN_DBLCLK) {
    AddSelectedFilters();
    return 0;
  }
  switch (id) {
    case IDOK:
      // The chain is written first, so that a failure can still end the
      // dialog as cancelled with the old chain in place.
      SaveChain();
      EndDialog(m_hDlg, 0);
      return TRUE;
    case IDCANCEL: EndDialog(m_hDlg, PIX_ERR_CANCEL); return TRUE;
    case ipdlgid::kAdd: AddSelectedFilters(); return 0;
    case ipdlgid::kRemove: RemoveSelectedFilters(); return 0;
    case ipdlgid::kProperties: ShowFilterProperties(); return 0;
    default: return 0;
  }
}

// One object of every class registered in the filter category, in process.
void SDKIPDialogC::FillFilterList() {
  HWND from = List(ipdlgid::kFrom);
  ComRef<ICatInformation> categories;
  // Without the category manager the list on offer stays empty, and the dialog still opens on the
  // chain.
  if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                              IID_ICatInformation, categories.OutVoid())))
    return;
  CATID category = CATID_PixipFilters;
  ComRef<IEnumCLSID> classes;
  // The category is passed both as the one a class must implement and as one it may require, so
  // classes that require it are not left out.
  if (FAILED(categories->EnumClassesOfCategories(1, &category, 1, &category, classes.Out())) || !classes) return;
  CLSID clsid{};
  ULONG got = 0;
  while (classes->Next(1, &clsid, &got) == S_OK && got == 1) {
    ComRef<IPixipFilter> filter;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPixipFilter, filter.OutVoid());
    if (FAILED(hr) || !filter) {
      // A missing licence is passed over silently, other failures go to the debug output; either
      // way the next class is tried.
      if (hr != CLASS_E_NOTLICENSED) {
        char line[64];
        std::snprintf(line, sizeof line, "CoGetClassObject returns %lx.\n", static_cast<unsigned long>(hr));
        OutputDebugStringA(line);
      }
      continue;
    }
    const std::string name = DisplayName(filter.Get());
    if (name.empty() || HiddenInMode(clsid, m_nMode)) continue;
    // Detached only once the item is in; after a failed add the holder releases the object.
    if (AddItem(from, -1, name, filter.Get()) >= 0) filter.Detach();
  }
  m_bRelabel = false;
}

// A copy of each chain entry, under its numbered name. An entry that cannot
// be read ends the reading and keeps OK from writing a part of the chain
// back; one that cannot be copied is shown as itself.
void SDKIPDialogC::FillChainList() {
  HWND to = List(ipdlgid::kTo);
  LONG count = 0;
  m_hrChainRead = m_pFilterList->GetCount(&count);
  if (FAILED(m_hrChainRead)) return;
  // Positions in the filter list count from 1, here as in SaveChain.
  for (LONG at = 1; at <= count; ++at) {
    VARIANT entry;
    VariantInit(&entry);
    HRESULT hr = m_pFilterList->Item(at, &entry);
    if (SUCCEEDED(hr)) hr = VariantChangeType(&entry, &entry, 0, VT_UNKNOWN);
    ComRef<IPixipFilter> filter;
    if (SUCCEEDED(hr))
      hr = V_UNKNOWN(&entry) ? V_UNKNOWN(&entry)->QueryInterface(IID_IPixipFilter, filter.OutVoid()) : E_POINTER;
    // QueryInterface took a reference of its own, so the variant can be cleared before the filter
    // is used.
    VariantClear(&entry);
    const std::string name = SUCCEEDED(hr) ? DisplayName(filter.Get()) : std::string();
    if (SUCCEEDED(hr) && name.empty()) hr = E_FAIL;
    if (FAILED(hr)) {
      m_hrChainRead = hr;
      return;
    }
    ComRef<IPixipFilter> copy;
    const bool copied = SUCCEEDED(filter->Clone(copy.Out())) && copy;
    IPixipFilter* shown = copied ? copy.Detach() : filter.Detach();
    if (AddItem(to, -1, MakeUniqueName(name), shown) < 0) {
      shown->Release();
      continue;
    }
    // Marks an object that belongs to the chain itself. UpdateButtons asks it for no property
    // pages, since an edit there would reach the chain even after Cancel.
    if (!copied) m_originals.insert(shown);
  }
}

// The array comes from GetPages and is returned through CoTaskMemFree. Clearing the record makes
// repeated calls harmless, as ShowDialog and the destructor each make one.
void SDKIPDialogC::FreePages() {
  if (m_cauuid.pElems) CoTaskMemFree(m_cauuid.pElems);
  m_cauuid = {};
}

void SDKIPDialogC::UpdateButtons() {
  HWND from = List(ipdlgid::kFrom);
  HWND to = List(ipdlgid::kTo);
  EnableWindow(GetDlgItem(m_hDlg, ipdlgid::kAdd), SendMessageA(from, LB_GETSELCOUNT, 0, 0) > 0);
  EnableWindow(GetDlgItem(m_hDlg, ipdlgid::kRemove), SendMessageA(to, LB_GETSELCOUNT, 0, 0) > 0);
  bool pages = false;
  const std::vector<int> selected = SelectedIndexes(to);
  if (selected.size() == 1) {
    // Also sets the count to 0, so a filter without pages leaves the button disabled instead of
    // keeping the pages of the one selected before.
    FreePages();
    IUnknown* object = ItemObject(to, selected[0]);
    ComRef<ISpecifyPropertyPages> specify;
    if (object && !m_originals.count(object) &&
        SUCCEEDED(object->QueryInterface(IID_ISpecifyPropertyPages, specify.OutVoid())) && specify) {
      CAUUID got{};
      if (SUCCEEDED(specify->GetPages(&got))) {
        m_cauuid = got;
        // A count without pages is no page.
        if (!m_cauuid.pElems) m_cauuid.cElems = 0;
      }
    }
    pages = m_cauuid.cElems != 0;
  }
  EnableWindow(GetDlgItem(m_hDlg, ipdlgid::kProperties), pages);
}

void SDKIPDialogC::AddSelectedFilters() {
  HWND from = List(ipdlgid::kFrom);
  HWND to = List(ipdlgid::kTo);
  for (int index : SelectedIndexes(from)) {
    ComRef<IPixipFilter> filter;
    IUnknown* object = ItemObject(from, index);
    if (!object || FAILED(object->QueryInterface(IID_IPixipFilter, filter.OutVoid())) || !filter) continue;
    // The chain gets a clone, so one filter can be added twice with different settings while the
    // list on offer keeps its own object.
    ComRef<IPixipFilter> copy;
    if (FAILED(filter->Clone(copy.Out())) || !copy) continue;
    if (AddItem(to, -1, MakeUniqueName(ItemText(from, index)), copy.Get()) >= 0) copy.Detach();
  }
  UpdateButtons();
}

void SDKIPDialogC::RemoveSelectedFilters() {
  HWND to = List(ipdlgid::kTo);
  const LRESULT count = SendMessageA(to, LB_GETCOUNT, 0, 0);
  // Goes from the end down, so that a deletion does not shift the items still to be visited.
  for (LRESULT i = count - 1; i >= 0; --i) {
    if (SendMessageA(to, LB_GETSEL, WPARAM(i), 0) <= 0) continue;
    if (IUnknown* object = ItemObject(to, int(i))) {
      // The mark must go with the object: a later one at the same address would otherwise pass for
      // an original.
      m_originals.erase(object);
      object->Release();
    }
    SendMessageA(to, LB_DELETESTRING, WPARAM(i), 0);
  }
  SetFocus(to);
  UpdateButtons();
}

void SDKIPDialogC::ShowFilterProperties() {
  HWND to = List(ipdlgid::kTo);
  const std::vector<int> selected = SelectedIndexes(to);
  if (selected.size() != 1 || m_cauuid.cElems == 0) return;
  IUnknown* object = ItemObject(to, selected[0]);
  if (!object) return;
  const std::string text = ItemText(to, selected[0]);
  std::wstring caption(text.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, caption.data(), int(caption.size()));
  caption.resize(n > 0 ? std::size_t(n - 1) : 0);
  OCPFIPARAMS params{};
  params.cbStructSize = sizeof params;
  params.hWndOwner = m_hDlg;
  params.lpszCaption = caption.c_str();
  params.cObjects = 1;
  params.lplpUnk = &object;
  params.cPages = m_cauuid.cElems;
  params.lpPages = m_cauuid.pElems;
  params.lcid = 0;
  params.dispidInitialProperty = 0;
  OleCreatePropertyFrameIndirect(&params);
}

void SDKIPDialogC::MoveSelectedFilters(int delta) {
  HWND to = List(ipdlgid::kTo);
  const LRESULT count = SendMessageA(to, LB_GETCOUNT, 0, 0);
  if (count == LB_ERR || count <= 0) return;
  std::vector<bool> selected(static_cast<std::size_t>(count));
  for (LRESULT i = 0; i < count; ++i) selected[std::size_t(i)] = SendMessageA(to, LB_GETSEL, WPARAM(i), 0) > 0;
  // Steps must run in order, as each counts in the list left by the one before. With items 1 and 3
  // of A, B, C, D selected and a delta of -1, the steps are 1 to 0 and 3 to 1, which gives B, D,
  // A, C.
  for (const vz::dialogs::ChainMoveStep& step : vz::dialogs::PlanChainMove(selected, delta)) {
    // Object and text are read before the deletion, because both go with the item. The reference
    // is handed to the new item, not released.
    IUnknown* object = ItemObject(to, step.from);
    const std::string text = ItemText(to, step.from);
    SendMessageA(to, LB_DELETESTRING, WPARAM(step.from), 0);
    const int at = AddItem(to, step.to, text, object);
    // A new item comes in unselected; selecting it lets the next step of the arrow move the same
    // filters.
    if (at >= 0) SendMessageA(to, LB_SETSEL, TRUE, at);
  }
}

// The new chain is gathered first; the old one is put back when the filter
// list refuses any of it, and the failure is raised.
void SDKIPDialogC::SaveChain() {
  if (FAILED(m_hrChainRead)) ThrowOnFailure(m_hrChainRead);
  HWND to = List(ipdlgid::kTo);
  // Borrowed pointers: the items keep their references until WM_DESTROY, which comes after the
  // chain is written.
  std::vector<IUnknown*> chain;
  const LRESULT count = SendMessageA(to, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i)
    if (IUnknown* object = ItemObject(to, int(i))) chain.push_back(object);

  // The old entries, held while the list is rewritten.
  struct Held {
    std::vector<IUnknown*> objects;
    // Runs on a throw as well, so the references from GetItem are released on each way out.
    ~Held() {
      for (IUnknown* o : objects) o->Release();
    }
  } old;
  LONG oldCount = 0;
  ThrowOnFailure(m_pFilterList->GetCount(&oldCount));
  for (LONG at = 1; at <= oldCount; ++at) {
    IUnknown* entry = nullptr;
    // All old entries are read before anything is removed, so a failure here leaves the chain as
    // it was.
    ThrowOnFailure(m_pFilterList->GetItem(at, &entry));
    if (!entry) ThrowOnFailure(E_POINTER);
    old.objects.push_back(entry);
  }

  // Replaces the whole content and stops at the first call that fails, returning its code.
  auto write = [this](const std::vector<IUnknown*>& objects) {
    HRESULT hr = m_pFilterList->RemoveAll();
    for (std::size_t i = 0; SUCCEEDED(hr) && i < objects.size(); ++i)
      hr = m_pFilterList->Insert(LONG(i + 1), objects[i]);
    return hr;
  };
  const HRESULT hr = write(chain);
  if (FAILED(hr)) {
    write(old.objects);
    // Raises the failure of the new chain, not the outcome of putting the old one back.
    ThrowOnFailure(hr);
  }
}

void SDKIPDialogC::ReleaseListItems(HWND list) {
  const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = count - 1; i >= 0; --i) {
    if (IUnknown* object = ItemObject(list, int(i))) {
      m_originals.erase(object);
      object->Release();
    }
    // With the data at 0, ItemObject answers null for an item already released.
    SendMessageA(list, LB_SETITEMDATA, WPARAM(i), 0);
  }
}

// Two entries named "Crop" become "Crop 1" and "Crop 2". Removing an entry does not free its
// number, so the next one is "Crop 3".
std::string SDKIPDialogC::MakeUniqueName(const std::string& name) { return m_mapNameCounts.MakeUnique(name); }

// The cast from void checks nothing, so filterList must really point to an IPixipFilterList; null
// is answered with PIX_ERR_CANCEL. The result is 0 when the dialog ended with OK and the chain was
// written.
int32_t SDKShowChainDialog(SDKDriverBaseC* driver, void* filterList, HWND parent, int32_t mode) {
  SDKIPDialogC dialog(driver, static_cast<IPixipFilterList*>(filterList), parent, mode);
  return dialog.ShowDialog();
}
