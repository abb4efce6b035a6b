// Dialog launch: the modal dialogs that the ISIS messages open, the
// driver's modeless dialog, the dialog callbacks found by name, and the
// control list that every change refreshes.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "isis/sdkprint.h"
#include "isis/sdkprompt.h"
#include "isis/tagnumbers.h"
#include "sdklib/sdkbad.h"
#include "sdklib/sdkdrvr.h"
#include "sdklib/sdkrefreshpass.h"
#include "sdklib/sdktags.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

SDKDriverBaseC* g_pCurrentDialogDriver = nullptr;

namespace {

// Null until SDKSetDialogSystem is called, and both launches refuse to run while it is. The
// pointer is kept without a copy, so the system must stay alive as long as it is set.
const SDKDialogSystemC* g_dialogSystem = nullptr;

constexpr uint16_t kDisableTimerTag = 0x1600;

// The linker places __ImageBase at the start of the binary this code is linked into, and that
// address is its module handle. Templates and callbacks are therefore looked up there and not in
// the program that loaded it.
HMODULE DriverModule() { return reinterpret_cast<HMODULE>(&__ImageBase); }

// Undoes the open-dialog count of one launch on every way out.
class OpenDialogGuardC {
 public:
  explicit OpenDialogGuardC(SDKDriverBaseC* d) : m_d(d) { SDKOpenDialogClasses(d); }
  ~OpenDialogGuardC() {
    if (m_d) SDKCloseDialogClasses(m_d);
  }
  void Release() { m_d = nullptr; }
  OpenDialogGuardC(const OpenDialogGuardC&) = delete;
  OpenDialogGuardC& operator=(const OpenDialogGuardC&) = delete;

 private:
  SDKDriverBaseC* m_d;
};

// Each call needs one matching EndWindowTags; the modeless dialog counts them in
// m_nWindowTagsPushed. A driver without one of the tags skips it here and there alike.
void SaveWindowTags(SDKDriverBaseC* d) {
  if (SDKTagBaseC* w = d->FindTagNE(TAG_WINDOW)) w->SaveValue();
  if (SDKTagBaseC* s = d->FindTagNE(TAG_SUBWINDOW)) s->SaveValue();
}

void EndWindowTags(SDKDriverBaseC* d, bool restore) {
  for (uint16_t tag : {TAG_WINDOW, TAG_SUBWINDOW}) {
    if (SDKTagBaseC* t = d->FindTagNE(tag)) {
      if (restore)
        t->RestoreValue();
      else
        t->FlushValue();
    }
  }
}

// Runs every step of a teardown even when one fails, and raises the first
// failure once all have run.
class AllStepsC {
 public:
  template <class F>
  void Run(F&& step) {
    // Only SDKErrorC is held back. Another exception type leaves at once and skips the steps that
    // follow.
    try {
      step();
    } catch (const SDKErrorC& e) {
      if (!m_nCode) m_nCode = e.code;
    }
  }
  void RaiseFirst() const {
    if (m_nCode) SDKThrow(m_nCode);
  }

