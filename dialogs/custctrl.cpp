/*
 * Hosts tag-bound dialog controls: an outer window of a registered class owns an SDKCustCtrlC
 * object and usually a standard child window that does the visible work. CreateControl attaches
 * the object and makes the child, then SDKCustCtrlWndProc binds it to the current driver and its
 * tag, refreshes it, forwards messages to the child and deletes the object when the window goes.
 * During a refresh pass, tag reads are kept per thread, so controls on the same tag and selector
 * share them. The classes are counted across holders, and a function table hands the dialog entry
 * points to the library.
 */
#include "dialogs/custctrl.h"

#include <cstdio>
#include <list>
#include <map>
#include <mutex>

#include "dialogs/ctrllogic.h"
#include "dialogs/ctrltext.h"
#include "dialogs/ipdialog.h"
#include "isis/sdkprompt.h"
#include "sdklib/sdkrefreshpass.h"
#include "tags/sdktagsel.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// The linker places __ImageBase at the start of this module, so its address is the module's own
// instance handle even when the code runs inside a DLL, where GetModuleHandle(nullptr) would give
// the executable.
HINSTANCE Module() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

// A class background may be a system colour index plus 1 in place of a brush handle; the 1 keeps
// index 0 apart from null.
const HBRUSH kMenuBrush = reinterpret_cast<HBRUSH>(COLOR_MENU + 1);

}  // namespace

void SDKCustCtrlC::ParseText(const std::string& text) {
  vz::dialogs::ControlTextC t = vz::dialogs::ParseControlText(text);
  m_pszName = t.name;
  m_pszArg1 = t.arg1;
  m_pszArg2 = t.arg2;
  m_nDividend = t.dividend;
  m_nModulus = t.modulus;
  m_dwSelector = t.selector;
}

bool SDKCustCtrlC::IsValidValue(const std::string& text) {
  return vz::dialogs::IsValidValue(m_pTag, text, m_dwSelector);
}

namespace {

// What a refresh pass has read of one tag at one selector.
struct TagReadsC {
  // An unset optional means not read yet in this pass, which must stay distinct from a read that
  // answered false, 0 or an empty text.
  std::optional<bool> visible, available, locked;
  std::optional<long> count;
  std::optional<std::string> value;
  std::map<long, std::string> choiceTexts;
};

struct PassReadsC {
  // 0 stands for no running pass, so a fresh entry differs from any real pass number and is
  // stamped on first use.
  uint64_t pass = 0;
  // The selector is part of the key because value and choice texts depend on it. Map nodes do not
  // move, so a TagReadsC pointer survives the insertion of other tags, though not the clear at the
  // next pass.
  std::map<std::pair<SDKTagBaseC*, uint32_t>, TagReadsC> tags;
  // The thread's focus window as the pass found it; asking the window
  // manager is a round trip to the server under Wine.
  std::optional<HWND> focus;
};

// Each thread's reads live in a list the module owns, reached through a
// plain pointer: a thread-local with a destructor would keep the driver
// loaded until every thread that showed a dialog has ended.
std::mutex g_passReadsLock;
// It has to be a list: t_passReads points straight at an element, and other threads add and remove
// theirs meanwhile. The lock covers the list's structure; an entry's contents are used by its own
// thread.
std::list<PassReadsC> g_passReadsOwned;
thread_local PassReadsC* t_passReads = nullptr;

// What the running pass has read; null outside a pass (read anew). The
// thread's entry goes once its passes are over.
PassReadsC* CurrentPassReads() {
  const uint64_t pass = SDKCurrentRefreshPass();
  if (pass == 0) {
    if (t_passReads) {
      std::lock_guard guard(g_passReadsLock);
      // The entry is found by address, and the pointer is reset right after, so the next pass on
      // this thread starts with a new entry.
      g_passReadsOwned.remove_if([](const PassReadsC& r) { return &r == t_passReads; });
      t_passReads = nullptr;
    }
    return nullptr;
  }
  if (!t_passReads) {
    std::lock_guard guard(g_passReadsLock);
    t_passReads = &g_passReadsOwned.emplace_back();
  }
  // A new pass number means that tags may have changed since the last reads, so everything kept
  // from the earlier pass is dropped before use.
  if (t_passReads->pass != pass) {
    t_passReads->tags.clear();
    t_passReads->focus.reset();
    t_passReads->pass = pass;
  }
  return t_passReads;
}

// The reads of the running pass for a tag; null outside a pass.
TagReadsC* PassReads(SDKTagBaseC* tag, uint32_t selector) {
  PassReadsC* reads = CurrentPassReads();
  return reads ? &reads->tags[{tag, selector}] : nullptr;
}

// The value of slot, read once per pass (a read that throws is not kept).
template <class T, class F>
T ReadOnce(std::optional<T>* slot, F&& read) {
  // A null slot comes from a call outside a pass, where nothing would tell when a kept value has
  // become stale.
  if (!slot) return read();
  if (!*slot) *slot = read();
  return **slot;
}

}  // namespace

