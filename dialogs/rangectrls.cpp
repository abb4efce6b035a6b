// The range controls: horizontal and vertical scroll bars and the slider
// pick one of a tag's choices by position.
#include <windows.h>

#include <commctrl.h>

#include "dialogs/ctrllogic.h"
#include "dialogs/ctrltext.h"
#include "dialogs/custctrl.h"
#include "isis/sdkprint.h"

namespace {

// Maps a tag's choices to positions 0 to count - 1 on a scroll bar or trackbar. RangeProc serves
// the three exported window procedures and builds an SDKRangeC around the inner window. Scroll
// messages go to Step, which works out the target choice, moves the thumb where needed and writes
// that choice's text to the tag. Refresh goes the other way, from the tag's current choice to the
// range, thumb and enabled state.
enum class RangeKindE { HScroll, VScroll, Slider };

class SDKRangeC : public SDKCustCtrlC {
 public:
  explicit SDKRangeC(RangeKindE kind) : m_kind(kind) {}

  // Only slider text carries a page size, tick frequency and thumb length. A value of 0 leaves the
  // matching setting to its default when the window is created.
  void ParseText(const std::string& text) override {
    if (m_kind != RangeKindE::Slider) {
      SDKCustCtrlC::ParseText(text);
      return;
    }
    vz::dialogs::SliderTextC t = vz::dialogs::ParseSliderText(text);
    m_pszName = t.tag;
    m_nPageSize = t.pageSize;
    m_nTicFreq = t.ticFreq;
    m_nThumbLength = t.thumbLength;
  }

  // Moves the scroll bar's thumb; the bar repaints with the next paint
  // instead of at once, which keeps a write's refresh of every control short.
  void MoveThumb(long index) {
    SetScrollPos(m_hWnd, SB_CTL, static_cast<int>(index), FALSE);
    InvalidateRect(m_hWnd, nullptr, FALSE);
  }

  long Count() { return ChoiceCount(); }
  std::optional<long> Current(long count) { return CurrentChoice(count); }

