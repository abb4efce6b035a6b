// The driver's dialog callbacks: the stack of its open dialogs, what each
// template adds when it opens and closes, and the functions its buttons
// call (help, deleting a preference set, loading a gamma table).
#include "device/dialogstack.h"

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

// Prepares the window before it goes on the stack: it is moved back onto the desktop and its
// controls are touched up. A null window, or one whose rectangle can't be read, skips all of that
// but is still pushed under its key.
int32_t CScannerDriver::PushDialog(void* window, int32_t key) {
  HWND dialog = static_cast<HWND>(window);
  RECT desk{}, r{};
  if (dialog && GetWindowRect(GetDesktopWindow(), &desk) && GetWindowRect(dialog, &r)) {
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    LONG left = r.left, top = r.top;
    // Each axis corrects one edge at most, the left or top one first. On a desktop 1920 wide, a
    // dialog spanning 1700 to 2100 has w = 400 and moves to left = 1520.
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
    // These control classes hold an inner child window. The class name must match exactly, case
    // included.
    static const char* const kCopied[] = {"SDKCheckBox",      "SDKComboBox", "SDKPushButton", "SDKRadio",
                                          "SDKPreviewButton", "SDKStatic",   "SDKPushDlg",    "SDKPushFunc"};
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      char cls[32] = {};
      GetClassNameA(child, cls, sizeof cls);
      bool copied = false;
      for (const char* name : kCopied) {
        if (std::strcmp(cls, name) != 0) continue;
        copied = true;
        // Only the first inner window is asked for its text, and the outer control takes it over.
        // An empty or failed read leaves the outer control's own text alone; text beyond 255
        // characters is cut.
        if (HWND inner = GetWindow(child, GW_CHILD)) {
          char text[256] = {};
          if (GetWindowTextA(inner, text, sizeof text) > 0) SetWindowTextA(child, text);
        }
        break;
      }
      // The low five bits of a static control's style hold its type, so the mask is needed before
      // comparing with SS_ETCHEDHORZ. An etched line takes two pixels to draw, one dark and one
      // light, so a line scaled down to one pixel is made two high.
      if (!copied && _stricmp(cls, "Static") == 0 && (GetWindowLongA(child, GWL_STYLE) & 0x1F) == SS_ETCHEDHORZ) {
        RECT cr{};
        GetWindowRect(child, &cr);
        if (cr.bottom - cr.top == 1)
          SetWindowPos(child, nullptr, 0, 0, cr.right - cr.left, 2, SWP_NOMOVE | SWP_NOZORDER);
      }
    }
  }
  return m_Dialogs.Push(window, key);
}

// The argument is ignored: whatever is on top of the stack is popped, so pushes and pops must stay
// paired.
int32_t CScannerDriver::PopDialog(int32_t) { return m_Dialogs.Pop(); }

void* CScannerDriver::GetCurrentDialog() { return m_Dialogs.Current(); }

void* CScannerDriver::FindDialog(int32_t key) { return m_Dialogs.Find(key); }

void CScannerDriver::DialogHost::SendAllSettingsToPanel() { m_d.SendSettingToPanel(1, 0xFFFFFFFFu, 0xFFFFFFFFu); }

void CScannerDriver::DialogHost::SendStatusToPanel() { m_d.SendDriverStatusToPanel(0, 0); }

// Declares d in the calling function and returns 0 from it when the driver is of another type. It
// expands to several statements, so use it once per function, at its top, with a parameter named
// driver in scope.
#define DRIVER_OR_ZERO(name)          \
  CScannerDriver* d = Driver(driver); \
  if (!d) return 0;                   \
  d->LogText(name)

// The callbacks' bodies: members of the driver, so that they reach the
// dialog stack and the tags.
struct CScannerDriver::DialogCallbacks {
  // The cast gives null both for a null pointer and for a driver of another class; the callbacks
  // then return 0 without doing anything.
  static CScannerDriver* Driver(SDKDriverBaseC* d) { return dynamic_cast<CScannerDriver*>(d); }

  static std::string Localized(const char* english) { return LocalizeText(english); }

  // The box is owned by the dialog on top of the stack, so call this before popping. The caption
  // is translated here, but the text must arrive already translated, since callers format names
  // and numbers into it.
  static int32_t Ask(CScannerDriver* d, const std::string& text, const char* caption, uint32_t style) {
    HWND owner = static_cast<HWND>(d->GetCurrentDialog());
    return SDKPrompt(owner, text.c_str(), caption ? Localized(caption).c_str() : "", style);
  }