// This and the next four readers use m_pTag without a test, so the caller must have a bound tag.
// The pass entry is looked up first, and the tag is asked only if the slot is still empty.
bool SDKCustCtrlC::TagVisible() {
  TagReadsC* r = PassReads(m_pTag, m_dwSelector);
  return ReadOnce(r ? &r->visible : nullptr, [&] { return m_pTag->IsVisible(); });
}

bool SDKCustCtrlC::TagAvailable() {
  TagReadsC* r = PassReads(m_pTag, m_dwSelector);
  return ReadOnce(r ? &r->available : nullptr, [&] { return m_pTag->Available(); });
}

bool SDKCustCtrlC::TagLockedInWindow() {
  TagReadsC* r = PassReads(m_pTag, m_dwSelector);
  return ReadOnce(r ? &r->locked : nullptr, [&] { return m_pTag->IsLockedInWindow(); });
}

long SDKCustCtrlC::ChoiceCount() {
  TagReadsC* r = PassReads(m_pTag, m_dwSelector);
  return ReadOnce(r ? &r->count : nullptr, [&]() -> long {
    SDKChoicePtrC c;
    m_pTag->GetChoice(c);
    // A tag that hands out no choice counts as having none, and the 0 is kept for the pass like
    // any other count.
    return c ? c->GetCount() : 0;
  });
}

std::string SDKCustCtrlC::ChoiceText(long index) {
  TagReadsC* r = PassReads(m_pTag, m_dwSelector);
  if (!r) return m_pTag->GetChoiceText(index, m_dwSelector);
  auto it = r->choiceTexts.find(index);
  // The text is fetched before emplace runs, so a read that throws leaves no entry behind and a
  // later call tries again.
  if (it == r->choiceTexts.end()) it = r->choiceTexts.emplace(index, m_pTag->GetChoiceText(index, m_dwSelector)).first;
  return it->second;
}

// Reading through ChoiceText and ValueText makes the search use the texts of the running pass, so
// a second control on the same tag and selector repeats no reads.
std::optional<long> SDKCustCtrlC::CurrentChoice(long count) {
  if (!m_pTag) return std::nullopt;
  return vz::dialogs::FindCurrentChoice([&](long i) { return ChoiceText(i); }, count, ValueText());
}

HWND SDKCustCtrlC::FocusWindow() {
  PassReadsC* reads = CurrentPassReads();
  if (!reads) return GetFocus();
  // A refresh moves the focus only by hiding or disabling its window, which
  // sends it to that window's parent or nowhere, never into another control:
  // whether the focus is in a control keeps its answer for the pass.
  if (!reads->focus) reads->focus = GetFocus();
  return *reads->focus;
}

// The order matters: the tag test must come before TagAvailable, which dereferences it. The lock
// state is not read when an earlier condition already says no.
bool SDKCustCtrlC::EnableRule() { return m_pTag && TagAvailable() && !m_pDriver->m_bScanning && !TagLockedInWindow(); }

void SDKCustCtrlC::ShowBoth(bool show) {
  const int cmd = show ? SW_SHOW : SW_HIDE;
  if (m_hWnd && IsWindowVisible(m_hWnd) != show) ShowWindow(m_hWnd, cmd);
  if (m_hControl && IsWindowVisible(m_hControl) != show) ShowWindow(m_hControl, cmd);
}