 private:
  int32_t m_nCode = 0;
};

// Ends the modeless dialog's tag edit, once: the window tags are put back,
// the saved tags kept or put back, the controls refreshed, the lock released
// and the "_exitcancel" callback run. A failing step stops none of the
// others; the first failure is raised at the end.
void EndModelessEdit(SDKDriverBaseC* d, SDKModelessDialogParamC* p, bool restore) {
  // The flag is set before the first step, because closing can reach this function several times:
  // Cancel destroys the window, and the WM_DESTROY that follows asks for the end again. That
  // second call returns here.
  if (!d || !p || p->m_bEnded) return;
  p->m_bEnded = true;
  AllStepsC steps;
  while (p->m_nWindowTagsPushed > 0) {
    // The count drops before the step runs, so a failed restore is not tried again.
    --p->m_nWindowTagsPushed;
    steps.Run([&] { EndWindowTags(d, true); });
  }
  if (p->m_nAllTagsSaved > 0) {
    --p->m_nAllTagsSaved;
    steps.Run([&] {
      if (restore)
        d->TagRestoreValue(0);
      else
        d->TagFlushValue(0);
    });
  }
  steps.Run([&] { d->RefreshAll(1); });
  // The lock goes after the refresh and before the callback, so "_exitcancel" runs without the
  // lock that the launch took.
  d->m_pModelessLock.reset();
  steps.Run([&] { d->ExitCancelDialog(p->m_pszName.c_str()); });
  steps.RaiseFirst();
}

// The modeless dialog's launch is over, once: the record's window, the
// driver's innermost dialog and the open-dialog count.
void ForgetModeless(SDKDriverBaseC* d, SDKModelessDialogParamC* p) {
  // Cancel, WM_CLOSE, WM_DESTROY and a failed launch can all arrive here for one dialog. The flag
  // lets the open-dialog count go down once per launch.
  if (!p->m_bCounted) return;
  p->m_bCounted = false;
  if (p->m_pRecord) p->m_pRecord->hDialog = nullptr;
  p->m_pRecord = nullptr;
  // If another dialog has become the innermost one, its handle is left in place.
  if (p->m_hWindow && d->m_hDialog == p->m_hWindow) d->m_hDialog = nullptr;
  p->m_hWindow = nullptr;
  SDKCloseDialogClasses(d);
}

// Closes the modeless dialog. Inside its own WM_DESTROY the window is
// already going: destroying it again there would cut its children's
// teardown short.
void CloseModeless(SDKDriverBaseC* d, SDKModelessDialogParamC* p, HWND dialog, bool destroying) {
  // The bookkeeping comes first because DestroyWindow sends WM_DESTROY to the same procedure
  // before it returns. That nested message then finds the launch already forgotten.
  ForgetModeless(d, p);
  if (!destroying && IsWindow(dialog)) DestroyWindow(dialog);
}

// The parameter arrives with WM_INITDIALOG and is kept in the window's user data. Messages sent
// before that, or after WM_DESTROY has cleared it, find null and get the default answer 0. Errors
// are caught inside, since a C++ exception must not pass through the Windows code that calls this
// procedure.
INT_PTR CALLBACK ModelessDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* p = reinterpret_cast<SDKModelessDialogParamC*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
  if (message == WM_INITDIALOG) {
    p = reinterpret_cast<SDKModelessDialogParamC*>(lParam);
    SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
  }
  if (!p || !p->m_pDriver) return 0;
  SDKDriverBaseC* d = p->m_pDriver;
  const bool destroying = message == WM_DESTROY;
  try {
    switch (message) {
      case WM_INITDIALOG: {
        SDKDriverLockC lock(d);
        p->m_hWindow = dialog;
        d->m_hDialog = dialog;
        // The template's caption may be the name of a tag, in which case the title shows that
        // tag's value text. Any other caption stays as it is.
        char caption[100] = {};
        GetWindowTextA(dialog, caption, sizeof caption);
        if (SDKTagBaseC* t = d->FindTagByNameNE(caption)) SetWindowTextA(dialog, t->GetValueText(0, 0).c_str());
        SaveWindowTags(d);
        p->m_nWindowTagsPushed = 1;
        d->RefreshAll(1);
        // The "_start" callback may change tags or controls, so the controls are refreshed again
        // after it.
        if (SDKDialogCallbackP start = SDKFindDialogCallback(p->m_pszName, "_start")) {
          start(d, dialog);
          d->RefreshAll(1);
        }
        // From here on WM_CLOSE and WM_DESTROY end the edit themselves. An error before this point
        // is left to the handler at the end of the procedure.
        p->m_bShown = true;
        RECT r{};
        GetWindowRect(dialog, &r);
        p->m_nDialogWidth = r.right - r.left;
        // This height becomes the smallest one the user can drag the window to, in
        // WM_GETMINMAXINFO below.
        p->m_nDialogHeight = r.bottom - r.top;
        ShowWindow(dialog, SW_SHOW);
        BringWindowToTop(dialog);
        p->m_bEnded = false;
        return 1;
      }
      case WM_COMMAND:
        // OK keeps the edits and leaves the window open. Both save counts are taken down to 0, so
        // a later Cancel has no saved values left to put back.
        if (LOWORD(wParam) == IDOK && HIWORD(wParam) == 0) {
          while (p->m_nWindowTagsPushed > 0) {
            // The count drops only after the flush, unlike in EndModelessEdit. If the flush
            // raises, the save is still counted, and the handler below can end it.
            EndWindowTags(d, false);
            --p->m_nWindowTagsPushed;
          }
          if (p->m_nAllTagsSaved > 0) {
            d->TagFlushValue(0);
            --p->m_nAllTagsSaved;
          }
          if (p->m_pRecord && p->m_pRecord->lpfnApply && p->m_pRecord->lpfnApply(p->m_pRecord) < 0) {
            EndModelessEdit(d, p, true);
          }
          d->RefreshAll(1);
          return 1;
        }
        if (LOWORD(wParam) == IDCANCEL && HIWORD(wParam) == 0) {
          // Without a record or a close function the status is 0, which lets the dialog close.
          // PIX_ERR_CANCEL keeps it open silently; another nonzero status shows its message first.
          const int32_t status = p->m_pRecord && p->m_pRecord->lpfnClose ? p->m_pRecord->lpfnClose(p->m_pRecord) : 0;
          if (status != 0) {
            // The application keeps its dialog: nothing ends until it closes.
            if (status != PIX_ERR_CANCEL) SDKShowDialogError(static_cast<unsigned long>(status));
            return 1;
          }
          // The edit ends while the window still exists, so the refresh in it still meets live
          // controls.
          EndModelessEdit(d, p, true);
          CloseModeless(d, p, dialog, false);
          return 1;
        }
        d->ClickControlByID(wParam, dialog);
        return 0;
      case WM_SIZE: d->RefreshAll(1); return 0;
      case WM_GETMINMAXINFO:
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{0, p->m_nDialogHeight};
        return 0;
      case WM_CLOSE:
      case WM_DESTROY:
      case WM_QUIT:
        // Closing the window keeps the saved tags' new values, where Cancel puts the old ones
        // back. After a Cancel this call does nothing, as the edit has already ended.
        if (p->m_bShown) EndModelessEdit(d, p, false);
        if (message == WM_CLOSE) {
          CloseModeless(d, p, dialog, false);
          return 1;
        }
        if (destroying) {
          // During WM_DESTROY the child windows still exist, so their bitmaps can still be
          // reached.
          SDKFreeDialogBitmaps(dialog);
          // Destroyed from outside too (its owner went): the count goes with it.
          CloseModeless(d, p, dialog, true);
          // Messages that follow, such as WM_NCDESTROY, then stop at the null test. The parameter
          // belongs to the driver and is used again by the next launch.
          SetWindowLongPtrA(dialog, GWLP_USERDATA, 0);
        }
        return 0;
      default: return 0;
    }
  } catch (const SDKErrorC& e) {
    SDKShowError(d, e.code);
    try {
      // If the error came out of EndModelessEdit itself, m_bEnded is already set and this returns
      // at once. A second failure is dropped so that the window is still closed.
      EndModelessEdit(d, p, false);
    } catch (const SDKErrorC&) {
    }
    CloseModeless(d, p, dialog, destroying);
    if (destroying) SetWindowLongPtrA(dialog, GWLP_USERDATA, 0);
    return 1;
  }
}

}  // namespace

