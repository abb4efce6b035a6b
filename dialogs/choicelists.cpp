// The choice-list controls: combo box and list box show a tag's choices,
// thinned by the control text's filters, and set the tag to the entry the
// user picks.
#include <cstdio>
#include <cstring>

#include "dialogs/ctrllogic.h"
#include "dialogs/custctrl.h"

namespace {

// Process-wide: the user typed into a combo box's edit field.
bool g_bTyped = false;
bool g_bSizing = false;

// The height of a combo box with its list open.
constexpr int kDroppedHeight = 150;

class SDKChoiceListC : public SDKCustCtrlC {
 public:
  explicit SDKChoiceListC(bool combo) : m_bCombo(combo) {}

  UINT Msg(UINT cb, UINT lb) const { return m_bCombo ? cb : lb; }
  bool HasFilter() const { return m_nDividend != -1 || m_nModulus != -1; }

  std::string Shown(const std::string& text) {
    if (!m_pDriver->m_bShowTagIDs) return text;
    char buffer[400];
    if (m_pTag->GetTagNumber())
      std::snprintf(buffer, sizeof buffer, "[tag#%d] %s", m_pTag->GetTagNumber(), text.c_str());
    else
      std::snprintf(buffer, sizeof buffer, "[tag<%s>] %s", m_pTag->GetName(), text.c_str());
    return buffer;
  }
  // The plain choice text of a shown entry.
  std::string Plain(const std::string& shown) {
    if (!m_pDriver->m_bShowTagIDs) return shown;
    const size_t close = shown.find(']');
    if (close == std::string::npos) return shown;
    size_t at = close + 1;
    if (at < shown.size() && shown[at] == ' ') ++at;
    return shown.substr(at);
  }

  long ChoiceValue(SDKChoiceC* c, long type, long i) {
    if (type == sdktype::kRational) return static_cast<long>(c->GetRational(i));
    return static_cast<long>(c->GetLong(i));
  }

  // The entry showing exactly the text. The list's own search ignores case,
  // and an entry that differs only in case is another text (a preference
  // set saved again under its name in capitals).
  LRESULT Find(const std::string& text) {
    LRESULT from = -1;
    for (;;) {
      const LRESULT at = SendMessageA(m_hWnd, Msg(CB_FINDSTRINGEXACT, LB_FINDSTRINGEXACT), static_cast<WPARAM>(from),
                                      reinterpret_cast<LPARAM>(text.c_str()));
      if (at < 0 || at <= from) return CB_ERR;  // none (LB_ERR is the same), or the search came round
      if (EntryText(at) == text) return at;
      from = at;
    }
  }
  std::string EntryText(LRESULT at) {
    const LRESULT n = SendMessageA(m_hWnd, Msg(CB_GETLBTEXTLEN, LB_GETTEXTLEN), static_cast<WPARAM>(at), 0);
    if (n < 0) return std::string();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    SendMessageA(m_hWnd, Msg(CB_GETLBTEXT, LB_GETTEXT), static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(n));
    return text;
  }

  void FillChoices() {
    if (!m_pTag) return;
    m_bFilledAtCreation = m_bCreating;
    SendMessageA(m_hWnd, Msg(CB_RESETCONTENT, LB_RESETCONTENT), 0, 0);
    SDKChoicePtrC c;
    m_pTag->GetChoice(c);
    const long n = c ? c->GetCount() : 0;
    const long type = m_pTag->GetType();
    const bool numeric = sdktype::IsLongType(type) || type == sdktype::kRational;
    long added = 0;
    for (long i = 0; i < n; ++i) {
      // A huge range is cut short; its last choice is still listed.
      if (added >= vz::dialogs::kMaxListedChoices - 1 && i != n - 1) continue;
      const long v = numeric ? ChoiceValue(c.Get(), type, i) : 0;
      if (!vz::dialogs::IsChoiceListed(i, n, type, v, m_nDividend, m_nModulus)) continue;
      const std::string text = Shown(m_pTag->GetChoiceText(i, m_dwSelector));
      SendMessageA(m_hWnd, Msg(CB_ADDSTRING, LB_ADDSTRING), 0, reinterpret_cast<LPARAM>(text.c_str()));
      ++added;
      if (added >= vz::dialogs::kMaxListedChoices - 1 && i < n - 1) i = n - 2;  // jump to the last choice
    }
    const std::string value = ValueText();
    const LRESULT at = Find(Shown(value));
    if (at != CB_ERR)
      SendMessageA(m_hWnd, Msg(CB_SETCURSEL, LB_SETCURSEL), static_cast<WPARAM>(at), 0);
    else if (m_bCombo)
      SetWindowTextA(m_hWnd, value.c_str());
  }