  // Does nothing without a tag. Range and thumb are compared with the window first and set only
  // when they differ, so a refresh that changes nothing leaves them alone.
  void Refresh() override {
    if (!m_pTag) return;
    try {
      const bool scroll = m_kind != RangeKindE::Slider;
      if (!TagVisible()) {
        if (m_kind == RangeKindE::VScroll) {
          EnableWindow(m_hWnd, FALSE);
          ShowWindow(m_hWnd, SW_HIDE);
        } else {
          EnableBoth(false);
          ShowBoth(false);
        }
        return;
      }
      const long count = Count();
      if (m_kind == RangeKindE::VScroll)
        ShowWindow(m_hWnd, SW_SHOW);
      else
        ShowBoth(true);
      // With fewer than two choices there is nothing to pick, so the control is disabled and its
      // range and thumb stay as they are.
      if (count < 2) {
        if (m_kind == RangeKindE::VScroll || IsWindowEnabled(m_hWnd)) EnableWindow(m_hControl, FALSE);
        return;
      }
      if (!scroll && !IsWindowEnabled(m_hWnd)) EnableWindow(m_hControl, TRUE);
      // A value that matches no choice is shown at position 0.
      const long index = Current(count).value_or(0);
      if (EnableRule()) {
        if (scroll) {
          // Disabling collapsed the range to 0..0 and switched off the arrows, so both must be
          // undone. The range check below then restores the range: with 5 choices it finds hi = 0
          // instead of 4 and sets 0..4.
          if (!IsWindowEnabled(m_hWnd)) {
            EnableWindow(m_hControl, TRUE);
            EnableWindow(m_hWnd, TRUE);
            EnableScrollBar(m_hWnd, SB_CTL, ESB_ENABLE_BOTH);
          }
          int lo = 0, hi = 0;
          GetScrollRange(m_hWnd, SB_CTL, &lo, &hi);
          if (lo != 0 || hi != count - 1) SetScrollRange(m_hWnd, SB_CTL, 0, static_cast<int>(count - 1), FALSE);
          if (GetScrollPos(m_hWnd, SB_CTL) != index) {
            bool set = true;
            // While the user drags, nTrackPos holds the dragged position. If it already equals the
            // index, the thumb is left alone; if the query fails, the thumb is set.
            if (m_kind == RangeKindE::VScroll) {
              SCROLLINFO si{};
              si.cbSize = sizeof si;
              si.fMask = SIF_TRACKPOS | SIF_POS;
              set = !GetScrollInfo(m_hWnd, SB_CTL, &si) || si.nTrackPos != index;
            }
            if (set) MoveThumb(index);
          }
        } else {
          if (!IsWindowEnabled(m_hWnd)) EnableWindow(m_hWnd, TRUE);
          // The range has to be right before the position is set, because a trackbar clamps a
          // position to its current range.
          if (SendMessageA(m_hWnd, TBM_GETRANGEMIN, 0, 0) != 0 ||
              SendMessageA(m_hWnd, TBM_GETRANGEMAX, 0, 0) != count - 1)
            SendMessageA(m_hWnd, TBM_SETRANGE, FALSE, MAKELPARAM(0, count - 1));
          if (SendMessageA(m_hWnd, TBM_GETPOS, 0, 0) != index) SendMessageA(m_hWnd, TBM_SETPOS, TRUE, index);
        }
      } else if (IsWindowEnabled(m_hWnd)) {
        if (scroll) {
          SetScrollRange(m_hWnd, SB_CTL, 0, 0, TRUE);
          EnableScrollBar(m_hWnd, SB_CTL, ESB_DISABLE_BOTH);
        } else {
          SendMessageA(m_hWnd, TBM_SETRANGE, FALSE, MAKELPARAM(0, 0));
        }
        EnableWindow(m_hWnd, FALSE);
      }
    } catch (const SDKErrorC& e) {
      ShowControlError(this, e.code);
    }
  }

  // Handles one scroll request. The SB_ and TB_ request codes share their values, so scroll bars
  // and the slider can use the same ScrollTarget call. Returns -1 without a tag, otherwise 0, also
  // when the current value matches no choice or there is no move to make.
  LRESULT Step(int request, int thumb) {
    if (!m_pTag) return -1;
    const long count = Count();
    const std::optional<long> current = Current(count);
    if (!current) return 0;
    long page = vz::dialogs::ScrollPage(count);
    long lo = 0, hi = count - 1;
    // The slider pages by its stored size and takes its limits from the trackbar's live range;
    // scroll bars derive both from the choice count.
    if (m_kind == RangeKindE::Slider) {
      page = m_nPageSize;
      lo = static_cast<long>(SendMessageA(m_hWnd, TBM_GETRANGEMIN, 0, 0));
      hi = static_cast<long>(SendMessageA(m_hWnd, TBM_GETRANGEMAX, 0, 0));
    }
    const auto move = vz::dialogs::ScrollTarget(request, *current, count, page, thumb, lo, hi);
    if (!move) return 0;
    if (move->movePosition) {
      if (m_kind == RangeKindE::Slider)
        SendMessageA(m_hWnd, TBM_SETPOS, TRUE, move->target);
      else
        MoveThumb(move->target);
    }
    const std::string text = m_pTag->GetChoiceText(move->target, m_dwSelector);
    if (m_kind == RangeKindE::VScroll) {
      SetTagText(text);  // an error goes to the window procedure
      return 0;
    }
    // The error is caught here so that RefreshAll still runs after a refused write and the
    // controls can return to the value the tag really holds.
    try {
      m_pTag->SetValueText(text.c_str(), m_dwSelector);
    } catch (const SDKErrorC& e) {
      ShowControlError(this, Widen(e.code));
    }
    m_pDriver->RefreshAll(0);
    return 0;
  }