// The newest control comes first in every walk of the list. The node must not be linked already,
// because its old neighbours would keep pointing at it. In an empty list it becomes the last node
// too.
void SDKControlListC::PushFront(SDKControlNodeC* node) {
  node->m_pPrev = nullptr;
  node->m_pNext = m_pFirst;
  if (m_pFirst)
    m_pFirst->m_pPrev = node;
  else
    m_pLast = node;
  m_pFirst = node;
  node->m_bLinked = true;
}

void SDKControlListC::Remove(SDKControlNodeC* node) {
  // A node that was never linked, or was removed before, is left alone. Its null neighbours would
  // otherwise be taken for the ends of the list and empty it.
  if (!node->m_bLinked) return;
  if (node->m_pPrev)
    node->m_pPrev->m_pNext = node->m_pNext;
  else
    m_pFirst = node->m_pNext;
  if (node->m_pNext)
    node->m_pNext->m_pPrev = node->m_pPrev;
  else
    m_pLast = node->m_pPrev;
  node->m_pNext = node->m_pPrev = nullptr;
  node->m_bLinked = false;
}

void SDKSetDialogSystem(const SDKDialogSystemC* system) { g_dialogSystem = system; }
const SDKDialogSystemC* SDKGetDialogSystem() { return g_dialogSystem; }

SDKDialogCallbackP SDKFindDialogExport(const char* name) {
  if (!name || !*name) return nullptr;
  FARPROC f = GetProcAddress(DriverModule(), name);
  if (!f) {
    // A 32-bit __stdcall function with two 4-byte arguments may be exported under its decorated
    // name: "X_start" is then tried as "_X_start@8".
    std::string decorated = std::string("_") + name + "@8";
    f = GetProcAddress(DriverModule(), decorated.c_str());
  }
  return reinterpret_cast<SDKDialogCallbackP>(f);
}

