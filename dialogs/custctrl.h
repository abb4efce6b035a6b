// The base of the tag-bound dialog controls: the control text, the binding
// to a tag by name, the driver's control list, the child window that covers
// the control, captions, the enable rule and the common window procedure.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdklib/sdkdlgsys.h"
#include "sdklib/sdkdrvr.h"
#include "sdklib/sdktags.h"

class SDKCustCtrlC : public SDKControlNodeC {
 public:
  ~SDKCustCtrlC() override = default;
  virtual void ParseText(const std::string& text);
  virtual bool IsValidValue(const std::string& text);

  // Enabled by the common rule: the tag is available, no scan runs and the
  // tag is not locked to another window.
  bool EnableRule();
  void ShowBoth(bool show);
  void EnableBoth(bool enable);
  // The captions of the button classes; childOnly keeps the control
  // window's own text (push button), tagIdsOnChildOnly likewise for tag ids.
  void SetButtonCaptions(bool childOnly, bool tagIdsOnChildOnly);
  // Sets the tag to a value text and refreshes every control (0).
  void SetTagText(const std::string& text);
  // A tag error widened with the driver's error word, as at PixMain.
  int32_t Widen(int32_t code) const;
  std::string ValueText();  // the tag's value text at index 0 and the selector
  // Reads of the bound tag; within one refresh pass each is made once and
  // shared by every control bound to the tag at the same selector.
  bool TagVisible();
  bool TagAvailable();
  bool TagLockedInWindow();
  long ChoiceCount();
  std::string ChoiceText(long index);
  std::optional<long> CurrentChoice(long count);  // the choice the value stands on
  // The focus window of the thread, asked once per refresh pass.
  HWND FocusWindow();

  HWND m_hControl = nullptr;  // the control window (m_hWnd is its child)
  HFONT m_hFont = nullptr;
  std::string m_pszName;
  std::optional<std::string> m_pszArg1;
  std::optional<std::string> m_pszArg2;
  uint32_t m_dwSelector = 0;
  int32_t m_nDividend = -1;
  int32_t m_nModulus = -1;
  SDKTagBaseC* m_pTag = nullptr;
  SDKDriverBaseC* m_pDriver = nullptr;
  bool m_bFirstRefresh = true;
};

// The control object of a control window (null before creation and after).
SDKCustCtrlC* ControlOf(HWND window);

// The common window procedure every class procedure ends in.
LRESULT CALLBACK SDKCustCtrlWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Creation shared by the classes: the object is stored, its child made over
// the whole control (or at childSize, when a class sizes its child itself:
// made at its final size, the child is not moved again), and the common
// creation (parse, bind, refresh) run; beforeBinding runs between the two,
// for windows the first refresh must find. Answers the WM_CREATE result (-1:
// the window is not created).
LRESULT CreateControl(HWND window, LPARAM lParam, std::unique_ptr<SDKCustCtrlC> control, const char* childClass,
                      DWORD childStyle, DWORD childExStyle, bool useControlId,
                      std::optional<SIZE> childSize = std::nullopt,
                      const std::function<void(SDKCustCtrlC&)>& beforeBinding = {});

// Gives a window a new size, unless it has that size already: under Wine a
// move of a window is several round trips to the server even when nothing
// changes.
void ResizeWindow(HWND window, int cx, int cy, UINT flags);

// The translation of an English text through the localisation library.
std::string LocalizeText(const std::string& text);

// The file version of a library (major, minor), cached per file name.
bool GetFileVersion(const char* file, int* major, int* minor);
bool IsFileVersionAtLeast(const char* file, int major, int minor);

// Shows a code thrown inside a control and swallows it.
void ShowControlError(SDKCustCtrlC* control, int32_t code);

// Runs f and shows any tag error it throws (the class procedures' catch).
template <class F>
LRESULT Guarded(SDKCustCtrlC* control, LRESULT onError, F&& f) {
  try {
    return f();
  } catch (const SDKErrorC& e) {
    ShowControlError(control, e.code);
  } catch (const std::bad_alloc&) {
    ShowControlError(control, PIX_ERR_MEMORY);
  }
  return onError;
}

// The control classes of the dialog system, registered while dialogs open.
class SDKControlClassesC {
 public:
  SDKControlClassesC();
  ~SDKControlClassesC();
  SDKControlClassesC(const SDKControlClassesC&) = delete;
  SDKControlClassesC& operator=(const SDKControlClassesC&) = delete;
};

// Gives the framework's launch the dialog procedure and control classes.
void InstallDialogSystem();

// The class window procedures.
LRESULT CALLBACK SDKCheckBoxWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKRadioWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKPushButtonWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKComboBoxWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKListBoxWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKStaticWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKEditWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKHScrollWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKVScrollWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKHSliderWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKTimerWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKPreviewButtonWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKPushDlgWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKPushFuncWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKPreviewWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKRulerWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKPrevImgWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKIconWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKHotLinkWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKAnimateWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK SDKCertifiedWndProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK PixAnimateWndProc(HWND, UINT, WPARAM, LPARAM);
// Hands the animation window its frame table: wParam frames, lParam the table.
inline constexpr UINT PAM_SETFRAMES = WM_USER + 60;

extern "C" INT_PTR CALLBACK SDKDialogFunc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