  // Every exit and cancel but the preference dialog's: pops the stack with the
  // panel exchange held off.
  static int32_t CommonExit(CScannerDriver* d, const char* name) {
    d->LogText(name);
    d->m_Dialogs.SetInDialogExit(true);
    d->PopDialog(0);
    d->m_Dialogs.SetInDialogExit(false);
    return 0;
  }

  // A template's exit or cancel that only pops the stack.
  static int32_t PlainExit(SDKDriverBaseC* driver, const char* name) {
    CScannerDriver* d = Driver(driver);
    return d ? CommonExit(d, name) : 0;
  }

  // A template's start that only pushes it.
  static int32_t PlainStart(SDKDriverBaseC* driver, HWND dialog, const char* name, int32_t key) {
    CScannerDriver* d = Driver(driver);
    if (!d) return 0;
    d->LogText(name);
    d->PushDialog(dialog, key);
    return 0;
  }

  // The three setters that the main dialogs run again when they open.
  static void ResetDependentTags(CScannerDriver* d) {
    // Each tag is given back the value it already holds; the value stays the same, and the call is
    // made for what the setter does besides storing it.
    d->m_TagMembers.m_AutoStartDelay.AssignLong(d->m_TagMembers.m_AutoStartDelay.GetLong(0));
    d->m_TagMembers.m_BlankSkipSlice.AssignLong(d->m_TagMembers.m_BlankSkipSlice.GetLong(0));
    d->m_TagMembers.m_XResolution.SetRational(0, d->m_TagMembers.m_XResolution.GetRational(0));
  }