SDKDialogCallbackP SDKFindDialogCallback(const std::string& name, const char* suffix) {
  if (name.empty()) return nullptr;
  return SDKFindDialogExport((name + suffix).c_str());
}

bool SDKHasDialogTemplate(const std::string& name) {
  return !name.empty() && FindResourceA(DriverModule(), name.c_str(), MAKEINTRESOURCEA(5) /* RT_DIALOG */);
}

bool SDKHasDialogTemplate(const std::string& name, uint16_t language) {
  return !name.empty() && FindResourceExA(DriverModule(), MAKEINTRESOURCEA(5) /* RT_DIALOG */, name.c_str(), language);
}

// With dialog number 2, "ABOUTDIALOG" is looked up as "ABOUTDIALOG_2", and the plain name is the
// answer when no such template exists. Callers that use the result for callbacks thus look for the
// numbered name as well.
std::string SDKDialogTemplateName(SDKDriverBaseC* driver, const std::string& name) {
  char numbered[300];
  std::snprintf(numbered, sizeof numbered, "%s_%d", name.c_str(), driver ? driver->m_nDialogNumber : 0);
  return SDKHasDialogTemplate(numbered) ? numbered : name;
}

bool SDKShiftCtrlHeld() {
  auto held = [](int key) {
    const SHORT s = GetAsyncKeyState(key);
    return (s & 0x8000) && (s & 0x0001);
  };
  return held(VK_SHIFT) && held(VK_CONTROL);
}

void SDKShowDialogError(unsigned long error) {
  char text[512] = {};
  // System messages can contain inserts such as %1. No arguments are passed here, so the inserts
  // must be ignored.
  if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                      nullptr))
    std::snprintf(text, sizeof text, "Error %lu", error);
  char caption[128];
  SDKLocalize("Dialog Error", caption, sizeof caption);
  SDKPrompt(nullptr, text, caption, MB_OK | MB_ICONINFORMATION);
}

// The first open dialog registers the control classes and later ones share them. The count rises
// last, so a registration that raises leaves nothing to undo.
void SDKOpenDialogClasses(SDKDriverBaseC* d) {
  if (!d->m_pControlClasses && g_dialogSystem && g_dialogSystem->registerClasses)
    d->m_pControlClasses = g_dialogSystem->registerClasses();
  ++d->m_nOpenDialogs;
}

void SDKFreeDialogBitmaps(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char cls[16] = {};
    GetClassNameA(child, cls, sizeof cls);
    // The low style bits hold the type of a static control as a number, not as separate flags, so
    // they are masked and compared whole.
    if (_stricmp(cls, "Static") != 0 || (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP) continue;
    // Setting a null image detaches the bitmap and returns it, so the control no longer refers to
    // it when it is deleted.
    if (HGDIOBJ bitmap = reinterpret_cast<HGDIOBJ>(SendMessageA(child, STM_SETIMAGE, IMAGE_BITMAP, 0)))
      DeleteObject(bitmap);
  }
}

// With a modal dialog over the modeless one the count is 2: the first close leaves 1 and keeps the
// classes, the second reaches 0 and unregisters them. Clearing the pointer makes the next launch
// register again, and the test for a count above 0 keeps a surplus close from making it negative.
void SDKCloseDialogClasses(SDKDriverBaseC* d) {
  if (d->m_nOpenDialogs > 0 && --d->m_nOpenDialogs == 0 && d->m_pControlClasses) {
    if (g_dialogSystem && g_dialogSystem->unregisterClasses) g_dialogSystem->unregisterClasses(d->m_pControlClasses);
    d->m_pControlClasses = nullptr;
  }
}

namespace {
thread_local uint64_t g_refreshPasses = 0;
// 0 means that this thread is in no pass.
thread_local uint64_t g_currentPass = 0;

// Numbers a pass for its lifetime; the pass it interrupts resumes under a
// fresh number.
class RefreshPassC {
 public:
  RefreshPassC() : m_outer(g_currentPass) { g_currentPass = ++g_refreshPasses; }
  // If pass 1 is interrupted by pass 2, it goes on as pass 3, and its own end sets 0. A value
  // remembered under number 1 is thus not taken as current after the interruption.
  ~RefreshPassC() { g_currentPass = m_outer ? ++g_refreshPasses : 0; }
  RefreshPassC(const RefreshPassC&) = delete;
  RefreshPassC& operator=(const RefreshPassC&) = delete;

 private:
  uint64_t m_outer;
};
}  // namespace

uint64_t SDKCurrentRefreshPass() { return g_currentPass; }

