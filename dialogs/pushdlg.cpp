// The dialog procedure of every modal framework dialog, and the push-dialog
// control that opens another template as a nested dialog.
#include <cstring>

#include "dialogs/ctrltext.h"
#include "dialogs/custctrl.h"
#include "isis/tagnumbers.h"

// The linker defines this symbol at the start of the module that holds this code. Its address
// serves as the instance handle, so dialog templates are looked up in this module.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// The message before the current one, per dialog thread: Enter shows as
// DM_GETDEFID right before IDOK.
thread_local UINT t_previousMessage = 0;
thread_local UINT t_currentMessage = 0;

// Two levels are accepted because the focus may sit on a window inside a custom control, which
// makes it a grandchild of the dialog.
bool BelongsTo(HWND child, HWND dialog) {
  if (!child || !dialog) return false;
  HWND parent = GetParent(child);
  return parent == dialog || (parent && GetParent(parent) == dialog);
}

void PutBackWindowTags(SDKDriverBaseC* d, SDKDialogParamC* p) {
  if (!p->m_bWindowTagsSaved) return;
  // Cleared before the restore, so an exception from RestoreValue cannot lead to a second restore
  // in the error path of SDKDialogFunc.
  p->m_bWindowTagsSaved = false;
  for (uint16_t tag : {TAG_WINDOW, TAG_SUBWINDOW})
    if (SDKTagBaseC* t = d->FindTagNE(tag)) t->RestoreValue();
}

INT_PTR InitDialog(HWND dialog, SDKDialogParamC* p) {
  SDKDriverBaseC* d = p->m_pDriver;
  SDKDriverLockC lock(d);
  d->m_hDialog = dialog;
  p->m_bWindowMode = 1;
  char caption[100] = {};
  GetWindowTextA(dialog, caption, sizeof caption);
  const size_t n = std::strlen(caption);
  // A caption ending in ",0" or ",1" carries the window mode: "Layout,0" shows as "Layout" with
  // mode 0. Requiring more than two characters leaves some text before the comma.
  if (n > 2 && caption[n - 2] == ',' && (caption[n - 1] == '0' || caption[n - 1] == '1')) {
    p->m_bWindowMode = caption[n - 1] == '1';
    caption[n - 2] = '\0';
    SetWindowTextA(dialog, LocalizeText(caption).c_str());
  }
  // When the remaining caption is the name of a tag, the tag's value text replaces it.
  if (SDKTagBaseC* t = d->FindTagByNameNE(caption)) SetWindowTextA(dialog, t->GetValueText(0, 0).c_str());
  // From here on the dialog's other messages find p; until then SDKDialogFunc ignores them,
  // including the sizing messages sent while the dialog is being made.
  SetWindowLongPtrA(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(p));
  SDKTagBaseC* window = d->FindTagNE(TAG_WINDOW);
  if (window && p->m_bWindowMode) {
    // The values must be saved before the window tag is set to 0, or the user's selection could
    // not be put back on closing.
    window->SaveValue();
    if (SDKTagBaseC* sub = d->FindTagNE(TAG_SUBWINDOW)) sub->SaveValue();
    // Set only after both saves, so a failure between them does not trigger a restore.
    p->m_bWindowTagsSaved = true;
    window->SetLong(0, 0);
    d->RefreshAll(1);
  }
  if (SDKDialogCallbackP start = SDKFindDialogCallback(p->m_pszName, "_start")) {
    start(d, dialog);
    d->RefreshAll(1);
  }
  RECT r{};
  GetWindowRect(dialog, &r);
  // Measured after the start callback, so a size it gives the dialog is the one recorded. The
  // height later serves as the minimum when the user resizes.
  p->m_nWidth = r.right - r.left;
  p->m_nHeight = r.bottom - r.top;
  return 1;
}