  void Refresh() override {
    if (!m_pTag || !m_bClosedUp) return;
    try {
      if (!TagVisible()) {
        if (IsWindowVisible(m_hWnd) || (m_bCombo && m_bFirstRefresh)) {
          EnableBoth(false);
          ShowBoth(false);
        }
        m_bFirstRefresh = false;
        return;
      }
      SDKChoicePtrC c;
      m_pTag->GetChoice(c);
      const long n = c ? c->GetCount() : 0;
      const LRESULT entries = SendMessageA(m_hWnd, Msg(CB_GETCOUNT, LB_GETCOUNT), 0, 0);
      bool refill = false;
      if (!IsWindowVisible(m_hWnd)) {
        ShowBoth(true);
        if (n != entries) refill = true;
      }
      const bool available = TagAvailable();
      if (IsWindowEnabled(m_hWnd) != available) refill = true;
      const long type = m_pTag->GetType();
      long first = m_nCachedFirst, last = m_nCachedLast;
      if (c && n > 0 &&
          (sdktype::IsLongType(type) || type == sdktype::kRational || (!m_bCombo && type == sdktype::kAscii))) {
        if (type == sdktype::kAscii) {
          first = 0;
          for (long i = 0; i < n; ++i)
            for (char ch : c->GetAscii(i)) first += static_cast<signed char>(ch);
        } else {
          first = ChoiceValue(c.Get(), type, 0);
          last = ChoiceValue(c.Get(), type, n - 1);
        }
        if (first != m_nCachedFirst || last != m_nCachedLast) refill = true;
      }
      const std::string value = ValueText();
      LRESULT at = Find(Shown(value));
      bool fill = false;
      if (at == CB_ERR || refill) {
        char text[100] = {};
        GetWindowTextA(m_hWnd, text, sizeof text);
        fill = !(m_bCombo && value == text && !refill && n == entries);
      }
      const LRESULT selected = fill ? CB_ERR : SendMessageA(m_hWnd, Msg(CB_GETCURSEL, LB_GETCURSEL), 0, 0);
      // A combo box with the focus keeps what is being typed in it. The
      // focus is asked only when the refresh would change the box.
      if (m_bCombo && !m_pDriver->m_bFullRefresh) {
        const bool changes =
            fill || m_bFirstRefresh || first != m_nCachedFirst || last != m_nCachedLast ||
            (at != CB_ERR && selected != at) || [&] {
              const bool enable = Enabled();
              return (IsWindowEnabled(m_hWnd) != 0) != enable || (IsWindowEnabled(m_hControl) != 0) != enable;
            }();
        const HWND focus = changes ? FocusWindow() : nullptr;
        if (focus && (focus == m_hWnd || IsChild(m_hWnd, focus))) return;
      }
      m_nCachedFirst = first;
      m_nCachedLast = last;
      if (fill) {
        FillChoices();
        at = Find(Shown(value));
      } else if (at != CB_ERR && selected != at) {
        SendMessageA(m_hWnd, Msg(CB_SETCURSEL, LB_SETCURSEL), static_cast<WPARAM>(at), 0);
      }
      EnableBoth(Enabled());
      if (at != CB_ERR && SendMessageA(m_hWnd, Msg(CB_GETCURSEL, LB_GETCURSEL), 0, 0) != at)
        SendMessageA(m_hWnd, Msg(CB_SETCURSEL, LB_SETCURSEL), static_cast<WPARAM>(at), 0);
      m_bFirstRefresh = false;
    } catch (const SDKErrorC& e) {
      ShowControlError(this, e.code);
    }
  }

