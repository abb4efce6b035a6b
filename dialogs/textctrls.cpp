// The text controls: the static shows a tag's value text, a caption while a
// tag is visible, a driver string or the framework version; the edit takes a
// typed value and may step through the choices with an up-down buddy.
#include <windows.h>

#include <commctrl.h>
#include <cstdio>
#include <cstring>

#include "dialogs/ctrllogic.h"
#include "dialogs/ctrltext.h"
#include "dialogs/custctrl.h"

namespace {

// ParseText fixes the source of the text; Refresh then shows m_pszArg2 if it is set and otherwise
// the tag's current value.
class SDKStaticC : public SDKCustCtrlC {
 public:
  // A string code needs m_pDriver set beforehand, except code 0, which gives the framework version
  // without asking the driver.
  void ParseText(const std::string& text) override {
    vz::dialogs::StaticTextC t = vz::dialogs::ParseStaticText(text);
    m_pszName = t.tag;
    if (t.stringCode) {
      if (*t.stringCode == 0) {
        m_pszArg2 = vz::dialogs::GetSDKVersionString();
      } else {
        // The zeroed buffer and the forced final null keep the string terminated whether GetString
        // writes nothing or fills all 128 bytes.
        char buffer[128] = {};
        m_pDriver->GetString(*t.stringCode, buffer);
        buffer[sizeof buffer - 1] = '\0';
        m_pszArg2 = buffer;
      }
    } else {
      m_pszArg2 = t.caption;
    }
  }

  void SetBoth(const std::string& text) {
    SetWindowTextA(m_hWnd, text.c_str());
    SetWindowTextA(m_hControl, text.c_str());
  }

  // Tag IDs, when switched on, take the place of any other text and skip the visibility and enable
  // rules.
  void Refresh() override {
    try {
      SDKDriverLockC lock(m_pDriver);
      if (m_pDriver->m_bShowTagIDs && m_pTag) {
        char text[300];
        // A tag whose number is 0 is shown by name instead.
        if (m_pTag->GetTagNumber())
          std::snprintf(text, sizeof text, "Tag#%d", m_pTag->GetTagNumber());
        else
          std::snprintf(text, sizeof text, "Tag[%s]", m_pTag->GetName());
        SetBoth(text);
        return;
      }
      if (!m_pTag) {
        // A caption alone, or nothing at all: shows the caption or stays empty.
        if (m_pszArg2) SetBoth(LocalizeText(*m_pszArg2));
        return;
      }
      if (!TagVisible()) {
        EnableBoth(false);
        ShowBoth(false);
        return;
      }
      const std::string want = m_pszArg2 ? LocalizeText(*m_pszArg2) : ValueText();
      // Rewriting only a changed text spares the static a repaint. The buffer holds 100
      // characters, so a longer text counts as different and is set at each refresh.
      char shown[101] = {};
      GetWindowTextA(m_hWnd, shown, sizeof shown);
      if (want != shown) SetBoth(want);
      const bool enable = EnableRule();
      EnableBoth(enable);
      ShowBoth(true);
    } catch (const SDKErrorC& e) {
      ShowControlError(this, e.code);
    }
  }
};

// Shared by every edit: a change is pending, and the initial text.
bool g_bEditChanged = false;

// Typing only marks g_bEditChanged; Commit hands the text to the tag, and the refresh that follows
// brings the tag's own wording back once the edit has lost the focus.
class SDKEditC : public SDKCustCtrlC {
 public:
  long Count() { return ChoiceCount(); }
  // Without a matching choice the position falls back to the first one.
  long CurrentIndex() { return CurrentChoice(Count()).value_or(0); }

