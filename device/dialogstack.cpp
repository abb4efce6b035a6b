// The driver's dialog callbacks: the stack of its open dialogs, what each
// template adds when it opens and closes, and the functions its buttons
// call (help, deleting a preference set, loading a gamma table).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "device/cscanner.h"
#include "device/fileutil.h"
#include "device/outsidelibs.h"
#include "dialogs/custctrl.h"
#include "isis/sdkprompt.h"
#include "platform/isisrt.h"
#include "tags/preference.h"

namespace {

// Keys and help contexts of the templates (0: no context).
struct DialogKey {
  const char* name;
  int32_t key;
  uint32_t help;
};
constexpr DialogKey kKeys[] = {
    {"ABOUTDIALOG", 0, 0},      {"AREADIALOG", 1, 102}, {"AREADIALOGEX", 2, 202}, {"CONFIGUREDIALOG", 3, 0},
    {"EXTENDEDDIALOG", 4, 201}, {"MOREDIALOG", 5, 103}, {"OPTIONDIALOG", 7, 104}, {"OPTIONDIALOGEX", 8, 203},
    {"PREFERENCEDIALOG", 9, 0}, {"SETDIALOG", 10, 101},
};

uint32_t HelpContext(int32_t key) {
  for (const DialogKey& k : kKeys)
    if (k.key == key) return k.help;
  return 0;
}

CScannerDriver* Driver(SDKDriverBaseC* d) { return dynamic_cast<CScannerDriver*>(d); }

std::string Localized(const char* english) { return LocalizeText(english); }

int32_t Ask(CScannerDriver* d, const std::string& text, const char* caption, uint32_t style) {
  HWND owner = static_cast<HWND>(d->GetCurrentDialog());
  return SDKPrompt(owner, text.c_str(), caption ? Localized(caption).c_str() : "", style);
}

// Every exit and cancel but the preference dialog's: pops the stack with the
// panel exchange held off.
int32_t CommonExit(CScannerDriver* d, const char* name) {
  d->LogText(name);
  d->m_bInDialogExit = true;
  d->PopDialog(0);
  d->m_bInDialogExit = false;
  return 0;
}

// The three setters that the main dialogs run again when they open.
void ResetDependentTags(CScannerDriver* d) {
  d->m_TagMembers.m_AutoStartDelay.AssignLong(d->m_TagMembers.m_AutoStartDelay.GetLong(0));
  d->m_TagMembers.m_BlankSkipSlice.AssignLong(d->m_TagMembers.m_BlankSkipSlice.GetLong(0));
  d->m_TagMembers.m_XResolution.SetRational(0, d->m_TagMembers.m_XResolution.GetRational(0));
}

}  // namespace

int32_t CScannerDriver::PushDialog(void* window, int32_t key) {
  HWND dialog = static_cast<HWND>(window);
  RECT desk{}, r{};
  if (dialog && GetWindowRect(GetDesktopWindow(), &desk) && GetWindowRect(dialog, &r)) {
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    LONG left = r.left, top = r.top;
    if (r.left < desk.left)
      left = desk.left;
    else if (r.right > desk.right)
      left = desk.right - w;
    if (r.top < desk.top)
      top = desk.top;
    else if (r.bottom > desk.bottom)
      top = desk.bottom - h;
    if (left != r.left || top != r.top)
      SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
    static const char* const kCopied[] = {"SDKCheckBox",      "SDKComboBox", "SDKPushButton", "SDKRadio",
                                          "SDKPreviewButton", "SDKStatic",   "SDKPushDlg",    "SDKPushFunc"};
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      char cls[32] = {};
      GetClassNameA(child, cls, sizeof cls);
      bool copied = false;
      for (const char* name : kCopied) {
        if (std::strcmp(cls, name) != 0) continue;
        copied = true;
        if (HWND inner = GetWindow(child, GW_CHILD)) {
          char text[256] = {};
          if (GetWindowTextA(inner, text, sizeof text) > 0) SetWindowTextA(child, text);
        }
        break;
      }
      if (!copied && _stricmp(cls, "Static") == 0 && (GetWindowLongA(child, GWL_STYLE) & 0x1F) == SS_ETCHEDHORZ) {
        RECT cr{};
        GetWindowRect(child, &cr);
        if (cr.bottom - cr.top == 1)
          SetWindowPos(child, nullptr, 0, 0, cr.right - cr.left, 2, SWP_NOMOVE | SWP_NOZORDER);
      }
    }
  }
  if (m_bPushSettingsOnDialog) {
    SendSettingToPanel(1, 0xFFFFFFFFu, 0xFFFFFFFFu);
    m_bPushSettingsOnDialog = false;
  }
  if (m_nDialogCount < kDialogStackSize) m_Dialogs[m_nDialogCount] = {window, key};
  ++m_nDialogCount;
  SendDriverStatusToPanel(0, 0);
  return m_nDialogCount;
}