void SDKDriverBaseC::RefreshAll(uint8_t full) {
  m_bFullRefresh = full;
  RefreshPassC pass;
  SDKTagReadPassC reads(m_Tags);
  try {
    for (SDKControlNodeC* c = m_Controls.First(); c;) {
      SDKControlNodeC* next = c->m_pNext;  // a refresh never removes a control
      c->Refresh();
      c = next;
    }
  } catch (...) {
    m_bFullRefresh = 0;
    throw;
  }
  m_bFullRefresh = 0;
}

namespace {
// Accepts a direct child or a grandchild of the dialog, so a control inside one container window
// is still found. The control list spans the driver's open dialogs, where the same id can occur
// twice.
bool BelongsTo(HWND child, HWND dialog) {
  if (!child || !dialog) return false;
  HWND parent = GetParent(child);
  return parent == dialog || (parent && GetParent(parent) == dialog);
}
}  // namespace

// The command is compared whole, notification code included. For control 100 a click arrives as
// 100 and matches, while a code of 0x300 gives 0x3000064 and does not.
void SDKDriverBaseC::ClickControlByID(uintptr_t command, HWND dialog) {
  for (SDKControlNodeC* c = m_Controls.First(); c; c = c->m_pNext) {
    if (BelongsTo(c->m_hWnd, dialog) && static_cast<uintptr_t>(GetDlgCtrlID(c->m_hWnd)) == command) {
      c->OnCommand();
      // The walk ends here, as the command may have changed the list.
      return;
    }
  }
}

// The result tells whether the control found is a push control, so false does not mean that none
// was found. The output is written only on a match; a caller that needs the difference must set it
// to null first.
bool SDKDriverBaseC::FindControlByID(int32_t id, HWND dialog, SDKControlNodeC** control) {
  for (SDKControlNodeC* c = m_Controls.First(); c; c = c->m_pNext) {
    if (BelongsTo(c->m_hWnd, dialog) && GetDlgCtrlID(c->m_hWnd) == id) {
      if (control) *control = c;
      return c->IsPushControl();
    }
  }
  return false;
}

void SDKDriverBaseC::ExitCancelDialog(const char* name) {
  if (!name) return;
  // The callback gets a null window, since a modal dialog is already gone by then.
  if (SDKDialogCallbackP f = SDKFindDialogCallback(name, "_exitcancel")) f(this, nullptr);
}

// Runs a modal dialog between a save of the tags and its end. Answer 0 keeps the edits,
// PIX_ERR_CANCEL puts the old values back and runs "_exitcancel", and another answer puts them
// back and shows the system error. With kNoSave the tags are neither saved nor put back here.
int32_t SDKDriverBaseC::RunDialog(HWND parent, const char* name, uint32_t flags) {
  if (!g_dialogSystem || !name) {
    SDK_BAD_CALL("SDKDriverBaseC", "RunDialog");
    return 0;
  }
  SDKDriverLockC lock(this);
  SDKDialogParamC param;
  g_pCurrentDialogDriver = this;
  // Dialogs can nest, so the enclosing one is remembered and becomes the innermost again
  // afterwards.
  HWND outer = m_hDialog;
  if (!m_pDisableTimerTag) m_pDisableTimerTag = FindTagNE(kDisableTimerTag);
  if (std::strcmp(name, "ABOUTDIALOG") == 0 && SDKShiftCtrlHeld()) m_bShowTagIDs = 1;
  param.m_pDriver = this;
  param.m_pszName = name;
  param.m_dwFlags = flags;
  m_dwDialogFlags = flags;

  OpenDialogGuardC open(this);
  const bool save = !(flags & sdkdlgflag::kNoSave);
  if (save) TagSaveValue(0);
  const std::string shown = SDKDialogTemplateName(this, name);
  SetLastError(0);
  param.m_creationReads = std::make_unique<SDKTagReadPassC>(m_Tags);
  INT_PTR result =
      DialogBoxParamA(DriverModule(), shown.c_str(), parent, reinterpret_cast<DLGPROC>(g_dialogSystem->dialogProc),
                      reinterpret_cast<LPARAM>(&param));
  // Read directly after the call, before the clean-up below can overwrite it. The error was set to
  // 0 beforehand, so an older one is not reported.
  const DWORD lastError = GetLastError();
  param.m_creationReads.reset();  // a dialog that was never made
  m_hDialog = outer;

  int32_t answer = static_cast<int32_t>(result);
  if (answer == PIX_ERR_CANCEL) {
    // The values go back before the refresh, so the controls of an enclosing dialog show the
    // restored ones.
    if (save) TagRestoreValue(0);
    ExitCancelDialog(shown.c_str());
    RefreshAll(1);
    // The flags of this launch decide, not those a nested launch left.
    if (!(flags & sdkdlgflag::kCancelError)) answer = 0;
  } else if (answer != 0) {
    if (save) TagRestoreValue(0);
    RefreshAll(1);
    SDKShowDialogError(lastError);
  } else if (save) {
    TagFlushValue(0);
  }
  return answer;
}

