/*
 * Turns mouse positions, keys and window counts into rectangles, selections and action codes;
 * nothing here draws or touches a window. The geometry, numbering and navigation functions keep no
 * state, while DragMachine remembers one drag from Begin to End. A press or a held move starts a
 * drag, and ButtonUp only marks it released. The paint that follows ends it through PaintedWindow
 * or FinishNewWindow, so the final points are still there to be used.
 */
#include "dialogs/prevedit.h"

#include <algorithm>
#include <cstdlib>

namespace vz::dialogs::preview {
namespace {

// An upper bound below lo is raised to lo, because std::clamp is undefined for a reversed range. A
// window larger than its client area thus lands at lo.
int32_t Clamp(int64_t v, int64_t lo, int64_t hi) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, lo, std::max(lo, hi)));
}

constexpr unsigned kVkTab = 0x09, kVkShift = 0x10, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28,
                   kVkInsert = 0x2D, kVkDelete = 0x2E;

}  // namespace

// The size is kept and only the origin is clamped. For a window 100 wide in a client of 300, mouse
// 350 less grab 20 gives 330, which becomes left 200 and right 300.
Rect MoveRect(const Rect& p, Point grab, Point mouse, int32_t W, int32_t H) {
  const int64_t w = int64_t(p.right) - p.left, h = int64_t(p.bottom) - p.top;
  int32_t left = Clamp(int64_t(mouse.x) - grab.x, 0, W - w);
  int32_t top = Clamp(int64_t(mouse.y) - grab.y, 0, H - h);
  return {left, top, static_cast<int32_t>(left + w), static_cast<int32_t>(top + h)};
}

Rect SizeRect(const Rect& p, uint32_t handle, Point mouse, int32_t W, int32_t H) {
  const int32_t mx = Clamp(mouse.x, 0, W), my = Clamp(mouse.y, 0, H);
  const int32_t m = kMinPreviewSize;
  // The minimum size is applied after the client clamp and so wins over the mouse: with p.right at
  // 100, a mouse at 97 gives a left edge of 92. The opposite edge stays put.
  auto leftOf = [&] { return std::min(mx, p.right - m); };
  auto rightOf = [&] { return std::max(mx, p.left + m); };
  auto topOf = [&] { return std::min(my, p.bottom - m); };
  auto bottomOf = [&] { return std::max(my, p.top + m); };
  switch (handle & HIT_HANDLE_MASK) {
    case HIT_HANDLE_TOPLEFT: return {leftOf(), topOf(), p.right, p.bottom};
    case HIT_HANDLE_TOPRIGHT: return {p.left, topOf(), rightOf(), p.bottom};
    case HIT_HANDLE_BOTTOMRIGHT: return {p.left, p.top, rightOf(), bottomOf()};
    case HIT_HANDLE_BOTTOMLEFT: return {leftOf(), p.top, p.right, bottomOf()};
    case HIT_HANDLE_LEFT: return {leftOf(), p.top, p.right, p.bottom};
    case HIT_HANDLE_TOP: return {p.left, topOf(), p.right, p.bottom};
    case HIT_HANDLE_RIGHT: return {p.left, p.top, rightOf(), p.bottom};
    case HIT_HANDLE_BOTTOM: return {p.left, p.top, p.right, bottomOf()};
    default: return p;
  }
}

bool KeepWidthForHandle(uint32_t handle) {
  switch (handle & HIT_HANDLE_MASK) {
    case HIT_HANDLE_TOPLEFT:
    case HIT_HANDLE_LEFT:
    case HIT_HANDLE_BOTTOMLEFT: return false;
    default: return true;
  }
}

// Sorting the corners lets the drag run in any direction: anchor (50, 50) and mouse (20, 80) give
// 20, 50, 50, 80. The anchor itself is not clamped.
Rect NewWindowBand(Point a, Point mouse, int32_t W, int32_t H) {
  const int32_t mx = Clamp(mouse.x, 0, W), my = Clamp(mouse.y, 0, H);
  return {std::min(a.x, mx), std::min(a.y, my), std::max(a.x, mx), std::max(a.y, my)};
}

