// Editing scan windows: step rectangles, window numbers, Delete, navigation,
// keys and the drag modes.
#include "dialogs/prevedit.h"

#include <gtest/gtest.h>

using namespace vz::dialogs::preview;

namespace {

// The grab point is an offset inside the rectangle, so the new top left is mouse minus grab: {60,
// 70} less {10, 10} gives {50, 60}, and the 100 by 80 size is carried over. Clamping then moves
// the whole rectangle and never trims it: a left of 490 becomes 300 - 100 = 200.
TEST(PreviewEdit, MoveStaysInTheClientWithItsSize) {
  const Rect p{100, 100, 200, 180};
  struct Case {
    Point grab, mouse;
    Rect want;
  } cases[] = {
      {{10, 10}, {60, 70}, {50, 60, 150, 140}},
      {{10, 10}, {500, 500}, {200, 220, 300, 300}},  // past the right and bottom: at the edge
      {{10, 10}, {-40, 5}, {0, 0, 100, 80}},         // past the left and top
  };
  // The client is 300 by 300 here and in the other geometry tests, which is where limits such as
  // 220 = 300 - 80 come from.
  for (const auto& c : cases) EXPECT_EQ(MoveRect(p, c.grab, c.mouse, 300, 300), c.want);
  // A window larger than the client stays at the origin.
  EXPECT_EQ(MoveRect({0, 0, 400, 50}, {0, 0}, {30, 30}, 300, 300), (Rect{0, 30, 400, 80}));
}

// Each handle moves just the edges it names, and the opposite edges stay as anchors. When the
// mouse comes too close to or crosses the anchor, the moving edge stops 8 pixels short of it: with
// the right edge at 200 and the mouse at 199, the left becomes 192. Edge handles ignore the other
// mouse coordinate, and handle 0 returns the rectangle unchanged.
TEST(PreviewEdit, SizeByEachHandleKeepsTheMinimum) {
  const Rect p{100, 100, 200, 180};
  struct Case {
    uint32_t handle;
    Point mouse;
    Rect want;
  } cases[] = {
      {HIT_HANDLE_TOPLEFT, {50, 60}, {50, 60, 200, 180}},
      {HIT_HANDLE_TOPLEFT, {199, 179}, {192, 172, 200, 180}},
      {HIT_HANDLE_TOPRIGHT, {250, 50}, {100, 50, 250, 180}},
      {HIT_HANDLE_TOPRIGHT, {101, 179}, {100, 172, 108, 180}},
      {HIT_HANDLE_BOTTOMRIGHT, {400, 400}, {100, 100, 300, 300}},  // the mouse is kept in the client
      {HIT_HANDLE_BOTTOMRIGHT, {0, 0}, {100, 100, 108, 108}},
      {HIT_HANDLE_BOTTOMLEFT, {50, 250}, {50, 100, 200, 250}},
      {HIT_HANDLE_BOTTOMLEFT, {250, 0}, {192, 100, 200, 108}},
      {HIT_HANDLE_LEFT, {-20, 0}, {0, 100, 200, 180}},
      {HIT_HANDLE_TOP, {0, 500}, {100, 172, 200, 180}},
      {HIT_HANDLE_RIGHT, {150, 0}, {100, 100, 150, 180}},
      {HIT_HANDLE_BOTTOM, {0, 120}, {100, 100, 200, 120}},
      {0, {0, 0}, {100, 100, 200, 180}},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeRect(p, c.handle, c.mouse, 300, 300), c.want) << std::hex << c.handle;
  // The answer is false for the three handles that move the left edge and true for the other five.
  // Top and bottom belong to the true group because they leave both vertical edges alone.
  for (uint32_t h : {HIT_HANDLE_TOPLEFT, HIT_HANDLE_LEFT, HIT_HANDLE_BOTTOMLEFT}) EXPECT_FALSE(KeepWidthForHandle(h));
  for (uint32_t h : {HIT_HANDLE_TOPRIGHT, HIT_HANDLE_RIGHT, HIT_HANDLE_BOTTOMRIGHT, HIT_HANDLE_TOP, HIT_HANDLE_BOTTOM})
    EXPECT_TRUE(KeepWidthForHandle(h));
}

TEST(PreviewEdit, BandsSubWindowMovesAndInsets) {
  // The two points are opposite corners in either order. The band is sorted before use, so
  // dragging left from 100 to 50 still gives left 50 and right 100, and the far corner is cut to
  // the client (400 becomes 300).
  EXPECT_EQ(NewWindowBand({100, 100}, {50, 400}, 300, 300), (Rect{50, 100, 100, 300}));
  EXPECT_EQ(NewWindowBand({100, 100}, {-5, -5}, 300, 300), (Rect{0, 0, 100, 100}));
  // Both rectangles and the mouse are in client coordinates, but SubWindowMoveRect answers
  // relative to the window's top left.
  const Rect window{100, 100, 200, 180}, sub{110, 110, 130, 130};
  // Mouse 140 less grab 5 less window left 100 gives 35, and 150 - 5 - 100 gives 45; the 20 by 20
  // size is kept. In the next two calls the result is held within the window's own 100 by 80 size,
  // so the largest left is 80 and the largest top 60.
  EXPECT_EQ(SubWindowMoveRect(window, sub, {5, 5}, {140, 150}), (Rect{35, 45, 55, 65}));
  EXPECT_EQ(SubWindowMoveRect(window, sub, {5, 5}, {500, 500}), (Rect{80, 60, 100, 80}));
  EXPECT_EQ(SubWindowMoveRect(window, sub, {5, 5}, {0, 0}), (Rect{0, 0, 20, 20}));
  struct Case {
    Rect r, want;
  } insets[] = {
      {{100, 100, 300, 300}, {120, 120, 280, 280}},
      {{0, 0, 41, 60}, {20, 20, 21, 40}},
      {{0, 0, 30, 50}, {14, 20, 16, 30}},  // too small for 20 a side: never inverted
      {{5, 5, 5, 2}, {5, 5, 6, 6}},
  };
  // Each axis is inset on its own: in the 30 by 50 row the width collapses to two pixels around
  // the centre while the height still loses 20 a side. An empty or inverted input gives one pixel
  // at its top left, so a caller gets a rectangle with a positive size in each row.
  for (const auto& c : insets) EXPECT_EQ(Inset20(c.r), c.want);
}

// Front windows have positive numbers and back windows negative ones, and a new window takes the
// next number after its side's count. With one front and no back the back is offered, but with two
// fronts and no back the numbering goes on at front 3, so the choice of side depends on more than
// which count is lower.
TEST(PreviewEdit, FreeWindowNumbers) {
  struct Case {
    const char* what;
    int selected;
    // Front count, back count, front maximum, back maximum. An empty count means the tag could not
    // be had, and then no number is offered.
    WindowCounts c;
    // When true the counts decide the side; when false the new window stays on the side of the
    // selected one, so -1 leads to -2 even though the front also has room.
    bool either;
    std::optional<int> want;
  } cases[] = {
      {"one front, no back: the back", 1, {1, 0, 2, 1}, true, -1},
      {"one of each: front 2", 1, {1, 1, 2, 1}, true, 2},
      {"one of each, front full", 1, {1, 1, 1, 1}, true, std::nullopt},
      {"scanner catalog", 1, {1, 1, 1, 1}, true, std::nullopt},
      {"more front: the back", 1, {2, 1, 3, 3}, true, -2},
      {"front only", 2, {2, 0, 3, 3}, true, 3},
      {"window 0 selected", 0, {1, 1, 4, 4}, true, std::nullopt},
      {"count tag absent", 1, {std::nullopt, 1, 4, 4}, true, std::nullopt},
      {"same side back", -1, {1, 1, 4, 4}, false, -2},
      {"same side front", 1, {3, 1, 4, 4}, false, 4},
      {"same side full", 1, {4, 1, 4, 4}, false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FindFreeWindow(c.selected, c.c, c.either), c.want) << c.what;
  EXPECT_EQ(FindFreeSubWindow(0, 0), std::nullopt);  // the scanner's catalog: SubWindow 0 only
  EXPECT_EQ(FindFreeSubWindow(0, 3), 1);
  EXPECT_EQ(FindFreeSubWindow(2, 3), 3);
  EXPECT_EQ(FindFreeSubWindow(3, 3), std::nullopt);
  // Only the highest-numbered sub-window can go, which keeps the numbers without gaps. Being equal
  // to the count is not enough: 0 of 0 is refused, since 0 is no deletable sub-window.
  EXPECT_TRUE(CanDeleteSubWindow(3, 3));
  EXPECT_FALSE(CanDeleteSubWindow(2, 3));
  EXPECT_FALSE(CanDeleteSubWindow(0, 0));
}

// Windows are removed by lowering a count, so only the last of a side can go and a middle one
// beeps. The only window of a side is reset to the page instead of removed. A selected sub-window
// is dealt with first: window 1 with sub 2 deletes the sub-window, although window 1 alone would
// be reset.
TEST(PreviewEdit, DeleteOnlyTheLastOfASide) {
  struct Case {
    const char* what;
    int a, sub;
    WindowCounts c;
    DeleteAction action;
    int select;
    long count;
  } cases[] = {
      {"middle front", 2, 0, {3, 1, 4, 4}, DeleteAction::Beep, 2, 0},
      {"last front", 3, 0, {3, 1, 4, 4}, DeleteAction::LowerFrontCount, 2, 2},
      {"only front", 1, 0, {1, 1, 1, 1}, DeleteAction::ResetToPage, 1, 1},
      {"only back", -1, 0, {1, 1, 1, 1}, DeleteAction::ResetToPage, -1, 1},
      {"last back", -2, 0, {1, 2, 4, 4}, DeleteAction::LowerBackCount, -1, 1},
      {"main window", 0, 0, {1, 1, 1, 1}, DeleteAction::ResetToPage, 0, 0},
      {"main window, two fronts", 0, 0, {2, 1, 4, 4}, DeleteAction::Beep, 0, 0},
      {"sub-window", 1, 2, {1, 1, 1, 1}, DeleteAction::DeleteSubWindow, 1, 0},
      {"count tag absent", 1, 0, {1, std::nullopt, 1, 1}, DeleteAction::Nothing, 0, 0},
  };
  for (const auto& c : cases) {
    DeletePlan p = PlanDelete(c.a, c.sub, c.c);
    EXPECT_EQ(p.action, c.action) << c.what;
    // Nothing leaves the selection open, so the 0 in that row is not a promised value.
    if (c.action != DeleteAction::Nothing) {
      EXPECT_EQ(p.select, c.select) << c.what;
    }
    // newCount has a meaning just for the two lowering actions; the count column of the other rows
    // is a filler and is not compared.
    if (c.action == DeleteAction::LowerFrontCount || c.action == DeleteAction::LowerBackCount) {
      EXPECT_EQ(p.newCount, c.count) << c.what;
    }
  }
}

// Windows form a ring, fronts first and then backs: with two of each it runs 1, 2, -1, -2 and back
// to 1. A step to another window clears the sub-window. SubWindow steps wrap inside the window,
// while Tab leaves it at either end. From a window outside the ring, a backward step lands on the
// ring's last entry.
TEST(PreviewEdit, NavigationOrder) {
  using D = NavDirection;
  using K = NavKind;
  struct Case {
    const char* what;
    Selection cur;
    D dir;
    K kind;
    // Number of sub-windows in the current window, then the front and back window counts.
    long n, f, b;
    std::optional<Selection> want;
  } cases[] = {
      {"up from 1 to -1", {1, 0}, D::Backward, K::Window, 0, 1, 1, Selection{-1, 0}},
      {"down from -1 to 1", {-1, 0}, D::Forward, K::Window, 0, 1, 1, Selection{1, 0}},
      {"ring forward", {2, 0}, D::Forward, K::Window, 0, 2, 2, Selection{-1, 0}},
      {"ring wraps", {-2, 0}, D::Forward, K::Window, 0, 2, 2, Selection{1, 0}},
      {"no back windows", {2, 0}, D::Forward, K::Window, 0, 2, 0, Selection{1, 0}},
      {"window 0: nothing", {0, 0}, D::Forward, K::Window, 0, 2, 2, std::nullopt},
      {"outside the ring", {5, 0}, D::Backward, K::Window, 0, 2, 1, Selection{-1, 0}},
      {"sub forward", {1, 1}, D::Forward, K::SubWindow, 3, 1, 1, Selection{1, 2}},
      {"sub wraps to 1", {1, 3}, D::Forward, K::SubWindow, 3, 1, 1, Selection{1, 1}},
      {"sub back wraps to n", {1, 1}, D::Backward, K::SubWindow, 3, 1, 1, Selection{1, 3}},
      {"no subs: a window step", {1, 0}, D::Forward, K::SubWindow, 0, 1, 1, Selection{-1, 0}},
      {"tab to next sub", {1, 1}, D::Forward, K::Tab, 2, 1, 1, Selection{1, 2}},
      {"tab past last sub: next window", {1, 2}, D::Forward, K::Tab, 2, 1, 1, Selection{-1, 0}},
      {"shift-tab from sub 1: previous window", {1, 1}, D::Backward, K::Tab, 2, 1, 1, Selection{-1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(Navigate(c.cur, c.dir, c.kind, c.n, c.f, c.b), c.want) << c.what;
}

// Key 9 acts when it arrives as a character, the others when they arrive as keys. Shift reverses
// the direction of key 9 and turns 0x2D from Duplicate into AddSubWindow. With fixed windows the
// command is None and the key is not swallowed, so it stays available to the dialog's usual
// handling.
TEST(PreviewEdit, Keys) {
  struct Case {
    unsigned key;
    bool isChar, shift, fixed;
    KeyCommand cmd;
    NavDirection dir;
    NavKind kind;
    bool swallow;
  } cases[] = {
      {0x25, false, false, false, KeyCommand::Navigate, NavDirection::Backward, NavKind::SubWindow, false},
      {0x26, false, false, false, KeyCommand::Navigate, NavDirection::Backward, NavKind::Window, false},
      {0x27, false, false, false, KeyCommand::Navigate, NavDirection::Forward, NavKind::SubWindow, false},
      {0x28, false, false, false, KeyCommand::Navigate, NavDirection::Forward, NavKind::Window, false},
      {9, true, false, false, KeyCommand::Navigate, NavDirection::Forward, NavKind::Tab, true},
      {9, true, true, false, KeyCommand::Navigate, NavDirection::Backward, NavKind::Tab, true},
      {0x2D, false, false, false, KeyCommand::Duplicate, NavDirection::Forward, NavKind::Window, false},
      {0x2D, false, true, false, KeyCommand::AddSubWindow, NavDirection::Forward, NavKind::Window, false},
      {0x2E, false, false, false, KeyCommand::Delete, NavDirection::Forward, NavKind::Window, true},
      {0x2E, false, false, true, KeyCommand::None, NavDirection::Forward, NavKind::Window, false},  // fixed windows
      {9, true, false, true, KeyCommand::None, NavDirection::Forward, NavKind::Window, false},
      {0x41, false, false, false, KeyCommand::None, NavDirection::Forward, NavKind::Window, false},
  };
  for (const auto& c : cases) {
    KeyAction a = KeyToCommand(c.key, c.isChar, c.shift, c.fixed);
    EXPECT_EQ(a.command, c.cmd) << std::hex << c.key;
    EXPECT_EQ(a.swallow, c.swallow) << std::hex << c.key;
    // Direction and kind are compared for Navigate alone; the other rows hold fillers there.
    if (c.cmd == KeyCommand::Navigate) {
      EXPECT_EQ(a.dir, c.dir) << std::hex << c.key;
      EXPECT_EQ(a.kind, c.kind) << std::hex << c.key;
    }
  }
}

using Ctx = DragMachine::Context;
// Rectangle carried by most hits below; {150, 150} lies inside it and {199, 179} is its
// bottom-right pixel.
const Rect kSel{100, 100, 200, 180};

TEST(PreviewDrag, MoveDragEndsAtThePaintAfterRelease) {
  DragMachine d;
  // In order: fixed windows, selected window, selected sub-window, ctrl, shift, and whether a new
  // window number is free.
  Ctx c{false, 1, 0, false, false, true};
  EXPECT_EQ(d.ButtonDown({150, 150}, {1, HIT_IN_WINDOW | HIT_SELECTED, kSel, -1}, c), DragAction::MoveStep);
  EXPECT_EQ(d.Mode(), PREVIEW_MODE_MOVE_WINDOW);
  EXPECT_TRUE(d.Captured());
  EXPECT_TRUE(d.FirstStep());  // the first step only takes the grab offset
  EXPECT_EQ(d.MouseMove({160, 155}, true, {}, c), DragAction::MoveStep);
  EXPECT_FALSE(d.FirstStep());
  EXPECT_EQ(d.Previous(), (Point{150, 150}));
  EXPECT_EQ(d.Current(), (Point{160, 155}));
  // The release only marks the drag as released and asks for a refresh. The mode stays on until
  // the dragged window has been painted, so code that handles that paint can still see which drag
  // it belongs to.
  EXPECT_EQ(d.ButtonUp({170, 160}), DragAction::RefreshAll);
  EXPECT_TRUE(d.Released());
  EXPECT_EQ(d.PaintedWindow(2), DragAction::None);  // another window's paint
  EXPECT_EQ(d.Mode(), PREVIEW_MODE_MOVE_WINDOW);
  EXPECT_EQ(d.PaintedWindow(1), DragAction::RefreshAll);
  EXPECT_EQ(d.Mode(), PREVIEW_MODE_IDLE);
  EXPECT_FALSE(d.Captured());
}

// Shows which rule wins when several could apply: shift starts a new window even over the selected
// one, and a handle beats a move. Ctrl picks window 0 only on the window with the opposite number,
// off the handles and with no sub-window selected. Selecting another window does not start a drag.
TEST(PreviewDrag, ButtonDownTable) {
  struct Case {
    const char* what;
    Ctx c;
    Hit hit;
    DragAction action;
    PreviewMode mode;
    // For a sizing drag just the handle bit is kept, so it can be passed on as a single handle;
    // the other drags keep the hit's flags as they came.
    uint32_t dragFlags;
  } cases[] = {
      {"handle: size by it alone",
       {false, 1, 0, false, false, true},
       {1, HIT_HANDLE_LEFT | HIT_IN_WINDOW | HIT_SELECTED, kSel, -1},
       DragAction::SizeStep,
       PREVIEW_MODE_SIZE_WINDOW,
       HIT_HANDLE_LEFT},
      {"other window: select",
       {false, 1, 0, false, false, true},
       {2, HIT_IN_WINDOW, kSel, -1},
       DragAction::Select,
       PREVIEW_MODE_IDLE,
       0},
      {"shift: new window",
       {false, 1, 0, false, true, true},
       {1, HIT_IN_WINDOW | HIT_SELECTED, kSel, -1},
       DragAction::StartNewWindow,
       PREVIEW_MODE_NEW_WINDOW,
       HIT_IN_WINDOW | HIT_SELECTED},
      {"shift, no free number: beep", {false, 1, 0, false, true, false}, {}, DragAction::Beep, PREVIEW_MODE_IDLE, 0},
      {"ctrl on the opposite window: window 0",
       {false, 1, 0, true, false, true},
       {-1, HIT_IN_WINDOW, kSel, -1},
       DragAction::SelectWindowZero,
       PREVIEW_MODE_IDLE,
       0},
      {"ctrl on a handle: nothing",
       {false, 1, 0, true, false, true},
       {-1, HIT_IN_WINDOW | HIT_HANDLE_TOP, kSel, -1},
       DragAction::None,
       PREVIEW_MODE_IDLE,
       0},
      {"ctrl with a sub-window selected",
       {false, 1, 2, true, false, true},
       {-1, HIT_IN_WINDOW, kSel, -1},
       DragAction::None,
       PREVIEW_MODE_IDLE,
       0},
      {"ctrl on window 2: nothing",
       {false, 1, 0, true, false, true},
       {2, HIT_IN_WINDOW, kSel, -1},
       DragAction::None,
       PREVIEW_MODE_IDLE,
       0},
      {"nothing hit", {false, 1, 0, false, false, true}, {}, DragAction::None, PREVIEW_MODE_IDLE, 0},
      {"fixed windows ignore shift",
       {true, 0, 0, false, true, true},
       {0, HIT_IN_WINDOW | HIT_SELECTED, kSel, -1},
       DragAction::MoveStep,
       PREVIEW_MODE_MOVE_WINDOW,
       HIT_IN_WINDOW | HIT_SELECTED},
  };
  for (const auto& c : cases) {
    // A new machine for each row, because a drag left over from the row before would make the next
    // button down do nothing.
    DragMachine d;
    EXPECT_EQ(d.ButtonDown({150, 150}, c.hit, c.c), c.action) << c.what;
    EXPECT_EQ(d.Mode(), c.mode) << c.what;
    EXPECT_EQ(d.Captured(), c.mode != PREVIEW_MODE_IDLE) << c.what;
    if (c.mode != PREVIEW_MODE_IDLE) {
      EXPECT_EQ(d.DragFlags(), c.dragFlags) << c.what;
    }
  }
  // A second button down during a drag changes nothing.
  DragMachine d;
  Ctx c{false, 1, 0, false, false, true};
  d.ButtonDown({150, 150}, {1, HIT_HANDLE_TOP | HIT_SELECTED, kSel, -1}, c);
  EXPECT_EQ(d.ButtonDown({10, 10}, {2, HIT_IN_WINDOW, kSel, -1}, c), DragAction::None);
  EXPECT_EQ(d.Mode(), PREVIEW_MODE_SIZE_WINDOW);
}

// A drag can also begin from a move with the button held, without a ButtonDown first, but only
// over the selected window or sub-window and with neither ctrl nor shift. Sizing cannot begin this
// way: over a handle the machine stays idle.
TEST(PreviewDrag, MovesWithTheButtonHeld) {
  Ctx c{false, 1, 2, false, false, true};
  {  // Over the selected sub-window: a sub-window move, ended by a move without the button.
    DragMachine d;
    Hit sub{1, HIT_IN_SUBWINDOW | HIT_SELECTED | HIT_SELECTED_SUBWINDOW, {150, 120, 190, 170}, 2};
    EXPECT_EQ(d.MouseMove({160, 130}, true, sub, c), DragAction::SubWindowStep);
    EXPECT_EQ(d.Mode(), PREVIEW_MODE_MOVE_SUBWINDOW);
    EXPECT_EQ(d.DragSub(), 2);
    EXPECT_EQ(d.ButtonUp({161, 131}), DragAction::None);  // the button-up does not end it
    EXPECT_EQ(d.MouseMove({162, 132}, false, {}, c), DragAction::None);
    EXPECT_EQ(d.Mode(), PREVIEW_MODE_IDLE);
    EXPECT_FALSE(d.Captured());
  }
  {  // Over the selected window: a window move.
    DragMachine d;
    // The context still has sub-window 2 selected; the hit flags decide, so the whole window
    // moves.
    EXPECT_EQ(d.MouseMove({150, 150}, true, {1, HIT_IN_WINDOW | HIT_SELECTED, kSel, -1}, c), DragAction::MoveStep);
    EXPECT_EQ(d.Mode(), PREVIEW_MODE_MOVE_WINDOW);
  }
  struct Case {
    const char* what;
    Ctx c;
    Hit hit;
  } none[] = {
      {"over a handle", c, {1, HIT_HANDLE_TOP | HIT_IN_WINDOW | HIT_SELECTED, kSel, -1}},
      {"over another window", c, {2, HIT_IN_WINDOW, kSel, -1}},
      {"with ctrl", {false, 1, 0, true, false, true}, {1, HIT_IN_WINDOW | HIT_SELECTED, kSel, -1}},
      {"with shift", {false, 1, 0, false, true, true}, {1, HIT_IN_WINDOW | HIT_SELECTED, kSel, -1}},
  };
  for (const auto& n : none) {
    DragMachine d;
    EXPECT_EQ(d.MouseMove({150, 150}, true, n.hit, n.c), DragAction::None) << n.what;
    EXPECT_EQ(d.Mode(), PREVIEW_MODE_IDLE) << n.what;
  }
}

// A new window has no number while its band is drawn, so DragWindow is 0 and no window's paint can
// be awaited. FinishNewWindow ends this drag instead, and it answers true once, after the release,
// so that one drag makes one window.
TEST(PreviewDrag, NewWindowAndSizeDrags) {
  Ctx c{false, 1, 0, false, true, true};
  DragMachine d;
  d.ButtonDown({40, 50}, {}, c);
  // The anchor starts as an empty rectangle at the press point, and its top left is the fixed
  // corner of the band.
  EXPECT_EQ(d.Anchor(), (Rect{40, 50, 40, 50}));
  EXPECT_EQ(d.DragWindow(), 0);
  EXPECT_EQ(d.MouseMove({90, 120}, true, {}, c), DragAction::RepaintAll);
  EXPECT_FALSE(d.FinishNewWindow());  // still dragging: only the band is drawn
  EXPECT_EQ(d.ButtonUp({95, 125}), DragAction::RefreshAll);
  // ButtonUp also updates the current point, so the band ends at the release {95, 125} and not at
  // the last move {90, 120}.
  EXPECT_EQ(NewWindowBand({d.Anchor().left, d.Anchor().top}, d.Current(), 300, 300), (Rect{40, 50, 95, 125}));
  EXPECT_TRUE(d.FinishNewWindow());
  EXPECT_EQ(d.Mode(), PREVIEW_MODE_IDLE);
  EXPECT_FALSE(d.FinishNewWindow());

  // A sizing drag ends as a move drag does, at the paint after the release. The window number is
  // matched with its sign, so back window -1 waits for the paint of -1.
  DragMachine s;
  Ctx plain{false, -1, 0, false, false, true};
  EXPECT_EQ(s.ButtonDown({199, 179}, {-1, HIT_HANDLE_BOTTOMRIGHT | HIT_IN_WINDOW | HIT_SELECTED, kSel, -1}, plain),
            DragAction::SizeStep);
  EXPECT_EQ(s.DragWindow(), -1);
  EXPECT_EQ(s.MouseMove({220, 200}, true, {}, plain), DragAction::SizeStep);
  s.ButtonUp({230, 210});
  EXPECT_EQ(s.PaintedWindow(-1), DragAction::RefreshAll);
  EXPECT_EQ(s.Mode(), PREVIEW_MODE_IDLE);
}

}  // namespace