  // A limit of 0 or more is sent as given. A negative one is derived from the length of the tag's
  // last choice: 2400 in a long tag allows 4 characters, a rational with numerator 300 gives
  // "300.000" and allows 7.
  virtual void SetTextLimit() {
    if (!m_pTag || !m_bLimit) return;
    if (m_nLimit >= 0) {
      SendMessageA(m_hWnd, EM_LIMITTEXT, static_cast<WPARAM>(m_nLimit), 0);
      return;
    }
    SDKChoicePtrC c;
    m_pTag->GetChoice(c);
    char text[64] = {};
    const long type = m_pTag->GetType();
    if (c && (type == 1 || type == sdktype::kLong))
      std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<long>(c->GetLong(sdkchoice::kLast))));
    else if (c && type == sdktype::kRational)
      std::snprintf(text, sizeof text, "%d.000", static_cast<int>(c->GetRational(sdkchoice::kLast).Num()));
    const size_t n = std::strlen(text);
    // An empty text means no usable last choice. Sending 0 would lift the limit instead of setting
    // one, so 80 is used.
    SendMessageA(m_hWnd, EM_LIMITTEXT, n ? n : 80, 0);
  }

  // Needs a tag. The flag is cleared first, so if SetValueText throws, the same text is not sent
  // again until another change marks it.
  void Commit() {
    g_bEditChanged = false;
    char text[257] = {};
    GetWindowTextA(m_hWnd, text, sizeof text);
    m_pTag->SetValueText(text, m_dwSelector);
    m_pDriver->RefreshAll(0);
  }

  void Refresh() override {
    if (!m_pTag) return;
    try {
      if (!TagVisible()) {
        EnableBoth(false);
        ShowBoth(false);
        if (m_hUpDown) ShowWindow(m_hUpDown, SW_HIDE);
        return;
      }
      ShowBoth(true);
      char shown[257] = {};
      GetWindowTextA(m_hWnd, shown, sizeof shown);
      const std::string value = ValueText();
      // An edit with the focus is left alone so that a refresh does not overwrite what is being
      // typed. An up-down step sets m_bForceUpdate to get its new value shown all the same.
      if (value != shown && (FocusWindow() != m_hWnd || m_bForceUpdate)) {
        SetWindowTextA(m_hWnd, value.c_str());
        if (m_hUpDown) {
          // Positions are choice indices, so 7 choices give the range 0 to 6. The older message
          // packs both ends into 16-bit halves, upper end first.
          const long count = Count();
          if (IsFileVersionAtLeast("comctl32.dll", 4, 71))
            SendMessageA(m_hUpDown, UDM_SETRANGE32, 0, count - 1);
          else
            SendMessageA(m_hUpDown, UDM_SETRANGE, 0, MAKELPARAM(count - 1, 0));
          // During a step the up-down moves itself after UDN_DELTAPOS returns 0, so its position
          // is not set here.
          if (!m_bForceUpdate) SendMessageA(m_hUpDown, UDM_SETPOS, 0, MAKELPARAM(CurrentIndex(), 0));
        }
      }
      m_bForceUpdate = false;
      const bool enable = EnableRule();
      if ((IsWindowEnabled(m_hWnd) != 0) != enable) EnableWindow(m_hWnd, enable);
      if (m_hUpDown && (IsWindowEnabled(m_hUpDown) != 0) != enable) EnableWindow(m_hUpDown, enable);
      // The outer window follows a rule of its own: a disabled parent blocks input to the edit and
      // the up-down, whatever EnableRule says.
      const bool control = TagAvailable() && !m_pDriver->m_bScanning;
      if ((IsWindowEnabled(m_hControl) != 0) != control) EnableWindow(m_hControl, control);
    } catch (const SDKErrorC& e) {
      ShowControlError(this, e.code);
    }
  }

  bool m_bLimit = false;
  // Negative means that SetTextLimit derives the limit from the tag; unused unless m_bLimit is
  // set.
  int32_t m_nLimit = -1;
  HWND m_hUpDown = nullptr;
  bool m_bForceUpdate = false;
};

}  // namespace

LRESULT CALLBACK SDKStaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    // WS_POPUP cannot be combined with the WS_CHILD added below, and dropping WS_DISABLED lets the
    // inner window start enabled.
    const DWORD own = GetWindowLongA(window, GWL_STYLE) & ~(WS_POPUP | WS_DISABLED);
    auto object = std::make_unique<SDKStaticC>();
    object->m_pDriver = g_pCurrentDialogDriver;  // the "#n" form reads the driver's strings
    return CreateControl(window, lParam, std::move(object), "STATIC", own | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0,
                         true);
  }
  return SDKCustCtrlWndProc(window, message, wParam, lParam);
}