// Only the size of q matters; the new position comes from the mouse less p's origin and the grab
// offset.
Rect SubWindowMoveRect(const Rect& p, const Rect& q, Point grab, Point mouse) {
  const int64_t qw = int64_t(q.right) - q.left, qh = int64_t(q.bottom) - q.top;
  int32_t left = Clamp(int64_t(mouse.x) - p.left - grab.x, 0, int64_t(p.right) - p.left - qw);
  int32_t top = Clamp(int64_t(mouse.y) - p.top - grab.y, 0, int64_t(p.bottom) - p.top - qh);
  return {left, top, static_cast<int32_t>(left + qw), static_cast<int32_t>(top + qh)};
}

Rect Inset20(const Rect& r) {
  // A rectangle of 40 pixels or less keeps its middle pixel rather than
  // turning inside out.
  auto axis = [](int32_t lo, int32_t hi, int32_t& outLo, int32_t& outHi) {
    // An empty or reversed span counts as one pixel. A span of 0 to 100 becomes 20 to 80, and 0 to
    // 31 becomes 15 to 16.
    int64_t size = std::max<int64_t>(int64_t(hi) - lo, 1);
    int64_t in = std::min<int64_t>(kDuplicateInset, (size - 1) / 2);
    outLo = static_cast<int32_t>(lo + in);
    outHi = static_cast<int32_t>(int64_t(lo) + size - in);
  };
  Rect out;
  axis(r.left, r.right, out.left, out.right);
  axis(r.top, r.bottom, out.top, out.bottom);
  return out;
}

std::optional<int> FindFreeWindow(int selected, const WindowCounts& c, bool eitherSide) {
  if (selected == 0 || !c.front || !c.back) return std::nullopt;
  const long f = *c.front, b = *c.back;
  bool back;
  // The side with fewer windows wins and a tie goes to the front, but an empty back is passed over
  // once the front has more than one. Front 1, back 0 gives -1; front 2, back 0 gives 3; front 2,
  // back 1 gives -2.
  if (eitherSide)
    back = f > b && !(f > 1 && b < 1);
  else
    back = selected < 0;
  const long candidate = std::max((back ? b : f) + 1, 1L);
  // A full side yields no number; the other side is not tried instead.
  if (candidate > (back ? c.maxBack : c.maxFront)) return std::nullopt;
  return static_cast<int>(back ? -candidate : candidate);
}

std::optional<int> FindFreeSubWindow(long count, long maxSub) {
  const long k = std::max(count, 0L) + 1;
  if (k > maxSub) return std::nullopt;
  return static_cast<int>(k);
}

// Windows on a side are numbered without gaps, so only the highest can go. With three front
// windows, deleting 3 selects 2 and lowers the count to 2, while deleting 2 just beeps.
DeletePlan PlanDelete(int a, int selectedSub, const WindowCounts& c) {
  if (!c.front || !c.back) return {};
  const long f = *c.front, b = *c.back;
  // A selected sub-window takes precedence over its window. Whether it is the last one is not
  // tested here; CanDeleteSubWindow answers that.
  if (selectedSub > 0) return {DeleteAction::DeleteSubWindow, a, 0};
  if (a > 0 && a == f) {
    if (f > 1) return {DeleteAction::LowerFrontCount, a - 1, f - 1};
    // The only window of a side is reset and its count stays at 1.
    return {DeleteAction::ResetToPage, a, f};
  }
  if (a < 0 && a == -b) {
    if (b > 1) return {DeleteAction::LowerBackCount, a + 1, b - 1};
    return {DeleteAction::ResetToPage, a, b};
  }
  if (a == 0 && f == 1 && b == 1) return {DeleteAction::ResetToPage, 0, 0};
  return {DeleteAction::Beep, a, 0};
}

bool CanDeleteSubWindow(int sub, long count) { return sub > 0 && sub == count; }

