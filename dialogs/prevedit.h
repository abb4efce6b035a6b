// Editing scan windows in the preview without windows: the drag modes and
// what each mouse message does in them, the rectangle of each move and size
// step, the free window and sub-window numbers, Insert, Shift+Insert and
// Delete, and the keyboard's navigation order. The window code feeds it hits
// and carries out the actions it answers on the tags.
#pragma once

#include <cstdint>
#include <optional>

#include "dialogs/prevlayout.h"

namespace vz::dialogs::preview {

enum PreviewMode : int {
  PREVIEW_MODE_IDLE = 0,
  PREVIEW_MODE_MOVE_WINDOW = 1,
  PREVIEW_MODE_SIZE_WINDOW = 2,
  PREVIEW_MODE_NEW_WINDOW = 3,
  PREVIEW_MODE_MOVE_SUBWINDOW = 4,
};

struct Point {
  int32_t x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Each moved edge stays at least this far from the opposite one (preview pixels).
constexpr int32_t kMinPreviewSize = 8;
// Duplicates and new sub-windows are shrunk by this many scan pixels a side.
constexpr int32_t kDuplicateInset = 20;

// A window moved with the mouse: p's size at mouse - grab, kept in the client.
Rect MoveRect(const Rect& p, Point grab, Point mouse, int32_t clientWidth, int32_t clientHeight);
// A window sized by one handle: the mouse clamped to the client, each moved
// edge at least kMinPreviewSize from the opposite one. Unknown codes keep p.
Rect SizeRect(const Rect& p, uint32_t handle, Point mouse, int32_t clientWidth, int32_t clientHeight);
// Keep width is off for the handles that move the left edge.
bool KeepWidthForHandle(uint32_t handle);
// The rubber band of a new window: anchor to the clamped mouse, normalised.
Rect NewWindowBand(Point anchor, Point mouse, int32_t clientWidth, int32_t clientHeight);
// A sub-window moved inside its window (window preview rectangle p, the
// sub-window's q): the new rectangle relative to the window's origin.
Rect SubWindowMoveRect(const Rect& p, const Rect& q, Point grab, Point mouse);
// A rectangle shrunk by kDuplicateInset a side, never below one pixel.
Rect Inset20(const Rect& r);

// The window count tags: absent tags have no value; the largest allowed
// counts are the largest choices of the count tags.
struct WindowCounts {
  std::optional<long> front, back;
  long maxFront = 0, maxBack = 0;
};
// The number of a new window: none when window 0 is selected or a count tag
// is absent. eitherSide: Shift-drag; otherwise the selected window's side.
std::optional<int> FindFreeWindow(int selected, const WindowCounts& c, bool eitherSide);
// Sub-windows of a window are numbered 1 to SubWindowCount; a new one is
// SubWindowCount + 1 when the SubWindow tag allows it.
std::optional<int> FindFreeSubWindow(long subWindowCount, long maxSubWindow);

// What Delete does.
enum class DeleteAction { Nothing, DeleteSubWindow, LowerFrontCount, LowerBackCount, ResetToPage, Beep };
struct DeletePlan {
  DeleteAction action = DeleteAction::Nothing;
  int select = 0;  // the window selected afterwards (or reset)
  long newCount = 0;
};
DeletePlan PlanDelete(int selected, int selectedSub, const WindowCounts& c);
// Only the last sub-window can go.
bool CanDeleteSubWindow(int sub, long subWindowCount);

enum class NavDirection { Forward, Backward };
enum class NavKind { Tab, SubWindow, Window };
struct Selection {
  int window = 0, sub = 0;
  friend bool operator==(const Selection&, const Selection&) = default;
};
// The selection after an arrow or Tab; none when nothing moves.
std::optional<Selection> Navigate(Selection cur, NavDirection dir, NavKind kind, long subWindowCount, long front,
                                  long back);

// The keyboard commands of the preview control.
enum class KeyCommand { None, Navigate, Duplicate, AddSubWindow, Delete };
struct KeyAction {
  KeyCommand command = KeyCommand::None;
  NavDirection dir = NavDirection::Forward;
  NavKind kind = NavKind::Window;
  bool swallow = false;  // the key does not reach the old window procedure
};
// A key-down (virtual key) or, with isChar, a character; Shift held or not.
KeyAction KeyToCommand(unsigned key, bool isChar, bool shift, bool fixedWindows);

// The drag state of the image window and its answers to the mouse.
enum class DragAction {
  None,
  Beep,
  SelectWindowZero,  // Ctrl-click on the opposite side's window 1
  Select,            // select hitWindow, refresh and repaint
  StartNewWindow,    // repaint all
  SizeStep,          // run the size step of the selected window
  MoveStep,          // run the move step of the selected window
  SubWindowStep,     // invalidate the dragged sub-window
  RepaintAll,
  RefreshAll,
};

class DragMachine {
 public:
  PreviewMode Mode() const { return m_mode; }
  bool Captured() const { return m_captured; }
  bool Released() const { return m_released; }
  uint32_t DragFlags() const { return m_dragFlags; }
  int DragWindow() const { return m_dragWindow; }
  int DragSub() const { return m_dragSub; }
  Rect Anchor() const { return m_anchor; }
  Point Previous() const { return m_prev; }
  Point Current() const { return m_cur; }
  // The first step of a move takes the grab offset (previous is (-1, -1)).
  bool FirstStep() const { return m_prev == Point{-1, -1}; }

  struct Context {
    bool fixedWindows = false;
    int selected = 0, selectedSub = 0;
    bool ctrl = false, shift = false;
    bool freeWindowNumber = false;  // FindFreeWindow (either side) found one
  };
  DragAction ButtonDown(Point at, const Hit& hit, const Context& c);
  // A move with the left button held or not; hit is the window hit (and,
  // when it carries no handle or border, the sub-window hit).
  DragAction MouseMove(Point at, bool buttonHeld, const Hit& hit, const Context& c);
  DragAction ButtonUp(Point at);
  // The painting of window w ends a finished move or size drag.
  DragAction PaintedWindow(int w);
  // The painting of the windows in new-window mode: true when the button was
  // released, so the band (anchor to current) becomes a window now; the
  // drag then ends.
  bool FinishNewWindow();

 private:
  void Begin(PreviewMode mode, Point at, Rect anchor, uint32_t flags, int window, int sub);
  void End();

  PreviewMode m_mode = PREVIEW_MODE_IDLE;
  bool m_captured = false, m_released = false;
  uint32_t m_dragFlags = 0;
  int m_dragWindow = 0, m_dragSub = 0;
  Rect m_anchor;
  Point m_prev{-1, -1}, m_cur;
};

}  // namespace vz::dialogs::preview
