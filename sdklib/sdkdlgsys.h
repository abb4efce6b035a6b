// What the framework's dialog launch shares with the dialog system above it:
// the control list of a driver, the launch records, the application's
// extended-dialog record and the hooks through which the dialog system
// gives the launch its dialog procedure and control classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "sdklib/sdktags.h"

struct HWND__;
typedef HWND__* HWND;

class SDKDriverBaseC;
class SDKControlClassesC;
class SDKTagBaseC;

// A tag-bound dialog control as its driver's control list sees it. The list
// runs from the most recently created control to the oldest.
class SDKControlNodeC {
 public:
  virtual ~SDKControlNodeC() = default;
  virtual void Refresh() = 0;
  virtual void OnCommand() {}
  virtual bool IsPushControl() { return false; }

  HWND m_hWnd = nullptr;  // the control's child window
  SDKControlNodeC* m_pNext = nullptr;
  SDKControlNodeC* m_pPrev = nullptr;
  bool m_bLinked = false;
};

// The head of a driver's control list.
class SDKControlListC {
 public:
  void PushFront(SDKControlNodeC* node);
  void Remove(SDKControlNodeC* node);
  SDKControlNodeC* First() const { return m_pFirst; }
  bool Empty() const { return m_pFirst == nullptr; }

 private:
  SDKControlNodeC* m_pFirst = nullptr;
  SDKControlNodeC* m_pLast = nullptr;
};

// The creation record of a modal framework dialog.
class SDKDialogParamC {
 public:
  SDKDriverBaseC* m_pDriver = nullptr;
  std::string m_pszName;            // template name without number
  int32_t m_nWidth = 0;             // size at creation
  int32_t m_nHeight = 0;            // the minimum tracking height
  int32_t m_bWindowMode = 0;        // the dialog keeps Window and SubWindow steady
  uint32_t m_dwFlags = 0;           // the dialog flags of this launch
  bool m_bWindowTagsSaved = false;  // Window and SubWindow wait to be put back
  // The reads of the controls' creation, one pass until WM_INITDIALOG.
  std::unique_ptr<SDKTagReadPassC> m_creationReads;
};

struct ExtendedDialogRecord;
using SDKRecordCallback = int32_t(__stdcall*)(ExtendedDialogRecord* record);

// The application's record of the modeless dialog (owned by the caller). The
// window and the two callbacks are pointer-wide in this 64-bit build.
struct ExtendedDialogRecord {
  HWND hDialog;                 // the dialog, 0 once the driver closed it
  uint32_t dwReserved;          // not used by the driver
  uint32_t dwFlags;             // dialog flags of this dialog
  SDKRecordCallback lpfnApply;  // OK: a negative status ends the tag edit
  SDKRecordCallback lpfnClose;  // Cancel: 0 closes the dialog
};
static_assert(offsetof(ExtendedDialogRecord, dwReserved) == 8);
static_assert(offsetof(ExtendedDialogRecord, dwFlags) == 12);
static_assert(offsetof(ExtendedDialogRecord, lpfnApply) == 16);
static_assert(offsetof(ExtendedDialogRecord, lpfnClose) == 24);
static_assert(sizeof(ExtendedDialogRecord) == 32);

// The record of the driver's modeless dialog, made on its first launch.
class SDKModelessDialogParamC : public SDKDialogParamC {
 public:
  ExtendedDialogRecord* m_pRecord = nullptr;
  int32_t m_nAllTagsSaved = 0;      // 1 while the launch's tag save is open
  int32_t m_nWindowTagsPushed = 0;  // 1 while Window and SubWindow are saved
  int32_t m_nDialogWidth = 0;
  int32_t m_nDialogHeight = 0;
  bool m_bShown = false;     // its first WM_INITDIALOG has run
  bool m_bEnded = false;     // its tag edit has ended
  bool m_bCounted = false;   // the launch's open-dialog count is still held
  HWND m_hWindow = nullptr;  // the dialog while its window lives
};

// Whether the driver's modeless dialog is open (its tag edit still runs).
bool SDKModelessDialogOpen(const SDKDriverBaseC* driver);

// Dialog flags of a launch.
namespace sdkdlgflag {
constexpr uint32_t kShowMore = 0x2;     // push-dialog buttons marked "1" show
constexpr uint32_t kCancelError = 0x4;  // a cancelled modal launch answers -4526
constexpr uint32_t kPreview = 0x8;
constexpr uint32_t kNoSave = 0x20;  // tags are neither saved nor kept or put back
}  // namespace sdkdlgflag

using SDKDialogProcP = intptr_t(__stdcall*)(HWND, unsigned int, uintptr_t, intptr_t);

// The dialog system's part of a launch.
struct SDKDialogSystemC {
  SDKDialogProcP dialogProc;                 // the modal dialog procedure
  SDKControlClassesC* (*registerClasses)();  // registers the control classes
  void (*unregisterClasses)(SDKControlClassesC*);
  void (*clearConnectionFlags)(SDKTagBaseC* config);  // before the configure dialog
  // The image-processing chain dialog for a filter list: 0 after OK,
  // PIX_ERR_CANCEL after Cancel or an error.
  int32_t (*chainDialog)(SDKDriverBaseC* driver, void* filterList, HWND parent, int32_t mode);
};
void SDKSetDialogSystem(const SDKDialogSystemC* system);
const SDKDialogSystemC* SDKGetDialogSystem();

// The driver whose dialog is being created (its controls bind to it).
extern SDKDriverBaseC* g_pCurrentDialogDriver;

// A dialog callback or exported dialog function of the driver library: the
// plain name first, then "_" name "@8".
using SDKDialogCallbackP = int32_t(__stdcall*)(SDKDriverBaseC* driver, HWND window);
SDKDialogCallbackP SDKFindDialogExport(const char* name);
// The callback of a template and a suffix ("_start", "_exit", "_exitcancel").
SDKDialogCallbackP SDKFindDialogCallback(const std::string& name, const char* suffix);
// The template name to show: "%s_%d" with the model number when the driver
// library holds that template, else the plain name.
std::string SDKDialogTemplateName(SDKDriverBaseC* driver, const std::string& name);
// Whether the driver library holds a dialog template of that name.
bool SDKHasDialogTemplate(const std::string& name);
// The same, in one resource language only.
bool SDKHasDialogTemplate(const std::string& name, uint16_t language);
// Shift and Ctrl both held (down now and pressed since the last query).
bool SDKShiftCtrlHeld();
// The "Dialog Error" box with the system's text of an error number.
void SDKShowDialogError(unsigned long error);
// Registration of the control classes: one per driver while it has dialogs.
void SDKOpenDialogClasses(SDKDriverBaseC* driver);
void SDKCloseDialogClasses(SDKDriverBaseC* driver);
// Deletes the pictures of a closing dialog's bitmap statics: a static loads
// the bitmap its template names but never frees it.
void SDKFreeDialogBitmaps(HWND dialog);