// An Enter key press runs the command of the focused control and leaves the dialog open, if such a
// control is found. Otherwise the exit callback is asked and the dialog closes with result 0.
INT_PTR OnOk(HWND dialog, SDKDialogParamC* p) {
  SDKDriverBaseC* d = p->m_pDriver;
  if (t_previousMessage == DM_GETDEFID) {
    HWND focus = GetFocus();
    SDKControlNodeC* c = nullptr;
    if (BelongsTo(focus, dialog) && d->FindControlByID(GetDlgCtrlID(focus), dialog, &c) && c) {
      c->OnCommand();
      return 0;
    }
  }
  HWND focus = GetFocus();
  SDKControlNodeC* c = nullptr;
  if (BelongsTo(focus, dialog)) {
    d->FindControlByID(GetDlgCtrlID(focus), dialog, &c);
    // The control gets the message of a focus loss before the exit callback runs, although the
    // focus has not moved.
    if (c) SendMessageA(focus, WM_KILLFOCUS, 0, 0);
  }
  // The callback can refuse the close: PIX_ERR_CANCEL leaves the dialog open with its window tags
  // still saved.
  if (SDKDialogCallbackP exit = SDKFindDialogCallback(p->m_pszName, "_exit"))
    if (exit(d, dialog) == PIX_ERR_CANCEL) return 1;
  // This only marks the dialog as ended; Windows destroys it after the procedure returns, so the
  // tags are still put back while it exists.
  EndDialog(dialog, 0);
  if (p->m_bWindowTagsSaved) {
    PutBackWindowTags(d, p);
    d->RefreshAll(1);
  }
  return 1;
}

}  // namespace

extern "C" INT_PTR CALLBACK SDKDialogFunc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Recorded ahead of every early return, since a skipped message would make OnOk see the wrong
  // predecessor.
  t_previousMessage = t_currentMessage;
  t_currentMessage = message;
  // Null until InitDialog stores the pointer; for WM_INITDIALOG itself it comes from lParam
  // instead.
  auto* p = reinterpret_cast<SDKDialogParamC*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
  if (message == WM_INITDIALOG) {
    p = reinterpret_cast<SDKDialogParamC*>(lParam);
    // The controls are made: what the dialog's start does is read anew.
    if (p) p->m_creationReads.reset();
  }
  if (!p || !p->m_pDriver) return 0;
  SDKDriverBaseC* d = p->m_pDriver;
  // SDK errors are caught here because a C++ exception must not travel through the Windows code
  // that calls this procedure.
  try {
    switch (message) {
      case WM_INITDIALOG: return InitDialog(dialog, p);
      case WM_COMMAND:
        // The whole wParam is compared, so this matches only when the notification code in the
        // high word is 0.
        if (wParam == IDCANCEL) {
          if (p->m_bWindowTagsSaved) {
            PutBackWindowTags(d, p);
            d->RefreshAll(1);
          }
          EndDialog(dialog, PIX_ERR_CANCEL);
          return 1;
        }
        if (wParam == IDOK) return OnOk(dialog, p);
        d->ClickControlByID(wParam, dialog);
        return 0;
      case WM_SIZE: d->RefreshAll(1); return 0;
      // Keeps the user from making the dialog lower than it was at the end of InitDialog; the
      // width is not limited here.
      case WM_GETMINMAXINFO: reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{0, p->m_nHeight}; return 0;
      case WM_DESTROY: SDKFreeDialogBitmaps(dialog); return 0;
      default: return 0;
    }
  } catch (const SDKErrorC& e) {
    SDKShowError(d, e.code);
    // The window selection is put back on this way out too.
    try {
      PutBackWindowTags(d, p);
    } catch (const SDKErrorC&) {
    }
    // Ending with the cancel code makes the push control that opened this dialog restore its tags,
    // as after Cancel.
    EndDialog(dialog, PIX_ERR_CANCEL);
    return 1;
  }
}

namespace {

class SDKPushDlgC : public SDKCustCtrlC {
 public:
  void ParseText(const std::string& text) override {
    vz::dialogs::PushDlgTextC t = vz::dialogs::ParsePushDlgText(text);
    m_bNeedsMoreFlag = t.needsMoreFlag;
    m_pszArg2 = t.caption;
    m_pszName = t.tag;
    m_pszDialog = t.dialog;
  }
  bool IsPushControl() override { return true; }
  void Refresh() override {
    // Without a tag there is no rule to apply, and the button keeps the state it got at creation.
    if (!m_pTag) return;
    try {
      if (!TagVisible()) {
        EnableBoth(false);
        ShowBoth(false);
        return;
      }
      ShowBoth(true);
      EnableBoth(EnableRule());
    } catch (const SDKErrorC& e) {
      ShowControlError(this, e.code);
    }
  }
  void OnCommand() override;

