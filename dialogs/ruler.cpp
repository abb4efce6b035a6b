// The preview's rulers: a scale in the unit of the Units tag, a dashed
// cursor line that follows the mouse over the image and dashed marks at the
// selected window's edges, both drawn in XOR so a second drawing erases.
#include <string>

#include "dialogs/preview.h"
#include "dialogs/prevruler.h"

using namespace vz::dialogs::preview;

// Draws a page scale along one side of the preview, with XOR lines on top of it. Update compares
// the unit, page size and length with those last drawn and invalidates the window if one differs;
// WM_PAINT then runs Paint and DrawScale, which record the new values. SetCursorMark and MarkRect
// draw outside of painting and remember their positions in m_nCursor and m_mark, so that they can
// erase later. Window and object point at each other, and whichever goes first clears the other's
// pointer, as this destructor does.
SDKRulerC::~SDKRulerC() {
  if (m_hWnd) SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
}

// Stores nothing itself: until the repaint has run, each further call finds the same difference
// and invalidates again.
void SDKRulerC::Update() {
  if (!m_hWnd) return;
  SDKPreviewTagsC& t = m_owner->Tags();
  const long units = t.m_units ? t.m_units->GetLong(0) : 0;
  RECT c;
  GetClientRect(m_hWnd, &c);
  const int start = m_bHorizontal ? c.left : c.top;
  const int end = m_bHorizontal ? c.right : c.bottom;
  // The scale depends on the unit, the page and the ruler's length only.
  if (units != m_nUnit || m_owner->m_nPageWidth != m_nPageWidth || m_owner->m_nPageLength != m_nPageLength ||
      start != m_nStart || end != m_nEnd)
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void SDKRulerC::Paint(HDC dc) {
  RECT c;
  GetClientRect(m_hWnd, &c);
  HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HPEN dark = CreatePen(PS_SOLID, 1, RGB(64, 64, 64));
  HGDIOBJ old = SelectObject(dc, white);
  if (m_bHorizontal) {
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, c.right, 0);
    SelectObject(dc, dark);
    MoveToEx(dc, 0, c.bottom - 1, nullptr);
    LineTo(dc, c.right, c.bottom - 1);
    // The extent must be recorded before DrawScale and MarkRect run, since both place their lines
    // by it.
    m_nStart = c.left;
    m_nEnd = c.right;
  } else {
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 0, c.bottom);
    SelectObject(dc, dark);
    MoveToEx(dc, c.right - 1, 0, nullptr);
    LineTo(dc, c.right - 1, c.bottom);
    m_nStart = c.top;
    m_nEnd = c.bottom;
  }
  // The pens can't be deleted while one is still selected into the DC.
  SelectObject(dc, old);
  DrawScale(dc);
  // The marks survive the repaint; the cursor line does not.
  m_nCursor = -1;
  // Clearing m_mark first makes MarkRect treat both edges as new. With the old value still in
  // place it would find no change and draw nothing on the fresh background.
  const Rect marks = m_mark;
  m_mark = {-1, -1, -1, -1};
  MarkRect(marks.left == -1 ? nullptr : &marks);
  DeleteObject(white);
  DeleteObject(dark);
}

void SDKRulerC::DrawScale(HDC dc) {
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  SDKPreviewTagsC& t = m_owner->Tags();
  const long units = t.m_units ? t.m_units->GetLong(0) : 0;
  m_nUnit = units;
  m_nPageWidth = m_owner->m_nPageWidth;
  m_nPageLength = m_owner->m_nPageLength;
  // The horizontal measure gives both rulers their scale.
  const double P = PixelsPerUnit(units, m_owner->m_image.Width(), m_owner->m_rXResolution, m_owner->m_nPageWidth);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  // Tick lines start at 22 and run towards 0: a length of 8 goes from 22 to 14, end pixel
  // excluded.
  for (const RulerTick& tick : RulerTicks(units, P, m_nStart, m_nEnd)) {
    const int at = tick.at - m_nStart;
    if (m_bHorizontal) {
      if (tick.drawLine) {
        MoveToEx(dc, at, 22, nullptr);
        LineTo(dc, at, 22 - tick.length);
      }
      if (tick.label) {
        const std::string digits = std::to_string(*tick.label);
        const std::vector<int32_t> cols = HorizontalLabelColumns(tick.at, *tick.label);
        for (size_t i = 0; i < digits.size() && i < cols.size(); ++i)
          TextOutA(dc, cols[i] - m_nStart, 0, &digits[i], 1);
      }
    } else {
      if (tick.drawLine) {
        MoveToEx(dc, 22, at, nullptr);
        LineTo(dc, 22 - tick.length, at);
      }
      if (tick.label) {
        const std::string digits = std::to_string(*tick.label);
        // The vertical ruler stacks a label's digits, one text height less 3 pixels apart. With a
        // height of 13, the 2 of 12 stands 10 pixels below the 1.
        for (size_t i = 0; i < digits.size(); ++i)
          TextOutA(dc, 3, at + static_cast<int>(i) * (tm.tmHeight - 3), &digits[i], 1);
      }
    }
  }
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldFont);
}