void SDKCustCtrlC::EnableBoth(bool enable) {
  // IsWindowEnabled returns a BOOL, so it is reduced to true or false before the comparison.
  // Changing the outer window sends WM_ENABLE, which SDKCustCtrlWndProc passes on to the child;
  // the line below then finds nothing left to do.
  if (m_hControl && (IsWindowEnabled(m_hControl) != 0) != enable) EnableWindow(m_hControl, enable);
  if (m_hWnd && (IsWindowEnabled(m_hWnd) != 0) != enable) EnableWindow(m_hWnd, enable);
}

// Picks the caption from three sources: tag number or name with argument 1 when tag IDs are shown,
// else argument 2, else argument 1. Argument 2 counts when it is set, even if empty, so "Tag,1,"
// gives an empty caption and not "1". In the last case the outer window's text is emptied unless
// childOnly is set.
void SDKCustCtrlC::SetButtonCaptions(bool childOnly, bool tagIdsOnChildOnly) {
  if (m_pDriver->m_bShowTagIDs && m_pTag) {
    char text[300];
    const std::string value = m_pszArg1.value_or("");
    if (m_pTag->GetTagNumber() != 0)
      std::snprintf(text, sizeof text, "Tag#%d  Val=%s", m_pTag->GetTagNumber(), value.c_str());
    else
      std::snprintf(text, sizeof text, "[%s]  Val=%s", m_pTag->GetName(), value.c_str());
    SetWindowTextA(m_hWnd, text);
    if (!tagIdsOnChildOnly) SetWindowTextA(m_hControl, text);
  } else if (m_pszArg2) {
    const std::string caption = LocalizeText(*m_pszArg2);
    SetWindowTextA(m_hWnd, caption.c_str());
    if (!childOnly) SetWindowTextA(m_hControl, caption.c_str());
  } else {
    SetWindowTextA(m_hWnd, LocalizeText(m_pszArg1.value_or("")).c_str());
    if (!childOnly) SetWindowTextA(m_hControl, "");
  }
}

// Needs both a tag and a driver. All controls are refreshed, not just this one, since others may
// show the same tag; if setting the value throws, the refresh is skipped.
void SDKCustCtrlC::SetTagText(const std::string& text) {
  m_pTag->SetValueText(text.c_str(), m_dwSelector);
  m_pDriver->RefreshAll(0);
}

int32_t SDKCustCtrlC::Widen(int32_t code) const {
  if (code < -65536 || code > -1 || !m_pDriver) return code;
  // Moves the low 16 bits of the code into the high word and puts the driver's error word below.
  // Code -5 (0xFFFFFFFB) with error word 0x0012 gives 0xFFFB0012. The shift is done unsigned
  // because the code is negative.
  return static_cast<int32_t>((static_cast<uint32_t>(code) << 16) | m_pDriver->m_wErrorWord);
}

std::string SDKCustCtrlC::ValueText() {
  if (!m_pTag) return std::string();
  TagReadsC* r = PassReads(m_pTag, m_dwSelector);
  return ReadOnce(r ? &r->value : nullptr, [&] { return m_pTag->GetValueText(0, m_dwSelector); });
}

// Null until CreateControl has stored the object, and again once destruction has begun, so callers
// must test the result.
SDKCustCtrlC* ControlOf(HWND window) {
  return reinterpret_cast<SDKCustCtrlC*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

void ShowControlError(SDKCustCtrlC* control, int32_t code) {
  SDKShowError(control ? control->m_pDriver : nullptr, code);
}

std::string LocalizeText(const std::string& text) {
  char buffer[512];
  SDKLocalize(text.c_str(), buffer, sizeof buffer);
  return buffer;
}

namespace {

// Hands the child the control's font, redrawn. A window not on screen (the
// dialog is still being made) is painted whole when it shows, so it is not
// invalidated now: under Wine that is a round trip to the server per window.
void GiveFont(HWND child, HFONT font) {
  const BOOL shown = IsWindowVisible(child);
  SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), shown);
  if (shown) InvalidateRect(child, nullptr, FALSE);
}

}  // namespace