  bool m_bNeedsMoreFlag = false;
  std::string m_pszDialog;
};

// Runs the nested dialog between saving and settling the tags: result 0 flushes the saved values,
// another result restores them. With kNoSave neither happens. The parameter block can live on the
// stack because the dialog is modal and ends before this returns.
void SDKPushDlgC::OnCommand() {
  SDKDriverBaseC* d = m_pDriver;
  SDKDialogParamC param;
  if (m_pszDialog == "ABOUTDIALOG" && SDKShiftCtrlHeld()) d->m_bShowTagIDs = 1;
  SetFocus(m_hWnd);
  param.m_pDriver = d;
  param.m_pszName = m_pszDialog;
  // The nested dialog runs with the flags of the launch it sits in.
  const uint32_t flags = d->m_dwDialogFlags;
  param.m_dwFlags = flags;
  const bool save = !(flags & sdkdlgflag::kNoSave);
  if (save) d->TagSaveValue(0);
  // InitDialog overwrites m_hDialog with the nested window, so the outer one is kept and put back
  // afterwards.
  HWND outer = d->m_hDialog;
  const std::string shown = SDKDialogTemplateName(d, m_pszDialog);
  // Clears any older error, so the code read after the call belongs to this dialog. It has to be
  // read before another call can change it.
  SetLastError(0);
  param.m_creationReads = std::make_unique<SDKTagReadPassC>(d->m_Tags);
  const INT_PTR result = DialogBoxParamA(reinterpret_cast<HINSTANCE>(&__ImageBase), shown.c_str(), m_hControl,
                                         SDKDialogFunc, reinterpret_cast<LPARAM>(&param));
  const DWORD lastError = GetLastError();
  param.m_creationReads.reset();  // a dialog that was never made
  d->m_hDialog = outer;
  d->m_dwDialogFlags = flags;
  // Cancel and a dialog that could not be opened both restore the tags; only the latter shows the
  // system error.
  if (result != 0) {
    if (save) d->TagRestoreValue(0);
    if (result == PIX_ERR_CANCEL)
      d->ExitCancelDialog(shown.c_str());
    else
      SDKShowDialogError(lastError);
    d->RefreshAll(1);
  } else if (save) {
    d->TagFlushValue(0);
  }
}

}  // namespace

LRESULT CALLBACK SDKPushDlgWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  SDKCustCtrlC* c = ControlOf(window);
  switch (message) {
    case WM_CREATE: {
      const DWORD own = GetWindowLongA(window, GWL_STYLE);
      // The inner button takes over visibility, group and tab stop from the outer window, so
      // keyboard navigation set in the template still holds.
      LRESULT r =
          CreateControl(window, lParam, std::make_unique<SDKPushDlgC>(), "BUTTON",
                        (own & (WS_VISIBLE | WS_GROUP | WS_TABSTOP)) | WS_CHILD | BS_PUSHBUTTON | BS_NOTIFY, 0, true);
      if (r < 0) return r;
      auto* b = static_cast<SDKPushDlgC*>(ControlOf(window));
      return Guarded(b, r, [&]() -> LRESULT {
        SDKDriverLockC lock(b->m_pDriver);
        // In this mode the button shows its tag's number, or the name when the number is 0, in
        // place of the caption.
        if (b->m_pDriver->m_bShowTagIDs && b->m_pTag) {
          char text[300];
          if (b->m_pTag->GetTagNumber())
            std::snprintf(text, sizeof text, "Tag#%d", b->m_pTag->GetTagNumber());
          else
            std::snprintf(text, sizeof text, "tag[%s]", b->m_pTag->GetName());
          SetWindowTextA(b->m_hWnd, text);
        } else {
          // Without a caption in the control text the dialog's name is shown.
          const std::string caption = LocalizeText(b->m_pszArg2 ? *b->m_pszArg2 : b->m_pszDialog);
          SetWindowTextA(b->m_hWnd, caption.c_str());
          SetWindowTextA(window, caption.c_str());
        }
        // With no dialog to open the button is disabled. One that needs the More flag is hidden as
        // well unless the launch set kShowMore.
        if (b->m_pszDialog.empty()) {
          b->EnableBoth(false);
        } else if (!b->m_bNeedsMoreFlag || (b->m_pDriver->m_dwDialogFlags & sdkdlgflag::kShowMore)) {
          b->ShowBoth(true);
          b->EnableBoth(true);
        } else {
          b->EnableBoth(false);
          b->ShowBoth(false);
        }
        return r;
      });
    }
    case WM_COMMAND:
      // A high word of 0 is a click. BS_NOTIFY also makes the button report focus changes through
      // WM_COMMAND, and those must not open the dialog.
      if (c && HIWORD(wParam) == 0)
        Guarded(c, 0, [&]() -> LRESULT {
          c->OnCommand();
          return 0;
        });
      break;
  }
  return SDKCustCtrlWndProc(window, message, wParam, lParam);
}