int32_t CScannerDriver::PopDialog(int32_t) {
  if (m_nDialogCount > 0) {
    --m_nDialogCount;
    if (m_nDialogCount < kDialogStackSize) m_Dialogs[m_nDialogCount] = {};
  }
  SendDriverStatusToPanel(0, 0);
  return m_nDialogCount;
}

void* CScannerDriver::GetCurrentDialog() {
  if (m_nDialogCount >= 1 && m_nDialogCount <= kDialogStackSize) return m_Dialogs[m_nDialogCount - 1].hWnd;
  return nullptr;
}

void* CScannerDriver::FindDialog(int32_t key) {
  const int32_t recorded = m_nDialogCount < kDialogStackSize ? m_nDialogCount : kDialogStackSize;
  for (int32_t i = recorded - 1; i >= 0; --i)
    if (m_Dialogs[i].key == key) return m_Dialogs[i].hWnd;
  return nullptr;
}

#define DRIVER_OR_ZERO(name)          \
  CScannerDriver* d = Driver(driver); \
  if (!d) return 0;                   \
  d->LogText(name)

extern "C" {

int32_t __stdcall ABOUTDIALOG_start(SDKDriverBaseC* driver, HWND dialog) {
  DRIVER_OR_ZERO("ABOUTDIALOG_start");
  d->PushDialog(dialog, 0);
  char line[100];
  if (!d->m_bDriverLoaded) {
    std::snprintf(line, sizeof line, "Firmware :  %s Version unknown", d->m_szPermsModel);
  } else {
    std::snprintf(line, sizeof line, "Firmware :  %s", d->m_TagMembers.m_FirmVersion.GetAscii().c_str());
  }
  SetDlgItemTextA(dialog, 1077, line);
  if (d->m_bDriverLoaded && !d->m_bScanning) {
    uint32_t count = 0;
    try {
      count = d->GetTotalScanningCount();
      std::snprintf(line, sizeof line, "Total Scanning Count :  %u", count);
    } catch (const SDKErrorC&) {
      std::snprintf(line, sizeof line, "Total Scanning Count :  unknown");
    }
  } else {
    std::snprintf(line, sizeof line, "Total Scanning Count :  unknown");
  }
  SetDlgItemTextA(dialog, 1078, line);
  return 0;
}
int32_t __stdcall ABOUTDIALOG_exit(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "ABOUTDIALOG_exit") : 0;
}
int32_t __stdcall ABOUTDIALOG_exitcancel(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "ABOUTDIALOG_exitcancel") : 0;
}

int32_t __stdcall AREADIALOG_start(SDKDriverBaseC* driver, HWND dialog) {
  DRIVER_OR_ZERO("AREADIALOG_start");
  d->PushDialog(dialog, 1);
  return 0;
}
int32_t __stdcall AREADIALOG_exit(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "AREADIALOG_exit") : 0;
}
int32_t __stdcall AREADIALOG_exitcancel(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "AREADIALOG_exitcancel") : 0;
}

