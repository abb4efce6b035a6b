// The toggle controls: check box, radio button and push button, each
// standing for one value of its tag.
#include "dialogs/custctrl.h"

namespace {

// Keeps three kinds of Windows button in step with a tag, each button offering one fixed value.
// One shared window procedure creates the control object for its kind and routes clicks to
// OnCommand, which writes the tag. Refresh goes the other way: it reads the tag and sets
// visibility, check mark and enabled state. Both run their tag work under the driver lock, and
// both rely on the tag that WM_CREATE and the click handlers test for first.
enum class ToggleKindE { CheckBox, Radio, PushButton };

class SDKToggleC : public SDKCustCtrlC {
 public:
  explicit SDKToggleC(ToggleKindE kind) : m_kind(kind) {}
  // A missing first argument is localised as an empty string, so callers get a string in either
  // case.
  std::string Value() { return LocalizeText(m_pszArg1.value_or("")); }
  bool IsPushControl() override { return m_kind == ToggleKindE::PushButton; }

  void Refresh() override {
    if (!m_pTag) return;
    try {
      if (!TagVisible()) {
        EnableBoth(false);
        ShowBoth(false);
        return;
      }
      SDKDriverLockC lock(m_pDriver);
      ShowBoth(true);
      const std::string value = Value();
      const bool valid = IsValidValue(value);
      if (m_kind != ToggleKindE::PushButton) {
        const bool on = ValueText() == value;
        // The check state is sent only when it differs from the tag, so a refresh that changes
        // nothing sends no BM_SETCHECK.
        const LRESULT state = SendMessageA(m_hWnd, BM_GETCHECK, 0, 0);
        if (on && state != BST_CHECKED) SendMessageA(m_hWnd, BM_SETCHECK, BST_CHECKED, 0);
        if (!on && state != BST_UNCHECKED) SendMessageA(m_hWnd, BM_SETCHECK, BST_UNCHECKED, 0);
        if (m_kind == ToggleKindE::Radio) {
          const LONG style = GetWindowLongA(m_hControl, GWL_STYLE);
          // Only the radio button that is on keeps WS_TABSTOP, so Tab enters a group at its
          // current choice.
          const LONG want = on ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
          if (want != style) SetWindowLongA(m_hControl, GWL_STYLE, want);
        }
      }
      EnableBoth(valid && EnableRule());
    } catch (const SDKErrorC& e) {
      ShowControlError(this, e.code);
    }
  }

  void OnCommand() override {
    SDKDriverLockC lock(m_pDriver);
    const std::string value = Value();
    if (m_kind == ToggleKindE::CheckBox) {
      // BS_CHECKBOX does not flip its own mark on a click, so the state read here is the one
      // before the click. With choices "Off" and "On" and the value "On", a click on a checked box
      // writes "Off"; if no choice differs, the tag stays as it was.
      if (SendMessageA(m_hWnd, BM_GETCHECK, 0, 0) == BST_CHECKED) {
        // Checked: the first other choice becomes the value.
        SDKChoicePtrC choice;
        m_pTag->GetChoice(choice);
        const long n = choice ? choice->GetCount() : 0;
        for (long i = 0; i < n; ++i) {
          const std::string text = m_pTag->GetChoiceText(i, m_dwSelector);
          if (text != value) {
            SetTagText(text);
            return;
          }
        }
        return;
      }
      SetTagText(value);
      return;
    }
    SetFocus(m_hWnd);
    try {
      m_pTag->SetValueText(value.c_str(), m_dwSelector);
    } catch (const SDKErrorC& e) {
      ShowControlError(this, Widen(e.code));
    }
    // Runs after a refused value too, since an auto radio button has already checked itself by
    // then.
    m_pDriver->RefreshAll(0);
  }

  long ChoiceCount() {
    SDKChoicePtrC choice;
    m_pTag->GetChoice(choice);
    return choice ? choice->GetCount() : 0;
  }

  ToggleKindE m_kind;
};

LRESULT ToggleProc(ToggleKindE kind, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  SDKCustCtrlC* c = ControlOf(window);
  switch (message) {
    case WM_CREATE: {
      const DWORD own = GetWindowLongA(window, GWL_STYLE);
      DWORD style;
      if (kind == ToggleKindE::CheckBox) {
        style = own | BS_CHECKBOX | WS_CHILD | WS_VISIBLE | WS_TABSTOP;
        style &= ~(WS_POPUP | WS_DISABLED);
      } else if (kind == ToggleKindE::Radio) {
        // The window's own button type bits are masked out, because OR-ing them into
        // BS_AUTORADIOBUTTON would yield a different type.
        style = BS_AUTORADIOBUTTON |
                (own & (WS_VISIBLE | WS_CHILD | WS_GROUP | WS_TABSTOP | BS_LEFTTEXT | BS_LEFT | BS_RIGHT | BS_CENTER |
                        BS_TOP | BS_BOTTOM | BS_VCENTER | BS_PUSHLIKE | BS_MULTILINE | BS_FLAT));
        style |= WS_CHILD;
      } else {
        style = BS_PUSHBUTTON | (own & (WS_VISIBLE | WS_GROUP | WS_TABSTOP)) | WS_CHILD;
      }
      LRESULT r = CreateControl(window, lParam, std::make_unique<SDKToggleC>(kind), "BUTTON", style, 0, true);
      if (r < 0) return r;
      auto* t = static_cast<SDKToggleC*>(ControlOf(window));
      if (!t->m_pTag) return r;
      return Guarded(t, r, [&]() -> LRESULT {
        SDKDriverLockC lock(t->m_pDriver);
        t->SetButtonCaptions(kind == ToggleKindE::PushButton, kind != ToggleKindE::Radio);
        const bool valid = t->IsValidValue(t->Value());
        if (kind == ToggleKindE::Radio) {
          if (!valid) t->EnableBoth(false);
        } else if (t->ChoiceCount() < 2 || !valid) {
          if (kind == ToggleKindE::CheckBox)
            t->EnableBoth(false);
          else
            EnableWindow(window, FALSE);
        }
        return r;
      });
    }
    case WM_COMMAND:
      if (!c || !c->m_pTag) return -1;
      // A zero high word is BN_CLICKED; other notifications go straight to the base procedure,
      // which also gets the click afterwards.
      if (HIWORD(wParam) == 0)
        Guarded(c, 0, [&]() -> LRESULT {
          c->OnCommand();
          return 0;
        });
      break;
    // Lets a message toggle a check box just as a click does, answering 1 without reaching the
    // base procedure.
    case WM_USER + 5:
      if (kind != ToggleKindE::CheckBox) break;
      if (!c || !c->m_pTag) return -1;
      Guarded(c, 0, [&]() -> LRESULT {
        c->OnCommand();
        return 0;
      });
      return 1;
  }
  return SDKCustCtrlWndProc(window, message, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK SDKCheckBoxWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return ToggleProc(ToggleKindE::CheckBox, w, m, wp, lp);
}
LRESULT CALLBACK SDKRadioWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return ToggleProc(ToggleKindE::Radio, w, m, wp, lp);
}
LRESULT CALLBACK SDKPushButtonWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return ToggleProc(ToggleKindE::PushButton, w, m, wp, lp);
}