  // The enable rule; a drop-down list with fewer than two entries from a
  // control text beginning with '1' stays disabled.
  bool Enabled() {
    return EnableRule() && !(m_bCombo && m_pszArg1 && !m_pszArg1->empty() && (*m_pszArg1)[0] == '1' &&
                             m_bDropDownList && SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0) < 2);
  }

  // The selected entry's text, or none.
  std::optional<std::string> Selected() {
    const LRESULT at = SendMessageA(m_hWnd, Msg(CB_GETCURSEL, LB_GETCURSEL), 0, 0);
    if (at < 0) return std::nullopt;
    const LRESULT length = SendMessageA(m_hWnd, Msg(CB_GETLBTEXTLEN, LB_GETTEXTLEN), static_cast<WPARAM>(at), 0);
    if (length < 0 || length > 4096) return std::nullopt;
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(m_hWnd, Msg(CB_GETLBTEXT, LB_GETTEXT), static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::strlen(text.c_str()));
    return Plain(text);
  }

  bool m_bCombo;
  bool m_bClosedUp = true;
  long m_nCachedFirst = -1;
  long m_nCachedLast = -1;
  bool m_bDropDownList = true;
  int m_nChildWidth = -1;            // the combo box's width from the last move to (0, 0) with its list 150 high
  bool m_bCreating = true;           // WM_CREATE has not finished
  bool m_bFilledAtCreation = false;  // the creation's refresh filled the list
};

LRESULT ComboCommand(SDKChoiceListC* c, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (HIWORD(wParam)) {
    case CBN_SETFOCUS: g_bTyped = false; break;
    case CBN_KILLFOCUS:
      if (g_bTyped && c->HasFilter()) {
        g_bTyped = false;
        char text[80] = {};
        GetWindowTextA(c->m_hWnd, text, sizeof text);
        c->m_pTag->SetValueText(text, c->m_dwSelector);
        c->m_bClosedUp = true;
        c->m_pDriver->RefreshAll(0);
      }
      break;
    case CBN_EDITCHANGE: g_bTyped = true; break;
    case CBN_DROPDOWN:
      c->FillChoices();
      c->m_bClosedUp = false;
      return 0;
    case CBN_CLOSEUP:
    case CBN_SELENDOK: {
      SDKTagReadPassC reads(c->m_pDriver->m_Tags);  // the pick's reads, its write and the refresh
      c->m_bClosedUp = true;
      if (auto text = c->Selected()) {
        try {
          c->m_pTag->SetValueText(text->c_str(), c->m_dwSelector);
        } catch (const SDKErrorC& e) {
          ShowControlError(c, e.code);
        }
      }
      c->m_pDriver->RefreshAll(0);
      return 0;
    }
  }
  return SDKCustCtrlWndProc(window, message, wParam, lParam);
}