LRESULT CALLBACK SDKCustCtrlWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  SDKCustCtrlC* c = ControlOf(window);
  switch (message) {
    case WM_CREATE: {
      LRESULT answer = DefWindowProcA(window, message, wParam, lParam);
      // The driver is taken from a global, so it has to be set before the dialog creates its
      // controls; without it creation fails.
      SDKDriverBaseC* driver = g_pCurrentDialogDriver;
      if (!c || !driver) return -1;
      try {
        // Set before the control joins the driver's list, because the destroy branch needs
        // m_pDriver to take it out again if a later step fails.
        c->m_pDriver = driver;
        driver->m_Controls.PushFront(c);
        // A child just made already has the default font that a null font
        // stands for; telling it again would only make a combo box measure
        // and move itself once more.
        if (c->m_hWnd && c->m_hFont) GiveFont(c->m_hWnd, c->m_hFont);
        char text[256] = {};
        GetWindowTextA(window, text, sizeof text);
        c->ParseText(text);
        // An empty name is allowed and leaves m_pTag null, so the control lives on without a tag.
        if (!c->m_pszName.empty()) c->m_pTag = driver->FindTagByName(c->m_pszName.c_str());
        // Comes last because a refresh relies on the driver, the parsed text and the tag being in
        // place.
        c->Refresh();
      } catch (const SDKErrorC& e) {
        // A named tag that the driver does not have makes the creation fail. Any other SDKErrorC
        // is shown below, and the window is kept.
        if ((e.code == PIX_ERR_NOTAG || e.code == PIX_ERR_PARAM) && !c->m_pszName.empty()) {
          char text[400];
          std::snprintf(text, sizeof text, "Can't find tag (%s)", c->m_pszName.c_str());
          SDKPrompt(nullptr, text, "MERVIK Create Control", MB_OK | MB_ICONINFORMATION);
          return -1;
        }
        SDKShowError(driver, e.code);
      }
      return answer;
    }
    case WM_DESTROY:
    case WM_NCDESTROY:  // a window whose creation failed gets only this one
      if (c) {
        // Both destroy messages normally arrive. Clearing the pointer on the first makes c null on
        // the second, which prevents a double delete. Leaving the driver's list before the delete
        // keeps that list from holding a dead control.
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        if (c->m_pDriver) c->m_pDriver->m_Controls.Remove(c);
        delete c;
      }
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_SETFOCUS:
      if (c && c->m_hWnd) {
        SetFocus(c->m_hWnd);
        return 0;
      }
      break;
    case WM_ENABLE:
      if (c && c->m_hWnd) EnableWindow(c->m_hWnd, static_cast<BOOL>(wParam));
      break;
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_SETFONT:
      if (c) {
        // Kept even when there is no child yet; the create branch hands it over later.
        c->m_hFont = reinterpret_cast<HFONT>(wParam);
        if (c->m_hWnd) GiveFont(c->m_hWnd, c->m_hFont);
      }
      return 0;
    case WM_GETFONT: return c ? reinterpret_cast<LRESULT>(c->m_hFont) : 0;
    case WM_GETDLGCODE:
    case CB_GETDROPPEDCONTROLRECT:
      // The dialog manager asks the outer window how it treats keys and default buttons, so the
      // child has to answer for it.
      if (c && c->m_hWnd) return SendMessageA(c->m_hWnd, message, wParam, lParam);
      break;
    case WM_WINDOWPOSCHANGED: {
      LRESULT r = DefWindowProcA(window, message, wParam, lParam);
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      // The child follows size changes alone. The show and hide flags are masked out so that its
      // visibility stays its own, and the z-order flags are added because ResizeWindow passes no
      // window to insert after.
      if (c && c->m_hWnd && !(pos->flags & SWP_NOSIZE))
        ResizeWindow(c->m_hWnd, pos->cx, pos->cy,
                     (pos->flags & ~(SWP_HIDEWINDOW | SWP_SHOWWINDOW)) | SWP_NOZORDER | SWP_NOOWNERZORDER);
      (void)r;
      return 0;
    }
    default:
      // Button messages go to the child, so dialog calls such as CheckDlgButton and
      // IsDlgButtonChecked work with the outer window's id.
      if (message >= BM_GETCHECK && message <= BM_SETIMAGE && c && c->m_hWnd)
        return SendMessageA(c->m_hWnd, message, wParam, lParam);
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void ResizeWindow(HWND window, int cx, int cy, UINT flags) {
  RECT r{};
  // An unchanged size is skipped unless a frame change is asked for, which needs the call even at
  // equal size. If the rectangle cannot be read, the window is resized anyway.
  if (!(flags & SWP_FRAMECHANGED) && GetWindowRect(window, &r) && r.right - r.left == cx && r.bottom - r.top == cy)
    return;
  SetWindowPos(window, nullptr, 0, 0, cx, cy, flags | SWP_NOMOVE);
}

LRESULT CreateControl(HWND window, LPARAM lParam, std::unique_ptr<SDKCustCtrlC> control, const char* childClass,
                      DWORD childStyle, DWORD childExStyle, bool useControlId, std::optional<SIZE> childSize,
                      const std::function<void(SDKCustCtrlC&)>& beforeBinding) {
  if (!control) return -1;
  const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
  // From here the window owns the object, and the destroy branch of SDKCustCtrlWndProc deletes it.
  // The failure return below must therefore not free it.
  SDKCustCtrlC* c = control.release();
  c->m_hControl = window;
  // Stored before the child is made, so messages that the child's creation sends to this window
  // already find the object.
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c));
  if (childClass) {
    const auto id = useControlId ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(GetDlgCtrlID(window))) : nullptr;
    const SIZE size = childSize.value_or(SIZE{cs->cx, cs->cy});
    c->m_hWnd = CreateWindowExA(childExStyle, childClass, "", childStyle, 0, 0, size.cx, size.cy, window, id, Module(),
                                nullptr);
  }
  // Runs when the child exists but the text is not parsed and no tag is bound, so the child can be
  // prepared before the first Refresh.
  if (beforeBinding) beforeBinding(*c);
  // The binding step is called directly with WM_CREATE, since it needs the object attached above;
  // a negative answer makes Windows abandon the window.
  if (SDKCustCtrlWndProc(window, WM_CREATE, 0, lParam) < 0) return -1;
  return 0;
}