int32_t __stdcall AREADIALOGEX_start(SDKDriverBaseC* driver, HWND dialog) {
  DRIVER_OR_ZERO("AREADIALOGEX_start");
  d->PushDialog(dialog, 2);
  d->m_bAreaDialogOutsideScan = !d->m_bScanning;
  const SDKModelessDialogParamC* p = d->m_pModelessParam.get();
  if (p && p->m_pRecord && p->m_pRecord->dwReserved != 0) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      char cls[32] = {};
      GetClassNameA(child, cls, sizeof cls);
      if (std::strcmp(cls, "SDKPreviewButton") == 0) {
        ShowWindow(child, SW_HIDE);
        EnableWindow(child, FALSE);
      }
    }
  }
  return 0;
}
int32_t __stdcall AREADIALOGEX_exit(SDKDriverBaseC* driver, HWND) {
  CScannerDriver* d = Driver(driver);
  if (!d) return 0;
  CommonExit(d, "AREADIALOGEX_exit");
  d->m_bAreaDialogOutsideScan = false;
  return 0;
}
int32_t __stdcall AREADIALOGEX_exitcancel(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "AREADIALOGEX_exitcancel") : 0;
}

int32_t __stdcall CONFIGUREDIALOG_start(SDKDriverBaseC* driver, HWND dialog) {
  DRIVER_OR_ZERO("CONFIGUREDIALOG_start");
  d->PushDialog(dialog, 3);
  d->SendDriverStatusToPanel(5, 0);
  return 0;
}
int32_t __stdcall CONFIGUREDIALOG_exit(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "CONFIGUREDIALOG_exit") : 0;
}
int32_t __stdcall CONFIGUREDIALOG_exitcancel(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "CONFIGUREDIALOG_exitcancel") : 0;
}

int32_t __stdcall EXTENDEDDIALOG_start(SDKDriverBaseC* driver, HWND dialog) {
  DRIVER_OR_ZERO("EXTENDEDDIALOG_start");
  d->m_bExtendedDialogOpened = true;
  ResetDependentTags(d);
  d->PushDialog(dialog, 4);
  SDKDriverLockC lock(d);
  SetDlgItemTextA(dialog, 1, Localized(d->m_bSettingsOnly ? "OK" : "Scan").c_str());
  SetDlgItemTextA(dialog, 2, Localized("Cancel").c_str());
  return 0;
}
int32_t __stdcall EXTENDEDDIALOG_exit(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "EXTENDEDDIALOG_exit") : 0;
}
int32_t __stdcall EXTENDEDDIALOG_exitcancel(SDKDriverBaseC* driver, HWND) {
  CScannerDriver* d = Driver(driver);
  if (!d) return 0;
  d->LogText("EXTENDEDDIALOG_exitcancel");
  d->m_bInDialogExit = true;
  d->PopDialog(0);
  if (d->m_bScanning) {
    d->SetScanCancel();
    d->ExecAbortCommand(false);
  }
  d->m_bInDialogExit = false;
  return 0;
}

int32_t __stdcall MOREDIALOG_start(SDKDriverBaseC* driver, HWND dialog) {
  DRIVER_OR_ZERO("MOREDIALOG_start");
  ResetDependentTags(d);
  d->PushDialog(dialog, 5);
  return 0;
}
int32_t __stdcall MOREDIALOG_exit(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "MOREDIALOG_exit") : 0;
}
int32_t __stdcall MOREDIALOG_exitcancel(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "MOREDIALOG_exitcancel") : 0;
}

int32_t __stdcall OPTIONDIALOG_start(SDKDriverBaseC* driver, HWND dialog) {
  DRIVER_OR_ZERO("OPTIONDIALOG_start");
  d->PushDialog(dialog, 7);
  return 0;
}
int32_t __stdcall OPTIONDIALOG_exit(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "OPTIONDIALOG_exit") : 0;
}
int32_t __stdcall OPTIONDIALOG_exitcancel(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "OPTIONDIALOG_exitcancel") : 0;
}

int32_t __stdcall OPTIONDIALOGEX_start(SDKDriverBaseC* driver, HWND dialog) {
  DRIVER_OR_ZERO("OPTIONDIALOGEX_start");
  d->PushDialog(dialog, 8);
  return 0;
}
int32_t __stdcall OPTIONDIALOGEX_exit(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "OPTIONDIALOGEX_exit") : 0;
}
int32_t __stdcall OPTIONDIALOGEX_exitcancel(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "OPTIONDIALOGEX_exitcancel") : 0;
}