  static int32_t ABOUTDIALOG_start(SDKDriverBaseC* driver, HWND dialog) {
    DRIVER_OR_ZERO("ABOUTDIALOG_start");
    d->PushDialog(dialog, vz::kAboutDialog);
    char line[100];
    // Without a loaded driver there is no firmware tag to show, so the line falls back on the
    // model name kept in m_szPermsModel.
    if (!d->m_bDriverLoaded) {
      std::snprintf(line, sizeof line, "Firmware :  %s Version unknown", d->m_szPermsModel);
    } else {
      std::snprintf(line, sizeof line, "Firmware :  %s", d->m_TagMembers.m_FirmVersion.GetAscii().c_str());
    }
    SetDlgItemTextA(dialog, 1077, line);
    // The count is asked for only when the driver is loaded and no scan is running. An SDKErrorC
    // raised by the request becomes "unknown" in the text, so the dialog still opens.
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
  static int32_t AREADIALOGEX_start(SDKDriverBaseC* driver, HWND dialog) {
    DRIVER_OR_ZERO("AREADIALOGEX_start");
    d->PushDialog(dialog, vz::kAreaDialogEx);
    // True only when the dialog opens while no scan is running; the value is taken once here and
    // does not follow a scan started later.
    d->m_Dialogs.SetAreaDialogOutsideScan(!d->m_bScanning);
    const SDKModelessDialogParamC* p = d->m_pModelessParam.get();
    // A nonzero dwReserved in the launch record removes the preview buttons. They are disabled as
    // well as hidden, because a hidden control can still be reached through its keyboard mnemonic.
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
  static int32_t AREADIALOGEX_exit(SDKDriverBaseC* driver, HWND) {
    CScannerDriver* d = Driver(driver);
    if (!d) return 0;
    CommonExit(d, "AREADIALOGEX_exit");
    d->m_Dialogs.SetAreaDialogOutsideScan(false);
    return 0;
  }
  static int32_t CONFIGUREDIALOG_start(SDKDriverBaseC* driver, HWND dialog) {
    DRIVER_OR_ZERO("CONFIGUREDIALOG_start");
    d->PushDialog(dialog, vz::kConfigureDialog);
    // Sent after the push, so the stack already has this dialog on top when the status goes out.
    d->SendDriverStatusToPanel(5, 0);
    return 0;
  }
  static int32_t EXTENDEDDIALOG_start(SDKDriverBaseC* driver, HWND dialog) {
    DRIVER_OR_ZERO("EXTENDEDDIALOG_start");
    // This and the setters run before the push, so while they work the top of the stack is still
    // whatever was open before.
    d->m_Dialogs.ExtendedDialogOpenedNow();
    ResetDependentTags(d);
    d->PushDialog(dialog, vz::kExtendedDialog);
    SDKDriverLockC lock(d);
    // Controls 1 and 2 are the standard IDOK and IDCANCEL buttons. The first reads "OK" when the
    // dialog only gathers settings, and "Scan" otherwise.
    SetDlgItemTextA(dialog, 1, Localized(d->m_bSettingsOnly ? "OK" : "Scan").c_str());
    SetDlgItemTextA(dialog, 2, Localized("Cancel").c_str());
    return 0;
  }
  // Unlike the plain cancels, this one also stops a running scan: the dialog is popped first, then
  // the cancel is set and the abort command issued. The in-exit flag stays raised until both are
  // done.
  static int32_t EXTENDEDDIALOG_exitcancel(SDKDriverBaseC* driver, HWND) {
    CScannerDriver* d = Driver(driver);
    if (!d) return 0;
    d->LogText("EXTENDEDDIALOG_exitcancel");
    d->m_Dialogs.SetInDialogExit(true);
    d->PopDialog(0);
    if (d->m_bScanning) {
      d->SetScanCancel();
      d->ExecAbortCommand(false);
    }
    d->m_Dialogs.SetInDialogExit(false);
    return 0;
  }
  static int32_t MOREDIALOG_start(SDKDriverBaseC* driver, HWND dialog) {
    DRIVER_OR_ZERO("MOREDIALOG_start");
    ResetDependentTags(d);
    d->PushDialog(dialog, vz::kMoreDialog);
    return 0;
  }
  static int32_t SETDIALOG_start(SDKDriverBaseC* driver, HWND dialog) {
    DRIVER_OR_ZERO("SETDIALOG_start");
    ResetDependentTags(d);
    d->PushDialog(dialog, vz::kSetDialog);
    // Without the kShowMore flag, control 1080 is hidden and disabled; a template that lacks the
    // control is left as it is.
    if (!(d->m_dwDialogFlags & sdkdlgflag::kShowMore)) {
      if (HWND area = GetDlgItem(dialog, 1080)) {
        ShowWindow(area, SW_HIDE);
        EnableWindow(area, FALSE);
      }
    }
    return 0;
  }
  static int32_t PREFERENCEDIALOG_start(SDKDriverBaseC* driver, HWND dialog) {
    DRIVER_OR_ZERO("PREFERENCEDIALOG_start");
    // The limit of 32 characters matches the 33-byte name buffer in PREFERENCEDIALOG_exit, which
    // adds room for the terminator. Change the two together.
    SendDlgItemMessageA(dialog, 1075, EM_LIMITTEXT, 32, 0);
    SetDlgItemTextA(dialog, 1075, "");
    d->PushDialog(dialog, vz::kPreferenceDialog);
    return 0;
  }
  // Saves the current settings as a named preference set; -4526 keeps the
  // dialog open for another name.
  static int32_t PREFERENCEDIALOG_exit(SDKDriverBaseC* driver, HWND dialog) {
    CScannerDriver* d = Driver(driver);
    if (!d) return 0;
    d->LogText("PREFERENCEDIALOG_exit");
    d->m_Dialogs.SetInDialogExit(true);
    // Clears the in-exit flag on every return path. It is declared before the lock, so the lock
    // object is destroyed first and the flag drops last.
    struct ExitFlag {
      CScannerDriver* d;
      ~ExitFlag() { d->m_Dialogs.SetInDialogExit(false); }
    } flag{d};
    char name[33] = {};
    GetDlgItemTextA(dialog, 1075, name, sizeof name);
    d->TrimLeft(name);
    d->TrimRight(name);
    SDKDriverLockC lock(d);
    const char* caption = "Save User Preference";
    auto& pref = d->m_TagMembers.m_UserPreference;
    // Checked after trimming, so a name made up only of trimmed characters counts as empty.
    if (!*name || vz::HasBackslash(name)) {
      Ask(d, Localized("Invalid name."), caption, MB_OK | MB_ICONWARNING);
      return PIX_ERR_CANCEL;
    }
    bool overwrite = false;
    // Preferences are numbered from 1, so the loop includes the count itself.
    for (int i = 1; i <= pref.GetPreferenceCount(); ++i) {
      const std::string existing = pref.GetPreferenceName(i);
      // Names match regardless of case and of full or half width, so "Draft" finds an existing
      // "DRAFT". The stored spelling is the one passed to the delete, while the new set is saved
      // under the typed one.
      if (CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | NORM_IGNOREWIDTH, existing.c_str(), -1, name, -1) !=
          CSTR_EQUAL)
        continue;
      char text[300];
      std::snprintf(text, sizeof text,
                    Localized("The '%s' setting already exists.\n\nDo you want to overwrite it?").c_str(), name);
      if (Ask(d, text, caption, MB_YESNO | MB_ICONWARNING) != IDYES) return PIX_ERR_CANCEL;
      overwrite = true;
      pref.DeletePreference(existing);
      // The deletion changes the list being walked, so the loop must not go on after it.
      break;
    }
    // Replacing a set does not add to the total, so the limit applies to new names only: with 10
    // allowed and 10 stored, a new name is refused but an overwrite goes through.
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
    // The list is read again so that it holds the new set, whose number is then looked up by exact
    // spelling, since it was saved under this very name.
    pref.EnumPreferences();
    for (int i = 1; i <= pref.GetPreferenceCount(); ++i) {
      if (pref.GetPreferenceName(i) == name) {
        // Loading is switched off around the selection, so that choosing the new entry does not
        // load back the settings just saved. It must be switched on again for later selections.
        pref.SetLoadOnSelect(false);
        pref.SetLong(0, i);
        pref.SetLoadOnSelect(true);
        break;
      }
    }
    d->PopDialog(0);
    return 0;
  }
  static int32_t SDKHelpFunc(SDKDriverBaseC* driver, HWND window) {
    CScannerDriver* d = Driver(driver);
    if (!d) return 0;
    char file[MAX_PATH] = {};
    d->GetHelpFileName(file, sizeof file);
    const uint32_t context = d->m_Dialogs.CurrentHelpContext();
    // An unattended host opens no help window.
    if (SDKPromptAnswersWithoutBox()) return 0;
    // A dialog with a context opens its own topic; context 0 opens the help file's contents finder
    // instead.
    return context ? WinHelpA(window, file, HELP_CONTEXT, context) : WinHelpA(window, file, HELP_FINDER, 0);
  }
  static int32_t SDKDeletePreference(SDKDriverBaseC* driver, HWND) {
    CScannerDriver* d = Driver(driver);
    if (!d) return 0;
    auto& pref = d->m_TagMembers.m_UserPreference;
    if (pref.GetPreferenceCount() == 0) return 0;
    SDKDriverLockC lock(d);
    // The name is copied before anything is deleted, because the prompt, the delete and the
    // failure message all use it.
    const std::string name = pref.GetPreferenceName(pref.GetLong(0));
    char text[300];
    std::snprintf(text, sizeof text, Localized("Are you sure you want to delete '%s'?").c_str(), name.c_str());
    if (Ask(d, text, "Confirm User Preference Delete", MB_YESNO | MB_ICONWARNING) != IDYES) return 0;
    if (const long err = pref.DeletePreference(name); err != 0) {
      std::snprintf(text, sizeof text, Localized("Could not delete the specified setting. (Code %d)").c_str(),
                    static_cast<int>(err));
      Ask(d, text, nullptr, MB_OK | MB_ICONWARNING);
    }
    // Runs after a failed delete too: the list is read again and the selection returns to 0, as
    // the old number may now belong to another set.
    pref.EnumPreferences();
    pref.SetLong(0, 0);
    return 0;
  }
  static int32_t SDKOpenGammaFunc(SDKDriverBaseC* driver, HWND window) {
    CScannerDriver* d = Driver(driver);
    if (!d) return 0;
    SDKTagBaseC* table = d->FindTagByNameNE("GammaTableRed");
    if (!table) return 0;
    // The table goes to the scanner only when the file was read with result 0; any other result is
    // handed back to the caller and nothing is sent. A missing table tag ends the function earlier
    // with 0.
    const int32_t r = d->ReadGammaFileWorker(table, d->FindTagByNameNE("GammaLengthRed"), window);
    if (r == 0) d->SendGamma(table->GetTagNumber());
    return r;
  }
  // The maker's information dialog, for a caller outside the templates. The
  // library's answers are not examined.
  static int32_t SDKInfoProc(SDKDriverBaseC* driver, HWND window) {
    using vz::OutsideFn;
    using vz::OutsideLib;
    using IntFn = int32_t(__stdcall*)(int32_t);
    using PathFn = int32_t(__stdcall*)(int32_t, int32_t);
    using HandleFn = int32_t(__stdcall*)(uintptr_t);
    using BoxFn = int32_t(__stdcall*)(HWND, int32_t, int32_t, int32_t);
    // Each function is looked up by name. Without the initializer nothing is called at all, while
    // any other missing function just skips its own step. The order matters: initialize, register
    // paths and handle, show the box, uninitialize.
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
};

extern "C" {

// The exported callbacks, by the names the templates give: each forwards to
// its body, or pops or pushes the stack with its name logged.
#define VZ_DIALOG_CALLBACK(name)                                  \
  int32_t __stdcall name(SDKDriverBaseC* driver, HWND window) {   \
    return CScannerDriver::DialogCallbacks::name(driver, window); \
  }
// The callback's own name is turned into the logged string, so the log shows which template's exit
// ran although they share one body.
#define VZ_PLAIN_EXIT(name)                                           \
  int32_t __stdcall name(SDKDriverBaseC* driver, HWND) {              \
    return CScannerDriver::DialogCallbacks::PlainExit(driver, #name); \
  }
#define VZ_PLAIN_START(name, key)                                                   \
  int32_t __stdcall name(SDKDriverBaseC* driver, HWND window) {                     \
    return CScannerDriver::DialogCallbacks::PlainStart(driver, window, #name, key); \
  }

// A name listed with VZ_DIALOG_CALLBACK must also be a member of DialogCallbacks, or it won't
// compile; the plain forms need no body of their own. The C linkage keeps the names free of C++
// decoration by parameter types.
VZ_DIALOG_CALLBACK(ABOUTDIALOG_start)
VZ_PLAIN_EXIT(ABOUTDIALOG_exit)
VZ_PLAIN_EXIT(ABOUTDIALOG_exitcancel)
VZ_PLAIN_START(AREADIALOG_start, vz::kAreaDialog)
VZ_PLAIN_EXIT(AREADIALOG_exit)
VZ_PLAIN_EXIT(AREADIALOG_exitcancel)
VZ_DIALOG_CALLBACK(AREADIALOGEX_start)
VZ_DIALOG_CALLBACK(AREADIALOGEX_exit)
VZ_PLAIN_EXIT(AREADIALOGEX_exitcancel)
VZ_DIALOG_CALLBACK(CONFIGUREDIALOG_start)
VZ_PLAIN_EXIT(CONFIGUREDIALOG_exit)
VZ_PLAIN_EXIT(CONFIGUREDIALOG_exitcancel)
VZ_DIALOG_CALLBACK(EXTENDEDDIALOG_start)
VZ_PLAIN_EXIT(EXTENDEDDIALOG_exit)
VZ_DIALOG_CALLBACK(EXTENDEDDIALOG_exitcancel)
VZ_DIALOG_CALLBACK(MOREDIALOG_start)
VZ_PLAIN_EXIT(MOREDIALOG_exit)
VZ_PLAIN_EXIT(MOREDIALOG_exitcancel)
VZ_PLAIN_START(OPTIONDIALOG_start, vz::kOptionDialog)
VZ_PLAIN_EXIT(OPTIONDIALOG_exit)
VZ_PLAIN_EXIT(OPTIONDIALOG_exitcancel)
VZ_PLAIN_START(OPTIONDIALOGEX_start, vz::kOptionDialogEx)
VZ_PLAIN_EXIT(OPTIONDIALOGEX_exit)
VZ_PLAIN_EXIT(OPTIONDIALOGEX_exitcancel)
VZ_DIALOG_CALLBACK(SETDIALOG_start)
VZ_PLAIN_EXIT(SETDIALOG_exit)
VZ_PLAIN_EXIT(SETDIALOG_exitcancel)
VZ_DIALOG_CALLBACK(PREFERENCEDIALOG_start)
VZ_PLAIN_EXIT(PREFERENCEDIALOG_exitcancel)
VZ_DIALOG_CALLBACK(PREFERENCEDIALOG_exit)
VZ_DIALOG_CALLBACK(SDKHelpFunc)
VZ_DIALOG_CALLBACK(SDKDeletePreference)
VZ_DIALOG_CALLBACK(SDKOpenGammaFunc)
VZ_DIALOG_CALLBACK(SDKInfoProc)

#undef VZ_DIALOG_CALLBACK
#undef VZ_PLAIN_EXIT
#undef VZ_PLAIN_START

}  // extern "C"

namespace {
// The dialog system serves this driver library's launches.
const bool g_dialogSystemInstalled = [] {
  // Runs while the library's static objects are initialized, so the dialog system is installed at
  // load without an explicit call. The constant exists only to trigger this once.
  InstallDialogSystem();
  return true;
}();
}  // namespace