  RangeKindE m_kind;
  int32_t m_nPageSize = 0;
  int32_t m_nTicFreq = 0;
  int32_t m_nThumbLength = 0;
};

LRESULT RangeProc(RangeKindE kind, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* c = static_cast<SDKRangeC*>(ControlOf(window));
  switch (message) {
    case WM_CREATE: {
      const DWORD own = GetWindowLongA(window, GWL_STYLE);
      const char* cls = kind == RangeKindE::Slider ? TRACKBAR_CLASSA : "SCROLLBAR";
      DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
      DWORD ex = 0;
      if (kind == RangeKindE::VScroll) style |= SBS_VERT;
      if (kind == RangeKindE::Slider) {
        // The slider keeps the outer window's style apart from the vertical, popup and disabled
        // bits. TBS_FIXEDLENGTH is needed for TBM_SETTHUMBLENGTH to take effect.
        style = (own & ~(TBS_VERT | WS_POPUP | WS_DISABLED)) | WS_CHILD | WS_VISIBLE | TBS_FIXEDLENGTH;
        ex = GetWindowLongA(window, GWL_EXSTYLE);
      }
      auto object = std::make_unique<SDKRangeC>(kind);
      SDKRangeC* r = object.get();
      LRESULT answer = CreateControl(window, lParam, std::move(object), cls, style, ex, kind == RangeKindE::Slider);
      // The object was moved into CreateControl, so r may be used only once the answer shows
      // success; the order of this test matters.
      if (answer < 0 || !r->m_pTag) return answer;
      return Guarded(r, answer, [&]() -> LRESULT {
        const long count = r->Count();
        if (kind != RangeKindE::Slider) {
          EnableWindow(window, count > 1);
        } else {
          SendMessageA(r->m_hWnd, TBM_SETRANGE, FALSE, MAKELPARAM(0, count - 1));
          // The computed page size is stored, not just sent, because Step reads m_nPageSize.
          if (r->m_nPageSize == 0) r->m_nPageSize = vz::dialogs::SliderPage(count);
          SendMessageA(r->m_hWnd, TBM_SETPAGESIZE, 0, r->m_nPageSize);
          // A tick frequency has an effect only on a trackbar with TBS_AUTOTICKS.
          if (r->m_nTicFreq && (own & TBS_AUTOTICKS)) SendMessageA(r->m_hWnd, TBM_SETTICFREQ, r->m_nTicFreq, 0);
          if (r->m_nThumbLength) SendMessageA(r->m_hWnd, TBM_SETTHUMBLENGTH, r->m_nThumbLength, 0);
          r->Refresh();
        }
        return answer;
      });
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
      // WM_VSCROLL belongs to the vertical bar and WM_HSCROLL to the other two kinds; a mismatch
      // goes to the base procedure.
      if ((message == WM_VSCROLL) != (kind == RangeKindE::VScroll)) break;
      if (!c || !c->m_pTag) return -1;
      try {
        SDKTagReadPassC reads(c->m_pDriver->m_Tags);  // the step's reads, its write and the refresh
        // The thumb position is a signed 16-bit value: a high word of 0xFFFF arrives as -1, not
        // 65535.
        return c->Step(LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
      } catch (const SDKErrorC& e) {
        if (kind == RangeKindE::Slider) SDKDebugPrintUnknown("zpw::PixErr=%d", e.code);
        ShowControlError(c, e.code);
        return 0;
      }
  }
  return SDKCustCtrlWndProc(window, message, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK SDKHScrollWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return RangeProc(RangeKindE::HScroll, w, m, wp, lp);
}
LRESULT CALLBACK SDKVScrollWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return RangeProc(RangeKindE::VScroll, w, m, wp, lp);
}
LRESULT CALLBACK SDKHSliderWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return RangeProc(RangeKindE::Slider, w, m, wp, lp);
}