// Drawing the same position twice restores the pixels, so this both shows and erases a line.
// Positions that are negative or past the ruler's end are ignored, which lets -1 stand for no
// line.
void SDKRulerC::DrawMarkLine(HDC dc, int position) {
  if (position < 0 || position + m_nStart > m_nEnd) return;
  RECT c;
  GetClientRect(m_hWnd, &c);
  HPEN pen = CreatePen(PS_DOT, 1, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(dc, pen);
  const int oldRop = SetROP2(dc, R2_XORPEN);
  if (m_bHorizontal) {
    MoveToEx(dc, position, 0, nullptr);
    LineTo(dc, position, c.bottom - 2);
  } else {
    MoveToEx(dc, 0, position, nullptr);
    LineTo(dc, c.right - 2, position);
  }
  SetROP2(dc, oldRop);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void SDKRulerC::SetCursorMark(int x, int y) {
  if (!m_hWnd) return;
  // A coordinate of 0 gives -1, which erases the old line and draws no new one.
  const int position = (m_bHorizontal ? x : y) - 1;
  if (position == m_nCursor) return;
  HDC dc = GetDC(m_hWnd);
  DrawMarkLine(dc, m_nCursor);
  DrawMarkLine(dc, position);
  ReleaseDC(m_hWnd, dc);
  m_nCursor = position;
}

// Null removes the marks. Only edges that changed are redrawn: going from 10..50 to 10..60 erases
// 50, draws 60 and leaves 10 untouched.
void SDKRulerC::MarkRect(const Rect* r) {
  if (!m_hWnd) return;
  const Rect n = r ? *r : Rect{-1, -1, -1, -1};
  const int newFirst = m_bHorizontal ? n.left : n.top, newSecond = m_bHorizontal ? n.right : n.bottom;
  const int oldFirst = m_bHorizontal ? m_mark.left : m_mark.top,
            oldSecond = m_bHorizontal ? m_mark.right : m_mark.bottom;
  // The rectangle may have changed along the other axis, so it is stored even though nothing is
  // drawn.
  if (newFirst == oldFirst && newSecond == oldSecond) {
    m_mark = n;
    return;
  }
  HDC dc = GetDC(m_hWnd);
  if (oldFirst != -1) {
    if (newFirst != oldFirst) DrawMarkLine(dc, oldFirst);
    if (newSecond != oldSecond) DrawMarkLine(dc, oldSecond);
  }
  if (newFirst != -1) {
    if (newFirst != oldFirst) DrawMarkLine(dc, newFirst);
    if (newSecond != oldSecond) DrawMarkLine(dc, newSecond);
  }
  ReleaseDC(m_hWnd, dc);
  m_mark = n;
}

LRESULT CALLBACK SDKRulerWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* ruler = reinterpret_cast<SDKRulerC*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      ruler = static_cast<SDKRulerC*>(cs->lpCreateParams);
      // Returning -1 makes the window's creation fail.
      if (!ruler) return -1;
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(ruler));
      ruler->m_hWnd = window;
      // The size at creation fixes the direction for good; a square window counts as vertical.
      ruler->m_bHorizontal = cs->cy < cs->cx;
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint run even without a ruler or after an error. Otherwise the window
      // would stay invalid and WM_PAINT would keep coming.
      HDC dc = BeginPaint(window, &ps);
      if (ruler) {
        try {
          ruler->Paint(dc);
        } catch (const SDKErrorC& e) {
          SDKShowError(ruler->m_owner ? ruler->m_owner->m_pDriver : nullptr, e.code);
        }
      }
      EndPaint(window, &ps);
      return 0;
    }
    case WM_DESTROY:
      // With m_hWnd null, later calls to Update, SetCursorMark and MarkRect return at once.
      if (ruler) ruler->m_hWnd = nullptr;
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