std::optional<Selection> Navigate(Selection cur, NavDirection dir, NavKind kind, long n, long f, long b) {
  if (cur.window == 0) return std::nullopt;
  n = std::max(n, 0L);
  const bool fwd = dir == NavDirection::Forward;
  // Without sub-windows, Left and Right act like Up and Down.
  if (kind == NavKind::SubWindow && n == 0) kind = NavKind::Window;
  if (kind == NavKind::Tab) {
    int next = fwd ? cur.sub + 1 : cur.sub - 1;
    // Tab past either end falls through to the window ring. With three sub-windows, 3 forward goes
    // to the next window and 1 backward to the previous one, both with sub 0.
    if (next >= 1 && next <= n) return Selection{cur.window, next};
  } else if (kind == NavKind::SubWindow) {
    int next = fwd ? cur.sub + 1 : cur.sub - 1;
    // Arrows wrap within the window instead: of three, 3 forward gives 1, and 0 or 1 backward
    // gives 3.
    if (next > n) next = 1;
    if (next < 1) next = static_cast<int>(n);
    return Selection{cur.window, next};
  }
  // The ring 1..f, -1..-b.
  f = std::max(f, 0L);
  b = std::max(b, 0L);
  const long ring = f + b;
  if (ring == 0) return std::nullopt;
  // With two windows a side, positions 0 to 3 stand for 1, 2, -1, -2.
  auto indexOf = [&](int w) -> long {
    if (w >= 1 && w <= f) return w - 1;
    if (w <= -1 && -w <= b) return f + (-w) - 1;
    return -1;
  };
  auto windowAt = [&](long i) { return static_cast<int>(i < f ? i + 1 : -(i - f + 1)); };
  long i = indexOf(cur.window);
  // A window outside the counts enters the ring at its start or end. Adding ring before the modulo
  // keeps a backward step from 0 from going negative.
  long next;
  if (i < 0)
    next = fwd ? 0 : ring - 1;
  else
    next = fwd ? (i + 1) % ring : (i + ring - 1) % ring;
  return Selection{windowAt(next), 0};
}

KeyAction KeyToCommand(unsigned key, bool isChar, bool shift, bool fixedWindows) {
  if (fixedWindows) return {};
  if (isChar) {
    // Tab is answered only as a character; its key-down falls to the default below, so one press
    // does not move twice.
    if (key == kVkTab)
      return {KeyCommand::Navigate, shift ? NavDirection::Backward : NavDirection::Forward, NavKind::Tab, true};
    return {};
  }
  switch (key) {
    case kVkLeft: return {KeyCommand::Navigate, NavDirection::Backward, NavKind::SubWindow, false};
    case kVkUp: return {KeyCommand::Navigate, NavDirection::Backward, NavKind::Window, false};
    case kVkRight: return {KeyCommand::Navigate, NavDirection::Forward, NavKind::SubWindow, false};
    case kVkDown: return {KeyCommand::Navigate, NavDirection::Forward, NavKind::Window, false};
    case kVkInsert: return {shift ? KeyCommand::AddSubWindow : KeyCommand::Duplicate};
    case kVkDelete: return {KeyCommand::Delete, NavDirection::Forward, NavKind::Window, true};
    case kVkShift:
    default: return {};
  }
}

void DragMachine::Begin(PreviewMode mode, Point at, Rect anchor, uint32_t flags, int window, int sub) {
  m_captured = true;
  m_anchor = anchor;
  m_mode = mode;
  // This value marks the first step, which FirstStep tests for; the first held move replaces it.
  m_prev = {-1, -1};
  m_cur = at;
  m_released = false;
  m_dragFlags = flags;
  m_dragWindow = window;
  m_dragSub = sub;
}

// The anchor, points and flags survive, so a caller can still read them after the drag has ended.
void DragMachine::End() {
  m_mode = PREVIEW_MODE_IDLE;
  m_captured = false;
}