bool GetFileVersion(const char* file, int* major, int* minor) {
  // Cached per file name: the version of one library says nothing of another.
  static std::mutex lock;
  static std::map<std::string, std::pair<int, int>> cache;
  // Held during the file read as well, so two threads asking for the same file read it once.
  std::lock_guard<std::mutex> guard(lock);
  const std::string key = file ? file : "";
  auto it = cache.find(key);
  if (it == cache.end()) {
    std::pair<int, int> v{0, 0};
    DWORD handle = 0;
    const DWORD size = key.empty() ? 0 : GetFileVersionInfoSizeA(key.c_str(), &handle);
    // Sizes of 1 MiB and more are refused, which bounds the allocation; the version then stays
    // 0.0.
    if (size > 0 && size < (1u << 20)) {
      std::string data(size, '\0');
      // Will point into data, so the numbers must be copied out before data goes out of scope.
      VS_FIXEDFILEINFO* info = nullptr;
      UINT length = 0;
      if (GetFileVersionInfoA(key.c_str(), 0, size, data.data()) &&
          VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) && info && length >= sizeof *info)
        v = {static_cast<int>(HIWORD(info->dwFileVersionMS)), static_cast<int>(LOWORD(info->dwFileVersionMS))};
    }
    // Failures are stored too, as 0.0, so a missing file is not looked up again and keeps giving
    // false.
    it = cache.emplace(key, v).first;
  }
  if (major) *major = it->second.first;
  if (minor) *minor = it->second.second;
  return it->second.first != 0 || it->second.second != 0;
}

bool IsFileVersionAtLeast(const char* file, int major, int minor) {
  int a = 0, b = 0;
  if (!GetFileVersion(file, &a, &b)) return false;
  // The parts are compared as numbers: 6.10 satisfies 6.9 because 10 >= 9, and 5.80 does not
  // satisfy 6.0.
  return a > major || (a == major && b >= minor);
}