int32_t SDKDriverBaseC::ConfigureDialog(HWND parent) {
  SDKDebugPrint(SDK_DEBUG_ISIS_MSG, "ConfigureDialog\n");
  SDKTagBaseC* config = FindTagNE(TAG_CONFIG_1);
  if (config && g_dialogSystem && g_dialogSystem->clearConnectionFlags) g_dialogSystem->clearConnectionFlags(config);
  const int32_t result = RunDialog(parent, "CONFIGUREDIALOG", sdkdlgflag::kNoSave);
  if (config) {
    // The tag is set to its own text after every answer, Cancel included. The local copy keeps the
    // text valid during the set.
    const std::string text = config->GetAscii();
    config->SetAscii(text.c_str());
  }
  return result;
}

// Returns while the dialog is still open, so the save, the lock and the open-dialog count are held
// in members and not in local guards. EndModelessEdit and ForgetModeless release them later. The
// answer is 0 once the window exists and -1 if it could not be made.
int32_t SDKDriverBaseC::RunModelessDialog(HWND parent, const char* name, ExtendedDialogRecord* record) {
  if (!g_dialogSystem || !name) {
    SDK_BAD_CALL("SDKDriverBaseC", "RunModelessDialog");
    return 0;
  }
  if (SDKModelessDialogOpen(this)) return PIX_ERR_SOFTWARE;  // one modeless dialog per driver at a time
  // Values in the lowest 64 KB are flag words of older callers, not records.
  if (reinterpret_cast<uintptr_t>(record) < 0x10000) record = nullptr;
  g_pCurrentDialogDriver = this;
  // The object is made once and reset for each launch. An open window holds its address, which is
  // why a second launch is turned away above.
  if (!m_pModelessParam) m_pModelessParam = std::make_unique<SDKModelessDialogParamC>();
  SDKModelessDialogParamC* p = m_pModelessParam.get();
  *p = SDKModelessDialogParamC{};
  p->m_pDriver = this;
  if (!m_pDisableTimerTag) m_pDisableTimerTag = FindTagNE(kDisableTimerTag);

  TagSaveValue(0);
  p->m_nAllTagsSaved = 1;
  m_dwDialogFlags = record ? record->dwFlags : 0;
  p->m_dwFlags = m_dwDialogFlags;
  p->m_pRecord = record;
  p->m_pszName = name;
  SDKOpenDialogClasses(this);
  p->m_bCounted = true;
  m_pModelessLock = std::make_unique<SDKDriverLockC>(this);

  HWND dialog = nullptr;
  const std::string shown = SDKDialogTemplateName(this, name);
  if (SDKHasDialogTemplate(shown))
    dialog = CreateDialogParamA(DriverModule(), shown.c_str(), parent, ModelessDialogProc, reinterpret_cast<LPARAM>(p));
  if (record) record->hDialog = dialog;
  if (!dialog) {
    // Nothing opened: the save, the lock and the count are undone.
    const DWORD lastError = GetLastError();
    p->m_nWindowTagsPushed = 0;
    AllStepsC steps;
    if (p->m_nAllTagsSaved > 0) {
      p->m_nAllTagsSaved = 0;
      steps.Run([&] { TagRestoreValue(0); });
    }
    m_pModelessLock.reset();
    ForgetModeless(this, p);
    steps.Run([&] { RefreshAll(1); });
    // A missing template was never passed to Windows, so there is no system error to show for it.
    if (SDKHasDialogTemplate(shown)) SDKShowDialogError(lastError);
    return -1;
  }
  return 0;
}

bool SDKModelessDialogOpen(const SDKDriverBaseC* driver) {
  const SDKModelessDialogParamC* p = driver ? driver->m_pModelessParam.get() : nullptr;
  // The parameter object stays after a close, so its presence alone proves nothing. The launch
  // must still be counted and its window must still exist.
  return p && p->m_bCounted && IsWindow(p->m_hWindow);
}