DragAction DragMachine::ButtonDown(Point at, const Hit& hit, const Context& c) {
  // Ctrl is tested before the mode and does not start a drag. With fixed windows, Ctrl and Shift
  // are ignored and the press counts as a plain one.
  if (c.ctrl && !c.fixedWindows) {
    if ((c.selected == 1 || c.selected == -1) && c.selectedSub <= 0 && hit.window == -c.selected && hit.sub <= 0 &&
        !(hit.flags & HIT_HANDLE_MASK))
      return DragAction::SelectWindowZero;
    return DragAction::None;
  }
  if (m_mode != PREVIEW_MODE_IDLE) return DragAction::None;
  if (c.shift && !c.fixedWindows) {
    if (!c.freeWindowNumber) return DragAction::Beep;
    Begin(PREVIEW_MODE_NEW_WINDOW, at, {at.x, at.y, at.x, at.y}, hit.flags, 0, 0);
    return DragAction::StartNewWindow;
  }
  if (hit.flags & HIT_HANDLE_MASK) {
    Begin(PREVIEW_MODE_SIZE_WINDOW, at, hit.rect, hit.flags & HIT_HANDLE_MASK, c.selected, c.selectedSub);
    return DragAction::SizeStep;
  }
  // Clicking another window only selects it; a held move over it, once selected, starts the drag
  // from MouseMove.
  if (hit.window != WINDOW_NONE && hit.window != c.selected && !c.fixedWindows) return DragAction::Select;
  if (hit.flags & HIT_SELECTED) {
    Begin(PREVIEW_MODE_MOVE_WINDOW, at, hit.rect, hit.flags, c.selected, c.selectedSub);
    return DragAction::MoveStep;
  }
  return DragAction::None;
}

DragAction DragMachine::MouseMove(Point at, bool held, const Hit& hit, const Context& c) {
  // Ends a drag in any mode. A sub-window drag relies on this, since ButtonUp ignores that mode.
  if (!held) {
    End();
    return DragAction::None;
  }
  switch (m_mode) {
    case PREVIEW_MODE_IDLE:
      if (c.ctrl || c.shift) return DragAction::None;
      if ((hit.flags & HIT_HANDLE_MASK) || !(hit.flags & HIT_SELECTED)) return DragAction::None;
      if (hit.flags & HIT_SELECTED_SUBWINDOW) {
        Begin(PREVIEW_MODE_MOVE_SUBWINDOW, at, hit.rect, hit.flags, c.selected, hit.sub);
        return DragAction::SubWindowStep;
      }
      Begin(PREVIEW_MODE_MOVE_WINDOW, at, hit.rect, hit.flags, c.selected, c.selectedSub);
      return DragAction::MoveStep;
    case PREVIEW_MODE_MOVE_WINDOW:
    case PREVIEW_MODE_MOVE_SUBWINDOW:
    case PREVIEW_MODE_SIZE_WINDOW:
    case PREVIEW_MODE_NEW_WINDOW:
      m_prev = m_cur;
      m_cur = at;
      if (m_mode == PREVIEW_MODE_MOVE_WINDOW) return DragAction::MoveStep;
      if (m_mode == PREVIEW_MODE_MOVE_SUBWINDOW) return DragAction::SubWindowStep;
      if (m_mode == PREVIEW_MODE_SIZE_WINDOW) return DragAction::SizeStep;
      return DragAction::RepaintAll;
  }
  return DragAction::None;
}

DragAction DragMachine::ButtonUp(Point at) {
  if (m_mode != PREVIEW_MODE_MOVE_WINDOW && m_mode != PREVIEW_MODE_SIZE_WINDOW && m_mode != PREVIEW_MODE_NEW_WINDOW)
    return DragAction::None;
  // The mode stays set so that the next paint can apply the final point and then end the drag.
  m_released = true;
  m_prev = m_cur;
  m_cur = at;
  return DragAction::RefreshAll;
}

DragAction DragMachine::PaintedWindow(int w) {
  // Painting other windows, or the dragged one before the release, leaves the drag running.
  if ((m_mode == PREVIEW_MODE_MOVE_WINDOW || m_mode == PREVIEW_MODE_SIZE_WINDOW) && w == m_dragWindow && m_released) {
    End();
    return DragAction::RefreshAll;
  }
  return DragAction::None;
}

bool DragMachine::FinishNewWindow() {
  if (m_mode != PREVIEW_MODE_NEW_WINDOW || !m_released) return false;
  End();
  return true;
}

}  // namespace vz::dialogs::preview