int32_t __stdcall SETDIALOG_start(SDKDriverBaseC* driver, HWND dialog) {
  DRIVER_OR_ZERO("SETDIALOG_start");
  ResetDependentTags(d);
  d->PushDialog(dialog, 10);
  if (!(d->m_dwDialogFlags & sdkdlgflag::kShowMore)) {
    if (HWND area = GetDlgItem(dialog, 1080)) {
      ShowWindow(area, SW_HIDE);
      EnableWindow(area, FALSE);
    }
  }
  return 0;
}
int32_t __stdcall SETDIALOG_exit(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "SETDIALOG_exit") : 0;
}
int32_t __stdcall SETDIALOG_exitcancel(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "SETDIALOG_exitcancel") : 0;
}

int32_t __stdcall PREFERENCEDIALOG_start(SDKDriverBaseC* driver, HWND dialog) {
  DRIVER_OR_ZERO("PREFERENCEDIALOG_start");
  SendDlgItemMessageA(dialog, 1075, EM_LIMITTEXT, 32, 0);
  SetDlgItemTextA(dialog, 1075, "");
  d->PushDialog(dialog, 9);
  return 0;
}
int32_t __stdcall PREFERENCEDIALOG_exitcancel(SDKDriverBaseC* d, HWND) {
  return Driver(d) ? CommonExit(Driver(d), "PREFERENCEDIALOG_exitcancel") : 0;
}

// Saves the current settings as a named preference set; -4526 keeps the
// dialog open for another name.
int32_t __stdcall PREFERENCEDIALOG_exit(SDKDriverBaseC* driver, HWND dialog) {
  CScannerDriver* d = Driver(driver);
  if (!d) return 0;
  d->LogText("PREFERENCEDIALOG_exit");
  d->m_bInDialogExit = true;
  struct ExitFlag {
    CScannerDriver* d;
    ~ExitFlag() { d->m_bInDialogExit = false; }
  } flag{d};
  char name[33] = {};
  GetDlgItemTextA(dialog, 1075, name, sizeof name);
  d->TrimLeft(name);
  d->TrimRight(name);
  SDKDriverLockC lock(d);
  const char* caption = "Save User Preference";
  auto& pref = d->m_TagMembers.m_UserPreference;
  if (!*name || vz::HasBackslash(name)) {
    Ask(d, Localized("Invalid name."), caption, MB_OK | MB_ICONWARNING);
    return PIX_ERR_CANCEL;
  }
  bool overwrite = false;
  for (int i = 1; i <= pref.GetPreferenceCount(); ++i) {
    const std::string existing = pref.GetPreferenceName(i);
    if (CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | NORM_IGNOREWIDTH, existing.c_str(), -1, name, -1) !=
        CSTR_EQUAL)
      continue;
    char text[300];
    std::snprintf(text, sizeof text,
                  Localized("The '%s' setting already exists.\n\nDo you want to overwrite it?").c_str(), name);
    if (Ask(d, text, caption, MB_YESNO | MB_ICONWARNING) != IDYES) return PIX_ERR_CANCEL;
    overwrite = true;
    pref.DeletePreference(existing);
    break;
  }
  if (!overwrite && pref.GetPreferenceCount() >= pref.GetMaxPreferences()) {
    char text[200];
    std::snprintf(text, sizeof text, Localized("You cannot save more than %d settings.").c_str(),
                  pref.GetMaxPreferences());
    Ask(d, text, caption, MB_OK | MB_ICONWARNING);
    d->PopDialog(0);
    return 0;
  }
  if (const long err = pref.SavePreference(name); err != 0) {
    char text[200];
    std::snprintf(text, sizeof text, Localized("Could not save user preference. (Code %d)").c_str(),
                  static_cast<int>(err));
    Ask(d, text, caption, MB_OK | MB_ICONWARNING);
    d->PopDialog(0);
    return 0;
  }
  pref.EnumPreferences();
  for (int i = 1; i <= pref.GetPreferenceCount(); ++i) {
    if (pref.GetPreferenceName(i) == name) {
      pref.SetLoadOnSelect(false);
      pref.SetLong(0, i);
      pref.SetLoadOnSelect(true);
      break;
    }
  }
  d->PopDialog(0);
  return 0;
}