namespace {

struct ClassRow {
  const char* name;
  WNDPROC proc;
  UINT style;
  // Null means that the constructor below picks a stock brush by style or name.
  HBRUSH brush;
};

// The classes in registration order.
const ClassRow kClasses[] = {
    {"SDKCheckBox", SDKCheckBoxWndProc, 0, kMenuBrush},
    {"SDKComboBox", SDKComboBoxWndProc, 0, kMenuBrush},
    {"SDKEdit", SDKEditWndProc, 0, kMenuBrush},
    {"SDKHScroll", SDKHScrollWndProc, 0, kMenuBrush},
    {"SDKPreview", SDKPreviewWndProc, CS_DBLCLKS, nullptr},
    {"SDKRuler", SDKRulerWndProc, CS_DBLCLKS, nullptr},
    {"SDKPrevImg", SDKPrevImgWndProc, CS_DBLCLKS, reinterpret_cast<HBRUSH>(12)},
    {"SDKPushButton", SDKPushButtonWndProc, 0, kMenuBrush},
    {"SDKPushDlg", SDKPushDlgWndProc, 0, kMenuBrush},
    {"SDKPushFunc", SDKPushFuncWndProc, 0, kMenuBrush},
    {"SDKRadio", SDKRadioWndProc, 0, kMenuBrush},
    {"SDKStatic", SDKStaticWndProc, 0, kMenuBrush},
    {"SDKVScroll", SDKVScrollWndProc, 0, kMenuBrush},
    {"SDKTimer", SDKTimerWndProc, 0, nullptr},
    {"SDKPreviewButton", SDKPreviewButtonWndProc, 0, kMenuBrush},
    {"SDKIcon", SDKIconWndProc, 0, kMenuBrush},
    {"SDKCertified", SDKCertifiedWndProc, 0, kMenuBrush},
    {"SDKAnimate", SDKAnimateWndProc, 0, kMenuBrush},
    {"SDKHSlider", SDKHSliderWndProc, 0, kMenuBrush},
    {"SDKListBox", SDKListBoxWndProc, 0, kMenuBrush},
    {"SDKHotLink", SDKHotLinkWndProc, 0, kMenuBrush},
    {"PixAnimateCtrlNew", PixAnimateWndProc, 0, nullptr},
};

// Several drivers of one process share the classes: registered by the
// first holder, unregistered with the last.
std::mutex g_classLock;
// Guarded by g_classLock; the classes are registered while it is above 0.
int g_classUsers = 0;

}  // namespace

SDKControlClassesC::SDKControlClassesC() {
  std::lock_guard<std::mutex> guard(g_classLock);
  // The first holder sees 0 and goes on to register. The lock is held until that is done, so a
  // second holder cannot return before the classes exist.
  if (g_classUsers++ > 0) return;
  for (const ClassRow& row : kClasses) {
    WNDCLASSA wc{};
    wc.style = row.style;
    wc.lpfnWndProc = row.proc;
    wc.hInstance = Module();
    wc.hbrBackground = row.brush;
    // The fallbacks run in order, each just while the brush is still null: light gray for
    // SDKPreview and SDKRuler, white for SDKTimer, black for PixAnimateCtrlNew. SDKPrevImg has the
    // same style but keeps the brush of its row.
    if (!wc.hbrBackground && row.style == CS_DBLCLKS)
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    if (!wc.hbrBackground && std::string(row.name) == "SDKTimer")
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    if (!wc.hbrBackground) wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    if (std::string(row.name) == "SDKRuler") wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = row.name;
    RegisterClassA(&wc);  // a failed registration is ignored
  }
}

SDKControlClassesC::~SDKControlClassesC() {
  std::lock_guard<std::mutex> guard(g_classLock);
  if (--g_classUsers > 0) return;
  // Windows does not drop a DLL's classes when it unloads, and they would keep pointing at its
  // window procedures. Unregistering fails while a window of the class exists, so the dialogs must
  // be gone first.
  for (const ClassRow& row : kClasses) UnregisterClassA(row.name, Module());
}

namespace {

// The caller owns the returned holder and must give it back to UnregisterClasses, or the user
// count never returns to 0.
SDKControlClassesC* RegisterClasses() { return new SDKControlClassesC(); }
void UnregisterClasses(SDKControlClassesC* classes) { delete classes; }
void ClearConnectionFlags(SDKTagBaseC* config) {
  // A tag of another type, or a null pointer, makes the cast yield null, and nothing happens.
  if (auto* c = dynamic_cast<SDKTagConfig_1C*>(config)) c->ResetDeviceList();
}

// Has static storage, so the address that InstallDialogSystem hands out stays valid for as long as
// this module is loaded.
const SDKDialogSystemC kSystem = {
    reinterpret_cast<SDKDialogProcP>(SDKDialogFunc),
    RegisterClasses,
    UnregisterClasses,
    ClearConnectionFlags,
    SDKShowChainDialog,
};

}  // namespace

void InstallDialogSystem() { SDKSetDialogSystem(&kSystem); }