LRESULT ChoiceProc(bool combo, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* c = static_cast<SDKChoiceListC*>(ControlOf(window));
  switch (message) {
    case WM_CREATE: {
      const DWORD own = GetWindowLongA(window, GWL_STYLE) & ~(WS_POPUP | WS_DISABLED | 0xFFFF);
      auto object = std::make_unique<SDKChoiceListC>(combo);
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      DWORD style;
      if (combo) {
        object->m_bDropDownList = !(cs->lpszName && std::strchr(cs->lpszName, '%'));
        style = (object->m_bDropDownList ? CBS_DROPDOWNLIST : CBS_DROPDOWN) | WS_VSCROLL | WS_CHILD | WS_VISIBLE |
                WS_TABSTOP | own;
      } else {
        style = LBS_NOTIFY | WS_VSCROLL | WS_CHILD | own;
        SetWindowLongA(window, GWL_EXSTYLE, GetWindowLongA(window, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
      }
      SDKChoiceListC* raw = object.get();
      // A list box's child is made 3 pixels wider than the control.
      const std::optional<SIZE> childSize = combo ? std::nullopt : std::optional<SIZE>(SIZE{cs->cx + 3, cs->cy});
      LRESULT r =
          CreateControl(window, lParam, std::move(object), combo ? "COMBOBOX" : "LISTBOX", style, 0, false, childSize);
      if (r < 0) return r;
      if (combo && raw->m_hWnd) {
        // A combo box's list opens 150 pixels high. Its width is the
        // control's: the size message that follows the creation would give
        // it that width anyway, so it is moved (with its list) once, not
        // first 3 pixels wider and then back.
        SetWindowPos(raw->m_hWnd, nullptr, 0, 0, cs->cx, kDroppedHeight, SWP_NOZORDER | SWP_NOMOVE);
        raw->m_nChildWidth = cs->cx;
      }
      return Guarded(raw, r, [&]() -> LRESULT {
        // The creation's refresh has just filled the list from the same reads.
        raw->m_bCreating = false;
        if (!raw->m_bFilledAtCreation) raw->FillChoices();
        if (!raw->m_pTag) return r;
        const std::string value = raw->Shown(raw->ValueText());
        if (combo && raw->m_bDropDownList == false) SetWindowTextA(raw->m_hWnd, value.c_str());
        if (!raw->m_pTag->IsVisible()) {
          raw->EnableBoth(false);
          raw->ShowBoth(false);
        }
        if (combo) raw->m_bFirstRefresh = true;
        return r;
      });
    }
    case WM_COMMAND:
      if (!c || !c->m_pTag) return -1;
      if (reinterpret_cast<HWND>(lParam) != c->m_hWnd) break;
      if (combo) return Guarded(c, 0, [&]() -> LRESULT { return ComboCommand(c, window, message, wParam, lParam); });
      if (HIWORD(wParam) == LBN_SELCHANGE) {
        Guarded(c, 0, [&]() -> LRESULT {
          const LRESULT at = SendMessageA(c->m_hWnd, LB_GETCURSEL, 0, 0);
          SDKChoicePtrC choice;
          c->m_pTag->GetChoice(choice);
          if (at >= 0 && choice && at < choice->GetCount())
            if (auto text = c->Selected()) c->SetTagText(*text);
          return 0;
        });
      }
      break;
    case WM_WINDOWPOSCHANGED:
      if (combo && c && c->HasFilter()) SendMessageA(c->m_hWnd, CB_SETEDITSEL, 0, MAKELPARAM(-1, 0));
      // A combo box sizes its child itself (WM_SIZE): the child's height is
      // the opened list's.
      if (combo) return DefWindowProcA(window, message, wParam, lParam);
      break;
    case WM_SIZE:
      if (combo && c && c->m_hWnd) {
        if (wParam == SIZE_RESTORED && !g_bSizing) {
          g_bSizing = true;
          // Moving a combo box makes it move its list and edit field too: a
          // width the child has from the last move is left alone.
          if (c->m_nChildWidth != LOWORD(lParam)) {
            SetWindowPos(c->m_hWnd, nullptr, 0, 0, LOWORD(lParam), kDroppedHeight, SWP_NOZORDER);
            c->m_nChildWidth = LOWORD(lParam);
          }
          RECT r{};
          GetWindowRect(c->m_hWnd, &r);
          ResizeWindow(window, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOOWNERZORDER);
          g_bSizing = false;
        }
        return 0;
      }
      break;
    case WM_SETFONT:
      if (combo && c && c->m_hWnd) {
        LRESULT r = SDKCustCtrlWndProc(window, message, wParam, lParam);
        RECT rc{};
        GetWindowRect(c->m_hWnd, &rc);
        ResizeWindow(window, rc.right - rc.left, rc.bottom - rc.top, SWP_NOZORDER | SWP_NOOWNERZORDER);
        return r;
      }
      break;
  }
  return SDKCustCtrlWndProc(window, message, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK SDKComboBoxWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return ChoiceProc(true, w, m, wp, lp); }
LRESULT CALLBACK SDKListBoxWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return ChoiceProc(false, w, m, wp, lp); }