int32_t __stdcall SDKHelpFunc(SDKDriverBaseC* driver, HWND window) {
  CScannerDriver* d = Driver(driver);
  if (!d) return 0;
  char file[MAX_PATH] = {};
  d->GetHelpFileName(file, sizeof file);
  uint32_t context = 0;
  if (d->m_nDialogCount >= 1 && d->m_nDialogCount <= 9) context = HelpContext(d->m_Dialogs[d->m_nDialogCount - 1].key);
  // An unattended host opens no help window.
  if (SDKPromptAnswersWithoutBox()) return 0;
  return context ? WinHelpA(window, file, HELP_CONTEXT, context) : WinHelpA(window, file, HELP_FINDER, 0);
}

int32_t __stdcall SDKDeletePreference(SDKDriverBaseC* driver, HWND) {
  CScannerDriver* d = Driver(driver);
  if (!d) return 0;
  auto& pref = d->m_TagMembers.m_UserPreference;
  if (pref.GetPreferenceCount() == 0) return 0;
  SDKDriverLockC lock(d);
  const std::string name = pref.GetPreferenceName(pref.GetLong(0));
  char text[300];
  std::snprintf(text, sizeof text, Localized("Are you sure you want to delete '%s'?").c_str(), name.c_str());
  if (Ask(d, text, "Confirm User Preference Delete", MB_YESNO | MB_ICONWARNING) != IDYES) return 0;
  if (const long err = pref.DeletePreference(name); err != 0) {
    std::snprintf(text, sizeof text, Localized("Could not delete the specified setting. (Code %d)").c_str(),
                  static_cast<int>(err));
    Ask(d, text, nullptr, MB_OK | MB_ICONWARNING);
  }
  pref.EnumPreferences();
  pref.SetLong(0, 0);
  return 0;
}

int32_t __stdcall SDKOpenGammaFunc(SDKDriverBaseC* driver, HWND window) {
  CScannerDriver* d = Driver(driver);
  if (!d) return 0;
  SDKTagBaseC* table = d->FindTagByNameNE("GammaTableRed");
  if (!table) return 0;
  const int32_t r = d->ReadGammaFileWorker(table, d->FindTagByNameNE("GammaLengthRed"), window);
  if (r == 0) d->SendGamma(table->GetTagNumber());
  return r;
}

// The maker's information dialog, for a caller outside the templates. The
// library's answers are not examined.
int32_t __stdcall SDKInfoProc(SDKDriverBaseC* driver, HWND window) {
  using vz::OutsideFn;
  using vz::OutsideLib;
  using IntFn = int32_t(__stdcall*)(int32_t);
  using PathFn = int32_t(__stdcall*)(int32_t, int32_t);
  using HandleFn = int32_t(__stdcall*)(uintptr_t);
  using BoxFn = int32_t(__stdcall*)(HWND, int32_t, int32_t, int32_t);
  const auto initialize = OutsideFn<IntFn>(OutsideLib::VtqInfo, "VtqInfo_Initialize");
  if (!driver || !initialize) return 0;
  initialize(0);
  if (const auto path = OutsideFn<PathFn>(OutsideLib::VtqInfo, "VtqInfo_RegisterPathA")) {
    path(1, 0);
    path(2, 0);
    path(4, 1);
  }
  if (const auto handle = OutsideFn<HandleFn>(OutsideLib::VtqInfo, "VtqInfo_SetIsisDriverHandle"))
    handle(reinterpret_cast<uintptr_t>(driver->m_pDriverBlock));
  if (const auto box = OutsideFn<BoxFn>(OutsideLib::VtqInfo, "VtqInfo_DialogBoxA"))
    box(window, 0, PixLocGetLanguage(), 0);
  if (const auto uninitialize = OutsideFn<IntFn>(OutsideLib::VtqInfo, "VtqInfo_Uninitialize")) uninitialize(0);
  return 0;
}

}  // extern "C"

namespace {
// The dialog system serves this driver library's launches.
const bool g_dialogSystemInstalled = [] {
  InstallDialogSystem();
  return true;
}();
}  // namespace