LRESULT CALLBACK SDKEditWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* c = static_cast<SDKEditC*>(ControlOf(window));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      const DWORD own = GetWindowLongA(window, GWL_STYLE) & ~(WS_POPUP | WS_DISABLED);
      auto object = std::make_unique<SDKEditC>();
      // Ownership moves into CreateControl; this pointer serves the up-down callback during
      // creation and the setup after it has succeeded.
      SDKEditC* e = object.get();
      const vz::dialogs::EditOptionsC options = vz::dialogs::ParseEditOptions(cs->lpszName ? cs->lpszName : "");
      e->m_bLimit = options.limit;
      e->m_nLimit = options.limitValue;
      // The up-down attaches itself to the edit made just before it, and is
      // there for the first refresh, which gives it its range.
      auto upDown = [&](SDKCustCtrlC&) {
        if (!options.upDown) return;
        // UDS_SETBUDDYINT is left out because the position is a choice index, not the text to
        // show. The outer window is the parent, so UDN_DELTAPOS arrives in this procedure.
        e->m_hUpDown = CreateWindowExA(
            0, UPDOWN_CLASSA, "",
            WS_CHILD | WS_VISIBLE | UDS_NOTHOUSANDS | UDS_ARROWKEYS | UDS_AUTOBUDDY | UDS_ALIGNRIGHT, 0, 0, 0, cs->cy,
            window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(GetDlgCtrlID(e->m_hWnd))), cs->hInstance, nullptr);
      };
      LRESULT r = CreateControl(window, lParam, std::move(object), "EDIT",
                                own | ES_AUTOHSCROLL | WS_CHILD | WS_VISIBLE | WS_TABSTOP, WS_EX_CLIENTEDGE, true,
                                std::nullopt, upDown);
      if (r < 0) return r;
      return Guarded(e, r, [&]() -> LRESULT {
        if (!e->m_pTag) return r;
        e->SetTextLimit();
        char initial[256];
        std::snprintf(initial, sizeof initial, "%s", e->ValueText().c_str());
        SetWindowTextA(e->m_hWnd, initial);
        if (e->m_hUpDown) SendMessageA(e->m_hUpDown, UDM_SETPOS, 0, MAKELPARAM(e->CurrentIndex(), 0));
        return r;
      });
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (c && c->m_pTag && header && header->hwndFrom == c->m_hUpDown && header->code == UDN_DELTAPOS) {
        const auto* delta = reinterpret_cast<const NMUPDOWN*>(lParam);
        return Guarded(c, 0, [&]() -> LRESULT {
          // iPos is still the position before the step. With 7 choices, a step of 1 from 6 gives
          // 7, which is out of range and only beeps.
          const long target = static_cast<long>(delta->iPos) + delta->iDelta;
          if (target >= 0 && target < c->Count()) {
            const std::string text = c->m_pTag->GetChoiceText(target, c->m_dwSelector);
            c->m_pTag->SetValueText(text.c_str(), c->m_dwSelector);
            c->m_bForceUpdate = true;
            c->m_pDriver->RefreshAll(1);
          } else {
            MessageBeep(MB_OK);
          }
          return 0;
        });
      }
      break;
    }
    case WM_COMMAND: {
      if (!c || !c->m_pTag) return -1;
      // The sender is told by its handle, since the up-down carries the same control ID as the
      // edit.
      if (reinterpret_cast<HWND>(lParam) != c->m_hWnd) break;
      const WORD code = HIWORD(wParam);
      if (code == EN_SETFOCUS) {
        SendMessageA(c->m_hWnd, EM_SETSEL, 0, -1);
        Guarded(c, 0, [&]() -> LRESULT {
          // The limit is worked out again at each focus because it can depend on the tag's current
          // choices.
          c->SetTextLimit();
          return 0;
        });
        return 0;
      }
      Guarded(c, 0, [&]() -> LRESULT {
        if (code == EN_CHANGE) g_bEditChanged = true;
        if (code == EN_KILLFOCUS && g_bEditChanged) c->Commit();
        // With "1" as first argument each keystroke is committed at once. The focus test keeps
        // text that Refresh writes into an unfocused edit from being committed back.
        if (code == EN_UPDATE && c->m_pszArg1 && *c->m_pszArg1 == "1" && GetFocus() == c->m_hWnd) {
          g_bEditChanged = true;
          c->Commit();
        }
        return 0;
      });
      break;
    }
  }
  return SDKCustCtrlWndProc(window, message, wParam, lParam);
}
